"""Ctrl-C during velt.fit stops every chain promptly and leaves a clean process."""

import os
import signal
import subprocess
import sys
import textwrap
import time

from children import CHILD_TIMEOUT

CHILD = textwrap.dedent(
    """
    import os, sys
    import networkx as nx
    import tqdm
    import velt

    tqdm.tqdm.monitor_interval = 0  # no display thread of tqdm's own to count
    graph = nx.planted_partition_graph(10, 40, 0.3, 0.01, seed=1)
    threads = len(os.listdir("/proc/self/task"))
    print("ready", flush=True)
    try:
        velt.fit(graph, chains=4, burn=10**7, samples=1, sweeps=1, seed=1, progress=True)
    except KeyboardInterrupt:
        left = len(os.listdir("/proc/self/task")) - threads
        print("interrupted, threads left:", left, flush=True)
        sys.exit(0)
    print("finished", flush=True)
    """
)


def test_sigint_stops_a_long_fit_within_seconds():
    child = subprocess.Popen(
        [sys.executable, "-c", CHILD], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True
    )
    try:
        assert child.stdout.readline().strip() == "ready"
        # The progress bar shows the chains warming up (it ends no line, so read
        # bytes); the interrupt then lands in the fit, however slowly it started.
        seen = ""
        while "warm-up" not in seen:
            seen += os.read(child.stderr.fileno(), 4096).decode(errors="replace")
        sent = time.monotonic()
        os.kill(child.pid, signal.SIGINT)
        # The fit would run for hours: the limit only tells stopping from not
        # stopping. The figure itself is printed for the record.
        out, err = child.communicate(timeout=CHILD_TIMEOUT)
        elapsed = time.monotonic() - sent
    finally:
        child.kill()
    print(f"stopped {elapsed:.2f} s after SIGINT")
    assert child.returncode == 0, err
    assert out.strip() == "interrupted, threads left: 0"
    assert "Traceback" not in seen + err

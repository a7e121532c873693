"""An interrupted or terminated caller stops the chains it started on a process pool."""

import contextlib
import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest
from children import CHILD_TIMEOUT

from velt.fitting.executor import LocalStop

CALLER = textwrap.dedent(
    """
    import concurrent.futures as cf, multiprocessing, os, sys, time
    import networkx as nx
    import velt

    graph = nx.planted_partition_graph(4, 40, 0.3, 0.01, seed=1)
    context = multiprocessing.get_context(sys.argv[1])
    with cf.ProcessPoolExecutor(2, mp_context=context) as pool:
        # Start both workers first, so that their ids can be reported.
        list(pool.map(time.sleep, [0.5, 0.5]))
        workers = list(pool._processes)
        print("ready", *workers, flush=True)
        try:
            velt.fit(graph, chains=2, burn=10**8, samples=1, sweeps=1, seed=1, progress=False,
                     executor=pool)
        except KeyboardInterrupt:
            print("interrupted", flush=True)
    print("pool shut down", flush=True)
    """
)


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().split()[2] != "Z"
    except FileNotFoundError:
        return False


def cpu_ticks(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rpartition(")")[2].split()
    except FileNotFoundError:
        return None
    return int(fields[11]) + int(fields[12])


def sampling(pid):
    """Whether the process spends more than a tenth of a second of CPU per second."""
    before = cpu_ticks(pid)
    time.sleep(1.0)
    after = cpu_ticks(pid)
    return before is not None and after is not None and after - before > os.sysconf(
        "SC_CLK_TCK") // 10


def wait_until(condition, limit):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.1)
    return condition()


# SIGTERM to the caller left its workers running chains, re-parented to init,
# for as long as the chains lasted; SIGINT to the caller alone (as a notebook
# interrupt sends it) waited, in the pool's shutdown, for the chains to end.
# With "forkserver" the workers are no children of the caller.
@pytest.mark.parametrize("context", ["fork", "forkserver"])
@pytest.mark.parametrize("sent", [signal.SIGTERM, signal.SIGINT], ids=["SIGTERM", "SIGINT"])
def test_the_chains_of_a_process_pool_stop_with_their_caller(sent, context, tmp_path):
    log = tmp_path / "caller.log"
    with open(log, "w") as out:
        # Output to a file: the workers inherit it, and a pipe would stay open.
        (tmp_path / "tmp").mkdir()
        caller = subprocess.Popen([sys.executable, "-W", "ignore::DeprecationWarning", "-c",
                                   CALLER, context], stdout=out,
                                  env={**os.environ, "TMPDIR": str(tmp_path / "tmp")},
                                  stderr=subprocess.STDOUT)
    workers = []
    try:
        assert wait_until(lambda: "ready" in log.read_text(), CHILD_TIMEOUT), log.read_text()
        workers = [int(pid) for pid in log.read_text().split("ready")[1].split("\n")[0].split()]
        assert len(workers) == 2
        # The signal lands while both chains sample, however slowly they started.
        assert wait_until(lambda: all(map(sampling, workers)), CHILD_TIMEOUT)
        caller.send_signal(sent)
        # The chains would run for days: these limits only tell stopping from not.
        caller.wait(timeout=CHILD_TIMEOUT)
        assert wait_until(lambda: not any(map(sampling, workers)), CHILD_TIMEOUT), \
            "chains still run"
        # A worker left without its parent and its caller has nothing to wait for;
        # under a fork server the server keeps the workers it started.
        ended = sent == signal.SIGINT or context == "fork"
        assert not ended or wait_until(lambda: not any(map(alive, workers)), CHILD_TIMEOUT)
    finally:
        caller.kill()
        for pid in workers:
            if alive(pid):
                os.kill(pid, signal.SIGKILL)
    text = log.read_text()
    if sent == signal.SIGINT:
        assert caller.returncode == 0, text
        assert "interrupted\npool shut down\n" in text
        assert "Traceback" not in text
    else:
        assert caller.returncode == -signal.SIGTERM
    # The caller's marker is gone too: removed by the caller, or by a task that
    # outlived it.
    assert not any(name.startswith("velt-fit-") for name in os.listdir(tmp_path / "tmp"))


# Under load a task may begin after the caller (or a task that saw the caller end)
# removed the marker: it must stop at once, not take the missing marker for one
# out of reach on another machine and sample for ever. A copy made where the
# marker's folder is another (another machine or container) has no marker to watch.
@pytest.mark.parametrize(
    "place, marker_kept, stops",
    [("same", False, True), ("same", True, False), ("elsewhere", False, False)],
    ids=["removed-before-the-task", "still-there", "other-machine"],
)
def test_a_task_watches_the_marker_only_where_it_lives(place, marker_kept, stops):
    caller = LocalStop.with_marker()
    marker, _, where, _ = caller.__reduce__()[1]
    if not marker_kept:
        caller.release()
    # The task's copy, as if unpickled in a worker: the caller is this test's parent
    # process, which is running.
    task = LocalStop(marker, os.getppid(), where if place == "same" else "other 0:0")
    try:
        assert task.watch()() is stops
    finally:
        with contextlib.suppress(FileNotFoundError):
            os.unlink(marker)


# A killed caller with threads shows as ended (its main thread a zombie) a moment
# before its children are handed to another parent: its workers must count that
# parent as lost already, or one that looks in that moment waits for work forever.
@pytest.mark.parametrize(
    "parent, ppid, ended, expected",
    [
        (1001, 1001, {1001}, True),  # the caller is the parent, and is ending
        (1001, 1, {1001}, True),  # the caller is gone and the worker handed on
        (2002, 2002, {1001}, False),  # a fork server still holds the worker
        (1001, 1001, set(), False),  # the caller still runs
    ],
)
def test_a_worker_counts_an_ending_parent_as_lost(monkeypatch, parent, ppid, ended, expected):
    import velt.fitting.executor as executor

    monkeypatch.setattr(executor, "_running", lambda pid: pid not in ended)
    monkeypatch.setattr(os, "getppid", lambda: ppid)
    stop = LocalStop("/nonexistent/marker", caller=1001, place="here")
    assert stop.orphaned(parent) is expected

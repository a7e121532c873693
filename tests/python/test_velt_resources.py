"""Fits under address-space limits: MemoryError or a result, never an abort; chains on a pool."""

import subprocess
import sys
import textwrap

import pytest
from children import CHILD_TIMEOUT
from sanitizers import measures_memory, slow_under_sanitizer

# The child measures its own address space once velt and the graph are loaded
# and allows that much more: the limit then bites inside the fit, on any machine.
PRELUDE = textwrap.dedent(
    """
    import random, resource, sys, warnings
    import networkx as nx
    import velt

    warnings.simplefilter("ignore")

    def limit_to(extra_megabytes):
        with open("/proc/self/status") as status:
            size = next(int(line.split()[1]) for line in status if line.startswith("VmSize"))
        limit = size * 1024 + extra_megabytes * 10**6
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    """
)

RING = PRELUDE + textwrap.dedent(
    """
    n = 20_000
    rng = random.Random(1)
    edges = [(i, (i + 1) % n) for i in range(n)]
    edges += [(rng.randrange(n), rng.randrange(n)) for _ in range(n)]
    limit_to(int(sys.argv[1]))
    try:
        velt.fit(edges, chains=4, burn=0, samples=2, sweeps=1, seed=1, progress=False)
        print("fitted")
    except MemoryError:
        print("MemoryError")
    except RuntimeError as error:  # no stack for even one thread of the pool
        print("RuntimeError" if "cannot start a thread" in str(error) else repr(error))
    """
)


def run_child(code, *args):
    return subprocess.run([sys.executable, "-c", code, *map(str, args)], capture_output=True,
                          text=True, timeout=CHILD_TIMEOUT, check=False)


# A chain thread that ran out of memory could not even throw: the C library
# printed "cannot allocate memory for thread-local data: ABORT" and ended the
# interpreter (exit 127), or starting a thread raised RuntimeError.
@measures_memory
@pytest.mark.parametrize("extra", [0, 25, 50, 75, 100, 150, 200, 300])
def test_a_fit_under_a_memory_limit_raises_memory_error_or_succeeds(extra):
    done = run_child(RING, extra)
    assert done.returncode == 0, done.stderr[-500:]
    assert done.stdout.strip() in ("fitted", "MemoryError", "RuntimeError")


CHAINS = PRELUDE + textwrap.dedent(
    """
    graph = nx.karate_club_graph()
    # Single-node chains cost a few sweeps each; a merge-split chain would first
    # run the minimiser, 2 000 times over.
    cheap = dict(burn=1, samples=2, sweeps=1, seed=5, progress=False, method="single-node")
    few = velt.fit(graph, chains=3, **cheap)
    # 2 000 threads' stacks alone would take 16 GB of address space.
    limit_to(1000)
    many = velt.fit(graph, chains=2000, **cheap)
    same = (many.draws("description_length")[:3] == few.draws("description_length")).all()
    print(many.chains, many.native.num_samples, bool(same))
    """
)


# A local fit started one thread per chain, so chains=2000 failed under a 4 GB
# limit and chains=100000 exhausted the threads.
@slow_under_sanitizer
def test_thousands_of_chains_run_on_a_pool_and_chain_j_is_unchanged():
    done = run_child(CHAINS)
    assert done.returncode == 0, done.stderr[-500:]
    assert done.stdout.split() == ["2000", "4000", "True"]


CLI = PRELUDE + textwrap.dedent(
    """
    import runpy
    import pandas as pd

    n = 20_000
    rng = random.Random(1)
    pairs = [(i, (i + 1) % n) for i in range(n)]
    pairs += [(rng.randrange(n), rng.randrange(n)) for _ in range(n)]
    pd.DataFrame(pairs, columns=["source", "target"]).to_csv(sys.argv[2], index=False)
    # The command line's own modules are loaded first, so that the limit bites
    # inside the fit, not in an import.
    import velt.cli, velt.cli.minimize_command
    limit_to(int(sys.argv[1]))
    sys.argv = ["velt", "fit", sys.argv[2], "--chains", "4", "--burn", "0", "--samples", "2",
                "--sweeps", "1", "--no-progress"]
    runpy.run_module("velt", run_name="__main__")
    """
)


# Where the package raised MemoryError, the command line still aborted.
@measures_memory
@pytest.mark.parametrize("extra", [0, 50, 100])
def test_the_command_line_reports_running_out_of_memory_in_one_line(extra, tmp_path):
    done = run_child(CLI, extra, tmp_path / "ring.csv")
    assert done.returncode in (0, 1), done.stderr[-500:]
    if done.returncode == 1:
        assert done.stderr.count("\n") == 1
        assert done.stderr.startswith(("velt: error: not enough memory for this fit",
                                       "velt: error: cannot start a thread for the chains"))

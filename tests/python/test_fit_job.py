"""FitJob: background chains with progress, cancellation and the seeding of fit_backend."""

import gc
import os
import math
import re
import subprocess
import sys
import textwrap

import pytest

import _velt
from children import CHILD_TIMEOUT
from result_queries import assert_same_queries

# Two 4-cliques joined by one edge.
TWO_CLIQUES = [
    (base + i, base + j, 1.0) for base in (0, 4) for i in range(4) for j in range(i + 1, 4)
] + [(3, 4, 1.0)]
HELD_OUT = [(0, 1, 1.0), (2, 6, 1.0)]
QUICK = dict(sweeps=2, burn_sweeps=3, samples_per_chain=2)

# A ring of 3000 nodes with a schedule that would run for hours.
RING = [(i, (i + 1) % 3000, 1.0) for i in range(3000)]
ENDLESS = dict(burn_sweeps=10**6, chains=[0, 1])


def finished_job(num_nodes=8, edges=TWO_CLIQUES, **options):
    job = _velt.FitJob(num_nodes, edges, **options)
    job.start()
    assert job.wait(math.inf)
    return job


@pytest.mark.parametrize(
    "options",
    [
        dict(seed=11),
        dict(seed=2**31 - 1, chains=[0, 1, 2], thinning=2, store_posterior_predictive_data=True,
             model="general_velt", **QUICK),
    ],
    ids=["defaults", "three-chains-stored"],
)
def test_offset_seeding_repeats_fit_backend(options):
    chains = options.get("chains", [0, 1])
    backend_options = {k: v for k, v in options.items() if k != "chains"}
    expected = _velt.fit_backend(8, TWO_CLIQUES, num_chains=len(chains), **backend_options)
    got = finished_job(**options).result()
    assert_same_queries(got, expected, HELD_OUT)


def test_sequence_seeding_reproduces_and_takes_every_bit_of_the_seed():
    def densities(seed):
        result = finished_job(seed=seed, seeding="sequence", **QUICK).result()
        return result.trace("density_in")

    assert densities(2**64 - 1) == densities(2**64 - 1)
    assert densities(5) != densities(5 + 2**32)


@pytest.mark.parametrize(
    "overrides, error, message",
    [
        (dict(num_nodes=-1), ValueError, "num_nodes must be non-negative"),
        (dict(chains=[]), ValueError, "invalid MCMC schedule parameters"),
        (dict(sweeps=0), ValueError, "invalid MCMC schedule parameters"),
        (dict(model="nope"), ValueError, "unknown model 'nope'"),
        (dict(edges=[(0, 8, 1.0)]), ValueError, "edge contains out-of-range node index"),
        (dict(initial_partition=[0, 1]), ValueError, "initial_partition must have num_nodes"),
        (dict(chains=[0, 2, 0]), ValueError, "chains must hold distinct non-negative indices"),
        (dict(chains=[-1]), ValueError, "chains must hold distinct non-negative indices"),
        (dict(seeding="Offset"), ValueError, "unknown seeding 'Offset'. Accepted: offset, seq"),
        (dict(method="gibbs"), ValueError, "unknown method 'gibbs'. Accepted: single-node, merge"),
        (dict(seed=-1), TypeError, "__init__(): incompatible constructor arguments"),
        (dict(seed=2**64), TypeError, "__init__(): incompatible constructor arguments"),
        (dict(sweeps=1.5), TypeError, "__init__(): incompatible constructor arguments"),
    ],
    ids=lambda case: str(case) if isinstance(case, dict) else "",
)
def test_invalid_jobs_are_refused_before_any_thread_starts(overrides, error, message):
    arguments = dict(num_nodes=8, edges=TWO_CLIQUES)
    arguments.update(overrides)
    with pytest.raises(error, match="^" + re.escape(message)):
        _velt.FitJob(**arguments)


def test_options_after_edges_are_keyword_only():
    with pytest.raises(TypeError):
        _velt.FitJob(8, TWO_CLIQUES, "velt")


def test_lifecycle_and_progress():
    job = _velt.FitJob(8, TWO_CLIQUES, chains=[3, 0, 7], **QUICK)
    with pytest.raises(RuntimeError, match="^fit not started$"):
        job.wait(0.0)
    assert job.progress()["finished"] is False
    job.start()
    with pytest.raises(RuntimeError, match="^fit already started$"):
        job.start()
    assert job.wait(math.inf)
    assert job.progress() == {
        "warmup_done": 9,
        "warmup_total": 9,
        "samples_done": 6,
        "samples_total": 6,
        "sweeps_done": [7, 7, 7],
        "sweeps_total": 7,
        "finished": True,
    }
    assert job.result().chain_ids() == [3, 3, 0, 0, 7, 7]


def test_cancel_stops_the_chains_and_the_result_says_so():
    job = _velt.FitJob(3000, RING, **ENDLESS)
    job.start()
    while min(job.progress()["sweeps_done"]) < 1:
        job.wait(0.01)
    job.cancel()
    assert job.wait(60.0)
    with pytest.raises(RuntimeError, match="^fit cancelled$"):
        job.result()


def test_dropping_a_running_job_stops_its_chains():
    job = _velt.FitJob(3000, RING, **ENDLESS)
    job.start()
    del job
    gc.collect()  # returns only once both chains have been joined


@pytest.mark.skipif(
    "libasan" in os.environ.get("LD_PRELOAD", ""),
    reason="AddressSanitizer reserves its shadow memory beyond any address-space cap",
)
def test_a_failing_chain_raises_its_own_exception():
    # A chain that runs out of memory while copying a ten-million-node graph into
    # its sampler: the address space is capped in a child process well below that
    # copy (one malloc arena, so the chain thread reserves no heap of its own), so
    # the failure is an allocation error inside the chain.
    script = textwrap.dedent(
        """
        import resource
        import _velt

        n = 10_000_000
        job = _velt.FitJob(n, [], chains=[0], initial_partition=[0] * n,
                           burn_sweeps=0, sweeps=1)
        with open("/proc/self/status") as status:
            size_kb = next(int(line.split()[1]) for line in status if line.startswith("VmSize"))
        limit = (size_kb + 256 * 1024) * 1024
        resource.setrlimit(resource.RLIMIT_AS, (limit, resource.getrlimit(resource.RLIMIT_AS)[1]))
        job.start()
        while not job.wait(1.0):  # no limit of its own: the parent's decides
            pass
        try:
            job.result()
        except MemoryError:
            print("MemoryError")
        """
    )
    child = subprocess.run(
        [sys.executable, "-c", script],
        capture_output=True,
        text=True,
        timeout=CHILD_TIMEOUT,
        env={**os.environ, "MALLOC_ARENA_MAX": "1"},
    )
    assert child.returncode == 0, child.stderr
    assert child.stdout == "MemoryError\n"

"""Fits of valid graphs with large weights return normally.

Each fit runs in a child process: a bookkeeping mismatch ends the process, which
must show up as a failed test rather than end the test run.
"""

import subprocess
import sys
import textwrap

import pytest
from children import CHILD_TIMEOUT

MODELS = [
    "velt", "general_canonical", "general_unified", "simple_velt", "general_velt",
    "hybrid_velt", "planted_partition", "traditional_SBM", "traditional_DCSBM",
    "traditional_GDCSBM", "microcanonical_SBM", "microcanonical_DCSBM",
]


def run_child(code):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)],
                          capture_output=True, text=True, timeout=CHILD_TIMEOUT)


def test_two_nodes_joined_by_a_weight_of_5e8_fit_normally():
    # Regression: the end-of-sweep audit compared H_A_G_k_M_b, about 0 as a sum of
    # log-factorials near 1e10 that cancel, with an absolute 1e-6 and ended the process.
    done = run_child("""
        import _velt
        result = _velt.fit_backend(2, [(0, 1, 5e8)], sweeps=1, burn_sweeps=5, num_chains=1,
                                   samples_per_chain=1, seed=0)
        print(len(result.mdl_partition()))
    """)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["2"]


@pytest.mark.parametrize("model", MODELS)
def test_random_graph_with_weights_up_to_1e6_fits_normally_in_every_model(model):
    # Regression: near-singleton partitions of such graphs failed the audit in every model.
    done = run_child(f"""
        import random
        import _velt
        rng = random.Random(3)
        edges = []
        for _ in range(900):
            u, v = rng.randrange(300), rng.randrange(300)
            edges.append((u, v, float(rng.randint(1, 10**6))))
        # every weight counts twice in the block totals; all must fit 32-bit counts
        assert 2 * sum(w for _, _, w in edges) < 2**31 - 1
        # from one node per group, where the log-factorials cancel to about 0
        result = _velt.fit_backend(300, edges, model={model!r}, sweeps=2, burn_sweeps=3,
                                   num_chains=1, samples_per_chain=2, seed=1,
                                   initial_partition=list(range(300)))
        print(len(result.mdl_partition()))
    """)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["300"]

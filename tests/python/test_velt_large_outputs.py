"""Outputs of large graphs: node-by-node pictures from a bounded sample, no nodes² matrix."""

import random
import resource
import subprocess
import sys
import warnings

import matplotlib
import matplotlib.image
import matplotlib.pyplot
import networkx as nx
import numpy as np
import pandas as pd
import pytest
from children import CHILD_TIMEOUT
from sanitizers import measures_memory
import velt
import velt.plots

matplotlib.use("Agg")

NODES = 12_000
# Enough for the fit and its outputs, far too little for one 12 000 x 12 000
# matrix of doubles (1.15 GB).
ADDRESS_SPACE = 1_000_000_000


@pytest.fixture(scope="module")
def ring_csv(tmp_path_factory):
    """A ring of 12 000 nodes with as many random chords."""
    rng = random.Random(1)
    pairs = [(i, (i + 1) % NODES) for i in range(NODES)]
    pairs += [(rng.randrange(NODES), rng.randrange(NODES)) for _ in range(NODES)]
    path = tmp_path_factory.mktemp("data") / "ring.csv"
    pd.DataFrame(pairs, columns=["source", "target"]).to_csv(path, index=False)
    return path


def limit_address_space():
    resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE, ADDRESS_SPACE))


# --out once formed the full coincidence, adjacency and consensus matrices: 9.5 GB
# and a traceback inside matplotlib at 12 000 nodes.
@measures_memory
def test_out_of_a_large_graph_fits_in_a_small_multiple_of_the_fit(ring_csv, tmp_path):
    out = tmp_path / "out"
    done = subprocess.run(
        [sys.executable, "-m", "velt", "fit", ring_csv, "--chains", "2", "--burn", "1",
         "--samples", "3", "--sweeps", "1", "--seed", "1", "--no-progress", "--out", out],
        capture_output=True, text=True, timeout=CHILD_TIMEOUT, check=False,
        preexec_fn=limit_address_space,
    )
    assert done.returncode == 0, done.stderr
    partitions = pd.read_csv(out / "partitions.csv")
    assert len(partitions) == NODES and partitions.consensus_group.notna().all()
    # The chords repeat some pairs, whose weights add up to 2: the weights become a
    # covariate, and the table gains its term H_W.
    assert pd.read_csv(out / "samples.csv").shape == (6, 15 + NODES)
    for name in ("coincidence.png", "adjacency.png", "trace.png"):
        assert matplotlib.image.imread(out / name).shape[0] >= 300


@pytest.fixture(scope="module")
def karate_fit():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # a short fit: the chains disagree
        return velt.fit(nx.karate_club_graph(), chains=2, burn=20, samples=10, seed=2,
                        progress=False)


@pytest.mark.parametrize("partition", ["mdl", "consensus"])
@pytest.mark.parametrize("limit", [5, 34, 100], ids=["sampled", "exactly all", "all"])
def test_pictures_show_evenly_spaced_nodes_in_group_order(karate_fit, limit, partition,
                                                          monkeypatch):
    monkeypatch.setattr(velt.plots, "MAX_DRAWN_NODES", limit)
    full_order, sizes = velt.plots.group_order(karate_fit, partition)
    drawn, groups = velt.plots.drawn_nodes(karate_fit, partition)
    shown = min(limit, 34)
    assert len(drawn) == shown and drawn[0] == full_order[0] and drawn[-1] == full_order[-1]
    assert set(drawn) <= set(full_order) and list(groups) == sorted(groups)
    ax = karate_fit.plot_coincidence(partition=partition)
    expected = karate_fit.coincidence.to_numpy()[np.ix_(drawn, drawn)]
    assert np.array_equal(ax.images[0].get_array(), expected)
    adjacency = nx.to_numpy_array(nx.karate_club_graph(), weight="weight")
    ax = karate_fit.plot_adjacency(partition=partition)
    assert np.array_equal(ax.images[0].get_array(), adjacency[np.ix_(drawn, drawn)])
    assert (f"{shown} of 34 nodes" in ax.get_title()) == (shown < 34)
    assert sum(sizes) == 34
    matplotlib.pyplot.close("all")

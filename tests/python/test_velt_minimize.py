"""velt.minimize, and the schedule of the default fit: merge-split, max_time."""

import networkx as nx
import pytest
import velt
from two_cliques import CLIQUES

pytestmark = pytest.mark.filterwarnings("ignore::velt.ConvergenceWarning")


def two_cliques():
    return CLIQUES.copy()


def test_minimize_finds_the_cliques_under_their_labels_and_repeats_with_its_seed():
    graph = two_cliques()
    estimate = velt.minimize(graph, model="simple_velt", seed=3, progress=False)
    assert sorted(map(sorted, estimate.communities())) == [
        [f"a{i}" for i in range(6)], [f"b{i}" for i in range(6)]]
    assert estimate.num_groups == 2 and set(estimate.partition) == set(graph)
    scored = velt.description_length(graph, estimate.partition, model="simple_velt")
    assert estimate.description_length == pytest.approx(scored, rel=1e-9)
    assert estimate.terms["H_A_G_b"] + estimate.terms["H_b"] == pytest.approx(
        estimate.description_length)
    levels = estimate.levels
    assert list(levels.columns) == ["num_groups", "description_length", "search"]
    assert levels["num_groups"].iloc[0] == 12 and not levels["search"].iloc[0]
    assert estimate.description_length <= levels["description_length"].min() + 1e-9
    again = velt.minimize(graph, model="simple_velt", seed=3, progress=False)
    assert again.partition == estimate.partition and again.levels.equals(levels)
    assert again.seed == 3 and "2 groups" in repr(again)


@pytest.mark.parametrize(
    "kwargs, error",
    [
        (dict(model="nope"), ValueError),
        (dict(model=3), TypeError),
        (dict(seed=-1), ValueError),
        (dict(seed="1"), TypeError),
        (dict(initial_partition={"a0": 0}), ValueError),
    ],
)
def test_minimize_refuses_bad_options(kwargs, error):
    with pytest.raises(error):
        velt.minimize(two_cliques(), progress=False, **kwargs)


def test_minimize_starts_from_a_given_partition():
    graph = two_cliques()
    start = {node: 0 for node in graph}
    estimate = velt.minimize(graph, model="simple_velt", seed=1, progress=False,
                             initial_partition=start)
    assert estimate.levels["num_groups"].iloc[0] == 1


def test_the_default_fit_samples_with_merge_split_and_finds_the_cliques():
    result = velt.fit(two_cliques(), model="simple_velt", chains=2, samples=30, seed=4,
                      progress=False)
    assert result.method == "merge-split"
    assert sorted(map(len, result.communities())) == [6, 6]
    assert result.sweeps > 2  # a small graph gets more sweeps between samples


def test_max_time_cuts_every_chain_with_at_least_one_sample():
    graph = nx.planted_partition_graph(4, 50, 0.3, 0.02, seed=1)
    result = velt.fit(graph, chains=2, samples=100_000, sweeps=5, max_time=0.05, seed=1,
                      progress=False)
    assert result.cut and result.summary()["cut_by_max_time"]
    assert result.max_time == 0.05
    assert all(1 <= count < 100_000 for count in result.samples_per_chain_stored)
    shortest = min(result.samples_per_chain_stored)
    assert result.draws("description_length").shape == (2, shortest)
    assert not velt.fit(graph, chains=2, samples=3, seed=1, progress=False).cut


@pytest.mark.parametrize(
    "value, error",
    [(0, ValueError), (-1.0, ValueError), (float("nan"), ValueError),
     (float("inf"), ValueError), ("10", TypeError), (True, TypeError)],
)
def test_max_time_must_be_a_positive_number_of_seconds(value, error):
    with pytest.raises(error, match="max_time"):
        velt.fit(two_cliques(), max_time=value, progress=False)


@pytest.mark.parametrize("method, error", [("gibbs", ValueError), (1, TypeError)])
def test_an_unknown_method_is_refused_before_the_graph_is_read(method, error):
    with pytest.raises(error, match="method"):
        velt.fit("no-such-file.csv", method=method, progress=False)


def test_the_descent_crosses_a_hump_of_the_description_length():
    # Weights 1-3 drawn without regard to the groups: read as edge counts they make
    # the description length rise over the first merges before it falls far below
    # one node per group. A descent that gave up at the first two rising levels
    # ended near one node per group, above the planted partition.
    import random

    rng = random.Random(1)
    nodes, groups = 1000, 10
    edges = set()
    while len(edges) < 5 * nodes:
        u = rng.randrange(nodes)
        v = rng.randrange(u % groups, nodes, groups) if rng.random() < 0.8 else rng.randrange(nodes)
        if u != v:
            edges.add((min(u, v), max(u, v)))
    graph = [(u, v, float(rng.choice((1, 2, 3)))) for u, v in sorted(edges)]
    found = velt.minimize(graph, seed=1, progress=False)
    planted = velt.minimize(graph, seed=1, progress=False,
                            initial_partition={u: u % groups for u in range(nodes)})
    assert found.description_length < planted.levels["description_length"].iloc[0]
    assert found.num_groups < nodes / 2

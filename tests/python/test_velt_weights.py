"""Weights as covariates: the choice of kernel, the refusals, the counts reading kept
as it was, and the weight term in results, scores and pickles."""

import pickle

import networkx as nx
import numpy as np
import pandas as pd
import pytest

import velt

# Two groups of 30 joined at random (p = 0.3 everywhere): only the weights can tell
# them apart.
GROUPS = np.repeat([0, 1], 30)


def random_topology(seed: int = 3) -> list[tuple[int, int]]:
    rng = np.random.default_rng(seed)
    n = GROUPS.size
    return [(u, v) for u in range(n) for v in range(u + 1, n) if rng.random() < 0.3]


def weighted(draw, seed: int = 3) -> pd.DataFrame:
    """The random topology, each weight drawn by draw(rng, inside) for its pair."""
    rng = np.random.default_rng(seed + 100)
    rows = [(u, v, float(draw(rng, GROUPS[u] == GROUPS[v]))) for u, v in random_topology(seed)]
    return pd.DataFrame(rows, columns=["source", "target", "weight"])


DRAWS = {
    "exponential": lambda rng, inside: rng.exponential(6.0 if inside else 1.0),
    "lognormal": lambda rng, inside: rng.lognormal(1.5 if inside else 0.0, 0.4),
    "normal": lambda rng, inside: rng.normal(1.0 if inside else -1.0, 0.7),
    "poisson": lambda rng, inside: rng.poisson(9.0 if inside else 2.0),
    "geometric": lambda rng, inside: rng.geometric(0.1 if inside else 0.5) - 1,
    "binomial": lambda rng, inside: rng.binomial(12, 0.8 if inside else 0.3),
}


@pytest.mark.parametrize("kernel", sorted(DRAWS))
def test_auto_picks_the_kernel_the_weights_were_drawn_from(kernel):
    graph = weighted(DRAWS[kernel])
    estimate = velt.minimize(graph, seed=1, progress=False)
    assert estimate.weight_model == kernel, estimate.weight_choice
    # The groups live in the weights alone, and the search finds them.
    assert estimate.num_groups == 2
    found = [estimate.partition[v] for v in range(GROUPS.size)]
    assert len(set(zip(found, GROUPS))) == 2
    if kernel != "normal":  # signed weights have one candidate
        assert set(estimate.weight_choice.candidates) > {kernel}


def test_auto_minimize_returns_the_run_it_chose_by(monkeypatch):
    # 15 000 edges: large enough that a minimisation makes one run, so the
    # choice's run under the chosen kernel is the whole minimisation.
    import _velt

    rng = np.random.default_rng(4)
    n, groups = 3000, 30
    pairs = set()
    while len(pairs) < 15_000:
        u = int(rng.integers(n))
        inside = int(rng.integers(n // groups)) * groups + u % groups  # group u % groups
        v = int(rng.integers(n)) if rng.random() < 0.2 else inside
        if u != v:
            pairs.add((min(u, v), max(u, v)))
    graph = pd.DataFrame([(u, v, int(rng.integers(1, 4))) for u, v in sorted(pairs)],
                         columns=["source", "target", "weight"])
    kernels = []
    real = _velt.minimize
    monkeypatch.setattr(_velt, "minimize",
                        lambda *a, **k: kernels.append(k["weight_model"]) or real(*a, **k))
    auto = velt.minimize(graph, seed=2, progress=False)
    assert sorted(kernels) == ["binomial", "geometric", "poisson"]  # none made twice
    asked = velt.minimize(graph, seed=2, progress=False, weight_model=auto.weight_model)
    assert asked.partition == auto.partition
    assert asked.description_length == auto.description_length
    assert asked.levels.equals(auto.levels)


def test_minimize_finds_signed_groups_on_a_sparse_random_topology():
    # Four groups of 40, mean degree about 16: the topology alone gives one group,
    # and merges between neighbours mix the groups before the weights can tell.
    rng = np.random.default_rng(7)
    truth = np.repeat(np.arange(4), 40)
    rows = [(u, v, rng.normal(1.0 if truth[u] == truth[v] else -1.0, 1.0))
            for u in range(160) for v in range(u + 1, 160) if rng.random() < 0.1]
    estimate = velt.minimize(rows, seed=1, progress=False)
    assert estimate.weight_model == "normal"
    found = [estimate.partition[v] for v in range(160)]
    pairs = pd.crosstab(np.array(found), truth)
    # Four groups, each holding at least 90 % of one planted group.
    assert estimate.num_groups == 4, pairs
    assert (pairs.max(axis=0) >= 36).all() and (pairs.max(axis=1) >= 36).all(), pairs


def test_equal_weights_and_unweighted_graphs_have_no_weight_term():
    edges = [(u, v, 2.5) for u, v in random_topology()]
    estimate = velt.minimize(edges, seed=1, progress=False)
    assert estimate.weight_model == "none"
    assert estimate.terms["H_W"] == 0.0
    plain = velt.minimize([(u, v) for u, v, _ in edges], seed=1, progress=False)
    assert plain.partition == estimate.partition


@pytest.mark.parametrize(
    "kernel, weight, message",
    [
        ("exponential", -1.0, "has weight -1.0, but the exponential weight model needs a "
                               "non-negative number"),
        ("geometric", 1.5, "has weight 1.5, but the geometric weight model needs a whole "
                           "non-negative number"),
        ("lognormal", 0.0, "lognormal weight model needs a positive number"),
        ("normal", float("nan"), "has weight nan: weights must be finite"),
        ("poisson", float("inf"), "has weight inf: weights must be finite"),
        ("normal", -1e300, "normal weight model needs a number of magnitude at most 1e100"),
        ("binomial", 2.0**40, "binomial weight model needs a whole number from 0 to 2147483647"),
        ("auto", 1e200, "normal weight model needs a number of magnitude at most 1e100"),
    ],
)
def test_weights_outside_a_kernel_are_refused_naming_edge_and_kernel(kernel, weight, message):
    edges = [("a", "b", 1.0), ("b", "c", weight), ("c", "a", 2.0)]
    with pytest.raises(ValueError, match=r"^edge \('b', 'c'\) ") as error:
        velt.minimize(edges, weight_model=kernel, seed=1, progress=False)
    assert message in str(error.value)
    assert "\n" not in str(error.value)


def test_counts_reading_repeats_the_fits_made_before_weight_models():
    graph = nx.les_miserables_graph()
    counts = velt.fit(graph, weight_model="counts", seed=4, samples=3, sweeps=2, burn=4,
                      chains=2, progress=False)
    assert counts.weight_model == "counts"
    assert "H_W" not in counts.samples.columns.get_level_values(0)
    # Scored at its best parameters, the fit's partition is no longer than the fit
    # found it, under the same reading.
    assert velt.description_length(graph, counts.partition, weight_model="counts") <= (
        counts.description_length + 1e-9)
    with pytest.warns(UserWarning, match="rounded to the nearest integer"):
        velt.minimize([(0, 1, 1.5), (1, 2, 2.0)], weight_model="counts", seed=1,
                      progress=False)


def test_a_weighted_fit_reports_its_choice_and_carries_the_weight_term(tmp_path):
    graph = weighted(DRAWS["poisson"])
    result = velt.fit(graph, seed=2, samples=4, sweeps=2, burn=6, chains=2, progress=False,
                      store_predictive=True)
    assert result.weight_model == "poisson"
    summary = result.summary()
    assert summary["weight_model"] == "poisson"
    assert "lowest minimised description length" in summary["weight_model_reason"]
    terms = result.samples[["H_b", "H_A_G_b", "H_W", "description_length"]].droplevel(1, axis=1)
    assert np.allclose(terms.H_b + terms.H_A_G_b + terms.H_W, terms.description_length)
    assert "H_W" in result.diagnostics().index
    assert result.description_length == pytest.approx(
        velt.description_length(graph, result.partition, weight_model="poisson"), rel=1e-6)

    scores = result.score_edges([(0, 1, 9), (0, 1, 2), (0, 31, 2)], per_edge=True)
    assert list(scores.columns) == ["log_probability", "edge", "weight"]
    assert np.allclose(scores.edge + scores.weight, scores.log_probability)
    # A strong weight is likelier inside a group than between groups.
    assert scores.weight.iloc[0] > scores.weight.iloc[1]
    with pytest.raises(ValueError, match="poisson weight model"):
        result.score_edges([(0, 1, 0.5)])
    # An edge without a weight scores only that it exists.
    mixed = result.score_edges([(0, 1, 9), (0, 2)], per_edge=True)
    assert mixed.weight.iloc[1] == pytest.approx(0.0, abs=1e-12)
    assert mixed.weight.iloc[0] == pytest.approx(scores.weight.iloc[0])
    bare = result.score_edges([(0, 1), (0, 2)], per_edge=True)
    assert isinstance(bare, pd.Series)
    assert np.allclose(bare, [scores.edge.iloc[0], mixed.edge.iloc[1]])

    path = tmp_path / "fit.pickle"
    path.write_bytes(pickle.dumps(result))
    loaded = pickle.loads(path.read_bytes())
    assert loaded.weight_choice == result.weight_choice
    assert loaded.samples.equals(result.samples)


def test_results_pickled_before_weight_models_still_load():
    result = velt.fit(nx.karate_club_graph(), weight_model="counts", seed=1, samples=2,
                      sweeps=1, burn=2, chains=2, progress=False)
    state = result.__dict__.copy()
    del state["weight_choice"]
    native = result.native.__getstate__()
    del native["H_W"]
    old = velt.FitResult.__new__(velt.FitResult)
    old.__dict__.update(state)
    old.native = type(result.native).__new__(type(result.native))
    old.native.__setstate__(native)
    assert old.weight_model == "counts"
    assert old.samples.equals(result.samples)


def test_single_node_method_reads_weights_as_counts_and_refuses_a_kernel():
    graph = weighted(DRAWS["exponential"])
    with pytest.raises(ValueError, match='needs method="merge-split"'):
        velt.fit(graph, method="single-node", weight_model="exponential", progress=False)
    with pytest.warns(UserWarning, match="rounded"):
        result = velt.fit(graph, method="single-node", seed=1, samples=2, sweeps=1, burn=2,
                          chains=2, progress=False)
    assert result.weight_model == "counts"


def test_unknown_weight_model_is_refused_before_the_graph_is_read():
    with pytest.raises(ValueError, match="unknown weight_model 'gamma'"):
        velt.fit("no such file.csv", weight_model="gamma", progress=False)
    with pytest.raises(TypeError, match="weight_model must be a string"):
        velt.minimize([(0, 1)], weight_model=1, progress=False)


def test_chains_on_an_executor_read_the_weights_as_the_local_fit_does():
    from concurrent.futures import ThreadPoolExecutor

    graph = weighted(DRAWS["exponential"])
    options = dict(seed=5, samples=3, sweeps=1, burn=3, chains=2, progress=False)
    local = velt.fit(graph, **options)
    with ThreadPoolExecutor(2) as pool:
        remote = velt.fit(graph, executor=pool, **options)
    assert remote.weight_choice == local.weight_choice
    assert remote.samples.equals(local.samples)

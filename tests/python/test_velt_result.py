"""The velt result object: queries by label, ArviZ export, diagnostics and warnings."""

import sys
import warnings

import arviz
import matplotlib
import networkx as nx
import math

import numpy as np
import pandas as pd
import pytest
import velt
from convergence_cases import SETTLED, Judged, noise, trend
from velt.results import convergence as _convergence
from velt.results import diagnostics as _diagnostics

matplotlib.use("Agg")

pytestmark = pytest.mark.filterwarnings("ignore:the chains disagree")
KARATE = nx.karate_club_graph()


@pytest.fixture(scope="module")
def result():
    return velt.fit(KARATE, chains=3, burn=20, samples=8, sweeps=2, seed=4, progress=False,
                    store_predictive=True)


def same_groups(first, second):
    """Whether two sequences of group numbers put the same nodes together."""
    return len(set(zip(first, second))) == len(set(first)) == len(set(second))


def test_queries_agree_with_the_native_result(result):
    native = result.native
    assert same_groups(list(result.partition.values()), native.mdl_partition())
    assert same_groups(list(result.consensus.values()), native.consensus_partition())
    assert result.description_length == native.mdl_value()
    np.testing.assert_array_equal(result.coincidence.to_numpy(), native.coincidence_matrix())
    communities = result.communities()
    assert sorted(map(len, communities), reverse=True) == list(map(len, communities))
    assert sorted(node for c in communities for node in c) == sorted(KARATE.nodes)
    assert len(result.communities("consensus")) == len(set(result.consensus.values()))
    summary = result.summary()
    assert summary["num_samples"] == 24 and summary["chains"] == 3
    assert summary["mdl_num_groups"] == len(communities)
    assert summary["num_edges"] == KARATE.number_of_edges()


@pytest.mark.parametrize("which", ["mdl", "consensus"])
def test_group_k_is_the_kth_community_largest_first(result, which):
    # The printout numbered groups by size while partitions.csv kept the sampler's numbers.
    labels = result.partition if which == "mdl" else result.consensus
    communities = result.communities(which)
    assert [{node for node, group in labels.items() if group == k}
            for k in range(len(communities))] == communities


def test_numbering_by_size_breaks_ties_by_first_node():
    from velt.fitting.partitions import numbered_by_size

    assert numbered_by_size([5, 5, 2, 2, 2, 9, 5, 7]) == [0, 0, 1, 1, 1, 2, 0, 3]
    assert numbered_by_size([]) == []


def test_score_edges_takes_labels_and_explains_missing_data(result):
    # Under the fit's kernel an edge without a weight scores only that it exists.
    assert result.score_edges([(0, 33), (5, 6, 2)]) == pytest.approx(
        result.native.log_posterior_predictive_weighted(
            [(0, 33, math.nan), (5, 6, 2.0)], None, result.graph.native_arrays(),
            result.weight_model))
    with pytest.raises(ValueError, match="node 'x' is not in the fitted graph"):
        result.score_edges([(0, "x")])
    bare = velt.fit(KARATE, chains=1, burn=1, samples=1, sweeps=1, progress=False)
    with pytest.raises(ValueError, match="stored no predictive data"):
        bare.score_edges([(0, 1)])


def test_to_arviz_has_chain_and_draw_dimensions(result):
    posterior = result.to_arviz()["posterior"]
    assert set(posterior.data_vars) == {*velt.SCALARS, "H_W"} == set(result.scalars)
    assert dict(posterior.sizes) == {"chain": 3, "draw": 8}
    np.testing.assert_array_equal(posterior["num_groups"].values,
                                  np.reshape(result.samples["num_groups"], (3, 8)))


def test_diagnostics_on_a_one_sample_fit_are_undefined_not_errors():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        one = velt.fit(KARATE, chains=2, burn=1, samples=1, sweeps=1, progress=False)
    table = one.diagnostics()
    assert list(table.index) == list(one.scalars)
    assert table["rhat"].isna().all() and table["ess"].isna().all()


def test_diagnostics_of_a_fixed_group_count():
    start = {node: node % 2 for node in KARATE}
    fixed = velt.fit(KARATE, chains=2, burn=2, samples=6, sweeps=1, seed=1, progress=False,
                     initial_partition=start, num_groups_fixed=True)
    row = fixed.diagnostics().loc["num_groups"]
    assert (row["mean"], row["sd"], row["rhat"], row["ess"]) == (2.0, 0.0, 1.0, 12.0)


CHAINS = {
    "constant and equal": (np.full((3, 10), 4.0), 1.0, 30.0),
    "constant and different": (np.repeat([[1.0], [2.0]], 10, axis=1), np.inf, None),
    "one chain constant": (np.vstack([np.full(10, 3.0), np.arange(10.0)]), None, None),
}


@pytest.mark.parametrize("case", CHAINS.values(), ids=CHAINS.keys())
def test_constant_chains_get_defined_diagnostics(case):
    values, rhat, ess = case
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        got_rhat, got_ess = _diagnostics.rhat(values), _diagnostics.ess(values)
    assert got_rhat == rhat if rhat is not None else np.isfinite(got_rhat)
    assert got_ess == ess if ess is not None else np.isfinite(got_ess)


@pytest.mark.parametrize("shape", [(4, 50), (2, 7), (1, 40), (3, 201)], ids=str)
def test_rhat_and_ess_match_arviz_on_autocorrelated_chains(shape):
    rng = np.random.default_rng(5)
    values = np.zeros(shape)
    for t in range(1, shape[1]):
        values[:, t] = 0.8 * values[:, t - 1] + rng.normal(size=shape[0])
    values += np.arange(shape[0])[:, None] * 0.3  # chains that disagree a little
    values = np.round(values, 1)  # ties, as integer group counts have
    expected_ess = float(arviz.ess(values, method="bulk"))
    assert _diagnostics.ess(values) == pytest.approx(expected_ess, rel=1e-9)
    if shape[0] > 1:
        expected_rhat = float(arviz.rhat(values, method="rank"))
        assert _diagnostics.rhat(values) == pytest.approx(expected_rhat, rel=1e-9)


def test_chains_that_disagree_raise_the_convergence_warning():
    # Single-node chains started apart and stopped early have not found one posterior.
    graph = nx.planted_partition_graph(8, 25, 0.5, 0.02, seed=3)
    with pytest.warns(velt.ConvergenceWarning,
                      match=r"R-hat of the description length is .*above 1.05.*merge-split"):
        velt.fit(graph, chains=4, burn=0, samples=20, sweeps=1, seed=2, progress=False,
                 method="single-node")
    assert issubclass(velt.ConvergenceWarning, UserWarning)


@pytest.mark.parametrize(
    "judged, message",
    [
        (Judged(noise(apart=0.6), noise(apart=0.0)), "run them longer, with samples=100 and sweeps=26"),
        (Judged(trend(), burn=800), "warm up longer, with burn=1600 or more"),
        (Judged(trend(), burn=0), "burn=1000 or more"),
        (Judged(noise(apart=0.6), SETTLED), "settled on different numbers of groups"),
        (Judged(noise(), method="single-node"), 'use method="merge-split"'),
        (Judged(noise(), cut=True), "raise max_time="),
        (Judged(noise(apart=0.0)), None),  # agree
        (Judged(noise(), nodes=2), None),  # too small to judge
        (Judged(noise(), edges=0), None),
        (Judged(noise(chains=1)), None),
        (Judged(noise(samples=19)), None),
    ],
    ids=["mixing but few", "drifting", "drifting from no warm-up", "settled apart",
         "single-node", "cut", "agree", "two nodes", "no edge", "one chain", "few samples"],
)
def test_convergence_warning_only_when_judged_and_with_the_fitting_remedy(judged, message):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        _convergence.warn_if_chains_disagree(judged)
    if message is None:
        assert caught == []
    else:
        assert [w.category for w in caught] == [velt.ConvergenceWarning]
        assert message in str(caught[0].message)


# Chains that still drifted were told to store more samples, which does not help.
def test_chains_started_far_from_their_posterior_are_told_to_warm_up_longer():
    graph = nx.planted_partition_graph(20, 50, 0.2, 0.005, seed=1)
    with pytest.warns(velt.ConvergenceWarning, match="warm up longer, with burn=1000 or more"):
        velt.fit(graph, chains=4, burn=0, samples=40, sweeps=1, seed=1, progress=False,
                 initial_partition=[0] * 1000)


def test_chains_that_agree_do_not_warn():
    graph = nx.Graph([(0, 1), (1, 2), (2, 0), (3, 4), (4, 5), (5, 3)])
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        velt.fit(graph, chains=4, burn=200, samples=500, sweeps=20, seed=2, progress=False)


@pytest.mark.parametrize("plot", ["plot_coincidence", "plot_adjacency", "plot_trace"])
def test_plots_return_their_axes(result, plot):
    import matplotlib.pyplot as plt

    new = getattr(result, plot)()
    assert new.has_data() or new.images
    _, given = plt.subplots()
    assert getattr(result, plot)(ax=given) is given
    plt.close("all")


@pytest.mark.parametrize("partition, shown", [("mdl", "MDL"), ("consensus", "consensus")])
@pytest.mark.parametrize("plot", ["plot_coincidence", "plot_adjacency"])
def test_matrix_plots_name_and_outline_the_partition_they_order_by(result, plot, partition,
                                                                   shown):
    import matplotlib.pyplot as plt

    # The plots drew the consensus groups, unnamed, while the printout listed the MDL ones.
    ax = getattr(result, plot)(partition=partition)
    assert f"nodes by {shown} group" in ax.get_title()
    groups = result.communities(partition)
    assert f"({len(groups)} groups" in ax.get_title()
    # Outlines on the diagonal, no lines across the matrix.
    assert len(ax.lines) == 0
    assert len(ax.patches) == sum(len(group) >= 2 for group in groups)
    # 34 nodes: a new figure leaves room for every name.
    assert len([t for t in ax.get_xticklabels() if t.get_text()]) == 34
    _, small = plt.subplots(figsize=(3, 3))
    getattr(result, plot)(ax=small, partition=partition)
    assert small.get_xticks().size == 0 and "partitions.csv" in small.get_xlabel()
    plt.close("all")


@pytest.mark.parametrize("partition, legend", [("mdl", "MDL partition: "),
                                               ("consensus", "consensus partition: chain")])
def test_the_trace_marks_the_partition_chosen(result, partition, legend):
    import matplotlib.pyplot as plt

    ax = result.plot_trace(partition=partition)
    assert any(t.get_text().startswith(legend) for t in ax.get_legend().get_texts())
    plt.close("all")


@pytest.mark.parametrize("plot", ["plot_coincidence", "plot_adjacency", "plot_trace"])
def test_an_unknown_partition_is_refused_by_name(result, plot):
    with pytest.raises(ValueError, match="partition must be 'mdl' or 'consensus', not 'best'"):
        getattr(result, plot)(partition="best")


@pytest.mark.parametrize(
    "module, call, extra",
    [("matplotlib.pyplot", lambda r: r.plot_trace(), "velt\\[plot\\]"),
     ("arviz", lambda r: r.to_arviz(), "velt\\[arviz\\]")],
    ids=["matplotlib", "arviz"],
)
def test_missing_extra_names_it(result, monkeypatch, module, call, extra):
    monkeypatch.setitem(sys.modules, module, None)
    with pytest.raises(ImportError, match=extra):
        call(result)


def test_sample_table_equals_the_table_built_cell_by_cell(result):
    # The table was once built one Python object per cell: minutes at 100 000 nodes.
    cells = result.native.samples_df()
    table = result.samples
    # The fit read the karate club's weights under a kernel: the package adds the
    # weight term's column to the native table.
    assert result.weight_model != "counts"
    np.testing.assert_array_equal(table["H_W"], result.native.trace("H_W"))
    table = table.drop(columns=[("H_W", "")])
    assert list(table.columns.get_level_values(0)[:14]) == list(cells.columns[:14])
    assert list(table["node"].columns) == result.nodes
    flat = table.copy()
    flat.columns = list(cells.columns)
    pd.testing.assert_frame_equal(flat, cells)


def test_consensus_passes_choose_the_same_sample(result):
    native = result.native
    chosen = native.consensus_partition()
    assert native.consensus_partition("shared-pairs") == chosen
    assert native.consensus_partition("contingency") == chosen
    with pytest.raises(ValueError, match="method must be"):
        native.consensus_partition("dense")


def test_sparse_and_group_forms_agree_with_the_dense_coincidence(result):
    dense = result.coincidence.to_numpy()
    sparse = result.coincidence_sparse()
    assert sparse.shape == dense.shape and sparse.nnz == np.count_nonzero(dense)
    np.testing.assert_array_equal(sparse.toarray(), dense)
    for which in ("consensus", "mdl"):
        labels = np.array(list((result.consensus if which == "consensus" else result.partition)
                               .values()))
        blocks = result.coincidence_between_groups(which)
        assert list(blocks.index) == sorted(set(labels)) == list(blocks.columns)
        for a in blocks.index:
            for b in blocks.columns:
                expected = dense[np.ix_(labels == a, labels == b)].mean()
                assert blocks.loc[a, b] == pytest.approx(expected, abs=1e-12)
    with pytest.raises(ValueError, match="which must be"):
        result.coincidence_between_groups("best")


def test_dense_coincidence_is_refused_above_the_limit_with_the_alternatives():
    fit = velt.fit(KARATE, chains=2, burn=1, samples=2, sweeps=1, seed=2, progress=False)
    fit.max_dense_nodes = 20
    with pytest.raises(ValueError, match=r"34 nodes .*coincidence_sparse\(\).*"
                                         r"coincidence_between_groups\(\)"):
        fit.coincidence
    assert fit.coincidence_sparse().shape == (34, 34)
    groups = len(set(fit.consensus.values()))
    fit.max_dense_nodes = groups - 1
    with pytest.raises(ValueError, match=f"has {groups} groups"):
        fit.coincidence_between_groups()

"""The result in the user's terms: partitions as node sets, per-edge scores, labelled
summary figures and the notebook display."""

import networkx as nx
import numpy as np
import pandas as pd
import pytest
import velt

pytestmark = pytest.mark.filterwarnings("ignore:the chains disagree")

# Two 6-cliques of named nodes joined by one bridge.
CLIQUES = nx.Graph()
for side in "ab":
    names = [f"{side}{i}" for i in range(6)]
    CLIQUES.add_edges_from((u, v) for i, u in enumerate(names) for v in names[i + 1:])
CLIQUES.add_edge("a5", "b0")
SIDES = {v: v[0] for v in CLIQUES}
NODE_SETS = [{v for v in CLIQUES if v[0] == side} for side in "ab"]
QUICK = {"model": "simple_velt", "chains": 2, "burn": 20, "samples": 5, "sweeps": 3,
         "seed": 11, "progress": False, "method": "merge-split"}


@pytest.fixture(scope="module")
def result():
    return velt.fit(CLIQUES, store_predictive=True, **QUICK)


PARTITION_FORMS = {
    "mapping": SIDES,
    "series by label": pd.Series(SIDES).sample(frac=1.0, random_state=1),
    "node order": [SIDES[v] for v in CLIQUES],
    "list of sets": NODE_SETS,
    "frozensets of networkx": nx.community.greedy_modularity_communities(CLIQUES),
    "sets in a tuple": tuple(frozenset(s) for s in NODE_SETS),
    "dict values": {"left": NODE_SETS[0], "right": NODE_SETS[1]}.values(),
}


@pytest.mark.parametrize("partition", PARTITION_FORMS.values(), ids=PARTITION_FORMS.keys())
def test_every_partition_form_scores_the_same(partition):
    assert velt.description_length(CLIQUES, partition) == velt.description_length(CLIQUES, SIDES)


def test_communities_of_a_fit_can_be_scored_and_restarted_from(result):
    communities = result.communities()
    assert velt.description_length(CLIQUES, communities, model="simple_velt") == pytest.approx(
        result.description_length, abs=1e-6)
    again = velt.fit(CLIQUES, initial_partition=communities, num_groups_fixed=True,
                     **{**QUICK, "method": "single-node"})
    assert {frozenset(c) for c in again.communities()} <= {frozenset(c) for c in communities}


BAD_PARTITIONS = {
    "node in two sets": ([NODE_SETS[0], NODE_SETS[1] | {"a0"}], ValueError,
                         "partition puts node 'a0' in two groups"),
    "unknown node": ([NODE_SETS[0], NODE_SETS[1] | {"z"}], ValueError,
                     "partition names node 'z', which is not in the graph"),
    "missing node": ([NODE_SETS[0], NODE_SETS[1] - {"b3"}], ValueError,
                     "partition has no group for node 'b3'"),
    "mapping missing node": ({"a0": 0}, ValueError, "partition has no group for node 'a1'"),
    "short sequence": ([0] * 5, ValueError, "partition has 5 groups for 12 nodes"),
    "generator": ((s for s in NODE_SETS), TypeError, "partition must be a mapping"),
}


@pytest.mark.parametrize("case", BAD_PARTITIONS.values(), ids=BAD_PARTITIONS.keys())
def test_a_bad_partition_is_refused_by_its_own_name(case):
    partition, error, message = case
    with pytest.raises(error, match=message):
        velt.description_length(CLIQUES, partition)
    with pytest.raises(error, match=message.replace("partition", "initial_partition")):
        velt.fit(CLIQUES, initial_partition=partition, **QUICK)


def test_per_edge_scores_rank_links_inside_a_group_first(result):
    candidates = [("a0", "a1"), ("a0", "b3"), ("b1", "b2"), ("b4", "a2"), ("a3", "a4", 2)]
    scores = result.score_edges(candidates, per_edge=True)
    assert isinstance(scores, pd.Series) and scores.name == "log_probability"
    assert list(scores.index) == [edge[:2] for edge in candidates]
    assert list(scores.index.names) == ["source", "target"]
    # Each edge is scored alone, as a held-out graph of its own.
    index = {v: i for i, v in enumerate(result.nodes)}
    for (u, v, *w), score in zip(candidates, scores):
        edge = (index[u], index[v], float(w[0]) if w else 1.0)
        assert score == pytest.approx(result.native.log_posterior_predictive([edge], None))
    ranked = list(scores.iloc[:4].sort_values(ascending=False).index)
    assert set(ranked[:2]) == {("a0", "a1"), ("b1", "b2")}
    # A common f scores every edge against the same expected size.
    assert result.score_edges(candidates[:2], f=0.1, per_edge=True).iloc[0] == pytest.approx(
        result.score_edges(candidates[:1], f=0.1))


def test_per_edge_scores_of_no_edges_are_an_empty_series(result):
    scores = result.score_edges([], per_edge=True)
    assert scores.empty and list(scores.index.names) == ["source", "target"]


def test_summary_labels_the_mdl_and_the_best_sample_apart(result):
    summary = result.summary()
    assert summary["mdl_description_length"] == result.description_length
    assert summary["best_sample_description_length"] == result.samples.description_length.min()
    # The annealed copies of merge-split compete for the MDL without being samples.
    assert summary["mdl_description_length"] <= summary["best_sample_description_length"]
    assert "best_description_length" not in summary
    assert summary["mdl_num_groups"] == len(result.communities())


def test_notebook_display_shows_the_fit_at_a_glance():
    graph = nx.relabel_nodes(CLIQUES, {"a0": "<b>bold</b>", "b0": "Tom & Jerry"})
    result = velt.fit(graph, **QUICK)
    shown = result._repr_html_()
    assert shown.startswith("<div>") and shown.endswith("</div>")
    assert f"{len(result.communities())} groups" in shown
    assert f"{result.description_length:.2f} nats" in shown
    assert "R-hat" in shown and "ESS" in shown
    # Labels are text, never markup.
    assert "&lt;b&gt;bold&lt;/b&gt;" in shown and "<b>bold" not in shown
    assert "Tom &amp; Jerry" in shown
    assert np.isfinite(result.description_length)

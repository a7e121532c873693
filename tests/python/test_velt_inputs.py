"""velt.fit's graph forms: one native edge list and one chain for every form of a graph."""

import warnings

import networkx as nx
import numpy as np
import pandas as pd
import pytest
import scipy.sparse as sp
import velt
from velt.io.forms import to_graph_data

# Two triangles joined by one edge, with a self-loop and a repeated pair; labels
# appear in the order a … f in every form below.
EDGES = [("a", "b", 2.0), ("b", "c", 1.0), ("c", "a", 3.0), ("c", "d", 1.0),
         ("d", "e", 2.0), ("e", "f", 1.0), ("f", "d", 1.0), ("f", "f", 2.0)]
LABELS = ["a", "b", "c", "d", "e", "f"]
# The native form: each pair once, low index first, sorted.
NATIVE = [(0, 1, 2.0), (0, 2, 3.0), (1, 2, 1.0), (2, 3, 1.0), (3, 4, 2.0), (3, 5, 1.0),
          (4, 5, 1.0), (5, 5, 2.0)]
# Tiny schedules: these tests are about conversion, not convergence.
pytestmark = pytest.mark.filterwarnings("ignore:the chains disagree")
SCHEDULE = {"chains": 2, "burn": 5, "samples": 4, "sweeps": 2, "seed": 11, "progress": False}


def adjacency():
    matrix = np.zeros((6, 6))
    for u, v, w in EDGES:
        i, j = LABELS.index(u), LABELS.index(v)
        matrix[i, j] = matrix[j, i] = w
    return matrix


def networkx_graph():
    graph = nx.Graph()
    graph.add_weighted_edges_from(EDGES)
    return graph


def write(tmp_path, name, text):
    path = tmp_path / name
    path.write_text(text)
    return path


def csv_text(separator):
    rows = [separator.join(["source", "target", "weight"])]
    rows += [separator.join([u, v, str(w)]) for u, v, w in EDGES]
    return "\n".join(rows) + "\n"


def graph_file(tmp_path, name, writer):
    path = tmp_path / name
    writer(networkx_graph(), path)
    return path


FORMS = {
    "tuples": (lambda tmp: list(EDGES), LABELS),
    "generator": (lambda tmp: (edge for edge in EDGES), LABELS),
    "split repeated pair": (
        lambda tmp: [("a", "b", 1.5), ("b", "a", 0.5)] + EDGES[1:], LABELS),
    "numpy rows": (lambda tmp: [np.array(e, dtype=object) for e in EDGES], LABELS),
    "networkx": (lambda tmp: networkx_graph(), LABELS),
    "dataframe": (lambda tmp: pd.DataFrame(EDGES, columns=["source", "target", "weight"]),
                  LABELS),
    "dense": (lambda tmp: adjacency(), list(range(6))),
    "integer dense": (lambda tmp: adjacency().astype(int), list(range(6))),
    "sparse array": (lambda tmp: sp.csr_array(adjacency()), list(range(6))),
    "sparse matrix": (lambda tmp: sp.coo_matrix(adjacency()), list(range(6))),
    "csv path": (lambda tmp: str(write(tmp, "g.csv", csv_text(","))), LABELS),
    "tsv path": (lambda tmp: write(tmp, "g.tsv", csv_text("\t")), LABELS),
    "graphml": (lambda tmp: graph_file(tmp, "g.graphml", nx.write_graphml), LABELS),
    "gml": (lambda tmp: graph_file(tmp, "g.gml", nx.write_gml), LABELS),
}


@pytest.fixture(scope="module")
def reference_samples():
    return velt.fit(EDGES, **SCHEDULE).samples.iloc[:, :14]


@pytest.mark.parametrize("form", FORMS.values(), ids=FORMS.keys())
def test_every_form_gives_the_same_native_graph_and_chain(form, tmp_path, reference_samples):
    make, labels = form
    data = to_graph_data(make(tmp_path))
    assert data.labels == labels
    assert data.native_edges() == NATIVE
    result = velt.fit(make(tmp_path), **SCHEDULE)
    pd.testing.assert_frame_equal(
        result.samples.iloc[:, :14], reference_samples, check_column_type=False
    )


def test_dataframe_columns_can_be_renamed():
    frame = pd.DataFrame(EDGES, columns=["from", "to", "count"])
    data = to_graph_data(frame, source="from", target="to", weight="count")
    assert data.native_edges() == NATIVE


@pytest.mark.parametrize(
    "graph",
    [[(u, v) for u, v, _ in EDGES], networkx_graph(), adjacency(),
     pd.DataFrame(EDGES, columns=["source", "target", "weight"])],
    ids=["pairs", "networkx", "dense", "dataframe"],
)
def test_unweighted_reading_counts_every_edge_once(graph):
    weights = to_graph_data(graph, weight=None).weights
    # The self-loop's pair appears once like any other.
    assert weights.tolist() == [1.0] * len(NATIVE)


LABEL_KINDS = {
    "integers": [10, 3, 7, 1],
    "strings": ["x", "y", "z", "w"],
    "tuples": [(0, 0), (0, 1), (1, 0), (1, 1)],
    "mixed": [1, "1", (1, 2), frozenset({3})],
}


@pytest.mark.parametrize("labels", LABEL_KINDS.values(), ids=LABEL_KINDS.keys())
def test_labels_round_trip_through_every_result(labels):
    a, b, c, d = labels
    graph = nx.Graph([(a, b), (b, c), (c, a), (c, d)])
    result = velt.fit(graph, store_predictive=True, **SCHEDULE)
    assert result.nodes == [a, b, c, d]
    assert list(result.partition) == result.nodes
    assert list(result.consensus) == result.nodes
    assert set().union(*result.communities()) == set(labels)
    assert list(result.samples["node"].columns) == result.nodes
    assert list(result.coincidence.index) == result.nodes
    assert result.coincidence.loc[[a], [a]].iloc[0, 0] == pytest.approx(1.0)
    for node in result.nodes:
        assert (result.samples["node"][node]
                == result.samples.iloc[:, 14 + result.nodes.index(node)]).all()
    assert np.isfinite(result.score_edges([(a, d), (b, d, 2)]))


def csv_file(tmp_path, text):
    return write(tmp_path, "bad.csv", text)


# The refusals of the counts reading (weights as edge multiplicities); under a
# kernel negative and zero weights are weights (tests/python/test_velt_weights.py).
COUNTS = {"weight_model": "counts"}

BAD_INPUTS = {
    "directed": (lambda tmp: nx.DiGraph([(0, 1)]), {}, TypeError, "undirected"),
    "multigraph": (lambda tmp: nx.MultiGraph([(0, 1), (0, 1)]), {}, TypeError, "parallel"),
    "unknown type": (lambda tmp: 42, {}, TypeError, "cannot read a graph from int"),
    "edge array": (lambda tmp: np.ones((4, 3)), {}, ValueError, "must be square"),
    "asymmetric dense": (lambda tmp: np.triu(adjacency()), {}, ValueError, "symmetric"),
    "asymmetric sparse": (lambda tmp: sp.csr_array(np.triu(adjacency())), {}, ValueError,
                          "symmetric"),
    "text matrix": (lambda tmp: np.array([["a", "b"], ["b", "a"]]), {}, TypeError, "numbers"),
    "negative": (lambda tmp: [("a", "b", -1.0)], COUNTS, ValueError,
                 r"edge \('a', 'b'\) has weight -1.0"),
    "nan": (lambda tmp: [("a", "b", 1.0), ("b", "c", float("nan"))], {}, ValueError,
            r"edge \('b', 'c'\) has weight nan"),
    "infinite in matrix": (lambda tmp: np.full((2, 2), np.inf), {}, ValueError,
                           r"edge \(0, 0\) has weight inf"),
    "word weight": (lambda tmp: [("a", "b", "heavy")], {}, ValueError, "not a number"),
    "four items": (lambda tmp: [("a", "b", 1, 2)], {}, ValueError, "expected"),
    "missing label": (lambda tmp: pd.DataFrame({"source": ["a", None], "target": ["b", "c"]}),
                      {}, ValueError, "row 1 .* missing node label"),
    "missing column": (lambda tmp: pd.DataFrame({"source": ["a"], "to": ["b"]}), {},
                       ValueError, "no target column 'target'"),
    "missing named weight": (lambda tmp: pd.DataFrame({"source": ["a"], "target": ["b"]}),
                             {"weight": "w"}, ValueError, "no weight column 'w'"),
    "all round to zero": (lambda tmp: [("a", "b", 0.3), ("b", "c", 0.4)], COUNTS, ValueError,
                          "every edge weight rounds to 0"),
    "beyond the count limit": (lambda tmp: [("a", "b", 2.0**31)], COUNTS, ValueError,
                               "beyond velt's limit"),
    "unknown suffix": (lambda tmp: write(tmp, "g.txt", "a b\n"), {}, ValueError,
                       "unrecognised file type"),
    "missing file": (lambda tmp: tmp / "absent.csv", {}, FileNotFoundError, "absent.csv"),
    "csv bad weight": (lambda tmp: csv_file(tmp, "source,target,weight\na,b,1\nb,c,x\n"), {},
                       ValueError, "line 3: weight 'x' is not a number"),
    "csv short row": (lambda tmp: csv_file(tmp, "source,target,weight\na,b,1\n\nb,c\n"), {},
                      ValueError, "line 4: 2 fields"),
    "csv negative": (lambda tmp: csv_file(tmp, "source,target,weight\na,b,-2\n"), COUNTS,
                     ValueError, "line 2: weight '-2' must be finite"),
    "csv header": (lambda tmp: csv_file(tmp, "u,v\na,b\n"), {}, ValueError,
                   "line 1: no column 'source'"),
    "bad graphml": (lambda tmp: write(tmp, "g.graphml", "<graphml><oops"), {}, ValueError,
                    "g.graphml"),
    "directed gml": (lambda tmp: graph_file(tmp, "d.gml", lambda g, p: nx.write_gml(
        nx.DiGraph([(0, 1)]), p)), {}, ValueError, "directed"),
    # A graph without edges once printed a summary of empty samples and fitted nothing.
    "no edges": (lambda tmp: [], {}, ValueError, r"no edges \(0 nodes\)"),
    "only zero weights": (lambda tmp: [("a", "b", 0)], COUNTS, ValueError,
                          r"no edges \(2 nodes\)"),
    "edgeless networkx": (lambda tmp: nx.empty_graph(3), {}, ValueError, r"no edges \(3 nodes"),
    "zero matrix": (lambda tmp: np.zeros((4, 4)), {}, ValueError, r"no edges \(4 nodes\)"),
    "no nodes": (lambda tmp: np.zeros((0, 0)), {}, ValueError, r"no edges \(0 nodes\)"),
    "header-only csv": (lambda tmp: csv_file(tmp, "source,target,weight\n"), {}, ValueError,
                        "no edges"),
    # These once raised OverflowError, pandas' own errors or a native signature dump.
    "401-digit weight": (lambda tmp: [("a", "b", 10**400)], {}, ValueError,
                         r"edge 0 \('a', 'b'\) has weight 1000.*\(401 characters\), which is "
                         "too large"),
    "401-digit frame weight": (lambda tmp: pd.DataFrame(
        {"source": ["a"], "target": ["b"], "weight": [10**400]}), {}, ValueError,
        "row 0 of the edge list has weight .* too large"),
    "duplicate frame column": (lambda tmp: pd.DataFrame(
        [["a", "b", "c"]], columns=["source", "source", "target"]), {}, ValueError,
        "2 columns named 'source'"),
    "duplicate frame weight": (lambda tmp: pd.DataFrame(
        [["a", "b", 1, 2]], columns=["source", "target", "weight", "weight"]), {}, ValueError,
        "2 columns named 'weight'"),
    "samples beyond 32 bits": (lambda tmp: EDGES, {"samples": 10**10}, ValueError,
                               "samples must be at most 2147483647"),
    "chains x burn beyond 32 bits": (lambda tmp: EDGES, {"chains": 4, "burn": 2**30},
                                     ValueError, "chains x burn must be at most"),
    "method not text": (lambda tmp: EDGES, {"method": 3}, TypeError,
                        "method must be a string, not int"),
    # These were read as something else: a string as an edge, a complex matrix
    # as its real part, -0 as no edge, 1_000 or other scripts' digits as numbers,
    # a repeated header as its first column.
    "strings as edges": (lambda tmp: ["ab", "bc"], {}, ValueError, "edge 0 is the string 'ab'"),
    "complex matrix": (lambda tmp: adjacency().astype(complex), {}, TypeError,
                       "real numbers, not complex128"),
    "complex asymmetric": (lambda tmp: np.array([[0, 1j], [0, 0]]), {}, TypeError,
                           "real numbers"),
    "complex sparse": (lambda tmp: sp.csr_array(adjacency() * (1 + 1j)), {}, TypeError,
                       "real numbers"),
    "complex frame weight": (lambda tmp: pd.DataFrame(
        {"source": ["a"], "target": ["b"], "weight": [1 + 2j]}), {}, ValueError,
        r"row 0 of the edge list has the complex weight \(1\+2j\)"),
    "minus zero": (lambda tmp: [("a", "b", -0.0), ("b", "c", 1.0)], COUNTS, ValueError,
                   r"edge \('a', 'b'\) has weight -0.0"),
    "csv minus zero": (lambda tmp: csv_file(tmp, "source,target,weight\na,b,-0\n"), COUNTS,
                       ValueError, "line 2: weight '-0' must be finite and non-negative"),
    "csv underscore": (lambda tmp: csv_file(tmp, "source,target,weight\na,b,1_000\n"), {},
                       ValueError, "line 2: weight '1_000' is not a number"),
    "csv arabic-indic digits": (lambda tmp: csv_file(tmp, "source,target,weight\na,b,\u0661\n"),
                                {}, ValueError, "is not a number"),
    "csv full-width digits": (lambda tmp: csv_file(tmp, "source,target,weight\na,b,\uff12\n"),
                              {}, ValueError, "is not a number"),
    "text underscore": (lambda tmp: [("a", "b", "1_000")], {}, ValueError,
                        "weight '1_000', which is not a number"),
    "csv repeated header": (lambda tmp: csv_file(tmp, "source,source,target\na,b,c\n"), {},
                            ValueError, "line 1: column 'source' appears 2 times"),
    "chains": (lambda tmp: EDGES, {"chains": 0}, ValueError, "chains must be at least 1"),
    "burn": (lambda tmp: EDGES, {"burn": -1}, ValueError, "burn must be at least 0"),
    "float sweeps": (lambda tmp: EDGES, {"sweeps": 1.5}, TypeError, "sweeps must be an integer"),
    "negative seed": (lambda tmp: EDGES, {"seed": -1}, ValueError, r"seed must lie in \[0"),
    "text seed": (lambda tmp: EDGES, {"seed": "1"}, TypeError, "seed must be an integer"),
    "model": (lambda tmp: EDGES, {"model": "nope"}, ValueError, "unknown model 'nope'"),
    "short start": (lambda tmp: EDGES, {"initial_partition": [0, 1]}, ValueError,
                    "2 groups for 6 nodes"),
    "start without node": (lambda tmp: EDGES, {"initial_partition": {"a": 0}}, ValueError,
                           "no group for node 'b'"),
}


@pytest.mark.parametrize("case", BAD_INPUTS.values(), ids=BAD_INPUTS.keys())
def test_bad_input_raises_a_clear_error(case, tmp_path):
    make, options, error, message = case
    with pytest.raises(error, match=message):
        velt.fit(make(tmp_path), progress=False, **options)


def test_fractional_weights_warn_once_with_the_counts():
    edges = [("a", "b", 0.4), ("b", "c", 1.5), ("c", "d", 2.0), ("d", "a", 0.2), ("a", "c", 1)]
    with pytest.warns(UserWarning) as caught:
        data = to_graph_data(edges)
    messages = [str(w.message) for w in caught]
    assert len(messages) == 1
    assert "counts edge multiplicities" in messages[0]
    assert "3 of 5 edge weights are not whole numbers" in messages[0]
    assert "2 of them to 0" in messages[0]
    # 1.5 rounds half away from zero, like the sampler; the zeros are dropped.
    assert data.native_edges() == [(0, 2, 1.0), (1, 2, 2.0), (2, 3, 2.0)]


def test_whole_weights_do_not_warn():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        to_graph_data([("a", "b", 2.0), ("b", "c", np.int64(3))])


NUMBER_TEXTS = {"3": 3.0, " 4 ": 4.0, "+2": 2.0, "1e1": 10.0, "2.": 2.0, ".5e1": 5.0,
                "1_000": None, "\u0661": None, "\uff12": None, "0x10": None, "1 5": None,
                "": None, "two": None}


# The CSV reader took Python's float syntax (1_000, digits of other scripts)
# where the DataFrame path refused it.
@pytest.mark.parametrize("text", NUMBER_TEXTS, ids=repr)
def test_a_weight_written_as_text_reads_alike_on_every_path(text, tmp_path):
    expected = NUMBER_TEXTS[text]
    forms = {
        "csv": csv_file(tmp_path, f"source,target,weight\na,b,{text}\nb,c,1\n"),
        "tuples": [("a", "b", text), ("b", "c", 1)],
        "dataframe": pd.DataFrame({"source": ["a", "b"], "target": ["b", "c"],
                                   "weight": [text, "1"]}),
    }
    for name, graph in forms.items():
        if expected is None:
            with pytest.raises(ValueError, match="not a number"):
                to_graph_data(graph)
        else:
            assert to_graph_data(graph).weights[0] == expected, name


# Labels were stripped of spaces, so " a" and "a" became one node.
def test_labels_and_header_names_are_kept_exactly_as_written(tmp_path):
    data = to_graph_data(csv_file(tmp_path, "source,target\na, a\n a,b\n"))
    assert data.labels == ["a", " a", "b"]
    with pytest.raises(ValueError, match=r"no column 'target' in the header \('source', ' target'\)"):
        to_graph_data(csv_file(tmp_path, "source, target\na,b\n"))


# A node named like a fixed column duplicated that column in the sample table.
def test_node_columns_never_collide_with_the_fixed_columns():
    result = velt.fit([("chain_id", "description_length"), ("description_length", "x"),
                       ("x", "chain_id")], **SCHEDULE)
    table = result.samples
    assert table.columns.is_unique and table.shape[1] == 14 + 3
    assert list(table["chain_id"]) == [0] * 4 + [1] * 4
    assert list(table["node"].columns) == ["chain_id", "description_length", "x"]
    assert (table["node"]["chain_id"] < table["num_groups"]).all()

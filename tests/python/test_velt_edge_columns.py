"""Edges as columns: the one-pass reader, label numbering and EdgeArrays agree with row by row."""

import pickle
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

import _velt
from velt.io.edge_list import read_edge_list_by_rows
from velt.io.edge_rules import _from_labelled
from velt.io.fast_csv import read_plain_edge_list
from velt.io.forms import to_graph_data

pytestmark = pytest.mark.filterwarnings("ignore:velt counts edge multiplicities")

PLAIN_FILES = [
    ("numbers", "source,target,weight\n1,2,1\n2,3,2.5\n3,1,3\n"),
    ("leading zeros stay names", "source,target\n007,7\n7,07\n"),
    ("names with spaces", "source,target,weight\n a,b , 1 \nb ,a,2\n"),
    ("crlf and blank lines", "source,target\r\na,b\r\n\r\n\nb,c\r\n"),
    ("bom, no final newline", "\ufeffsource,target\nx,y"),
    ("extra columns", "when,source,note,target,weight\n1,a,n,b,2\n2,b,,c,1E0\n"),
    ("capitalised header", "Source,Target,Weight\nü,ß,1\nß,ü,1\n"),
    ("repeated pairs", "source,target,weight\na,b,0.4\nb,a,0.4\na,a,2\n"),
    ("header only", "source,target,weight\n"),
]
DEFERRED_FILES = [
    ("quoted", 'source,target\n"a,b",c\n'),
    ("short row", "source,target,weight\na,b\n"),
    ("whitespace name", "source,target\na, \n"),
    ("whitespace row", "source,target\na,b\n , \n"),
    ("bad weight", "source,target,weight\na,b,1_000\n"),
    ("minus zero", "source,target,weight\na,b,-0\n"),
    ("not utf-8", b"source,target\na,\xff\n"),
    ("lone carriage return", "source,target\na,b\rc,d\n"),
]


def write(tmp_path, text, suffix=".csv"):
    path = Path(tmp_path) / f"graph{suffix}"
    path.write_bytes(text if isinstance(text, bytes) else text.encode())
    return path


def same_graph(first, second):
    assert first.labels == second.labels
    assert [type(label) for label in first.labels] == [type(label) for label in second.labels]
    np.testing.assert_array_equal(first.sources, second.sources)
    np.testing.assert_array_equal(first.targets, second.targets)
    np.testing.assert_array_equal(first.weights, second.weights)


@pytest.mark.parametrize("text", [text for _, text in PLAIN_FILES],
                         ids=[n for n, _ in PLAIN_FILES])
@pytest.mark.parametrize("suffix", [".csv", ".tsv"])
def test_plain_files_are_read_in_one_pass_as_the_row_reader_reads_them(text, suffix, tmp_path):
    if suffix == ".tsv":
        text = text.replace(",", "\t")
    path = write(tmp_path, text, suffix)
    delimiter = "\t" if suffix == ".tsv" else ","
    fast = read_plain_edge_list(path, delimiter, "weight", "source", "target")
    assert fast is not None
    same_graph(fast, read_edge_list_by_rows(path, delimiter, "weight", "source", "target"))


@pytest.mark.parametrize("text", [text for _, text in DEFERRED_FILES],
                         ids=[n for n, _ in DEFERRED_FILES])
def test_files_that_are_not_plain_or_not_clean_go_to_the_row_reader(text, tmp_path):
    path = write(tmp_path, text)
    assert read_plain_edge_list(path, ",", "weight", "source", "target") is None


def test_a_header_fault_is_named_by_either_reader(tmp_path):
    path = write(tmp_path, "source,source,target\na,b,c\n")
    with pytest.raises(ValueError, match=r"line 1: column 'source' appears 2 times"):
        read_plain_edge_list(path, ",", "weight", "source", "target")


LABEL_COLUMNS = [
    ("integers", [3, 1, 3], [1, 2, 5]),
    ("strings", ["x", "y", "x"], ["y", "z", "w"]),
    ("mixed types equal across columns", [1, "a", True], [1.0, 2, "a"]),
    ("floats", [0.5, -0.0, 1.5], [0.0, 2.5, 0.5]),
    ("unsigned and signed", np.array([2**63, 1], dtype=np.uint64),
     np.array([1, 0], dtype=np.int64)),
    ("tuples", [("a", 1), ("b", 2)], [("b", 2), ("c", 3)]),
]


@pytest.mark.parametrize(("us", "vs"), [(u, v) for _, u, v in LABEL_COLUMNS],
                         ids=[n for n, _, _ in LABEL_COLUMNS])
def test_columns_are_numbered_as_lists_are_by_first_appearance(us, vs):
    weights = np.ones(len(us))
    def as_list(labels):
        return labels.tolist() if isinstance(labels, np.ndarray) else list(labels)

    from_lists = _from_labelled(as_list(us), as_list(vs), weights, "edge")
    frame = pd.DataFrame({"source": pd.Series(list(us) if isinstance(us, list) else us),
                          "target": pd.Series(list(vs) if isinstance(vs, list) else vs)})
    same_graph(_from_labelled(frame["source"], frame["target"], weights, "row"), from_lists)
    categorical = frame.astype("category") if all(isinstance(x, str) for x in [*us, *vs]) else frame
    same_graph(_from_labelled(categorical["source"], categorical["target"], weights, "row"),
               from_lists)


def test_a_missing_label_in_a_column_names_its_row():
    frame = pd.DataFrame({"source": ["a", "b", None], "target": ["b", None, "c"]})
    with pytest.raises(ValueError, match="row 1 of the edge list has a missing node label"):
        to_graph_data(frame)


@pytest.mark.parametrize(
    ("columns", "error", "message"),
    [
        ((np.array([0, 1]), np.array([1]), np.array([1.0, 1.0])), ValueError, "one length"),
        ((np.zeros((1, 2), dtype=np.int64),) * 2 + (np.ones((1, 2)),), ValueError,
         "one-dimensional"),
        ((np.array([0.5]), np.array([1]), np.array([1.0])), TypeError, "incompatible"),
    ],
    ids=["lengths", "two-dimensional", "fractional node"],
)
def test_edge_arrays_refuse_columns_they_cannot_read(columns, error, message):
    with pytest.raises(error, match=message):
        _velt.EdgeArrays(*columns)


@pytest.mark.parametrize("method", ["single-node", "merge-split"])
def test_a_fit_from_edge_arrays_is_the_fit_from_the_tuple_list(method):
    rng = np.random.default_rng(3)
    sources = rng.integers(0, 30, 120)
    targets = rng.integers(0, 30, 120)
    weights = rng.integers(1, 4, 120).astype(np.float64)
    tuples = list(zip(sources.tolist(), targets.tolist(), weights.tolist()))
    columns = _velt.EdgeArrays(sources.astype(np.int32), targets, weights)
    options = dict(burn_sweeps=3, samples_per_chain=2, sweeps=1, chains=[0, 1], seed=7,
                   method=method)
    results = []
    for edges in (tuples, columns):
        job = _velt.FitJob(30, edges, **options)
        job.start()
        job.wait(float("inf"))
        results.append(job.result())
    assert pickle.dumps(results[0].__getstate__()) == pickle.dumps(results[1].__getstate__())


def test_edge_arrays_are_checked_as_the_list_is():
    bad = _velt.EdgeArrays(np.array([0]), np.array([5]), np.array([1.0]))
    with pytest.raises(ValueError, match="edge contains out-of-range node index"):
        _velt.FitJob(3, bad)
    with pytest.raises(ValueError, match="edge contains out-of-range node index"):
        _velt.minimize(3, bad)


def test_misaligned_columns_are_read_as_their_values():
    # An array unpickled from a byte stream (as a Dask worker receives the graph)
    # may start at any byte; reading it in place was undefined behaviour.
    def misaligned(values, dtype):
        data = np.asarray(values, dtype=dtype).tobytes()
        column = np.frombuffer(b"\0" + data, dtype=dtype, offset=1)
        assert not column.flags.aligned
        return column

    edges = [(0, 1, 2.0), (1, 2, 1.0), (2, 0, 3.0), (2, 3, 1.0)]
    sources, targets, weights = (list(c) for c in zip(*edges))
    columns = _velt.EdgeArrays(misaligned(sources, np.int64), misaligned(targets, np.int64),
                               misaligned(weights, np.float64))
    assert columns.sources.tolist() == sources and columns.weights.tolist() == weights
    partition = [0, 0, 1, 1]
    assert _velt.description_length(4, columns, partition) == _velt.description_length(
        4, edges, partition)

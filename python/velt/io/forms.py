"""Turns the graph forms users already have into the native form of a fit."""

from __future__ import annotations

import os
import sys
from collections.abc import Hashable, Iterable
from typing import Any

import numpy as np
import pandas as pd

from velt.io.edge_rules import DEFAULT_WEIGHT, _from_labelled, _shown, find_column, to_number
from velt.io.files import read_graph_file
from velt.io.graph_data import GraphData, build_graph


def to_graph_data(
    graph: Any,
    *,
    weight: str | None = DEFAULT_WEIGHT,
    source: str = "source",
    target: str = "target",
) -> GraphData:
    """Converts any accepted graph form (see ``velt.fit``) to a ``GraphData``."""
    if isinstance(graph, GraphData):
        return graph
    if isinstance(graph, (str, os.PathLike)):
        return to_graph_data(
            read_graph_file(graph, weight=weight, source=source, target=target),
            weight=weight,
            source=source,
            target=target,
        )
    nx = sys.modules.get("networkx")
    if nx is not None and isinstance(graph, nx.Graph):
        return _from_networkx(graph, weight)
    scipy_sparse = sys.modules.get("scipy.sparse")
    if scipy_sparse is not None and scipy_sparse.issparse(graph):
        return _from_sparse(graph, weight)
    if isinstance(graph, np.ndarray):
        return _from_dense(graph, weight)
    if isinstance(graph, pd.DataFrame):
        return _from_frame(graph, weight, source, target)
    if isinstance(graph, (bytes, dict)) or not isinstance(graph, Iterable):
        raise TypeError(
            f"cannot read a graph from {type(graph).__name__}: pass a networkx Graph, a "
            "SciPy sparse or NumPy 2-D adjacency matrix, a pandas DataFrame edge list, "
            "an iterable of (u, v) or (u, v, w) tuples, or a path to a CSV, TSV, GraphML "
            "or GML file"
        )
    return _from_tuples(graph, weight)


def _from_networkx(graph: Any, weight: str | None) -> GraphData:
    if graph.is_directed():
        raise TypeError(
            "velt fits undirected graphs: convert the directed graph with "
            "graph.to_undirected() (or nx.Graph(graph)) first"
        )
    if graph.is_multigraph():
        raise TypeError(
            "velt fits simple graphs with edge weights: collapse the parallel edges of the "
            "multigraph into one edge whose weight is their count or sum first"
        )
    labels = list(graph.nodes)
    index = {label: i for i, label in enumerate(labels)}
    m = graph.number_of_edges()
    sources = np.empty(m, dtype=np.int64)
    targets = np.empty(m, dtype=np.int64)
    weights = np.ones(m)
    for k, (u, v, attributes) in enumerate(graph.edges(data=True)):
        sources[k] = index[u]
        targets[k] = index[v]
        if weight is not None and weight in attributes:
            weights[k] = to_number(attributes[weight], f"edge ({u!r}, {v!r})")
        elif weight is not None and weight != DEFAULT_WEIGHT:
            # A name the caller chose must be on every edge: an edge without it would be
            # fitted with weight 1 unnoticed. Only the default name may be absent.
            raise ValueError(
                f"edge ({u!r}, {v!r}) has no {weight!r} attribute; name an attribute that "
                "every edge has, or pass weight=None for unit weights"
            )
    return build_graph(labels, sources, targets, weights)


def _from_dense(matrix: np.ndarray, weight: str | None) -> GraphData:
    if matrix.ndim != 2 or matrix.shape[0] != matrix.shape[1]:
        raise ValueError(
            f"a 2-D array is read as an adjacency matrix and must be square, not of shape "
            f"{matrix.shape}; pass an edge array as a DataFrame or a list of (u, v, w) rows"
        )
    if matrix.dtype == bool:
        matrix = matrix.astype(np.float64)
    _require_real(matrix.dtype)
    if not np.issubdtype(matrix.dtype, np.number):
        raise TypeError(f"an adjacency matrix must hold numbers, not {matrix.dtype}")
    matrix = np.asarray(matrix, dtype=np.float64)
    sources, targets = np.nonzero(np.triu(matrix))
    values = matrix[sources, targets]
    labels: list[Hashable] = list(range(matrix.shape[0]))
    if np.isfinite(values).all() and not np.array_equal(matrix, matrix.T):
        raise ValueError("an adjacency matrix must be symmetric: velt fits undirected graphs")
    return build_graph(labels, sources, targets, _weights_or_ones(values, weight))


def _from_sparse(matrix: Any, weight: str | None) -> GraphData:
    import scipy.sparse as sp

    shape = matrix.shape
    if len(shape) != 2 or shape[0] != shape[1]:
        raise ValueError(f"an adjacency matrix must be square, not of shape {shape}")
    _require_real(matrix.dtype)
    matrix = sp.csr_array(matrix, dtype=np.float64)
    upper = sp.triu(matrix).tocoo()
    # A stored zero (of either sign) is no edge, as in a dense matrix.
    upper = sp.coo_array((upper.data[upper.data != 0], (upper.row[upper.data != 0],
                          upper.col[upper.data != 0])), shape=upper.shape)
    labels: list[Hashable] = list(range(shape[0]))
    if np.isfinite(upper.data).all() and (matrix != matrix.T).nnz:
        raise ValueError("an adjacency matrix must be symmetric: velt fits undirected graphs")
    return build_graph(labels, upper.row, upper.col, _weights_or_ones(upper.data, weight))


def _require_real(dtype: np.dtype) -> None:
    # Casting to float would drop the imaginary parts with only numpy's warning.
    if np.issubdtype(dtype, np.complexfloating):
        raise TypeError(f"an adjacency matrix must hold real numbers, not {dtype}")


def _weights_or_ones(values: np.ndarray, weight: str | None) -> np.ndarray:
    # Unweighted reading counts every positive entry once; invalid values still fail
    # in build_graph so that a corrupt matrix is never fitted quietly.
    if weight is not None:
        return values
    return np.where(np.isfinite(values) & (values > 0), 1.0, values)


def _from_frame(frame: pd.DataFrame, weight: str | None, source: str, target: str) -> GraphData:
    names = list(frame.columns)
    found = {name: find_column(names, name) for name in (source, target, weight)}
    for role, column in (("source", source), ("target", target), ("weight", weight)):
        if role == "weight" and (column is None or found[column] is None):
            continue
        if found[column] is None:
            raise ValueError(
                f"the edge list has no {role} column {column!r} (columns: "
                f"{', '.join(map(str, frame.columns))})"
            )
        if names.count(found[column]) > 1:
            # pandas would hand back a table for the name: which column is meant?
            raise ValueError(
                f"the edge list has {names.count(found[column])} columns named "
                f"{found[column]!r}; rename them so that each name is used once"
            )
    source_column, target_column = found[source], found[target]
    weight_column = found[weight]
    if weight_column is not None:
        numbers = _frame_weights(frame[weight_column])
    elif weight is not None and weight != DEFAULT_WEIGHT:
        raise ValueError(
            f"the edge list has no weight column {weight!r} (columns: "
            f"{', '.join(map(str, frame.columns))}); pass weight=None for unit weights"
        )
    else:
        numbers = np.ones(len(frame))
    return _from_labelled(frame[source_column], frame[target_column], numbers, "row")


def _frame_weights(column: pd.Series) -> np.ndarray:
    """A weight column as floats; cells of other types are read one by one like tuples."""
    if pd.api.types.is_numeric_dtype(column.dtype) and not pd.api.types.is_complex_dtype(
        column.dtype
    ):
        return column.to_numpy(dtype=np.float64, na_value=np.nan)
    numbers = np.empty(len(column))
    for k, value in enumerate(column.tolist()):
        # A missing weight stays NaN, which build_graph refuses naming the edge.
        missing = value is None or (isinstance(value, float) and np.isnan(value))
        numbers[k] = np.nan if missing else to_number(value, f"row {k} of the edge list")
    return numbers


def _from_tuples(edges: Iterable[Any], weight: str | None) -> GraphData:
    us: list[Any] = []
    vs: list[Any] = []
    weights: list[float] = []
    for k, edge in enumerate(edges):
        if isinstance(edge, (str, bytes)):
            # "ab" has two items, but no one means a string as an edge.
            raise ValueError(
                f"edge {k} is the string {_shown(edge)}: expected (u, v) or (u, v, w)"
            )
        try:
            size = len(edge)
        except TypeError:
            size = -1
        if size not in (2, 3):
            raise ValueError(f"edge {k} is {edge!r}: expected (u, v) or (u, v, w)")
        us.append(edge[0])
        vs.append(edge[1])
        if size == 3 and weight is not None:
            weights.append(to_number(edge[2], f"edge {k} ({edge[0]!r}, {edge[1]!r})"))
        else:
            weights.append(1.0)
    return _from_labelled(us, vs, np.asarray(weights, dtype=np.float64), "edge")

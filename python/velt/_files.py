"""Reads edge-list (CSV, TSV), GraphML and GML files, naming the line of any fault."""

from __future__ import annotations

import csv
import errno
import math
import os
import stat
from pathlib import Path
from typing import Any

import numpy as np

from velt._edges import GraphData

DELIMITERS = {".csv": ",", ".tsv": "\t", ".tab": "\t"}


def read_graph_file(
    path: str | os.PathLike[Any],
    *,
    weight: str | None = "weight",
    source: str = "source",
    target: str = "target",
) -> GraphData:
    """Reads a graph file by its suffix into a ``GraphData``.

    Raises ``FileNotFoundError``/``OSError`` when the file cannot be read and
    ``ValueError`` naming the file and line for malformed content, or when the
    path names a device or a pipe rather than a regular file.
    """
    path = Path(path)
    _require_regular_file(path)
    suffix = path.suffix.lower()
    if suffix in DELIMITERS:
        return _read_edge_list(path, DELIMITERS[suffix], weight, source, target)
    if suffix in (".graphml", ".gml"):
        return _read_node_and_edge_file(path, suffix, weight)
    raise ValueError(
        f"{path}: unrecognised file type {path.suffix!r}; expected .csv, .tsv, .graphml or .gml"
    )


def _require_regular_file(path: Path) -> None:
    # A device or a pipe behind a graph's name (/dev/zero, a FIFO) may never end.
    try:
        mode = path.stat().st_mode
    except FileNotFoundError:
        return  # opening it names the missing file
    if stat.S_ISDIR(mode):
        raise IsADirectoryError(errno.EISDIR, "is a directory", str(path))
    if not stat.S_ISREG(mode):
        raise ValueError(f"{path}: not a regular file; velt reads graphs from files only")


def _read_edge_list(
    path: Path, delimiter: str, weight: str | None, source: str, target: str
) -> GraphData:
    """Reads a CSV/TSV edge list: by pandas' C reader when the file is plain, else
    (or when anything in it is faulty) row by row, which names the faulty line."""
    from velt._fast_csv import read_plain_edge_list

    graph = read_plain_edge_list(path, delimiter, weight, source, target)
    if graph is not None:
        return graph
    return read_edge_list_by_rows(path, delimiter, weight, source, target)


def read_edge_list_by_rows(
    path: Path, delimiter: str, weight: str | None, source: str, target: str
) -> GraphData:
    """The row-by-row reader: every rule of an edge list file, checked line by line."""
    from velt._inputs import _from_labelled

    us: list[str] = []
    vs: list[str] = []
    weights: list[float] = []
    with open(path, newline="", encoding="utf-8-sig") as handle:
        reader = csv.reader(handle, delimiter=delimiter)
        try:
            header = next(reader)
        except StopIteration:
            raise ValueError(f"{path}: the file is empty") from None
        except (csv.Error, UnicodeDecodeError) as error:
            raise ValueError(f"{path}, line 1: {error}") from None
        columns = header
        i, j, w = edge_list_columns(path, columns, weight, source, target)
        try:
            for row in reader:
                line = reader.line_num
                if not row or all(not field.strip() for field in row):
                    continue
                if len(row) != len(columns):
                    raise ValueError(
                        f"{path}, line {line}: {len(row)} fields where the header has "
                        f"{len(columns)}"
                    )
                u, v = row[i], row[j]
                if not u.strip() or not v.strip():
                    raise ValueError(f"{path}, line {line}: empty node name")
                us.append(u)
                vs.append(v)
                weights.append(1.0 if w is None else _weight(row[w], path, line))
        except (csv.Error, UnicodeDecodeError) as error:
            raise ValueError(f"{path}, line {reader.line_num}: {error}") from None
    return _from_labelled(us, vs, np.asarray(weights, dtype=np.float64), "edge")


def edge_list_columns(
    path: Path, columns: list[str], weight: str | None, source: str, target: str
) -> tuple[int, int, int | None]:
    """The indices of the source, target and weight columns of a header (no weight
    column: None); ``ValueError`` naming line 1 when the header lacks one or has
    one twice."""
    from velt._inputs import DEFAULT_WEIGHT, find_column

    # Names and labels are read exactly as written: " a" and "a" differ; a
    # name is matched in another case only when no column has it as given.
    found = {name: find_column(columns, name) for name in (source, target, weight)}
    missing = [name for name in (source, target) if found[name] is None]
    if weight is not None and weight != DEFAULT_WEIGHT and found[weight] is None:
        missing.append(weight)
    if missing:
        raise ValueError(
            f"{path}, line 1: no column {missing[0]!r} in the header "
            f"({', '.join(map(repr, columns))})"
        )
    for name in (source, target, weight):
        column = found[name]
        if column is not None and columns.count(column) > 1:
            raise ValueError(
                f"{path}, line 1: column {column!r} appears {columns.count(column)} "
                "times in the header"
            )
    i = columns.index(str(found[source]))
    j = columns.index(str(found[target]))
    w = None if found[weight] is None else columns.index(str(found[weight]))
    return i, j, w


def _weight(text: str, path: Path, line: int) -> float:
    from velt._inputs import parse_number

    value = parse_number(text)
    if value is None:
        raise ValueError(f"{path}, line {line}: weight {text!r} is not a number")
    from velt._edges import reading_covariates

    if not math.isfinite(value):
        raise ValueError(f"{path}, line {line}: weight {text!r} must be finite")
    if math.copysign(1.0, value) < 0 and not reading_covariates():
        raise ValueError(
            f"{path}, line {line}: weight {text!r} must be finite and non-negative"
        )
    return value


def _read_node_and_edge_file(path: Path, suffix: str, weight: str | None) -> GraphData:
    from velt._records import records_to_graph_data

    if suffix == ".graphml":
        from velt._graphml import read_graphml

        return records_to_graph_data(read_graphml(path, weight), weight)
    from velt._gml import read_gml

    return records_to_graph_data(read_gml(path, weight), weight)

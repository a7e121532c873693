"""Reads edge-list (CSV, TSV), GraphML and GML files, naming the line of any fault."""

from __future__ import annotations

import errno
import os
import stat
from pathlib import Path
from typing import Any

from velt.io.edge_list import read_edge_list_by_rows
from velt.io.fast_csv import read_plain_edge_list
from velt.io.gml import read_gml
from velt.io.graph_data import GraphData
from velt.io.graphml import read_graphml
from velt.io.records import records_to_graph_data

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
    graph = read_plain_edge_list(path, delimiter, weight, source, target)
    if graph is not None:
        return graph
    return read_edge_list_by_rows(path, delimiter, weight, source, target)


def _read_node_and_edge_file(path: Path, suffix: str, weight: str | None) -> GraphData:
    if suffix == ".graphml":
        return records_to_graph_data(read_graphml(path, weight), weight)
    return records_to_graph_data(read_gml(path, weight), weight)

"""Reads a CSV or TSV edge list row by row, naming the line of any fault; the rules
of its header row are shared with the one-pass reader of plain files."""

from __future__ import annotations

import csv
import math
from pathlib import Path

import numpy as np

from velt.io.edge_rules import DEFAULT_WEIGHT, _from_labelled, find_column, parse_number
from velt.io.graph_data import GraphData, reading_covariates


def read_edge_list_by_rows(
    path: Path, delimiter: str, weight: str | None, source: str, target: str
) -> GraphData:
    """The row-by-row reader: every rule of an edge list file, checked line by line."""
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
    value = parse_number(text)
    if value is None:
        raise ValueError(f"{path}, line {line}: weight {text!r} is not a number")
    if not math.isfinite(value):
        raise ValueError(f"{path}, line {line}: weight {text!r} must be finite")
    if math.copysign(1.0, value) < 0 and not reading_covariates():
        raise ValueError(
            f"{path}, line {line}: weight {text!r} must be finite and non-negative"
        )
    return value

"""Reads a plain CSV/TSV edge list in one native pass, without a Python object per cell.

A file is plain when it has no quotes, NUL characters or lone carriage returns,
so that its lines split at the delimiter alone, as the row-by-row reader of
``velt.io.edge_list`` splits them. The core splits the lines and numbers the node
names; each distinct name and weight text is then checked here once. Any fault
(a short or long row, an empty node name, a weight that is not a number,
negative or infinite, text that is not UTF-8) hands the file back to the
row-by-row reader, which finds the first faulty line and names it.
"""

from __future__ import annotations

import math
from pathlib import Path

import numpy as np

import _velt

from velt.io.edge_list import edge_list_columns
from velt.io.edge_rules import parse_number
from velt.io.graph_data import GraphData, build_graph, reading_covariates

UTF8_BOM = b"\xef\xbb\xbf"


def read_plain_edge_list(
    path: Path, delimiter: str, weight: str | None, source: str, target: str
) -> GraphData | None:
    """The graph of a plain, fault-free edge list file, else None."""
    data = path.read_bytes()
    try:
        # The row-by-row reader decodes every line, not only the cells used.
        data.decode("utf-8")
    except UnicodeDecodeError:
        return None
    start = data.find(b"\n") + 1 or len(data)
    first_line = data[:start].removeprefix(UTF8_BOM).removesuffix(b"\n").removesuffix(b"\r")
    if not first_line or any(mark in first_line for mark in (b'"', b"\r", b"\0")):
        return None  # the row-by-row reader says what is wrong with it
    header = first_line.decode("utf-8").split(delimiter)
    i, j, w = edge_list_columns(path, header, weight, source, target)
    split = _velt.split_edge_text(data, start, delimiter, len(header), i, j, -1 if w is None else w)
    if split is None:
        return None
    sources, targets, labels, weight_codes, weight_texts = split
    if any(not label.strip() for label in labels):
        return None
    if w is None:
        weights = np.ones(len(sources))
    else:
        values = _weight_values(weight_texts)
        if values is None:
            return None
        weights = values[weight_codes]
    return build_graph(labels, sources, targets, weights)


def _weight_values(texts: list[str]) -> np.ndarray | None:
    """Each distinct weight text read by the one number syntax; None when one is
    not a number or not finite and non-negative."""
    signed = reading_covariates()
    values = np.empty(len(texts))
    for k, text in enumerate(texts):
        number = parse_number(text)
        if number is None or not math.isfinite(number):
            return None
        if math.copysign(1.0, number) < 0 and not signed:
            return None
        values[k] = number
    return values

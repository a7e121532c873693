"""The rules every edge list follows, in memory or in a file: the default weight
name, how a column is found, how labels become node numbers and how a number is
written as text. The graph forms and the file readers both apply them."""

from __future__ import annotations

import re
from collections.abc import Hashable, Sequence
from typing import Any

import numpy as np
import pandas as pd

from velt.io.graph_data import GraphData, build_graph

DEFAULT_WEIGHT = "weight"

def find_column(columns: Sequence[Hashable], name: str | None) -> Hashable | None:
    """The column called ``name``, else the one column called so in another case.

    Tools write headers as they like (``Source,Target,Weight``); two columns that
    differ only in case are ambiguous, so neither is taken for the other.
    """
    if name is None:
        return None
    if name in columns:
        return name
    folded = [c for c in columns if isinstance(c, str) and c.casefold() == name.casefold()]
    return folded[0] if len(folded) == 1 else None



def _from_labelled(us: Any, vs: Any, weights: np.ndarray, item: str) -> GraphData:
    """Numbers the labels in order of first appearance, row by row, source first.

    ``us`` and ``vs`` are lists or pandas Series of labels. Labels are told apart
    as Python tells them (``1``, ``1.0`` and ``True`` are one label, named as it
    first appears); None and NaN are missing labels.
    """
    source_codes, source_labels = _factorized(us)
    target_codes, target_labels = _factorized(vs)
    missing = (source_codes < 0) | (target_codes < 0)
    if missing.any():
        k = int(np.argmax(missing))
        raise ValueError(f"{item} {k} of the edge list has a missing node label")
    if _one_kind(source_labels, target_labels):
        return number_labels(source_codes, source_labels, target_codes, target_labels, weights)
    # Labels of several types may be equal across the columns (1, 1.0, True): one
    # pass over the rows in order names each node as it first appears.
    both = np.empty(2 * len(source_codes), dtype=object)
    both[0::2] = np.asarray(source_labels, dtype=object)[source_codes]
    both[1::2] = np.asarray(target_labels, dtype=object)[target_codes]
    codes, uniques = pd.factorize(both)
    return build_graph(list(uniques), codes[0::2], codes[1::2], weights)


def _one_kind(first: pd.Index, second: pd.Index) -> bool:
    # Integers of any width, booleans alone, or strings alone: two labels of one
    # kind are equal only when they are the same label.
    kinds = {first.dtype.kind, second.dtype.kind}
    if kinds <= {"i", "u"} or kinds == {"b"}:
        return True
    return all(pd.api.types.infer_dtype(index, skipna=False) in ("string", "empty")
               for index in (first, second))


def number_labels(
    source_codes: np.ndarray,
    source_labels: pd.Index,
    target_codes: np.ndarray,
    target_labels: pd.Index,
    weights: np.ndarray,
) -> GraphData:
    """The graph whose edge k joins ``source_labels[source_codes[k]]`` and
    ``target_labels[target_codes[k]]``, its nodes numbered in order of first
    appearance, row by row, source first. Codes are non-negative."""
    if source_labels.dtype != target_labels.dtype or source_labels.dtype.kind not in "iub":
        source_labels = source_labels.astype(object)
        target_labels = target_labels.astype(object)
    # One number per distinct label of either column, then the order in which
    # those numbers first appear in the interleaved rows: integer work only.
    union_codes, union_labels = pd.factorize(source_labels.append(target_labels))
    source_ids = union_codes[: len(source_labels)][source_codes]
    target_ids = union_codes[len(source_labels) :][target_codes]
    both = np.empty(2 * len(source_ids), dtype=np.int64)
    both[0::2] = source_ids
    both[1::2] = target_ids
    codes, order = pd.factorize(both)
    labels: list[Hashable] = pd.Index(union_labels).take(order).tolist()
    return build_graph(labels, codes[0::2], codes[1::2], weights)


def _factorized(labels: Any) -> tuple[np.ndarray, pd.Index]:
    """Codes into distinct labels (-1 for a missing one), for a list or a Series."""
    if isinstance(labels, pd.Series):
        dtype = labels.dtype
        if isinstance(dtype, pd.CategoricalDtype):
            codes = np.asarray(labels.cat.codes, dtype=np.int64)
            return codes, pd.Index(labels.cat.categories, dtype=object)
        if isinstance(dtype, np.dtype) and dtype.kind in "iub":
            # Integers and booleans hash as themselves: no Python object per cell.
            codes, uniques = pd.factorize(labels.to_numpy())
            return np.asarray(codes, dtype=np.int64), pd.Index(uniques)
        values = labels.to_numpy(dtype=object)
    else:
        values = pd.Series(labels, dtype=object).to_numpy()
    codes, uniques = pd.factorize(values)
    return np.asarray(codes, dtype=np.int64), pd.Index(uniques, dtype=object)


# The one syntax of a number written as text, on every input path: ASCII
# decimal digits with an optional sign, point and exponent, or inf and nan
# (which the weight checks then refuse by name). Python's float() would also
# take "1_000" and digits of other scripts, and pandas reads other forms again.
NUMBER_TEXT = re.compile(
    r"[ \t]*[+-]?(?:(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?"
    r"|inf|infinity|nan)[ \t]*",
    re.ASCII | re.IGNORECASE,
)


def parse_number(text: str) -> float | None:
    """The number a text cell holds, or None when it is not written as one."""
    if NUMBER_TEXT.fullmatch(text) is None:
        return None
    return float(text)


def to_number(value: Any, where: str) -> float:
    """A weight as a float; text must be written as ``NUMBER_TEXT`` reads it."""
    if isinstance(value, str):
        number = parse_number(value)
        if number is None:
            raise ValueError(f"{where} has weight {_shown(value)}, which is not a number")
        return number
    if isinstance(value, (complex, np.complexfloating)):
        raise ValueError(f"{where} has the complex weight {_shown(value)}; weights are real")
    try:
        return float(value)
    except OverflowError:
        raise ValueError(f"{where} has weight {_shown(value)}, which is too large") from None
    except (TypeError, ValueError):
        raise ValueError(f"{where} has weight {_shown(value)}, which is not a number") from None


def _shown(value: Any) -> str:
    # A 400-digit number or a long string would swamp the one-line message.
    text = repr(value)
    return text if len(text) <= 40 else f"{text[:30]}... ({len(text)} characters)"

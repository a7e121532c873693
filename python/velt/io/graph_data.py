"""The native form of a graph: node labels and one weighted edge per node pair."""

from __future__ import annotations

import contextlib
import contextvars
import os
import warnings
from collections.abc import Hashable, Iterator, Sequence
from dataclasses import dataclass
from typing import Any

import numpy as np

# Warnings point at the caller's line, outside the package, however deep the call
# (the package is the folder above this one's).
PACKAGE_DIRECTORY = (os.path.dirname(os.path.dirname(__file__)),)

# The sampler keeps degrees and block counts in 32-bit integers.
MAX_TOTAL_WEIGHT = 2**31 - 1

# Whether build_graph reads weights as covariates rather than counts. Set around a
# whole read (read_as_covariates), so that every reader of every graph form and
# file format, which all end in build_graph, follows it without a flag of its own.
_COVARIATES: contextvars.ContextVar[bool] = contextvars.ContextVar(
    "velt_weights_as_covariates", default=False
)


def reading_covariates() -> bool:
    """True inside ``read_as_covariates``: readers then let signed weights through."""
    return _COVARIATES.get()


@contextlib.contextmanager
def read_as_covariates(active: bool = True) -> Iterator[None]:
    """Within it, build_graph keeps weights as they are (see build_graph)."""
    token = _COVARIATES.set(active)
    try:
        yield
    finally:
        _COVARIATES.reset(token)


@dataclass(frozen=True)
class GraphData:
    """A graph as the native fit takes it.

    ``labels[i]`` is the caller's name of node ``i``; ``sources``, ``targets`` and
    ``weights`` hold each undirected edge once with ``sources <= targets``, sorted,
    with whole, positive weights.
    """

    labels: list[Hashable]
    sources: np.ndarray
    targets: np.ndarray
    weights: np.ndarray

    @property
    def num_nodes(self) -> int:
        return len(self.labels)

    @property
    def num_edges(self) -> int:
        return int(self.sources.size)

    def native_edges(self) -> list[tuple[int, int, float]]:
        """The edge list as ``(u, v, w)`` tuples, for reading and comparing."""
        return list(zip(self.sources.tolist(), self.targets.tolist(), self.weights.tolist()))

    def native_arrays(self) -> Any:
        """The edge list as ``_velt`` reads it: its three columns, shared, not copied."""
        import _velt

        return _velt.EdgeArrays(self.sources, self.targets, self.weights)


def edge_name(labels: Sequence[Hashable], u: int, v: int) -> str:
    return f"({labels[u]!r}, {labels[v]!r})"


def build_graph(
    labels: list[Hashable], sources: np.ndarray, targets: np.ndarray, weights: np.ndarray
) -> GraphData:
    """Validates the weights, merges repeated node pairs and rounds to multiplicities.

    ``sources`` and ``targets`` index ``labels``. Weights that are negative (-0.0
    included), NaN or infinite raise ``ValueError`` naming the edge. velt counts edge multiplicities, so
    weights that are not whole numbers are rounded (half away from zero) with one
    warning; pairs whose weight is 0 are no edges.

    Inside ``read_as_covariates`` weights are covariates instead: only NaN and
    infinite ones are refused; repeated pairs add up and every pair listed is an
    edge, of whatever weight (0 and negative ones included), without rounding.
    """
    sources = np.asarray(sources, dtype=np.int64)
    targets = np.asarray(targets, dtype=np.int64)
    weights = np.asarray(weights, dtype=np.float64)
    if _COVARIATES.get():
        return _covariate_graph(labels, sources, targets, weights)
    # A minus sign, even on 0, marks a weight that is not a count (a difference,
    # a score): refused like any negative weight rather than dropped as 0.
    bad = ~np.isfinite(weights) | np.signbit(weights)
    if bad.any():
        k = int(np.argmax(bad))
        raise ValueError(
            f"edge {edge_name(labels, int(sources[k]), int(targets[k]))} has weight "
            f"{float(weights[k])!r}: weights must be finite and non-negative, without a "
            "minus sign"
        )
    low = np.minimum(sources, targets)
    high = np.maximum(sources, targets)
    n = max(len(labels), 1)
    keys, inverse = np.unique(low * n + high, return_inverse=True)
    # Each pair's weights added in edge order, as np.add.at would.
    summed = np.bincount(inverse.ravel(), weights=weights, minlength=keys.size)
    rounded = np.floor(summed + 0.5)
    fractional = rounded != summed
    zeroed = fractional & (rounded == 0)
    if fractional.any():
        if (rounded == 0).all():
            raise ValueError(
                "every edge weight rounds to 0: velt counts edge multiplicities, so weights "
                "must be whole numbers; scale them up or pass weight=None"
            )
        warnings.warn(
            f"velt counts edge multiplicities: {int(fractional.sum())} of {keys.size} edge "
            f"weights are not whole numbers and were rounded to the nearest integer, "
            f"{int(zeroed.sum())} of them to 0 (those edges were dropped); pass weight=None "
            "to fit the graph without weights",
            UserWarning,
            skip_file_prefixes=PACKAGE_DIRECTORY,
        )
    # Every edge counts at both of its ends (a self-loop twice at its node).
    total = 2.0 * float(rounded.sum())
    if total > MAX_TOTAL_WEIGHT:
        raise ValueError(
            f"twice the total edge weight is {total:.0f}, beyond velt's limit of {MAX_TOTAL_WEIGHT}"
        )
    keep = rounded > 0
    keys = keys[keep]
    return GraphData(
        labels=labels,
        sources=keys // n,
        targets=keys % n,
        weights=rounded[keep],
    )


def _covariate_graph(
    labels: list[Hashable], sources: np.ndarray, targets: np.ndarray, weights: np.ndarray
) -> GraphData:
    bad = ~np.isfinite(weights)
    if bad.any():
        k = int(np.argmax(bad))
        raise ValueError(
            f"edge {edge_name(labels, int(sources[k]), int(targets[k]))} has weight "
            f"{float(weights[k])!r}: weights must be finite"
        )
    low = np.minimum(sources, targets)
    high = np.maximum(sources, targets)
    n = max(len(labels), 1)
    keys, inverse = np.unique(low * n + high, return_inverse=True)
    summed = np.bincount(inverse.ravel(), weights=weights, minlength=keys.size)
    # -0.0 is 0: a sign on zero carries nothing a kernel reads.
    summed = summed + 0.0
    if 2 * keys.size > MAX_TOTAL_WEIGHT:
        raise ValueError(f"the graph has {keys.size} edges, beyond velt's limit")
    return GraphData(labels=labels, sources=keys // n, targets=keys % n, weights=summed)

"""Plots of a fit; each takes ``ax=None`` (a new figure) and returns the matplotlib Axes.

Requires the ``plot`` extra: ``pip install 'velt[plot]'``.
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Any

import numpy as np

if TYPE_CHECKING:
    from matplotlib.axes import Axes

    from velt._result import FitResult

# Tick labels stay readable up to this many nodes; larger matrices show none.
MAX_LABELLED_NODES = 80


def _pyplot() -> Any:
    try:
        import matplotlib.pyplot as plt
    except ImportError as error:
        raise ImportError(
            "plotting needs matplotlib: install the extra with pip install 'velt[plot]'"
        ) from error
    return plt


def _axes(ax: Axes | None, size: tuple[float, float]) -> Axes:
    if ax is not None:
        return ax
    _, new = _pyplot().subplots(figsize=size)
    axes: Axes = new
    return axes


def consensus_order(result: FitResult) -> tuple[np.ndarray, list[int]]:
    """Node indices ordered by consensus group (largest group first) and the group sizes."""
    groups = np.asarray(list(result.consensus.values()))
    labels, sizes = np.unique(groups, return_counts=True)
    ranked = labels[np.argsort(-sizes, kind="stable")]
    rank = {int(group): r for r, group in enumerate(ranked)}
    order = np.argsort([rank[int(g)] for g in groups], kind="stable")
    return order, sorted(sizes.tolist(), reverse=True)


def _draw_matrix(ax: Axes, matrix: np.ndarray, result: FitResult, title: str, **style: Any) -> None:
    order, sizes = consensus_order(result)
    image = ax.imshow(matrix[np.ix_(order, order)], interpolation="nearest", **style)
    edges = np.cumsum(sizes)[:-1] - 0.5
    for edge in edges:
        ax.axhline(edge, color="tab:red", linewidth=0.8)
        ax.axvline(edge, color="tab:red", linewidth=0.8)
    n = len(order)
    if n <= MAX_LABELLED_NODES:
        names = [str(result.nodes[i]) for i in order]
        fontsize = 6 if n > 30 else 8
        ax.set_xticks(range(n), names, rotation=90, fontsize=fontsize)
        ax.set_yticks(range(n), names, fontsize=fontsize)
    else:
        ax.set_xticks([])
        ax.set_yticks([])
    ax.set_title(title)
    ax.figure.colorbar(image, ax=ax, shrink=0.8)


def plot_coincidence(result: FitResult, ax: Axes | None = None) -> Axes:
    """The coincidence matrix, nodes ordered by consensus group, group boundaries drawn.

    Parameters
    ----------
    result : velt.FitResult
    ax : matplotlib.axes.Axes, optional
        Where to draw; None makes a new figure.

    Returns
    -------
    matplotlib.axes.Axes
    """
    ax = _axes(ax, (7.0, 6.0))
    matrix = result.coincidence.to_numpy()
    _draw_matrix(ax, matrix, result, "share of samples in the same group",
                 cmap="viridis", vmin=0.0, vmax=1.0)
    return ax


def plot_adjacency(result: FitResult, ax: Axes | None = None) -> Axes:
    """The weighted adjacency matrix in the order of :func:`plot_coincidence`.

    Parameters
    ----------
    result : velt.FitResult
    ax : matplotlib.axes.Axes, optional

    Returns
    -------
    matplotlib.axes.Axes
    """
    ax = _axes(ax, (7.0, 6.0))
    graph = result.graph
    matrix = np.zeros((graph.num_nodes, graph.num_nodes))
    matrix[graph.sources, graph.targets] = graph.weights
    matrix[graph.targets, graph.sources] = graph.weights
    from matplotlib.colors import PowerNorm

    # Weights are often skewed (a few heavy pairs); a square-root scale keeps the
    # light edges visible.
    norm = PowerNorm(gamma=0.5, vmin=0.0, vmax=max(float(matrix.max()), 1.0))
    _draw_matrix(ax, matrix, result, "edge weight (square-root scale)", cmap="Greys", norm=norm)
    return ax


def plot_trace(
    result: FitResult, name: str = "description_length", ax: Axes | None = None
) -> Axes:
    """One line per chain of a per-sample scalar against the sample index.

    Parameters
    ----------
    result : velt.FitResult
    name : str
        One of ``velt.SCALARS``; the description length by default.
    ax : matplotlib.axes.Axes, optional

    Returns
    -------
    matplotlib.axes.Axes
    """
    ax = _axes(ax, (8.0, 4.0))
    values = result.draws(name)
    for chain, line in enumerate(values):
        ax.plot(np.arange(line.size), line, linewidth=1.0, label=f"chain {chain}")
    ax.set_xlabel(f"sample (every {result.sweeps + result.thinning - 1} sweeps)")
    ax.set_ylabel(name.replace("_", " ") + (" (nats)" if name.startswith(("H_", "desc")) else ""))
    if values.shape[0] <= 10:
        ax.legend(fontsize=8)
    return ax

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
#: Above this many nodes the node-by-node pictures show this many nodes, evenly
#: spaced in consensus order: a picture has fewer rows of pixels than that, and
#: the full matrices would cost nodes² memory (over 1 GB at 12 000 nodes).
MAX_DRAWN_NODES = 1000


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
    order, ranks = _ranked_order(result)
    return order, np.bincount(ranks).tolist()


def _ranked_order(result: FitResult) -> tuple[np.ndarray, np.ndarray]:
    groups = np.asarray(list(result.consensus.values()))
    labels, inverse, sizes = np.unique(groups, return_inverse=True, return_counts=True)
    rank = np.empty(labels.size, dtype=np.int64)
    rank[np.argsort(-sizes, kind="stable")] = np.arange(labels.size)
    node_ranks = rank[inverse]
    order = np.argsort(node_ranks, kind="stable")
    return order, node_ranks[order]


def drawn_nodes(result: FitResult) -> tuple[np.ndarray, np.ndarray]:
    """The node indices a node-by-node picture shows, and their consensus group ranks.

    All nodes in consensus order (largest group first), or ``MAX_DRAWN_NODES`` of
    them evenly spaced in that order when there are more.
    """
    order, ranks = _ranked_order(result)
    if order.size > MAX_DRAWN_NODES:
        picks = np.linspace(0, order.size - 1, MAX_DRAWN_NODES).round().astype(np.int64)
        order, ranks = order[picks], ranks[picks]
    return order, ranks


def _draw_matrix(
    ax: Axes, matrix: np.ndarray, result: FitResult, drawn: tuple[np.ndarray, np.ndarray],
    title: str, **style: Any,
) -> None:
    order, ranks = drawn
    image = ax.imshow(matrix, interpolation="nearest", **style)
    for edge in np.flatnonzero(np.diff(ranks)) + 0.5:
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
    if n < len(result.nodes):
        title += f"\n{n} of {len(result.nodes)} nodes, evenly spaced in consensus order"
    ax.set_title(title)
    ax.figure.colorbar(image, ax=ax, shrink=0.8)


def plot_coincidence(result: FitResult, ax: Axes | None = None) -> Axes:
    """The coincidence matrix, nodes ordered by consensus group, group boundaries drawn.

    Above ``MAX_DRAWN_NODES`` nodes it shows that many, evenly spaced in consensus
    order (the title says so), and never forms the full matrix.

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
    drawn = drawn_nodes(result)
    matrix = result.native.coincidence_submatrix(drawn[0].tolist())
    _draw_matrix(ax, matrix, result, drawn, "share of samples in the same group",
                 cmap="viridis", vmin=0.0, vmax=1.0)
    return ax


def plot_adjacency(result: FitResult, ax: Axes | None = None) -> Axes:
    """The weighted adjacency matrix in the order of :func:`plot_coincidence`.

    Above ``MAX_DRAWN_NODES`` nodes it shows the same nodes as ``plot_coincidence``.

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
    drawn = drawn_nodes(result)
    position = np.full(graph.num_nodes, -1, dtype=np.int64)
    position[drawn[0]] = np.arange(drawn[0].size)
    rows, columns = position[graph.sources], position[graph.targets]
    shown = (rows >= 0) & (columns >= 0)
    matrix = np.zeros((drawn[0].size, drawn[0].size))
    matrix[rows[shown], columns[shown]] = graph.weights[shown]
    matrix[columns[shown], rows[shown]] = graph.weights[shown]
    from matplotlib.colors import PowerNorm

    # Weights are often skewed (a few heavy pairs); a square-root scale keeps the
    # light edges visible.
    norm = PowerNorm(gamma=0.5, vmin=0.0, vmax=max(float(matrix.max(initial=0.0)), 1.0))
    _draw_matrix(ax, matrix, result, drawn, "edge weight (square-root scale)", cmap="Greys",
                 norm=norm)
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

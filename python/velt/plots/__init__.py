"""Plots of a fit; each takes ``ax=None`` (a new figure) and returns the matplotlib Axes.

Each names the partition it shows (``partition="mdl"``, the default, or
``"consensus"``) in its title or legend, with the group numbers of
``result.partition`` / ``result.consensus``: 0 is the largest group, as in the
printout of ``velt fit`` and in ``partitions.csv``.

Requires the ``plot`` extra: ``pip install 'velt[plot]'``.
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Any, Literal

import numpy as np

if TYPE_CHECKING:
    from matplotlib.axes import Axes

    from velt.results.fit_result import FitResult

type PartitionName = Literal["mdl", "consensus"]

#: A new figure of up to this many nodes grows so that every node's name is
#: legible beside its row and column; larger matrices name their groups instead.
MAX_LABELLED_NODES = 80
#: Above this many nodes the node-by-node pictures show this many nodes, evenly
#: spaced in group order: a picture has fewer rows of pixels than that, and the
#: full matrices would cost nodes² memory (over 1 GB at 12 000 nodes).
MAX_DRAWN_NODES = 1000
# A row this many points high takes a name in a font of ROW_POINTS - 1 points;
# names smaller than MIN_FONT points are not drawn (they would overlap or blur).
ROW_POINTS = 8.0
MIN_FONT = 5.0
# Groups under this share of the drawn nodes get no outline: at hundreds of
# groups the outlines would cover the diagonal they are meant to explain.
MIN_OUTLINED_SHARE = 0.01
OUTLINE = {"edgecolor": "tab:red", "linewidth": 0.7, "alpha": 0.9, "facecolor": "none"}
PARTITION_NAMES = {"mdl": "MDL", "consensus": "consensus"}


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


def _checked(partition: str) -> PartitionName:
    if partition not in PARTITION_NAMES:
        raise ValueError(f"partition must be 'mdl' or 'consensus', not {partition!r}")
    return partition  # type: ignore[return-value]


def group_order(
    result: FitResult, partition: PartitionName = "mdl"
) -> tuple[np.ndarray, list[int]]:
    """Node indices ordered by group (group 0, the largest, first) and the group sizes."""
    order, groups = _grouped(result, _checked(partition))
    return order, np.bincount(groups).tolist()


def consensus_order(result: FitResult) -> tuple[np.ndarray, list[int]]:
    """Node indices ordered by consensus group (largest group first) and the group sizes."""
    return group_order(result, "consensus")


def _grouped(result: FitResult, partition: PartitionName) -> tuple[np.ndarray, np.ndarray]:
    labels = result.partition if partition == "mdl" else result.consensus
    groups = np.fromiter(labels.values(), dtype=np.int64, count=len(labels))
    order = np.argsort(groups, kind="stable")
    return order, groups[order]


def drawn_nodes(
    result: FitResult, partition: PartitionName = "mdl"
) -> tuple[np.ndarray, np.ndarray]:
    """The node indices a node-by-node picture shows, and their groups.

    All nodes in group order (group 0, the largest, first), or ``MAX_DRAWN_NODES``
    of them evenly spaced in that order when there are more.
    """
    order, groups = _grouped(result, _checked(partition))
    if order.size > MAX_DRAWN_NODES:
        picks = np.linspace(0, order.size - 1, MAX_DRAWN_NODES).round().astype(np.int64)
        order, groups = order[picks], groups[picks]
    return order, groups


def _matrix_size(n: int) -> tuple[float, float]:
    """A new figure's size in inches: large enough for every name up to MAX_LABELLED_NODES."""
    side = n * ROW_POINTS / 72 if n <= MAX_LABELLED_NODES else 0.0
    return max(7.0, side + 2.8), max(6.0, side + 2.2)


def _draw_matrix(
    ax: Axes, matrix: np.ndarray, result: FitResult, drawn: tuple[np.ndarray, np.ndarray],
    title: str, partition: PartitionName, scale: str, **style: Any,
) -> None:
    from matplotlib.patches import Rectangle

    order, groups = drawn
    n = len(order)
    image = ax.imshow(matrix, interpolation="nearest", **style)
    ax.figure.colorbar(image, ax=ax, shrink=0.8, label=scale)
    # Outlines on the diagonal blocks bound the groups without crossing the matrix.
    starts = np.flatnonzero(np.r_[True, np.diff(groups) != 0])
    ends = np.r_[starts[1:], n]
    outlined = 0
    for start, end in zip(starts, ends):
        if end - start >= max(2, MIN_OUTLINED_SHARE * n):
            ax.add_patch(Rectangle((start - 0.5, start - 0.5), end - start, end - start,
                                   **OUTLINE))
            outlined += 1
    row = _row_points(ax, n)
    font = min(8.0, row - 1.0)
    if font >= MIN_FONT:
        names = [str(result.nodes[i]) for i in order]
        ax.set_xticks(range(n), names, rotation=90, fontsize=font)
        ax.set_yticks(range(n), names, fontsize=font)
    else:
        ax.set_xticks([])
        ax.set_yticks([])
        ax.set_xlabel("nodes by group (partitions.csv lists each node's group)")
    _name_groups(ax, starts, ends, groups, row)
    shown = PARTITION_NAMES[partition]
    lines = [title, f"nodes by {shown} group ({len(starts)} groups, numbered above as in "
                    "partitions.csv, 0 the largest)"]
    if outlined:
        lines[-1] += "; red squares outline them"
    if n < len(result.nodes):
        lines.append(f"{n} of {len(result.nodes)} nodes, evenly spaced in {shown}-group order")
    ax.set_title("\n".join(lines), fontsize=9)


def _row_points(ax: Axes, n: int) -> float:
    """The height of one row of the matrix on the page, in points."""
    box = ax.get_position()
    width = box.width * ax.figure.get_figwidth() * 72
    height = box.height * ax.figure.get_figheight() * 72
    return min(width, height) / max(n, 1)


def _name_groups(
    ax: Axes, starts: np.ndarray, ends: np.ndarray, groups: np.ndarray, row: float
) -> None:
    """Group numbers above the matrix, over each group wide enough to carry its own."""
    top = ax.secondary_xaxis("top")
    font = 7.0
    ticks, labels = [], []
    for start, end in zip(starts, ends):
        label = str(groups[start])
        if (end - start) * row >= font * 0.7 * len(label) + 1.0:
            ticks.append((start + end - 1) / 2)
            labels.append(label)
    top.set_xticks(ticks, labels, fontsize=font)
    top.tick_params(length=0)


def plot_coincidence(
    result: FitResult, ax: Axes | None = None, *, partition: PartitionName = "mdl"
) -> Axes:
    """The coincidence matrix, nodes ordered by group, each group outlined.

    Entry (i, j) is the share of samples that put nodes i and j in one group.
    Above ``MAX_DRAWN_NODES`` nodes it shows that many, evenly spaced in group
    order (the title says so), and never forms the full matrix.

    Parameters
    ----------
    result : velt.FitResult
    ax : matplotlib.axes.Axes, optional
        Where to draw; None makes a new figure, large enough to name every node
        up to ``MAX_LABELLED_NODES`` nodes.
    partition : {"mdl", "consensus"}
        The groups that order and outline the nodes, named in the title: the MDL
        partition (``result.partition``, what ``velt fit`` prints) or the consensus.

    Returns
    -------
    matplotlib.axes.Axes
    """
    drawn = drawn_nodes(result, partition)
    ax = _axes(ax, _matrix_size(len(drawn[0])))
    matrix = result.native.coincidence_submatrix(drawn[0].tolist())
    _draw_matrix(ax, matrix, result, drawn, "How often two nodes share a group",
                 _checked(partition), "share of samples in the same group",
                 cmap="viridis", vmin=0.0, vmax=1.0)
    return ax


def plot_adjacency(
    result: FitResult, ax: Axes | None = None, *, partition: PartitionName = "mdl"
) -> Axes:
    """The weighted adjacency matrix, nodes ordered by group as in :func:`plot_coincidence`.

    Above ``MAX_DRAWN_NODES`` nodes it shows the same nodes as ``plot_coincidence``.

    Parameters
    ----------
    result : velt.FitResult
    ax : matplotlib.axes.Axes, optional
    partition : {"mdl", "consensus"}
        As in :func:`plot_coincidence`.

    Returns
    -------
    matplotlib.axes.Axes
    """
    graph = result.graph
    drawn = drawn_nodes(result, partition)
    ax = _axes(ax, _matrix_size(len(drawn[0])))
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
    _draw_matrix(ax, matrix, result, drawn, "Edge weights between the nodes",
                 _checked(partition), "edge weight (square-root scale)", cmap="Greys",
                 norm=norm)
    return ax


def plot_trace(
    result: FitResult, name: str = "description_length", ax: Axes | None = None, *,
    partition: PartitionName = "mdl",
) -> Axes:
    """One line per chain of a per-sample scalar against the sample index.

    The legend names the chains and marks the chosen partition: the MDL one as a
    dashed line at its value (under merge-split it may lie below every sample,
    found by an annealed copy of a chain), the consensus as a dot on the sample
    it is.

    Parameters
    ----------
    result : velt.FitResult
    name : str
        One of ``velt.SCALARS``; the description length by default.
    ax : matplotlib.axes.Axes, optional
    partition : {"mdl", "consensus"}
        The partition marked. The MDL partition is marked for the description
        length and the number of groups only, the scalars it has.

    Returns
    -------
    matplotlib.axes.Axes
    """
    partition = _checked(partition)
    ax = _axes(ax, (8.0, 4.0))
    values = result.draws(name)
    for chain, line in enumerate(values):
        ax.plot(np.arange(line.size), line, linewidth=1.0, label=f"chain {chain}")
    label = name.replace("_", " ")
    unit = " (nats)" if name.startswith(("H_", "desc")) else ""
    if partition == "mdl" and name in ("description_length", "num_groups"):
        value = result.description_length if name == "description_length" else float(
            len(result.communities()))
        ax.axhline(value, color="black", linestyle="--", linewidth=1.0,
                   label=f"MDL partition: {value:.6g}" + (" nats" if unit else ""))
    elif partition == "consensus":
        where = _consensus_sample(result, values.shape[1])
        if where is not None:
            chain, draw = where
            ax.plot([draw], [values[chain, draw]], "o", color="black", markersize=6,
                    label=f"consensus partition: chain {chain}, sample {draw}")
    ax.set_xlabel(f"sample (every {result.sweeps + result.thinning - 1} sweeps)")
    ax.set_ylabel(label + unit)
    ax.set_title(f"{label.capitalize()} of the stored samples, one line per chain", fontsize=9)
    if values.shape[0] <= 10:
        ax.legend(fontsize=8)
    return ax


def _consensus_sample(result: FitResult, drawn: int) -> tuple[int, int] | None:
    """The (chain, sample) of the first stored sample that is the consensus partition,
    among the samples ``draws`` returns; None if it lies beyond them."""
    consensus = np.asarray(result.native.consensus_partition())
    nodes = result.samples["node"].to_numpy()
    matches = np.flatnonzero((nodes == consensus).all(axis=1))
    if matches.size == 0:
        return None
    chains = result.samples["chain_id"].to_numpy()
    row = int(matches[0])
    chain_ids = list(dict.fromkeys(chains.tolist()))
    chain = chain_ids.index(chains[row])
    draw = row - int(np.flatnonzero(chains == chains[row])[0])
    return (chain, draw) if draw < drawn else None

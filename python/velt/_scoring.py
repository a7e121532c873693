"""``velt.description_length``: scores any partition of a graph under a model."""

from __future__ import annotations

from collections.abc import Hashable, Mapping, Sequence
from typing import Any

import _velt

from velt._fit import _starting_groups
from velt._inputs import to_graph_data


def description_length(
    graph: Any,
    partition: Mapping[Hashable, Hashable] | Sequence[Hashable],
    *,
    model: str = "velt",
    degree_correction: bool = True,
    weight: str | None = "weight",
    source: str = "source",
    target: str = "target",
) -> float:
    """Full description length of a partition, in nats, at its best parameters.

    The partition's own cost, the degrees, the block counts and the adjacency
    (``H_A_b``), with the model's free continuous parameters (densities, and the
    variations or degree correction where the model samples them) set to the values
    that minimise it. Lower is better, so partitions from any tool (velt's own, a
    planted truth, another method's) can be compared under one model.

    Parameters
    ----------
    graph : graph-like
        Any graph form ``velt.fit`` accepts.
    partition : mapping or sequence
        Node label → group (any hashable), or one group per node in the graph's node
        order (as ``velt.fit`` numbers them).
    model : str
        A model name of ``velt.fit``.
    degree_correction : bool
        As in ``velt.fit``.
    weight, source, target : str
        As in ``velt.fit``.

    Returns
    -------
    float
        The description length in nats.

    Raises
    ------
    ValueError
        For an unknown model, a partition that misses a node or has the wrong
        length, or a graph ``velt.fit`` refuses.

    Examples
    --------
    >>> import networkx as nx, velt
    >>> g = nx.karate_club_graph()
    >>> clubs = {v: g.nodes[v]["club"] for v in g}
    >>> velt.description_length(g, clubs) > 0
    True
    """
    if not isinstance(model, str):
        raise TypeError(f"model must be a string, not {type(model).__name__}")
    data = to_graph_data(graph, weight=weight, source=source, target=target)
    if partition is None:
        raise TypeError("partition must be a mapping node -> group or a sequence")
    groups = _starting_groups(partition, data)
    return float(
        _velt.description_length(
            data.num_nodes,
            data.native_edges(),
            groups,
            model=model,
            degree_correction=bool(degree_correction),
        )
    )

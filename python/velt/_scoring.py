"""``velt.description_length``: scores any partition of a graph under a model."""

from __future__ import annotations

from typing import Any

import _velt

from velt._inputs import to_graph_data
from velt._names import ModelName
from velt._options import Model
from velt._partitions import PartitionLike, group_numbers


def description_length(
    graph: Any,
    partition: PartitionLike,
    *,
    model: ModelName = "velt",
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
    partition : mapping, sequence or list of sets
        Node label → group (any hashable; a pandas Series indexed by node label
        too), one group per node in the graph's node
        order (as ``velt.fit`` numbers them), or a list of node sets, as
        ``FitResult.communities()`` and networkx's community functions return them.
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
    TypeError
        For a partition of none of these forms.
    ValueError
        For an unknown model, a partition that misses a node, names a node twice or
        one not in the graph, or has the wrong length, or a graph ``velt.fit`` refuses.

    Examples
    --------
    >>> import networkx as nx, velt
    >>> g = nx.karate_club_graph()
    >>> clubs = {v: g.nodes[v]["club"] for v in g}
    >>> velt.description_length(g, clubs) > 0
    True
    """
    Model().check("model", model)
    data = to_graph_data(graph, weight=weight, source=source, target=target)
    groups = group_numbers(partition, data, "partition")
    return float(
        _velt.description_length(
            data.num_nodes,
            data.native_arrays(),
            groups,
            model=model,
            degree_correction=bool(degree_correction),
        )
    )

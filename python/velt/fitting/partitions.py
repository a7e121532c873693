"""Reads a partition given by the caller (a mapping, groups in node order, or node sets)."""

from __future__ import annotations

from collections.abc import Collection, Hashable, Mapping, Sequence
from collections.abc import Set as AbstractSet
from typing import Any

import numpy as np
import pandas as pd

from velt.io.graph_data import GraphData

#: Node label → group (a mapping or a pandas Series indexed by label), one group per
#: node in the graph's order, or a collection of node sets (what
#: ``FitResult.communities()`` and networkx's community functions return).
type PartitionLike = (
    Mapping[Hashable, Hashable]
    | pd.Series
    | Sequence[Hashable]
    | Collection[AbstractSet[Hashable]]
)


def group_numbers(partition: Any, data: GraphData, name: str) -> list[int]:
    """One group number per node of ``data``, numbered in order of first appearance.

    ``name`` is the caller's argument name, used in every error message.
    """
    if isinstance(partition, pd.Series):
        partition = partition.to_dict()  # indexed by node label, as a mapping is
    if isinstance(partition, Mapping):
        missing = [node for node in data.labels if node not in partition]
        if missing:
            raise ValueError(f"{name} has no group for node {missing[0]!r}")
        return _numbered([partition[node] for node in data.labels])
    if isinstance(partition, (str, bytes)) or not isinstance(partition, Collection):
        raise TypeError(
            f"{name} must be a mapping node -> group, a sequence of groups in node order "
            "or a list of node sets"
        )
    items = list(partition)
    if items and all(isinstance(item, AbstractSet) for item in items):
        return _from_node_sets(items, data, name)
    if not isinstance(partition, (Sequence, np.ndarray)):
        raise TypeError(f"{name} must be a sequence of groups in node order, or of node sets")
    if len(items) != data.num_nodes:
        raise ValueError(f"{name} has {len(items)} groups for {data.num_nodes} nodes")
    return _numbered(items)


def _from_node_sets(sets: list[AbstractSet[Hashable]], data: GraphData, name: str) -> list[int]:
    index = {label: i for i, label in enumerate(data.labels)}
    groups: list[int | None] = [None] * data.num_nodes
    for group, members in enumerate(sets):
        for node in members:
            if node not in index:
                raise ValueError(f"{name} names node {node!r}, which is not in the graph")
            if groups[index[node]] is not None:
                raise ValueError(f"{name} puts node {node!r} in two groups")
            groups[index[node]] = group
    if None in groups:
        missing = data.labels[groups.index(None)]
        raise ValueError(f"{name} has no group for node {missing!r}")
    return _numbered(groups)


def _numbered(groups: list[Any]) -> list[int]:
    numbering: dict[Hashable, int] = {}
    return [numbering.setdefault(group, len(numbering)) for group in groups]


def numbered_by_size(groups: Sequence[int]) -> list[int]:
    """The same partition with its groups numbered by size: 0 is the largest.

    Groups of equal size keep the order of their first node, so group ``k`` is
    ``communities()[k]``: the printout, ``partitions.csv`` and the plots then
    share one numbering. Costs time proportional to nodes × log(nodes).
    """
    labels = np.asarray(groups, dtype=np.int64)
    if labels.size == 0:
        return []
    _, first, inverse, sizes = np.unique(
        labels, return_index=True, return_inverse=True, return_counts=True
    )
    # Sorted by size (largest first), then by the position of the first node.
    ranked = np.lexsort((first, -sizes))
    rank = np.empty(ranked.size, dtype=np.int64)
    rank[ranked] = np.arange(ranked.size)
    numbered: list[int] = rank[inverse.ravel()].tolist()
    return numbered


def node_sets(partition: Mapping[Hashable, int]) -> list[set[Hashable]]:
    """The groups of a partition numbered 0 … B − 1 as node sets, item ``k`` group ``k``."""
    groups: list[set[Hashable]] = [set() for _ in range(max(partition.values(), default=-1) + 1)]
    for node, group in partition.items():
        groups[group].add(node)
    return groups


def starting_groups(initial: Any, data: GraphData) -> list[int]:
    """The group numbers of an ``initial_partition`` option; none when it is None."""
    if initial is None:
        return []
    return group_numbers(initial, data, "initial_partition")

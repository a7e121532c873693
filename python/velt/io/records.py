"""Turns the node and edge records of a GraphML or GML file into the native form.

The two readers only parse; the rules they share live here: which attribute names
a node, and what happens to an edge without the weight attribute.
"""

from __future__ import annotations

import math

from collections.abc import Hashable
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any

import numpy as np

from velt.io.edge_rules import DEFAULT_WEIGHT
from velt.io.graph_data import GraphData, build_graph

#: Node attributes read as the node's label, in order of preference.
LABEL_ATTRIBUTES = ("label", "name")


@dataclass
class FileEdge:
    """One edge as the file lists it: node ids, its weight (None when it has none)."""

    source: Hashable
    target: Hashable
    weight: float | None
    line: int


@dataclass
class FileGraph:
    """The nodes (by file id, in file order) and edges of a graph file."""

    path: Path
    node_ids: list[Hashable] = field(default_factory=list)
    #: The label candidates of each node: attribute name → value.
    node_names: dict[Hashable, dict[str, Any]] = field(default_factory=dict)
    edges: list[FileEdge] = field(default_factory=list)

    def add_node(self, node_id: Hashable, names: dict[str, Any], line: int) -> None:
        if node_id in self.node_names:
            raise ValueError(f"{self.path}, line {line}: node id {node_id!r} appears twice")
        self.node_ids.append(node_id)
        self.node_names[node_id] = names


def node_labels(graph: FileGraph) -> list[Hashable]:
    """The first of ``label`` and ``name`` that every node has, without repeats; else the ids.

    A label that some node lacks, or that two nodes share, cannot name the nodes
    one to one, so the ids (unique by the file's own rule) name them instead.
    """
    for attribute in LABEL_ATTRIBUTES:
        values = [graph.node_names[node].get(attribute) for node in graph.node_ids]
        if values and None not in values and len(set(values)) == len(values):
            return values
    return list(graph.node_ids)


def records_to_graph_data(graph: FileGraph, weight: str | None) -> GraphData:
    """Numbers the nodes in file order and settles the weights (see ``edge_weights``)."""
    index = {node: i for i, node in enumerate(graph.node_ids)}
    sources = np.empty(len(graph.edges), dtype=np.int64)
    targets = np.empty(len(graph.edges), dtype=np.int64)
    for k, edge in enumerate(graph.edges):
        for end in (edge.source, edge.target):
            if end not in index:
                raise ValueError(
                    f"{graph.path}, line {edge.line}: the edge names node {end!r}, which the "
                    "file does not declare"
                )
        sources[k] = index[edge.source]
        targets[k] = index[edge.target]
    return build_graph(node_labels(graph), sources, targets, edge_weights(graph, weight))


def edge_weights(graph: FileGraph, weight: str | None) -> np.ndarray:
    """The weight of every edge; ones for ``weight=None``.

    An attribute named by the caller must be on every edge: an edge without it would
    otherwise be fitted with weight 1 behind the caller's back. Only the default
    name may be absent, and an edge without it counts once (as networkx reads it).
    """
    if weight is None:
        return np.ones(len(graph.edges))
    values = np.ones(len(graph.edges))
    for k, edge in enumerate(graph.edges):
        if edge.weight is not None:
            values[k] = edge.weight
        elif weight != DEFAULT_WEIGHT:
            raise ValueError(
                f"{graph.path}, line {edge.line}: edge ({edge.source!r}, {edge.target!r}) has "
                f"no {weight!r} attribute; name an attribute that every edge has, or pass "
                "weight=None for unit weights"
            )
    return values


def parse_number(text: str) -> float:
    """A real number in decimal or in the hexadecimal form some tools write (``0x1.8p+1``).

    ValueError when the text is not a number; OverflowError when it is one too large
    for a double (a 401-digit weight), rather than infinity in its place.
    """
    text = text.strip()
    try:
        value = float(text)
    except ValueError:
        value = float.fromhex(text)
    if math.isinf(value) and "inf" not in text.lower():
        raise OverflowError(text)
    return value

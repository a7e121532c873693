"""The small graph several package tests fit: two 6-cliques of named nodes, one bridge."""

import networkx as nx

CLIQUES = nx.Graph()
for side in "ab":
    names = [f"{side}{i}" for i in range(6)]
    CLIQUES.add_edges_from((u, v) for i, u in enumerate(names) for v in names[i + 1:])
CLIQUES.add_edge("a5", "b0")
#: Each node's clique: "a" or "b".
SIDES = {v: v[0] for v in CLIQUES}

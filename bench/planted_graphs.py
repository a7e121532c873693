"""Planted-partition test graphs shared by the benchmarks.

Pure Python and seeded, so the same graph can be rebuilt in another process (or
under another interpreter, for the peer comparison) from its size and seed.
"""

import math
import random

MEAN_DEGREE = 10
INSIDE_SHARE = 0.8  # share of edges drawn inside a planted group


def planted_edges(num_nodes, groups, seed, weights=(1, 2, 3)):
    """About N * 10 / 2 distinct edges (u, v, w), w drawn from `weights`, 80 % inside
    groups; node u belongs to group u % groups."""
    rng = random.Random(seed)
    members = [list(range(g, num_nodes, groups)) for g in range(groups)]
    seen = set()
    edges = []
    target = num_nodes * MEAN_DEGREE // 2
    while len(edges) < target:
        u = rng.randrange(num_nodes)
        if rng.random() < INSIDE_SHARE:
            v = rng.choice(members[u % groups])
        else:
            v = rng.randrange(num_nodes)
        if u == v:
            continue
        key = (min(u, v), max(u, v))
        if key in seen:
            continue
        seen.add(key)
        edges.append((u, v, float(rng.choice(weights))))
    return edges


def neighbors_of(num_nodes, edges):
    """The sampler's adjacency: one dict per node, every edge in both directions."""
    neighbors = [{} for _ in range(num_nodes)]
    for u, v, w in edges:
        neighbors[u][v] = w
        neighbors[v][u] = w
    return neighbors


def shuffled_start(num_nodes, groups, seed):
    """Labels 0..groups-1, each used, in a shuffled order over the nodes."""
    labels = [i % groups for i in range(num_nodes)]
    random.Random(seed).shuffle(labels)
    return labels


def sqrt_groups(num_nodes):
    return max(1, round(math.sqrt(num_nodes)))


START_KINDS = ("sqrt", "per100", "minimiser")


def minimiser_start(num_nodes, edges):
    """velt.minimize's groups (seed 1) as labels 0..B-1; a node without edges gets
    a group of its own."""
    import velt

    found = velt.minimize(edges, seed=1, progress=False).partition
    labels = {}
    return [labels.setdefault(found.get(i, ("alone", i)), len(labels)) for i in range(num_nodes)]


def start_of(kind, num_nodes, edges):
    """Starting labels: "sqrt" (sqrt(N) shuffled groups), "per100" (N / 100 shuffled
    groups of about 100 nodes) or "minimiser" (velt.minimize's partition)."""
    if kind == "sqrt":
        return shuffled_start(num_nodes, sqrt_groups(num_nodes), seed=1)
    if kind == "per100":
        return shuffled_start(num_nodes, max(1, num_nodes // 100), seed=1)
    if kind == "minimiser":
        return minimiser_start(num_nodes, edges)
    raise ValueError(f"unknown start {kind!r}")

"""Graphs with planted groups of every kind of structure, for the benchmarks.

A block model plants a fixed number of distinct edges between (or inside) each
pair of groups, endpoints drawn uniformly, so the planted partition is the
truth to recover. Pure Python and seeded: the same graph can be rebuilt in
another process from its kind, size and seed.
"""

import random


def block_edges(sizes, pair_edges, seed):
    """Distinct unweighted edges (u, v, 1.0) with pair_edges[(r, s)] edges between
    groups r <= s (inside r when r == s); nodes numbered group by group. Returns
    the edges and the planted labels."""
    rng = random.Random(seed)
    starts = [sum(sizes[:g]) for g in range(len(sizes))]
    truth = [g for g, size in enumerate(sizes) for _ in range(size)]
    seen = set()
    edges = []
    for (r, s), count in sorted(pair_edges.items()):
        possible = sizes[r] * (sizes[r] - 1) // 2 if r == s else sizes[r] * sizes[s]
        count = min(count, possible)
        made = 0
        while made < count:
            u = starts[r] + rng.randrange(sizes[r])
            v = starts[s] + rng.randrange(sizes[s])
            key = (min(u, v), max(u, v))
            if u == v or key in seen:
                continue
            seen.add(key)
            edges.append((key[0], key[1], 1.0))
            made += 1
    return edges, truth


def communities(num_nodes, groups, seed, degree=10, inside=0.8):
    """Assortative: `groups` equal groups, `inside` of the edges within them."""
    size = num_nodes // groups
    total = num_nodes * degree // 2
    pairs = {(g, g): round(total * inside / groups) for g in range(groups)}
    outside = total * (1 - inside) / (groups * (groups - 1) / 2)
    for r in range(groups):
        for s in range(r + 1, groups):
            pairs[(r, s)] = round(outside)
    return block_edges([size] * groups, pairs, seed)


def bipartite_pairs(num_nodes, pairs, seed, degree=10, across=0.9):
    """Non-assortative: `pairs` pairs of equal groups whose edges run between the
    two sides of a pair (`across` of them), the rest spread over the other
    pairs of groups and inside groups."""
    groups = 2 * pairs
    size = num_nodes // groups
    total = num_nodes * degree // 2
    blocks = {(2 * p, 2 * p + 1): round(total * across / pairs) for p in range(pairs)}
    others = [(r, s) for r in range(groups) for s in range(r, groups) if (r, s) not in blocks]
    for key in others:
        blocks[key] = round(total * (1 - across) / len(others))
    return block_edges([size] * groups, blocks, seed)


def core_periphery(num_nodes, seed, core_share=1 / 6, degree=10):
    """A dense core of core_share of the nodes, tied to a periphery that links to
    the core and barely to itself."""
    core = round(num_nodes * core_share)
    periphery = num_nodes - core
    total = num_nodes * degree // 2
    blocks = {(0, 0): round(0.3 * total), (0, 1): round(0.65 * total),
              (1, 1): round(0.05 * total)}
    return block_edges([core, periphery], blocks, seed)


def hubs(num_nodes, groups, seed, hub_share=0.03, degree=10):
    """Assortative groups and one group of hubs tied to every group: the hubs
    hold a third of the edges, spread evenly over the groups."""
    hub_count = max(2, round(num_nodes * hub_share))
    size = (num_nodes - hub_count) // groups
    total = num_nodes * degree // 2
    blocks = {(g, g): round(total * 0.55 / groups) for g in range(groups)}
    for r in range(groups):
        for s in range(r + 1, groups):
            blocks[(r, s)] = round(total * 0.1 / (groups * (groups - 1) / 2))
    for g in range(groups):
        blocks[(g, groups)] = round(total * 0.33 / groups)
    blocks[(groups, groups)] = round(total * 0.02)
    return block_edges([size] * groups + [hub_count], blocks, seed)


def mixed(num_nodes, seed, degree=10):
    """All of the above in one graph of 10 groups: four communities, a bipartite
    pair, a core with its periphery, a group of hubs tied to every group and a
    group tied mostly to the hubs."""
    unit = num_nodes // 20
    sizes = [2 * unit] * 4 + [2 * unit, 2 * unit] + [unit, 3 * unit] + [unit, num_nodes - 17 * unit]
    total = num_nodes * degree // 2
    share = {}
    for g in range(4):
        share[(g, g)] = 0.07
    share[(4, 5)] = 0.14
    share[(6, 6)] = 0.04
    share[(6, 7)] = 0.10
    for g in range(8):
        share[(g, 8)] = 0.025
    share[(8, 9)] = 0.06
    rest = [(r, s) for r in range(10) for s in range(r, 10) if (r, s) not in share]
    left = 1.0 - sum(share.values())
    for key in rest:
        share[key] = left / len(rest)
    return block_edges(sizes, {k: round(total * v) for k, v in share.items()}, seed)

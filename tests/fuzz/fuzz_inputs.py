"""Random, often hostile, arguments for the fuzz entries.

Every generator takes a `random.Random`, so an input is reproduced from its seed
alone. Values are mostly plausible (so calls reach deep into a fit) with a steady
share of the awkward: zero, fractional, negative, NaN, infinite and huge weights,
negative or gapped labels, parameters outside their ranges, odd schedules.
"""

import math

MAX_NODES = 30
MODELS = [
    "velt", "general_canonical", "general_unified", "simple_velt", "general_velt",
    "hybrid_velt", "planted_partition", "traditional_SBM", "traditional_DCSBM",
    "traditional_GDCSBM", "microcanonical_SBM", "microcanonical_DCSBM",
]
NASTY_FLOATS = [0.0, -0.0, 0.5, -0.5, 1.0, -1.0, 1e-300, 1e9, -1e9, 1e300, math.nan,
                math.inf, -math.inf]


def nasty_weight(rng):
    return rng.choice([-1.0, -0.5, -1e9, math.nan, math.inf, -math.inf, 1e300, 2.0**31])


def weight_profile(rng, count):
    """One way of weighting a whole graph, so most graphs are valid in their own way."""
    kind = rng.random()
    if kind < 0.35:
        return lambda: float(rng.choice([0, 1, 1, 1, 2, 3, 5]))
    if kind < 0.55:
        return lambda: rng.choice([0.25, 0.5, 1.5, 2.5, 0.49999999999999994, rng.uniform(0, 4)])
    if kind < 0.75:
        # Heavy: each weight up to 1e9, the total usually just within 32-bit counts.
        cap = rng.choice([1e5, 1e6, 1e9 / max(1, count), 1e9])
        return lambda: float(round(rng.uniform(0, cap)))
    return lambda: nasty_weight(rng) if rng.random() < 0.05 else float(rng.randint(0, 3))


def num_nodes(rng):
    return rng.randint(0, MAX_NODES)


def node(rng, n, stray=0.0):
    """A node index, with probability `stray` outside [0, n)."""
    if rng.random() < stray:
        return rng.choice([-1, n, n + 5, -(2**31), 2**31 - 1])
    return rng.randrange(n) if n > 0 else 0


def edges(rng, n, max_edges=80):
    if n == 0 and rng.random() < 0.7:
        return []
    count = rng.randint(0, max_edges)
    loops = rng.random() < 0.3
    stray = 0.02 if rng.random() < 0.1 else 0.0
    weight = weight_profile(rng, count)
    out = []
    for _ in range(count):
        u = node(rng, n, stray)
        v = u if loops and rng.random() < 0.2 else node(rng, n, stray)
        out.append((u, v, weight()))
    return out


def partition(rng, n):
    """Compact labels most of the time; otherwise gaps, negatives or a wrong length."""
    groups = rng.randint(1, max(1, n))
    labels = [rng.randrange(groups) for _ in range(n)]
    kind = rng.random()
    if kind < 0.7:
        # Compact: relabel in order of first appearance.
        seen = {}
        return [seen.setdefault(label, len(seen)) for label in labels]
    if kind < 0.75:
        return [label * rng.choice([2, 3, 1000]) for label in labels]  # gaps
    if kind < 0.85 and labels:
        labels[rng.randrange(len(labels))] = rng.choice([-1, -5, 2**31 - 1])
        return labels
    if kind < 0.95:
        return labels[: rng.randint(0, len(labels))] + [0] * rng.randint(0, 2)
    return []


def unit(rng):
    """A value meant for [0, 1]: usually inside, sometimes outside or NaN."""
    return rng.random() if rng.random() < 0.92 else rng.choice(NASTY_FLOATS)


def positive(rng):
    """A density or concentration: usually positive, sometimes anything."""
    if rng.random() < 0.9:
        return rng.choice([rng.uniform(0, 2), rng.uniform(0, 1e3), -1.0])
    return rng.choice(NASTY_FLOATS)


def beta(rng):
    return rng.choice([1.0, 1.0, 0.0, 0.5, 10.0, -1.0, 1e9, math.nan, math.inf, -math.inf])


def seed(rng):
    return rng.choice([0, 1, 42, rng.randint(0, 2**31 - 1), -1, -(2**31), 2**31 - 1])


def count(rng, low, high):
    """A schedule count: usually in [low, high], sometimes zero or negative.

    Huge valid counts are left out on purpose: they ask for a fit that runs for
    hours or for more samples than memory holds, which is the caller's request,
    not a fault (release builds raise MemoryError for the latter).
    """
    if rng.random() < 0.9:
        return rng.randint(low, high)
    return rng.choice([0, -1, -(2**31)])


def neighbors(rng, n):
    """Adjacency maps as the MCMC class takes them, symmetric unless spoiled."""
    maps = [dict() for _ in range(n)]
    for u, v, w in edges(rng, n, max_edges=40):
        if 0 <= u < n and 0 <= v < n:
            if u == v:
                maps[u][u] = maps[u].get(u, 0.0) + 2 * w
            else:
                maps[u][v] = maps[u].get(v, 0.0) + w
                maps[v][u] = maps[v].get(u, 0.0) + w
    if n and rng.random() < 0.15:
        spoil = rng.randrange(n)
        maps[spoil][node(rng, n, 0.3)] = rng.choice([1.0, nasty_weight(rng)])  # asymmetric
    if n and rng.random() < 0.05:
        maps.pop()  # fewer maps than nodes
    return maps

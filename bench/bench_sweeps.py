"""Sweep throughput of one MCMC chain on planted-partition graphs.

For each size N (mean degree 10, integer weights 1-3, sqrt(N) planted groups,
a random start with sqrt(N) groups) it prints sweeps per second, proposals per
second (a sweep makes N proposals and ends with the bookkeeping check) and the
peak resident memory of a fresh process that builds and sweeps that one graph
(resource.getrusage ru_maxrss, so it includes the interpreter and the graph's
Python dicts). Figures are medians over the repeats. It never fails on speed.

    python bench/bench_sweeps.py                 # N = 1000, 10000, 100000
    python bench/bench_sweeps.py --sizes 1000 --repeats 5
"""

import argparse
import json
import math
import os
import platform
import random
import resource
import statistics
import subprocess
import sys
import time

MEAN_DEGREE = 10
INSIDE_SHARE = 0.8  # share of edges drawn inside a planted group

# Sweeps per timed run and runs per size: the largest graph is slow per sweep.
DEFAULT_PLAN = {1000: (20, 3), 10000: (3, 3), 100000: (1, 1)}


def planted_graph(num_nodes, groups, seed):
    """Adjacency (one dict per node, both directions) with about N * 10 / 2 edges."""
    rng = random.Random(seed)
    members = [list(range(g, num_nodes, groups)) for g in range(groups)]
    neighbors = [{} for _ in range(num_nodes)]
    edges = 0
    target = num_nodes * MEAN_DEGREE // 2
    while edges < target:
        u = rng.randrange(num_nodes)
        if rng.random() < INSIDE_SHARE:
            v = rng.choice(members[u % groups])
        else:
            v = rng.randrange(num_nodes)
        if u == v or v in neighbors[u]:
            continue
        w = float(rng.randint(1, 3))
        neighbors[u][v] = w
        neighbors[v][u] = w
        edges += 1
    return neighbors


def run_one(num_nodes, sweeps, repeats):
    import _velt

    groups = max(1, round(math.sqrt(num_nodes)))
    t0 = time.perf_counter()
    neighbors = planted_graph(num_nodes, groups, seed=num_nodes)
    rng = random.Random(1)
    partition = list(range(groups)) + [rng.randrange(groups) for _ in range(num_nodes - groups)]
    build_seconds = time.perf_counter() - t0

    rates = []
    start_H, end_H = None, None
    for repeat in range(repeats):
        sampler = _velt.MCMC(neighbors, partition, groups, degree_correction=0.5, seed=repeat)
        start_H = sampler.H_A_b
        t = time.perf_counter()
        for _ in range(sweeps):
            sampler.MCMC_sweep(1.0)
        rates.append(sweeps / (time.perf_counter() - t))
        end_H = sampler.H_A_b
    sweeps_per_second = statistics.median(rates)
    peak_kib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss  # KiB on Linux
    return {
        "N": num_nodes,
        "B0": groups,
        "sweeps": sweeps,
        "repeats": repeats,
        "graph_build_s": build_seconds,
        "sweeps_per_s": sweeps_per_second,
        "proposals_per_s": sweeps_per_second * num_nodes,
        "peak_rss_mib": peak_kib / 1024,
        "H_A_b_start": start_H,
        "H_A_b_end": end_H,
        "groups_end": sampler.num_groups,
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", type=int, nargs="*", default=sorted(DEFAULT_PLAN))
    parser.add_argument("--sweeps", type=int, help="sweeps per timed run (all sizes)")
    parser.add_argument("--repeats", type=int, help="timed runs per size (all sizes)")
    parser.add_argument("--one", nargs=3, type=int, help=argparse.SUPPRESS)
    args = parser.parse_args()

    if args.one:
        print(json.dumps(run_one(*args.one)))
        return

    print(
        f"machine: {platform.platform()}, {os.cpu_count()} cpus, "
        f"Python {platform.python_version()}"
    )
    print("peak memory: ru_maxrss of a fresh process per size (interpreter + graph + sampler)")
    header = (
        f"{'N':>7} {'B0':>4} {'sweeps':>6} {'sweeps/s':>10} {'proposals/s':>12} {'peak MiB':>9}"
    )
    print(header + "   H_A_b start -> end (groups at end)")
    for n in args.sizes:
        sweeps, repeats = DEFAULT_PLAN.get(n, (3, 3))
        sweeps = args.sweeps or sweeps
        repeats = args.repeats or repeats
        out = subprocess.run(
            [sys.executable, __file__, "--one", str(n), str(sweeps), str(repeats)],
            check=True, capture_output=True, text=True,
        ).stdout
        r = json.loads(out.strip().splitlines()[-1])
        print(
            f"{r['N']:>7} {r['B0']:>4} {r['sweeps'] * r['repeats']:>6} {r['sweeps_per_s']:>10.3f} "
            f"{r['proposals_per_s']:>12.0f} {r['peak_rss_mib']:>9.1f}   "
            f"{r['H_A_b_start']:.1f} -> {r['H_A_b_end']:.1f} ({r['groups_end']})"
        )


if __name__ == "__main__":
    main()

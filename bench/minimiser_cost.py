"""The minimiser's cost and quality, in this process: CPU time per run and the
description length and ARI it reaches, per graph and seed.

Small graphs (karate club, Les Miserables under each whole-number kernel, a
generated football league) show the fixed cost a default fit pays once per
chain and kernel; planted graphs (groups of 10 and 20, bipartite pairs, a core
with its periphery, communities, hubs, a mixed graph) show the quality the
search must keep. Each row: graph, weight model, seed, groups, description
length (the minimiser's own, at its fitted parameters), ARI against the planted
groups where there are some, and CPU seconds of the native call. Figures only:
nothing fails on them.

    python bench/minimiser_cost.py                       # every graph, seeds 1-5 / 1-2
    python bench/minimiser_cost.py --graphs karate league --seeds 1 2 3
    python bench/minimiser_cost.py --scale 100000 300000 # planted, 100 nodes per group
"""

import argparse
import os
import pathlib
import resource
import statistics
import sys
import time

import _velt

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "bench"))
import structure_graphs as sg  # noqa: E402
from partition_recovery import (adjusted_rand_index, karate, league,  # noqa: E402
                                les_miserables, resolution)
from planted_graphs import planted_edges  # noqa: E402


def with_truth(built):
    edges, truth = built
    return len(truth), edges, truth


# name -> (builder, weight models, default seeds)
SMALL = (1, 2, 3, 4, 5)
QUALITY = (1, 2)
GRAPHS = {
    "karate": (karate, ("counts",), SMALL),
    "les_miserables": (les_miserables, ("counts", "geometric", "poisson", "binomial"), SMALL),
    "league": (league, ("counts",), SMALL),
    "groups10_10000": (lambda: resolution(10000, 10, 7), ("counts",), QUALITY),
    "groups20_5000": (lambda: resolution(5000, 20, 8), ("counts",), QUALITY),
    "bipartite_600": (lambda: with_truth(sg.bipartite_pairs(600, 2, 2)), ("counts",), QUALITY),
    "core_periphery_600": (lambda: with_truth(sg.core_periphery(600, 3)), ("counts",), QUALITY),
    "communities_800": (lambda: with_truth(sg.communities(800, 8, 1)), ("counts",), QUALITY),
    "hubs_800": (lambda: with_truth(sg.hubs(800, 6, 4)), ("counts",), QUALITY),
    "mixed_1000": (lambda: with_truth(sg.mixed(1000, 5)), ("counts",), QUALITY),
}


def cpu():
    return time.process_time()


def minimise(n, edges, seed, weight_model):
    start = cpu()
    out = _velt.minimize(n, edges, seed=seed, weight_model=weight_model)
    return out, cpu() - start


def row(name, n, weight_model, seed, out, spent, truth):
    ari = "-" if truth is None else f"{adjusted_rand_index(truth, out['partition']):.4f}"
    print(f"| {name} | {n} | {weight_model} | {seed} | {out['num_groups']} | "
          f"{out['description_length']:.3f} | {ari} | {spent:.3f} |", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--graphs", nargs="*", default=list(GRAPHS), choices=list(GRAPHS))
    parser.add_argument("--seeds", nargs="*", type=int, default=None)
    parser.add_argument("--scale", nargs="*", type=int, default=[],
                        help="planted graphs of these sizes (groups of 100 nodes) instead")
    args = parser.parse_args()
    print(f"{os.cpu_count()} cores, load average at start {os.getloadavg()[0]:.2f}")
    print("| graph | N | weights | seed | groups | description length | ARI | CPU s |")
    print("|---|---|---|---|---|---|---|---|")
    if args.scale:
        for n in args.scale:
            groups = n // 100
            edges = planted_edges(n, groups, seed=n // 1000, weights=(1,))
            truth = [u % groups for u in range(n)]
            for seed in args.seeds or (1,):
                out, spent = minimise(n, edges, seed, "counts")
                row(f"planted_{n}", n, "counts", seed, out, spent, truth)
        peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
        print(f"peak resident memory {peak:.0f} MiB")
        return
    for name in args.graphs:
        build, weight_models, seeds = GRAPHS[name]
        n, edges, truth = build()
        for weight_model in weight_models:
            lengths, times = [], []
            for seed in args.seeds or seeds:
                out, spent = minimise(n, edges, seed, weight_model)
                row(name, n, weight_model, seed, out, spent, truth)
                lengths.append(out["description_length"])
                times.append(spent)
            print(f"| {name} | {n} | {weight_model} | mean | | "
                  f"{statistics.fmean(lengths):.3f} | | {statistics.fmean(times):.3f} |",
                  flush=True)


if __name__ == "__main__":
    main()

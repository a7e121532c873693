"""Partition recovery: velt's two inference methods against graph-tool and Leiden.

For every graph (planted partitions 4 x 15, 8 x 50 and 20 x 50 nodes with weights
1 and 1-3, LFR graphs of 1 000 nodes with mu 0.1 and 0.3, the karate club and
Les Miserables) it runs

- velt's default single-node method and its merge-split method (model "velt"),
- graph-tool's minimize_blockmodel_dl, under the system /usr/bin/python3 in a
  subprocess (Debian's python3-graph-tool; weights are not passed, as a user
  would first call it),
- leidenalg's modularity partition on the weighted graph,

and prints, for each: the number of groups, the adjusted Rand index against the
truth where one exists, the full description length of the partition under the
"velt" model at its best continuous parameters (_velt.description_length, the
same score for every tool) and the wall time. It then checks the targets of the
merge-split method: a description length no higher than the planted partition's,
graph-tool's and Leiden's; on unweighted graphs an ARI of at least graph-tool's
minus 0.02; on graphs of 400 nodes and more at most 3x graph-tool's wall time.
It never fails on a figure.

Set-up (benchmark only, never a dependency of velt):
    python -m pip install leidenalg            # into the project's .venv
    apt-get install python3-graph-tool         # for /usr/bin/python3

    python bench/partition_recovery.py                     # every graph
    python bench/partition_recovery.py --graphs karate lfr_0.1 --repeats 3
    python bench/partition_recovery.py --methods "velt merge-split" graph-tool leiden
"""

import argparse
import csv
import json
import math
import os
import pathlib
import random
import subprocess
import sys
import time

import _velt

ROOT = pathlib.Path(__file__).resolve().parent.parent
MODEL = "velt"
SYSTEM_PYTHON = "/usr/bin/python3"

# Fit schedules. The default method gets the longest warm-up; the
# merge-split method's chains start from one group and end annealed.
DEFAULT_FIT = dict(sweeps=10, burn_sweeps=300, num_chains=2, samples_per_chain=10)
MERGE_SPLIT_FIT = dict(sweeps=2, burn_sweeps=60, num_chains=2, samples_per_chain=10)


# ------------------------------------------------------------------ graphs


def planted(groups, size, weights, seed, p_in, p_out):
    rng = random.Random(seed)
    n = groups * size
    edges = []
    for u in range(n):
        for v in range(u + 1, n):
            if rng.random() < (p_in if u // size == v // size else p_out):
                edges.append((u, v, float(rng.choice(weights))))
    return n, edges, [u // size for u in range(n)]


def lfr(mu, seed):
    import networkx as nx

    g = nx.LFR_benchmark_graph(
        1000, 3, 1.5, mu, average_degree=20, max_degree=50, min_community=20,
        max_community=100, seed=seed,
    )
    communities = {}
    truth = []
    for v in range(1000):
        key = min(g.nodes[v]["community"])
        truth.append(communities.setdefault(key, len(communities)))
    edges = [(u, v, 1.0) for u, v in g.edges() if u != v]
    return 1000, edges, truth


def karate():
    import networkx as nx

    g = nx.karate_club_graph()
    truth = [0 if g.nodes[v]["club"] == "Mr. Hi" else 1 for v in g.nodes()]
    return g.number_of_nodes(), [(u, v, 1.0) for u, v in g.edges()], truth


def les_miserables():
    index = {}
    edges = []
    with open(ROOT / "data" / "les_miserables.csv", newline="") as handle:
        for row in csv.DictReader(handle):
            u = index.setdefault(row["source"], len(index))
            v = index.setdefault(row["target"], len(index))
            edges.append((u, v, float(row["weight"])))
    return len(index), edges, None


GRAPHS = {
    "planted_4x15_w1": lambda: planted(4, 15, [1], 1, 0.5, 0.05),
    "planted_4x15_w1-3": lambda: planted(4, 15, [1, 2, 3], 1, 0.5, 0.05),
    "planted_8x50_w1": lambda: planted(8, 50, [1], 2, 0.3, 0.02),
    "planted_8x50_w1-3": lambda: planted(8, 50, [1, 2, 3], 2, 0.3, 0.02),
    "planted_20x50_w1-3": lambda: planted(20, 50, [1, 2, 3], 3, 0.3, 0.005),
    "planted_20x50_w1": lambda: planted(20, 50, [1], 3, 0.3, 0.005),
    "lfr_0.1": lambda: lfr(0.1, 42),
    "lfr_0.3": lambda: lfr(0.3, 42),
    "karate": karate,
    "les_miserables": les_miserables,
}


def is_unweighted(edges):
    return all(w == 1.0 for _, _, w in edges)


# ------------------------------------------------------------------ scores


def adjusted_rand_index(a, b):
    from collections import Counter

    def pairs(x):
        return x * (x - 1) / 2

    n = len(a)
    table = Counter(zip(a, b))
    index = sum(pairs(c) for c in table.values())
    rows = sum(pairs(c) for c in Counter(a).values())
    cols = sum(pairs(c) for c in Counter(b).values())
    expected = rows * cols / pairs(n)
    top = (rows + cols) / 2
    return 1.0 if top == expected else (index - expected) / (top - expected)


# ------------------------------------------------------------------ methods


def run_velt(n, edges, method, seed):
    schedule = MERGE_SPLIT_FIT if method == "merge-split" else DEFAULT_FIT
    start = time.perf_counter()
    result = _velt.fit_backend(n, edges, model=MODEL, seed=seed, method=method, **schedule)
    return result.mdl_partition(), time.perf_counter() - start


GRAPH_TOOL_SCRIPT = """
import json, sys, time
import graph_tool.all as gt
n, edges, seed = json.load(sys.stdin)
gt.seed_rng(seed)
g = gt.Graph(directed=False)
g.add_vertex(n)
g.add_edge_list([(u, v) for u, v, _ in edges])
start = time.perf_counter()
state = gt.minimize_blockmodel_dl(g)
elapsed = time.perf_counter() - start
labels = [int(x) for x in state.get_blocks().a]
print(json.dumps([labels, elapsed]))
"""


def run_graph_tool(n, edges, seed):
    completed = subprocess.run(
        [SYSTEM_PYTHON, "-c", GRAPH_TOOL_SCRIPT], input=json.dumps([n, edges, seed]),
        capture_output=True, text=True, check=True,
    )
    labels, elapsed = json.loads(completed.stdout.strip().splitlines()[-1])
    return labels, elapsed


def run_leiden(n, edges, seed):
    import igraph
    import leidenalg

    g = igraph.Graph(n=n, edges=[(u, v) for u, v, _ in edges])
    start = time.perf_counter()
    partition = leidenalg.find_partition(
        g, leidenalg.ModularityVertexPartition, weights=[w for _, _, w in edges], seed=seed,
    )
    return list(partition.membership), time.perf_counter() - start


# ------------------------------------------------------------------ report

METHODS = ("velt default", "velt merge-split", "graph-tool", "leiden")


def measure(name, repeats, methods):
    n, edges, truth = GRAPHS[name]()
    rows = {}
    runners = {
        "velt default": lambda s: run_velt(n, edges, "single-node", s),
        "velt merge-split": lambda s: run_velt(n, edges, "merge-split", s),
        "graph-tool": lambda s: run_graph_tool(n, edges, s),
        "leiden": lambda s: run_leiden(n, edges, s),
    }
    for label, run in runners.items():
        if label not in methods:
            continue
        best = None
        times = []
        for repeat in range(repeats):
            partition, elapsed = run(repeat + 1)
            times.append(elapsed)
            dl = _velt.description_length(n, edges, partition, model=MODEL)
            if best is None or dl < best[1]:
                best = (partition, dl)
        partition, dl = best
        rows[label] = dict(
            groups=len(set(partition)),
            ari=None if truth is None else adjusted_rand_index(truth, partition),
            dl=dl,
            seconds=sorted(times)[len(times) // 2],
        )
    if truth is not None:
        rows["planted / truth"] = dict(
            groups=len(set(truth)), ari=1.0,
            dl=_velt.description_length(n, edges, truth, model=MODEL), seconds=None,
        )
    return n, edges, truth, rows


def targets(n, edges, truth, rows):
    if not {"velt merge-split", "graph-tool", "leiden"} <= rows.keys():
        return {}
    ms = rows["velt merge-split"]
    met = {}
    others = ["graph-tool", "leiden"] + (["planted / truth"] if truth is not None else [])
    met["dl"] = all(ms["dl"] <= rows[o]["dl"] + 1e-6 for o in others)
    if truth is not None and is_unweighted(edges):
        met["ari"] = ms["ari"] >= rows["graph-tool"]["ari"] - 0.02
    if n >= 400:
        met["time"] = ms["seconds"] <= 3 * rows["graph-tool"]["seconds"]
    return met


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--graphs", nargs="*", default=list(GRAPHS))
    parser.add_argument("--repeats", type=int, default=1,
                        help="runs per method (best description length, median time)")
    parser.add_argument("--methods", nargs="*", default=list(METHODS), choices=METHODS)
    args = parser.parse_args()

    print(f"load average at start: {os.getloadavg()[0]:.2f} on {os.cpu_count()} cores")
    print("| graph | N | truth | method | groups | ARI | description length | seconds |")
    print("|---|---|---|---|---|---|---|---|")
    summary = []
    for name in args.graphs:
        n, edges, truth, rows = measure(name, args.repeats, args.methods)
        truth_groups = "-" if truth is None else len(set(truth))
        for label, row in rows.items():
            ari = "-" if row["ari"] is None else f"{row['ari']:.2f}"
            seconds = "-" if row["seconds"] is None else f"{row['seconds']:.2f}"
            print(f"| {name} | {n} | {truth_groups} | {label} | {row['groups']} | {ari} | "
                  f"{row['dl']:.1f} | {seconds} |", flush=True)
        summary.append((name, targets(n, edges, truth, rows)))
    print()
    print("merge-split targets (dl: <= planted, graph-tool, Leiden; ari: >= graph-tool - 0.02"
          " on unweighted graphs; time: <= 3x graph-tool from 400 nodes)")
    for name, met in summary:
        text = ", ".join(f"{k} {'met' if v else 'MISSED'}" for k, v in met.items())
        print(f"  {name}: {text}")
    print(f"load average at end: {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    sys.exit(main())

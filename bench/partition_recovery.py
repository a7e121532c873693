"""Partition recovery: velt's minimiser and default fit against graph-tool and Leiden.

For every graph (planted partitions of 5 000, 20 000 and 100 000 nodes in groups of
100, mean degree 10, unweighted and with weights 1-3; an LFR graph of 5 000 nodes
with mu 0.3; 10 000 nodes in groups of 10 and 5 000 in groups of 20; the karate
club; a generated league of 115 teams in 12 conferences;
Les Miserables) it runs, side by side in one run and each in a child process of
its own,

- ``velt.minimize`` (one run, as a user would call it),
- ``velt.fit`` with its defaults (merge-split, 4 chains on the machine's cores),
- graph-tool's ``minimize_blockmodel_dl``, under the system /usr/bin/python3
  (Debian's python3-graph-tool; weights are not passed, as a user would first
  call it),
- leidenalg's modularity partition on the weighted graph,

and prints, for each: the number of groups, the adjusted Rand index against the
known groups where there are some, the full description length of the partition
under velt's default model at its best continuous parameters
(``_velt.description_length``, the same score for every tool), the wall and CPU
time of the call (graph already built) and the child's peak resident memory. It
then checks the targets: ``velt.minimize`` no higher in description length than
graph-tool's partition and, from 5 000 nodes, no slower; the default fit no
higher than ``velt.minimize``, at least graph-tool's ARI - 0.02 on unweighted
graphs, at most 3x graph-tool's wall time from 1 000 nodes and under 60 s at
5 000. It never fails on a figure.

Set-up (benchmark only, never a dependency of velt):
    python -m pip install leidenalg            # into the project's .venv
    apt-get install python3-graph-tool         # for /usr/bin/python3

    python bench/partition_recovery.py                        # every graph
    python bench/partition_recovery.py --graphs planted_5000 karate --repeats 3
    python bench/partition_recovery.py --methods "velt minimize" graph-tool
"""

import argparse
import json
import os
import pathlib
import platform
import random
import subprocess
import sys
import tempfile
from collections import Counter

import _velt

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "bench"))
from planted_graphs import planted_edges  # noqa: E402

MODEL = "velt"
SYSTEM_PYTHON = "/usr/bin/python3"
METHODS = ("velt minimize", "velt fit", "graph-tool", "leiden")

# ------------------------------------------------------------------ graphs


def planted(num_nodes, weighted, seed):
    groups = num_nodes // 100
    edges = planted_edges(num_nodes, groups, seed, weights=(1, 2, 3) if weighted else (1,))
    return num_nodes, edges, [u % groups for u in range(num_nodes)]


def resolution(num_nodes, size, seed):
    """Many small planted groups of `size` nodes: what a search that merges too
    eagerly cannot resolve."""
    groups = num_nodes // size
    edges = planted_edges(num_nodes, groups, seed, weights=(1,))
    return num_nodes, edges, [u % groups for u in range(num_nodes)]


def lfr(num_nodes, mu, seed):
    import networkx as nx

    g = nx.LFR_benchmark_graph(
        num_nodes, 3, 1.5, mu, average_degree=10, max_degree=50, min_community=20,
        max_community=100, seed=seed,
    )
    communities = {}
    truth = [communities.setdefault(frozenset(g.nodes[v]["community"]), len(communities))
             for v in range(num_nodes)]
    return num_nodes, [(u, v, 1.0) for u, v in g.edges() if u != v], truth


def karate():
    import networkx as nx

    g = nx.karate_club_graph()
    truth = [0 if g.nodes[v]["club"] == "Mr. Hi" else 1 for v in g.nodes()]
    return g.number_of_nodes(), [(u, v, 1.0) for u, v in g.edges()], truth


def league(seed=11):
    """115 teams in 12 conferences of 8-12; each team plays about 7 games inside its
    conference and 4 outside, as a college season's schedule does."""
    rng = random.Random(seed)
    sizes = [8, 9, 9, 9, 10, 10, 10, 10, 10, 10, 10, 10]
    sizes[-1] += 115 - sum(sizes)
    truth = [c for c, size in enumerate(sizes) for _ in range(size)]
    members = {}
    for team, c in enumerate(truth):
        members.setdefault(c, []).append(team)
    games = set()
    for team, c in enumerate(truth):
        mates = [t for t in members[c] if t != team]
        for other in rng.sample(mates, min(len(mates), 7)):
            games.add((min(team, other), max(team, other)))
        for _ in range(4):
            other = rng.randrange(115)
            if truth[other] != c:
                games.add((min(team, other), max(team, other)))
    return 115, [(u, v, 1.0) for u, v in sorted(games)], truth


def les_miserables():
    import csv

    index = {}
    edges = []
    with open(ROOT / "data" / "les_miserables.csv", newline="") as handle:
        for row in csv.DictReader(handle):
            u = index.setdefault(row["source"], len(index))
            v = index.setdefault(row["target"], len(index))
            edges.append((u, v, float(row["weight"])))
    return len(index), edges, None


GRAPHS = {
    "planted_5000": lambda: planted(5000, False, 5),
    "planted_5000_w1-3": lambda: planted(5000, True, 5),
    "planted_20000": lambda: planted(20000, False, 20),
    "planted_20000_w1-3": lambda: planted(20000, True, 20),
    "planted_100000": lambda: planted(100000, False, 100),
    "planted_100000_w1-3": lambda: planted(100000, True, 100),
    "lfr_5000_mu0.3": lambda: lfr(5000, 0.3, 42),
    "resolution_10000x10": lambda: resolution(10000, 10, 7),
    "resolution_5000x20": lambda: resolution(5000, 20, 8),
    "karate": karate,
    "league": league,
    "les_miserables": les_miserables,
}

# ------------------------------------------------------------------ methods

# Each runner reads [n, edges, seed] from the file named by argv[1] and prints one
# JSON line: labels, wall and CPU seconds of the call, peak RSS in MiB.
MEASURE = """
import json, resource, sys, time
n, edges, seed = json.load(open(sys.argv[1]))
def cpu():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime
"""
FINISH = """
print(json.dumps([labels, wall, spent,
                  resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024]))
"""

VELT_GRAPH = """
import numpy as np, scipy.sparse as sp
rows = [min(u, v) for u, v, w in edges]; cols = [max(u, v) for u, v, w in edges]
ws = [w for u, v, w in edges]
upper = sp.coo_array((ws, (rows, cols)), shape=(n, n)).tocsr()
graph = upper + sp.triu(upper, k=1).T    # every node present, isolated ones too
"""

RUNNERS = {
    "velt minimize": (sys.executable, MEASURE + VELT_GRAPH + """
import velt
start, c = time.perf_counter(), cpu()
estimate = velt.minimize(graph, seed=seed, progress=False)
wall, spent = time.perf_counter() - start, cpu() - c
labels = [estimate.partition[i] for i in range(n)]
""" + FINISH),
    "velt fit": (sys.executable, MEASURE + VELT_GRAPH + """
import velt, warnings
warnings.simplefilter("ignore")
start, c = time.perf_counter(), cpu()
result = velt.fit(graph, seed=seed, progress=False)
wall, spent = time.perf_counter() - start, cpu() - c
labels = [result.partition[i] for i in range(n)]
""" + FINISH),
    "graph-tool": (SYSTEM_PYTHON, MEASURE + """
import graph_tool.all as gt
gt.seed_rng(seed)
g = gt.Graph(directed=False)
g.add_vertex(n)
g.add_edge_list([(u, v) for u, v, _ in edges])
start, c = time.perf_counter(), cpu()
state = gt.minimize_blockmodel_dl(g)
wall, spent = time.perf_counter() - start, cpu() - c
labels = [int(x) for x in state.get_blocks().a]
""" + FINISH),
    "leiden": (sys.executable, MEASURE + """
import igraph, leidenalg
g = igraph.Graph(n=n, edges=[(u, v) for u, v, _ in edges])
start, c = time.perf_counter(), cpu()
partition = leidenalg.find_partition(g, leidenalg.ModularityVertexPartition,
                                     weights=[w for _, _, w in edges], seed=seed)
wall, spent = time.perf_counter() - start, cpu() - c
labels = list(partition.membership)
""" + FINISH),
}


def run(method, path):
    interpreter, script = RUNNERS[method]
    completed = subprocess.run([interpreter, "-c", script, path], capture_output=True,
                               text=True)
    if completed.returncode != 0:
        raise RuntimeError(f"{method} failed: {completed.stderr.strip()[-500:]}")
    return json.loads(completed.stdout.strip().splitlines()[-1])


# ------------------------------------------------------------------ scores


def adjusted_rand_index(a, b):
    def pairs(x):
        return x * (x - 1) / 2

    n = len(a)
    index = sum(pairs(c) for c in Counter(zip(a, b)).values())
    rows = sum(pairs(c) for c in Counter(a).values())
    cols = sum(pairs(c) for c in Counter(b).values())
    expected = rows * cols / pairs(n)
    top = (rows + cols) / 2
    return 1.0 if top == expected else (index - expected) / (top - expected)


def measure(name, repeats, methods):
    n, edges, truth = GRAPHS[name]()
    rows = {}
    with tempfile.TemporaryDirectory() as folder:
        for method in METHODS:
            if method not in methods:
                continue
            runs = []
            for repeat in range(repeats):
                path = os.path.join(folder, "graph.json")
                with open(path, "w") as handle:
                    json.dump([n, edges, repeat + 1], handle)
                labels, wall, spent, peak = run(method, path)
                dl = _velt.description_length(n, edges, labels, model=MODEL)
                runs.append((dl, labels, wall, spent, peak))
            dl, labels, _, _, _ = min(runs, key=lambda r: r[0])
            runs.sort(key=lambda r: r[2])
            _, _, wall, spent, peak = runs[len(runs) // 2]
            rows[method] = dict(
                groups=len(set(labels)), dl=dl, wall=wall, cpu=spent, peak=peak,
                ari=None if truth is None else adjusted_rand_index(truth, labels),
            )
    if truth is not None:
        rows["known groups"] = dict(
            groups=len(set(truth)), ari=1.0, wall=None, cpu=None, peak=None,
            dl=_velt.description_length(n, edges, truth, model=MODEL),
        )
    unweighted = all(w == 1.0 for _, _, w in edges)
    return n, truth, unweighted, rows


def targets(n, truth, unweighted, rows):
    met = {}
    mini, fit, peer = rows.get("velt minimize"), rows.get("velt fit"), rows.get("graph-tool")
    if mini and peer:
        met["minimize dl <= graph-tool"] = mini["dl"] <= peer["dl"] + 1e-6
        if n >= 5000:
            met["minimize wall <= graph-tool"] = mini["wall"] <= peer["wall"]
    if fit and mini:
        met["fit dl <= minimize"] = fit["dl"] <= mini["dl"] + 1e-6
    if fit and peer:
        if truth is not None and unweighted:
            met["fit ari >= graph-tool - 0.02"] = fit["ari"] >= peer["ari"] - 0.02
        if n >= 1000:
            met["fit wall <= 3x graph-tool"] = fit["wall"] <= 3 * peer["wall"]
    if fit and n == 5000:
        met["fit wall < 60 s"] = fit["wall"] < 60
    return met


def number(value, form):
    return "-" if value is None else format(value, form)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--graphs", nargs="*", default=list(GRAPHS), choices=list(GRAPHS))
    parser.add_argument("--repeats", type=int, default=1,
                        help="runs per method (best description length, median time)")
    parser.add_argument("--methods", nargs="*", default=list(METHODS), choices=METHODS)
    args = parser.parse_args()

    print(f"{platform.processor() or platform.machine()}, {os.cpu_count()} cores, "
          f"load average at start {os.getloadavg()[0]:.2f}")
    print("| graph | N | method | groups | ARI | description length | wall s | CPU s | "
          "peak MiB |")
    print("|---|---|---|---|---|---|---|---|---|")
    summary = []
    for name in args.graphs:
        n, truth, unweighted, rows = measure(name, args.repeats, args.methods)
        for label, row in rows.items():
            print(f"| {name} | {n} | {label} | {row['groups']} | {number(row['ari'], '.3f')} | "
                  f"{row['dl']:.1f} | {number(row['wall'], '.2f')} | "
                  f"{number(row['cpu'], '.2f')} | {number(row['peak'], '.0f')} |", flush=True)
        summary.append((name, targets(n, truth, unweighted, rows)))
    print("\ntargets")
    for name, met in summary:
        text = ", ".join(f"{k}: {'met' if v else 'MISSED'}" for k, v in met.items())
        print(f"  {name}: {text or '-'}")
    print(f"load average at end {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    sys.exit(main())

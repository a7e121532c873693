"""Structure kinds: velt's minimiser and default fit on groups that are not communities.

For every graph (planted assortative communities, bipartite pairs, a core with
its periphery, hubs tied to every group, and a mixed graph holding all of
these, at 600-1 000 and at 20 000 nodes; and the Southern Women graph of
women and the events they attended, whose two sides are the truth) it runs,
side by side in one run and each in a child process of its own,

- ``velt.minimize`` with seeds 1 and 2,
- ``velt.fit`` with its defaults (seed 1),
- graph-tool's ``minimize_blockmodel_dl`` under the system /usr/bin/python3
  (Debian's python3-graph-tool), as bench/partition_recovery.py runs it,

and prints for each the number of groups, the adjusted Rand index against the
planted groups, the description length under velt's default model at its best
parameters (``_velt.description_length``, the same score for every partition,
the truth's included) and the wall and CPU time of the call. It then checks the
targets: for each velt run, a description length no more than 0.2 % above the
lower of the truth's and graph-tool's, and an ARI at least graph-tool's - 0.02.
It never fails on a figure.

Set-up (benchmark only, never a dependency of velt):
    apt-get install python3-graph-tool         # for /usr/bin/python3

    python bench/structure_kinds.py                          # every graph
    python bench/structure_kinds.py --graphs bipartite_600 core_periphery_600
    python bench/structure_kinds.py --methods "velt minimize" graph-tool
"""

import argparse
import json
import os
import pathlib
import platform
import sys
import tempfile

import _velt

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "bench"))
import structure_graphs as sg  # noqa: E402
from partition_recovery import adjusted_rand_index, run  # noqa: E402

MODEL = "velt"
METHODS = ("velt minimize", "velt fit", "graph-tool")
# Runs per method: (label, seed).
RUNS = {
    "velt minimize": (("velt minimize s1", 1), ("velt minimize s2", 2)),
    "velt fit": (("velt fit", 1),),
    "graph-tool": (("graph-tool", 1),),
}
DL_MARGIN = 0.002
ARI_MARGIN = 0.02


def southern_women():
    """Women and the social events they attended (networkx's copy of the
    classic study): a real bipartite graph whose two sides are the truth."""
    import networkx as nx

    g = nx.davis_southern_women_graph()
    nodes = list(g.nodes())
    index = {v: i for i, v in enumerate(nodes)}
    truth = [g.nodes[v]["bipartite"] for v in nodes]
    return [(index[u], index[v], 1.0) for u, v in g.edges()], truth


GRAPHS = {
    "communities_800": lambda: sg.communities(800, 8, 1),
    "bipartite_600": lambda: sg.bipartite_pairs(600, 2, 2),
    "core_periphery_600": lambda: sg.core_periphery(600, 3),
    "hubs_800": lambda: sg.hubs(800, 6, 4),
    "mixed_1000": lambda: sg.mixed(1000, 5),
    "communities_20000": lambda: sg.communities(20000, 100, 11),
    "bipartite_20000": lambda: sg.bipartite_pairs(20000, 20, 12),
    "core_periphery_20000": lambda: sg.core_periphery(20000, 13),
    "hubs_20000": lambda: sg.hubs(20000, 40, 14),
    "mixed_20000": lambda: sg.mixed(20000, 15),
    "southern_women": southern_women,
}


def measure(name, methods):
    edges, truth = GRAPHS[name]()
    n = len(truth)
    rows = {"known groups": dict(
        groups=len(set(truth)), ari=1.0, wall=None, cpu=None,
        dl=_velt.description_length(n, edges, truth, model=MODEL),
    )}
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "graph.json")
        for method in METHODS:
            if method not in methods:
                continue
            for label, seed in RUNS[method]:
                with open(path, "w") as handle:
                    json.dump([n, edges, seed], handle)
                labels, wall, spent, _ = run(method, path)
                rows[label] = dict(
                    groups=len(set(labels)), ari=adjusted_rand_index(truth, labels),
                    dl=_velt.description_length(n, edges, labels, model=MODEL),
                    wall=wall, cpu=spent,
                )
    return n, rows


def targets(rows):
    peer = rows.get("graph-tool")
    best = rows["known groups"]["dl"] if peer is None else min(rows["known groups"]["dl"],
                                                               peer["dl"])
    met = {}
    for label, row in rows.items():
        if not label.startswith("velt"):
            continue
        met[f"{label} dl <= +0.2 %"] = row["dl"] <= best * (1 + DL_MARGIN) + 1e-6
        if peer is not None:
            met[f"{label} ari >= graph-tool - 0.02"] = row["ari"] >= peer["ari"] - ARI_MARGIN
    return met


def number(value, form):
    return "-" if value is None else format(value, form)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--graphs", nargs="*", default=list(GRAPHS), choices=list(GRAPHS))
    parser.add_argument("--methods", nargs="*", default=list(METHODS), choices=METHODS)
    args = parser.parse_args()

    print(f"{platform.processor() or platform.machine()}, {os.cpu_count()} cores, "
          f"load average at start {os.getloadavg()[0]:.2f}")
    print("| graph | N | method | groups | ARI | description length | vs best | wall s | "
          "CPU s |")
    print("|---|---|---|---|---|---|---|---|---|")
    summary = []
    for name in args.graphs:
        n, rows = measure(name, args.methods)
        peer = rows.get("graph-tool")
        best = min(rows["known groups"]["dl"], peer["dl"] if peer else float("inf"))
        for label, row in rows.items():
            print(f"| {name} | {n} | {label} | {row['groups']} | {row['ari']:.3f} | "
                  f"{row['dl']:.1f} | {100 * (row['dl'] / best - 1):+.2f} % | "
                  f"{number(row['wall'], '.2f')} | {number(row['cpu'], '.2f')} |", flush=True)
        summary.append((name, targets(rows)))
    print("\ntargets")
    for name, met in summary:
        text = ", ".join(f"{k}: {'met' if v else 'MISSED'}" for k, v in met.items())
        print(f"  {name}: {text or '-'}")
    print(f"load average at end {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    sys.exit(main())

"""Weighted recovery: velt's weight models against graph-tool's edge covariates.

Edge weights can be read two ways: as counts of parallel edges ("counts", the
reading velt had alone before) or as covariates of the groups, drawn pair of
groups by pair of groups from one kernel (exponential, normal, log-normal,
geometric, Poisson, binomial) that ``weight_model="auto"`` picks by description
length. Read as counts, weights that carry no group structure split the groups
apart; read as covariates they should leave them whole, and weights that do
carry the groups should find them even on a random topology. This bench shows
which happens, on:

- planted partitions (20 x 50, 50 x 100 and 10 x 60 nodes, mean degree 10, 80 %
  of the edges inside groups, weights uniform on {1, 2, 3}; ``planted_graphs.py``);
- Les Miserables (networkx's ``les_miserables_graph``: co-appearance counts);
- the C. elegans neural network (297 neurons, synapse counts; White et al. 1986,
  compiled by Watts and Strogatz 1998), the two directions of a connection merged
  by summing their counts;
- the network-science co-authorship network (Newman 2006; fractional strengths),
  its largest component of 379 authors;
- a graph whose groups live only in the weights: Erdos-Renyi topology, 4 x 100
  nodes, mean degree 20, exponential weights of mean 5 inside groups and 1
  between;
- a signed graph: the same topology, normal weights of mean +1 inside groups and
  -1 between, sd 1.

The two real networks without a networkx loader are read from
``bench/data/celegans_neural.csv`` and ``bench/data/netscience.csv``
(source,target,weight; undirected). Both were exported once, by ``--export``,
from the graph collection that ships with Debian's python3-graph-tool
(``graph_tool.collection.data["celegansneural"]`` and ``["netscience"]``, which
are M. Newman's copies of the published data), so velt reads them without
graph-tool.

For every graph and seed, each method runs in a child process of its own:

- ``velt.minimize`` under "auto", and under the kernel the default fit chose;
- ``velt.fit`` with its defaults (so under "auto"), under "counts", and with
  ``weight=None`` (the topology alone);
- graph-tool's ``minimize_blockmodel_dl`` with the kernel the default fit chose
  as an edge covariate (``state_args=dict(recs=[w], rec_types=[...])``; the
  log-normal kernel is "real-normal" on ln w), under the system /usr/bin/python3.

Each row gives the number of groups, the adjusted Rand index against the planted
groups where there are some, ``velt.description_length`` of the partition under
the kernel velt's default fit chose (the same score for every method: a
continuous kernel's description length is a density and compares only with
other partitions of the same weights under that kernel), the wall and CPU time
of the call (graph already built) and the child's peak resident memory. The
targets are checked at the end; the bench never fails on a figure.

Set-up (benchmark only, never a dependency of velt):
    apt-get install python3-graph-tool         # for /usr/bin/python3

    python bench/weighted_recovery.py                   # every graph, seeds 1 and 2
    python bench/weighted_recovery.py --quick --seeds 1 # the small graphs, one seed
    python bench/weighted_recovery.py --graphs signed lesmis
    python bench/weighted_recovery.py --export          # rewrite bench/data/ (graph-tool)
"""

import argparse
import csv
import json
import os
import pathlib
import platform
import random
import subprocess
import sys
import tempfile
import time
from collections import Counter

ROOT = pathlib.Path(__file__).resolve().parent.parent
DATA = ROOT / "bench" / "data"
sys.path.insert(0, str(ROOT / "bench"))
from planted_graphs import planted_edges  # noqa: E402

SYSTEM_PYTHON = "/usr/bin/python3"

# ------------------------------------------------------------------ real networks

# Run under the system python3 with graph-tool: writes one CSV per network, the two
# directions of a directed edge (and any parallel edges) merged by summing weights.
EXPORT = """
import csv, sys
import graph_tool.all as gt
folder = sys.argv[1]
for key, name, largest in (("celegansneural", "celegans_neural", False),
                           ("netscience", "netscience", True)):
    g = gt.collection.data[key]
    if largest:
        g = gt.extract_largest_component(g, directed=False, prune=True)
    label, value = g.vp["label"], g.ep["value"]
    merged = {}
    for e in g.edges():
        u, v = sorted((int(e.source()), int(e.target())))
        merged[(u, v)] = merged.get((u, v), 0.0) + float(value[e])
    with open(f"{folder}/{name}.csv", "w", newline="") as handle:
        out = csv.writer(handle)
        out.writerow(["source", "target", "weight"])
        for (u, v), w in sorted(merged.items()):
            out.writerow([label[g.vertex(u)], label[g.vertex(v)], f"{w:.10g}"])
    print(name, g.num_vertices(), "nodes", len(merged), "edges")
"""


def export():
    DATA.mkdir(exist_ok=True)
    completed = subprocess.run([SYSTEM_PYTHON, "-c", EXPORT, str(DATA)], capture_output=True,
                               text=True)
    if completed.returncode != 0:
        raise RuntimeError(f"export failed: {completed.stderr.strip()[-500:]}")
    print(completed.stdout.strip())


def read_csv(name):
    index = {}
    edges = []
    with open(DATA / f"{name}.csv", newline="") as handle:
        for row in csv.DictReader(handle):
            u = index.setdefault(row["source"], len(index))
            v = index.setdefault(row["target"], len(index))
            edges.append((u, v, float(row["weight"])))
    return len(index), edges, None


def les_miserables():
    import networkx as nx

    g = nx.les_miserables_graph()
    index = {name: i for i, name in enumerate(g.nodes())}
    edges = [(index[u], index[v], float(d["weight"])) for u, v, d in g.edges(data=True)]
    return len(index), edges, None


# ------------------------------------------------------------------ generated graphs


def planted(groups, size, seed=1):
    n = groups * size
    return n, planted_edges(n, groups, seed, weights=(1, 2, 3)), [u % groups for u in range(n)]


def random_topology(groups, size, mean_degree, draw, seed):
    """Erdos-Renyi edges over groups x size nodes (node u in group u // size), each
    weighted by draw(rng, same_group): the topology says nothing of the groups."""
    rng = random.Random(seed)
    n = groups * size
    p = mean_degree / (n - 1)
    truth = [u // size for u in range(n)]
    edges = [(u, v, draw(rng, truth[u] == truth[v]))
             for u in range(n) for v in range(u + 1, n) if rng.random() < p]
    return n, edges, truth


def weights_only(seed=1):
    return random_topology(4, 100, 20, lambda rng, inside: rng.expovariate(0.2 if inside else 1.0),
                           seed)


def signed(seed=1):
    return random_topology(4, 100, 20, lambda rng, inside: rng.gauss(1.0 if inside else -1.0, 1.0),
                           seed)


GRAPHS = {
    "planted_20x50": (lambda: planted(20, 50), True),
    "planted_10x60": (lambda: planted(10, 60), True),
    "lesmis": (les_miserables, True),
    "celegans_neural": (lambda: read_csv("celegans_neural"), True),
    "netscience": (lambda: read_csv("netscience"), True),
    "weights_only": (weights_only, True),
    "signed": (signed, True),
    "planted_50x100": (lambda: planted(50, 100), False),   # last: the longest
}
QUICK = [name for name, (_, small) in GRAPHS.items() if small]

# ------------------------------------------------------------------ methods

# Each runner reads [n, edges, seed, options] from the file named by argv[1] and
# prints one JSON line: labels, wall and CPU seconds of the call, peak RSS in MiB
# and, for velt, how it read the weights. Velt's chains are threads, so the
# process's own CPU time holds them all.
MEASURE = """
import json, resource, sys, time
n, edges, seed, options = json.load(open(sys.argv[1]))
edges = [tuple(e) for e in edges]
def cpu():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime
choice = None
"""
FINISH = """
print(json.dumps([labels, wall, spent,
                  resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024, choice]))
"""

VELT = MEASURE + """
import velt, warnings
warnings.simplefilter("ignore")
call = velt.minimize if options["call"] == "minimize" else velt.fit
start, c = time.perf_counter(), cpu()
result = call(edges, seed=seed, progress=False, **options["kwargs"])
wall, spent = time.perf_counter() - start, cpu() - c
partition = result.partition
labels = [partition.get(i, ("alone", i)) for i in range(n)]
ids = {}
labels = [ids.setdefault(x if isinstance(x, (int, str)) else repr(x), len(ids)) for x in labels]
w = result.weight_choice
choice = dict(weight_model=w.weight_model, reason=w.reason, candidates=dict(w.candidates))
""" + FINISH

# graph-tool's record types for velt's kernels; the log-normal kernel is the normal
# one on ln w.
REC_TYPES = {
    "exponential": "real-exponential",
    "normal": "real-normal",
    "lognormal": "real-normal",
    "geometric": "discrete-geometric",
    "poisson": "discrete-poisson",
    "binomial": "discrete-binomial",
}

GRAPH_TOOL = MEASURE + f"REC_TYPES = {REC_TYPES!r}\n" + """
import math
import graph_tool.all as gt
gt.seed_rng(seed)
g = gt.Graph(directed=False)
g.add_vertex(n)
w = g.new_ep("double")
g.add_edge_list(edges, eprops=[w])
kernel = options["kernel"]
args = {}
if kernel in REC_TYPES:
    rec = w
    if kernel == "lognormal":
        rec = g.new_ep("double", vals=[math.log(x) for x in w.a])
    args = dict(state_args=dict(recs=[rec], rec_types=[REC_TYPES[kernel]]))
start, c = time.perf_counter(), cpu()
state = gt.minimize_blockmodel_dl(g, **args)
wall, spent = time.perf_counter() - start, cpu() - c
labels = [int(x) for x in state.get_blocks().a]
""" + FINISH


def methods(kernel):
    """(row name, interpreter, script, options) for every method, given the kernel
    velt's default fit chose."""
    velt = lambda call, **kwargs: (sys.executable, VELT, dict(call=call, kwargs=kwargs))  # noqa: E731
    rows = [
        ("velt minimize auto", *velt("minimize")),
        ("velt fit auto (default)", *velt("fit")),
        ("velt fit counts", *velt("fit", weight_model="counts")),
        ("velt fit weight=None", *velt("fit", weight=None)),
    ]
    if kernel in REC_TYPES:
        rows.insert(1, (f"velt minimize {kernel}", *velt("minimize", weight_model=kernel)))
        rows.append((f"graph-tool {REC_TYPES[kernel]}"
                     + (" on ln w" if kernel == "lognormal" else ""),
                     SYSTEM_PYTHON, GRAPH_TOOL, dict(kernel=kernel)))
    else:
        rows.append(("graph-tool (no covariate)", SYSTEM_PYTHON, GRAPH_TOOL, dict(kernel=kernel)))
    return rows


RETRIES = 5


def run(interpreter, script, options, n, edges, seed, folder):
    path = os.path.join(folder, "graph.json")
    with open(path, "w") as handle:
        json.dump([n, edges, seed, options], handle)
    for attempt in range(RETRIES + 1):
        completed = subprocess.run([interpreter, "-c", script, path], capture_output=True,
                                   text=True)
        if completed.returncode == 0:
            return json.loads(completed.stdout.strip().splitlines()[-1])
        # A rebuild of the extension in progress fails the import, not the run: wait
        # for it to finish rather than lose the row.
        if "ImportError" not in completed.stderr or attempt == RETRIES:
            raise RuntimeError(completed.stderr.strip()[-800:])
        time.sleep(60)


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


def score(edges, labels, kernel):
    """velt's description length of the partition, weights read under `kernel`."""
    import velt

    return velt.description_length(edges, dict(enumerate(labels)), weight_model=kernel)


def measure(name, seeds):
    """Rows (method, seed, figures) of one graph, printed as they come, and the kernel."""
    n, edges, truth = GRAPHS[name][0]()
    # A node without edges says nothing of the groups, and velt reading an edge list
    # never sees it: every tool gets the nodes that have edges, numbered afresh.
    index = {u: i for i, u in enumerate(sorted({u for e in edges for u in e[:2]}))}
    isolated = n - len(index)
    edges = [(index[u], index[v], w) for u, v, w in edges]
    if truth is not None:
        truth = [truth[u] for u in sorted(index)]
    n = len(index)
    weights = [w for _, _, w in edges]
    print(f"\n### {name}: {n} nodes, {len(edges)} edges, weights {min(weights):.4g} to "
          f"{max(weights):.4g}" + (f" ({isolated} isolated node left out)" if isolated else ""))
    rows = []
    kernel = None
    with tempfile.TemporaryDirectory() as folder:
        # The default fit of the first seed names the kernel every row is scored by.
        default_fit = next(m for m in methods(None) if m[0] == "velt fit auto (default)")
        first = run(*default_fit[1:], n, edges, seeds[0], folder)
        kernel = first[4]["weight_model"]
        kernel_dl = kernel if kernel != "none" else "counts"
        print(f"velt's default fit (seed {seeds[0]}) chose {kernel}: {first[4]['reason']}")
        if first[4]["candidates"]:
            print("  candidates' minimised description lengths: " + ", ".join(
                f"{k} {v:.1f}" for k, v in first[4]["candidates"].items()))
        print(f"description lengths below are velt.description_length(..., "
              f"weight_model={kernel_dl!r})")
        print("| method | seed | groups | ARI | description length | wall s | CPU s | "
              "peak MiB | read as |")
        print("|---|---|---|---|---|---|---|---|---|")
        if truth is not None:
            row = dict(method="planted groups", seed=None, groups=len(set(truth)), ari=1.0,
                       dl=score(edges, truth, kernel_dl), wall=None, cpu=None, peak=None,
                       read=None)
            rows.append(row)
            show(row)
        for seed in seeds:
            for label, interpreter, script, options in methods(kernel):
                if label == "velt fit auto (default)" and seed == seeds[0]:
                    result = first
                else:
                    try:
                        result = run(interpreter, script, options, n, edges, seed, folder)
                    except RuntimeError as error:
                        print(f"| {label} | {seed} | failed: {str(error).splitlines()[-1]} |")
                        continue
                labels, wall, spent, peak, choice = result
                row = dict(method=label, seed=seed, groups=len(set(labels)),
                           ari=None if truth is None else adjusted_rand_index(truth, labels),
                           dl=score(edges, labels, kernel_dl), wall=wall, cpu=spent, peak=peak,
                           read=None if choice is None else choice["weight_model"])
                rows.append(row)
                show(row)
    return n, truth, kernel, rows


def number(value, form):
    return "-" if value is None else format(value, form)


def show(row):
    print(f"| {row['method']} | {number(row['seed'], 'd')} | {row['groups']} | "
          f"{number(row['ari'], '.3f')} | {row['dl']:.1f} | {number(row['wall'], '.2f')} | "
          f"{number(row['cpu'], '.2f')} | {number(row['peak'], '.0f')} | "
          f"{row['read'] or '-'} |", flush=True)


# ------------------------------------------------------------------ targets


def of(rows, prefix):
    return [r for r in rows if r["method"].startswith(prefix)]


def span(values, form=".0f"):
    lo, hi = min(values), max(values)
    return format(lo, form) if lo == hi else f"{lo:{form}}-{hi:{form}}"


def targets(name, n, truth, rows):
    """(target, met, figures) for one graph."""
    out = []
    minimize, fit = of(rows, "velt minimize auto"), of(rows, "velt fit auto")
    unweighted_fit, peer = of(rows, "velt fit weight=None"), of(rows, "graph-tool")
    if name.startswith("planted"):
        planted_b = len(set(truth))
        for label, runs in (("minimize", minimize), ("fit", fit)):
            if not runs:
                continue
            groups = [r["groups"] for r in runs]
            aris = [r["ari"] for r in runs]
            out.append((f"auto {label} groups within 10 % of {planted_b}",
                        all(abs(b - planted_b) <= 0.1 * planted_b for b in groups), span(groups)))
            out.append((f"auto {label} ARI >= 0.95", min(aris) >= 0.95, span(aris, ".3f")))
    elif truth is not None:
        for label, runs in (("minimize", minimize), ("fit", fit)):
            if runs:
                aris = [r["ari"] for r in runs]
                out.append((f"auto {label} ARI >= 0.9", min(aris) >= 0.9, span(aris, ".3f")))
    if truth is None and fit and peer:
        lo, hi = min(r["groups"] for r in peer), max(r["groups"] for r in peer)
        groups = [r["groups"] for r in fit]
        out.append((f"fit groups within graph-tool's {lo}-{hi} +-50 % "
                    f"({0.5 * lo:.1f}-{1.5 * hi:.1f})",
                    all(0.5 * lo <= b <= 1.5 * hi for b in groups), span(groups)))
        best_peer = min(r["dl"] for r in peer)
        dls = [r["dl"] for r in fit]
        out.append(("fit description length <= graph-tool's best",
                    max(dls) <= best_peer + 1e-6,
                    f"fit {span(dls, '.1f')} vs graph-tool {span([r['dl'] for r in peer], '.1f')}"))
    if fit and unweighted_fit:
        weighted_wall = sorted(r["wall"] for r in fit)[len(fit) // 2]
        plain_wall = sorted(r["wall"] for r in unweighted_fit)[len(unweighted_fit) // 2]
        weighted_cpu = sorted(r["cpu"] for r in fit)[len(fit) // 2]
        plain_cpu = sorted(r["cpu"] for r in unweighted_fit)[len(unweighted_fit) // 2]
        out.append(("weighted fit wall <= 1.5x unweighted fit", weighted_wall <= 1.5 * plain_wall,
                    f"wall {weighted_wall:.1f} s vs {plain_wall:.1f} s "
                    f"({weighted_wall / plain_wall:.2f}x); CPU {weighted_cpu:.1f} s vs "
                    f"{plain_cpu:.1f} s ({weighted_cpu / plain_cpu:.2f}x)"))
    if n >= 5000 and peer:
        peer_wall = sorted(r["wall"] for r in peer)[len(peer) // 2]
        for r_name in {r["method"] for r in rows if r["method"].startswith("velt minimize")}:
            runs = of(rows, r_name)
            wall = sorted(r["wall"] for r in runs)[len(runs) // 2]
            out.append((f"{r_name[5:]} wall <= graph-tool's", wall <= peer_wall,
                        f"{wall:.1f} s vs {peer_wall:.1f} s"))
    return out


def machine():
    model = platform.processor() or platform.machine()
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    return model


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--graphs", nargs="*", choices=list(GRAPHS),
                        help="graphs to run (default: all, or the small ones with --quick)")
    parser.add_argument("--quick", action="store_true",
                        help="the small graphs only (all but planted_50x100)")
    parser.add_argument("--seeds", nargs="*", type=int, default=[1, 2],
                        help="seeds of each method's run (default 1 2)")
    parser.add_argument("--export", action="store_true",
                        help="write bench/data/*.csv from graph-tool's collection and stop")
    args = parser.parse_args()
    if args.export:
        export()
        return 0
    names = args.graphs or (QUICK if args.quick else list(GRAPHS))

    print(f"{machine()}, {os.cpu_count()} cores, load average at start "
          f"{', '.join(f'{x:.2f}' for x in os.getloadavg())} (1, 5, 15 min); "
          f"seeds {' '.join(map(str, args.seeds))}")
    summary = []
    for name in names:
        n, truth, kernel, rows = measure(name, args.seeds)
        summary.append((name, kernel, targets(name, n, truth, rows)))
        print(f"load average now {os.getloadavg()[0]:.2f}", flush=True)
    print("\n### targets")
    for name, kernel, met in summary:
        print(f"{name} (kernel {kernel}):")
        for text, ok, figures in met:
            print(f"  {'met   ' if ok else 'MISSED'} {text}: {figures}")
    print(f"load average at end {', '.join(f'{x:.2f}' for x in os.getloadavg())}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""The million-node row: velt.minimize, the default velt.fit and graph-tool's
minimize_blockmodel_dl on one planted graph, each in a child process of its own.

The graph: N nodes in N / --group-size planted groups (node u in group u % groups),
mean degree 10, 80 % of the edges inside groups, unweighted (bench/planted_graphs.py,
seed N // 1000), kept as .npy columns in --cache so that every tool reads the same
file. Each method runs in a child process (velt under this interpreter, graph-tool
under /usr/bin/python3 with Debian's python3-graph-tool, one OpenMP thread) that
times only its call; the parent prints, per method: groups, ARI against the planted
groups, the description length of the partition under velt's default model
(_velt.description_length, the same score for every tool), wall and CPU seconds of
the call and the child's peak resident memory. A child still running after
--timeout seconds is stopped; its row then gives the CPU time and peak memory it had
used, read from /proc, and "no answer". Figures only; it never fails on them.

    python bench/million_row.py --sizes 1000000 --methods "velt minimize" --timeout 3600
    python bench/million_row.py --sizes 100000 1000000 --methods graph-tool
    python bench/million_row.py --sizes 1000000 --methods "velt fit" --max-time 600
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from planted_graphs import planted_edges  # noqa: E402

SYSTEM_PYTHON = "/usr/bin/python3"
METHODS = ("velt minimize", "velt fit", "graph-tool")

# Each child reads the edge columns (argv[1]), node count, seed and fit time limit,
# writes its labels to argv[5] and prints wall and CPU seconds of the call.
CHILD_HEAD = """
import json, resource, sys, time
import numpy as np
pairs = np.load(sys.argv[1])
n, seed, max_time, labels_path = int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), sys.argv[5]
def cpu():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime
"""
CHILD_TAIL = """
np.save(labels_path, np.asarray(labels, dtype=np.int64))
print(json.dumps({"wall": wall, "cpu": spent, "extra": extra,
                  "peak": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024}))
"""
VELT_GRAPH = """
import scipy.sparse as sp
low, high = pairs.min(axis=1), pairs.max(axis=1)
upper = sp.coo_array((np.ones(len(pairs)), (low, high)), shape=(n, n)).tocsr()
graph = upper + sp.triu(upper, k=1).T    # every node present, isolated ones too
del upper
"""
CHILDREN = {
    "velt minimize": (sys.executable, CHILD_HEAD + VELT_GRAPH + """
import velt
start, c = time.perf_counter(), cpu()
estimate = velt.minimize(graph, seed=seed, progress=True)
wall, spent = time.perf_counter() - start, cpu() - c
labels = [estimate.partition[i] for i in range(n)]
extra = {"levels": len(estimate.levels)}
""" + CHILD_TAIL),
    "velt fit": (sys.executable, CHILD_HEAD + VELT_GRAPH + """
import velt, warnings
warnings.simplefilter("ignore")
start, c = time.perf_counter(), cpu()
result = velt.fit(graph, seed=seed, progress=True, max_time=max_time or None)
wall, spent = time.perf_counter() - start, cpu() - c
labels = [result.partition[i] for i in range(n)]
extra = {"cut": bool(result.cut)}
""" + CHILD_TAIL),
    "graph-tool": (SYSTEM_PYTHON, CHILD_HEAD + """
import graph_tool.all as gt
gt.openmp_set_num_threads(1)
gt.seed_rng(seed)
g = gt.Graph(directed=False)
g.add_vertex(n)
g.add_edge_list(pairs)
start, c = time.perf_counter(), cpu()
state = gt.minimize_blockmodel_dl(g)
wall, spent = time.perf_counter() - start, cpu() - c
labels = state.get_blocks().a.copy()
extra = {"own_dl": float(state.entropy())}
""" + CHILD_TAIL),
}


def graph_pairs(n, group_size, cache):
    """The planted graph's edges as an (E, 2) int64 array, cached as .npy."""
    groups = max(1, n // group_size)
    path = os.path.join(cache, f"planted_{n}_{groups}_unweighted.npy")
    if not os.path.exists(path):
        edges = planted_edges(n, groups, seed=n // 1000, weights=(1,))
        pairs = np.array([(u, v) for u, v, _ in edges], dtype=np.int64)
        del edges
        os.makedirs(cache, exist_ok=True)
        np.save(path, pairs)
    return path, groups


def proc_usage(pid):
    """CPU seconds and peak resident MiB of a running child, from /proc."""
    with open(f"/proc/{pid}/stat") as handle:
        fields = handle.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    cpu = (int(fields[11]) + int(fields[12])) / ticks
    peak = 0.0
    with open(f"/proc/{pid}/status") as handle:
        for line in handle:
            if line.startswith("VmHWM:"):
                peak = int(line.split()[1]) / 1024
    return cpu, peak


def run_child(method, pairs_path, n, seed, max_time, timeout, log):
    """Runs one method; its row's figures, or the usage so far when it times out."""
    interpreter, script = CHILDREN[method]
    # One OpenMP thread: both tools' calls then run on one core, as a CPU-time
    # comparison wants.
    env = dict(os.environ, OMP_NUM_THREADS="1")
    with tempfile.TemporaryDirectory() as folder:
        labels_path = os.path.join(folder, "labels.npy")
        with open(log, "a") as err:
            err.write(f"\n--- {method}, N = {n}, started {time.strftime('%H:%M:%S')}\n")
            err.flush()
            child = subprocess.Popen(
                [interpreter, "-c", script, pairs_path, str(n), str(seed), str(max_time),
                 labels_path], stdout=subprocess.PIPE, stderr=err, text=True, env=env)
            start = time.perf_counter()
            usage = (0.0, 0.0)
            while child.poll() is None:
                try:
                    cpu, peak = proc_usage(child.pid)
                    # A child that has just ended shows no memory figures any more.
                    usage = (max(usage[0], cpu), max(usage[1], peak))
                except OSError:
                    pass
                if timeout and time.perf_counter() - start > timeout:
                    child.kill()
                    child.wait()
                    return {"answer": False, "cpu": usage[0], "peak": usage[1],
                            "wall": time.perf_counter() - start}
                time.sleep(2)
            out = child.stdout.read()
        if child.returncode != 0:
            return {"answer": False, "cpu": usage[0], "peak": usage[1],
                    "wall": time.perf_counter() - start, "failed": child.returncode}
        row = json.loads(out.strip().splitlines()[-1])
        row["labels"] = np.load(labels_path)
        row["answer"] = True
        return row


def ari(truth, labels):
    """Adjusted Rand index of two labelings (numpy, for a million nodes)."""
    def pairs(counts):
        counts = counts.astype(np.float64)
        return float((counts * (counts - 1) / 2).sum())

    _, a = np.unique(truth, return_inverse=True)
    _, b = np.unique(labels, return_inverse=True)
    joint = np.unique(a.astype(np.int64) * (b.max() + 1) + b, return_counts=True)[1]
    index = pairs(joint)
    rows, cols = pairs(np.bincount(a)), pairs(np.bincount(b))
    expected = rows * cols / (len(a) * (len(a) - 1) / 2)
    top = (rows + cols) / 2
    return 1.0 if top == expected else (index - expected) / (top - expected)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", type=int, nargs="*", default=[1000000])
    parser.add_argument("--group-size", type=int, default=1000,
                        help="planted nodes per group (1 000 groups at a million nodes)")
    parser.add_argument("--methods", nargs="*", default=list(METHODS), choices=METHODS)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--max-time", type=float, default=600.0,
                        help="velt.fit's max_time in seconds (0: none)")
    parser.add_argument("--timeout", type=float, default=0.0,
                        help="stop a child after this many wall seconds (0: never)")
    parser.add_argument("--cache", default="/tmp/velt-bench-graphs")
    parser.add_argument("--log", default="million_row.log", help="the children's stderr")
    args = parser.parse_args()
    import _velt

    print(f"{os.cpu_count()} cores, load average at start {os.getloadavg()}; "
          f"{time.strftime('%Y-%m-%d %H:%M:%S UTC', time.gmtime())}", flush=True)
    print("| N | groups planted | method | groups | ARI | description length (velt) | "
          "wall s | CPU s | peak MiB | note |")
    print("|---|---|---|---|---|---|---|---|---|---|", flush=True)
    for n in args.sizes:
        pairs_path, planted = graph_pairs(n, args.group_size, args.cache)
        truth = np.arange(n) % planted
        pairs = np.load(pairs_path)
        edges = _velt.EdgeArrays(pairs[:, 0], pairs[:, 1], np.ones(len(pairs)))
        for method in args.methods:
            row = run_child(method, pairs_path, n, args.seed, args.max_time, args.timeout,
                            args.log)
            if row["answer"]:
                labels = row["labels"]
                dl = _velt.description_length(n, edges, labels.tolist())
                note = ", ".join(f"{k} {v}" for k, v in row["extra"].items())
                print(f"| {n} | {planted} | {method} | {len(np.unique(labels))} | "
                      f"{ari(truth, labels):.4f} | {dl:.1f} | {row['wall']:.1f} | "
                      f"{row['cpu']:.1f} | {row['peak']:.0f} | {note} |", flush=True)
            else:
                why = f"exit status {row['failed']}" if "failed" in row else "stopped"
                print(f"| {n} | {planted} | {method} | - | - | no answer | {row['wall']:.0f} | "
                      f"{row['cpu']:.0f} (so far) | {row['peak']:.0f} (so far) | {why} |",
                      flush=True)
        del edges, pairs
    print(f"load average at end {os.getloadavg()}", flush=True)


if __name__ == "__main__":
    main()

"""From a graph in a file or in memory to the first sweep, and the peak memory of a fit.

For each N (planted partition of sqrt(N) groups, mean degree 10, 80 % of the
edges inside groups, integer weights 1-3, built with NumPy and kept as int64
sources and targets and float64 weights) and each input form - a CSV file, a
pandas DataFrame and a SciPy CSR matrix - a fresh child process times:

- read: the input form to the package's graph (labels, checks, merged pairs);
- build: the native fit job (edge checks, the shared adjacency, chain inputs);
- sweep: starting the job until its first sweep has ended (each chain builds its
  sampler state, O(N + E), then sweeps; from sqrt(N) groups at a million nodes the
  sweep itself takes minutes, so --until built stops the clock before start()).

for a merge-split fit from sqrt(N) shuffled groups (the minimiser is not run:
a fit given a starting partition starts from it) and, with --single-node, for
the single-node method, whose adjacency is built through one hash map per node.
"first sweep" therefore includes everything a fit does before sampling except
the minimiser; "to the first sweep" is read + build, everything before the
chains start. It prints wall and CPU seconds and the peak resident memory
above what the child held once the input form was in memory (the edge arrays,
the DataFrame or the matrix; a CSV file's bytes are read as part of "read").

With --peer it also compares the peak memory of a fit (one chain, sqrt(N)
groups, a few sweeps) with graph-tool's BlockState on the same graph and start
(Debian's python3-graph-tool under /usr/bin/python3). Figures are single runs
on a shared machine; it never fails on speed or memory.

    .venv/bin/python bench/bench_input.py                    # N = 100000, 1000000
    .venv/bin/python bench/bench_input.py --sizes 100000 --forms csv --peer
    .venv/bin/python bench/bench_input.py --sizes 1000000 --until built --single-node
    .venv/bin/python bench/bench_input.py --sizes 1000000 --forms --peer --sweeps 1 \
        --chains 1 --max-time 1
"""

import argparse
import json
import os
import platform
import resource
import subprocess
import sys
import tempfile
import time

import numpy as np

FORMS = ("csv", "frame", "scipy")
PEER_PYTHON = "/usr/bin/python3"
MEAN_DEGREE = 10
INSIDE_SHARE = 0.8


def planted_arrays(num_nodes, seed):
    """About 5N distinct edges (sources < targets), weights 1-3, node u in group u % sqrt(N)."""
    rng = np.random.default_rng(seed)
    groups = max(1, round(num_nodes**0.5))
    draws = int(num_nodes * MEAN_DEGREE // 2 * 1.1)
    u = rng.integers(0, num_nodes, draws)
    inside = rng.random(draws) < INSIDE_SHARE
    same_group = u % groups + groups * rng.integers(0, max(1, num_nodes // groups), draws)
    v = np.where(inside & (same_group < num_nodes), same_group, rng.integers(0, num_nodes, draws))
    low, high = np.minimum(u, v), np.maximum(u, v)
    keys = np.unique((low * num_nodes + high)[low != high])
    keys = rng.permutation(keys)[: num_nodes * MEAN_DEGREE // 2]
    weights = rng.integers(1, 4, keys.size).astype(np.float64)
    return keys // num_nodes, keys % num_nodes, weights


def start_labels(num_nodes, seed=1):
    groups = max(1, round(num_nodes**0.5))
    labels = np.arange(num_nodes) % groups
    np.random.default_rng(seed).shuffle(labels)
    return labels.tolist()


def rss_mib():
    with open("/proc/self/statm") as handle:
        return int(handle.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 2**20


def peak_mib():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


class Clock:
    def __init__(self):
        self.wall, self.cpu = time.perf_counter(), time.process_time()

    def lap(self):
        wall, cpu = time.perf_counter(), time.process_time()
        out = (wall - self.wall, cpu - self.cpu)
        self.wall, self.cpu = wall, cpu
        return out


def child_input(arrays_path, form, csv_path, method, until="swept"):
    """Runs in a fresh process: one input form to the end of the first sweep."""
    import pandas as pd

    from velt.fitting.run import RunOptions, make_job
    from velt.io.forms import to_graph_data

    data = np.load(arrays_path)
    sources, targets, weights = data["sources"], data["targets"], data["weights"]
    num_nodes = int(data["num_nodes"])
    if form == "frame":
        graph = pd.DataFrame({"source": sources, "target": targets, "weight": weights})
    elif form == "scipy":
        import scipy.sparse as sp

        upper = sp.coo_array((weights, (sources, targets)), shape=(num_nodes, num_nodes))
        graph = (upper + upper.T).tocsr()
    else:
        graph = csv_path
    del data, sources, targets, weights
    base = rss_mib()
    clock = Clock()
    graph_data = to_graph_data(graph)
    read = clock.lap()
    # Start labels by node index; a CSV's and a DataFrame's nodes are those that
    # have edges, named by their (written) numbers.
    labels = start_labels(num_nodes)
    if form != "scipy":
        labels = [labels[int(name)] for name in graph_data.labels]
    options = RunOptions(method=method, burn=1, samples=1, sweeps=1, seed=1,
                         initial_partition=labels)
    clock.lap()
    job = make_job(graph_data, [0], options)
    build = clock.lap()
    sweep = (0.0, 0.0)
    if until == "swept":
        job.start()
        while job.progress()["warmup_done"] < 1:
            job.wait(0.01)
        sweep = clock.lap()
        job.cancel()
        job.wait(float("inf"))
    return {"read": read, "build": build, "sweep": sweep, "peak_above_mib": peak_mib() - base,
            "base_mib": base, "nodes": graph_data.num_nodes, "edges": graph_data.num_edges}


def child_fit_memory(arrays_path, sweeps, chains, max_time=0.0):
    """Runs in a fresh process: peak memory of a fit of `chains` chains from sqrt(N) groups.

    With max_time > 0 every chain stops after the sweep that passes it, keeping the
    state it reached as its sample (and skips the annealed copy a chain otherwise
    makes after its samples)."""
    from velt.fitting.run import RunOptions, run_chains
    from velt.io.graph_data import GraphData

    data = np.load(arrays_path)
    num_nodes = int(data["num_nodes"])
    graph = GraphData(list(range(num_nodes)), data["sources"], data["targets"], data["weights"])
    options = RunOptions(method="merge-split", burn=sweeps, samples=1, sweeps=1, seed=1,
                         initial_partition=start_labels(num_nodes), max_time=max_time)
    clock = Clock()
    run_chains(graph, list(range(chains)), options, progress=False)
    return {"seconds": clock.lap(), "peak_mib": peak_mib()}


PEER_SCRIPT = r"""
import json, resource, sys, time
import numpy as np
import graph_tool.all as gt
data = np.load(sys.argv[1])
sweeps = int(sys.argv[2])
n = int(data["num_nodes"])
g = gt.Graph(directed=False)
g.add_vertex(n)
w = g.new_edge_property("int")
rows = np.column_stack([data["sources"], data["targets"], data["weights"].astype(np.int64)])
g.add_edge_list(rows, eprops=[w])
groups = max(1, round(n ** 0.5))
labels = np.arange(n) % groups
np.random.default_rng(1).shuffle(labels)
b = g.new_vertex_property("int")
b.a[:] = labels
gt.seed_rng(0)
t = time.perf_counter()
state = gt.BlockState(g, b=b, eweight=w, deg_corr=True)
for _ in range(sweeps):
    state.mcmc_sweep(niter=1)
print(json.dumps({"seconds": time.perf_counter() - t,
                  "peak_mib": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024}))
"""


def in_child(function, *args):
    code = (f"import sys; sys.path.insert(0, {os.path.dirname(os.path.abspath(__file__))!r}); "
            "import json, bench_input; "
            f"print(json.dumps(bench_input.{function}(*{args!r})))")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    if out.returncode != 0:
        return {"error": out.stderr.strip().splitlines()[-1] if out.stderr.strip() else "failed"}
    return json.loads(out.stdout.strip().splitlines()[-1])


def shown(pair):
    return f"{pair[0]:6.2f} s ({pair[1]:6.2f} s CPU)"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", type=int, nargs="+", default=[100_000, 1_000_000])
    parser.add_argument("--forms", nargs="*", choices=FORMS, default=list(FORMS),
                        help="input forms to time (none: only the memory comparison)")
    parser.add_argument("--single-node", action="store_true",
                        help="also time the single-node method's start")
    parser.add_argument("--peer", action="store_true",
                        help="compare a fit's peak memory with graph-tool's")
    parser.add_argument("--until", choices=["swept", "built"], default="swept",
                        help="stop the clock after the first sweep or once the job is built")
    parser.add_argument("--sweeps", type=int, default=3, help="sweeps of the memory runs")
    parser.add_argument("--max-time", type=float, default=0.0,
                        help="cut the memory runs' chains after this many seconds (0: none)")
    parser.add_argument("--chains", type=int, nargs="+", default=[1, 4],
                        help="chains of the memory runs")
    args = parser.parse_args()
    print(f"# {platform.node()}, {os.cpu_count()} cores, Python {platform.python_version()}, "
          f"load {os.getloadavg()[0]:.1f}")
    methods = ["merge-split"] + (["single-node"] if args.single_node else [])
    with tempfile.TemporaryDirectory() as folder:
        for n in args.sizes:
            arrays_path = os.path.join(folder, f"edges_{n}.npz")
            sources, targets, weights = planted_arrays(n, seed=n)
            np.savez(arrays_path, sources=sources, targets=targets, weights=weights, num_nodes=n)
            csv_path = os.path.join(folder, f"edges_{n}.csv")
            if "csv" in args.forms:
                with open(csv_path, "w") as handle:
                    handle.write("source,target,weight\n")
                    rows = np.column_stack([sources, targets, weights.astype(np.int64)])
                    np.savetxt(handle, rows, fmt="%d", delimiter=",")
            edge_mib = (sources.nbytes + targets.nbytes + weights.nbytes) / 2**20
            print(f"\nN = {n}, {sources.size} edges (edge arrays {edge_mib:.0f} MiB)")
            for method in methods:
                for form in args.forms:
                    r = in_child("child_input", arrays_path, form, csv_path, method,
                                 args.until)
                    if "error" in r:
                        print(f"  {method:11s} {form:5s} failed: {r['error']}")
                        continue
                    ready = (r["read"][0] + r["build"][0], r["read"][1] + r["build"][1])
                    swept = "" if args.until == "built" else f"  first sweep {shown(r['sweep'])}"
                    print(f"  {method:11s} {form:5s} read {shown(r['read'])}  build "
                          f"{shown(r['build'])}  to the first sweep {shown(ready)}{swept}"
                          f"  peak +{r['peak_above_mib']:.0f} MiB")
            if args.peer:
                for chains in args.chains:
                    r = in_child("child_fit_memory", arrays_path, args.sweeps, chains,
                                 args.max_time)
                    cut = f", cut after {args.max_time} s" if args.max_time else ""
                    print(f"  fit memory, {chains} chain(s), {args.sweeps} sweeps{cut}: "
                          + (r["error"] if "error" in r else
                             f"peak {r['peak_mib']:.0f} MiB ({shown(r['seconds'])})"))
                out = subprocess.run([PEER_PYTHON, "-c", PEER_SCRIPT, arrays_path,
                                      str(args.sweeps)], capture_output=True, text=True)
                if out.returncode == 0:
                    r = json.loads(out.stdout.strip().splitlines()[-1])
                    print(f"  graph-tool BlockState, {args.sweeps} sweeps: peak "
                          f"{r['peak_mib']:.0f} MiB ({r['seconds']:.1f} s)")
                else:
                    print(f"  graph-tool failed: {out.stderr.strip().splitlines()[-1:]}")


if __name__ == "__main__":
    main()

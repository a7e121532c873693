"""Proposals per second of velt against graph-tool on the same graphs and starts.

For each N: a planted partition of max(2, floor(sqrt(N) / 2)) groups, 80 % of
the 5N edges inside groups, integer weights 1-3. Both samplers start from the
same labels, one of:

  sqrt       sqrt(N) groups in a shuffled order;
  per100     N / 100 groups of about 100 nodes, shuffled (a fixed group size);
  minimiser  the partition velt.minimize finds (seed 1), computed once per N.

Each run makes --warmup sweeps, then sweeps for at least --seconds (and at least
one sweep) and reports proposals per second. The --runs runs of velt and of
graph-tool alternate (velt first in even runs, graph-tool first in odd ones) so
that a change of the machine's load falls on both, and the table shows the
medians. velt runs one MCMC chain (one thread) under this interpreter;
graph-tool's BlockState(g, b, eweight=w, deg_corr=True) with mcmc_sweep(niter=1)
runs in a subprocess under the system Python, where Debian's python3-graph-tool
lives (apt-get install python3-graph-tool). For the per100 start the table ends
with the growth of seconds per sweep per decade of N. Prints figures only; it
never fails on speed.

--same-state compares identical work instead of chains that drift apart: the first
sweep from the sqrt and per100 starts, the first greedy (beta = inf) sweep from the
per100 start and --fixed-sweeps greedy sweeps at the planted groups, each from a
fresh state and timed alone, with the growth per decade (bench/same_state.py).

    .venv/bin/python bench/compare_peer.py                   # N = 10000, 100000
    .venv/bin/python bench/compare_peer.py --sizes 1000 --seconds 5 --runs 1
    .venv/bin/python bench/compare_peer.py --sizes 1000000 --starts sqrt --runs 1 --warmup 0
    .venv/bin/python bench/compare_peer.py --same-state --sizes 10000 100000 1000000 \
        --runs 5 --cache /tmp/velt-bench-graphs
"""

import argparse
import json
import math
import os
import pickle
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from planted_graphs import START_KINDS, neighbors_of, planted_edges, start_of  # noqa: E402

PEER_PYTHON = "/usr/bin/python3"

# Edges and labels travel to the peer as .npy files (numpy comes with graph-tool).
PEER_SCRIPT = r"""
import json, sys, time
import numpy as np
import graph_tool.all as gt
edges = np.load(sys.argv[1])
start = np.load(sys.argv[2])
seconds, warmup, seed = float(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
g = gt.Graph(directed=False)
g.add_vertex(len(start))
w = g.new_edge_property("int")
g.add_edge_list(edges, eprops=[w])
b = g.new_vertex_property("int")
b.a[:] = start
gt.seed_rng(seed)
state = gt.BlockState(g, b=b, eweight=w, deg_corr=True)
for _ in range(warmup):
    state.mcmc_sweep(niter=1)
attempts = 0
sweeps = 0
t0 = time.perf_counter()
while True:
    _, nattempts, _ = state.mcmc_sweep(niter=1)
    attempts += nattempts
    sweeps += 1
    elapsed = time.perf_counter() - t0
    if elapsed >= seconds:
        break
print(json.dumps({"proposals_per_s": attempts / elapsed, "s_per_sweep": elapsed / sweeps,
                  "groups": int(state.get_nonempty_B())}))
"""


def run_velt(neighbors, start, seconds, warmup, seed):
    import _velt

    n = len(start)
    sampler = _velt.MCMC(neighbors, start, max(start) + 1, degree_correction=0.5, seed=seed)
    for _ in range(warmup):
        sampler.MCMC_sweep(1.0)
    sweeps = 0
    t0 = time.perf_counter()
    while True:
        sampler.MCMC_sweep(1.0)
        sweeps += 1
        elapsed = time.perf_counter() - t0
        if elapsed >= seconds:
            break
    return {"proposals_per_s": sweeps * n / elapsed, "s_per_sweep": elapsed / sweeps,
            "groups": sampler.num_groups}


def run_peer(edges_path, start_path, seconds, warmup, seed):
    out = subprocess.run([PEER_PYTHON, "-c", PEER_SCRIPT, edges_path, start_path, str(seconds),
                          str(warmup), str(seed)], check=True, capture_output=True, text=True).stdout
    return json.loads(out.strip().splitlines()[-1])


def peer_available():
    try:
        done = subprocess.run([PEER_PYTHON, "-c", "import graph_tool"], capture_output=True)
    except OSError:
        return False
    return done.returncode == 0


def graph_edges(n, cache):
    """The planted edges of size n, read from `cache` (a folder) when it holds them."""
    planted = max(2, math.isqrt(n) // 2)
    path = os.path.join(cache, f"planted_{n}_{planted}.pkl") if cache else None
    if path and os.path.exists(path):
        with open(path, "rb") as handle:
            return pickle.load(handle)
    edges = planted_edges(n, planted, seed=n)
    if path:
        os.makedirs(cache, exist_ok=True)
        with open(path, "wb") as handle:
            pickle.dump(edges, handle)
    return edges


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", type=int, nargs="*", default=[10000, 100000])
    parser.add_argument("--starts", nargs="*", default=None,
                        choices=START_KINDS + ("planted",),
                        help="starts to run (default: sqrt per100 minimiser; with "
                             "--same-state: sqrt per100 planted)")
    parser.add_argument("--runs", type=int, default=3, help="interleaved runs per side")
    parser.add_argument("--seconds", type=float, default=10.0, help="least timed seconds per run")
    parser.add_argument("--warmup", type=int, default=1, help="untimed sweeps before timing")
    parser.add_argument("--cache", help="folder that keeps the generated graphs between runs")
    parser.add_argument("--skip-peer", action="store_true")
    parser.add_argument("--same-state", action="store_true",
                        help="time single sweeps from partitions both tools are handed")
    parser.add_argument("--fixed-sweeps", type=int, default=3,
                        help="greedy sweeps timed at the planted groups (--same-state)")
    args = parser.parse_args()
    if not args.skip_peer and not peer_available():
        print(f"graph-tool is not importable under {PEER_PYTHON}; set it up with "
              "'apt-get install python3-graph-tool' (Debian) or pass --skip-peer")
        sys.exit(2)
    if args.same_state:
        from same_state import measure

        measure(args.sizes, args.runs, args.fixed_sweeps,
                lambda n: graph_edges(n, args.cache), args.skip_peer, args.starts)
        return
    args.starts = args.starts or ["sqrt", "per100", "minimiser"]
    import numpy as np

    print(f"load average at start: {os.getloadavg()}; {args.runs} interleaved runs, medians; "
          f"{args.warmup} warm-up sweeps, at least {args.seconds} s timed")
    print(f"{'N':>8} {'start':>9} {'B0':>6} | {'velt prop/s':>11} {'s/sweep':>8} {'groups':>7} | "
          f"{'graph-tool prop/s':>17} {'s/sweep':>8} {'groups':>7} | {'ratio':>6} {'runs':>11}")
    per_sweep = {}  # (start, side, n) -> median seconds per sweep
    for n in args.sizes:
        t = time.perf_counter()
        edges = graph_edges(n, args.cache)
        neighbors = neighbors_of(n, edges)
        graph_s = time.perf_counter() - t
        with tempfile.TemporaryDirectory() as folder:
            edges_path = os.path.join(folder, "edges.npy")
            np.save(edges_path, np.asarray(edges, dtype=np.int64))
            for kind in args.starts:
                start = start_of(kind, n, edges)
                start_path = os.path.join(folder, "start.npy")
                np.save(start_path, np.asarray(start, dtype=np.int64))
                velt_runs, peer_runs = [], []
                for run in range(args.runs):
                    order = ["velt", "peer"] if run % 2 == 0 else ["peer", "velt"]
                    for side in order:
                        if side == "velt":
                            velt_runs.append(run_velt(neighbors, start, args.seconds,
                                                      args.warmup, run))
                        elif not args.skip_peer:
                            peer_runs.append(run_peer(edges_path, start_path, args.seconds,
                                                      args.warmup, run))
                velt_rate = statistics.median(r["proposals_per_s"] for r in velt_runs)
                velt_sweep = statistics.median(r["s_per_sweep"] for r in velt_runs)
                per_sweep[(kind, "velt", n)] = velt_sweep
                velt_groups = velt_runs[len(velt_runs) // 2]["groups"]
                if peer_runs:
                    peer_rate = statistics.median(r["proposals_per_s"] for r in peer_runs)
                    peer_sweep = statistics.median(r["s_per_sweep"] for r in peer_runs)
                    per_sweep[(kind, "peer", n)] = peer_sweep
                    peer_text = (f"{peer_rate:>17.4g} {peer_sweep:>8.3g} "
                                 f"{peer_runs[len(peer_runs) // 2]['groups']:>7}")
                    ratio = f"{velt_rate / peer_rate:>6.2f}"
                    ratios = ",".join(f"{v['proposals_per_s'] / p['proposals_per_s']:.2f}"
                                      for v, p in zip(velt_runs, peer_runs))
                else:
                    peer_text, ratio, ratios = f"{'-':>17} {'':>8} {'':>7}", f"{'-':>6}", ""
                print(f"{n:>8} {kind:>9} {max(start) + 1:>6} | {velt_rate:>11.4g} "
                      f"{velt_sweep:>8.3g} {velt_groups:>7} | {peer_text} | {ratio} {ratios:>11}",
                      flush=True)
        del neighbors, edges
        print(f"{'':>8} (graph built in {graph_s:.0f} s; load average {os.getloadavg()})",
              flush=True)
    sizes = sorted(args.sizes)
    for kind in args.starts:
        for side, name in (("velt", "velt"), ("peer", "graph-tool")):
            steps = [f"{a}->{b}: {per_sweep[(kind, side, b)] / per_sweep[(kind, side, a)]:.1f}x"
                     for a, b in zip(sizes, sizes[1:])
                     if (kind, side, a) in per_sweep and (kind, side, b) in per_sweep
                     and b == 10 * a]
            if steps:
                print(f"sweep-cost growth per decade, {kind} start, {name}: " + ", ".join(steps))
    print(f"load average at end: {os.getloadavg()}")


if __name__ == "__main__":
    main()

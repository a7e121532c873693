"""Proposals per second of velt against graph-tool on the same graphs and starts.

For each N: a planted partition of max(2, floor(sqrt(N) / 2)) groups, 80 % of
the 5N edges inside groups, integer weights 1-3; both samplers start from
sqrt(N) groups in a shuffled order. Each side makes one warm-up sweep, then
sweeps for at least --seconds and reports proposals per second and the groups
it holds at the end. velt runs one MCMC chain (one thread) under this
interpreter; graph-tool's BlockState(g, b, eweight=w, deg_corr=True) with
mcmc_sweep(niter=1) runs in a subprocess under the system Python, where
Debian's python3-graph-tool lives (apt-get install python3-graph-tool). Prints
figures only; it never fails on speed.

    .venv/bin/python bench/compare_peer.py                  # N = 1000, 10000, 100000
    .venv/bin/python bench/compare_peer.py --sizes 1000 --seconds 5
"""

import argparse
import json
import math
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from planted_graphs import neighbors_of, planted_edges, shuffled_start, sqrt_groups  # noqa: E402

PEER_PYTHON = "/usr/bin/python3"

PEER_SCRIPT = r"""
import json, sys, time
import graph_tool.all as gt
graph_data = json.load(open(sys.argv[1]))
seconds = float(sys.argv[2])
g = gt.Graph(directed=False)
g.add_vertex(graph_data["N"])
w = g.new_edge_property("int")
for u, v, weight in graph_data["edges"]:
    e = g.add_edge(u, v)
    w[e] = int(weight)
b = g.new_vertex_property("int")
b.a[:] = graph_data["start"]
gt.seed_rng(0)
state = gt.BlockState(g, b=b, eweight=w, deg_corr=True)
state.mcmc_sweep(niter=1)  # warm-up
attempts = 0
t0 = time.perf_counter()
while True:
    _, nattempts, _ = state.mcmc_sweep(niter=1)
    attempts += nattempts
    elapsed = time.perf_counter() - t0
    if elapsed >= seconds:
        break
print(json.dumps({"proposals_per_s": attempts / elapsed, "groups": int(state.get_nonempty_B())}))
"""


def run_velt(graph_data, seconds):
    import _velt

    n = graph_data["N"]
    neighbors = neighbors_of(n, graph_data["edges"])
    start = graph_data["start"]
    sampler = _velt.MCMC(neighbors, start, max(start) + 1, degree_correction=0.5, seed=0)
    sampler.MCMC_sweep(1.0)  # warm-up
    sweeps = 0
    t0 = time.perf_counter()
    while True:
        sampler.MCMC_sweep(1.0)
        sweeps += 1
        elapsed = time.perf_counter() - t0
        if elapsed >= seconds:
            break
    return {"proposals_per_s": sweeps * n / elapsed, "groups": sampler.num_groups,
            "sweeps_timed": sweeps}


def run_peer(data_path, seconds):
    out = subprocess.run([PEER_PYTHON, "-c", PEER_SCRIPT, data_path, str(seconds)],
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out.strip().splitlines()[-1])


def peer_available():
    try:
        done = subprocess.run([PEER_PYTHON, "-c", "import graph_tool"], capture_output=True)
    except OSError:
        return False
    return done.returncode == 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", type=int, nargs="*", default=[1000, 10000, 100000])
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--skip-peer", action="store_true")
    args = parser.parse_args()
    if not args.skip_peer and not peer_available():
        print(f"graph-tool is not importable under {PEER_PYTHON}; set it up with "
              "'apt-get install python3-graph-tool' (Debian) or pass --skip-peer")
        sys.exit(2)

    print(f"load average at start: {os.getloadavg()}")
    print(f"{'N':>7} {'planted':>7} {'start':>5} | {'velt prop/s':>12} {'(groups)':>9} "
          f"{'sweeps':>6} | {'graph-tool prop/s':>17} {'(groups)':>9} | {'ratio':>6}")
    for n in args.sizes:
        planted = max(2, math.isqrt(n) // 2)
        start_groups = sqrt_groups(n)
        graph_data = {"N": n, "edges": planted_edges(n, planted, seed=n),
                "start": shuffled_start(n, start_groups, seed=1)}
        with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as handle:
            json.dump(graph_data, handle)
            path = handle.name
        try:
            velt = run_velt(graph_data, args.seconds)
            peer = None if args.skip_peer else run_peer(path, args.seconds)
        finally:
            os.unlink(path)
        peer_text = (f"{peer['proposals_per_s']:>17.3g} {'(' + str(peer['groups']) + ')':>9}"
                     if peer else f"{'-':>17} {'':>9}")
        ratio = f"{velt['proposals_per_s'] / peer['proposals_per_s']:>6.3f}" if peer else "     -"
        print(f"{n:>7} {planted:>7} {start_groups:>5} | {velt['proposals_per_s']:>12.3g} "
              f"{'(' + str(velt['groups']) + ')':>9} {velt['sweeps_timed']:>6} | {peer_text} | "
              f"{ratio}", flush=True)
    print(f"load average at end: {os.getloadavg()}")


if __name__ == "__main__":
    main()

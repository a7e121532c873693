"""Node-move sweeps of velt and graph-tool on identical work: every timed sweep
starts from a partition both tools were handed, in a state built afresh for it.

compare_peer.py --same-state runs it. The cases, each in a fresh state per run:

  first sweep, sqrt     the first sweep at beta = 1 from sqrt(N) shuffled groups;
  first sweep, per100   the first sweep at beta = 1 from N / 100 shuffled groups;
  greedy, per100        the first sweep at beta = inf from the same per-100 groups;
  fixed, planted        --fixed-sweeps sweeps at beta = inf from the planted groups,
                        a local optimum where hardly a node moves, so that every
                        sweep evaluates N proposals against the same partition.

Only the sweeps are timed (process CPU time; the state's construction is not), and
the share of nodes each sweep moved is reported (nodes outside the group most of
their new group's nodes came from), so that a reader sees how far the state drifted
within the timed work. velt: _velt.MCMC (the single-node sampler, one thread, its
degree correction starting at 0.5) and MCMC_sweep(beta), whose sweep ends with the
sampler's bookkeeping check; graph-tool: BlockState(g, b, eweight=w, deg_corr=True)
and mcmc_sweep(niter=1, beta=beta), under /usr/bin/python3 with one OpenMP thread.
Weights 1-3 are edge counts for both.
"""

import json
import math
import os
import statistics
import subprocess
import time

import numpy as np

PEER_PYTHON = "/usr/bin/python3"
CASES = (  # name, start, beta, sweeps timed (None: --fixed-sweeps)
    ("first sweep", "sqrt", 1.0, 1),
    ("first sweep", "per100", 1.0, 1),
    ("greedy", "per100", math.inf, 1),
    ("fixed", "planted", math.inf, None),
)

MOVED = """
def moved_share(before, after):
    # Nodes outside the majority old group of their new group: label-free.
    before, after = np.asarray(before, np.int64), np.asarray(after, np.int64)
    keys, counts = np.unique(after * (before.max() + 1) + before, return_counts=True)
    best = np.zeros(after.max() + 1, np.int64)
    np.maximum.at(best, keys // (before.max() + 1), counts)
    return 1.0 - best.sum() / len(before)
"""
exec(MOVED)

# argv: edges.npy, the node count, a JSON list of [labels.npy, beta, sweeps], the seed.
PEER_SCRIPT = r"""
import json, sys, time
import numpy as np
import graph_tool.all as gt
gt.openmp_set_num_threads(1)
""" + MOVED + r"""
edges = np.load(sys.argv[1])
n, cases, seed = int(sys.argv[2]), json.loads(sys.argv[3]), int(sys.argv[4])
g = gt.Graph(directed=False)
g.add_vertex(n)
w = g.new_edge_property("int")
g.add_edge_list(edges, eprops=[w])
gt.seed_rng(seed)
out = []
for labels_path, beta, sweeps in cases:
    start = np.load(labels_path)
    b = g.new_vertex_property("int")
    b.a[:] = start
    state = gt.BlockState(g, b=b, eweight=w, deg_corr=True)
    times, moved = [], []
    for _ in range(sweeps):
        before = state.b.a.copy()
        t = time.process_time()
        state.mcmc_sweep(niter=1, beta=float(beta))
        times.append(time.process_time() - t)
        moved.append(moved_share(before, state.b.a))
    out.append({"times": times, "moved": moved, "groups": int(state.get_nonempty_B())})
print(json.dumps(out))
"""


def velt_cases(neighbors, starts, cases, seed):
    """Per case: CPU seconds and share of nodes moved of each timed sweep."""
    import _velt

    out = []
    for start_name, beta, sweeps in cases:
        start = starts[start_name]
        try:
            sampler = _velt.MCMC(neighbors, start, max(start) + 1, degree_correction=0.5,
                                 seed=seed)
        except ValueError as error:  # a state the sampler refuses is a figure too
            out.append({"error": str(error)})
            continue
        times, moved = [], []
        for _ in range(sweeps):
            before = sampler.partition
            t = time.process_time()
            sampler.MCMC_sweep(beta)
            times.append(time.process_time() - t)
            moved.append(moved_share(before, sampler.partition))
        out.append({"times": times, "moved": moved, "groups": sampler.num_groups})
        del sampler
    return out


def peer_cases(edges_path, n, label_paths, cases, seed):
    plan = [[label_paths[start], "inf" if math.isinf(beta) else beta, sweeps]
            for start, beta, sweeps in cases]
    env = dict(os.environ, OMP_NUM_THREADS="1")
    done = subprocess.run([PEER_PYTHON, "-c", PEER_SCRIPT, edges_path, str(n),
                           json.dumps(plan), str(seed)],
                          check=True, capture_output=True, text=True, env=env)
    return json.loads(done.stdout.strip().splitlines()[-1])


def measure(sizes, runs, fixed_sweeps, build, skip_peer, kept_starts=None):
    """Prints the table of medians, then the growth per decade; `build(n)` gives the
    planted edges (u, v, w) of size n; `kept_starts` limits the cases to these starts."""
    import tempfile

    from planted_graphs import neighbors_of, start_of

    cases = [(name, start, beta, sweeps or fixed_sweeps) for name, start, beta, sweeps in CASES
             if kept_starts is None or start in kept_starts]
    print(f"load average at start: {os.getloadavg()}; {runs} interleaved runs (velt first in "
          f"even runs), medians of CPU seconds per sweep; a fresh state for every case")
    print(f"{'N':>8} {'case':>12} {'start':>8} {'beta':>5} | {'velt s/sweep':>12} {'moved':>7} "
          f"{'groups':>6} | {'graph-tool s/sweep':>18} {'moved':>7} {'groups':>6} | "
          f"{'speed':>6} runs")
    medians = {}
    for n in sizes:
        edges = build(n)
        neighbors = neighbors_of(n, edges)
        planted = max(2, math.isqrt(n) // 2)
        starts = {"sqrt": start_of("sqrt", n, edges), "per100": start_of("per100", n, edges),
                  "planted": [u % planted for u in range(n)]}
        results = {"velt": [], "peer": []}
        with tempfile.TemporaryDirectory() as folder:
            edges_path = os.path.join(folder, "edges.npy")
            np.save(edges_path, np.asarray(edges, dtype=np.int64))
            label_paths = {}
            for name, labels in starts.items():
                label_paths[name] = os.path.join(folder, f"{name}.npy")
                np.save(label_paths[name], np.asarray(labels, dtype=np.int64))
            plan = [(start, beta, sweeps) for _, start, beta, sweeps in cases]
            for run in range(runs):
                for side in (("velt", "peer") if run % 2 == 0 else ("peer", "velt")):
                    if side == "velt":
                        results["velt"].append(velt_cases(neighbors, starts, plan, run))
                    elif not skip_peer:
                        results["peer"].append(peer_cases(edges_path, n, label_paths, plan, run))
                    else:
                        continue
                    # Each run's figures as they come: a long run still leaves some.
                    print(f"  run {run}, {side}: " + "; ".join(
                        f"{start} {beta}: " + ("refused" if "error" in r else
                                               ",".join(f"{t:.4g}" for t in r["times"]))
                        for (start, beta, _), r in zip(plan, results[side][-1])), flush=True)
        del neighbors, edges
        for index, (name, start, beta, _) in enumerate(cases):
            cells, per_run = [], {}
            for side in ("velt", "peer"):
                rows = [r[index] for r in results[side] if "error" not in r[index]]
                refused = [r[index]["error"] for r in results[side] if "error" in r[index]]
                if refused:
                    print(f"{n:>8} {name:>12} {start:>8} {beta:>5} | {side} refused the start "
                          f"({len(refused)} runs): {refused[0]}")
                if not rows:
                    cells.append(f"{'-':>12} {'':>7} {'':>6}" if side == "velt"
                                 else f"{'-':>18} {'':>7} {'':>6}")
                    continue
                per_run[side] = [statistics.median(r["times"]) for r in rows]
                t = statistics.median(per_run[side])
                medians[(name, start, side, n)] = t
                moved = statistics.median(max(r["moved"]) for r in rows)
                groups = rows[len(rows) // 2]["groups"]
                width = 12 if side == "velt" else 18
                cells.append(f"{t:>{width}.4g} {moved:>7.2%} {groups:>6}")
            if len(per_run) == 2:
                speed = statistics.median(per_run["peer"]) / statistics.median(per_run["velt"])
                ratios = ",".join(f"{p / v:.2f}" for v, p in zip(per_run["velt"],
                                                                  per_run["peer"]))
                tail = f"{speed:>6.2f} {ratios}"
            else:
                tail = f"{'-':>6}"
            print(f"{n:>8} {name:>12} {start:>8} {beta:>5} | {cells[0]} | {cells[1]} | {tail}",
                  flush=True)
        print(f"{'':>8} (load average {os.getloadavg()})", flush=True)
    print("speed: graph-tool's median CPU time per sweep over velt's (above 1: velt faster); "
          "moved: the most nodes one timed sweep moved, median over runs")
    sizes = sorted(sizes)
    for name, start, _, _ in cases:
        for side, label in (("velt", "velt"), ("peer", "graph-tool")):
            got = {n: medians[(name, start, side, n)] for n in sizes
                   if (name, start, side, n) in medians}
            steps = [f"{a}->{b}: {got[b] / got[a]:.1f}x"
                     for a, b in zip(sizes, sizes[1:]) if b == 10 * a and a in got and b in got]
            if steps:
                print(f"growth per decade, {name} {start}, {label}: " + ", ".join(steps))
    print(f"load average at end: {os.getloadavg()}")

"""Merge-split sweeps of velt against graph-tool's multiflip_mcmc_sweep, both started
at velt's minimiser partition, on compare_peer's planted graph (weights 1-3 as edge
counts, or all 1 with --unweighted; degree-corrected).

The start: _velt.minimize(seed 1, weight_model "counts"), computed once per N and
kept in --cache. Each run gives each tool --seconds of process CPU time of sweeps
from that partition, counted from the end of its first sweep (so that neither the
building of a state nor a first sweep's set-up is in the budget):

  velt        one merge-split chain (FitJob, method "merge-split", initial_partition,
              no warm-up, a sample after every sweep), in this process; the CPU time
              of each sweep's end is read by polling the chain's progress, and the
              annealed copy that follows a chain's last sample is not timed;
  graph-tool  BlockState(g, b, eweight=w, deg_corr=True) and multiflip_mcmc_sweep(
              niter=1) under /usr/bin/python3 with one OpenMP thread.

Printed per side: median CPU seconds per sweep (over the sweeps after the first, then
over runs), sweeps done within the budget, and at the last sweep within the budget the number of
groups, the description length under velt's default model at its best parameters
(_velt.description_length, one score for both) and each tool's own figure (velt: the
sample's description length at the chain's parameters; graph-tool: state.entropy()).
Runs alternate which tool goes first. Figures only; it never fails on them.

    python bench/merge_split_peer.py --sizes 100000 --seconds 60 --runs 3 \\
        --cache /tmp/velt-bench-graphs
    python bench/merge_split_peer.py --sizes 100000 --unweighted --cache /tmp/velt-bench-graphs
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compare_peer import graph_edges  # noqa: E402

PEER_PYTHON = "/usr/bin/python3"

# argv: edges.npy, start.npy, seconds, seed, labels out.npy
PEER_SCRIPT = r"""
import json, sys, time
import numpy as np
import graph_tool.all as gt
gt.openmp_set_num_threads(1)
edges, start = np.load(sys.argv[1]), np.load(sys.argv[2])
seconds, seed, out_path = float(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
g = gt.Graph(directed=False)
g.add_vertex(len(start))
w = g.new_edge_property("int")
g.add_edge_list(edges, eprops=[w])
gt.seed_rng(seed)
b = g.new_vertex_property("int")
b.a[:] = start
state = gt.BlockState(g, b=b, eweight=w, deg_corr=True)
t = time.process_time()
state.multiflip_mcmc_sweep(niter=1)
sweeps, spent, attempts = [time.process_time() - t], 0.0, 0
kept = (state.b.a.copy(), float(state.entropy()), int(state.get_nonempty_B()), spent)
while True:
    t = time.process_time()
    _, nattempts, _ = state.multiflip_mcmc_sweep(niter=1)
    took = time.process_time() - t
    sweeps.append(took)
    if spent + took > seconds:
        break
    spent += took
    attempts += nattempts
    kept = (state.b.a.copy(), float(state.entropy()), int(state.get_nonempty_B()), spent)
np.save(out_path, kept[0])
print(json.dumps({"sweeps": sweeps, "own": kept[1], "groups": kept[2], "cpu": kept[3],
                  "attempts_per_sweep": attempts / max(1, len(sweeps) - 2)}))
"""


def minimiser_labels(n, edges, cache, tag):
    """velt's minimiser partition (seed 1, weights as counts), cached as .npy."""
    import _velt

    path = os.path.join(cache, f"minimiser_{tag}_{n}.npy") if cache else None
    if path and os.path.exists(path):
        return np.load(path)
    t = time.process_time()
    out = _velt.minimize(n, edges, seed=1, weight_model="counts")
    print(f"(minimiser partition: {out['num_groups']} groups, "
          f"{time.process_time() - t:.0f} CPU s)", flush=True)
    labels = np.asarray(out["partition"], dtype=np.int64)
    if path:
        os.makedirs(cache, exist_ok=True)
        np.save(path, labels)
    return labels


def run_velt(n, edges, start, seconds, seed):
    """One chain for `seconds` of CPU time; its sweep times and last state within them."""
    import _velt

    # A short calibration, cut by max_time (so without its annealed copy), sizes the
    # timed run to the budget; a run's samples cannot be kept once it is cancelled.
    per_sweep = None
    for calibrating in (True, False):
        samples = 100000 if calibrating else max(3, int(seconds / per_sweep * 1.2) + 2)
        job = _velt.FitJob(n, edges, method="merge-split", chains=[0], seed=seed,
                           seeding="sequence", initial_partition=start.tolist(),
                           burn_sweeps=0, sweeps=1, samples_per_chain=samples,
                           weight_model="counts", max_time=5.0 if calibrating else 0.0)
        begin = time.process_time()
        job.start()
        marks = [0.0]  # CPU seconds at the end of sweep k (k = index)
        while not job.wait(0.0):
            done = job.progress()["samples_done"]
            now = time.process_time() - begin
            marks.extend([now] * (done + 1 - len(marks)))
            if not calibrating and done >= samples:
                break
            time.sleep(0.005)
        result = job.result()  # waits for the annealed copy, not timed
        sweeps = [b - a for a, b in zip(marks[1:], marks[2:])]
        if calibrating:
            per_sweep = max(statistics.median(sweeps) if sweeps else marks[-1], 1e-3)
    within = max(k for k in range(1, len(marks)) if marks[k] - marks[1] <= seconds)
    columns = result.samples_columns()
    labels = columns["partition"][within - 1]
    return {"sweeps": sweeps, "cpu": marks[within] - marks[1], "labels": labels,
            "own": float(columns["description_length"][within - 1]),
            "groups": len(np.unique(labels)), "done": within}


def run_peer(edges_path, start_path, seconds, seed):
    with tempfile.TemporaryDirectory() as folder:
        out_path = os.path.join(folder, "labels.npy")
        env = dict(os.environ, OMP_NUM_THREADS="1")
        done = subprocess.run([PEER_PYTHON, "-c", PEER_SCRIPT, edges_path, start_path,
                               str(seconds), str(seed), out_path],
                              check=True, capture_output=True, text=True, env=env)
        row = json.loads(done.stdout.strip().splitlines()[-1])
        row["labels"] = np.load(out_path)
    row["done"] = len(row["sweeps"]) - 1  # the last one ran past the budget
    row["sweeps"] = row["sweeps"][1:]
    return row


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", type=int, nargs="*", default=[100000])
    parser.add_argument("--seconds", type=float, default=60.0, help="CPU budget per run")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--cache", help="folder that keeps graphs and partitions")
    parser.add_argument("--unweighted", action="store_true",
                        help="every weight 1: the minimiser's partition then has about the "
                             "planted groups, where weights 1-3 as counts give many more")
    args = parser.parse_args()
    import _velt

    print(f"load average at start: {os.getloadavg()}; {args.runs} interleaved runs of "
          f"{args.seconds} CPU s each; {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}",
          flush=True)
    for n in args.sizes:
        triples = graph_edges(n, args.cache)
        pairs = np.asarray(triples, dtype=np.int64)
        del triples
        if args.unweighted:
            pairs[:, 2] = 1
        edges = _velt.EdgeArrays(pairs[:, 0], pairs[:, 1], pairs[:, 2].astype(np.float64))
        start = minimiser_labels(n, edges, args.cache,
                                 "unweighted" if args.unweighted else "counts")
        start_dl = _velt.description_length(n, edges, start.tolist(), weight_model="counts")
        print(f"N = {n}: start {len(np.unique(start))} groups, description length "
              f"{start_dl:.1f} (velt's default model, weights as counts)")
        print("| side | run | CPU s/sweep (median) | sweeps in budget | CPU s used | groups | "
              "DL (velt score) | own figure |")
        print("|---|---|---|---|---|---|---|---|", flush=True)
        rows = {"velt": [], "graph-tool": []}
        with tempfile.TemporaryDirectory() as folder:
            edges_path, start_path = (os.path.join(folder, f) for f in ("e.npy", "s.npy"))
            np.save(edges_path, pairs)
            np.save(start_path, start)
            for run in range(args.runs):
                for side in (("velt", "graph-tool") if run % 2 == 0 else ("graph-tool", "velt")):
                    if side == "velt":
                        row = run_velt(n, edges, start, args.seconds, run + 1)
                    else:
                        row = run_peer(edges_path, start_path, args.seconds, run + 1)
                    row["score"] = _velt.description_length(n, edges, row["labels"].tolist(),
                                                            weight_model="counts")
                    row["per_sweep"] = statistics.median(row["sweeps"])
                    rows[side].append(row)
                    print(f"| {side} | {run} | {row['per_sweep']:.3f} | {row['done']} | "
                          f"{row['cpu']:.1f} | {row['groups']} | {row['score']:.1f} | "
                          f"{row['own']:.1f} |", flush=True)
        for side, got in rows.items():
            print(f"| {side} | median | {statistics.median(r['per_sweep'] for r in got):.3f} | "
                  f"{statistics.median(r['done'] for r in got)} | | "
                  f"{statistics.median(r['groups'] for r in got)} | "
                  f"{statistics.median(r['score'] for r in got):.1f} | "
                  f"{statistics.median(r['own'] for r in got):.1f} |")
        speed = (statistics.median(r["per_sweep"] for r in rows["graph-tool"])
                 / statistics.median(r["per_sweep"] for r in rows["velt"]))
        print(f"graph-tool's CPU per sweep over velt's: {speed:.2f} (above 1: velt faster); "
              f"load average {os.getloadavg()}", flush=True)


if __name__ == "__main__":
    main()

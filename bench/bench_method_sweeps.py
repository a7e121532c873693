"""Cost of a merge-split sweep against a single-node sweep on the same state.

For each planted graph (groups of 100, mean degree 10, unweighted and with weights
1-3) it finds the partition ``velt.minimize`` reaches, then runs one chain of each
method from that partition and times its first ``--sweeps`` warm-up sweeps (each
ends with the bookkeeping check) by watching the job's sweep counter, so both
methods are measured from the same state before either has drifted far. It prints
seconds per sweep, the ratio (target: at most 3) and the number of groups at the
start. Figures are single runs on a shared machine: compare within one run.

    python bench/bench_method_sweeps.py                    # 20 000 nodes
    python bench/bench_method_sweeps.py --sizes 5000 100000 --sweeps 20
"""

import argparse
import os
import sys
import time

import _velt
import velt

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from planted_graphs import planted_edges  # noqa: E402

POLL = 0.002


def seconds_per_sweep(num_nodes, edges, partition, method, sweeps):
    job = _velt.FitJob(num_nodes, edges, burn_sweeps=sweeps + 1, samples_per_chain=1,
                       chains=[0], seed=1, seeding="sequence",
                       initial_partition=partition, method=method)
    job.start()
    first = last = None
    while True:
        done = job.progress()["sweeps_done"][0]
        now = time.perf_counter()
        if first is None and done >= 1:
            first = now
        if done >= sweeps + 1:
            last = now
            break
        time.sleep(POLL)
    job.cancel()
    job.wait(float("inf"))
    return (last - first) / sweeps


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", type=int, nargs="*", default=[20000])
    parser.add_argument("--sweeps", type=int, default=10)
    args = parser.parse_args()
    print(f"{os.cpu_count()} cores, load average at start {os.getloadavg()[0]:.2f}")
    print("| N | weights | groups at start | single-node s/sweep | merge-split s/sweep | ratio |")
    print("|---|---|---|---|---|---|")
    for n in args.sizes:
        for weights in ((1,), (1, 2, 3)):
            edges = planted_edges(n, n // 100, n, weights=weights)
            estimate = velt.minimize(edges, seed=1, progress=False)
            # Nodes without edges are not in the edge list: each gets a group of its own.
            labels = dict(estimate.partition)
            partition = []
            next_group = estimate.num_groups
            for i in range(n):
                if i not in labels:
                    labels[i] = next_group
                    next_group += 1
                partition.append(labels[i])
            single = seconds_per_sweep(n, edges, partition, "single-node", args.sweeps)
            merge_split = seconds_per_sweep(n, edges, partition, "merge-split", args.sweeps)
            shown = "1" if weights == (1,) else "1-3"
            print(f"| {n} | {shown} | {estimate.num_groups} | {single:.4f} | "
                  f"{merge_split:.4f} | {merge_split / single:.2f} |", flush=True)
    print(f"load average at end {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    sys.exit(main())

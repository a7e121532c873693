"""Post-processing of a large fit: the MDL partition, consensus, summary, sample
table, diagnostics and the three plots, timed step by step, with peak memory.

The result is built the way a pickle restores one, from plain columns: a
planted graph of N nodes (mean degree 10, weights 1-3, groups of about
--group-size nodes) and chains x samples partitions that wander as a chain's
samples do: each chain starts from the planted groups with --moves of the
nodes in random groups, and each sample moves --moves of the nodes of the one
before to a random group. The per-sample scalars are those of a small real fit,
repeated (post-processing never reads them against the partitions). This makes
a 100 000-node, 400-sample result in seconds where a fit would take many minutes,
with the partitions' shapes (group sizes, disagreement between samples) set by
the arguments rather than by the sampler.

With --fit the result is that of a real merge-split fit instead (burn 20, one
sweep between samples), so the partitions are the sampler's own.

Each size runs in a child process, so the peak resident memory (ru_maxrss) is
that of the post-processing alone above what the process held once the result
was built; the consensus is also timed with each of its two passes forced,
and the old per-cell sample table (`samples_df`) on request. Figures are single
runs on a shared machine; it never fails on speed.

    python bench/bench_results.py                          # N = 100 000, 400 samples
    python bench/bench_results.py --sizes 10000 100000 1000000 --group-size 1000
"""

import argparse
import json
import os
import resource
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))


def rss_mib():
    with open("/proc/self/statm") as handle:
        return int(handle.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 2**20


def peak_mib():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def synthetic_result(num_nodes, group_size, chains, samples, moves, seed):
    """A velt.FitResult over a planted graph with wandering partitions (see above)."""
    import numpy as np
    import pandas as pd

    import _velt
    import velt
    from velt.fitting.run import RunOptions
    from velt.io.graph_data import build_graph
    from velt.results.fit_result import FitResult

    rng = np.random.default_rng(seed)
    groups = max(1, num_nodes // group_size)
    planted = np.arange(num_nodes) % groups
    # About 5 edges per node, 80 % inside the planted group.
    m = num_nodes * 5
    sources = rng.integers(0, num_nodes, m)
    inside = rng.random(m) < 0.8
    targets = np.where(
        inside,
        (sources + groups * rng.integers(1, max(2, num_nodes // groups), m)) % num_nodes,
        rng.integers(0, num_nodes, m),
    )
    keep = sources != targets
    graph = build_graph(list(range(num_nodes)), sources[keep], targets[keep],
                        rng.integers(1, 4, int(keep.sum())).astype(float))

    small = velt.fit(pd.DataFrame({"source": [0, 1, 2, 3, 0], "target": [1, 2, 3, 0, 2]}),
                     method="single-node", chains=chains, samples=samples, burn=0, sweeps=1,
                     seed=seed, progress=False)
    state = small.native.__getstate__()
    count = max(1, int(moves * num_nodes))
    partitions = np.empty((chains * samples, num_nodes), dtype=np.int64)
    num_groups = []
    r = 0
    for _ in range(chains):
        z = planted.copy()
        z[rng.integers(0, num_nodes, count)] = rng.integers(0, groups, count)
        for _ in range(samples):
            z[rng.integers(0, num_nodes, count)] = rng.integers(0, groups, count)
            # Stored labels are 0 ... B - 1 with every group used.
            used = np.zeros(groups, dtype=bool)
            used[z] = True
            renumber = np.cumsum(used) - 1
            partitions[r] = renumber[z]
            num_groups.append(int(used.sum()))
            r += 1
    state.update(
        num_nodes=num_nodes,
        training_degrees=np.zeros(num_nodes),
        partition=partitions,
        num_groups=np.asarray(num_groups, dtype=np.int64),
        block_counts=[None] * len(num_groups),
    )
    state.pop("mdl_candidates", None)
    native = _velt.FitResult.__new__(_velt.FitResult)
    native.__setstate__(state)
    options = RunOptions(samples=samples, sweeps=1, burn=0, seed=seed, method="single-node")
    return FitResult(native, graph, options, seed, chains)


def fitted_result(num_nodes, group_size, chains, samples, seed):
    """A real merge-split fit of a planted graph, one sweep between samples."""
    import velt
    from planted_graphs import planted_edges

    edges = planted_edges(num_nodes, max(1, num_nodes // group_size), seed)
    return velt.fit(edges, chains=chains, samples=samples, sweeps=1, burn=20, seed=seed,
                    progress=False)


def run_one(args):
    import warnings

    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    started = time.perf_counter()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        if args.fit:
            result = fitted_result(args.size, args.group_size, args.chains, args.samples,
                                   args.seed)
        else:
            result = synthetic_result(args.size, args.group_size, args.chains, args.samples,
                                      args.moves, args.seed)
    built = time.perf_counter() - started
    base = rss_mib()
    figures = {"nodes": args.size, "samples": result.native.num_samples, "fit": args.fit,
               "group_size": args.group_size, "moves": args.moves, "build_s": built,
               "rss_before_mib": base}
    steps = [
        ("mdl_partition", lambda: result.partition),
        ("consensus", lambda: result.consensus),
        ("summary", lambda: result.summary()),
        ("samples_table", lambda: result.samples),
        ("diagnostics", lambda: result.diagnostics()),
        ("plot_coincidence", lambda: plt.close(result.plot_coincidence().figure)),
        ("plot_adjacency", lambda: plt.close(result.plot_adjacency().figure)),
        ("plot_trace", lambda: plt.close(result.plot_trace().figure)),
    ]
    total = 0.0
    for name, step in steps:
        t = time.perf_counter()
        step()
        figures[name + "_s"] = time.perf_counter() - t
        total += figures[name + "_s"]
    figures["post_processing_s"] = total
    figures["post_processing_peak_above_mib"] = peak_mib() - base
    figures["consensus_groups"] = len(set(result.consensus.values()))
    for method in args.passes:
        t = time.perf_counter()
        chosen = result.native.consensus_partition(method)
        figures[f"consensus_{method}_s"] = time.perf_counter() - t
        assert chosen == list(result.consensus.values())
    if args.old_table:
        t = time.perf_counter()
        result.native.samples_df()
        figures["old_samples_df_s"] = time.perf_counter() - t
        figures["peak_after_old_table_above_mib"] = peak_mib() - base
    print(json.dumps(figures))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", type=int, nargs="+", default=[100000])
    parser.add_argument("--group-size", type=int, default=100)
    parser.add_argument("--chains", type=int, default=4)
    parser.add_argument("--samples", type=int, default=100, help="per chain")
    parser.add_argument("--moves", type=float, default=0.01,
                        help="share of the nodes moved between two samples")
    parser.add_argument("--passes", nargs="*", default=["shared-pairs", "contingency"],
                        help="consensus passes to time forced (besides the automatic choice)")
    parser.add_argument("--old-table", action="store_true",
                        help="also time samples_df, the one-object-per-cell table")
    parser.add_argument("--fit", action="store_true",
                        help="run a real merge-split fit (burn 20, one sweep between samples) "
                        "instead of building the result")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--child", type=int, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child is not None:
        args.size = args.child
        run_one(args)
        return
    print(f"# {os.cpu_count()} cores; one child process per size", flush=True)
    for size in args.sizes:
        command = [sys.executable, __file__, "--child", str(size), "--group-size",
                   str(args.group_size), "--chains", str(args.chains), "--samples",
                   str(args.samples), "--moves", str(args.moves), "--seed", str(args.seed),
                   "--passes", *args.passes]
        if args.old_table:
            command.append("--old-table")
        if args.fit:
            command.append("--fit")
        done = subprocess.run(command, capture_output=True, text=True)
        if done.returncode != 0:
            print(f"N={size}: failed\n{done.stderr[-2000:]}", flush=True)
            continue
        figures = json.loads(done.stdout.strip().splitlines()[-1])
        print(json.dumps(figures, indent=None, default=lambda v: round(v, 3)), flush=True)
        summary = ", ".join(f"{k[:-2]} {v:.2f} s" for k, v in figures.items() if k.endswith("_s"))
        print(f"N={size}, {figures['samples']} samples, groups of ~{args.group_size}: "
              f"{summary}; peak {figures['post_processing_peak_above_mib']:.0f} MiB above "
              f"{figures['rss_before_mib']:.0f} MiB", flush=True)


if __name__ == "__main__":
    main()

"""Wall time of a fit's chains on a 2-worker Dask cluster against the local fit.

Fits 8 chains of a 2 000-node planted-partition graph three ways on this machine:
the local velt.fit (one native thread per chain, 8 threads on the machine's cores),
a ThreadPoolExecutor of 2 (two single-chain tasks at a time in this process) and a
Dask LocalCluster of 2 worker processes with one thread each. All three give the
same samples (checked). Prints the median wall time of each and the overhead per
task: the extra worker time a Dask task costs over a local chain, measured both on
the full schedule and on a 1-sweep schedule whose sampling is negligible. Cluster
start-up is printed apart and counted in neither. Never fails; figures from a shared
machine are noisy (the load average is printed).

    python bench/bench_executor.py [--runs 3] [--burn 60]
"""

import argparse
import concurrent.futures as cf
import os
import platform
import statistics
import time
import warnings

import networkx as nx

import velt

CHAINS = 8
WORKERS = 2


def planted(n=2000, groups=20, mean_degree=10.0, share_in=0.8):
    size = n // groups
    p_in = mean_degree * share_in / size
    p_out = mean_degree * (1 - share_in) / (n - size)
    return nx.planted_partition_graph(groups, size, p_in, p_out, seed=1)


def timed(graph, schedule, executor, runs):
    times, result = [], None
    for _ in range(runs):
        start = time.perf_counter()
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            result = velt.fit(graph, chains=CHAINS, seed=1, progress=False, executor=executor,
                              **schedule)
        times.append(time.perf_counter() - start)
    return statistics.median(times), times, result


def show(label, median, times):
    print(f"  {label:<24} {median:8.3f} s  (runs: {', '.join(f'{t:.3f}' for t in times)})")


def per_task_overhead(dask_seconds, local_seconds):
    # Worker time: WORKERS workers busy for the wall time, shared by CHAINS tasks.
    return (dask_seconds - local_seconds) * WORKERS / CHAINS


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--burn", type=int, default=60)
    args = parser.parse_args()
    from distributed import Client, LocalCluster

    graph = planted()
    full = dict(burn=args.burn, samples=10, sweeps=4)
    tiny = dict(burn=0, samples=1, sweeps=1)
    print(f"machine: {platform.processor() or platform.machine()}, {os.cpu_count()} logical "
          f"CPUs, Python {platform.python_version()}, load average "
          f"{' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    print(f"graph: {graph.number_of_nodes()} nodes, {graph.number_of_edges()} edges; "
          f"{CHAINS} chains; median of {args.runs} runs")

    start = time.perf_counter()
    cluster = LocalCluster(n_workers=WORKERS, threads_per_worker=1, processes=True,
                           host="127.0.0.1", dashboard_address=None)
    client = Client(cluster)
    client.run(lambda: __import__("velt"))  # import once, as a long-lived cluster has
    print(f"Dask LocalCluster start-up ({WORKERS} workers x 1 thread): "
          f"{time.perf_counter() - start:.2f} s (not counted below)")
    try:
        for name, schedule in (("full", full), ("1-sweep", tiny)):
            sweeps = schedule["burn"] + schedule["samples"] * schedule["sweeps"]
            print(f"schedule {name}: {schedule} = {sweeps} sweeps per chain")
            local, local_runs, expected = timed(graph, schedule, None, args.runs)
            show("local velt.fit", local, local_runs)
            with cf.ThreadPoolExecutor(WORKERS) as pool:
                threads, thread_runs, by_threads = timed(graph, schedule, pool, args.runs)
            show(f"ThreadPoolExecutor({WORKERS})", threads, thread_runs)
            dask, dask_runs, by_dask = timed(graph, schedule, client.get_executor(), args.runs)
            show(f"Dask {WORKERS} workers", dask, dask_runs)
            same = expected.samples.equals(by_threads.samples) and expected.samples.equals(
                by_dask.samples)
            print(f"  same samples: {same}")
            print(f"  Dask / local wall time: {dask / local:.2f}; overhead per task: "
                  f"{per_task_overhead(dask, local) * 1000:.0f} ms of worker time against the "
                  f"local fit, {per_task_overhead(dask, threads) * 1000:.0f} ms against the "
                  f"thread pool")
    finally:
        client.close()
        cluster.close()


if __name__ == "__main__":
    main()

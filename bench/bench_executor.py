"""Wall time of a fit's chains on a 2-worker Dask cluster against the local fit.

Fits 8 chains of a 2 000-node planted-partition graph three ways on this machine:
the local velt.fit (one native thread per chain, 8 threads on the machine's cores),
a ThreadPoolExecutor of 2 (two single-chain tasks at a time in this process) and a
Dask LocalCluster of 2 worker processes with one thread each. All three give the
same samples (checked). Prints the median wall time of each.

The overhead per task is measured apart, because on a loaded machine it drowns in
the noise of the wall times: one task at a time, the time from submitting a chain's
task to holding its result here, less the time the task spent inside the worker
(building and running its chain). It covers scheduling, sending the task and its
reference to the scattered graph, and sending back and unpickling the chain's
samples. Scattering the graph once per fit and cluster start-up are printed apart.
Never fails; figures from a shared machine are noisy (the load average is printed).

    python bench/bench_executor.py [--runs 3] [--burn 8] [--tasks 8]
"""

import argparse
import concurrent.futures as cf
import os
import pickle
import platform
import statistics
import time
import warnings

import networkx as nx

import velt
from velt.fitting.executor import ChainInputs, LocalStop, run_one_chain
from velt.fitting.run import RunOptions
from velt.io.forms import to_graph_data

CHAINS = 8
WORKERS = 2


def planted(n=2000, groups=20, mean_degree=10.0, share_in=0.8):
    size = n // groups
    p_in = mean_degree * share_in / size
    p_out = mean_degree * (1 - share_in) / (n - size)
    return nx.planted_partition_graph(groups, size, p_in, p_out, seed=1)


def timed_fit(graph, schedule, executor, runs):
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
    runs = ", ".join(f"{t:.3f}" for t in times)
    print(f"  {label:<24} {median:8.3f} s  (runs: {runs})", flush=True)


def chain_in_worker(inputs, chain, stop):
    # Sent by value (this is the script's own module): the task plus its time inside.
    start = time.perf_counter()
    result = run_one_chain(inputs, chain, stop)
    return result, time.perf_counter() - start


def task_overhead(client, graph, tasks):
    """Median round trip, time inside the worker and their difference, one task at a time."""
    options = RunOptions(burn=0, samples=1, sweeps=1, seed=1)
    inputs = ChainInputs.of(to_graph_data(graph), options)
    start = time.perf_counter()
    shared = client.scatter(inputs, broadcast=True, hash=False)
    scatter_seconds = time.perf_counter() - start
    executor = client.get_executor(pure=False)
    trips, inside, result = [], [], None
    for chain in range(tasks):
        start = time.perf_counter()
        result, seconds = executor.submit(chain_in_worker, shared, chain, LocalStop()).result()
        trips.append(time.perf_counter() - start)
        inside.append(seconds)
    shared.release()
    overheads = [trip - seconds for trip, seconds in zip(trips, inside)]
    sizes = len(pickle.dumps(inputs)), len(pickle.dumps(result))
    return (scatter_seconds, statistics.median(trips), statistics.median(inside),
            statistics.median(overheads), sizes)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--burn", type=int, default=8)
    parser.add_argument("--tasks", type=int, default=8)
    args = parser.parse_args()
    from distributed import Client, LocalCluster

    graph = planted()
    schedule = dict(burn=args.burn, samples=2, sweeps=1)
    sweeps = schedule["burn"] + schedule["samples"] * schedule["sweeps"]
    print(f"machine: {platform.machine()}, {os.cpu_count()} logical CPUs, Python "
          f"{platform.python_version()}, load average "
          f"{' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    print(f"graph: {graph.number_of_nodes()} nodes, {graph.number_of_edges()} edges; "
          f"{CHAINS} chains of {sweeps} sweeps ({schedule}); median of {args.runs} runs")

    start = time.perf_counter()
    cluster = LocalCluster(n_workers=WORKERS, threads_per_worker=1, processes=True,
                           host="127.0.0.1", dashboard_address=":0")
    client = Client(cluster)
    client.run(lambda: __import__("velt"))  # import once, as a long-lived cluster has
    print(f"Dask LocalCluster start-up ({WORKERS} workers x 1 thread): "
          f"{time.perf_counter() - start:.2f} s (not counted below)")
    try:
        print("wall time of the fit:")
        local, local_runs, expected = timed_fit(graph, schedule, None, args.runs)
        show("local velt.fit", local, local_runs)
        with cf.ThreadPoolExecutor(WORKERS) as pool:
            threads, thread_runs, by_threads = timed_fit(graph, schedule, pool, args.runs)
        show(f"ThreadPoolExecutor({WORKERS})", threads, thread_runs)
        dask, dask_runs, by_dask = timed_fit(graph, schedule, client.get_executor(), args.runs)
        show(f"Dask, {WORKERS} workers", dask, dask_runs)
        same = expected.samples.equals(by_threads.samples) and expected.samples.equals(
            by_dask.samples)
        print(f"  same samples: {same}; Dask / local wall time: {dask / local:.2f}")

        scatter, trip, inside, overhead, sizes = task_overhead(client, graph, args.tasks)
        print(f"overhead per Dask task (median of {args.tasks} one-sweep tasks, one at a time):")
        print(f"  round trip {trip * 1000:.1f} ms, inside the worker {inside * 1000:.1f} ms: "
              f"overhead {overhead * 1000:.1f} ms per task")
        print(f"  scattering the graph once per fit: {scatter * 1000:.1f} ms "
              f"({sizes[0] / 1024:.0f} KiB pickled); one chain's result with 1 sample: "
              f"{sizes[1] / 1024:.0f} KiB pickled")
    finally:
        client.close()
        cluster.close()


if __name__ == "__main__":
    main()

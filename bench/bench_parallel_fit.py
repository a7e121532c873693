"""Wall time of a 1-chain fit against a 2-chain fit of the same graph.

Chains run in threads of their own, so on a machine with two free cores the
2-chain fit should take about as long as the 1-chain fit: twice the work in
about the same time. Prints the medians and the parallel speed-up
(2 x time of one chain / time of two chains; 2.0 is ideal). Never fails.
"""

import os
import platform
import random
import statistics
import time

import _velt

RUNS = 3
# Enough work per chain (about a second) that thread start-up and timer noise
# do not decide the ratio.
SCHEDULE = dict(sweeps=10, burn_sweeps=400, samples_per_chain=20, thinning=1)


def planted_graph(groups=8, size=100, p_in=0.1, p_out=0.005, seed=1):
    """A weighted planted-partition graph, the same on every run."""
    rand = random.Random(seed)
    n = groups * size
    edges = []
    for u in range(n):
        for v in range(u + 1, n):
            if rand.random() < (p_in if u // size == v // size else p_out):
                edges.append((u, v, float(rand.randint(1, 3))))
    return n, edges


def cpu_model():
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def median_wall_time(num_nodes, edges, num_chains):
    """Median wall time, all wall times, and the median ratio CPU time / wall time
    (about the number of chains busy at once; other load on the machine lowers it)."""
    times, busy = [], []
    for run in range(RUNS):
        start, cpu_start = time.perf_counter(), time.process_time()
        _velt.fit_backend(num_nodes, edges, num_chains=num_chains, seed=run, **SCHEDULE)
        times.append(time.perf_counter() - start)
        busy.append((time.process_time() - cpu_start) / times[-1])
    return statistics.median(times), times, statistics.median(busy)


def main():
    num_nodes, edges = planted_graph()
    print(f"machine: {cpu_model()}, {os.cpu_count()} logical CPUs, "
          f"{platform.system()} {platform.release()}, Python {platform.python_version()}")
    print(f"graph: {num_nodes} nodes, {len(edges)} edges; schedule {SCHEDULE}; "
          f"median of {RUNS} runs")
    print(f"load average before: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    one, one_runs, one_busy = median_wall_time(num_nodes, edges, 1)
    two, two_runs, two_busy = median_wall_time(num_nodes, edges, 2)
    for label, median, runs, busy in (("1 chain ", one, one_runs, one_busy),
                                      ("2 chains", two, two_runs, two_busy)):
        print(f"{label}: {median:.3f} s  (runs: {', '.join(f'{t:.3f}' for t in runs)}; "
              f"CPU/wall {busy:.2f})")
    print(f"2-chain time / 1-chain time: {two / one:.2f} (1.00 ideal, 2.00 serial)")
    print(f"parallel speed-up: {2 * one / two:.2f}x of 2.00x")


if __name__ == "__main__":
    main()

"""Sweep throughput, memory and audit share of one MCMC chain.

For each size N (planted-partition graphs of mean degree 10, integer weights
1-3, sqrt(N) planted groups) and each start (sqrt(N) groups in a shuffled
order, or one node per group) it prints sweeps per second, proposals per
second (a sweep makes N proposals and ends with the bookkeeping check), the
share of a sweep that one bookkeeping check takes (the median of five checks
timed on their own right after the sweeps), and the peak resident memory of a fresh process that builds and
sweeps that one graph: in total (ru_maxrss, interpreter and the graph's Python
dicts included) and above what the process held before the sampler was built.
Each run is a child process with a capped address space and a time limit, so a
sampler that cannot fit or finish is reported instead of taking the machine.
Figures are single runs on a shared machine: compare within one run. It never
fails on speed.

    python bench/bench_sweeps.py                       # N = 1000 ... 100000
    python bench/bench_sweeps.py --sizes 1000 --starts singletons
"""

import argparse
import json
import os
import platform
import resource
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from planted_graphs import neighbors_of, planted_edges, shuffled_start, sqrt_groups  # noqa: E402

# Sweeps per timed run by size: the largest graphs are slow per sweep.
DEFAULT_PLAN = {1000: 20, 10000: 5, 50000: 2, 100000: 2}
ADDRESS_LIMIT = 4 << 30  # bytes of address space per child
TIME_LIMIT = 600  # seconds per child
AUDIT_REPEATS = 5  # the audit's time is the median of this many checks


def current_rss_mib():
    with open("/proc/self/statm") as handle:
        return int(handle.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 2**20


def run_one(num_nodes, start, sweeps):
    resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_LIMIT, ADDRESS_LIMIT))
    import _velt

    groups = sqrt_groups(num_nodes)
    neighbors = neighbors_of(num_nodes, planted_edges(num_nodes, groups, seed=num_nodes))
    if start == "sqrt":
        partition = shuffled_start(num_nodes, groups, seed=1)
    else:
        partition = list(range(num_nodes))
    before_mib = current_rss_mib()

    t = time.perf_counter()
    sampler = _velt.MCMC(neighbors, partition, max(partition) + 1, degree_correction=0.5, seed=0)
    construct_s = time.perf_counter() - t
    t = time.perf_counter()
    for _ in range(sweeps):
        sampler.MCMC_sweep(1.0)
    sweep_s = (time.perf_counter() - t) / sweeps
    audits = []
    for _ in range(AUDIT_REPEATS):
        t = time.perf_counter()
        sampler.check_state_bookkeeping(True)
        audits.append(time.perf_counter() - t)
    audit_s = statistics.median(audits)
    peak_mib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024  # KiB on Linux
    return {
        "N": num_nodes, "start": start, "B0": max(partition) + 1, "sweeps": sweeps,
        "construct_s": construct_s, "sweeps_per_s": 1 / sweep_s,
        "proposals_per_s": num_nodes / sweep_s, "audit_share": audit_s / sweep_s,
        "peak_mib": peak_mib, "sampler_mib": peak_mib - before_mib,
        "groups_end": sampler.num_groups,
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", type=int, nargs="*", default=sorted(DEFAULT_PLAN))
    parser.add_argument("--starts", nargs="*", default=["sqrt", "singletons"])
    parser.add_argument("--sweeps", type=int, help="sweeps per timed run (all sizes)")
    parser.add_argument("--one", nargs=3, help=argparse.SUPPRESS)
    args = parser.parse_args()

    if args.one:
        print(json.dumps(run_one(int(args.one[0]), args.one[1], int(args.one[2]))))
        return

    print(f"machine: {platform.platform()}, {os.cpu_count()} cpus, "
          f"Python {platform.python_version()}, load average {os.getloadavg()}")
    print("peak MiB: ru_maxrss of a fresh process; sampler MiB: peak minus the RSS held "
          "before the MCMC was built")
    print(f"{'N':>7} {'start':>10} {'B0':>6} {'sweeps':>6} {'build s':>8} {'sweeps/s':>9} "
          f"{'proposals/s':>12} {'audit %':>8} {'peak MiB':>9} {'sampler MiB':>11} {'B end':>6}")
    for n in args.sizes:
        for start in args.starts:
            sweeps = args.sweeps or DEFAULT_PLAN.get(n, 2)
            try:
                done = subprocess.run(
                    [sys.executable, __file__, "--one", str(n), start, str(sweeps)],
                    capture_output=True, text=True, timeout=TIME_LIMIT)
            except subprocess.TimeoutExpired:
                print(f"{n:>7} {start:>10}   did not finish within {TIME_LIMIT} s", flush=True)
                continue
            if done.returncode != 0:
                reason = (done.stderr.strip().splitlines() or ["?"])[-1]
                print(f"{n:>7} {start:>10}   failed (address space capped at "
                      f"{ADDRESS_LIMIT >> 30} GiB): {reason[:80]}", flush=True)
                continue
            r = json.loads(done.stdout.strip().splitlines()[-1])
            print(f"{r['N']:>7} {r['start']:>10} {r['B0']:>6} {r['sweeps']:>6} "
                  f"{r['construct_s']:>8.2f} {r['sweeps_per_s']:>9.3f} {r['proposals_per_s']:>12.0f} "
                  f"{100 * r['audit_share']:>7.1f}% {r['peak_mib']:>9.1f} {r['sampler_mib']:>11.1f} "
                  f"{r['groups_end']:>6}", flush=True)
    print(f"load average at end: {os.getloadavg()}")


if __name__ == "__main__":
    main()

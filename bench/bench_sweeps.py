"""Sweep throughput, memory and audit share of one MCMC chain.

For each size N (planted-partition graphs of mean degree 10, integer weights
1-3, sqrt(N) planted groups) and each start (sqrt: sqrt(N) groups in a shuffled
order; per100: N / 100 shuffled groups of about 100 nodes, a fixed group size;
minimiser: the partition velt.minimize finds; singletons: one node per group) it
makes --warmup untimed sweeps, then the timed ones, and prints sweeps per second,
proposals per second (a sweep makes N proposals and ends with the bookkeeping
check), the share of a sweep that one bookkeeping check takes at the state the
sweeps reached (the median of five checks timed on their own right after the
sweeps; "audit after" is the number of sweeps made before them), and the peak
resident memory of a fresh process that builds and sweeps that one graph: in
total (ru_maxrss, interpreter and the graph's Python dicts included) and above
what the process held before the sampler was built. The table ends with the
growth of seconds per sweep per decade of N for each start. Each run is a child
process with a capped address space and a time limit, so a sampler that cannot
fit or finish is reported instead of taking the machine. Figures are single runs
on a shared machine: compare within one run. It never fails on speed.

    python bench/bench_sweeps.py                       # N = 1000 ... 100000
    python bench/bench_sweeps.py --sizes 1000 --starts singletons
    python bench/bench_sweeps.py --sizes 10000 100000 --starts per100 minimiser --warmup 17 --sweeps 3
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
from planted_graphs import neighbors_of, planted_edges, sqrt_groups, start_of  # noqa: E402

# Sweeps per timed run by size: the largest graphs are slow per sweep.
DEFAULT_PLAN = {1000: 20, 10000: 5, 50000: 2, 100000: 2}
ADDRESS_LIMIT = 4 << 30  # bytes of address space per child
TIME_LIMIT = 600  # seconds per child
AUDIT_REPEATS = 5  # the audit's time is the median of this many checks


def current_rss_mib():
    with open("/proc/self/statm") as handle:
        return int(handle.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 2**20


def run_one(num_nodes, start, sweeps, warmup, address_limit):
    resource.setrlimit(resource.RLIMIT_AS, (address_limit, address_limit))
    import _velt

    groups = sqrt_groups(num_nodes)
    edges = planted_edges(num_nodes, groups, seed=num_nodes)
    neighbors = neighbors_of(num_nodes, edges)
    if start == "singletons":
        partition = list(range(num_nodes))
    else:
        partition = start_of(start, num_nodes, edges)
    del edges
    before_mib = current_rss_mib()

    t = time.perf_counter()
    sampler = _velt.MCMC(neighbors, partition, max(partition) + 1, degree_correction=0.5, seed=0)
    construct_s = time.perf_counter() - t
    for _ in range(warmup):
        sampler.MCMC_sweep(1.0)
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
        "audit_after": warmup + sweeps, "s_per_sweep": sweep_s,
        "construct_s": construct_s, "sweeps_per_s": 1 / sweep_s,
        "proposals_per_s": num_nodes / sweep_s, "audit_share": audit_s / sweep_s,
        "peak_mib": peak_mib, "sampler_mib": peak_mib - before_mib,
        "groups_end": sampler.num_groups,
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", type=int, nargs="*", default=sorted(DEFAULT_PLAN))
    parser.add_argument("--starts", nargs="*", default=["sqrt", "singletons"],
                        choices=["sqrt", "per100", "minimiser", "singletons"])
    parser.add_argument("--sweeps", type=int, help="sweeps per timed run (all sizes)")
    parser.add_argument("--warmup", type=int, default=0, help="untimed sweeps before the timed ones")
    parser.add_argument("--address-limit-gib", type=float, default=ADDRESS_LIMIT / 2**30,
                        help="address space of each child")
    parser.add_argument("--time-limit", type=float, default=TIME_LIMIT, help="seconds per child")
    parser.add_argument("--one", nargs=5, help=argparse.SUPPRESS)
    args = parser.parse_args()

    if args.one:
        n, start, sweeps, warmup, limit = args.one
        print(json.dumps(run_one(int(n), start, int(sweeps), int(warmup), int(limit))))
        return
    address_limit = int(args.address_limit_gib * 2**30)

    print(f"machine: {platform.platform()}, {os.cpu_count()} cpus, "
          f"Python {platform.python_version()}, load average {os.getloadavg()}")
    print("peak MiB: ru_maxrss of a fresh process; sampler MiB: peak minus the RSS held "
          "before the MCMC was built")
    print(f"{'N':>7} {'start':>10} {'B0':>6} {'sweeps':>6} {'build s':>8} {'sweeps/s':>9} "
          f"{'proposals/s':>12} {'audit %':>8} {'audit after':>11} {'peak MiB':>9} "
          f"{'sampler MiB':>11} {'B end':>6}")
    per_sweep = {}
    for n in args.sizes:
        for start in args.starts:
            sweeps = args.sweeps or DEFAULT_PLAN.get(n, 2)
            try:
                done = subprocess.run(
                    [sys.executable, __file__, "--one", str(n), start, str(sweeps),
                     str(args.warmup), str(address_limit)],
                    capture_output=True, text=True, timeout=args.time_limit)
            except subprocess.TimeoutExpired:
                print(f"{n:>7} {start:>10}   did not finish within {args.time_limit} s",
                      flush=True)
                continue
            if done.returncode != 0:
                reason = (done.stderr.strip().splitlines() or ["?"])[-1]
                print(f"{n:>7} {start:>10}   failed (address space capped at "
                      f"{args.address_limit_gib} GiB): {reason[:80]}", flush=True)
                continue
            r = json.loads(done.stdout.strip().splitlines()[-1])
            print(f"{r['N']:>7} {r['start']:>10} {r['B0']:>6} {r['sweeps']:>6} "
                  f"{r['construct_s']:>8.2f} {r['sweeps_per_s']:>9.3f} {r['proposals_per_s']:>12.0f} "
                  f"{100 * r['audit_share']:>7.1f}% {r['audit_after']:>11} {r['peak_mib']:>9.1f} "
                  f"{r['sampler_mib']:>11.1f} {r['groups_end']:>6}", flush=True)
            per_sweep[(start, n)] = r["s_per_sweep"]
    sizes = sorted(args.sizes)
    for start in args.starts:
        steps = [f"{a}->{b}: {per_sweep[(start, b)] / per_sweep[(start, a)]:.1f}x"
                 for a, b in zip(sizes, sizes[1:])
                 if b == 10 * a and (start, a) in per_sweep and (start, b) in per_sweep]
        if steps:
            print(f"sweep-cost growth per decade, {start} start: " + ", ".join(steps))
    print(f"load average at end: {os.getloadavg()}")


if __name__ == "__main__":
    main()

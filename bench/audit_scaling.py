"""Prints the time of one check-mode audit against the graph size (one group holds every node).

The audit must stay linear in the adjacency: doubling the nodes should about double the time.
Run with the module built: .venv/bin/python bench/audit_scaling.py
"""

import platform
import statistics
import time

import _velt


def ring(num_nodes, reach=3):
    neighbors = [{} for _ in range(num_nodes)]
    for i in range(num_nodes):
        for step in range(1, reach + 1):
            j = (i + step) % num_nodes
            neighbors[i][j] = neighbors[j][i] = 1.0
    return neighbors


def main():
    print(f"machine: {platform.machine()} {platform.processor() or ''}".strip())
    print(f"{'nodes':>8} {'groups':>6} {'median s':>10} {'ns/node':>8}")
    for num_nodes in (25_000, 50_000, 100_000, 200_000):
        for groups in (1, 2):
            # Variations below 1: at concentration 0 block counts above ~9000 make H_M infinite.
            sampler = _velt.MCMC(
                ring(num_nodes),
                [i % groups for i in range(num_nodes)],
                groups,
                variation_in=0.5,
                variation_out=0.5,
            )
            times = []
            for _ in range(5):
                start = time.perf_counter()
                sampler.check_state_bookkeeping()
                times.append(time.perf_counter() - start)
            median = statistics.median(times)
            print(f"{num_nodes:>8} {groups:>6} {median:>10.4f} {median / num_nodes * 1e9:>8.0f}")


if __name__ == "__main__":
    main()

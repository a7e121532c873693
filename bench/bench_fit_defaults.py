"""What velt.fit's default schedule costs, and how far its chains get.

For the shipped Les Miserables network and planted-partition graphs of a few thousand
nodes, runs velt.fit with the default chain count on a short schedule, measures the
sweeps per second of one chain while all chains run, and extrapolates the wall time
of the default schedule (4 chains x 500 sweeps). With --full it also runs the default
schedule itself and prints the number of groups and the R-hat of the description
length and of the group count. Prints the machine's load: figures from a shared
machine are noisy. Never fails.

    python bench/bench_fit_defaults.py [--full] [--sizes 1000,3000] [--model velt]
"""

import argparse
import inspect
import os
import pathlib
import time
import warnings

import networkx as nx
import velt

DATA = pathlib.Path(__file__).resolve().parent.parent / "data" / "les_miserables.csv"
DEFAULTS = {
    name: p.default for name, p in inspect.signature(velt.fit).parameters.items()
    if name in ("chains", "burn", "samples", "sweeps", "thinning")
}
SHORT_SWEEPS = 40


def planted(n, groups=20, mean_degree=10.0, share_in=0.8):
    """A planted-partition graph of n nodes with the given mean degree."""
    size = n // groups
    p_in = mean_degree * share_in / size
    p_out = mean_degree * (1 - share_in) / (n - size)
    return nx.planted_partition_graph(groups, size, p_in, p_out, seed=1)


def sweeps_per_chain(schedule):
    return schedule["burn"] + schedule["samples"] * (schedule["sweeps"] + schedule["thinning"] - 1)


def measure(name, graph, full, model):
    short = dict(DEFAULTS, burn=SHORT_SWEEPS - 1, samples=1, sweeps=1, model=model)
    start = time.perf_counter()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        result = velt.fit(graph, seed=1, progress=False, **short)
    seconds = time.perf_counter() - start
    rate = SHORT_SWEEPS / seconds
    nodes, edges = len(result.nodes), result.graph.num_edges
    default_seconds = sweeps_per_chain(DEFAULTS) / rate
    line = (f"{name:<16} {nodes:>6} nodes {edges:>7} edges  {rate:8.1f} sweeps/s per chain "
            f"({DEFAULTS['chains']} running)  default schedule ~{default_seconds:7.1f} s")
    if full:
        start = time.perf_counter()
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            result = velt.fit(graph, seed=1, progress=False, model=model)
        table = result.diagnostics()
        line += (f"  | ran {time.perf_counter() - start:7.1f} s, MDL groups "
                 f"{result.summary()['mdl_num_groups']}, mean groups "
                 f"{table.loc['num_groups', 'mean']:.1f}, R-hat DL "
                 f"{table.loc['description_length', 'rhat']:.3f}, groups "
                 f"{table.loc['num_groups', 'rhat']:.3f}")
    print(line, flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--full", action="store_true", help="also run the default schedule")
    parser.add_argument("--sizes", default="1000,3000", help="planted graph sizes")
    parser.add_argument("--model", default="velt", help="model name")
    args = parser.parse_args()
    print(f"defaults {DEFAULTS}: {sweeps_per_chain(DEFAULTS)} sweeps per chain; "
          f"{os.cpu_count()} cores, load {os.getloadavg()[0]:.1f}")
    print(f"model {args.model}")
    measure("les_miserables", DATA, args.full, args.model)
    for n in (int(size) for size in args.sizes.split(",") if size):
        measure(f"planted {n}", planted(n), args.full, args.model)
    print(f"load after: {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()

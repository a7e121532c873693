"""Fit the Les Miserables co-appearance network (77 characters, weighted) and print
the summary and the minimum-description-length partition."""

import csv
import pathlib
import sys

import _velt

DATA = pathlib.Path(__file__).resolve().parent.parent / "data" / "les_miserables.csv"


def read_edges(path):
    """Reads a source,target,weight CSV; returns the node names and (u, v, w) triples."""
    index = {}
    edges = []
    with open(path, newline="") as handle:
        for row in csv.DictReader(handle):
            u = index.setdefault(row["source"], len(index))
            v = index.setdefault(row["target"], len(index))
            edges.append((u, v, float(row["weight"])))
    names = sorted(index, key=index.get)
    return names, edges


def main():
    names, edges = read_edges(DATA)
    print(f"{len(names)} nodes, {len(edges)} weighted edges from {DATA.name}")
    result = _velt.fit_backend(
        len(names), edges, model="velt", sweeps=20, burn_sweeps=200, num_chains=2,
        samples_per_chain=50, seed=1, show_progress=True,
    )
    print("summary:")
    for key, value in result.summary().items():
        print(f"  {key}: {value}")
    print(f"MDL: {result.mdl_value():.3f} nats")
    groups = {}
    for name, label in zip(names, result.mdl_partition()):
        groups.setdefault(label, []).append(name)
    print("MDL partition:")
    for label in sorted(groups):
        print(f"  group {label}: {', '.join(groups[label])}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

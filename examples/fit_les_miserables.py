"""Fit the Les Miserables co-appearance network (77 characters, weighted) with the
velt package, print its summary and communities and save the three plots."""

import pathlib
import sys

import velt

DATA = pathlib.Path(__file__).resolve().parent.parent / "data" / "les_miserables.csv"


def main():
    result = velt.fit(DATA, seed=1)
    print(result)
    for k, community in enumerate(result.communities()):
        print(f"group {k}: {', '.join(sorted(community))}")
    print(result.diagnostics())
    for name in ("coincidence", "adjacency", "trace"):
        ax = getattr(result, f"plot_{name}")()
        ax.figure.savefig(f"les_miserables_{name}.png", dpi=120, bbox_inches="tight")
    return 0


if __name__ == "__main__":
    sys.exit(main())

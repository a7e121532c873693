"""The ``velt`` command line: ``velt fit GRAPH [options]`` (also ``python -m velt``).

User errors (an unreadable file, a missing column, a bad number or option) print
one line and exit with status 2, without a traceback; a fit the machine cannot run
(out of memory) prints one line and exits with status 1.
"""

from __future__ import annotations

import argparse
import json
import math
import sys
import warnings
from collections.abc import Sequence
from pathlib import Path
from typing import Any, NoReturn

from velt._fit import fit
from velt._result import FitResult, format_summary

FAILURE = 1
USER_ERROR = 2
INTERRUPTED = 130


class UserError(Exception):
    """A mistake in the command or its input, reported as one line."""


class Failure(Exception):
    """A fit the machine could not run (memory, threads), reported as one line."""


class _Parser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:
        raise UserError(message)


def _parser() -> argparse.ArgumentParser:
    parser = _Parser(prog="velt", description="Stochastic block models fitted by MCMC.")
    commands = parser.add_subparsers(dest="command", required=True, parser_class=_Parser)
    run = commands.add_parser(
        "fit",
        help="fit a graph file and write partitions, samples, summary and plots",
        description="Fit a CSV/TSV edge list (with a header row), GraphML or GML file.",
    )
    run.add_argument("graph", help="path to a .csv, .tsv, .graphml or .gml file")
    run.add_argument("--source", default="source", help="source column (default: source)")
    run.add_argument("--target", default="target", help="target column (default: target)")
    run.add_argument(
        "--weight", default="weight",
        help="weight column or edge attribute; 'none' fits the unweighted graph",
    )
    run.add_argument("--model", default="velt", help="model name (default: velt)")
    run.add_argument(
        "--method", default="single-node",
        help="inference method: single-node (default) or merge-split",
    )
    run.add_argument("--chains", type=int, default=4, help="independent chains (default: 4)")
    run.add_argument("--burn", type=int, default=300, help="warm-up sweeps per chain (300)")
    run.add_argument("--samples", type=int, default=100, help="samples per chain (100)")
    run.add_argument("--sweeps", type=int, default=2, help="sweeps between samples (2)")
    run.add_argument("--thinning", type=int, default=1, help="extra sweeps after a sample, +1 (1)")
    run.add_argument("--seed", type=int, default=None, help="seed (default: drawn, recorded)")
    run.add_argument("--out", type=Path, default=None, help="directory for the output files")
    run.add_argument("--no-progress", action="store_true", help="hide the progress bar")
    return parser


def main(argv: Sequence[str] | None = None) -> int:
    """Runs the command line; returns the exit status."""
    try:
        args = _parser().parse_args(argv)
        return _fit_command(args)
    except UserError as error:
        print(f"velt: error: {error}", file=sys.stderr)
        return USER_ERROR
    except Failure as error:
        print(f"velt: error: {error}", file=sys.stderr)
        return FAILURE
    except KeyboardInterrupt:
        print("velt: interrupted", file=sys.stderr)
        return INTERRUPTED


def _fit_command(args: argparse.Namespace) -> int:
    weight = None if args.weight.lower() == "none" else args.weight
    try:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            result = fit(
                args.graph,
                model=args.model,
                method=args.method,
                weight=weight,
                chains=args.chains,
                burn=args.burn,
                samples=args.samples,
                sweeps=args.sweeps,
                thinning=args.thinning,
                seed=args.seed,
                progress=not args.no_progress,
                source=args.source,
                target=args.target,
            )
    except (OSError, ValueError, TypeError) as error:
        raise UserError(_one_line(error)) from None
    except MemoryError:
        raise Failure(
            "not enough memory for this fit: run fewer chains or samples at a time"
        ) from None
    except RuntimeError as error:
        raise Failure(_one_line(error)) from None
    for warning in caught:
        print(f"velt: warning: {warning.message}", file=sys.stderr)
    print(format_summary(result.summary()))
    print("\nMDL communities:")
    for k, community in enumerate(result.communities()):
        print(f"  {k}: {', '.join(sorted(map(str, community)))}")
    if args.out is not None:
        try:
            written = write_outputs(result, args.out)
        except OSError as error:
            raise UserError(_one_line(error)) from None
        print(f"\nwrote {', '.join(path.name for path in written)} to {args.out}")
    return 0


def _one_line(error: BaseException) -> str:
    if isinstance(error, OSError) and error.strerror and error.filename:
        return f"{error.filename}: {error.strerror.lower()}"
    return " ".join(str(error).split())


def write_outputs(result: FitResult, out: Path) -> list[Path]:
    """Writes partitions, samples, summary, diagnostics and the three plots to ``out``."""
    import pandas as pd

    out.mkdir(parents=True, exist_ok=True)
    written: list[Path] = []

    def path(name: str) -> Path:
        written.append(out / name)
        return out / name

    pd.DataFrame(
        {
            "node": result.nodes,
            "mdl_group": list(result.partition.values()),
            "consensus_group": list(result.consensus.values()),
        }
    ).to_csv(path("partitions.csv"), index=False)
    result.samples.to_csv(path("samples.csv"), index=False)
    path("summary.json").write_text(json.dumps(_json_ready(result.summary()), indent=2) + "\n")
    table = result.diagnostics()
    diagnostics = {name: _json_ready(row.to_dict()) for name, row in table.iterrows()}
    path("diagnostics.json").write_text(json.dumps(diagnostics, indent=2) + "\n")
    _write_plots(result, path)
    return written


def _write_plots(result: FitResult, path: Any) -> None:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    for name, draw in (
        ("coincidence.png", result.plot_coincidence),
        ("adjacency.png", result.plot_adjacency),
        ("trace.png", result.plot_trace),
    ):
        figure = draw().get_figure(root=True)
        if figure is not None:
            figure.savefig(path(name), dpi=120, bbox_inches="tight")
            plt.close(figure)


def _json_ready(values: dict[str, Any]) -> dict[str, Any]:
    # JSON has no NaN or infinity; null says "undefined" to every reader.
    return {
        key: None if isinstance(value, float) and not math.isfinite(value) else value
        for key, value in values.items()
    }

"""The ``velt`` command line: ``velt fit GRAPH [options]`` (also ``python -m velt``).

User errors (an unreadable file, a missing column, a bad number) print one line
and exit with status 2, without a traceback.
"""

from __future__ import annotations

import argparse
import importlib.util
import json
import math
import sys
import warnings
from collections.abc import Sequence
from pathlib import Path
from typing import Any, NoReturn

from velt import __version__
from velt._fit import fit
from velt._names import MODEL_NAMES
from velt._result import FitResult, format_summary
from velt._steps import Steps

USER_ERROR = 2
INTERRUPTED = 130
# The terminal lists this many of the largest groups, each by this many members.
SHOWN_GROUPS = 10
SHOWN_MEMBERS = 8
#: The plot files and the FitResult methods that draw them.
PLOTS = (
    ("coincidence.png", "plot_coincidence"),
    ("adjacency.png", "plot_adjacency"),
    ("trace.png", "plot_trace"),
)
NO_PLOTS = "matplotlib is not installed, so no plots were written (pip install 'velt[plot]')"


class UserError(Exception):
    """A mistake in the command or its input, reported as one line."""


class _Parser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:
        raise UserError(message)


def _parser() -> argparse.ArgumentParser:
    parser = _Parser(
        prog="velt",
        description="Stochastic block models for weighted undirected graphs, fitted by MCMC.",
        epilog="Run 'velt fit --help' for the options of a fit.",
    )
    parser.add_argument("--version", action="version", version=f"velt {__version__}")
    commands = parser.add_subparsers(dest="command", required=True, parser_class=_Parser)
    run = commands.add_parser(
        "fit",
        help="fit a graph file and write partitions, samples, summary and plots",
        description="Fit a CSV/TSV edge list (with a header row), GraphML or GML file; "
        "print the summary and the largest groups, and with --out write every result.",
    )
    run.add_argument("graph", help="path to a .csv, .tsv, .graphml or .gml file")
    run.add_argument("--source", default="source", help="source column (default: source)")
    run.add_argument("--target", default="target", help="target column (default: target)")
    run.add_argument(
        "--weight", default="weight",
        help="weight column or edge attribute, read as edge counts (default: weight, "
        "used when present); 'none' fits the unweighted graph",
    )
    run.add_argument(
        "--model", default="velt", metavar="MODEL",
        help=f"model name, in any case (default: %(default)s): {', '.join(MODEL_NAMES)}",
    )
    run.add_argument(
        "--method", default="merge-split", metavar="METHOD",
        help="how the chains move (default: %(default)s): merge-split samples the groups "
        "the model prefers, each chain started from a quick minimisation; single-node "
        "is the original one-node-at-a-time sampler, which drifts towards one node per "
        "group, kept to repeat fits made with it",
    )
    run.add_argument("--chains", type=int, default=4, help="independent chains (default: 4)")
    run.add_argument(
        "--burn", type=int, default=None,
        help="warm-up sweeps per chain (default: merge-split ends its warm-up when the "
             "description length stops decreasing; single-node makes 300)",
    )
    run.add_argument(
        "--max-time", type=float, default=None,
        help="seconds the fit may take; chains then stop with the samples they have",
    )
    run.add_argument("--samples", type=int, default=100, help="samples per chain (100)")
    run.add_argument(
        "--sweeps", type=int, default=None,
        help="sweeps between samples (default: 2, more on small graphs with merge-split)",
    )
    run.add_argument("--thinning", type=int, default=1, help="extra sweeps after a sample, +1 (1)")
    run.add_argument("--seed", type=int, default=None, help="seed (default: drawn, recorded)")
    run.add_argument("--out", type=Path, default=None, help="directory for the output files")
    run.add_argument("--no-progress", action="store_true", help="hide the progress bars")
    run.add_argument(
        "--quiet", action="store_true",
        help="print the summary only: no group listing, no progress bars",
    )
    return parser


def main(argv: Sequence[str] | None = None) -> int:
    """Runs the command line; returns the exit status."""
    try:
        args = _parser().parse_args(argv)
        return _fit_command(args)
    except UserError as error:
        print(f"velt: error: {error}", file=sys.stderr)
        return USER_ERROR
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
                max_time=args.max_time,
                seed=args.seed,
                progress=not (args.no_progress or args.quiet),
                source=args.source,
                target=args.target,
            )
    except (OSError, ValueError, TypeError) as error:
        raise UserError(_one_line(error)) from None
    for warning in caught:
        print(f"velt: warning: {_command_line_words(str(warning.message))}", file=sys.stderr)
    print(format_summary(result.summary()))
    if not args.quiet:
        print_communities(result, args.out)
    if args.out is not None:
        try:
            written = write_outputs(result, args.out, progress=not (args.quiet or args.no_progress))
        except OSError as error:
            raise UserError(_one_line(error)) from None
        if not args.quiet:
            print(f"\nwrote {', '.join(path.name for path in written)} to {args.out}")
        if not plots_available():
            print(f"velt: note: {NO_PLOTS}", file=sys.stderr)
    return 0


def print_communities(result: FitResult, out: Path | None) -> None:
    """The largest MDL groups, each by its first members in display order."""
    communities = result.communities()
    shown = communities[:SHOWN_GROUPS]
    print(f"\nMDL communities: {len(communities)}, largest first (size: members)")
    for k, community in enumerate(shown):
        names = sorted(map(str, community), key=display_order)
        listed = ", ".join(names[:SHOWN_MEMBERS])
        if len(names) > SHOWN_MEMBERS:
            listed += f", ... (+{len(names) - SHOWN_MEMBERS} more)"
        print(f"  {k} ({len(names)}): {listed}")
    if len(communities) > len(shown) or any(len(c) > SHOWN_MEMBERS for c in shown):
        rest = len(communities) - len(shown)
        more = f"{rest} smaller groups not shown; " if rest > 0 else ""
        where = "partitions.csv lists every node" if out is not None else (
            "--out DIR writes every node's group to partitions.csv")
        print(f"  ({more}{where})")


def display_order(label: str) -> tuple[int, float, str]:
    """Sort key listing numeric-looking labels by value (2 before 10), then the others."""
    try:
        value = float(label)
    except ValueError:
        return (1, 0.0, label)
    return (1, 0.0, label) if math.isnan(value) else (0, value, label)


def _one_line(error: BaseException) -> str:
    if isinstance(error, OSError) and error.strerror and error.filename:
        return f"{error.filename}: {error.strerror.lower()}"
    return _command_line_words(" ".join(str(error).split()))


def _command_line_words(message: str) -> str:
    # The package's messages name its arguments; here the options are what the user typed.
    return message.replace("weight=None", "--weight none")


def write_outputs(result: FitResult, out: Path, progress: bool = False) -> list[Path]:
    """Writes partitions, samples, summary, diagnostics and the three plots to ``out``.

    The plots need matplotlib and are left out without it (see ``plots_available``).
    With ``progress``, a line names each step once the writing takes over a second.
    """
    import pandas as pd

    out.mkdir(parents=True, exist_ok=True)
    written: list[Path] = []

    def path(name: str) -> Path:
        written.append(out / name)
        return out / name

    plots = PLOTS if plots_available() else ()
    with Steps(3 + len(plots), enabled=progress, description="writing results") as steps:
        steps.start("consensus partition")
        pd.DataFrame(
            {
                "node": result.nodes,
                "mdl_group": list(result.partition.values()),
                "consensus_group": list(result.consensus.values()),
            }
        ).to_csv(path("partitions.csv"), index=False)
        steps.start("sample table")
        result.samples.to_csv(path("samples.csv"), index=False)
        steps.start("summary and diagnostics")
        summary = json.dumps(_json_ready(result.summary()), indent=2)
        path("summary.json").write_text(summary + "\n")
        table = result.diagnostics()
        diagnostics = {name: _json_ready(row.to_dict()) for name, row in table.iterrows()}
        path("diagnostics.json").write_text(json.dumps(diagnostics, indent=2) + "\n")
        for name, method in plots:
            steps.start(name.replace(".png", " plot"))
            _write_plot(getattr(result, method)(), path(name))
    return written


def plots_available() -> bool:
    """Whether matplotlib, which draws the plots, is installed."""
    return importlib.util.find_spec("matplotlib") is not None


def _write_plot(ax: Any, path: Path) -> None:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    figure = ax.get_figure(root=True)
    if figure is not None:
        figure.savefig(path, dpi=120, bbox_inches="tight")
        plt.close(figure)


def _json_ready(values: dict[str, Any]) -> dict[str, Any]:
    # JSON has no NaN or infinity; null says "undefined" to every reader.
    return {
        key: None if isinstance(value, float) and not math.isfinite(value) else value
        for key, value in values.items()
    }

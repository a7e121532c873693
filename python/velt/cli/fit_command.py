"""``velt fit GRAPH``: the fit on the command line, its printout and its output files."""

from __future__ import annotations

import argparse
import importlib.util
import json
import sys
import warnings
from pathlib import Path
from typing import TYPE_CHECKING, Any

from velt.cli.output_folder import OutputFolder
from velt.cli.shared import (
    OUTPUT_FILES,
    Failure,
    UserError,
    _command_line_words,
    _json_ready,
    _one_line,
    _signals_held,
    add_graph_arguments,
    print_groups,
    print_weight_candidates,
    weight_and_folder,
)
from velt.cli.steps import Steps
from velt.fitting.fit import fit
from velt.fitting.names import MODEL_NAMES
from velt.results.fit_result import FitResult, format_summary

if TYPE_CHECKING:
    import pandas as pd

#: The plot files and the FitResult methods that draw them.
PLOTS = (
    ("coincidence.png", "plot_coincidence"),
    ("adjacency.png", "plot_adjacency"),
    ("trace.png", "plot_trace"),
)
NO_PLOTS = "matplotlib is not installed, so no plots were written (pip install 'velt[plot]')"


def add_fit_command(commands: Any) -> None:
    """Adds the ``fit`` command and its options to the command line's subparsers."""
    run = commands.add_parser(
        "fit",
        help="fit a graph file and write partitions, samples, summary and plots",
        description="Fit a CSV/TSV edge list (with a header row), GraphML or GML file; "
        "print the summary and the largest groups, and with --out write every result.",
    )
    add_graph_arguments(run)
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
             "description length stops drifting; single-node makes 300)",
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
    run.add_argument(
        "--out", type=Path, default=None,
        help="folder for the output files: new, empty or written by velt before",
    )
    run.add_argument("--no-progress", action="store_true", help="hide the progress bars")
    run.add_argument(
        "--quiet", action="store_true",
        help="print the summary only: no group listing, no progress bars",
    )


def fit_command(args: argparse.Namespace) -> int:
    """Runs ``velt fit`` for parsed arguments; returns the exit status."""
    weight, folder = weight_and_folder(args)
    try:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            result = fit(
                args.graph,
                model=args.model,
                method=args.method,
                weight=weight,
                weight_model=args.weight_model,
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
    except RuntimeError as error:
        raise Failure(_one_line(error)) from None
    for warning in caught:
        print(f"velt: warning: {_command_line_words(str(warning.message))}", file=sys.stderr)
    print(format_summary(result.summary()))
    if not args.quiet:
        print_weight_candidates(result)
        print_communities(result, args.out)
    if folder is not None:
        try:
            written = write_outputs(result, folder, progress=not (args.quiet or args.no_progress))
        except OSError as error:
            raise UserError(_one_line(error)) from None
        if not args.quiet:
            print(f"\nwrote {', '.join(path.name for path in written)} to {args.out}")
        if not plots_available():
            print(f"velt: note: {NO_PLOTS}", file=sys.stderr)
    return 0


def print_communities(result: FitResult, out: Path | None) -> None:
    """The largest MDL groups, each by its first members in display order."""
    print_groups(result.communities(), "MDL communities", out)


def write_outputs(
    result: FitResult, out: Path | OutputFolder, progress: bool = False
) -> list[Path]:
    """Writes partitions, samples, summary, diagnostics and the three plots to ``out``.

    ``out`` is a folder path (checked as ``velt fit --out`` checks it) or an
    ``OutputFolder`` prepared before the fit. Every file is written under a
    temporary name and renamed into place; files of an earlier run there are
    removed first, and ``velt-run.json`` lists the files once all are written.
    The plots need matplotlib and are left out without it (see ``plots_available``).
    With ``progress``, a line names each step once the writing takes over a second.
    In the main thread, SIGINT and SIGTERM wait for the file being written and
    then raise ``KeyboardInterrupt``. Returns the paths written; an ``OSError``
    names the file.
    """
    import pandas as pd

    folder = out if isinstance(out, OutputFolder) else OutputFolder.prepare(out, OUTPUT_FILES)
    with _signals_held():
        folder.begin()
    plots = PLOTS if plots_available() else ()
    with Steps(3 + len(plots), enabled=progress, description="writing results") as steps:
        steps.start("consensus partition")
        partitions = pd.DataFrame(
            {
                "node": result.nodes,
                "mdl_group": list(result.partition.values()),
                "consensus_group": list(result.consensus.values()),
            }
        )
        with _signals_held(), folder.replacing("partitions.csv") as handle:
            partitions.to_csv(handle, index=False)
        steps.start("sample table")
        with _signals_held(), folder.replacing("samples.csv") as handle:
            _flat_samples(result).to_csv(handle, index=False)
        steps.start("summary and diagnostics")
        table = result.diagnostics()
        documents = {
            "summary.json": _json_ready(result.summary()),
            "diagnostics.json": {
                name: _json_ready(row.to_dict()) for name, row in table.iterrows()
            },
        }
        for name, document in documents.items():
            with _signals_held(), folder.replacing(name) as handle:
                handle.write(json.dumps(document, indent=2) + "\n")
        for name, method in plots:
            steps.start(name.replace(".png", " plot"))
            with _signals_held():
                _write_plot(result, method, folder, name)
    with _signals_held():
        folder.finish()
    return [folder.path / name for name in folder.written]


def plots_available() -> bool:
    """Whether matplotlib, which draws the plots, is installed."""
    return importlib.util.find_spec("matplotlib") is not None


def _flat_samples(result: FitResult) -> pd.DataFrame:
    """The sample table with one header row: node columns are "node:<label>"."""
    table = result.samples.copy(deep=False)
    fixed = [name for name, _ in table.columns[: len(table.columns) - len(result.nodes)]]
    table.columns = fixed + [f"node:{node}" for node in result.nodes]
    return table


def _write_plot(result: FitResult, method: str, folder: OutputFolder, name: str) -> None:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    figure = getattr(result, method)().get_figure(root=True)
    if figure is not None:
        try:
            with folder.replacing(name, binary=True) as handle:
                figure.savefig(handle, format="png", dpi=120, bbox_inches="tight")
        finally:
            plt.close(figure)

"""The ``velt`` command line: ``velt fit GRAPH [options]`` and ``velt minimize GRAPH
[options]`` (also ``python -m velt``); a bare ``velt`` prints the commands.

User errors (an unreadable file, a missing column, a bad number or option) print
one line and exit with status 2, without a traceback; a fit the machine cannot run
(out of memory) prints one line and exits with status 1.
"""

from __future__ import annotations

import argparse
import contextlib
import importlib.util
import json
import math
import re
import signal
import sys
import threading
import warnings
from collections.abc import Iterator, Sequence
from pathlib import Path
from typing import TYPE_CHECKING, Any, NoReturn

from velt import __version__
from velt._fit import fit
from velt._names import MODEL_NAMES
from velt._output_folder import OutputFolder
from velt._result import FitResult, format_summary
from velt._steps import Steps

if TYPE_CHECKING:
    import pandas as pd

    from velt._minimize import MinimizeResult

FAILURE = 1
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
TERMINATED = 143
OUTPUT_FILES = (
    "partitions.csv",
    "samples.csv",
    "summary.json",
    "diagnostics.json",
    "coincidence.png",
    "adjacency.png",
    "trace.png",
)


class UserError(Exception):
    """A mistake in the command or its input, reported as one line."""


class Failure(Exception):
    """A fit the machine could not run (memory, threads), reported as one line."""


class _Parser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:
        raise UserError(message)


def _parser() -> argparse.ArgumentParser:
    parser = _Parser(
        prog="velt",
        description="Stochastic block models for weighted undirected graphs, fitted by MCMC.",
        epilog="Run 'velt fit --help' or 'velt minimize --help' for a command's options.",
    )
    parser.add_argument("--version", action="version", version=f"velt {__version__}")
    commands = parser.add_subparsers(
        dest="command", required=True, parser_class=_Parser, title="commands",
        metavar="{fit,minimize}",
    )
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
    from velt._cli_minimize import add_minimize_command

    add_minimize_command(commands)
    return parser


def add_graph_arguments(command: argparse.ArgumentParser) -> None:
    """The graph file and how it is read, shared by ``fit`` and ``minimize``."""
    command.add_argument("graph", help="path to a .csv, .tsv, .graphml or .gml file")
    command.add_argument("--source", default="source", help="source column (default: source)")
    command.add_argument("--target", default="target", help="target column (default: target)")
    command.add_argument(
        "--weight", default="weight",
        help="weight column or edge attribute (default: weight, used when present); "
        "'none' fits the unweighted graph",
    )
    command.add_argument(
        "--weight-model", default="auto", metavar="WEIGHT_MODEL",
        help="how weights are read (default: %(default)s): auto picks the kernel with the "
        "lowest description length among those that hold the weights; counts reads them "
        "as edge counts; or one kernel: exponential, normal, lognormal, geometric, "
        "poisson, binomial",
    )


class Terminated(KeyboardInterrupt):
    """SIGTERM, handled like Ctrl-C: the chains stop and no file is left half written."""


def _terminate(signum: int, frame: Any) -> None:
    raise Terminated


def main(argv: Sequence[str] | None = None) -> int:
    """Runs the command line; returns the exit status.

    0 on success, 1 when the machine cannot run the fit (memory), 2 for a user
    error, 130 after Ctrl-C (SIGINT) and 143 after SIGTERM.
    """
    in_main_thread = threading.current_thread() is threading.main_thread()
    previous = signal.signal(signal.SIGTERM, _terminate) if in_main_thread else None
    try:
        parser = _parser()
        if not (sys.argv[1:] if argv is None else argv):
            # A bare `velt` is someone finding their way: show the commands.
            print(parser.format_help(), end="")
            return 0
        args = parser.parse_args(argv)
        if args.command == "minimize":
            from velt._cli_minimize import minimize_command

            return minimize_command(args)
        return _fit_command(args)
    except UserError as error:
        print(f"velt: error: {error}", file=sys.stderr)
        return USER_ERROR
    except Failure as error:
        print(f"velt: error: {error}", file=sys.stderr)
        return FAILURE
    except MemoryError:
        # Anywhere: the fit, its queries or the files it writes.
        print(
            "velt: error: not enough memory for this fit: run fewer chains or samples at a time",
            file=sys.stderr,
        )
        return FAILURE
    except Terminated:
        print("velt: terminated", file=sys.stderr)
        return TERMINATED
    except KeyboardInterrupt:
        print("velt: interrupted", file=sys.stderr)
        return INTERRUPTED
    finally:
        if previous is not None:
            signal.signal(signal.SIGTERM, previous)


def run() -> NoReturn:
    """The ``velt`` command and ``python -m velt``: runs :func:`main` and exits with its status."""
    try:
        status = main()
    except KeyboardInterrupt as interrupt:  # a signal just as main returned
        status = TERMINATED if isinstance(interrupt, Terminated) else INTERRUPTED
    # The work is done and every file whole: a signal during the interpreter's
    # shutdown must not turn that into a traceback or a death by the signal.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
    sys.exit(status)


def _fit_command(args: argparse.Namespace) -> int:
    weight = None if args.weight.lower() == "none" else args.weight
    folder = None
    if args.out is not None:
        try:
            folder = OutputFolder.prepare(args.out, OUTPUT_FILES)
        except OSError as error:
            raise UserError(f"--out {_one_line(error)}") from None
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


def print_weight_candidates(result: FitResult | MinimizeResult) -> None:
    """The kernels "auto" tried, with their minimised description lengths."""
    candidates = result.weight_choice.candidates
    if not candidates:
        return
    print("\nweight models tried (minimised description length, nats):")
    for kernel, length in sorted(candidates.items(), key=lambda item: item[1]):
        chosen = "  <- chosen" if kernel == result.weight_model else ""
        print(f"  {kernel:<12}{length:12.2f}{chosen}")


def print_communities(result: FitResult, out: Path | None) -> None:
    """The largest MDL groups, each by its first members in display order."""
    print_groups(result.communities(), "MDL communities", out)


def print_groups(communities: list[set[Any]], title: str, out: Path | None) -> None:
    """The largest groups by number (as in partitions.csv) and their first members."""
    shown = communities[:SHOWN_GROUPS]
    print(f"\n{title}: {len(communities)}, numbered by size as in partitions.csv "
          "(group (size): members)")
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
    # The package's messages name its arguments; here the options are what the user
    # typed: weight=None is --weight none, burn=2000 --burn 2000, max_time= --max-time.
    message = message.replace("weight=None", "--weight none")
    return _PYTHON_OPTION.sub(_option_spelling, message)


# An option of velt.fit named in a message, with the value the message suggests.
_PYTHON_OPTION = re.compile(
    r"\b(burn|samples|sweeps|chains|max_time|model|method|seed)=(\"?)([\w.-]*)\2")


def _option_spelling(match: re.Match[str]) -> str:
    option = "--" + match.group(1).replace("_", "-")
    return f"{option} {match.group(3)}" if match.group(3) else option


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


@contextlib.contextmanager
def _signals_held() -> Iterator[None]:
    """Holds SIGINT and SIGTERM for the block, then raises for one that came.

    A file is then written whole or not begun, and no interrupt lands inside
    matplotlib's renderer, which turns it into errors of other kinds.
    """
    if threading.current_thread() is not threading.main_thread():
        yield
        return
    held: list[int] = []
    previous = {
        number: signal.signal(number, lambda caught, frame: held.append(caught))
        for number in (signal.SIGINT, signal.SIGTERM)
    }
    try:
        yield
    finally:
        for number, handler in previous.items():
            signal.signal(number, signal.SIG_DFL if handler is None else handler)
    if signal.SIGTERM in held:
        raise Terminated
    if held:
        raise KeyboardInterrupt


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


def _json_ready(values: dict[str, Any]) -> dict[str, Any]:
    # JSON has no NaN or infinity; null says "undefined" to every reader.
    return {
        key: None if isinstance(value, float) and not math.isfinite(value) else value
        for key, value in values.items()
    }

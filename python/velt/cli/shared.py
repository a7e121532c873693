"""What the ``fit`` and ``minimize`` commands share: the graph arguments, the
errors reported as one line, the listing of groups and the handling of signals
while a file is written."""

from __future__ import annotations

import argparse
import contextlib
import math
import re
import signal
import threading
from collections.abc import Iterator
from pathlib import Path
from typing import TYPE_CHECKING, Any

from velt.cli.output_folder import OutputFolder

if TYPE_CHECKING:
    from velt.results.fit_result import FitResult
    from velt.results.minimize_result import MinimizeResult

# The terminal lists this many of the largest groups, each by this many members.
SHOWN_GROUPS = 10
SHOWN_MEMBERS = 8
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


class Terminated(KeyboardInterrupt):
    """SIGTERM, handled like Ctrl-C: the chains stop and no file is left half written."""


def weight_and_folder(args: argparse.Namespace) -> tuple[str | None, OutputFolder | None]:
    """The weight column a command reads (None for "none") and its prepared
    ``--out`` folder (None without one). A folder is prepared with the names of
    every file a fit writes, so that one an earlier fit wrote keeps none of them."""
    weight = None if args.weight.lower() == "none" else args.weight
    if args.out is None:
        return weight, None
    try:
        return weight, OutputFolder.prepare(args.out, OUTPUT_FILES)
    except OSError as error:
        raise UserError(f"--out {_one_line(error)}") from None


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


def print_weight_candidates(result: FitResult | MinimizeResult) -> None:
    """The kernels "auto" tried, with their minimised description lengths."""
    candidates = result.weight_choice.candidates
    if not candidates:
        return
    print("\nweight models tried (minimised description length, nats):")
    for kernel, length in sorted(candidates.items(), key=lambda item: item[1]):
        chosen = "  <- chosen" if kernel == result.weight_model else ""
        print(f"  {kernel:<12}{length:12.2f}{chosen}")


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


def _json_ready(values: dict[str, Any]) -> dict[str, Any]:
    # JSON has no NaN or infinity; null says "undefined" to every reader.
    return {
        key: None if isinstance(value, float) and not math.isfinite(value) else value
        for key, value in values.items()
    }

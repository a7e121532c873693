"""``velt minimize GRAPH``: the quick point estimate of the groups on the command line.

It prints the estimate and its largest groups as ``velt fit`` does, and with
``--out DIR`` writes ``partitions.csv`` (columns ``node``, ``mdl_group``) and
``summary.json`` into a folder checked and filled as ``velt fit --out`` fills it.
"""

from __future__ import annotations

import argparse
import json
import sys
import warnings
from pathlib import Path
from typing import Any

from velt.cli.output_folder import OutputFolder
from velt.cli.shared import (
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
from velt.fitting.minimize import minimize
from velt.fitting.names import MODEL_NAMES
from velt.results.fit_result import format_summary
from velt.results.minimize_result import MinimizeResult


def add_minimize_command(commands: Any) -> None:
    """Adds the ``minimize`` command and its options to the command line's subparsers."""
    command = commands.add_parser(
        "minimize",
        help="find the groups quickly, without sampling, and write partitions.csv",
        description="Find the partition of least description length that the multilevel "
        "search reaches: a point estimate without uncertainty, fast on large graphs. Print "
        "it and its largest groups; with --out write partitions.csv and summary.json.",
    )
    add_graph_arguments(command)
    command.add_argument(
        "--model", default="velt", metavar="MODEL",
        help=f"model name, in any case (default: %(default)s): {', '.join(MODEL_NAMES)}",
    )
    command.add_argument("--seed", type=int, default=None,
                         help="seed (default: drawn, recorded)")
    command.add_argument(
        "--out", type=Path, default=None,
        help="folder for partitions.csv and summary.json: new, empty or written by velt before",
    )
    command.add_argument("--no-progress", action="store_true", help="hide the progress line")
    command.add_argument("--quiet", action="store_true",
                         help="print the summary only: no group listing, no progress line")


def minimize_command(args: argparse.Namespace) -> int:
    """Runs ``velt minimize`` for parsed arguments; returns the exit status."""
    weight, folder = weight_and_folder(args)
    try:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            estimate = minimize(
                args.graph, model=args.model, weight=weight, seed=args.seed,
                weight_model=args.weight_model,
                progress=not (args.no_progress or args.quiet),
                source=args.source, target=args.target,
            )
    except (OSError, ValueError, TypeError) as error:
        raise UserError(_one_line(error)) from None
    except RuntimeError as error:
        raise Failure(_one_line(error)) from None
    for warning in caught:
        print(f"velt: warning: {_command_line_words(str(warning.message))}",
              file=sys.stderr)
    summary = estimate_summary(estimate)
    print(format_summary(summary))
    if not args.quiet:
        print_weight_candidates(estimate)
        print_groups(estimate.communities(), "Groups", args.out)
    if folder is not None:
        try:
            written = _write(estimate, summary, folder)
        except OSError as error:
            raise UserError(_one_line(error)) from None
        if not args.quiet:
            print(f"\nwrote {', '.join(written)} to {args.out}")
    return 0


def estimate_summary(estimate: MinimizeResult) -> dict[str, Any]:
    """The estimate in one JSON-ready dict: model, seed, groups, description length and its
    terms, and the parameters at which it was scored (``degree_correction`` among them)."""
    return {
        "num_nodes": len(estimate.partition),
        "model": estimate.model,
        "weight_model": estimate.weight_model,
        "weight_model_reason": estimate.weight_choice.reason,
        "weight_model_candidates": dict(estimate.weight_choice.candidates),
        "method": "minimize",
        "seed": estimate.seed,
        "num_groups": estimate.num_groups,
        "description_length": estimate.description_length,
        **estimate.terms,
        **estimate.parameters,
    }


def _write(estimate: MinimizeResult, summary: dict[str, Any], folder: OutputFolder) -> list[str]:
    import pandas as pd

    with _signals_held():
        folder.begin()
    partitions = pd.DataFrame(
        {"node": list(estimate.partition), "mdl_group": list(estimate.partition.values())}
    )
    with _signals_held(), folder.replacing("partitions.csv") as handle:
        partitions.to_csv(handle, index=False)
    with _signals_held(), folder.replacing("summary.json") as handle:
        handle.write(json.dumps(_json_ready(summary), indent=2) + "\n")
    with _signals_held():
        folder.finish()
    return list(folder.written)

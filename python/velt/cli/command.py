"""The ``velt`` command line: ``velt fit GRAPH [options]`` and ``velt minimize GRAPH
[options]`` (also ``python -m velt``); a bare ``velt`` prints the commands.

User errors (an unreadable file, a missing column, a bad number or option) print
one line and exit with status 2, without a traceback; a fit the machine cannot run
(out of memory) prints one line and exits with status 1.
"""

from __future__ import annotations

import argparse
import signal
import sys
import threading
from collections.abc import Sequence
from typing import Any, NoReturn

from velt import __version__
from velt.cli.fit_command import add_fit_command, fit_command
from velt.cli.minimize_command import add_minimize_command, minimize_command
from velt.cli.shared import Failure, Terminated, UserError

FAILURE = 1
USER_ERROR = 2
INTERRUPTED = 130
TERMINATED = 143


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
    add_fit_command(commands)
    add_minimize_command(commands)
    return parser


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
            return minimize_command(args)
        return fit_command(args)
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

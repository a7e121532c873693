"""``python -m velt``: the command line."""

from velt.cli.command import run

run()

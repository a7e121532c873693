"""``python -m velt``: the command line."""

from velt.cli import run

run()

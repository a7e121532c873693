"""The ``velt`` command line (also ``python -m velt``).

``command`` parses the command line and runs ``fit_command`` or
``minimize_command``; ``shared`` holds what both commands use; ``output_folder``
writes a run's files and ``steps`` shows the writing's progress.
"""

from velt.cli.command import main, run

__all__ = ["main", "run"]

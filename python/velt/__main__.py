"""``python -m velt``: the command line."""

import sys

from velt.cli import main

sys.exit(main())

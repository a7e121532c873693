"""Shared test set-up: lets tests import the pure-Python reference helpers."""

import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

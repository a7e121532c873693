"""Shared test set-up: lets tests import the pure-Python reference helpers."""

import pathlib
import signal
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

# A shell without job control starts background commands with SIGINT ignored, and
# Python then keeps it ignored: the interrupt tests would wait for a Ctrl-C that
# never arrives. Tests and the children they start get the usual handler.
if signal.getsignal(signal.SIGINT) is signal.SIG_IGN:
    signal.signal(signal.SIGINT, signal.default_int_handler)

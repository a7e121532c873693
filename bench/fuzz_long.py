"""A long fuzz run through every Python entry, beyond the 3 000 inputs of ./test.sh.

Runs the harness of tests/fuzz with fresh seeds (a different base than the test
command's, so new inputs are tried) and prints how many inputs ran, how many
ended the interpreter (each named with the call that did it) and the inputs per
second. Against the sanitized module every memory error or undefined behaviour
ends its child too and is reported the same way.

    python bench/fuzz_long.py                              # 50 000 inputs, base seed "long"
    python bench/fuzz_long.py --inputs 200000 --seed night2
    source tools/bootstrap.sh && velt_with_asan python bench/fuzz_long.py --inputs 20000
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fuzz"))

import fuzz_harness  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--inputs", type=int, default=50000)
    parser.add_argument("--seed", default="long")
    parser.add_argument("--batch", type=int, default=200)
    parser.add_argument("--jobs", type=int, default=2)
    args = parser.parse_args()
    start = time.monotonic()
    ended = fuzz_harness.fuzz(args.inputs, args.seed, args.batch, args.jobs)
    seconds = time.monotonic() - start
    print(f"{args.inputs / seconds:.0f} inputs per second on {args.jobs} workers")
    return 1 if ended else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env bash
# Runs every test: sets up the machine, builds the module and the C++ tests, runs
# ctest, pytest and the fuzz harness (the Python entries, then 500 command-line
# runs) on the release build, builds the documentation (warnings as errors, so a
# broken worked example fails), then the same suites on
# an AddressSanitizer + UndefinedBehaviorSanitizer build (C++ suites, the Python
# suite against the instrumented module, the fuzz harness) and the parallel fits
# under ThreadSanitizer. Any failure or sanitizer report fails the run. Extra
# arguments go to pytest. It installs Python packages only: the type checker that
# needs Node.js runs in the opt-in tools/check_typing.sh.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/tools/bootstrap.sh"
start=$SECONDS
cd "$VELT_ROOT"

velt_install_requirements test
velt_install_gtest
velt_build ON
echo "== C++ tests"
ctest --test-dir "$VELT_BUILD_DIR" --output-on-failure -j 2
echo "== Python tests"
python -m pytest -q tests/python "$@"
echo "== fuzz (release module)"
python tests/fuzz/fuzz_harness.py --inputs 3000
echo "== fuzz the command line (500 runs of velt fit, each in a child process)"
python tests/fuzz/fuzz_harness.py --entries fuzz_cli:ENTRIES --inputs 500
echo "== documentation (warnings are errors; runs the worked example)"
python -m sphinx -W --keep-going -E -q -b html docs build/docs
echo "   open build/docs/index.html"

velt_build_sanitized asan address,undefined
echo "== C++ tests under AddressSanitizer + UndefinedBehaviorSanitizer"
ctest --test-dir build/asan --output-on-failure -j 2
echo "== Python tests against the AddressSanitizer + UndefinedBehaviorSanitizer module"
velt_with_asan python -m pytest -q tests/python "$@"
echo "== fuzz (AddressSanitizer + UndefinedBehaviorSanitizer module)"
velt_with_asan python tests/fuzz/fuzz_harness.py --inputs 3000

velt_build_sanitized tsan thread test_fitting
echo "== ThreadSanitizer: multi-chain fits with the progress display"
build/tsan/test_fitting --gtest_brief=1

echo "== all tests passed in $((SECONDS - start)) s"

#!/usr/bin/env bash
# Runs every test: sets up the machine, builds the module and the C++ tests, then
# runs ctest and pytest. Fails when either suite fails.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/tools/bootstrap.sh"
velt_install_gtest
velt_build ON
echo "== C++ tests"
ctest --test-dir "$VELT_BUILD_DIR" --output-on-failure -j 2
echo "== Python tests"
cd "$VELT_ROOT"
python -m pytest -q tests/python "$@"

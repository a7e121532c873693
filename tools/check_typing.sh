#!/usr/bin/env bash
# The opt-in typing step: installs basedpyright (a checker that brings its own
# Node.js runtime, which ./test.sh does without) and runs the typing tests with
# both checkers against the installed package and the stubs of _velt.
#   tools/check_typing.sh       after ./test.sh, or on its own
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bootstrap.sh"
cd "$VELT_ROOT"
velt_install_requirements typing
velt_build OFF
python -m pytest -q tests/python/test_velt_typing.py "$@"

#!/usr/bin/env bash
# The main job: sets up the machine, builds the module, then fits the Les Miserables
# co-appearance network shipped in data/ with the progress display.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/tools/bootstrap.sh"
velt_build OFF
cd "$VELT_ROOT"
python examples/fit_les_miserables.py "$@"

#!/usr/bin/env bash
# The main job: sets up the machine, builds and installs velt, then fits the Les
# Miserables co-appearance network shipped in data/ and writes its partitions,
# samples, summary and plots to results/les_miserables/.
#   ./run.sh                  the main job
#   ./run.sh --seed 7 ...     the main job with further `velt fit` options
#   ./run.sh fit GRAPH ...    any `velt` command
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/tools/bootstrap.sh"
velt_install_requirements run
velt_build OFF
cd "$VELT_ROOT"
if [ "${1:-}" = "fit" ] || [ "${1:-}" = "-h" ] || [ "${1:-}" = "--help" ]; then
  exec velt "$@"
fi
exec velt fit data/les_miserables.csv --out results/les_miserables "$@"

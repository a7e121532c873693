#!/usr/bin/env bash
# The main job: sets up the machine, builds and installs velt, then fits the Les
# Miserables co-appearance network shipped in data/ and writes its partitions,
# samples, summary and plots to results/les_miserables/.
#   ./run.sh                       the main job
#   ./run.sh --seed 7 ...          the main job with further `velt fit` options
#   ./run.sh fit|minimize GRAPH    any `velt` command
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/tools/bootstrap.sh"
velt_install_requirements run
velt_build OFF
cd "$VELT_ROOT"
case "${1:-}" in
  fit | minimize | -h | --help | --version) exec velt "$@" ;;
esac
# A fixed seed gives the same groups on every run (--seed N varies it; the last
# of two --seed options wins). Twice the default sampling, 200 samples 52 sweeps
# apart per chain, keeps R-hat under 1.05 on each of the seeds 1 to 8.
main_job=(data/les_miserables.csv --out results/les_miserables --seed 1 --samples 200 --sweeps 52)
echo "== velt fit ${main_job[*]}${*:+ $*}"
exec velt fit "${main_job[@]}" "$@"

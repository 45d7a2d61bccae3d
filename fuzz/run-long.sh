#!/usr/bin/env bash
# Long fuzzing runs: every target (or the ones named) for SECONDS each, JOBS
# at a time, the corpora kept between runs in DIR, outside the repository.
#
#   fuzz/run-long.sh [-t SECONDS] [-j JOBS] [-d DIR] [TARGET ...]
#     -t  seconds per target (default 3600)
#     -j  targets at once (default 4)
#     -d  corpora, findings and logs (default $HOME/.cache/selfshow-fuzz)
#
# Findings are left in DIR/findings; keep each fixed one as a regression
# case in tests/reliability/cases/TARGET/.  The summary of every run is
# appended to DIR/summary.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
. fuzz/common.sh

seconds=3600
jobs=4
dir=${HOME:-/tmp}/.cache/selfshow-fuzz
while getopts "t:j:d:" opt; do
  case $opt in
    t) seconds=$OPTARG ;;
    j) jobs=$OPTARG ;;
    d) dir=$OPTARG ;;
    *) sed -n '2,14p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
targets=("$@")
((${#targets[@]})) || targets=("${fuzz_targets[@]}")
dir=$(mkdir -p "$dir" && cd "$dir" && pwd)
build=${SELFSHOW_FUZZ_BUILD:-build-fuzz}

fuzz_build "$build"
fuzz_seeds "${SELFSHOW_BUILD:-build}" "$dir/seeds" >/dev/null

fuzz_runall "$build" "$seconds" "$jobs" "$dir" "${targets[@]}"
status=0
for target in "${fuzz_failed[@]}"; do
  echo "fuzz_$target found a fault: see $dir/logs/$target.log and $dir/findings/"
  status=1
done
{
  echo "$(date '+%F %T') $(git rev-parse --short HEAD 2>/dev/null || echo '?'), $seconds s per target"
  for target in "${targets[@]}"; do fuzz_summary "$target" "$dir/logs/$target.log"; done
  for target in "${targets[@]}"; do fuzz_tally "$target" "$dir/logs/$target.log"; done
} | tee -a "$dir/summary.txt"
exit $status

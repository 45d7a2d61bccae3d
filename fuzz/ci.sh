#!/usr/bin/env bash
# CI's fuzzing step: builds the fuzz targets with clang (AddressSanitizer,
# UndefinedBehaviorSanitizer, libFuzzer), seeds them from the tests' own
# fixtures and runs every target for a bounded time, several at a time (half
# the processors, from two to six); fails on any finding.
# SELFSHOW_FUZZ_SECONDS sets the time per target.
set -euo pipefail
cd "$(dirname "$0")/.."
. fuzz/common.sh

seconds=${SELFSHOW_FUZZ_SECONDS:-24}
cores=$(nproc)
jobs=$(( cores / 2 < 2 ? 2 : cores / 2 > 6 ? 6 : cores / 2 ))
build=${SELFSHOW_FUZZ_BUILD:-build-fuzz}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fuzz_build "$build"
fuzz_seeds "${SELFSHOW_BUILD:-build}" "$work/seeds" >/dev/null

fuzz_runall "$build" "$seconds" "$jobs" "$work" "${fuzz_targets[@]}"

echo "Fuzzing, ${seconds} s per target:"
for target in "${fuzz_targets[@]}"; do fuzz_summary "$target" "$work/logs/$target.log"; done
if ((${#fuzz_failed[@]})); then
  for target in "${fuzz_failed[@]}"; do
    echo "=== fuzz target $target found a fault:"
    grep -v '^#\|^INFO\|^ *"' "$work/logs/$target.log" | tail -60
    for f in "$work/findings/$target"-*; do
      [ -f "$f" ] || continue
      echo "--- input $(basename "$f") (base64):"
      base64 -w 76 "$f" | head -40
    done
  done
  echo "fuzzing: $(( ${#fuzz_targets[@]} - ${#fuzz_failed[@]} )) passed, ${#fuzz_failed[@]} failed"
  exit 1
fi
echo "fuzzing: ${#fuzz_targets[@]} passed, 0 failed"

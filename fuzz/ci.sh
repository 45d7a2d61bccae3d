#!/usr/bin/env bash
# CI's fuzzing step: builds the fuzz targets with clang (AddressSanitizer,
# UndefinedBehaviorSanitizer, libFuzzer), seeds them from the tests' own
# fixtures and runs every target for a bounded time, two at a time; fails on
# any finding.  SELFSHOW_FUZZ_SECONDS sets the time per target.
set -euo pipefail
cd "$(dirname "$0")/.."
. fuzz/common.sh

seconds=${SELFSHOW_FUZZ_SECONDS:-24}
jobs=2
build=${SELFSHOW_FUZZ_BUILD:-build-fuzz}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fuzz_build "$build"
fuzz_seeds "${SELFSHOW_BUILD:-build}" "$work/seeds" >/dev/null

for target in "${fuzz_targets[@]}"; do
  while (( $(jobs -rp | wc -l) >= jobs )); do wait -n || true; done
  ( rc=0
    fuzz_run "$build" "$target" "$seconds" "$work/corpus/$target" "$work/seeds" "$work/findings" \
      "$work/$target.log" || rc=$?
    echo $rc >"$work/$target.rc" ) &
done
wait
failed=()
for target in "${fuzz_targets[@]}"; do
  [ "$(cat "$work/$target.rc" 2>/dev/null)" = 0 ] || failed+=("$target")
done

echo "Fuzzing, ${seconds} s per target:"
for target in "${fuzz_targets[@]}"; do fuzz_summary "$target" "$work/$target.log"; done
if ((${#failed[@]})); then
  for target in "${failed[@]}"; do
    echo "=== fuzz target $target found a fault:"
    grep -v '^#\|^INFO\|^ *"' "$work/$target.log" | tail -60
    for f in "$work/findings/$target"-*; do
      [ -f "$f" ] || continue
      echo "--- input $(basename "$f") (base64):"
      base64 -w 76 "$f" | head -40
    done
  done
  echo "fuzzing: $(( ${#fuzz_targets[@]} - ${#failed[@]} )) passed, ${#failed[@]} failed"
  exit 1
fi
echo "fuzzing: ${#fuzz_targets[@]} passed, 0 failed"

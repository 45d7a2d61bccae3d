#!/usr/bin/env bash
# Builds everything with the tests and runs every test.  The build directory
# is build/ (or SELFSHOW_BUILD); the options that matter are set on every run,
# so whatever was configured there before, the tests are built and run.
# Extra arguments go to cmake's configure step (after ours, so they win).
# Then the browser tests (scripts/webtest.sh), unless SELFSHOW_WEBTESTS=0.
# Fails when a test fails and when no test ran at all.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/packages.sh
build=${SELFSHOW_BUILD:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSELFSHOW_TESTS=ON "$@" >/dev/null
cmake --build "$build"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$(nproc)" | tee "$log"
count=$(sed -n 's/.* tests passed, 0 tests failed out of \([0-9]*\)$/\1/p' "$log")
summary="all ${count:-?} tests passed in $build/"
if [ "${SELFSHOW_WEBTESTS:-1}" != 0 ]; then
  SELFSHOW_BUILD=$build scripts/webtest.sh | tee "$log"
  web=$(sed -n 's/^. pass \([0-9]*\)$/\1/p' "$log" | tail -1)
  [ "${web:-0}" -gt 0 ] || { echo "scripts/test.sh: no browser test ran"; exit 1; }
  summary="$summary, and all $web browser tests"
fi
echo "scripts/test.sh: $summary"

#!/usr/bin/env bash
# Builds everything with the tests and runs every test.  The build directory
# is build/ (or SELFSHOW_BUILD); the options that matter are set on every run,
# so whatever was configured there before, the tests are built and run.
# Extra arguments go to cmake's configure step (after ours, so they win).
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
echo "scripts/test.sh: all ${count:-?} tests passed in $build/"

#!/usr/bin/env bash
# The long-play test at full length: an animation played for 100 000 frames
# (or FRAMES) from the frame cache and from the file, with flat memory and the
# same frames in every pass.  CI plays 10 000.
set -euo pipefail
cd "$(dirname "$0")/.."
frames=${1:-100000}
build=${SELFSHOW_BUILD:-build}
scripts/packages.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target test_reliability
SELFSHOW_LONGPLAY_FRAMES=$frames "$build/tests/test_reliability" --gtest_filter='LongPlay.*'

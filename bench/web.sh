#!/usr/bin/env bash
# The browser's figures of BENCHMARKS.md (bench/web.mjs): the benchmark
# build for the native run and the 640x480 FLC of bench/inputs.cpp, the test
# build for the packer and the 1 MB PNG (tests/web/fixtures.cpp), the
# viewer for the browser (scripts/web.sh), and a second browser build without
# Asyncify (build-web-noasync) to tell what Asyncify costs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/packages.sh bench
scripts/packages.sh web
build=${SELFSHOW_BUILD:-build}
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSELFSHOW_BENCH=ON -DSELFSHOW_TESTS=OFF >/dev/null
cmake --build build-bench --target selfshow_bench selfshow-run
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSELFSHOW_TESTS=ON >/dev/null
cmake --build "$build" --target selfshow-pack webfixtures
scripts/web.sh
export NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs
emcmake cmake -S . -B build-web-noasync -G Ninja -DCMAKE_BUILD_TYPE=Release -DSELFSHOW_WEB_ASYNCIFY=OFF \
  -DSELFSHOW_WEB_OUT="$(pwd)/build-web-noasync/out" >/dev/null
cmake --build build-web-noasync
(cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
inputs=$(mktemp -d)
trap 'rm -rf "$inputs"' EXIT
build-bench/bench/selfshow_bench --write-inputs "$inputs"
"$build/tests/webfixtures" --bench "$inputs/web" >/dev/null
echo "CPU: $(lscpu | sed -n 's/^Model name: *//p' | head -1); $(chromium --version 2>/dev/null || true)"
echo
ffmpeg -v error -nostdin -i "$inputs/flc640.flc" -f gif "$inputs/flc640.gif"
node bench/web.mjs build-bench/selfshow-run "$build/selfshow-pack" "$build/lib/selfshow/selfshow.html" \
  build-web-noasync/out/lib/selfshow/selfshow.html "$inputs/flc640.flc" "$inputs/web/photo1m.png" \
  "$inputs/rgb4096.png" "$inputs/flc640.gif"

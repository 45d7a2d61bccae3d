#!/usr/bin/env bash
# Builds everything, packs the demo picture into a self-displaying
# executable and runs it: in a window when there is a display, otherwise
# headless, once, with a capture of what it shows.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/packages.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DSELFSHOW_TESTS=OFF >/dev/null
cmake --build build
build/selfshow-pack build/demo/demo.png -o build/demo.exe
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  build/demo.exe
else
  rm -rf out/demo && mkdir -p out/demo
  SELFSHOW_MACHINE="display=headless shots=out/demo" build/demo.exe /T </dev/null
  echo "No display: the demo ran headless; its $(ls out/demo | wc -l) frames are in $(pwd)/out/demo/"
fi

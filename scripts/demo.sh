#!/usr/bin/env bash
# Builds the programs, packs the demo picture into a self-displaying
# executable and runs it: in a window when there is a display, otherwise
# headless, once, with a capture of what it shows.  It shares build/ and its
# settings with scripts/test.sh, so neither rebuilds the other's work.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/packages.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSELFSHOW_TESTS=ON >/dev/null
cmake --build build --target selfshow selfshow-pack selfshow-run demo
build/selfshow-pack build/demo/demo.png -o build/demo.exe
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  build/demo.exe
else
  rm -rf out/demo && mkdir -p out/demo
  SELFSHOW_MACHINE="display=headless shots=out/demo" build/demo.exe /T </dev/null
  n=$(ls out/demo | wc -l)
  if [ "$n" = 1 ]; then what="capture is"; else what="$n captures are"; fi
  echo "No display: the demo ran headless; its $what in $(pwd)/out/demo/"
fi

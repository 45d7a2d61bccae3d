#!/usr/bin/env bash
# Builds the programs and every target's stub this machine can build (the
# Windows stub with MinGW-w64, the page with emscripten: scripts/web.sh), so
# that the README's packing lines work; packs the demo picture into a
# self-displaying executable and runs it: in a window when there is a
# display, otherwise headless, once, with a capture of what it shows.  It
# shares build/ and its settings with scripts/test.sh, so neither rebuilds
# the other's work.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/packages.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSELFSHOW_TESTS=ON >/dev/null
targets=(selfshow selfshow-pack selfshow-run demo)
# (the Windows stub's build is there when cmake found MinGW-w64)
if ninja -C build -t targets all 2>/dev/null | grep -q '^windows-stub:'; then targets+=(windows-stub); fi
cmake --build build --target "${targets[@]}"
scripts/web.sh >/dev/null || echo "scripts/demo.sh: no stub for the web target: scripts/web.sh failed" >&2
build/selfshow-pack --list-targets
build/selfshow-pack build/demo/demo.png -o build/demo-picture
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  build/demo-picture
else
  rm -rf out/demo && mkdir -p out/demo
  SELFSHOW_MACHINE="display=headless shots=out/demo" build/demo-picture /T </dev/null
  n=$(ls out/demo | wc -l)
  if [ "$n" = 1 ]; then what="capture is"; else what="$n captures are"; fi
  echo "No display: the demo ran headless; its $what in $(pwd)/out/demo/"
fi

#!/usr/bin/env bash
# Builds the viewer for the browser with emscripten (Debian's emscripten
# package) in build-web/ (or SELFSHOW_WEB_BUILD), and puts its pages into
# the build of the other programs (build/ or SELFSHOW_BUILD):
# lib/selfshow/selfshow.html, the stub that selfshow-pack --target web fills
# with a payload, and web/index.html, the player.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/packages.sh web
build=${SELFSHOW_BUILD:-build}
webbuild=${SELFSHOW_WEB_BUILD:-build-web}
# emscripten's JavaScript optimiser needs Debian's acorn, which a node that
# is not Debian's own does not find by itself.
export NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs
emcmake cmake -S . -B "$webbuild" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DSELFSHOW_WEB_OUT="$(pwd)/$build" >/dev/null
cmake --build "$webbuild" -j"${SELFSHOW_JOBS:-$(nproc)}"

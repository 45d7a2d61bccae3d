#!/usr/bin/env bash
# Builds the viewer for the browser with emscripten (Debian's emscripten
# package) in build-web/ (or SELFSHOW_WEB_BUILD), and puts its pages beside
# the other programs: BUILD/web/selfshow.html, which selfshow-pack --target
# web fills with a payload, and BUILD/web/index.html, the player (BUILD is
# build/ or SELFSHOW_BUILD).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/packages.sh web
build=${SELFSHOW_BUILD:-build}
webbuild=${SELFSHOW_WEB_BUILD:-build-web}
# emscripten's JavaScript optimiser needs Debian's acorn, which a node that
# is not Debian's own does not find by itself.
export NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs
emcmake cmake -S . -B "$webbuild" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DSELFSHOW_WEB_OUT="$(pwd)/$build/web" >/dev/null
cmake --build "$webbuild" -j"${SELFSHOW_JOBS:-$(nproc)}"

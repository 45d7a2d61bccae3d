#!/usr/bin/env bash
# Installs the Debian packages the build, the demo and the tests need (the
# format libraries the packer converts with, and lcms2 for its colours; the
# encoders the tests make their pictures with, the reference decoders they
# compare with, and colord's ICC profiles; scdoc for the manual pages, man,
# dpkg-dev and lintian for the test of the installed programs and their
# Debian package);
# `scripts/packages.sh bench` adds those of the benchmarks (BENCHMARKS.md),
# `scripts/packages.sh web` those of the browser build and its tests.
# libavcodec-dev (the FLIC decoder) and libstb-dev's stb_image (Targa, PPM)
# are also the reference decoders of the fuzz harness (its targets and the
# replay of their findings); the viewer never links them.  selfshow-run
# --export writes with libwebp-dev's libwebpmux and libimagequant-dev, and
# loads libavformat (libavformat-dev brings it) for videos.
set -euo pipefail
packages=(cmake ninja-build g++ clang clang-format libclang-rt-dev pkg-config
          libgtest-dev libbenchmark-dev libpng-dev zlib1g-dev libsdl2-dev
          libjpeg62-turbo-dev libgif-dev libwebp-dev liblcms2-dev libstb-dev libdeflate-dev libavcodec-dev libavutil-dev
          libtiff-dev libheif-dev libjxl-dev librsvg2-dev libavformat-dev libswscale-dev libimagequant-dev
          python3 python3-pil ffmpeg xvfb x11-apps imagemagick xdotool
          libjpeg-turbo-progs gifsicle webp colord-data libheif-examples libavif-bin libjxl-tools libtiff-tools
          librsvg2-bin liblcms2-utils
          g++-mingw-w64-x86-64 libz-mingw-w64-dev wine wine64
          scdoc man-db groff-base dpkg-dev file lintian)
case "${1:-}" in
bench)
  packages+=(libspng-dev hyperfine time) ;;
web)
  # The browser build and its tests: emscripten, Chromium, and node with npm
  # for the test driver (a node of another origin, with its npm, will do).
  packages+=(emscripten chromium zopfli)
  command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm) ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

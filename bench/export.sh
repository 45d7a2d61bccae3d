#!/usr/bin/env bash
# selfshow-run --export beside ffmpeg on the 640x480 FLC of 500 frames that
# selfshow_bench generates (flc640x500.flc, 70 ms a frame): the time of the
# whole process (hyperfine, mean ± σ) and the size of the file, for GIF
# (ffmpeg's default conversion, `ffmpeg -i same.flc same.gif`), APNG, WebP
# and MP4 (ffmpeg with the same kind of output: APNG, lossless WebP, H.264
# at the same constant rate factor); then the quantisers' table of
# bench/quantise.cpp.
# Usage: bench/export.sh [BUILD_DIR]   (a build configured with -DSELFSHOW_BENCH=ON)
set -euo pipefail
me=export.sh
. "$(dirname "$0")/common.sh"
build=$(realpath "${1:-build-bench}")
run=$build/selfshow-run
needs "$run" "$build/bench/selfshow_bench" "$build/bench/quantise_bench" -- hyperfine ffmpeg
inputs "$build/bench/selfshow_bench"
in=flc640x500.flc
export SELFSHOW_MACHINE=""

kb() { echo $(( $(stat -c %s "$1") / 1024 )); }

echo "### Export of a 640x480 FLC of 500 frames (hyperfine, mean ± σ in ms; sizes in KiB)"
echo
echo "| format | ours ms | ffmpeg ms | ffmpeg / ours | ours KiB | ffmpeg KiB | ffmpeg / ours |"
echo "|---|---:|---:|---:|---:|---:|---:|"
row() { # name, our output, ffmpeg's output, ffmpeg's options
  hyperfine -N --style none --warmup 1 --min-runs 5 --export-json t.json \
    "$run --export ours.$2 $in" "ffmpeg -v error -y -nostdin -i $in $4 ffmpeg.$3" >/dev/null 2>>hyperfine.log ||
    { cat hyperfine.log >&2; return 1; }
  echo "| $1 | $(meanms t.json 0 0) | $(meanms t.json 1 0) | $(ratio t.json) | $(kb ours.$2) | $(kb ffmpeg.$3) |" \
       "$(/usr/bin/python3 -c "print('%.2fx' % ($(stat -c %s ffmpeg.$3) / $(stat -c %s ours.$2)))") |"
}
row "GIF (\`ffmpeg -i $in out.gif\`)" gif gif ""
row "APNG (\`-f apng -plays 0\`)" png apng "-f apng -plays 0"
row "WebP, lossless (\`-c:v libwebp_anim -lossless 1\`)" webp webp "-c:v libwebp_anim -lossless 1 -loop 0"
row "MP4, H.264 (\`-c:v libx264 -crf 10 -pix_fmt yuv420p\`)" mp4 mp4 "-c:v libx264 -crf 10 -pix_fmt yuv420p"

echo
echo "### Quantising a true-colour screen for GIF (PSNR against the picture, time)"
echo
"$build/bench/quantise_bench"

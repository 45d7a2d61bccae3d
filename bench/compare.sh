#!/usr/bin/env bash
# Whole processes side by side, on the inputs selfshow_bench generates:
#   - selfshow-run headless with /T on the 4096x4096 PNG against a minimal
#     libpng decode (bench/pngdecode.cpp);
#   - unpaced playback of the FLIC animations (/S0 /L1) against
#     `ffmpeg -f null` on the same files;
#   - the start-up of a 32x32 PNG shown with /T (target: under 10 ms);
#   - peak resident memory of a still-picture and of animation runs against
#     their limits (picture + 16 MiB; file + video memory + 16 MiB);
#   - the speed targets, as time ratios ours / peer on two pinned CPUs
#     (BENCH_CPUS, default the last two): the 500-frame FLC from the frame
#     cache against ffmpeg and against /NOXMS, the whole PNG runs against
#     libpng and against reading the file and writing the picture's memory,
#     packing a 6000x4000 JPEG against djpeg, converting a 200-frame GIF to
#     FLC against ffmpeg's decode of it.
# Usage: bench/compare.sh [BUILD_DIR]   (a build configured with -DSELFSHOW_BENCH=ON)
set -euo pipefail
me=compare.sh
. "$(dirname "$0")/common.sh"
build=$(realpath "${1:-build-bench}")
run=$build/selfshow-run
bench=$build/bench/selfshow_bench
pngdecode=$build/bench/pngdecode
needs "$run" "$bench" "$pngdecode" -- hyperfine ffmpeg /usr/bin/time cjpeg djpeg taskset
inputs "$bench"
export SELFSHOW_MACHINE="display=headless"
vram_mib=8    # the emulated card's video memory (vram=8, the default)

# (hyperfine's remarks on outliers go to hyperfine.log)
hf() {
  hyperfine -N --style basic --warmup 3 --min-runs 15 --export-json "$1" "${@:2}" >/dev/null 2>>hyperfine.log ||
    { cat hyperfine.log >&2; return 1; }
}
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null </dev/null | tail -1; }   # KiB

echo "### Whole processes (hyperfine, mean ± σ in ms)"
echo
echo "| run | ours | peer | peer / ours |"
echo "|---|---:|---:|---:|"
# (--full-size: the picture as it is, only checked, not scaled to the screen)
hf png.json "$run --full-size rgb4096.png /T" "$pngdecode rgb4096.png"
echo "| 4096x4096 RGB PNG: \`selfshow-run --full-size rgb4096.png /T\` vs libpng \`pngdecode\` | $(meanms png.json 0) | $(meanms png.json 1) | $(ratio png.json) |"
for anim in fli320.fli flc640.flc flc800x16.flc; do
  hf anim.json "$run $anim /S0 /L1" "ffmpeg -v error -nostdin -i $anim -f null -"
  echo "| $anim unpaced: \`selfshow-run $anim /S0 /L1\` vs \`ffmpeg -f null\` | $(meanms anim.json 0) | $(meanms anim.json 1) | $(ratio anim.json) |"
done
hf tiny.json "$run tiny32.png /T"
echo "| start-up: \`selfshow-run tiny32.png /T\` (target < 10 ms) | $(meanms tiny.json 0) | | |"

echo
echo "### Peak resident memory (/usr/bin/time, KiB)"
echo
echo "| run | peak RSS | limit | within |"
echo "|---|---:|---:|---|"
still=$(peak "$run" --full-size rgb4096.png /T)
limit=$(( 4096 * 4096 * 3 / 1024 + 16 * 1024 ))
echo "| \`selfshow-run --full-size rgb4096.png /T\` | $still | $limit (picture + 16 MiB) | $([ "$still" -le "$limit" ] && echo yes || echo NO) |"
for anim in fli320.fli flc640.flc flc800x16.flc; do
  used=$(peak "$run" "$anim" /S0 /L1)
  limit=$(( $(stat -c %s "$anim") / 1024 + vram_mib * 1024 + 16 * 1024 ))
  echo "| \`selfshow-run $anim /S0 /L1\` | $used | $limit (file + video memory + 16 MiB) | $([ "$used" -le "$limit" ] && echo yes || echo NO) |"
done
echo
echo "| for reference | peak RSS |"
echo "|---|---:|"
echo "| libpng \`pngdecode rgb4096.png\` | $(peak "$pngdecode" rgb4096.png) |"
echo "| \`ffmpeg -f null\` on flc640.flc | $(peak ffmpeg -v error -nostdin -i flc640.flc -f null -) |"

# ------------------------------------------------------------ the targets
last=$(( $(nproc) - 1 ))
cpus=${BENCH_CPUS:-$(( last > 0 ? last - 1 : 0 )),$last}
pin="taskset -c $cpus"
pack=$build/selfshow-pack
# ours / peer of the means, with the spread of both (σ / mean, in %)
timeratio() {
  /usr/bin/python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"]; a,b=r[int(sys.argv[2])],r[int(sys.argv[3])]
print("%.2f (±%.0f %%, ±%.0f %%)" % (a["mean"] / b["mean"], 100 * a["stddev"] / a["mean"], 100 * b["stddev"] / b["mean"]))' "$@"
}
faults() { /usr/bin/time -f %R "$@" 2>&1 >/dev/null </dev/null | tail -1; } # minor page faults
cjpeg -quality 90 photo6000.ppm >photo6000.jpg
ffmpeg -v error -nostdin -f lavfi -i "testsrc2=size=480x270:rate=25" -frames:v 200 anim.gif

echo
echo "### The speed targets (time ratios, ours / peer; below 1 is faster)"
echo
echo "Whole processes on the CPUs $cpus (taskset), hyperfine's means side by side; in brackets the spread"
echo "(standard deviation / mean) of ours and of the peer."
echo
echo "| figure | ours / peer | goal |"
echo "|---|---:|---:|"
hf long.json "$pin $run flc640x500.flc /S0 /L1" "$pin ffmpeg -v error -nostdin -i flc640x500.flc -f null -" \
  "$pin $run flc640x500.flc /S0 /L1 /NOXMS"
echo "| FLC 640x480, 500 frames, unpaced, with the frame cache, vs \`ffmpeg -f null\` | $(timeratio long.json 0 1) | ≤ 0.2 |"
echo "| the same from the frame cache vs \`/NOXMS\` (page faults $(faults "$run" flc640x500.flc /S0 /L1) against $(faults "$run" flc640x500.flc /S0 /L1 /NOXMS)) | $(timeratio long.json 0 2) | ≤ 1.25 |"
for png in rgb4096 rgba4096 adam7rgb4096; do
  hf "$png.json" "$pin $run --full-size $png.png /T" "$pin $pngdecode $png.png" "$pin $pngdecode --floor $png.png"
  echo "| whole run of $png.png vs a libpng decode-only process | $(timeratio "$png.json" 0 1) | ≤ 0.4 |"
  echo "| the same vs reading the file and writing the picture's memory | $(timeratio "$png.json" 0 2) | ≤ 2.5 |"
done
hf jpeg.json "$pin $pack --full-size photo6000.jpg -o photo6000.out" "$pin djpeg -outfile /dev/null photo6000.jpg" \
  "$pin $pack photo6000.jpg -o photo6000.out"
echo "| packing a 6000x4000 JPEG ($(( $(stat -c %s photo6000.jpg) / 1000 )) KB) with \`--full-size\` vs \`djpeg\` | $(timeratio jpeg.json 0 1) | ≤ 2 |"
echo "| the same fitted to the largest screen (the packer's default) vs \`djpeg\` | $(timeratio jpeg.json 2 1) | |"
hf gif.json "$pin $pack anim.gif -o anim.out" "$pin ffmpeg -v error -nostdin -i anim.gif -f null -"
echo "| converting a 480x270, 200-frame GIF to FLC (packed) vs \`ffmpeg -i in.gif -f null -\` | $(timeratio gif.json 0 1) | ≤ 1.5 |"

#!/usr/bin/env bash
# Whole processes side by side, on the inputs selfshow_bench generates:
#   - selfshow-run headless with /T on the 4096x4096 PNG against a minimal
#     libpng decode (bench/pngdecode.cpp);
#   - unpaced playback of the FLIC animations (/S0 /L1) against
#     `ffmpeg -f null` on the same files;
#   - the start-up of a 32x32 PNG shown with /T (target: under 10 ms);
#   - peak resident memory of a still-picture and of animation runs against
#     their limits (picture + 16 MiB; file + video memory + 16 MiB).
# Usage: bench/compare.sh [BUILD_DIR]   (a build configured with -DSELFSHOW_BENCH=ON)
set -euo pipefail
build=$(realpath "${1:-build-bench}")
run=$build/selfshow-run
bench=$build/bench/selfshow_bench
pngdecode=$build/bench/pngdecode
for tool in "$run" "$bench" "$pngdecode"; do
  [ -x "$tool" ] || { echo "compare.sh: $tool is missing (configure with -DSELFSHOW_BENCH=ON and build)" >&2; exit 2; }
done
for tool in hyperfine ffmpeg /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool is missing (scripts/packages.sh bench)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bench" --write-inputs "$work"
cd "$work"
export SELFSHOW_MACHINE="display=headless"
vram_mib=8    # the emulated card's video memory (vram=8, the default)

# (hyperfine's remarks on outliers go to hyperfine.log)
hf() {
  hyperfine -N --style basic --warmup 3 --min-runs 15 --export-json "$1" "${@:2}" >/dev/null 2>>hyperfine.log ||
    { cat hyperfine.log >&2; return 1; }
}
# mean and standard deviation in milliseconds of command N of a hyperfine export
meanms() {
  /usr/bin/python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]
print("%.1f ± %.1f" % (r["mean"] * 1e3, r["stddev"] * 1e3))' "$1" "$2"
}
ratio() {
  /usr/bin/python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"]
print("%.2fx" % (r[1]["mean"] / r[0]["mean"]))' "$1"
}
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null </dev/null | tail -1; }   # KiB

echo "### Whole processes (hyperfine, mean ± σ in ms)"
echo
echo "| run | ours | peer | peer / ours |"
echo "|---|---:|---:|---:|"
hf png.json "$run rgb4096.png /T" "$pngdecode rgb4096.png"
echo "| 4096x4096 RGB PNG: \`selfshow-run rgb4096.png /T\` vs libpng \`pngdecode\` | $(meanms png.json 0) | $(meanms png.json 1) | $(ratio png.json) |"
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
still=$(peak "$run" rgb4096.png /T)
limit=$(( 4096 * 4096 * 3 / 1024 + 16 * 1024 ))
echo "| \`selfshow-run rgb4096.png /T\` | $still | $limit (picture + 16 MiB) | $([ "$still" -le "$limit" ] && echo yes || echo NO) |"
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

#!/usr/bin/env bash
# The resampler of the fitting, measured (BENCHMARKS.md, "Fitting"): its
# time and stb_image_resize's on a 24-megapixel photo, on one core; how far
# each, and ImageMagick's default -resize, lie from a downscale of the
# highest quality (ImageMagick's 8-lobe Lanczos in linear light), and how
# sharp each is; the same of the packer's fitting of JPEGs (decoded at a
# reduced scale first); and the whole packer on a 6000x4000 JPEG.
# Usage: bench/resample.sh [BUILD]   (default build-bench, made as bench/run.sh makes it)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
scripts/packages.sh bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSELFSHOW_BENCH=ON -DSELFSHOW_TESTS=OFF >/dev/null
cmake --build "$build" --target resample_bench selfshow-pack selfshow >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bench=$build/bench/resample_bench
"$bench" --write-photo "$work/photo.ppm"
convert "$work/photo.ppm" -resize 1280x853! "$work/magick.ppm"
convert "$work/photo.ppm" -colorspace RGB -filter Lanczos -define filter:lobes=8 -resize 1280x853! \
    -colorspace sRGB "$work/reference.ppm"
convert "$work/photo.ppm" -colorspace RGB -resize 1280x853! -colorspace sRGB "$work/magicklinear.ppm"
# The packer's own fitting of a picture: the PNG it packs, as P6.
packed() {
  "$build/selfshow-pack" "$1" -o "$work/packed" >/dev/null 2>&1
  rm -rf "$work/out" && "$build/selfshow-pack" --extract "$work/packed" "$work/out" >/dev/null
  convert "$work"/out/1.* "$2"
}
cjpeg -quality 90 "$work/photo.ppm" >"$work/photo.jpg"
djpeg "$work/photo.jpg" >"$work/photojpeg.ppm"
convert "$work/photojpeg.ppm" -colorspace RGB -filter Lanczos -define filter:lobes=8 -resize 1280x853! \
    -colorspace sRGB "$work/referencejpeg.ppm"
packed "$work/photo.jpg" "$work/packedjpeg.ppm"
convert "$work/photo.jpg" -resize 1280x853! "$work/magickjpeg.ppm"
"$bench" --quality "$work/photo.ppm" "$work/reference.ppm" "ImageMagick's default -resize=$work/magick.ppm" \
    "ImageMagick's default -resize in linear light=$work/magicklinear.ppm"
echo
echo "The same for a JPEG of the photo (cjpeg -quality 90), against the reference made of its whole decode:"
echo
"$bench" --quality "$work/photojpeg.ppm" "$work/referencejpeg.ppm" \
    "the packer (decoded at half its size, then ours)=$work/packedjpeg.ppm" \
    "ImageMagick's default -resize of the JPEG=$work/magickjpeg.ppm"
echo
"$bench" --write-gratings "$work"
for f in 25 50 75; do
  convert "$work/grating-$f.ppm" -resize 1280x85! "$work/magick-$f.ppm"
  cjpeg -quality 90 "$work/grating-$f.ppm" >"$work/grating-$f.jpg"
  packed "$work/grating-$f.jpg" "$work/packed-$f.ppm"
  djpeg "$work/grating-$f.jpg" >"$work/gratingjpeg-$f.ppm"
  packed "$work/gratingjpeg-$f.ppm" "$work/wholejpeg-$f.ppm"
  convert "$work/grating-$f.jpg" -resize 1280x85! "$work/magickjpeg-$f.ppm"
done
"$bench" --mtf "$work"
echo
taskset -c 1 "$bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null | grep median
echo
for opt in "" "--full-size"; do
  /usr/bin/time -f "selfshow-pack $opt photo.jpg (6000x4000): %e s, %M KB" \
    taskset -c 1 "$build/selfshow-pack" $opt "$work/photo.jpg" -o "$work/photo" 2>&1 | grep -v "^selfshow-pack: "
done

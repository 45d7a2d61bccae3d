#!/usr/bin/env bash
# Builds the benchmarks and prints the tables of BENCHMARKS.md for this
# machine: selfshow_bench through bench/table.py (medians of five
# repetitions interleaved at random), then the whole-process comparison of
# bench/compare.sh, the export's of bench/export.sh, then the browser's
# figures of bench/web.sh.
# Usage: bench/run.sh [BUILD_DIR]   (default build-bench); extra benchmark
# flags may be given in BENCH_FLAGS, e.g. BENCH_FLAGS=--benchmark_filter=png/
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
scripts/packages.sh bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSELFSHOW_BENCH=ON -DSELFSHOW_TESTS=OFF >/dev/null
cmake --build "$build"
echo "CPU: $(lscpu | sed -n 's/^Model name: *//p' | head -1)"
echo
results=$(mktemp)
trap 'rm -f "$results"' EXIT
"$build/bench/selfshow_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_enable_random_interleaving=true \
  --benchmark_out="$results" --benchmark_out_format=json ${BENCH_FLAGS:-} >/dev/null
/usr/bin/python3 bench/table.py "$results"
echo
bench/compare.sh "$build"
echo
bench/export.sh "$build"
echo
bench/web.sh

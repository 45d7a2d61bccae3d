# Shared by fuzz/ci.sh and fuzz/run-long.sh: building the targets, the seeds,
# the dictionaries, one fuzzing run and its summary.  Sourced from the
# repository's root.

fuzz_targets=(viewer inflate pngchunks png targa ppm flic switches packer packed prepare convert
              convert-heif convert-jxl convert-tiff convert-ico convert-svg convert-video
              png-vs-libpng flic-vs-libavcodec tga-vs-stb ppm-vs-stb)

# The dictionaries each target reads (fuzz/dict/NAME.dict).
fuzz_dicts() {
  case "$1" in
    viewer) echo "png zlib flic tga ppm" ;;
    inflate) echo "zlib" ;;
    pngchunks|png|prepare|png-vs-libpng) echo "png zlib" ;;
    targa|tga-vs-stb) echo "tga" ;;
    ppm|ppm-vs-stb) echo "ppm" ;;
    flic|flic-vs-libavcodec) echo "flic" ;;
    switches) echo "switches" ;;
    packer) echo "png flic ppm" ;;
    packed) echo "packed png flic" ;;
    convert) echo "convert png" ;;
    convert-heif|convert-jxl|convert-tiff|convert-ico|convert-svg|convert-video) echo "${1#convert-}" ;;
  esac
}

# Inputs may grow to this: past a block of the reader (32 KB) for the
# formats whose larger seeds cross one.
fuzz_maxlen() {
  case "$1" in
    switches) echo 1024 ;;
    flic|flic-vs-libavcodec) echo 262144 ;;
    viewer|png|pngchunks|targa|convert*|png-vs-libpng|tga-vs-stb) echo 131072 ;;
    ppm-vs-stb) echo 65536 ;;
    *) echo 16384 ;;
  esac
}

# fuzz_build DIR: the clang build of the targets (sanitizers and coverage).
fuzz_build() {
  scripts/packages.sh
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSELFSHOW_FUZZ=ON -DSELFSHOW_TESTS=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  cmake --build "$1" --target fuzz_all
}

# fuzz_seeds PLAINBUILD DIR: the seed corpora, written by the tests' own
# fixture writers (built in the plain build).
fuzz_seeds() {
  if [ ! -f "$1/build.ninja" ]; then
    cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$1" --target fuzzseeds >/dev/null
  rm -rf "$2"
  "$1/tests/fuzzseeds" "$2"
}

# fuzz_run BUILD TARGET SECONDS CORPUS SEEDS FINDINGS LOG: one target for a
# bounded time; the corpus grows in CORPUS, findings go to FINDINGS.  The
# differential targets count what one side refuses, and what they leave out
# of the comparison, by kind in LOG with .tally for .log.
fuzz_run() {
  local build=$1 target=$2 seconds=$3 corpus=$4 seeds=$5 findings=$6 log=$7
  local dict
  dict=$(mktemp)
  for d in $(fuzz_dicts "$target"); do cat "fuzz/dict/$d.dict" >>"$dict"; done
  mkdir -p "$corpus" "$findings" "$seeds/$target"
  local rc=0
  SELFSHOW_FUZZ_TALLY="${log%.log}.tally" \
    "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=30 \
    -max_len="$(fuzz_maxlen "$target")" -dict="$dict" -print_final_stats=1 \
    -artifact_prefix="$findings/$target-" "$corpus" "$seeds/$target" >"$log" 2>&1 || rc=$?
  rm -f "$dict"
  return $rc
}

# fuzz_runall BUILD SECONDS JOBS DIR TARGET...: every target for SECONDS,
# JOBS at a time, with its corpus in DIR/corpus/TARGET, the seeds of
# DIR/seeds, findings in DIR/findings and its log in DIR/logs/TARGET.log.
# The targets that found a fault are left in fuzz_failed.
fuzz_runall() {
  local build=$1 seconds=$2 jobs=$3 dir=$4 target
  shift 4
  mkdir -p "$dir/logs"
  for target in "$@"; do
    while (( $(jobs -rp | wc -l) >= jobs )); do wait -n || true; done
    echo "$(date '+%F %T') fuzz_$target for $seconds s"
    ( rc=0
      fuzz_run "$build" "$target" "$seconds" "$dir/corpus/$target" "$dir/seeds" "$dir/findings" \
        "$dir/logs/$target.log" || rc=$?
      echo $rc >"$dir/logs/$target.rc" ) &
  done
  wait
  fuzz_failed=()
  for target in "$@"; do
    [ "$(cat "$dir/logs/$target.rc" 2>/dev/null)" = 0 ] || fuzz_failed+=("$target")
  done
}

# fuzz_summary TARGET LOG: one line of what a run did.
fuzz_summary() {
  local execs rate corpus
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$2" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$2" | tail -1)
  corpus=$(grep -o 'corp: [0-9]*/[0-9A-Za-z]*' "$2" | tail -1 | cut -d' ' -f2)
  printf '%-18s %12s executions %8s/s   corpus %s\n' "$1" "${execs:-?}" "${rate:-?}" "${corpus:-?}"
}

# fuzz_tally TARGET LOG: the kinds a differential target counted, most
# frequent first.
fuzz_tally() {
  local tally=${2%.log}.tally
  [ -s "$tally" ] || return 0
  echo "  $1, inputs one side refuses or the comparison leaves out, by kind:"
  sed 's/^/  /' "$tally"
}

# Shared by bench/compare.sh and bench/export.sh (sourced, `me` set to the
# script's name): the checks for what they run, their inputs in a folder of
# their own, and the figures read from hyperfine's exports.

# The build's programs named, then after `--` the commands on the PATH; a
# missing one ends the script.
needs() {
  local tool built=1
  for tool in "$@"; do
    if [ "$tool" = -- ]; then
      built=0
    elif [ $built = 1 ]; then
      [ -x "$tool" ] || { echo "$me: $tool is missing (configure with -DSELFSHOW_BENCH=ON and build)" >&2; exit 2; }
    else
      command -v "$tool" >/dev/null || { echo "$me: $tool is missing (scripts/packages.sh bench)" >&2; exit 2; }
    fi
  done
}

# The inputs selfshow_bench (the path given) generates, in a folder removed
# at the end, which becomes the working folder.
inputs() {
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  "$1" --write-inputs "$work"
  cd "$work"
}

# Mean and standard deviation in milliseconds of command N of a hyperfine
# export, with DIGITS decimals (default 1): meanms FILE N [DIGITS]
meanms() {
  /usr/bin/python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]; d=int(sys.argv[3])
print("%.*f ± %.*f" % (d, r["mean"] * 1e3, d, r["stddev"] * 1e3))' "$1" "$2" "${3:-1}"
}

# The second command's mean over the first's.
ratio() {
  /usr/bin/python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"]
print("%.2fx" % (r[1]["mean"] / r[0]["mean"]))' "$1"
}

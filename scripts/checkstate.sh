#!/usr/bin/env bash
# The viewer's shared state is one record, the viewer state `vs`: checks that
# the core library LIB defines no other writable variable (nm's b, B, d, D
# symbols), sanitizer bookkeeping and section names aside.
# Usage: scripts/checkstate.sh LIB
set -euo pipefail
lib=$1
others=$(nm -C --defined-only "$lib" | awk '$2 ~ /^[bBdD]$/ { $1 = ""; $2 = ""; sub(/^  /, ""); print }' |
  grep -v -E '^(selfshow::vs|\.bss.*|\.data.*|__(odr_)?asan.*|__ubsan.*|__sancov.*|__unnamed_[0-9]+|\.L.*|(typeinfo|typeinfo name|vtable) for .*)$' || true)
if [ -n "$others" ]; then
  echo "writable variables besides the viewer state in $lib:"
  echo "$others" | sort -u | sed 's/^/  /'
  exit 1
fi
echo "$lib: the viewer state is the only writable variable"

#!/bin/sh
# Makes a manual page of docs/man into roff: scdoc SOURCE > OUT, and OUT.gz
# to install.  A zero-width space in a source (after a switch, before its
# argument in italics, where scdoc would take the underscore for a letter
# of the word) becomes roff's zero-width \&.
# Usage: roff.sh SCDOC SOURCE OUT
set -eu
zwsp=$(printf '\342\200\213')
"$1" < "$2" | sed "s/$zwsp/\\\\\\&/g" > "$3"
gzip -9nc "$3" > "$3.gz"

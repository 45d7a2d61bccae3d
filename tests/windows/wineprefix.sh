#!/bin/sh
# Makes a wine prefix that tests of the Windows stub share, once per
# test run (wine's first start in a new prefix takes seconds).  Without wine
# there is nothing to do: those tests then skip.
command -v wine >/dev/null 2>&1 || { echo "no wine: the tests of the Windows stub skip"; exit 0; }
export WINEPREFIX="$1" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
wine wineboot --init >/dev/null 2>&1
test -d "$WINEPREFIX/drive_c"

#!/bin/sh
# The installed programs as a user gets them: `cmake --install` into an
# empty folder, and the Debian package of `cpack -G DEB` unpacked into a
# root of its own.  From each, a picture is packed and the packed file shown
# headless, and a HEIC converted through the media module beside them; the
# manual pages are read with man's warnings on, and the package goes
# through lintian.
# Usage: check.sh BUILD_DIR PICTURE
set -eu
build=$1
picture=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check.sh: $*" >&2; exit 1; }

# Packs the picture with PREFIX/bin/selfshow-pack and shows it; the capture
# is the picture's screen.
packandshow() {
    prefix=$1
    "$prefix/bin/selfshow-pack" "$picture" -o "$work/picture" || fail "$prefix: the packer failed"
    rm -f "$work/shot.png"
    SELFSHOW_MACHINE="display=headless shot=$work/shot.png" "$work/picture" </dev/null ||
        fail "$prefix: the packed file failed"
    [ -s "$work/shot.png" ] || fail "$prefix: the packed file showed nothing"
    # The stub it packed with is the installed one, not the build's.
    cmp -n "$(stat -c %s "$prefix/lib/selfshow/selfshow")" "$prefix/lib/selfshow/selfshow" "$work/picture" ||
        fail "$prefix: not packed with its own stub"
    "$prefix/bin/selfshow-run" --frames "$work/frames" "$picture" >/dev/null || fail "$prefix: the runner failed"
    rm -rf "$work/frames"
    # Its own media module, found beside its bin/.
    LD_DEBUG=files "$prefix/bin/selfshow-pack" --check "$heic" >"$work/heic.out" 2>"$work/heic.err" ||
        fail "$prefix: the HEIC does not show: $(cat "$work/heic.out")"
    grep -q "file=$prefix/lib/selfshow/selfshow-media.so " "$work/heic.err" ||
        fail "$prefix: the HEIC was not read by its own media module"
}
heic=$build/tests/prepare-fixtures/heic.heic
[ -f "$heic" ] || fail "no $heic: the tests' fixtures are made by the build"

# Installed.
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/selfshow-pack bin/selfshow-run lib/selfshow/selfshow lib/selfshow/selfshow-media.so \
            share/bash-completion/completions/selfshow-pack share/bash-completion/completions/selfshow-run; do
    [ -f "$prefix/$file" ] || fail "not installed: $file"
done
for page in selfshow selfshow-pack selfshow-run; do
    file=$prefix/share/man/man1/$page.1.gz
    [ -f "$file" ] || fail "not installed: the manual page $page(1), gzipped"
    warnings=$(MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page(1): $warnings"
    MANWIDTH=80 man -l "$file" | grep -q "^NAME" || fail "$page(1) shows no NAME"
    # No markup left in the text: an underscore between letters is one that
    # was to set an argument in italics (the environment's names aside).
    stray=$(MANWIDTH=250 man -l "$file" 2>/dev/null | col -b |
        sed 's/SELFSHOW_MACHINE\|SELFSHOW_SDL\|SELFSHOW_MEDIA\|WAYLAND_DISPLAY//g' | grep -n '[[:alnum:]]_\|_[[:alnum:]]' || true)
    [ -z "$stray" ] || fail "$page(1) shows underscores: $stray"
done
[ -f "$prefix/share/doc/selfshow/copyright" ] || fail "not installed: the copyright file"
packandshow "$prefix"

# Packaged (under a umask that keeps what it makes private, which the
# package's folders and files must not take): its modes and dependencies,
# then the files unpacked and used.
(umask 077 && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/selfshow_*.deb)
private=$(dpkg-deb -c "$deb" | awk '$1 !~ /^(drwxr-xr-x|-rwxr-xr-x|-rw-r--r--|lrwxrwxrwx)$/ { print $1, $6 }')
[ -z "$private" ] || fail "the package made under umask 077 has other modes than 0755 and 0644: $private"
control=$(dpkg-deb -f "$deb" Depends Recommends Suggests)
echo "$control" | grep -q "^Depends: .*libc6" || fail "the package depends on no C library: $control"
echo "$control" | grep -q "^Recommends: libsdl2-2.0-0" || fail "the package does not recommend SDL2: $control"
# The media module's libraries recommended, not depended on.
for lib in libheif libjxl librsvg2 libavformat libavcodec libswscale; do
    echo "$control" | grep -q "^Recommends: .*$lib" || fail "the package does not recommend $lib: $control"
    echo "$control" | grep -q "^Depends: .*$lib" && fail "the package depends on $lib: $control"
done
echo "$control" | grep -q "^Suggests: bash-completion" || fail "the package does not suggest bash-completion: $control"
# Debian's own checks: no error (lintian, when scripts/packages.sh could
# install it).
if command -v lintian >/dev/null; then
    # (it says on its own that it runs as root, which it does here; a
    # lintian that ends badly without an error to show did not check)
    status=0
    said=$(lintian "$deb" 2>&1) || status=$?
    errors=$(echo "$said" | grep '^E:' || true)
    [ -z "$errors" ] || fail "lintian: $errors"
    [ "$status" = 0 ] || fail "lintian did not check the package (exit code $status): $said"
else
    echo "check.sh: no lintian here, the package is not checked by it" >&2
fi
dpkg-deb -x "$deb" "$work/root"
packandshow "$work/root/usr"
echo "check.sh: installed and packaged ($(basename "$deb")) both pack and show"

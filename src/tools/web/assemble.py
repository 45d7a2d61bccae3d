#!/usr/bin/env python3
"""Makes the pages of the viewer in a browser, each one file that needs no
other: a viewer script (emscripten's) and its wasm (the .wasm file beside
it), the page's own script and style put into the frames viewer.html (with
the viewer of packed pages) and player.html (with the player's, which
prepares what it is given).  The wasm goes in as the base64 of its gzip
stream, which the page unpacks with the browser's DecompressionStream; so
does the viewer's script in viewer.html, as the string `selfshowscript`
(the page runs it before the viewer starts), and the page's own script
there, which a small script in the clear unpacks and runs when the page
calls selfshow.viewer; so that a packed page is small.

    assemble.py VIEWER_JS PLAYER_JS PAGE_DIR STUB_PAGE PLAYER_PAGE VERSION

STUB_PAGE (from viewer.html) keeps the one mark @SELFSHOW_PAYLOAD@ where the
packer puts the payload (base64); PLAYER_PAGE (from player.html) is the
player.  VERSION is the version the stub page names in its generator tag
(what selfshow-run --list tells of a packed page).
"""
import base64
import gzip
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

MARK = "@SELFSHOW_PAYLOAD@"


def script(text):
    # A script element ends at the first "</script": none may stand inside.
    return text.replace("</script", "<\\/script")


def packed(data):
    # zopfli's gzip, 5 % smaller than zlib's best, where it is installed
    # (scripts/packages.sh web); both the same page from the same build.
    if shutil.which("zopfli"):
        with tempfile.TemporaryDirectory() as folder:
            path = pathlib.Path(folder) / "data"
            path.write_bytes(data)
            stream = subprocess.run(["zopfli", "-c", str(path)], capture_output=True, check=True).stdout
    else:
        stream = gzip.compress(data, compresslevel=9, mtime=0)
    return base64.b64encode(stream).decode("ascii")


# The page's own script, packed: `selfshow.viewer` unpacks and runs it (it
# defines the real `selfshow`), then calls the real one.
UNPACKPAGE = """var selfshowpage = "%s";
var selfshow = {
  viewer: function (container, payload) {
    var bytes = Uint8Array.from(atob(selfshowpage), function (c) { return c.charCodeAt(0); });
    var stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream("gzip"));
    return new Response(stream).text().then(function (text) {
      var element = document.createElement("script");
      element.textContent = text;
      document.head.appendChild(element);
      return selfshow.viewer(container, payload);
    });
  },
};"""


def main():
    viewer, player, pages, stub, playerpage = (pathlib.Path(a) for a in sys.argv[1:6])
    page = {
        "@PAGE_JS@": script((pages / "page.js").read_text(encoding="utf-8")),
        "@PAGE_CSS@": (pages / "page.css").read_text(encoding="utf-8"),
        "@VERSION@": sys.argv[6],
    }
    for frame, js, out in (("viewer.html", viewer, stub), ("player.html", player, playerpage)):
        parts = dict(page)
        if out == stub:
            parts["@VIEWER_JS@"] = 'var selfshowscript = "' + packed(js.read_bytes()) + '";'
            parts["@PAGE_JS@"] = UNPACKPAGE % packed((pages / "page.js").read_bytes())
        else:
            parts["@VIEWER_JS@"] = script(js.read_text(encoding="utf-8"))
        parts["@VIEWER_WASM@"] = packed(js.with_suffix(".wasm").read_bytes())
        text = (pages / frame).read_text(encoding="utf-8")
        # The frame is cut at its marks first, so nothing in the parts is
        # taken for one.
        pieces = re.split("(@VIEWER_JS@|@VIEWER_WASM@|@PAGE_JS@|@PAGE_CSS@|@VERSION@)", text)
        if out == stub and sum(p.count(MARK) for p in pieces) != 1:
            sys.exit(f"assemble.py: {frame} must hold {MARK} once")
        if any(MARK in part for part in parts.values()):
            sys.exit(f"assemble.py: {MARK} stands in a script or the style")
        out.parent.mkdir(parents=True, exist_ok=True)
        out.write_text("".join(parts.get(p, p) for p in pieces), encoding="utf-8")


if __name__ == "__main__":
    main()

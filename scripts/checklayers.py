#!/usr/bin/env python3
"""Checks that every #include in src/ points down the layers of the program.

    tools/ -> startup (entry, payload) -> decoders/, display/, anim/
           -> base/ (viewer state, reader, console text, clock)
           -> rowstore/ -> platform/

anim/ may also use display/; platform/ knows nothing of the rest.  A layer
may include its own files and those of the layers below it.

Usage: checklayers.py [SRC_DIR]   (default: src/ beside this script's folder)
Prints every include that points the wrong way and exits 1 when there is one.
"""
import pathlib
import re
import sys

# Each layer, by the folder its files are in, and the layers it may include.
# The longest matching folder names a file's layer.
BELOW = {
    "platform": set(),
    "rowstore": {"platform"},
    "base": {"rowstore", "platform"},
    "decoders": {"base", "rowstore", "platform"},
    "display": {"base", "rowstore", "platform"},
    "anim": {"display", "base", "rowstore", "platform"},
    "startup": {"decoders", "display", "anim", "base", "rowstore", "platform"},
    "tools": {"startup", "decoders", "display", "anim", "base", "rowstore", "platform"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def layerof(path):
    """The layer a path inside src/ belongs to, or None."""
    best = None
    for layer in BELOW:
        if path == layer or path.startswith(layer + "/"):
            if best is None or len(layer) > len(best):
                best = layer
    return best


def check(src):
    faults = []
    for file in sorted(src.rglob("*")):
        if file.suffix not in (".h", ".cpp") or not file.is_file():
            continue
        here = layerof(file.relative_to(src).as_posix())
        if here is None:
            faults.append(f"{file.relative_to(src)}: in no layer")
            continue
        text = file.read_text(encoding="utf-8", errors="replace")
        for match in INCLUDE.finditer(text):
            target = match.group(1)
            there = layerof(target)
            if there is None:
                continue  # a header beside the file, or not of ours
            if there != here and there not in BELOW[here]:
                line = text.count("\n", 0, match.start()) + 1
                faults.append(f"{file.relative_to(src)}:{line}: {here} includes {target} ({there})")
    return faults


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent / "src")
    faults = check(src)
    for fault in faults:
        print("layers: " + fault)
    if faults:
        print(f"layers: {len(faults)} include(s) against the direction of the layers")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The layer check passes on the tree and fails on includes planted against
the direction of the layers (a copy of src/ in a temporary folder)."""
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
CHECK = ROOT / "scripts" / "checklayers.py"


def runcheck(src):
    return subprocess.run([sys.executable, str(CHECK), str(src)], capture_output=True, text=True)


class Layers(unittest.TestCase):
    def test_tree_passes(self):
        result = runcheck(ROOT / "src")
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_planted_includes_fail(self):
        cases = [
            ("decoders/tga.cpp", "startup/entry.h", "decoders includes startup/entry.h"),
            ("rowstore/rowstore.cpp", "base/state.h", "rowstore includes base/state.h"),
            ("base/reader.cpp", "anim/anim.h", "base includes anim/anim.h"),
            ("display/vesa.cpp", "anim/anim.h", "display includes anim/anim.h"),
            ("platform/video.cpp", "base/state.h", "platform includes base/state.h"),
            ("anim/dispatch.cpp", "tools/common/tools.h", "anim includes tools/common/tools.h"),
        ]
        for file, include, fault in cases:
            with self.subTest(file=file, include=include), tempfile.TemporaryDirectory() as tmp:
                src = pathlib.Path(tmp) / "src"
                shutil.copytree(ROOT / "src", src)
                target = src / file
                target.write_text(f'#include "{include}"\n' + target.read_text())
                result = runcheck(src)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(f"{file}:1: {fault}", result.stdout)

    def test_downward_includes_pass(self):
        with tempfile.TemporaryDirectory() as tmp:
            src = pathlib.Path(tmp) / "src"
            shutil.copytree(ROOT / "src", src)
            target = src / "anim" / "dispatch.cpp"
            target.write_text('#include "display/vesa.h"\n#include "rowstore/rowstore.h"\n' + target.read_text())
            self.assertEqual(runcheck(src).returncode, 0)


if __name__ == "__main__":
    unittest.main()

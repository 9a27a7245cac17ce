#!/usr/bin/env python3
"""The layer check on small trees of its own: a clean tree passes, and each
kind of fault is named with its file and line.

    python3 tests/layers/check_layers_test.py scripts/check-layers.py
"""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else
                        os.path.join(os.path.dirname(__file__), "../../scripts/check-layers.py"))

# A tree that keeps every rule: the machine, the show's layers on the
# run-time, the host over both.
CLEAN = {
    "src/machine/types.h": "#pragma once\n",
    "src/machine/clock.h": '#pragma once\n#include "machine/types.h"\n',
    "src/machine/clock.cpp": '#include "machine/clock.h"\n',
    "src/machine/runtime.h": '#pragma once\n#include "machine/clock.h"\n',
    "src/machine/program_data.h": "#pragma once\n",
    "src/sound/driver.h": '#pragma once\n#include "machine/types.h"\n',
    "src/sound/driver.cpp": '#include "sound/driver.h"\n#include "machine/runtime.h"\n',
    "src/player/player.h": '#pragma once\n#include "sound/driver.h"\n',
    "src/player/player.cpp": ('#include "player/player.h"\n#include "machine/runtime.h"\n'
                              "// machine::CpuCharge in a comment is no use of it\n"
                              'const char* k = "machine::";\n'),
    "src/gfx/draw.h": "#pragma once\n",
    "src/gfx/draw.cpp": '#include "gfx/draw.h"\n#include "machine/program_data.h"\n',
    "src/demo/scene.cpp": '#include "gfx/draw.h"\n#include "player/player.h"\n',
    "src/hazeloop/main.cpp": '#include "machine/clock.h"\n#include "demo/scene.h"\n',
    "src/demo/scene.h": "#pragma once\n",
    "tools/tool/main.cpp": '#include "helper.h"\n#include "output/file.h"\n',
    "tools/tool/helper.h": "#pragma once\n",
    "src/output/file.h": "#pragma once\n",
    "src/output/file.cpp": '#include "output/file.h"\n',
}


def run(tree):
    with tempfile.TemporaryDirectory() as root:
        for path, text in tree.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(text)
        p = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        return p.returncode, p.stdout


class CheckLayersTest(unittest.TestCase):
    def test_a_clean_tree_passes(self):
        self.assertEqual(run(CLEAN), (0, ""))

    def test_each_fault_is_named(self):
        cases = [
            # (what is changed, a text the report must hold)
            ({"src/gfx/draw.cpp": '#include "demo/scene.h"\n'},
             "src/gfx/draw.cpp:1: gfx includes src/demo/scene.h (demo)"),
            ({"src/sound/driver.cpp": '#include "player/player.h"\n'},
             "src/sound/driver.cpp:1: sound includes src/player/player.h (player)"),
            ({"src/player/player.cpp": '#include "machine/clock.h"\n'},
             "src/player/player.cpp:1: player includes src/machine/clock.h (machine)"),
            ({"src/machine/clock.cpp": '#include "sound/driver.h"\n'},
             "src/machine/clock.cpp:1: machine includes src/sound/driver.h (sound)"),
            ({"src/gfx/draw.cpp": "void F() { machine::CpuCharge(1); }\n"},
             "src/gfx/draw.cpp:1: the show's code names machine::"),
            ({"src/demo/scene.cpp": '#include "demo/missing.h"\n'},
             'src/demo/scene.cpp:1: "demo/missing.h" is no file of the tree'),
            ({"tools/tool/main.cpp": '#include "gfx/draw.h"\n'},
             "tools/tool/main.cpp:1: tools includes src/gfx/draw.h (gfx)"),
            ({"tools/tool/main.cpp": '#include "hazeloop/main.h"\n', "src/hazeloop/main.h": ""},
             "tools/tool/main.cpp:1: tools includes src/hazeloop/main.h (hazeloop)"),
            ({"src/output/file.cpp": '#include "machine/clock.h"\n'},
             "src/output/file.cpp:1: output includes src/machine/clock.h (machine)"),
            ({"src/start/show_start.h": '#include "hazeloop/main.h"\n', "src/hazeloop/main.h": ""},
             "src/start/show_start.h:1: start includes src/hazeloop/main.h (hazeloop)"),
            ({"src/newfolder/thing.cpp": '#include "machine/clock.h"\n'},
             "src/newfolder/thing.cpp: lies in no folder of the table of layers"),
            # draw.cpp includes shape.h, shape.cpp includes draw.h: a circle
            # of two modules, though no header includes itself.
            ({"src/gfx/draw.cpp": '#include "gfx/shape.h"\n',
              "src/gfx/shape.h": "#pragma once\n",
              "src/gfx/shape.cpp": '#include "gfx/draw.h"\n'},
             "circle between modules src/gfx/draw, src/gfx/shape"),
        ]
        for change, expected in cases:
            with self.subTest(expected):
                code, out = run({**CLEAN, **change})
                self.assertEqual(code, 1, out)
                self.assertIn(expected, out)


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""The layers of hazeloop, read from the code's own #include lines.

    python3 scripts/check-layers.py [SOURCE_DIR]

Reads every C++ file (.h, .cpp) under src/, tools/ and bench/ and checks:

1. Every `#include "..."` names a file of the tree (looked for beside the
   including file, then under src/).
2. Each file's layer may include the included file: LAYERS below says which
   layers a layer may include; the show's layers see the virtual PC only
   through its run-time interface (RUNTIME_INTERFACE), and the data tools
   see the show only through the declarations of the data they make
   (DATA_DECLARATIONS) and the host only through its output library
   (src/output), which sees nothing of the machine or the show. Every layer
   is one or more folders: a file's folder says its layer.
3. No circle between modules. A module is a file without its extension
   (draw.h and draw.cpp are one module): a module that includes another
   which, through any chain of includes, includes the first is a circle.
4. The show's code names nothing in namespace machine: what it uses of the
   virtual PC, machine/runtime.h gives it under the run-time's own names.

Prints one line per violation and exits with 1, or exits with 0 when every
rule holds. The build runs it before it compiles the libraries (target
check_layers) and so does ctest (check_layers; check_layers.rules runs it on
small trees with one fault each, tests/layers).
"""

import os
import re
import sys

# The virtual PC as the show's code sees it: the run-time library (which
# brings the memory access and the CPU's time charge with it), the basic
# types and the registry of the program's globals.
RUNTIME_INTERFACE = [
    "src/machine/runtime.h",
    "src/machine/types.h",
    "src/machine/program_data.h",
]

# What the tools that make the embedded data see of the show: the
# declarations that their generated sources define.
DATA_DECLARATIONS = [
    "src/gfx/image_bank.h",
    "src/player/module_image.h",
    "src/machine/rom_font.h",
]

SHOW = ["demo", "player", "sound", "gfx"]

# Each layer: the folders it lies in, and what it may include (layers by
# name, or single files). A file belongs to the layer whose folder is the
# longest start of its path. From the bottom up: the virtual PC; the show's
# code (the drivers below the player, the player and the graphics below the
# demo); the host side over both: the ProTracker core, the output library
# (files, WAV, PNG, progress, the stop signals, exit codes and errors, which
# the programs and the data tools share and which knows nothing of the
# machine or the show), what every host of the show shares (the set-up
# options, the start, the keys, the screen, the digests), the programs
# (hazeloop with its media module, the module tool, the frame-hash program,
# the page), the tools, the benchmarks.
LAYERS = {
    "machine": (["src/machine/"], ["machine"]),
    "sound": (["src/sound/"], ["sound"] + RUNTIME_INTERFACE),
    "player": (["src/player/"], ["player", "sound"] + RUNTIME_INTERFACE),
    "gfx": (["src/gfx/"], ["gfx"] + RUNTIME_INTERFACE),
    "demo": (["src/demo/"], ["demo", "player", "sound", "gfx"] + RUNTIME_INTERFACE),
    "protracker": (["src/protracker/"], ["protracker", "src/player/module_format.h"]),
    "output": (["src/output/"], ["output"]),
    "start": (["src/start/"], ["start", "output"] + SHOW + ["machine"]),
    # The program over the media module that it loads.
    "hazeloop": (["src/hazeloop/"], ["hazeloop", "media", "start", "output"] + SHOW + ["machine"]),
    "media": (["src/media/"], ["media", "start", "output", "machine"]),
    # The module tool plays through SDL as the window does (its drivers).
    "mod_tool": (["src/mod_tool/"], ["mod_tool", "start", "output", "protracker"] + SHOW +
                 ["machine", "src/media/sdl_audio.h", "src/media/media_file.h"]),
    "framehash": (["src/framehash/"], ["framehash", "start", "output"] + SHOW + ["machine"]),
    "page": (["src/page/"], ["page", "start", "output"] + SHOW + ["machine"]),
    "tools": (["tools/"], ["tools", "output"] + DATA_DECLARATIONS),
    "bench": (["bench/"], ["bench", "hazeloop", "media", "mod_tool", "framehash", "start", "output",
                           "protracker"] + SHOW + ["machine"]),
}

SHOW_LAYERS = set(SHOW)

# A layer is a set of folders, never single files: a file's folder says
# where it belongs.
for _name, (_folders, _) in LAYERS.items():
    assert all(f.endswith("/") for f in _folders), f"layer {_name}: folders end with /"

SCANNED = ["src", "tools", "bench"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
# Comments and string literals, so that rule 4 reads code only.
COMMENT_OR_STRING = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"', re.S)


def layer_of(path):
    """The layer of the deepest folder of the table that holds path."""
    best = None
    for name, (folders, _) in LAYERS.items():
        for folder in folders:
            if path.startswith(folder) and (best is None or len(folder) > len(best[1])):
                best = (name, folder)
    return best[0] if best else None


def may_include(layer, target):
    allowed = LAYERS[layer][1]
    return target in allowed or layer_of(target) in allowed


def module_of(path):
    return os.path.splitext(path)[0]


def sources(root):
    for top in SCANNED:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for f in sorted(files):
                if f.endswith((".h", ".cpp")):
                    yield os.path.relpath(os.path.join(folder, f), root).replace(os.sep, "/")


def resolve(root, path, name):
    for base in (os.path.dirname(path), "src"):
        candidate = os.path.normpath(os.path.join(base, name)).replace(os.sep, "/")
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def circles(edges):
    """The strongly connected modules with more than one member (Tarjan)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                found.append(sorted(group))

    sys.setrecursionlimit(10000)
    for v in sorted(edges):
        if v not in index:
            visit(v)
    return found


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), ".."))
    problems = []
    edges = {}  # module -> {module: "file:line" of the first include}
    for path in sources(root):
        layer = layer_of(path)
        if layer is None:
            problems.append(f"{path}: lies in no folder of the table of layers")
            continue
        with open(os.path.join(root, path), encoding="utf-8") as f:
            text = f.read()
        for number, line in enumerate(text.splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            where = f"{path}:{number}"
            target = resolve(root, path, m.group(1))
            if target is None:
                problems.append(f'{where}: "{m.group(1)}" is no file of the tree')
                continue
            if not may_include(layer, target):
                allowed = ", ".join(LAYERS[layer][1])
                problems.append(f"{where}: {layer} includes {target} ({layer_of(target)}); "
                                f"{layer} may include {allowed}")
            a, b = module_of(path), module_of(target)
            if a != b:
                edges.setdefault(a, {}).setdefault(b, where)
        if layer in SHOW_LAYERS:
            code = COMMENT_OR_STRING.sub(lambda s: re.sub(r"[^\n]", " ", s.group(0)), text)
            for number, line in enumerate(code.splitlines(), 1):
                if re.search(r"\bmachine::", line):
                    problems.append(f"{path}:{number}: the show's code names machine::...; "
                                    "it reaches the PC through machine/runtime.h")
    for group in circles(edges):
        members = set(group)
        links = [f"{a} -> {b} ({where})" for a in group
                 for b, where in sorted(edges.get(a, {}).items()) if b in members]
        problems.append("circle between modules " + ", ".join(group) + ": " + "; ".join(links))
    for p in problems:
        print(p)
    if problems:
        print(f"check-layers: {len(problems)} violation(s); the table of layers is in "
              "scripts/check-layers.py", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

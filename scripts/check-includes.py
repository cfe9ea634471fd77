#!/usr/bin/env python3
"""Fails when a source file includes a module above its own.

The modules under src/ form layers; includes point down only, with no
exception. `shell` and `tools` may use everything; the application object
(`shell/app.h`) is theirs alone. Between `play` and `hidden` the direction is
hidden -> play: the hidden modes read the play state, and the engine reaches
the hidden modes only through the hooks the shell wires.

Usage: check-includes.py [SRC_DIR]   (default: src/ beside this script's folder)
"""
import os
import re
import sys

# What each module may include besides itself.
ALLOWED = {
    "base": set(),
    "platform": {"base"},
    "gfx": {"base"},
    "audio": {"gfx", "platform", "base"},
    "layers": {"gfx", "platform", "base"},
    "chart": {"audio", "layers", "gfx", "platform", "base"},
    "play": {"chart", "audio", "layers", "gfx", "platform", "base"},
    "hidden": {"play", "chart", "audio", "layers", "gfx", "platform", "base"},
    "render": {"hidden", "play", "chart", "audio", "layers", "gfx", "platform", "base"},
}
EVERYTHING = {"shell", "tools"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/[^"]+"')


def check(src):
    faults = []
    modules = sorted(d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d)))
    for module in modules:
        if module not in ALLOWED and module not in EVERYTHING:
            faults.append(f"src/{module}/: a module the layering does not know; add it to {__file__}")
            continue
        for root, _, files in os.walk(os.path.join(src, module)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp", ".inc")):
                    continue
                path = os.path.join(root, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = m.group(1)
                        included = line.split('"')[1]
                        if module in EVERYTHING or target == module:
                            continue
                        if target in ALLOWED.get(module, set()):
                            continue
                        rel = os.path.relpath(path, os.path.dirname(src))
                        faults.append(f"{rel}:{number}: {module} includes {included}")
    return faults


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "src")
    faults = check(os.path.normpath(src))
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the layering")
        return 1
    print("includes follow the layering")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Rewrites VM paths in the given files from the old layout to the new one (map: vm-layout-map.txt)."""
import os, re, sys
here = os.path.dirname(os.path.realpath(__file__))
mapfile = os.environ.get("VM_LAYOUT_MAP", os.path.join(here, "vm-layout-map.txt"))
pairs = []
for line in open(mapfile):
    line = line.split("#", 1)[0].strip()
    if not line:
        continue
    old, new = line.split()
    pairs.append((old[len("src/"):], new[len("src/"):]))  # vm/names/X.h -> vm/runtime/X.h
full = {o: n for o, n in pairs}
# Paths relative to src/vm, as src/vm/CMakeLists.txt lists declaration files.
rel = {o[len("vm/"):]: n[len("vm/"):] for o, n in pairs}
pat_full = re.compile(r'(?<![A-Za-z0-9_])(vm/(?:builtins|names|object|core|abc)/[A-Za-z0-9_./]*[A-Za-z0-9_])')
pat_rel = re.compile(r'(?<![A-Za-z0-9_/.])((?:builtins|names|object|core|abc)/[A-Za-z0-9_./]*[A-Za-z0-9_])')
def sub(table, m):
    p = m.group(1)
    return table.get(p, p)
changed = 0
for f in sys.argv[1:]:
    if not os.path.isfile(f):
        continue
    try:
        text = open(f, encoding="utf-8").read()
    except UnicodeDecodeError:
        continue
    out = pat_full.sub(lambda m: sub(full, m), text)
    base = os.path.basename(f)
    if base == "CMakeLists.txt" or base.endswith(".cmake"):
        out = pat_rel.sub(lambda m: sub(rel, m), out)
    if out != text:
        open(f, "w", encoding="utf-8").write(out)
        changed += 1
        print("rewrote", f)
print(f"{changed} file(s) rewritten", file=sys.stderr)

#!/usr/bin/python3
"""Measures the recogniser on a folder of writing made by make_tuning.py or
make_heldout.py or make_writers.py: runs qzrecognise over each set and
prints the share read right (scribbles, letters, cursive, mixes and
drawings: the share answered 10), per digit for the single digits,
which digit each wrong single digit was read as (and so for the set "flags"
where the maker wrote one), and, where the maker wrote
scribbles.kinds, the refusals per kind of scribble; --by-kind SET prints
the share per first word of SET.kinds (make_writers.py: per writer) and
per last word (per sign).

  evaluate.py QZRECOGNISE FOLDER [--model MODEL] [--failures SET] [--by-kind SET]

--failures SET prints the index and answer of every wrong message of SET;
use it on the tuning writing only, never on the held-out set.
"""
import collections
import json
import os
import subprocess
import sys

SETS = ["digits", "whole", "negative", "decimal", "negdecimal", "scribbles", "letters", "cursive", "mixes", "drawings"]
REFUSED = ("scribbles", "letters", "cursive", "mixes", "drawings")


def answers(tool, path, model):
    cmd = [tool] + (["--model", model] if model else []) + [path]
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    return [json.loads(line) for line in out.splitlines()]


def main():
    args = sys.argv[1:]
    if len(args) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    tool, folder = args[0], args[1]
    model = args[args.index("--model") + 1] if "--model" in args else None
    failures = args[args.index("--failures") + 1] if "--failures" in args else None
    by_kind = args[args.index("--by-kind") + 1] if "--by-kind" in args else None
    for name in SETS + ["flags", "close", "fours"]:
        if not os.path.exists(os.path.join(folder, name + ".json")):
            continue
        got = answers(tool, os.path.join(folder, name + ".json"), model)
        with open(os.path.join(folder, name + ".expected")) as f:
            want = [json.loads(line) for line in f]
        assert len(got) == len(want), name
        ok = [(g[0] == 10) if name in REFUSED else (g == w) for g, w in zip(got, want)]
        print(f"{name:9} {sum(ok):5} of {len(ok):5}  {100 * sum(ok) / len(ok):5.1f}%")
        if name in ("digits", "flags"):
            per = collections.defaultdict(lambda: [0, 0])
            read_as = collections.defaultdict(collections.Counter)
            for g, w, k in zip(got, want, ok):
                per[w[1]][0] += k
                per[w[1]][1] += 1
                if not k:
                    read_as[w[1]][g[1] if g[0] == 0 and g[2] == -1 else "other"] += 1
            for d in sorted(per):
                wrong = ", ".join(f"{a}: {n}" for a, n in read_as[d].most_common())
                print(f"  digit {d} {per[d][0]:4} of {per[d][1]:4}  {100 * per[d][0] / per[d][1]:5.1f}%  {wrong}")
        own_kinds = os.path.join(folder, name + ".kinds")
        if by_kind == name and os.path.exists(own_kinds):
            with open(own_kinds) as f:
                labels = f.read().splitlines()
            for pick in (0, -1):
                per = collections.defaultdict(lambda: [0, 0])
                for label, k in zip(labels, ok):
                    per[label.split()[pick]][0] += k
                    per[label.split()[pick]][1] += 1
                print("  " + "  ".join(f"{key}: {n[0]}/{n[1]}" for key, n in sorted(per.items())))
        kinds_file = os.path.join(folder, "scribbles.kinds")
        if name == "scribbles" and os.path.exists(kinds_file) and by_kind != name:
            with open(kinds_file) as f:
                kinds = f.read().splitlines()
            per = collections.defaultdict(lambda: [0, 0])
            for kind, k in zip(kinds, ok):
                kind = kind.split("\t")[0]
                per[kind][0] += k
                per[kind][1] += 1
            for kind in sorted(per):
                print(f"  {kind:10} {per[kind][0]:4} of {per[kind][1]:4} refused")
        if failures == name:
            for i, (g, w, k) in enumerate(zip(got, want, ok)):
                if not k:
                    detail = ""
                    if os.path.exists(own_kinds):
                        with open(own_kinds) as f:
                            detail = f.read().splitlines()[i]
                    print(f"    {i}: got {g} want {w} {detail}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

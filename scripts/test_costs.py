#!/usr/bin/env python3
"""Writes tests/test_costs.txt, the seconds each test took, from a ctest run.

A fresh build folder has no record of what its tests take, and ctest then starts
them in the order they were added: a long test added late starts last and holds
the run's end on one core. The build gives each test listed in the table its
seconds as its COST, so a fresh run starts the longest first.

    scripts/test_costs.py LOG... [--min SECONDS]

Each LOG is the output of a ctest run ("Test #N: name ... Passed 1.23 sec" lines)
or a build folder's Testing/Temporary/CTestCostData.txt; a test's seconds are the
median of its seconds in the logs that list it, so that one run slowed by a loaded
machine does not move it. Tests of less than --min seconds (default 1) are left
out: their order hardly matters.
"""
import argparse
import pathlib
import re
import statistics
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
RESULT = re.compile(r"Test +#\d+: (\S+) \.+.*? +([0-9.]+) sec")
COST = re.compile(r"^(\S+) (\d+) ([0-9.]+)$")


def read(text):
    seconds = {}
    for line in text.splitlines():
        if line.strip() == "---":
            break  # CTestCostData.txt lists the tests that failed after this mark
        m = RESULT.search(line)
        if m:
            # The first run of a name: the test command runs some again in its optimised phase.
            seconds.setdefault(m.group(1), float(m.group(2)))
            continue
        m = COST.match(line.strip())
        if m:
            seconds.setdefault(m.group(1), float(m.group(3)))
    return seconds


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("logs", nargs="+", metavar="log")
    ap.add_argument("--min", type=float, default=1.0)
    args = ap.parse_args()
    runs = {}
    for log in args.logs:
        found = read(pathlib.Path(log).read_text(errors="replace"))
        if not found:
            sys.exit(f"test_costs: no test results in {log}")
        for name, s in found.items():
            runs.setdefault(name, []).append(s)
    seconds = {name: statistics.median(s) for name, s in runs.items()}
    kept = sorted(((s, n) for n, s in seconds.items() if s >= args.min), key=lambda x: (-x[0], x[1]))
    out = ROOT / "tests" / "test_costs.txt"
    with out.open("w") as f:
        f.write("# Seconds each test took in a cold run of the test command (scripts/test_costs.py writes this).\n")
        f.write("# A fresh build folder starts its tests longest first by these; unlisted tests come last.\n")
        for s, n in kept:
            f.write(f"{s:.1f} {n}\n")
    print(f"{out}: {len(kept)} tests")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Runs every VM and collector benchmark once and prints the VM speed table.

    python3 bench/run_table.py BUILD_DIR [--sizes 2,20,200] [--only NAME,...]

BUILD_DIR is a Release build with the benchmarks built (QZ_BUILD_BENCH=ON);
this script builds nothing. Ours is meant to be built at -O2, as Debian
builds the peers (-DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG", the same for C);
the table's heading gives the build's flags. Every program runs pinned to
one core (--core, by taskset), its peers with it. Each program of bench/vm and bench/memory runs
once, one after the other, and the table gives per figure the ratio of our
time to the peer's (below 1: we are faster) or, where there is no peer, our
CPU nanoseconds, with the 1-minute load average read as the program started.
A program that fails, or whose sides did not produce the same result, shows
as FAILED with its last line; a program the script has no figures for gives
its own ratio lines or its benchmarks' times. JsonBench runs once per size of the scaling
series (QZ_JSON_MB); its 20 MB run, when the series has it, times every
document shape and gives the table's JSON rows.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import statistics
import time

# The programs of bench/vm and bench/memory with figures of their own below
# (any other one found in the build runs too); JsonBench is the scaling series.
PROGRAMS = [
    ("memory", "CollectorBench"),
    ("vm", "AmfBench"),
    ("vm", "ArrayBench"),
    ("vm", "ByteArrayBench"),
    ("vm", "CompiledCallBench"),
    ("vm", "InternBench"),
    ("vm", "InterpreterBench"),
    ("vm", "NumberFormatBench"),
    ("vm", "ObjectKeysBench"),
    ("vm", "PropertyAccessBench"),
    ("vm", "StringBench"),
    ("vm", "WorkerBench"),
    ("vm", "XmlBench"),
]

# Programs whose figures pair two in-process benchmarks: their runs are repeated
# and interleaved in random order, each side's median taken, so a change of the
# core's clock between the two sides (this machine's clock moves by a third)
# cannot land on one side only.
INTERLEAVED = {"CompiledCallBench", "InternBench", "InterpreterBench", "NumberFormatBench", "PropertyAccessBench"}
INTERLEAVE_FLAGS = ["--benchmark_repetitions=9", "--benchmark_enable_random_interleaving=true",
                    "--benchmark_min_time=0.1"]

# A line of printRatios: "<name>  ours <ms> ms  <peer> <ms> ms  ratio <r>".
RATIO_LINE = re.compile(r"^(\S.*?)\s+ours\s+([\d.]+) ms\s+(.+?)\s+([\d.]+) ms\s+ratio ([\d.]+)")


def load1():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


class Run:
    """One program's run: its output, exit status and benchmark times."""

    core = "2"  # every program runs pinned to this core (taskset), one thread against one thread

    def __init__(self, program, env=None, flags=()):
        self.load = load1()
        self.times = {}  # benchmark name -> CPU ns per iteration
        self.out = ""
        self.status = None
        self.seconds = 0.0
        if not os.path.exists(program):
            self.out = "missing: " + program + " (build the benchmarks in this build)"
            return
        fd, path = tempfile.mkstemp(prefix="qz_table_", suffix=".json")
        os.close(fd)
        start = time.monotonic()
        try:
            p = subprocess.run(
                ["taskset", "-c", Run.core, program, "--benchmark_out=" + path, "--benchmark_out_format=json", *flags],
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace",
                env=dict(os.environ, **(env or {})))
            self.out, self.status = p.stdout, p.returncode
            with open(path) as f:
                text = f.read()
            if text.strip():
                samples = {}
                for b in json.loads(text).get("benchmarks", []):
                    if b.get("run_type", "iteration") != "iteration" or b.get("error_occurred"):
                        continue
                    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
                    samples.setdefault(b.get("run_name", b["name"]), []).append(b["cpu_time"] * scale)
                self.times = {name: statistics.median(v) for name, v in samples.items()}
        except (OSError, ValueError) as e:
            self.out += "\n" + str(e)
        finally:
            self.seconds = time.monotonic() - start
            os.remove(path)

    def failure(self):
        """Why the run cannot be trusted, or None."""
        if self.status is None:
            return self.out.strip().splitlines()[-1] if self.out.strip() else "did not run"
        bad = [l for l in self.out.splitlines() if re.search(r"differ|did not run|not available|error", l, re.I)]
        if self.status != 0 or bad:
            lines = bad or self.out.strip().splitlines() or ["exit status %d" % self.status]
            return lines[-1].strip()
        return None

    def ratios(self):
        """The printRatios lines: [(name, peer, ours ms, peer ms, ratio)]."""
        found = []
        for line in self.out.splitlines():
            m = RATIO_LINE.match(line)
            if m:
                found.append((m.group(1).strip(), m.group(3).strip(), float(m.group(2)), float(m.group(4)),
                              float(m.group(5))))
        return found

    def ratio_of(self, ours, peer):
        a, b = self.times.get(ours), self.times.get(peer)
        return a / b if a and b else None

    def match(self, pattern, group=1):
        m = re.search(pattern, self.out, re.M)
        return float(m.group(group)) if m else None


def fmt(v, digits=2):
    return "-" if v is None else "%.*f" % (digits, v)


def figures(name, run):
    """(figure, value text) pairs of one program's row."""
    t = run.times
    if name == "CollectorBench":
        rows = []
        for m in re.finditer(r"^(\d+)\s+[\d.]+\s.*\n\s+CPU seconds: ours ([\d.]+), malloc ([\d.]+), peer ([\d.]+)",
                             run.out, re.M):
            ours, malloc, peer = float(m.group(2)), float(m.group(3)), float(m.group(4))
            rows.append(("%s MB: CPU ours / peer ; ours / malloc" % m.group(1),
                         "%s ; %s" % (fmt(ours / peer if peer else None), fmt(ours / malloc if malloc else None))))
        for m in re.finditer(r"^(\d+)\s+[\d.]+\s.*\n.*\n(?:.*\n)*?\s+memory: peak resident .*ours / peer ([\d.]+);"
                             r" peak heap .*ours / peer ([\d.]+)", run.out, re.M):
            rows.append(("%s MB: peak resident ours / peer ; peak heap ours / peer" % m.group(1),
                         "%s ; %s" % (m.group(2), m.group(3))))
        return rows
    if name == "AmfBench":
        return [("AMF3 round trip / v8.serialize ; / JSON round trip",
                 "%s ; %s" % (fmt(run.match(r"^v8 serialize.*ratio ([\d.]+)")),
                              fmt(run.match(r"^JSON round trip.*ratio ([\d.]+)"))))]
    if name == "ByteArrayBench":
        return [("zlib compress ; uncompress (ours / node)",
                 "%s ; %s" % (fmt(run.match(r"ratio compress.*: ([\d.]+)")),
                              fmt(run.match(r"ratio uncompress.*: ([\d.]+)"))))]
    if name == "CompiledCallBench":
        keys = [("boxed entry", "BM_BoxedEntry"), ("get by name", "BM_PropertyGetByName"),
                ("cached binding", "BM_PropertyGetCachedBinding"), ("slot get", "BM_PropertyGetSlot"),
                ("set by name", "BM_PropertySetByName"), ("direct C++ call", "BM_ReferenceDirectCall"),
                ("virtual C++ call", "BM_ReferenceVirtualCall")]
        return [(" ; ".join(k for k, _ in keys) + " (CPU ns)", " ; ".join(fmt(t.get(b)) for _, b in keys)),
                ("native form / direct C++ call, both from a caller ; boxed entry / direct C++ call",
                 "%s ; %s" % (fmt(run.ratio_of("BM_NativeForm", "BM_ReferenceDirectCallThroughCaller")),
                              fmt(run.ratio_of("BM_BoxedEntry", "BM_ReferenceDirectCall"))))]
    if name == "InternBench":
        return [("distinct / set insert ; existing chars / find ; existing String / find",
                 " ; ".join(fmt(run.ratio_of(a, b)) for a, b in [
                     ("BM_InternDistinct", "BM_UnorderedSetInsert"), ("BM_InternExistingChars", "BM_UnorderedSetFind"),
                     ("BM_InternExistingString", "BM_UnorderedSetFind")]))]
    if name == "InterpreterBench":
        scenes = ["sum", "concat", "property"]
        return [("interpreted / compiled: " + " ; ".join(scenes),
                 " ; ".join(fmt(run.ratio_of("BM_Interpreted_" + s, "BM_Compiled_" + s)) for s in scenes))]
    if name == "NumberFormatBench":
        return [("shortest / std::to_chars", fmt(run.ratio_of("BM_FormatDoubleShortest", "BM_ToCharsShortest")))]
    if name == "PropertyAccessBench":
        return [("slot get / struct get ; slot set / struct set ; sealed get by name / struct get ; dynamic get / map get",
                 " ; ".join(fmt(run.ratio_of(a, b)) for a, b in [
                     ("BM_SlotGet", "BM_ReferenceStructGet"), ("BM_SlotSet", "BM_ReferenceStructSet"),
                     ("BM_SealedGetByName", "BM_ReferenceStructGet"), ("BM_DynamicGetByName", "BM_ReferenceMapGet")])),
                # The same store with the offset lookup a slot store makes: the
                # part of the set's ratio that is the lookup's dependent load.
                ("slot set / struct set through its type's offsets",
                 fmt(run.ratio_of("BM_SlotSet", "BM_ReferenceStructSetThroughLayout")))]
    if name == "WorkerBench":
        return [("channel / condvar round trip", fmt(run.match(r"round trip: channel.*ratio ([\d.]+)")))]
    # ArrayBench, StringBench, XmlBench, JsonBench: their own ratio lines; a
    # program not named here, its ratio lines or else each benchmark's time.
    found = run.ratios()
    if not found:
        if not t:
            return [("(no ratio lines, no benchmark times)", "-")]
        return [(" ; ".join(t) + " (CPU ns)", " ; ".join(fmt(v) for v in t.values()))]
    return [("%s / %s" % (n, p), fmt(r)) for n, p, _, _, r in found]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", help="a Release build directory with the benchmarks built")
    parser.add_argument("--sizes", default="2,20,200", help="document sizes of the JSON series in MB")
    parser.add_argument("--only", default="", help="comma-separated programs to run (default: all)")
    parser.add_argument("--core", default="2", help="the core every program is pinned to")
    args = parser.parse_args()
    Run.core = args.core
    bench = os.path.join(args.build, "bench")
    only = set(filter(None, args.only.split(",")))
    cache = os.path.join(args.build, "CMakeCache.txt")
    if os.path.exists(cache):
        with open(cache) as f:
            kind = re.search(r"^CMAKE_BUILD_TYPE:STRING=(.*)$", f.read(), re.M)
        if kind and kind.group(1) != "Release":
            print("note: %s is a %s build, not Release" % (args.build, kind.group(1) or "default"))
        with open(cache) as f:
            cxx = re.search(r"^CMAKE_CXX_FLAGS_RELEASE:STRING=(.*)$", f.read(), re.M)
        build_flags = "ours at " + (cxx.group(1) if cxx else "default flags")
    else:
        build_flags = "unknown build flags"
    sizes = [int(s) for s in args.sizes.split(",") if s.strip()]

    started = time.time()
    rows = []  # (bench, figure, value, load)
    # Programs built here that the list above does not name yet run too.
    known = {"bench_%s_%s" % p for p in PROGRAMS} | {"bench_vm_JsonBench"}
    extra = sorted(f for f in os.listdir(bench) if re.fullmatch(r"bench_(vm|memory)_\w+", f) and f not in known) \
        if os.path.isdir(bench) else []
    programs = PROGRAMS + [tuple(f[len("bench_"):].split("_", 1)) for f in extra]
    for sub, name in programs:
        if only and name not in only:
            continue
        print("running %s (load %.2f)" % (name, load1()), file=sys.stderr, flush=True)
        run = Run(os.path.join(bench, "bench_%s_%s" % (sub, name)), flags=INTERLEAVE_FLAGS if name in INTERLEAVED else ())
        why = run.failure()
        if why:
            rows.append((name, "FAILED", why, run.load))
            continue
        for figure, value in figures(name, run):
            rows.append((name, figure, value, run.load))

    series = []  # (MB, run)
    if not only or "JsonBench" in only:
        for mb in sizes:
            print("running JsonBench at %d MB (load %.2f)" % (mb, load1()), file=sys.stderr, flush=True)
            # Every shape at 20 MB (the table's rows); the records alone for the rest of the series.
            env = {"QZ_JSON_MB": str(mb), "QZ_JSON_SHAPES": "" if mb == 20 else "records"}
            series.append((mb, Run(os.path.join(bench, "bench_vm_JsonBench"), env)))
        table_run = dict(series).get(20) or (series[0][1] if series else None)
        if table_run:
            why = table_run.failure()
            if why:
                rows.append(("JsonBench", "FAILED", why, table_run.load))
            else:
                for figure, value in figures("JsonBench", table_run):
                    rows.append(("JsonBench (20 MB)" if 20 in dict(series) else "JsonBench", figure, value,
                                 table_run.load))

    print("\nVM and collector benchmarks, one run each, pinned to core %s, %s; %s (ratio = our time / the peer's, "
          "else CPU ns)\n" % (Run.core, time.strftime("%Y-%m-%d %H:%M", time.localtime(started)), build_flags))
    print("| bench | figure | value | load |")
    print("|---|---|---|---|")
    for bench_name, figure, value, load in rows:
        print("| %s | %s | %s | %.1f |" % (bench_name, figure, value, load))
    if series:
        print("\nJSON scaling of the records document, ours / node (ms of one call, averaged over the program's iterations)\n")
        print("| MB | parse ours | node | ratio | MB/s | stringify ours | node | ratio | MB/s | load |")
        print("|---|---|---|---|---|---|---|---|---|---|")
        for mb, run in series:
            why = run.failure()
            found = {n: (o, p, r) for n, _, o, p, r in run.ratios()}
            if why or "JSON.parse records" not in found or "JSON.stringify records" not in found:
                print("| %d | FAILED: %s | | | | | | | | %.1f |" % (mb, why or "no ratio lines", run.load))
                continue
            cells = []
            for key in ("JSON.parse records", "JSON.stringify records"):
                o, p, r = found[key]
                cells += ["%.1f" % o, "%.1f" % p, "%.2f" % r, "%.0f" % (mb * 1000.0 / o)]
            print("| %d | %s | %.1f |" % (mb, " | ".join(cells), run.load))
    print("\nwall time %.0f s; load at the end %.2f" % (time.time() - started, load1()))
    return 1 if any(r[1] == "FAILED" for r in rows) else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Runs the paired benchmarks behind the open performance goals and prints one table of them.

    python3 bench/run_issue_table.py BUILD_DIR [--static-build DIR] [--core N] [--only PROGRAM,...]
                                     [--collector-sizes 2000] [--limit-churn 10] [--memory-runs 5]

BUILD_DIR is an optimised build with the benchmarks built (QZ_BUILD_BENCH=ON) and `qzhost` with its bundle;
this script builds nothing. The application's peak memory is measured on the static build (QZ_SHARED_RUNTIME=OFF,
as the application ships) given by --static-build; without it BUILD_DIR's `qzhost` is used and the row says so.
The programs run one after the other, each pinned to one core (--core, by taskset) with its peers; each prints
its own agreement check before it times anything. Every row gives our figure, the peer's, their ratio (ours /
the peer's: below 1, we are faster or smaller), the goal and whether the figure meets it, with the 1-minute load
average read as its program started. A program that fails or whose sides disagree shows as FAILED with the line
that says why, and the script ends with status 1; a goal not met does not change the status.

Repetitions, chosen so that the whole run takes about 6 minutes on one core of this machine under a load of 10 to
25 (the JSON parse at 200 MB and the collector's 2 GB scene are half of it): the programs whose two sides are
benchmarks of one process (TtGlyphBench, RasterBench, FrameBench, AppStartBench, TextShapingBench, ShapeBench,
JpegBench) run three repetitions interleaved in random order and give the medians, CompiledCallBench nine of 0.1 s
in a row for each side, each pair in a process of its own (interleaved, one side of a pair of nanosecond calls
took half as long again); the goal is judged on the CPU-time ratio of
those, on the wall-time ratio where the peer is another process (node, scipy, the collector's forks), and on wall
time for the start-up and the pauses. The programs against node time each side's kIterations calls once; the
collector scenes run each side once in a fresh process; the application's session runs --memory-runs times and
gives the median peak.
"""

import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

# A line of printRatios: "<name>  ours <ms> ms  <peer> <ms> ms  ratio <r>".
RATIO_LINE = re.compile(r"^(\S.*?)\s+ours\s+([\d.]+) ms\s+(.+?)\s+([\d.]+) ms\s+ratio ([\d.]+)", re.M)
# What a program prints when its sides disagree or a side could not run (never a figure's own wording:
# "coverage difference", "differences from the reference" and "largest channel difference" are figures).
FAILED_LINE = re.compile(r"\bdiffer\b|\bdiffers\b|disagree|did not run|nothing timed|nothing to measure|"
                         r"not available|could not|\bno usable\b|ERROR OCCURRED", re.I)

ANSI = re.compile(r"\x1b\[[0-9;]*m")
CORE = "2"
REPEATED = ["--benchmark_repetitions=3", "--benchmark_enable_random_interleaving=true"]


def load1():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


class Run:
    """One program's run: its output, status and each benchmark's median real and CPU time in ms."""

    def __init__(self, program, flags=(), env=None, wrap=()):
        self.name = os.path.basename(program)
        self.load = load1()
        self.real, self.cpu, self.errors = {}, {}, []
        self.out, self.status, self.seconds = "", None, 0.0
        print("running %s %s (load %.2f)" % (self.name, " ".join(flags), self.load), file=sys.stderr, flush=True)
        if not os.path.exists(program):
            self.out = "missing: %s (build it in this build)" % program
            return
        fd, path = tempfile.mkstemp(prefix="qz_issue_table_", suffix=".json")
        os.close(fd)
        start = time.monotonic()
        try:
            p = subprocess.run(["taskset", "-c", CORE, *wrap, program, "--benchmark_out=" + path,
                                "--benchmark_out_format=json", "--benchmark_color=false", *flags],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace",
                               env=dict(os.environ, **(env or {})))
            self.out, self.status = ANSI.sub("", p.stdout), p.returncode
            with open(path) as f:
                text = f.read()
            real, cpu = {}, {}
            for b in json.loads(text).get("benchmarks", []) if text.strip() else []:
                if b.get("error_occurred"):
                    self.errors.append("%s: %s" % (b.get("name"), b.get("error_message", "error")))
                    continue
                if b.get("run_type", "iteration") != "iteration":
                    continue
                scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
                name = b.get("run_name", b["name"])
                real.setdefault(name, []).append(b["real_time"] * scale)
                cpu.setdefault(name, []).append(b["cpu_time"] * scale)
            self.real = {n: statistics.median(v) for n, v in real.items()}
            self.cpu = {n: statistics.median(v) for n, v in cpu.items()}
        except (OSError, ValueError) as e:
            self.out += "\n" + str(e)
        finally:
            self.seconds = time.monotonic() - start
            os.remove(path)
        print("  %.0f s" % self.seconds, file=sys.stderr, flush=True)

    def failure(self):
        """Why the run cannot be trusted, or None."""
        if self.status is None:
            return (self.out.strip().splitlines() or ["did not run"])[-1]
        if self.errors:
            return self.errors[0]
        bad = [l.strip() for l in self.out.splitlines() if FAILED_LINE.search(l)]
        if self.status != 0 or bad:
            return (bad or self.out.strip().splitlines()[-1:] or ["exit status %d" % self.status])[-1]
        return None

    def time(self, name, cpu=False):
        """The median time in ms of the benchmark `name`, or of the first one below it ("name/...")."""
        times = self.cpu if cpu else self.real
        name = name.rstrip("/")
        for run_name, t in times.items():
            if run_name == name or run_name.startswith(name + "/"):
                return t
        return None

    def ratio_lines(self):
        """printRatios lines by name: (ours ms, peer name, peer ms, ratio)."""
        return {m.group(1).strip(): (float(m.group(2)), m.group(3).strip(), float(m.group(4)), float(m.group(5)))
                for m in RATIO_LINE.finditer(self.out)}

    def find(self, pattern, flags=re.M):
        m = re.search(pattern, self.out, flags)
        return m.groups() if m else None


class Table:
    def __init__(self):
        self.rows = []  # (row, ours, peer, ratio, goal, met, load)
        self.failed = False

    def add(self, row, ours, peer, ratio, goal, limit, run, value=None, cpu=None):
        """A figure; `limit` is the goal's bound on `value` (else on the CPU-time ratio where there is one, else on
        the ratio), None for no goal."""
        v = value if value is not None else (cpu if cpu is not None else ratio)
        met = "-" if limit is None or v is None else ("met" if v <= limit else "not met")
        self.rows.append((row, ours, peer, "-" if ratio is None else "%.2f" % ratio,
                          "-" if cpu is None else "%.2f" % cpu, goal, met, run.load))

    def fail(self, row, run, why):
        self.failed = True
        self.rows.append((row, "FAILED", why, "", "", "", "", run.load))

    def check(self, row, run):
        why = run.failure()
        if why:
            self.fail(row, run, why)
        return why is None

    def missing(self, row, run, what):
        self.fail(row, run, "no figure for %s in its output" % what)


def ms(v):
    return "-" if v is None else ("%.0f ms" % v if v >= 100 else "%.3g ms" % v)


def pair(table, run, row, ours, peer, peer_label, goal, limit, unit=1.0, suffix="ms", note=""):
    """A row of two benchmarks of one program: the medians of their repetitions, wall and CPU time."""
    o, p, oc, pc = run.time(ours), run.time(peer), run.time(ours, cpu=True), run.time(peer, cpu=True)
    if not (o and p and oc and pc):
        return table.missing(row, run, ours + " and " + peer)

    def t(v):
        v *= unit
        return "%.3g %s" % (v, suffix) if v < 100 else "%.0f %s" % (v, suffix)

    table.add(row, "%s (CPU %s)%s" % (t(o), t(oc), note), "%s %s (CPU %s)" % (peer_label, t(p), t(pc)), o / p, goal,
              limit, run, cpu=oc / pc)


def array_sort(table, bench):
    run = Run(bench("vm", "ArrayBench"), ["--benchmark_filter=BM_SortNumbersUntypedComparator"])
    row = "Array sort, untyped comparator (boxed result), 1M numbers"
    if not table.check(row, run):
        return
    lines = run.ratio_lines()
    key = next((k for k in lines if "untyped comparator" in k), None)
    if key is None:
        return table.missing(row, run, "the untyped comparator")
    o, pn, p, r = lines[key]
    table.add(row, ms(o), "%s %s" % (pn, ms(p)), r, "<= 0.9", 0.9, run)


def json_rows(table, bench, sizes):
    runs = {}
    for mb in sizes:
        shapes = "records,wide,widemixed" if mb == sizes[0] else "records"
        runs[mb] = Run(bench("vm", "JsonBench"), env={"QZ_JSON_MB": str(mb), "QZ_JSON_SHAPES": shapes})
    first = runs[sizes[0]]
    if table.check("JSON stringify, wide arrays (%d MB)" % sizes[0], first):
        lines = first.ratio_lines()
        for shape in ("wide", "widemixed"):
            row = "JSON stringify %s, %d MB" % (shape, sizes[0])
            if "JSON.stringify " + shape not in lines:
                table.missing(row, first, "JSON.stringify " + shape)
                continue
            o, pn, p, r = lines["JSON.stringify " + shape]
            table.add(row, ms(o), "node " + ms(p), r, "<= 0.7", 0.7, first)
    parse = {}
    for mb, run in runs.items():
        row = "JSON parse records, %d MB" % mb
        if mb != sizes[0] and not table.check(row, run):
            continue
        if mb == sizes[0] and run.failure():
            continue
        found = run.ratio_lines().get("JSON.parse records")
        if not found:
            table.missing(row, run, "JSON.parse records")
            continue
        o, pn, p, r = found
        parse[mb] = (o, p)
        table.add(row, ms(o), "node " + ms(p), r, "<= 0.7", 0.7, run)
    lo, hi = sizes[0], sizes[-1]
    if lo in parse and hi in parse and hi != lo:
        grow, node_grow = parse[hi][0] / parse[lo][0], parse[hi][1] / parse[lo][1]
        # Linear within a tenth: the same work per byte at every size.
        table.add("JSON parse records: time growth %d -> %d MB (data x%.0f)" % (lo, hi, hi / lo),
                  "x%.1f" % grow, "node x%.1f" % node_grow, grow / node_grow,
                  "linear: <= x%.1f" % (1.1 * hi / lo), 1.1 * hi / lo, runs[hi], value=grow)


def tt_glyphs(table, bench):
    run = Run(bench("text", "TtGlyphBench"), ["--benchmark_filter=^(sans|serif)/(12|24)/unhinted/gray/", *REPEATED])
    if not table.check("TrueType unhinted grey", run):
        return
    for font, label in (("sans", "DejaVu Sans"), ("serif", "Liberation Serif")):
        for ppem in (12, 24):
            key = "%s/%d/unhinted/gray" % (font, ppem)
            # The program's own line gives the coverage difference (its ratio is of the last repetition).
            found = run.find(r"^\s+%s\s+(?:[\d.]+|-)\s+([\d.]+)" % re.escape(key))
            pair(table, run, "TrueType unhinted grey, %s %d px" % (label, ppem), key + "/ours", key + "/reference",
                 "FreeType", "<= 1.0", 1.0, 1e3, "us", "; coverage difference %s" % (found[0] if found else "?"))


def raster(table, bench):
    run = Run(bench("render", "RasterBench"), ["--benchmark_filter=BM_Ours/1/|BM_Cairo", *REPEATED])
    if table.check("10,000-shape frame, one band", run):
        pair(table, run, "10,000-shape frame, one band", "BM_Ours/1/", "BM_Cairo", "cairo", "<= 0.7", 0.7)
    run = Run(bench("render", "FrameBench"),
              ["--benchmark_filter=BM_DirtyOurs/1/|BM_TextOurs/1/|BM_DirtyCairo|BM_TextCairo", *REPEATED])
    if table.check("1% dirty-rectangle and text frames", run):
        pair(table, run, "1% dirty-rectangle frame, one band", "BM_DirtyOurs/1/", "BM_DirtyCairo", "cairo", "<= 0.8",
             0.8)
        pair(table, run, "text frame, one band", "BM_TextOurs/1/", "BM_TextCairo", "cairo", "<= 0.8", 0.8)


def calls(table, bench):
    # Each pair in a process of its own, each side's repetitions in a row: interleaved in a random order (or after
    # the other pair in one process), one side of a pair took 2.8 ns a call where run in a row both take 1.87.
    for row, ours, peer, label, goal in (
            ("native-form call", "BM_NativeForm", "BM_ReferenceDirectCallThroughCaller",
             "direct C++ call from a caller", 1.05),
            ("boxed call", "BM_BoxedEntry", "BM_ReferenceDirectCall", "direct C++ call", 2.0)):
        run = Run(bench("vm", "CompiledCallBench"),
                  ["--benchmark_filter=^(%s|%s)$" % (ours, peer), "--benchmark_repetitions=9",
                   "--benchmark_min_time=0.1"])
        if table.check(row, run):
            pair(table, run, row, ours, peer, label, "<= %.2f" % goal, goal, 1e6, "ns")


COLLECTOR_PEAKS = re.compile(r"memory: peak resident over the run ours ([\d.]+) MB, malloc [\d.]+ MB, peer ([\d.]+) MB,"
                             r" ours / peer [\d.]+; peak heap ours ([\d.]+) MB \(pages\), peer ([\d.]+) MB")
COLLECTOR_ROW = re.compile(r"^(\d+)\s+" + r"\s+".join([r"([\d.]+)"] * 14) + r"\s*$", re.M)


def collector_memory(table, bench, sizes):
    run = Run(bench("memory", "CollectorBench"), ["--sizes=" + sizes, "--control=0"])
    if not table.check("collector's memory", run):
        return
    peaks = COLLECTOR_PEAKS.findall(run.out)
    for i, m in enumerate(COLLECTOR_ROW.finditer(run.out)):
        held, peer = float(m.group(14)), float(m.group(15))
        table.add("collector's memory, %s MB live (churn x2): slots held" % m.group(1), "%.0f MB held" % held,
                  "Boehm %.0f MB" % peer, held / peer if peer else None, "<= Boehm's (1.00)", 1.0, run)
        if i < len(peaks):
            # The peer's heap counts its free space: the peaks compare like with like.
            ours_rss, peer_rss, ours_heap, peer_heap = (float(v) for v in peaks[i])
            table.add("collector's memory, %s MB live: peak resident" % m.group(1), "%.0f MB" % ours_rss,
                      "Boehm %.0f MB" % peer_rss, ours_rss / peer_rss if peer_rss else None,
                      "<= Boehm's (1.00)", 1.0, run)
            table.add("collector's memory, %s MB live: peak heap" % m.group(1), "%.0f MB" % ours_heap,
                      "Boehm %.0f MB" % peer_heap, ours_heap / peer_heap if peer_heap else None,
                      "<= Boehm's (1.00)", 1.0, run)


def object_keys(table, bench):
    run = Run(bench("vm", "ObjectKeysBench"))
    if not table.check("Object keys and reverse", run):
        return
    lines = run.ratio_lines()
    for key, row, goal in (("int keys fill", "Object, 1M integer keys from 0x10000000: fill", 2.0),
                           ("int keys read", "Object, 1M integer keys from 0x10000000: read back", 2.0),
                           ("str keys fill", 'Object, 1M keys "k"+i: fill', 2.0),
                           ("str keys read", 'Object, 1M keys "k"+i: read back', 2.0),
                           ("reverse", "Array.prototype.reverse, array-like of length 3e7: time", 3.0)):
        if key not in lines:
            table.missing(row, run, key)
            continue
        o, pn, p, r = lines[key]
        table.add(row, ms(o), "node " + ms(p), r, "<= %.1f" % goal, goal, run)
    found = run.find(r"^reverse: peak resident ([\d.]+) MB \(node ([\d.]+) MB\), ratio ([\d.]+)")
    row = "Array.prototype.reverse, array-like of length 3e7: peak resident"
    if not found:
        return table.missing(row, run, "the reverse's peak resident size")
    table.add(row, "%s MB" % found[0], "node %s MB" % found[1], float(found[2]), "<= 3.0", 3.0, run)


PAUSE_ROW = re.compile(r"^(\d+)\s+([\d.]+)\s.*\n(?:.*\n)*?\s+in thread CPU time:.*longest pause of any kind "
                       r"([\d.]+) ms \(([\d.]+) ms CPU\)", re.M)


def collector_limit(table, bench, churn):
    run = Run(bench("memory", "CollectorBench"),
              ["--limit=64", "--sizes=40,44,48", "--churn=%d" % churn, "--benchmark_filter=collector", "--control=0"])
    if not table.check("collector pauses at the 64 MB limit", run):
        return
    found = list(PAUSE_ROW.finditer(run.out))
    if not found:
        return table.missing("collector pauses at the 64 MB limit", run, "the longest pause")
    for m in found:
        table.add("collector's longest pause, 64 MB limit, %s MB live, churn x%d" % (m.group(1), churn),
                  "%s ms (CPU %s ms; %s s)" % (m.group(3), m.group(4), m.group(2)), "16.7 ms frame", None,
                  "<= 5 ms", 5.0, run, value=float(m.group(3)))


class Measured:
    """A measurement that is not a benchmark program's: its load at the start and why it failed."""

    def __init__(self):
        self.load = load1()


def peak_memory(table, host, bundle, runs, what):
    row = "application peak resident, FullSession.input (%s)" % what
    source = os.path.dirname(os.path.abspath(__file__))
    first = Measured()
    print("running qzhost over FullSession.input, %d runs (load %.2f)" % (runs, first.load), file=sys.stderr,
          flush=True)
    if not os.path.exists(host) or not os.path.exists(os.path.join(bundle, "main.swf")):
        return table.fail(row, first, "missing: %s or %s/main.swf" % (host, bundle))
    peaks = []
    for _ in range(runs):
        # A fresh data folder each run: every run starts as a first launch.
        with tempfile.TemporaryDirectory(prefix="qz_issue_table_data_") as data:
            p = subprocess.run(["taskset", "-c", CORE, "/usr/bin/time", "-v", host, "--headless", "--size", "1280x800",
                                "--frames", "860", "--input", os.path.join(source, "app", "FullSession.input"),
                                "--data-dir", data, bundle],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
            m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", p.stdout)
            if p.returncode != 0 or not m:
                return table.fail(row, first, "qzhost exit status %d" % p.returncode)
            peaks.append(int(m.group(1)))
    kb = statistics.median(peaks)
    table.add(row, "%.1f MB (median of %s kB)" % (kb / 1024, ", ".join("{:,}".format(k) for k in peaks)),
              "-", None, "<= 150 MB", 150.0, first, value=kb / 1024)


def app_start(table, bench):
    run = Run(bench("app", "AppStartBench"), ["--benchmark_filter=BM_AppStartToFirstFrame", *REPEATED])
    row = "start-up to the first frame showing the selection screen"
    if not table.check(row, run):
        return
    t = run.time("BM_AppStartToFirstFrame")
    if t is None:
        return table.missing(row, run, "BM_AppStartToFirstFrame")
    table.add(row, "%s (CPU %s)" % (ms(t), ms(run.time("BM_AppStartToFirstFrame", cpu=True))), "-", None,
              "<= 150 ms", 150.0, run, value=t)


def per_scene(table, bench, sub, name, label, peer, goal, limit):
    """A program of scenes "NAME/ours" and "NAME/reference"."""
    run = Run(bench(sub, name), REPEATED)
    if not table.check(label, run):
        return
    # In the order of the program's own ratio lines (the repetitions ran in a random order).
    printed = re.findall(r"^\s+(\S+)\s+[\d.]+ \(CPU time", run.out, re.M)
    timed = [n[:-len("/ours")] for n in run.real if n.endswith("/ours")]
    scenes = [n for n in printed if n in timed] + sorted(n for n in timed if n not in printed)
    if not scenes:
        return table.missing(label, run, "the scenes")
    for scene in scenes:
        pair(table, run, "%s %s" % (label, scene), scene + "/ours", scene + "/reference", peer, goal, limit, 1e3, "us")


def unlike_work(table, bench):
    per_scene(table, bench, "text", "TextShapingBench", "text shaping, paragraph:", "HarfBuzz", "<= 1.0", 1.0)
    per_scene(table, bench, "text", "ShapeBench", "OpenType layout, paragraph:", "HarfBuzz", "-", None)
    run = Run(bench("vm", "StringBench"))
    if table.check("StringBench", run):
        for key, (o, pn, p, r) in run.ratio_lines().items():
            table.add("string " + key + ", 10 MB", ms(o), "node " + ms(p), r, "-", None, run)
    run = Run(bench("bitmap", "BitmapBench"))
    if table.check("BitmapBench", run):
        at = run.out.find("ours ms")
        for m in re.finditer(r"^(\S+(?: \S+)*?)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)\s*$",
                             run.out[at:] if at >= 0 else "", re.M):
            table.add("bitmap filter %s, 1920x1080 (best of five; largest difference %s)" % (m.group(1), m.group(5)),
                      ms(float(m.group(2))), "scipy " + ms(float(m.group(3))), float(m.group(4)), "-", None, run)
    run = Run(bench("image", "JpegBench"), REPEATED)
    if table.check("JpegBench", run):
        for scale in ("1", "4"):
            pair(table, run, "JPEG 4096x4096 at 1/%s: our wrapper's cost over the same library" % scale,
                 "BM_JpegWrapperOurs/%s/" % scale, "BM_JpegWrapperLibrary/%s/" % scale, "the library's own call",
                 "-", None)


def main():
    global CORE
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", help="an optimised build directory with the benchmarks built")
    parser.add_argument("--static-build", help="a build with QZ_SHARED_RUNTIME=OFF holding qzhost and its bundle")
    parser.add_argument("--core", default="2", help="the core every program is pinned to")
    parser.add_argument("--only", default="", help="comma-separated groups to run: " + ", ".join(GROUPS))
    parser.add_argument("--json-sizes", default="20,50,200", help="JSON document sizes in MB, the smallest first")
    parser.add_argument("--collector-sizes", default="2000", help="live sizes in MB of the collector's memory scene")
    parser.add_argument("--limit-churn", type=int, default=10, help="the churn of the 64 MB limit scene")
    parser.add_argument("--memory-runs", type=int, default=5, help="runs of the application's session")
    args = parser.parse_args()
    CORE = args.core
    build = os.path.abspath(args.build)

    def bench(sub, name):
        return os.path.join(build, "bench", "bench_%s_%s" % (sub, name))

    static = os.path.abspath(args.static_build) if args.static_build else None
    host_build = static or build
    what = "static build" if static else "BUILD_DIR's qzhost, not the static build"
    if static and os.path.exists(os.path.join(static, "CMakeCache.txt")):
        with open(os.path.join(static, "CMakeCache.txt")) as f:
            if re.search(r"^QZ_SHARED_RUNTIME:BOOL=(ON|1|TRUE)$", f.read(), re.M | re.I):
                what = "--static-build's qzhost, a shared-runtime build"
    sizes = [int(s) for s in args.json_sizes.split(",") if s.strip()]
    groups = {
        "sort": lambda t: array_sort(t, bench),
        "json": lambda t: json_rows(t, bench, sizes),
        "glyphs": lambda t: tt_glyphs(t, bench),
        "frames": lambda t: raster(t, bench),
        "calls": lambda t: calls(t, bench),
        "collector": lambda t: collector_memory(t, bench, args.collector_sizes),
        "keys": lambda t: object_keys(t, bench),
        "limit": lambda t: collector_limit(t, bench, args.limit_churn),
        "memory": lambda t: peak_memory(t, os.path.join(host_build, "src", "host", "qzhost"),
                                        os.path.join(host_build, "bundle"), args.memory_runs, what),
        "start": lambda t: app_start(t, bench),
        "unlike": lambda t: unlike_work(t, bench),
    }
    only = set(filter(None, args.only.split(",")))
    unknown = only - set(groups)
    if unknown:
        parser.error("unknown groups: " + ", ".join(sorted(unknown)))
    flags = "unknown build flags"
    cache = os.path.join(build, "CMakeCache.txt")
    if os.path.exists(cache):
        with open(cache) as f:
            text = f.read()
        kind = re.search(r"^CMAKE_BUILD_TYPE:STRING=(.*)$", text, re.M)
        kind = kind.group(1) if kind else ""
        cxx = re.search(r"^CMAKE_CXX_FLAGS_%s:STRING=(.*)$" % kind.upper(), text, re.M) if kind else None
        compiler = re.search(r"^CMAKE_CXX_COMPILER:[A-Z]*=(.*)$", text, re.M)
        flags = "%s %s %s" % (os.path.basename(compiler.group(1)) if compiler else "?", kind or "no build type",
                              cxx.group(1) if cxx else "")
    # The tree measured is the one BUILD_DIR was configured from, not necessarily this script's.
    source = build
    if os.path.exists(cache):
        with open(cache) as f:
            home = re.search(r"^CMAKE_HOME_DIRECTORY:INTERNAL=(.*)$", f.read(), re.M)
        source = home.group(1) if home else build
    head = subprocess.run(["git", "-C", source, "rev-parse", "--short", "HEAD"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout.strip()
    if head and subprocess.run(["git", "-C", source, "diff", "--quiet", "HEAD"]).returncode != 0:
        head += " with changes not committed"
    head = head or source + " (not a git checkout)"

    started, load_start = time.time(), load1()
    table = Table()
    for name, group in groups.items():
        if not only or name in only:
            group(table)

    print("\nIssue table, one run, %s UTC, every program pinned to core %s (taskset); tree %s; %s; "
          "load average %.2f at the start, %.2f at the end; wall time %.0f s\n"
          % (time.strftime("%Y-%m-%d %H:%M", time.gmtime(started)), CORE, head, flags.strip(), load_start,
             load1(), time.time() - started))
    print("| row | ours | peer | ratio | CPU ratio | goal | met | load |")
    print("|---|---|---|---|---|---|---|---|")
    for row in table.rows:
        print("| %s | %s | %s | %s | %s | %s | %s | %.1f |" % row)
    return 1 if table.failed else 0


GROUPS = ["sort", "json", "glyphs", "frames", "calls", "collector", "keys", "limit", "memory", "start", "unlike"]

if __name__ == "__main__":
    sys.exit(main())

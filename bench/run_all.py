#!/usr/bin/env python3
"""Runs every benchmark program outside bench/vm and bench/memory once, each pinned to one core, and prints one
table of their ratios (ours / the peer's), then the scaling of the threaded ones with the cores they may use.

    python3 bench/run_all.py BUILD_DIR [--core N] [--only NAME,...] [--timeout S] [--scaling 1,2,4,8]

BUILD_DIR is a Release build with the benchmarks built (QZ_BUILD_BENCH=ON); this script builds nothing. The
comparisons are meant for ours built at -O2, as Debian builds the peers' libraries: configure with
-DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG"; the table's heading says which
flags the build has. Each program runs under taskset on one core, so every worker pool (sized from the CPUs the
process may use) has one thread and the peer, a child process or a library in the same process, gets the same
core: one thread against one thread. Ratios come from
  - pairs of benchmarks named <scene>Ours and <scene><Peer> (CPU time; wall time where ours draws with workers),
  - the pairs NAMED_PAIRS lists for programs whose names do not follow that form (wall time),
  - DrawBench's BM_DrawSprite against BM_CairoPeer (wall time),
  - the lines a program prints with the word "ratio" in them, or its table of ours / reference.
A program that fails, or says that its sides differ, shows as FAILED with its last line. The load is the 1-minute
load average as the program started.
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

# Programs whose ours uses the render workers: timed again on more cores for the scaling table.
SCALING = ["bench_bitmap_DrawBench", "bench_bitmap_BitmapBench"]
# Wall time for these (the calling thread's CPU time leaves the workers out).
WALL = {"bench_bitmap_DrawBench"}
# Pairs whose names do not follow <scene>Ours / <scene><Peer>: (ours, peer), compared by wall time (each
# program has one core, so that is one thread's time; a peer timed by hand reports it as its real time).
# Ours on one worker against the peer's one thread where ours takes a thread count.
NAMED_PAIRS = {
    "bench_render_RasterBench": [("BM_Ours/1/real_time", "BM_Cairo/real_time")],
    "bench_render_FrameBench": [("BM_DirtyOurs/1/real_time", "BM_DirtyCairo/real_time"),
                                ("BM_TextOurs/1/real_time", "BM_TextCairo/real_time")],
    "bench_security_SecurityBench": [("BM_Sha256_Layer", "BM_Sha256_OpenSsl"), ("BM_AesCbc_Layer", "BM_AesCbc_OpenSsl")],
    "bench_storage_ZipBench": [("BM_ZipWrite/1/iterations:2", "BM_PythonZipWrite/iterations:2/manual_time"),
                               ("BM_ZipRead/iterations:2", "BM_PythonZipRead/iterations:2/manual_time")],
    "bench_storage_SqlStatementBench": [
        ("BM_InsertsThroughSQLStatement/min_warmup_time:0.200", "BM_InsertsDirect/min_warmup_time:0.200"),
        ("BM_IndexedSelectsThroughSQLStatement/min_warmup_time:0.200", "BM_IndexedSelectsDirect/min_warmup_time:0.200")],
    # Encrypted against plain: the same statements, the page cache at each size.
    "bench_storage_PageCryptBench": [("BM_%s/encrypted:1/cacheKiB:%d" % (k, c), "BM_%s/encrypted:0/cacheKiB:%d" % (k, c))
                                     for k in ("Inserts", "IndexedSelects") for c in (2000, 32000)],
    "bench_text_TextBlockBench": [("mixed/text_block", "mixed/pango")],
    "bench_text_LineCompositionBench": [("mixed/engine", "mixed/pango")],
    "bench_text_TextFieldBench": [("BM_DeviceParagraph", "BM_ReferenceParagraph")],
    "bench_text_StaticTextBench": [p for px in (12, 24, 72) for p in
                                   (("ours_raster_only/%dpx" % px, "reference/%dpx" % px),
                                    ("ours_raster_only/%dpx" % px, "reference_render_only/%dpx" % px))],
    "bench_media_SoundBench": [("BM_Mp3_SoundPath/real_time", "BM_Mp3_PlainLibmad/real_time")],
    "bench_net_UrlStreamBench": [("BM_LargeFile_Streams/iterations:2", "BM_LargeFile_Curl/iterations:2"),
                                 ("BM_SmallFiles_Streams/iterations:2", "BM_SmallFiles_Curl/iterations:2")],
    "bench_display_HitTestBench": [("BM_ShapePoints", "BM_ShapePointsCairo")],
    "bench_globalization_NumberParseBench": [("BM_OurScan/0", "BM_PlatformParse/0"), ("BM_OurScan/1", "BM_PlatformParse/1")],
    # The GPU paths against the CPU's frames (no outside peer: the same frame drawn the other way).
    "bench_display_GpuStageFrameBench": [("BM_GpuStage_%s/real_time" % k, "BM_CpuStage_%s/real_time" % k)
                                         for k in ("10000Shapes", "Text", "10000ShapesOneMoves", "480Fields")],
    "bench_render_GpuFrameBench": [("BM_GpuFrame_10000Shapes/real_time", "BM_CpuFrame_10000Shapes/real_time")],
    "bench_render_GpuFilterBench": [("gpuFilter/blur24q3", "cpuFilter/blur24q3"),
                                    ("gpuFilter/dropShadow12q2", "cpuFilter/dropShadow12q2")],
    "bench_app_HandwritingBench": [("BM_%s%s/iterations:%d" % (f, m, n), "BM_%s/iterations:%d" % (f, n))
                                   for f, n in (("BoardStrokeFrame", 300), ("OnePixelFrame", 300))
                                   for m in ("Gpu", "Direct")],
}
# Programs that need longer than --timeout: seconds at least (the zip bench deflates 200 MB at level 9 on
# both sides, twice each, on one core).
LONG = {"bench_storage_ZipBench": 1500}
# Programs of short in-process pairs: their runs are repeated and interleaved in random order and each side's median
# taken, so a change of the core's clock between the two sides (this machine's moves by a third) cannot land on one
# side only.
INTERLEAVED = {"bench_bitmap_DrawBench", "bench_text_ShapeBench", "bench_text_TextShapingBench", "bench_text_GlyphRasterBench",
               "bench_text_TtGlyphBench", "bench_text_ParagraphAnalysisBench", "bench_globalization_NumberParseBench",
               "bench_security_SecurityBench", "bench_image_GifBench", "bench_image_PngBench"}
INTERLEAVE_FLAGS = ["--benchmark_repetitions=7", "--benchmark_enable_random_interleaving=true",
                    "--benchmark_min_time=0.1"]


def load1():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def run(program, cores, timeout):
    """(status or None, output, {name: (cpu ns, real ns)}, [(figure, ratio counter)], load)."""
    load = load1()
    fd, path = tempfile.mkstemp(prefix="qz_all_", suffix=".json")
    os.close(fd)
    times, ratios, out, status = {}, [], "", None
    try:
        p = subprocess.run(["taskset", "-c", cores, program, "--benchmark_out=" + path,
                            "--benchmark_out_format=json",
                            *(INTERLEAVE_FLAGS if os.path.basename(program) in INTERLEAVED else [])], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           text=True, errors="replace", timeout=timeout, cwd=os.path.dirname(program))
        out, status = p.stdout, p.returncode
        with open(path) as f:
            text = f.read()
        if text.strip():
            for b in json.loads(text).get("benchmarks", []):
                if b.get("run_type", "iteration") != "iteration" or b.get("error_occurred"):
                    continue
                scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
                times[b["name"]] = (b["cpu_time"] * scale, b["real_time"] * scale)
                # A ratio the program measured itself (e.g. a peer run as a child, timed round by round).
                for key, value in b.items():
                    if key.startswith("ratio") and isinstance(value, (int, float)):
                        ratios.append(("%s %s" % (b["name"], key), value))
    except subprocess.TimeoutExpired as e:
        out = (e.stdout or b"").decode(errors="replace") if isinstance(e.stdout, bytes) else (e.stdout or "")
        out += "\ntimed out after %d s" % timeout
    except (OSError, ValueError) as e:
        out += "\n" + str(e)
    finally:
        os.remove(path)
    return status, out, times, ratios, load


def failure(status, out):
    if status is None:
        return out.strip().splitlines()[-1] if out.strip() else "did not run"
    bad = [l for l in out.splitlines() if re.search(r"\bdiffers?\b|disagree|did not run|\bfailed\b", l, re.I)]
    if status != 0 or bad:
        lines = bad or out.strip().splitlines() or ["exit status %d" % status]
        return lines[-1].strip()
    return None


def pairs(name, times):
    """[(figure, ratio)] of <scene>Ours against every <scene><Peer> of the program."""
    found = []
    idx = 1 if name in WALL else 0
    for ours, t in sorted(times.items()):
        m = re.match(r"^(.*?)(Ours|_Ours|/ours)(.*)$", ours)
        if not m:
            continue
        prefix, rest = m.group(1), m.group(3)
        for peer, u in sorted(times.items()):
            if peer == ours or not peer.startswith(prefix) or not peer.endswith(rest):
                continue
            middle = peer[len(prefix):len(peer) - len(rest)] if rest else peer[len(prefix):]
            # One word naming the peer: BM_Ours pairs with BM_Cairo, not with BM_DirtyCairo.
            if not re.fullmatch(r"_?[A-Z][a-z0-9]+|/[a-z]+", middle) or re.search(r"ours", middle, re.I):
                continue
            if u[idx] > 0:
                found.append(("%s / %s" % (ours, peer), t[idx] / u[idx]))
    for ours, peer in NAMED_PAIRS.get(name, []):
        if ours in times and peer in times and times[peer][1] > 0:
            found.append(("%s / %s (wall)" % (ours, peer), times[ours][1] / times[peer][1]))
    if name == "bench_bitmap_DrawBench" and "BM_DrawSprite" in times and "BM_CairoPeer" in times:
        found.append(("BM_DrawSprite / BM_CairoPeer (wall)", times["BM_DrawSprite"][1] / times["BM_CairoPeer"][1]))
    return found


def printed(out):
    """The ratio lines and ours / reference tables a program prints of its own."""
    lines, in_table = [], False
    for line in out.splitlines():
        s = line.rstrip()
        if re.match(r"^(BM_|-{5}|Benchmark\s)", s) or "/iterations:" in s:
            continue
        if re.search(r"ours / reference", s):
            in_table = True
            continue
        if in_table and re.match(r"^\s+\S+\s+[\d.]+$", s):
            lines.append(" ".join(s.split()))
            continue
        in_table = False
        if re.search(r"\bratio\b", s, re.I) and re.search(r"\d", s):
            lines.append(" ".join(s.split()))
    # The filter bench's table: a heading "scene ... ratio ...", then a line a scene.
    table = re.search(r"^scene\s.*ratio.*\n((?:.+\n?)+)", out, re.M)
    if table:
        lines += [" ".join(l.split()) for l in table.group(1).splitlines() if l.strip()]
    return lines


def flags(build):
    cache = os.path.join(build, "CMakeCache.txt")
    if not os.path.exists(cache):
        return "unknown build flags"
    with open(cache) as f:
        text = f.read()
    kind = re.search(r"^CMAKE_BUILD_TYPE:STRING=(.*)$", text, re.M)
    kind = kind.group(1) if kind else ""
    cxx = re.search(r"^CMAKE_CXX_FLAGS_%s:STRING=(.*)$" % kind.upper(), text, re.M) if kind else None
    return "%s build, ours at %s" % (kind or "default", cxx.group(1) if cxx else "default flags")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", help="a Release build directory with the benchmarks built")
    parser.add_argument("--core", default="2", help="the core every program is pinned to")
    parser.add_argument("--only", default="", help="comma-separated programs (bench_<sub>_<Name> or Name)")
    parser.add_argument("--timeout", type=int, default=600, help="seconds a program may take")
    parser.add_argument("--scaling", default="1,2,4,8", help="core counts of the scaling table")
    args = parser.parse_args()
    bench = os.path.join(os.path.abspath(args.build), "bench")
    only = set(filter(None, args.only.split(",")))
    programs = sorted(f for f in os.listdir(bench) if re.fullmatch(r"bench_\w+", f)
                      and not re.match(r"bench_(vm|memory)_", f) and os.access(os.path.join(bench, f), os.X_OK))
    if only:
        programs = [p for p in programs if p in only or p.split("_", 2)[-1] in only]
    started = time.time()
    rows = []  # (program, figure, value, load)
    for name in programs:
        print("running %s (load %.2f)" % (name, load1()), file=sys.stderr, flush=True)
        status, out, times, ratios, load = run(os.path.join(bench, name), args.core,
                                               max(args.timeout, LONG.get(name, 0)))
        why = failure(status, out)
        short = name[len("bench_"):]
        if why:
            rows.append((short, "FAILED", why, load))
            continue
        found = ([(f, "%.2f" % r) for f, r in pairs(name, times)] + [(f, "%.2f" % r) for f, r in ratios]
                 + ([] if name in INTERLEAVED else [(l, "") for l in printed(out)]))
        if not found:
            found = [("(no peer) " + " ; ".join("%s %.0f ns" % (n, t[0]) for n, t in times.items()), "-")]
        for figure, value in found:
            rows.append((short, figure, value, load))

    scaling = []  # (program, benchmark, [(cores, real ns)])
    counts = [int(c) for c in args.scaling.split(",") if c.strip()]
    ncpu = len(os.sched_getaffinity(0))
    first = int(args.core)
    for name in SCALING:
        if only and name not in only and name.split("_", 2)[-1] not in only:
            continue
        if not os.path.exists(os.path.join(bench, name)):
            continue
        series = {}
        for n in counts:
            if n > ncpu:
                continue
            cores = ",".join(str((first + k) % ncpu) for k in range(n))
            print("running %s on %d cores (load %.2f)" % (name, n, load1()), file=sys.stderr, flush=True)
            status, out, times, _, load = run(os.path.join(bench, name), cores, args.timeout)
            if failure(status, out):
                continue
            for b, (_, real) in times.items():
                if re.search(r"cairo|scipy|peer|reference", b, re.I):
                    continue
                series.setdefault(b, []).append((n, real, load))
        for b, pts in series.items():
            scaling.append((name[len("bench_"):], b, pts))

    print("\nBenchmarks outside the VM, one run each, each program pinned to one core, %s; %s "
          "(ratio = our time / the peer's)\n" % (time.strftime("%Y-%m-%d %H:%M", time.localtime(started)),
                                                 flags(args.build)))
    print("| bench | figure | ratio | load |")
    print("|---|---|---|---|")
    for bench_name, figure, value, load in rows:
        print("| %s | %s | %s | %.1f |" % (bench_name, figure.replace("|", "/"), value, load))
    if scaling:
        print("\nScaling with the cores the process may use (wall time on 1 core / wall time on n cores)\n")
        print("| bench | benchmark | " + " | ".join("%d cores" % n for n in counts) + " | load |")
        print("|---|---|" + "---|" * len(counts) + "---|")
        for prog, b, pts in scaling:
            base = dict((n, r) for n, r, _ in pts).get(1)
            cells = []
            got = dict((n, r) for n, r, _ in pts)
            for n in counts:
                cells.append("%.2f" % (base / got[n]) if base and n in got and got[n] > 0 else "-")
            print("| %s | %s | %s | %.1f |" % (prog, b, " | ".join(cells), pts[-1][2]))
    print("\nwall time %.0f s; load at the end %.2f" % (time.time() - started, load1()))
    return 1 if any(r[1] == "FAILED" for r in rows) else 0


if __name__ == "__main__":
    sys.exit(main())

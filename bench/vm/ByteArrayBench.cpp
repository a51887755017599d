// ByteArray compression: compress (zlib, level 9) and uncompress of one
// 50 MB scene of word-like text, against node's zlib (deflateSync at level 9
// and inflateSync) doing the same work on the same bytes in the same run.
// Both sides build the scene from one seeded generator; before timing the
// scenes' digests are compared and each side's round trip must give its
// scene back (that round trip is each side's untimed warm-up). node times
// itself with process.hrtime and the program prints the ratios at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BuiltinBenchWorld.h"
#include "memory/gc/GC.h"
#include "memory/heap/EnterFrame.h"
#include "memory/heap/Locks.h"
#include "memory/heap/PageHeap.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/runtime/Toplevel.h"

namespace {

constexpr uint32_t kSceneBytes = 50u * 1024 * 1024;
constexpr int kIterations = 2;

// The scene: words of 3 to 8 letters picked by a 31-bit LCG; the node script
// below repeats this exactly.
std::vector<uint8_t> makeScene() {
  std::vector<std::string> words;
  for (int i = 0; i < 64; ++i) {
    std::string w;
    for (int k = 0; k < 3 + i % 6; ++k) w.push_back(static_cast<char>('a' + (i * 7 + k * 3) % 26));
    words.push_back(w);
  }
  std::vector<uint8_t> out;
  out.reserve(kSceneBytes + 16);
  uint32_t x = 20261216;
  while (out.size() < kSceneBytes) {
    x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
    const std::string& w = words[(x >> 16) % 64];
    out.insert(out.end(), w.begin(), w.end());
    out.push_back(' ');
  }
  out.resize(kSceneBytes);
  return out;
}

const char kNodeScript[] = R"JS(
const zlib = require("zlib");
const N = 50 * 1024 * 1024, ITER = 2;
const words = [];
for (let i = 0; i < 64; ++i) {
  let w = "";
  for (let k = 0; k < 3 + i % 6; ++k) w += String.fromCharCode(97 + (i * 7 + k * 3) % 26);
  words.push(Buffer.from(w));
}
const buf = Buffer.alloc(N);
let x = 20261216, at = 0;
while (at < N) {
  x = (Math.imul(x, 1103515245) + 12345) & 0x7fffffff;
  const w = words[(x >>> 16) % 64];
  at += w.copy(buf, at);
  if (at < N) buf[at++] = 32;
}
const digest = (b) => { let h = 2166136261 | 0; for (let i = 0; i < b.length; ++i) h = Math.imul(h ^ b[i], 16777619); return h >>> 0; };
if (process.argv[1] === "check") {
  // The scene, and what a round trip gives back, before anything is timed.
  console.log(digest(buf) + " " + digest(zlib.inflateSync(zlib.deflateSync(buf, {level: 9}))));
} else {
  const time = (f) => { const t = process.hrtime.bigint(); f(); return Number(process.hrtime.bigint() - t) / 1e6; };
  let packed = zlib.deflateSync(buf, {level: 9});  // the warm-up, untimed, as ours
  zlib.inflateSync(packed);
  let c = 0, u = 0;
  for (let i = 0; i < ITER; ++i) c += time(() => { packed = zlib.deflateSync(buf, {level: 9}); });
  for (let i = 0; i < ITER; ++i) u += time(() => { if (zlib.inflateSync(packed).length !== N) throw 0; });
  console.log((c / ITER).toFixed(3) + " " + (u / ITER).toFixed(3) + " " + packed.length);
}
)JS";

qz::bench::BuiltinWorld& world() { return qz::bench::builtinWorld(); }

const std::vector<uint8_t>& scene() {
  static const std::vector<uint8_t> bytes = makeScene();
  return bytes;
}

double gCompressMs = 0;
double gUncompressMs = 0;

using Clock = std::chrono::steady_clock;

void BM_ByteArrayCompressZlib(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = scene();
  qz::ByteArrayCore core(world().toplevel);
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    core.setLength(0);
    core.setPosition(0);
    core.write(bytes.data(), kSceneBytes);
    state.ResumeTiming();
    Clock::time_point t0 = Clock::now();
    core.compress(qz::ByteArrayCompression::Zlib);
    total += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    benchmark::DoNotOptimize(core.length());
  }
  gCompressMs = total / static_cast<double>(state.iterations());
  state.counters["packed"] = core.length();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSceneBytes);
}
BENCHMARK(BM_ByteArrayCompressZlib)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

void BM_ByteArrayUncompressZlib(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = scene();
  qz::ByteArrayCore packed(world().toplevel);
  packed.write(bytes.data(), kSceneBytes);
  packed.compress(qz::ByteArrayCompression::Zlib);
  qz::ByteArrayCore core(world().toplevel);
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    core.setLength(0);
    core.setPosition(0);
    core.write(packed.bytes(), packed.length());
    state.ResumeTiming();
    Clock::time_point t0 = Clock::now();
    core.uncompress(qz::ByteArrayCompression::Zlib);
    total += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    benchmark::DoNotOptimize(core.length());
  }
  gUncompressMs = total / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSceneBytes);
}
BENCHMARK(BM_ByteArrayUncompressZlib)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

uint32_t digestOf(const uint8_t* p, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

// Before anything is timed: the same scene on both sides (FNV-1a of its bytes), and each side's compress and
// uncompress give it back whole (our round trip is also our warm-up). False with a line when they differ.
bool roundTripsAgree() {
  const std::vector<uint8_t>& bytes = scene();
  qz::ByteArrayCore core(world().toplevel);
  core.write(bytes.data(), kSceneBytes);
  core.compress(qz::ByteArrayCompression::Zlib);
  const uint32_t packed = core.length();
  core.uncompress(qz::ByteArrayCompression::Zlib);
  const uint32_t scene = digestOf(bytes.data(), bytes.size());
  const uint32_t ours = core.length() == kSceneBytes ? digestOf(core.bytes(), core.length()) : ~scene;
  double node[2];
  if (!qz::bench::runNodeNumbers(kNodeScript, "check", node, 2)) return ours == scene;
  std::printf("scene digest %08x (node %08x); after a round trip %08x (node %08x); packed %u bytes\n", scene,
              uint32_t(node[0]), ours, uint32_t(node[1]), packed);
  if (ours == scene && uint32_t(node[0]) == scene && uint32_t(node[1]) == scene) return true;
  std::printf("the scenes or their round trips differ; nothing timed\n");
  return false;
}

/// Runs the node scene; false when node is missing or fails.
bool runNode(double* compressMs, double* uncompressMs, long* packedLength) {
  double out[3];
  if (!qz::bench::runNodeNumbers(kNodeScript, "time", out, 3)) return false;
  *compressMs = out[0];
  *uncompressMs = out[1];
  *packedLength = static_cast<long>(out[2]);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!roundTripsAgree()) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  double nodeCompress = 0, nodeUncompress = 0;
  long nodePacked = 0;
  if (!runNode(&nodeCompress, &nodeUncompress, &nodePacked)) {
    std::printf("node: not available, no ratio\n");
    return 0;
  }
  std::printf("node zlib (same scene): compress %.1f ms, uncompress %.1f ms, packed %ld bytes\n", nodeCompress,
              nodeUncompress, nodePacked);
  if (gCompressMs > 0) std::printf("ratio compress   (ours / node): %.2f\n", gCompressMs / nodeCompress);
  if (gUncompressMs > 0) std::printf("ratio uncompress (ours / node): %.2f\n", gUncompressMs / nodeUncompress);
  return 0;
}

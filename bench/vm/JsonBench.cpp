// JSON over one 20 MB document of records (integers, decimals, strings with
// escapes and non-ASCII text, arrays, nested objects): parse of the text and
// stringify of the parsed value. node parses and stringifies the same text
// (read from a temporary file) in the same run, timed with process.hrtime;
// the program prints the ratios at the end, once both sides are seen to have
// done the same work: the same number of records parsed, and stringified
// texts of the same length and the same code units, up to the order of
// each object's keys (ours follow the object's enumeration order, node's
// the order of creation): a sum over the code units that ignores order.
// QZ_JSON_MB sets the document's size in megabytes (20 by default), for
// the scaling series: parse and stringify should stay linear in it. Both
// sides collect their garbage, untimed, before every timed call, so that
// no call pays for freeing the tree or text of the one before it (node's
// collector does that on helper threads, ours by reference counting on the
// mutator's).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "BuiltinBenchWorld.h"
#include "memory/gc/GC.h"
#include "memory/heap/EnterFrame.h"
#include "memory/heap/Locks.h"
#include "memory/heap/PageHeap.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/builtins/json/JsonSupport.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotFrame.h"
#include "vm/exec/ExecutionManager.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"
#include "vm/object/MethodEnv.h"

namespace {

constexpr int kIterations = 3;

size_t documentBytes() {
  static const size_t bytes = [] {
    const char* mb = std::getenv("QZ_JSON_MB");
    long n = mb ? std::strtol(mb, nullptr, 10) : 20;
    return static_cast<size_t>(n > 0 ? n : 20) * 1024 * 1024;
  }();
  return bytes;
}

// Records from a 31-bit LCG until the text reaches the size.
std::string makeDocument() {
  static const char* const kWords[] = {"alpha",
                                       "beta",
                                       "gamma",
                                       "delta",
                                       "caf\xc3\xa9",
                                       "na\\\"me",
                                       "line\\nbreak",
                                       "\xe2\x82\xac"
                                       "42",
                                       "omega",
                                       "tab\\tbed"};
  std::string out;
  out.reserve(documentBytes() + 512);
  out.push_back('[');
  uint32_t x = 20261217;
  auto next = [&x]() {
    x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
    return x;
  };
  bool first = true;
  while (out.size() < documentBytes()) {
    if (!first) out.push_back(',');
    first = false;
    uint32_t a = next(), b = next(), c = next();
    out += "{\"id\":" + std::to_string(a % 1000000);
    out += ",\"name\":\"" + std::string(kWords[b % 10]) + std::string(kWords[c % 10]) + "\"";
    out += ",\"score\":" + std::to_string(b % 100000) + "." + std::to_string(c % 1000 + 1000).substr(1);
    out += ",\"active\":" + std::string((a & 1) ? "true" : "false");
    out += ",\"tags\":[\"" + std::string(kWords[a % 10]) + "\",\"" + std::string(kWords[(a >> 8) % 10]) + "\"," +
           std::to_string(c % 97) + ",null]";
    out += ",\"pos\":{\"x\":" + std::to_string(static_cast<int32_t>(b % 20001) - 10000) + ",\"y\":-" +
           std::to_string(c % 5000) + ".25}}";
  }
  out.push_back(']');
  return out;
}

const char kNodeScript[] = R"JS(
const fs = require("fs");
const text = fs.readFileSync(process.argv[1], "utf8");
const ITER = 3;
const time = (f) => { let r, total = 0; for (let i = 0; i < ITER; ++i) { r = undefined; global.gc(); const t = process.hrtime.bigint(); r = f(); total += Number(process.hrtime.bigint() - t) / 1e6; } return [total / ITER, r]; };
const [parse, value] = time(() => JSON.parse(text));
const [stringify, out] = time(() => JSON.stringify(value));
let h = 0;
for (let i = 0; i < out.length; ++i) { const c = out.charCodeAt(i); h = (h + Math.imul(c, c) + c) >>> 0; }
console.log(parse.toFixed(3) + " " + stringify.toFixed(3) + " " + value.length + " " + out.length + " " + h);
)JS";

qz::bench::BuiltinWorld& world() { return qz::bench::builtinWorld(); }

const std::string& documentText() {
  static const std::string text = makeDocument();
  return text;
}

qz::String* documentString() {
  static qz::String* s = qz::bench::pinnedUtf8String(documentText());
  return s;
}

double gMs[2] = {0, 0};
// What the node script prints of its own results: records, text length, text hash.
double gRecords = 0, gTextLength = 0, gTextHash = 0;

// One timed parse in a frame of its own, so that its tree never stands in
// the caller's frame.
__attribute__((noinline)) double timedParse(qz::bench::BuiltinWorld& w, qz::String* text) {
  double ms = 0;
  w.run([&] {
    qz::ScriptValue v = 0;
    ms = qz::bench::timeMs([&] { v = qz::jsonParse(w.env(), text); });
    benchmark::DoNotOptimize(v);
  });
  return ms;
}

// Zeroes the stack below the caller's frame, where the last parse's frames
// stood: a word of them left there would keep that call's tree alive
// through the conservative stack scan of the untimed collection, and the
// next call would pay for marking it again.
__attribute__((noinline)) void clearDeadFrames() {
  char area[256 * 1024];
  std::memset(area, 0, sizeof area);
  benchmark::DoNotOptimize(area);
}

void BM_JsonParse(benchmark::State& state) {
  qz::bench::BuiltinWorld& w = world();
  qz::String* text = documentString();
  double total = 0;
  for (auto _ : state) {
    // The last call's tree, off the stack by now, is freed untimed: the
    // first collection may only finish a cycle that call left under way
    // (what it had marked stays), the second starts afresh.
    clearDeadFrames();
    w.gc->collect();
    w.gc->collect();
    total += timedParse(w, text);
  }
  gMs[0] = total / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(documentText().size()));
}
BENCHMARK(BM_JsonParse)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

void BM_JsonStringify(benchmark::State& state) {
  qz::bench::BuiltinWorld& w = world();
  double total = 0;
  // The parsed value stays on this frame's stack, where the collector sees it.
  w.run([&] {
    qz::ScriptValue value = qz::jsonParse(w.env(), documentString());
    qz::Namespace* as3 = qz::builtins::as3Namespace(w.core.get());
    for (auto _ : state) {
      // As node's side does, each call starts without the garbage of the
      // parses and of the last call, untimed: the first collection may only
      // finish a cycle left under way, the second starts afresh.
      w.gc->collect();
      w.gc->collect();
      qz::String* out = nullptr;
      total += qz::bench::timeMs([&] { out = qz::jsonStringify(w.env(), as3, value, nullptr, nullptr, nullptr); });
      benchmark::DoNotOptimize(out);
      uint32_t h = 0;
      for (int32_t i = 0; i < out->length(); ++i) {
        const uint32_t c = out->charCodeAt(i);
        h += c * c + c;
      }
      gTextLength = out->length();
      gTextHash = h;
    }
    gRecords = qz::valueToNumber(qz::builtins::getPublic(w.env(), value, "length"));
    benchmark::DoNotOptimize(value);
  });
  gMs[1] = total / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(documentText().size()));
}
BENCHMARK(BM_JsonStringify)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  double node[5];
  const char* names[2] = {"JSON.parse", "JSON.stringify"};
  // A 200 MB document's tree needs more than node's default heap.
  if (!qz::bench::runPeerOnText("node --expose-gc --max-old-space-size=16384 -e", kNodeScript, documentText(), node, 5)) {
    std::printf("node did not run; no ratios\n");
    return 0;
  }
  if (node[2] != gRecords || node[3] != gTextLength || node[4] != gTextHash) {
    std::printf("the results differ: records %.0f (node %.0f), text length %.0f (node %.0f), hash %.0f (node %.0f)\n",
                gRecords, node[2], gTextLength, node[3], gTextHash, node[4]);
    return 1;
  }
  qz::bench::printRatios(names, gMs, node, 2);
  const double mb = static_cast<double>(documentBytes()) / (1024.0 * 1024.0);
  std::printf("%.0f MB: parse %.1f MB/s (node %.1f), stringify %.1f MB/s (node %.1f)\n", mb, mb * 1000.0 / gMs[0],
              mb * 1000.0 / node[0], mb * 1000.0 / gMs[1], mb * 1000.0 / node[1]);
  benchmark::Shutdown();
  return 0;
}

// String and RegExp over one 10 MB scene of comma-separated words with some
// numbers: split by a text delimiter, join of the pieces, a global RegExp
// replace, and a global RegExp match. node does the same work on the same
// text in the same run (timed with process.hrtime). Before anything is
// timed, each side runs every operation once (its warm-up) and the results'
// contents are compared through a digest of their UTF-16 units (FNV-1a, the
// array's elements one after the other, each ended by a mark) and their
// sizes; a difference ends the program. Then each side times the same
// operations, and the program prints the ratios. Both sides build the scene
// from one seeded generator.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "BuiltinBenchWorld.h"
#include "memory/gc/GC.h"
#include "memory/heap/EnterFrame.h"
#include "memory/heap/Locks.h"
#include "memory/heap/PageHeap.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/builtins/regexp/RegExpClass.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotFrame.h"
#include "vm/exec/ExecutionManager.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/object/MethodEnv.h"

namespace {

constexpr size_t kSceneBytes = 10u * 1024 * 1024;
constexpr int kIterations = 3;

// Words of 3 to 8 letters from a 31-bit LCG, every fourth followed by a
// number, separated by commas; the node script repeats this exactly.
std::string makeScene() {
  std::string words[64];
  for (int i = 0; i < 64; ++i)
    for (int k = 0; k < 3 + i % 6; ++k) words[i].push_back(static_cast<char>('a' + (i * 7 + k * 3) % 26));
  std::string out;
  out.reserve(kSceneBytes + 32);
  uint32_t x = 20261217;
  while (out.size() < kSceneBytes) {
    x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
    out += words[(x >> 16) % 64];
    if ((x & 3) == 0) out += std::to_string(x % 1000);
    out.push_back(',');
  }
  out.resize(kSceneBytes);
  return out;
}

const char kNodeScript[] = R"JS(
const N = 10 * 1024 * 1024, ITER = 3;
const words = [];
for (let i = 0; i < 64; ++i) {
  let w = "";
  for (let k = 0; k < 3 + i % 6; ++k) w += String.fromCharCode(97 + (i * 7 + k * 3) % 26);
  words.push(w);
}
const parts = [];
let x = 20261217, n = 0;
while (n < N) {
  x = (Math.imul(x, 1103515245) + 12345) & 0x7fffffff;
  let t = words[(x >>> 16) % 64];
  if ((x & 3) === 0) t += String(x % 1000);
  t += ",";
  parts.push(t);
  n += t.length;
}
const scene = parts.join("").slice(0, N);
const flat = (s) => { s.charCodeAt(0); return s; };
const units = (h, s) => { for (let i = 0; i < s.length; ++i) h = Math.imul(h ^ s.charCodeAt(i), 16777619); return h; };
const digest = (r) => {
  let h = 2166136261 | 0;
  if (typeof r === "string") return units(h, r) >>> 0;
  for (const s of r) h = Math.imul(units(h, s) ^ 0x10000, 16777619);
  return h >>> 0;
};
const ops = [() => scene.split(","), () => flat(pieces.join(";")), () => flat(scene.replace(/,/g, ";")),
             () => scene.match(/[0-9]+/g)];
let pieces = null;
if (process.argv[1] === "check") {
  // Each operation once (the warm-up): sizes and digests.
  const out = [];
  for (let k = 0; k < 4; ++k) { const r = ops[k](); if (k === 0) pieces = r; out.push(r.length, digest(r)); }
  console.log(out.join(" "));
} else {
  pieces = ops[0]();
  for (let k = 1; k < 4; ++k) ops[k]();  // the warm-up
  const time = (f) => {
    let total = 0;
    for (let i = 0; i < ITER; ++i) {
      const t = process.hrtime.bigint();
      const r = f();
      total += Number(process.hrtime.bigint() - t) / 1e6;
      if (r.length < 0) throw 0;  // keeps the result used
    }
    return total / ITER;
  };
  console.log(ops.map((f) => time(f).toFixed(3)).join(" "));
}
)JS";

// The digest the node script computes: FNV-1a over the UTF-16 units, each array element ended by 0x10000.
uint32_t unitsDigest(uint32_t h, const qz::String* s) {
  for (int32_t i = 0; i < s->length(); ++i) h = (h ^ s->charCodeAt(i)) * 16777619u;
  return h;
}

// Size and digest of a result (a String, or an Array of Strings); inside the world's run.
void describe(qz::ScriptValue r, double* size, double* digest) {
  uint32_t h = 2166136261u;
  if (qz::isStringValue(r)) {
    *size = qz::valueString(r)->length();
    *digest = unitsDigest(h, qz::valueString(r));
    return;
  }
  qz::ScriptObject* array = qz::valueObject(r);
  const double n = qz::valueToNumber(qz::builtins::getPublic(qz::bench::builtinWorld().env(), r, "length"));
  for (uint32_t i = 0; i < uint32_t(n); ++i) {
    qz::ScriptValue e = array->getByIndex(i);
    if (!qz::isStringValue(e)) {
      *size = -1;
      return;
    }
    h = (unitsDigest(h, qz::valueString(e)) ^ 0x10000u) * 16777619u;
  }
  *size = n;
  *digest = h;
}

qz::bench::BuiltinWorld& world() { return qz::bench::builtinWorld(); }

qz::String* sceneString() {
  static qz::String* s = [] {
    std::string text = makeScene();
    qz::String* str = world().core->makeStringFromLatin1(text.data(), static_cast<int32_t>(text.size()));
    str->pin();
    return str;
  }();
  return s;
}

// receiver.AS3::name(a1[, a2]); an undefined a2 is left out.
qz::ScriptValue callAs3(qz::ScriptValue receiver, const char* name, qz::ScriptValue a1, qz::ScriptValue a2) {
  qz::ScriptValue argv[3] = {receiver, a1, a2};
  return qz::builtins::callAs3(world().env(), receiver, name, qz::isUndefinedValue(a2) ? 1 : 2, argv);
}

qz::ScriptValue str(const char* text) { return qz::stringToValue(world().core->internLatin1Chars(text)); }

qz::ScriptValue newRegExp(const char* source, const char* flags) {
  qz::ClassClosure* cls = qz::builtins::builtinClassOf(world().env(), qz::BuiltinClass::RegExp);
  qz::ScriptValue argv[3] = {qz::objectToValue(cls), str(source), str(flags)};
  return cls->construct(2, argv);
}

using Clock = std::chrono::steady_clock;
double gMs[4] = {0, 0, 0, 0};

// One operation timed per iteration after one untimed run (the warm-up, as node's); `op` returns a value kept
// alive.
template <class Op>
void timed(benchmark::State& state, int slot, Op&& op) {
  qz::bench::BuiltinWorld& w = world();
  qz::ScriptValue subject = qz::stringToValue(sceneString());
  w.run([&] { benchmark::DoNotOptimize(op(subject)); });
  double total = 0;
  for (auto _ : state) {
    w.run([&] {
      Clock::time_point t0 = Clock::now();
      qz::ScriptValue r = op(subject);
      total += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      benchmark::DoNotOptimize(r);
    });
  }
  gMs[slot] = total / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSceneBytes));
}

qz::ScriptValue splitOp(qz::ScriptValue s) { return callAs3(s, "split", str(","), qz::kUndefinedValue); }
qz::ScriptValue joinOp(qz::ScriptValue pieces) {
  qz::ScriptValue argv[2] = {pieces, str(";")};
  return qz::builtins::callAs3(world().env(), pieces, "join", 1, argv);
}
qz::ScriptValue replaceOp(qz::ScriptValue s) { return callAs3(s, "replace", newRegExp(",", "g"), str(";")); }
qz::ScriptValue matchOp(qz::ScriptValue s) {
  return callAs3(s, "match", newRegExp("[0-9]+", "g"), qz::kUndefinedValue);
}

void BM_StringSplit(benchmark::State& state) { timed(state, 0, splitOp); }
BENCHMARK(BM_StringSplit)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

void BM_ArrayJoin(benchmark::State& state) {
  qz::ScriptValue pieces = qz::kUndefinedValue;
  world().run([&] { pieces = splitOp(qz::stringToValue(sceneString())); });
  timed(state, 1, [&](qz::ScriptValue) { return joinOp(pieces); });
}
BENCHMARK(BM_ArrayJoin)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

void BM_RegExpReplaceGlobal(benchmark::State& state) { timed(state, 2, replaceOp); }
BENCHMARK(BM_RegExpReplaceGlobal)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

void BM_RegExpMatchGlobal(benchmark::State& state) { timed(state, 3, matchOp); }
BENCHMARK(BM_RegExpMatchGlobal)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

// Our results of each operation, once, against node's: sizes and digests.
bool resultsAgree(const double* node, const char* const* names) {
  bool same = true;
  world().run([&] {
    qz::ScriptValue subject = qz::stringToValue(sceneString());
    qz::ScriptValue pieces = splitOp(subject);
    qz::ScriptValue results[4] = {pieces, joinOp(pieces), replaceOp(subject), matchOp(subject)};
    for (int i = 0; i < 4; ++i) {
      double size = -1, digest = -1;
      describe(results[i], &size, &digest);
      std::printf("%-16s %.0f %s, digest %08x; node %.0f, digest %08x\n", names[i], size,
                  qz::isStringValue(results[i]) ? "units" : "elements", uint32_t(digest), node[2 * i],
                  uint32_t(node[2 * i + 1]));
      if (size != node[2 * i] || digest != node[2 * i + 1]) {
        std::printf("%s: our result differs from node's; nothing timed\n", names[i]);
        same = false;
      }
    }
  });
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const char* names[4] = {"split", "join", "replace /,/g", "match /[0-9]+/g"};
  double check[8];
  if (!qz::bench::runNodeNumbers(kNodeScript, "check", check, 8)) {
    std::printf("node did not run; nothing compared, no ratios\n");
    benchmark::RunSpecifiedBenchmarks();
    return 0;
  }
  if (!resultsAgree(check, names)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  double node[4];
  if (!qz::bench::runNodeNumbers(kNodeScript, "time", node, 4)) {
    std::printf("node did not run its timing; no ratios\n");
    return 1;
  }
  qz::bench::printRatios(names, gMs, node, 4);
  benchmark::Shutdown();
  return 0;
}

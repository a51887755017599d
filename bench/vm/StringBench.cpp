// String and RegExp over one 10 MB scene of comma-separated words with some
// numbers: split by a text delimiter, join of the pieces, a global RegExp
// replace, and a global RegExp match. node does the same work on the same
// text in the same run (timed with process.hrtime); the program prints the
// ratios at the end, once both sides' results are seen to agree in size (the
// number of pieces and matches, the lengths of the joined and replaced
// texts). Both sides build the scene from one seeded generator.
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
const time = (f) => { let r, total = 0; for (let i = 0; i < ITER; ++i) { const t = process.hrtime.bigint(); r = f(); total += Number(process.hrtime.bigint() - t) / 1e6; } return [total / ITER, r]; };
const [split, pieces] = time(() => scene.split(","));
const [join, joined] = time(() => flat(pieces.join(";")));
const [replace, replaced] = time(() => flat(scene.replace(/,/g, ";")));
const [match, found] = time(() => scene.match(/[0-9]+/g));
console.log([split, join, replace, match].map((v) => v.toFixed(3)).join(" ") + " " + pieces.length + " " +
            joined.length + " " + replaced.length + " " + found.length);
)JS";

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
double gSizes[4] = {0, 0, 0, 0};  // pieces, joined length, replaced length, matches

// One operation timed per iteration; `op` returns a value kept alive.
template <class Op>
void timed(benchmark::State& state, int slot, Op&& op) {
  qz::bench::BuiltinWorld& w = world();
  qz::ScriptValue subject = qz::stringToValue(sceneString());
  double total = 0;
  for (auto _ : state) {
    w.run([&] {
      Clock::time_point t0 = Clock::now();
      qz::ScriptValue r = op(subject);
      total += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      benchmark::DoNotOptimize(r);
      if (qz::isStringValue(r)) {
        gSizes[slot] = qz::valueString(r)->length();
      } else if (qz::isObjectValue(r)) {
        gSizes[slot] = qz::valueToNumber(qz::builtins::getPublic(w.env(), r, "length"));
      }
    });
  }
  gMs[slot] = total / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSceneBytes));
}

void BM_StringSplit(benchmark::State& state) {
  timed(state, 0, [](qz::ScriptValue s) { return callAs3(s, "split", str(","), qz::kUndefinedValue); });
}
BENCHMARK(BM_StringSplit)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

void BM_ArrayJoin(benchmark::State& state) {
  qz::ScriptValue pieces = qz::kUndefinedValue;
  world().run([&] { pieces = callAs3(qz::stringToValue(sceneString()), "split", str(","), qz::kUndefinedValue); });
  timed(state, 1, [&](qz::ScriptValue) {
    qz::ScriptValue argv[2] = {pieces, str(";")};
    return qz::builtins::callAs3(world().env(), pieces, "join", 1, argv);
  });
}
BENCHMARK(BM_ArrayJoin)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

void BM_RegExpReplaceGlobal(benchmark::State& state) {
  timed(state, 2, [](qz::ScriptValue s) { return callAs3(s, "replace", newRegExp(",", "g"), str(";")); });
}
BENCHMARK(BM_RegExpReplaceGlobal)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

void BM_RegExpMatchGlobal(benchmark::State& state) {
  timed(state, 3, [](qz::ScriptValue s) { return callAs3(s, "match", newRegExp("[0-9]+", "g"), qz::kUndefinedValue); });
}
BENCHMARK(BM_RegExpMatchGlobal)->Iterations(kIterations)->Unit(benchmark::kMillisecond);


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  double node[8];
  const char* names[4] = {"split", "join", "replace /,/g", "match /[0-9]+/g"};
  if (!qz::bench::runNodeNumbers(kNodeScript, "", node, 8)) {
    std::printf("node did not run; no ratios\n");
    return 0;
  }
  for (int i = 0; i < 4; ++i) {
    if (node[4 + i] != gSizes[i]) {
      std::printf("%s gives %.0f here and %.0f in node\n", names[i], gSizes[i], node[4 + i]);
      return 1;
    }
  }
  qz::bench::printRatios(names, gMs, node, 4);
  benchmark::Shutdown();
  return 0;
}

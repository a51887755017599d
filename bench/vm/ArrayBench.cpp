// Array sort over two scenes: 1M numbers sorted with NUMERIC and 100k short
// strings sorted by the default (string) order. node sorts the same values
// in the same run (numbers with (a, b) => a - b, strings with its default
// sort; timed with process.hrtime) and the program prints the ratios. Both
// sides draw the scenes from one 31-bit LCG; each iteration sorts a fresh
// copy, and only the sort is timed.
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
#include "vm/abc/ClassTable.h"
#include "vm/builtins/array/ArrayNatives.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotFrame.h"
#include "vm/exec/ExecutionManager.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"
#include "vm/builtins/array/ArrayClass.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/object/MethodEnv.h"

namespace {

constexpr uint32_t kNumberCount = 1000000;
constexpr uint32_t kStringCount = 100000;
constexpr int kIterations = 3;

const char kNodeScript[] = R"JS(
const ITER = 3;
let x = 20261217;
const next = () => { x = (Math.imul(x, 1103515245) + 12345) & 0x7fffffff; return x; };
const numbers = [];
for (let i = 0; i < 1000000; ++i) numbers.push((next() - 1073741824) / 1024);
const strings = [];
for (let i = 0; i < 100000; ++i) {
  let s = "";
  const n = 3 + next() % 10;
  for (let k = 0; k < n; ++k) s += String.fromCharCode(97 + next() % 26);
  strings.push(s);
}
const time = (src, f) => { let total = 0, r; for (let i = 0; i < ITER; ++i) { const a = src.slice(); const t = process.hrtime.bigint(); r = f(a); total += Number(process.hrtime.bigint() - t) / 1e6; } return [total / ITER, r]; };
const [numMs, sn] = time(numbers, (a) => a.sort((p, q) => p - q));
const [strMs, ss] = time(strings, (a) => a.sort());
console.log(numMs.toFixed(3) + " " + strMs.toFixed(3) + " " + sn[0] + " " + ss[0]);
)JS";

qz::bench::BuiltinWorld& world() { return qz::bench::builtinWorld(); }

uint32_t gSeed = 20261217;
uint32_t next() {
  gSeed = (gSeed * 1103515245u + 12345u) & 0x7FFFFFFFu;
  return gSeed;
}

// The two scenes, drawn in the node script's order; pinned for the run.
struct Scenes {
  qz::ArrayObject* numbers = nullptr;
  qz::ArrayObject* strings = nullptr;
};

Scenes& scenes() {
  static Scenes s = [] {
    Scenes out;
    qz::bench::BuiltinWorld& w = world();
    w.run([&] {
      qz::VmCore* core = w.core.get();
      out.numbers = qz::newArray(w.env(), 0);
      for (uint32_t i = 0; i < kNumberCount; ++i) {
        double d = (static_cast<double>(next()) - 1073741824.0) / 1024.0;
        qz::ScriptValue v = qz::doubleToValue(core, d);
        out.numbers->push(&v, 1);
      }
      out.strings = qz::newArray(w.env(), 0);
      for (uint32_t i = 0; i < kStringCount; ++i) {
        char text[16];
        uint32_t n = 3 + next() % 10;
        for (uint32_t k = 0; k < n; ++k) text[k] = static_cast<char>('a' + next() % 26);
        qz::ScriptValue v = qz::stringToValue(core->internLatin1Chars(text, static_cast<int32_t>(n)));
        out.strings->push(&v, 1);
      }
      // Held by the global object, where the collector sees them.
      qz::ScriptObject* global = static_cast<qz::ScriptEnv*>(w.env())->global();
      qz::builtins::setPublic(w.env(), qz::objectToValue(global), "benchNumbers", qz::objectToValue(out.numbers));
      qz::builtins::setPublic(w.env(), qz::objectToValue(global), "benchStrings", qz::objectToValue(out.strings));
    });
    return out;
  }();
  return s;
}

using Clock = std::chrono::steady_clock;
double gMs[2] = {0, 0};

// Sorts a fresh copy of `source` with `options` each iteration; only the sort is timed.
void timedSort(benchmark::State& state, int slot, qz::ArrayObject* source, int32_t options) {
  qz::bench::BuiltinWorld& w = world();
  double total = 0;
  for (auto _ : state) {
    w.run([&] {
      qz::ArrayObject* copy = qz::arrayConcat(w.env(), qz::objectToValue(source), qz::newArray(w.env(), 0));
      qz::ArrayObject* args = qz::newArray(w.env(), 1);
      if (options) {
        qz::ScriptValue o = qz::intToValue(options);
        args->push(&o, 1);
      }
      Clock::time_point t0 = Clock::now();
      qz::ScriptValue r = qz::arraySort(w.env(), qz::objectToValue(copy), args);
      total += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      benchmark::DoNotOptimize(r);
    });
  }
  gMs[slot] = total / static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * source->getLength());
}

void BM_SortNumbersNumeric(benchmark::State& state) { timedSort(state, 0, scenes().numbers, qz::kSortNumeric); }
BENCHMARK(BM_SortNumbersNumeric)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

void BM_SortStrings(benchmark::State& state) { timedSort(state, 1, scenes().strings, 0); }
BENCHMARK(BM_SortStrings)->Iterations(kIterations)->Unit(benchmark::kMillisecond);


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  double node[2];
  const char* names[2] = {"1M numbers", "100k strings"};
  if (!qz::bench::runNodeNumbers(kNodeScript, "", node, 2)) {
    std::printf("node did not run; no ratios\n");
    return 0;
  }
  qz::bench::printRatios(names, gMs, node, 2);
  benchmark::Shutdown();
  return 0;
}

// Array sort over two scenes: 1M numbers sorted with NUMERIC and 100k short
// strings sorted by the default (string) order. node sorts the same values
// in the same run, timed with process.hrtime: numbers both with a comparator
// ((a, b) => a - b) and in its native numeric sort of a Float64Array (the
// fast path a script would reach for), strings with its default sort; the
// program prints the ratios. Both sides draw the scenes from one 31-bit LCG;
// each iteration sorts a fresh copy, and only the sort is timed. Before any
// ratio is printed the sorted results of both sides must agree: a checksum
// of every 1000th value weighted by its place.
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
const [typedMs, st] = time(numbers, (a) => Float64Array.from(a).sort());
const [strMs, ss] = time(strings, (a) => a.sort());
let numSum = 0, typedSum = 0, strSum = 0;
for (let i = 0; i < sn.length; i += 1000) { numSum += sn[i] * (i / 1000 + 1); typedSum += st[i] * (i / 1000 + 1); }
for (let i = 0; i < ss.length; i += 1000) strSum += ss[i].charCodeAt(0) * (i / 1000 + 1) + ss[i].length;
console.log(numMs.toFixed(3) + " " + typedMs.toFixed(3) + " " + strMs.toFixed(3) + " " + numSum + " " + typedSum + " " + strSum);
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
double gSums[2] = {0, 0};  // the node script's checksums of our sorted results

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
      // The checksum the node script takes of its own result.
      qz::ArrayObject* sorted = static_cast<qz::ArrayObject*>(qz::valueObject(r));
      double sum = 0;
      for (uint32_t i = 0; i < sorted->getLength(); i += 1000) {
        qz::ScriptValue v = sorted->getByIndex(i);
        double weight = static_cast<double>(i / 1000 + 1);
        if (qz::isStringValue(v)) {
          qz::String* t = qz::valueString(v);
          sum += static_cast<double>(t->charCodeAt(0)) * weight + static_cast<double>(t->length());
        } else {
          sum += qz::valueToNumber(v) * weight;
        }
      }
      gSums[slot] = sum;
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
  double node[6];
  if (!qz::bench::runNodeNumbers(kNodeScript, "", node, 6)) {
    std::printf("node did not run; no ratios\n");
    return 0;
  }
  if (node[3] != gSums[0] || node[4] != gSums[0] || node[5] != gSums[1]) {
    std::printf("the sorted results differ: numbers %.17g (node %.17g, typed %.17g), strings %.17g (node %.17g)\n",
                gSums[0], node[3], node[4], gSums[1], node[5]);
    return 1;
  }
  const char* names[3] = {"1M numbers", "1M numbers", "100k strings"};
  const double ours[3] = {gMs[0], gMs[0], gMs[1]};
  const double peer[3] = {node[0], node[1], node[2]};
  qz::bench::printRatios(names, ours, peer, 1, "node (comparator)");
  qz::bench::printRatios(names + 1, ours + 1, peer + 1, 1, "node (Float64Array)");
  qz::bench::printRatios(names + 2, ours + 2, peer + 2, 1, "node");
  benchmark::Shutdown();
  return 0;
}

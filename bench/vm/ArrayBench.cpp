// Array sort over two scenes, each side compared with the like work of node
// in the same run (timed there with process.hrtime):
//  - 1M numbers with NUMERIC, against node's typed sort of a Float64Array
//    (the built-in numeric order on both sides, no script call per compare);
//  - the same numbers with a comparator function a - b, against node's
//    Array sort with (a, b) => a - b (a function call per compare on both
//    sides). Ours is a function object over a compiled body, made by the
//    newfunction support routine as compiled code makes it, in two forms:
//    function (a, b):Number, whose result needs no box, and the untyped
//    function (a, b), whose body boxes the difference;
//  - 100k short strings in the default (string) order on both sides.
// Both sides draw the scenes from one 31-bit LCG; each iteration sorts a
// fresh copy made outside the timing (node's Float64Array too), and the
// first iteration of each scene is untimed on both sides. Before anything
// is timed, each scene is sorted once on each side and the results must
// agree: a checksum of every value weighted by its place (of every string,
// FNV-1a over its units); the timed sorts' results are checked again before
// any ratio is printed. QZ_SORT_COUNT sets the count of
// numbers (1M by default) on both sides, for the scaling series. Both sides
// also give the comparisons a comparator sort made (counted in one more,
// untimed sort): a sort's time scales with its comparisons, and ours,
// a quicksort whose order of comparisons is fixed, makes about 12.8 times
// as many for 10 times the numbers where node's merge sort makes 12.2.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BuiltinBenchWorld.h"
#include "abcgen/AbcWriter.h"
#include "vm/exec/AotSupport.h"
#include "vm/exec/NativeCall.h"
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
#include "vm/object/FunctionObject.h"
#include "vm/object/MethodEnv.h"

namespace {

uint32_t numberCount() {
  static const uint32_t count = [] {
    const char* text = std::getenv("QZ_SORT_COUNT");
    const long n = text ? std::strtol(text, nullptr, 10) : 0;
    return n >= 1000 && n <= 50000000 ? static_cast<uint32_t>(n) : 1000000u;
  }();
  return count;
}
constexpr uint32_t kStringCount = 100000;
constexpr int kIterations = 3;

const char kNodeScript[] = R"JS(
const ITER = 3;
const COUNT = Number(process.argv[1]);
let x = 20261217;
const next = () => { x = (Math.imul(x, 1103515245) + 12345) & 0x7fffffff; return x; };
const numbers = [];
for (let i = 0; i < COUNT; ++i) numbers.push((next() - 1073741824) / 1024);
const strings = [];
for (let i = 0; i < 100000; ++i) {
  let s = "";
  const n = 3 + next() % 10;
  for (let k = 0; k < n; ++k) s += String.fromCharCode(97 + next() % 26);
  strings.push(s);
}
const typed = Float64Array.from(numbers);
// Checksums of a sorted result over every element: numbers weighted by their place, strings by FNV-1a over their
// units, each ended by a mark (the program takes the same of its own).
const numberSum = (a) => { let sum = 0; for (let i = 0; i < a.length; ++i) sum += a[i] * (i + 1); return sum; };
const stringSum = (a) => {
  let h = 2166136261 | 0;
  for (const s of a) { for (let k = 0; k < s.length; ++k) h = Math.imul(h ^ s.charCodeAt(k), 16777619); h = Math.imul(h ^ 0x10000, 16777619); }
  return h >>> 0;
};
if (process.argv[2] === "check") {
  // Each scene sorted once, before anything is timed.
  console.log(numberSum(typed.slice().sort()) + " " + numberSum(numbers.slice().sort((p, q) => p - q)) + " " +
              stringSum(strings.slice().sort()));
  process.exit(0);
}
const time = (src, f) => { let total = 0, r; for (let i = 0; i <= ITER; ++i) { const a = src.slice(); const t = process.hrtime.bigint(); r = f(a); if (i > 0) total += Number(process.hrtime.bigint() - t) / 1e6; } return [total / ITER, r]; };
const [typedMs, st] = time(typed, (a) => a.sort());
const [numMs, sn] = time(numbers, (a) => a.sort((p, q) => p - q));
const [strMs, ss] = time(strings, (a) => a.sort());
let compares = 0;
numbers.slice().sort((p, q) => { ++compares; return p - q; });
console.log(typedMs.toFixed(3) + " " + numMs.toFixed(3) + " " + strMs.toFixed(3) + " " + numberSum(st) + " " + numberSum(sn) + " " + stringSum(ss) + " " + compares);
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
      for (uint32_t i = 0; i < numberCount(); ++i) {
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

// The bodies of the two comparators, as compiled code writes them.
double subtractNumbers(qz::ScriptValue, qz::ScriptValue a, qz::ScriptValue b, qz::MethodEnv* env) {
  qz::AotFrame frame(env);
  return qz::valueToNumber(a) - qz::valueToNumber(b);
}
qz::ScriptValue subtractValues(qz::ScriptValue, qz::ScriptValue a, qz::ScriptValue b, qz::MethodEnv* env) {
  qz::AotFrame frame(env);
  return qz::doubleToValue(env->core(), qz::valueToNumber(a) - qz::valueToNumber(b));
}
// The typed one counting its calls, for one more, untimed sort.
uint64_t gComparisons = 0;
double countedSubtract(qz::ScriptValue, qz::ScriptValue a, qz::ScriptValue b, qz::MethodEnv* env) {
  qz::AotFrame frame(env);
  ++gComparisons;
  return qz::valueToNumber(a) - qz::valueToNumber(b);
}

// A block of three function methods with compiled bodies, loaded over the
// builtin library; its function objects are made once and held by the
// global object. 0: function (a, b):Number; 1: function (a, b); 2: the
// first, counting its calls.
class ComparatorBlock {
 public:
  ComparatorBlock() {
    using namespace qz::abcgen;
    AbcWriter w;
    const uint32_t pub = w.ns(NsKind::Package, "");
    const uint32_t number = w.qname(pub, w.string("Number"));
    const uint32_t typed = w.method({.paramTypes = {0, 0}, .returnType = number, .name = w.string("typed")});
    w.body({.method = typed, .localCount = 3});
    const uint32_t untyped = w.method({.paramTypes = {0, 0}, .name = w.string("untyped")});
    w.body({.method = untyped, .localCount = 3});
    const uint32_t counted = w.method({.paramTypes = {0, 0}, .returnType = number, .name = w.string("counted")});
    w.body({.method = counted, .localCount = 3});
    const uint32_t init = w.method({});
    // getlocal0, pushscope, returnvoid
    w.body({.method = init, .maxStack = 1, .localCount = 1, .maxScopeDepth = 1, .code = {0xD0, 0x30, 0x47}});
    w.script({.init = init});
    block_.bytes = w.finish();
    block_.functions.assign(w.methodCount(), nullptr);
    block_.bridges.assign(w.methodCount(), nullptr);
    block_.functions[typed] = reinterpret_cast<void*>(&subtractNumbers);
    block_.bridges[typed] = &qz::aotBridge<&subtractNumbers>;
    block_.functions[untyped] = reinterpret_cast<void*>(&subtractValues);
    block_.bridges[untyped] = &qz::aotBridge<&subtractValues>;
    block_.functions[counted] = reinterpret_cast<void*>(&countedSubtract);
    block_.bridges[counted] = &qz::aotBridge<&countedSubtract>;
    qz::bench::BuiltinWorld& bw = world();
    bw.run([&] {
      qz::ScriptEnv* entry = qz::bench::loadCompiledBlock(bw, block_);
      entry->ensureGlobal();
      qz::ScriptObject* global = static_cast<qz::ScriptEnv*>(bw.env())->global();
      const char* names[3] = {"benchCompareTyped", "benchCompareUntyped", "benchCompareCounted"};
      const uint32_t methods[3] = {typed, untyped, counted};
      for (int i = 0; i < 3; ++i) {
        functions_[i] = qz::objectToValue(
            qz::aotNewFunction(entry, static_cast<int32_t>(methods[i]), nullptr, 0, 0, nullptr));
        qz::builtins::setPublic(bw.env(), qz::objectToValue(global), names[i], functions_[i]);
      }
    });
  }
  qz::ScriptValue function(int i) const { return functions_[i]; }

 private:
  qz::bench::CompiledBlock block_;
  qz::ScriptValue functions_[3] = {0, 0, 0};
};

qz::ScriptValue comparator(int form) {
  static ComparatorBlock block;
  return block.function(form);
}

using Clock = std::chrono::steady_clock;
// Per scene: NUMERIC, comparator, strings, untyped comparator.
double gMs[4] = {0, 0, 0, 0};
double gSums[4] = {0, 0, 0, 0};  // the node script's checksums of our sorted results

// The checksum the node script takes of its own result, over every element.
double checksum(qz::ScriptValue r) {
  qz::ArrayObject* sorted = static_cast<qz::ArrayObject*>(qz::valueObject(r));
  double sum = 0;
  uint32_t h = 2166136261u;
  bool strings = false;
  for (uint32_t i = 0; i < sorted->getLength(); ++i) {
    qz::ScriptValue v = sorted->getByIndex(i);
    if (qz::isStringValue(v)) {
      strings = true;
      qz::String* t = qz::valueString(v);
      for (int32_t k = 0; k < t->length(); ++k) h = (h ^ t->charCodeAt(k)) * 16777619u;
      h = (h ^ 0x10000u) * 16777619u;
    } else {
      sum += qz::valueToNumber(v) * static_cast<double>(i + 1);
    }
  }
  return strings ? static_cast<double>(h) : sum;
}

// Each scene sorted once and checksummed against node's sorts of the same scene, before anything is timed.
bool sortsAgree() {
  double node[3];
  if (!qz::bench::runNodeNumbers(kNodeScript, std::to_string(numberCount()) + " check", node, 3)) return true;
  double ours[4] = {0, 0, 0, 0};
  qz::bench::BuiltinWorld& w = world();
  const qz::ScriptValue args[4] = {qz::intToValue(qz::kSortNumeric), comparator(0), qz::kUndefinedValue,
                                   comparator(1)};
  for (int slot = 0; slot < 4; ++slot)
    w.run([&] {
      qz::ArrayObject* source = slot == 2 ? scenes().strings : scenes().numbers;
      qz::ArrayObject* copy = qz::arrayConcat(w.env(), qz::objectToValue(source), qz::newArray(w.env(), 0));
      qz::ArrayObject* list = qz::newArray(w.env(), 1);
      qz::ScriptValue a = args[slot];
      if (a != qz::kUndefinedValue) list->push(&a, 1);
      ours[slot] = checksum(qz::arraySort(w.env(), qz::objectToValue(copy), list));
    });
  std::printf("checksums of the sorted scenes: NUMERIC %.17g (node typed %.17g), comparator %.17g and untyped %.17g "
              "(node %.17g), strings %.17g (node %.17g)\n", ours[0], node[0], ours[1], ours[3], node[1], ours[2],
              node[2]);
  if (ours[0] == node[0] && ours[1] == node[1] && ours[3] == node[1] && ours[2] == node[2]) return true;
  std::printf("the sorted results differ; nothing timed\n");
  return false;
}

// Sorts a fresh copy of `source` with `sortArg` (options or a comparator; none when undefined) each iteration;
// only the sort is timed, and the first iteration is a warm-up.
void timedSort(benchmark::State& state, int slot, qz::ArrayObject* source, qz::ScriptValue sortArg) {
  qz::bench::BuiltinWorld& w = world();
  double total = 0;
  int64_t timed = 0;
  bool warm = false;
  for (auto _ : state) {
    w.run([&] {
      qz::ArrayObject* copy = qz::arrayConcat(w.env(), qz::objectToValue(source), qz::newArray(w.env(), 0));
      qz::ArrayObject* args = qz::newArray(w.env(), 1);
      if (sortArg != qz::kUndefinedValue) args->push(&sortArg, 1);
      Clock::time_point t0 = Clock::now();
      qz::ScriptValue r = qz::arraySort(w.env(), qz::objectToValue(copy), args);
      double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      if (warm) {
        total += ms;
        ++timed;
      }
      warm = true;
      benchmark::DoNotOptimize(r);
      gSums[slot] = checksum(r);
    });
  }
  gMs[slot] = timed ? total / static_cast<double>(timed) : 0;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * source->getLength());
}

void BM_SortNumbersNumeric(benchmark::State& state) {
  timedSort(state, 0, scenes().numbers, qz::intToValue(qz::kSortNumeric));
}
BENCHMARK(BM_SortNumbersNumeric)->Iterations(kIterations + 1)->Unit(benchmark::kMillisecond);

void BM_SortNumbersComparator(benchmark::State& state) { timedSort(state, 1, scenes().numbers, comparator(0)); }
BENCHMARK(BM_SortNumbersComparator)->Iterations(kIterations + 1)->Unit(benchmark::kMillisecond);

void BM_SortNumbersUntypedComparator(benchmark::State& state) {
  timedSort(state, 3, scenes().numbers, comparator(1));
}
BENCHMARK(BM_SortNumbersUntypedComparator)->Iterations(kIterations + 1)->Unit(benchmark::kMillisecond);

void BM_SortStrings(benchmark::State& state) { timedSort(state, 2, scenes().strings, qz::kUndefinedValue); }
BENCHMARK(BM_SortStrings)->Iterations(kIterations + 1)->Unit(benchmark::kMillisecond);


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!sortsAgree()) return 1;
  benchmark::RunSpecifiedBenchmarks();
  double node[7];
  if (!qz::bench::runNodeNumbers(kNodeScript, std::to_string(numberCount()), node, 7)) {
    std::printf("node did not run; no ratios\n");
    return 0;
  }
  // Every scene that ran is checked again against the like work of node.
  // The untyped comparator's result is checked against node's comparator sort.
  const int peerSum[4] = {3, 4, 5, 4};
  for (int i = 0; i < 4; ++i) {
    if (gMs[i] > 0 && node[peerSum[i]] != gSums[i]) {
      std::printf("the sorted results differ: NUMERIC %.17g (node typed %.17g), comparator %.17g and untyped "
                  "%.17g (node %.17g), strings %.17g (node %.17g)\n",
                  gSums[0], node[3], gSums[1], gSums[3], node[4], gSums[2], node[5]);
      return 1;
    }
  }
  const std::string count = numberCount() % 1000000 == 0 ? std::to_string(numberCount() / 1000000) + "M numbers"
                                                         : std::to_string(numberCount()) + " numbers";
  // The two comparator rows name their comparator: the table prints each row by its name.
  const std::string typed = count + ", typed comparator";
  const std::string untyped = count + ", untyped comparator (its result boxed)";
  const char* names[4] = {count.c_str(), typed.c_str(), "100k strings", untyped.c_str()};
  qz::bench::printRatios(names, gMs, node, 1, "node (Float64Array)");
  qz::bench::printRatios(names + 1, gMs + 1, node + 1, 1, "node (comparator)");
  qz::bench::printRatios(names + 3, gMs + 3, node + 1, 1, "node (comparator)");
  qz::bench::printRatios(names + 2, gMs + 2, node + 2, 1, "node");
  if (gMs[1] > 0 || gMs[3] > 0) {
    // Our comparisons, counted in one more, untimed sort as node's are.
    uint64_t ours = 0;
    world().run([&] {
      qz::bench::BuiltinWorld& w = world();
      qz::ArrayObject* copy = qz::arrayConcat(w.env(), qz::objectToValue(scenes().numbers), qz::newArray(w.env(), 0));
      qz::ArrayObject* args = qz::newArray(w.env(), 1);
      qz::ScriptValue f = comparator(2);
      args->push(&f, 1);
      const uint64_t before = gComparisons;
      qz::arraySort(w.env(), qz::objectToValue(copy), args);
      ours = gComparisons - before;
    });
    const double n = static_cast<double>(numberCount());
    std::printf("comparator calls per sort: ours %llu (%.2f per number), node %.0f (%.2f per number)\n",
                static_cast<unsigned long long>(ours), static_cast<double>(ours) / n, node[6], node[6] / n);
  }
  benchmark::Shutdown();
  return 0;
}

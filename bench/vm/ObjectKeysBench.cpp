// Plain objects with many keys, and a sparse array-like reversed, each side
// set against node doing the same work in the same run (timed there with
// process.hrtime):
//  - "int keys": a new Object takes QZ_KEYS_COUNT (1M by default) keys
//    0x10000000 + i, each the value i, through the store compiled code makes
//    of o[uint] = v (the keys lie past the integer keys' range, so each is
//    the interned decimal name); then every key is read back and summed;
//  - "string keys": the same with the keys "k" + i, each name concatenated
//    and interned as compiled code does for a late name;
//  - "reverse": Array.prototype.reverse on an Object of length 3e7 holding
//    five index keys and the length, the hole semantics of the language on
//    both sides (pairs of holes stay holes, a key meets its mirror index).
//    This scene runs first on both sides, so that each side's peak resident
//    size after it, printed with the figures, is the scene's own.
// Each side runs each scene once untimed (the warm-up), then kIterations
// times timed; each iteration makes its object afresh outside the timing.
// Before any timing both sides' results must agree: for the key scenes the
// count of keys the object enumerates and the sum of the values read back,
// for reverse the count of own keys and an order-free digest of every own
// index key with its value.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "BuiltinBenchWorld.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/containers/ValueHashTable.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotSupport.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/ScriptObject.h"
#include "vm/runtime/Toplevel.h"

namespace {

using qz::ScriptValue;

constexpr int kIterations = 3;
constexpr uint32_t kIntKeyBase = 0x10000000u;
constexpr uint32_t kReverseLength = 30000000u;
// The reverse scene's keys: index, value.
constexpr struct {
  uint32_t index;
  const char* value;
} kReverseKeys[] = {{0, "a"}, {1, "b"}, {7, "c"}, {12345678, "d"}, {29999990, "e"}};

uint32_t keyCount() {
  static const uint32_t count = [] {
    const char* text = std::getenv("QZ_KEYS_COUNT");
    const long n = text ? std::strtol(text, nullptr, 10) : 0;
    return n >= 1000 && n <= 20000000 ? static_cast<uint32_t>(n) : 1000000u;
  }();
  return count;
}

const char kNodeScript[] = R"JS(
const COUNT = Number(process.argv[1]);
const ITER = 3;
const BASE = 0x10000000;
const LENGTH = 30000000;
const KEYS = [[0, "a"], [1, "b"], [7, "c"], [12345678, "d"], [29999990, "e"]];
const time = (make, work) => { let total = 0, r; for (let i = 0; i <= ITER; ++i) { const o = make(); const t = process.hrtime.bigint(); r = work(o); if (i > 0) total += Number(process.hrtime.bigint() - t) / 1e6; } return [total / ITER, r]; };
const like = () => { const o = { length: LENGTH }; for (const [k, v] of KEYS) o[k] = v; return o; };
const [reverse, reversed] = time(like, (o) => Array.prototype.reverse.call(o));
const rss = process.resourceUsage().maxRSS / 1024;
let count = 0, digest = 0;
for (const k of Object.keys(reversed)) { if (k === "length") continue; ++count; digest = (digest + Math.imul(Number(k) % 65521 + 1, reversed[k].charCodeAt(0))) >>> 0; }
const fill = (key) => (o) => { for (let i = 0; i < COUNT; ++i) o[key(i)] = i; return o; };
const readBack = (o, key) => { let s = 0; for (let i = 0; i < COUNT; ++i) s += o[key(i)]; return s; };
const intKey = (i) => BASE + i, stringKey = (i) => "k" + i;
const [ints, io] = time(() => ({}), fill(intKey));
const [intsRead, isum] = time(() => io, (o) => readBack(o, intKey));
const [strs, so] = time(() => ({}), fill(stringKey));
const [strsRead, ssum] = time(() => so, (o) => readBack(o, stringKey));
console.log([reverse, rss, count, digest, ints, intsRead, Object.keys(io).length, isum, strs, strsRead, Object.keys(so).length, ssum].join(" "));
)JS";

enum Figure { kReverse, kRss, kReverseCount, kReverseDigest, kInts, kIntsRead, kIntsCount, kIntsSum, kStrs, kStrsRead,
              kStrsCount, kStrsSum, kFigures };
double gNode[kFigures];
double gOurs[kFigures];

qz::bench::BuiltinWorld& world() { return qz::bench::builtinWorld(); }

qz::ScriptObject* newObject() {
  qz::bench::BuiltinWorld& w = world();
  qz::ClassClosure* cls = w.toplevel->builtinClass(qz::builtinClassIndex(qz::BuiltinClass::Object));
  ScriptValue argv[1] = {qz::objectToValue(cls)};
  return qz::valueObject(cls->construct(0, argv));
}

// The name "k" + i as compiled code makes it: a concatenation, interned as a late name is.
ScriptValue stringKey(qz::MethodEnv* env, qz::String* k, uint32_t i) {
  qz::VmCore* core = env->core();
  return qz::stringToValue(core->internString(qz::aotConcatStrings(env, k, core->decimalStringOfUint(i))));
}

__attribute__((noinline)) void fillInts(qz::ScriptObject* o, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) o->setByIndex(kIntKeyBase + i, qz::intToValue(static_cast<int32_t>(i)));
}
__attribute__((noinline)) double readInts(qz::ScriptObject* o, uint32_t n) {
  double sum = 0;
  for (uint32_t i = 0; i < n; ++i) sum += qz::valueToNumber(o->getByIndex(kIntKeyBase + i));
  return sum;
}
__attribute__((noinline)) void fillStrings(qz::MethodEnv* env, qz::String* k, qz::ScriptObject* o, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) o->setByValue(stringKey(env, k, i), qz::intToValue(static_cast<int32_t>(i)));
}
__attribute__((noinline)) double readStrings(qz::MethodEnv* env, qz::String* k, qz::ScriptObject* o, uint32_t n) {
  double sum = 0;
  for (uint32_t i = 0; i < n; ++i) sum += qz::valueToNumber(o->getByValue(stringKey(env, k, i)));
  return sum;
}

// Keys the object enumerates.
double enumeratedKeys(qz::ScriptObject* o) {
  qz::ValueHashTable* t = o->dynamicTable();
  double n = 0;
  for (uint32_t i = t->nextIndex(0); i != 0; i = t->nextIndex(i)) ++n;
  return n;
}

qz::ScriptObject* arrayLike() {
  qz::bench::BuiltinWorld& w = world();
  qz::ScriptObject* o = newObject();
  qz::builtins::setPublic(w.env(), qz::objectToValue(o), "length", qz::intToValue(kReverseLength));
  for (const auto& k : kReverseKeys)
    o->setByIndex(k.index, qz::stringToValue(w.core->internLatin1Chars(k.value, 1)));
  return o;
}

// Own keys other than "length", and the digest node's side makes of them.
void reverseFigures(qz::ScriptObject* o, double* count, double* digest) {
  qz::bench::BuiltinWorld& w = world();
  qz::ValueHashTable* t = o->dynamicTable();
  uint32_t d = 0;
  double n = 0;
  for (uint32_t i = t->nextIndex(0); i != 0; i = t->nextIndex(i)) {
    ScriptValue key = t->keyAt(i);
    qz::String* name = qz::valueToString(w.core.get(), key);
    if (name->equalsCString("length")) continue;
    const uint32_t index = static_cast<uint32_t>(qz::valueToNumber(qz::stringToValue(name)));
    ScriptValue value = t->valueAt(i);
    const uint32_t c = qz::isStringValue(value) && qz::valueString(value)->length() > 0
                           ? static_cast<uint32_t>(qz::valueString(value)->charCodeAt(0))
                           : 0;
    d += (index % 65521 + 1) * c;
    ++n;
  }
  *count = n;
  *digest = d;
}

// Peak resident megabytes of this process so far.
double peakRssMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

__attribute__((noinline)) double timedReverse(qz::ScriptObject* o) {
  qz::bench::BuiltinWorld& w = world();
  ScriptValue proto = qz::builtins::getPublic(w.env(), w.toplevel->builtinClass(qz::builtinClassIndex(qz::BuiltinClass::Array))->toValue(), "prototype");
  ScriptValue reverse = qz::builtins::getPublic(w.env(), proto, "reverse");
  ScriptValue argv[1] = {qz::objectToValue(o)};
  return qz::bench::timeMs([&] { benchmark::DoNotOptimize(qz::valueObject(reverse)->call(0, argv)); });
}

void BM_Reverse(benchmark::State& state) {
  qz::bench::BuiltinWorld& w = world();
  double total = 0;
  for (auto _ : state) {
    w.run([&] {
      qz::ScriptObject* o = arrayLike();
      total += timedReverse(o);
      benchmark::DoNotOptimize(o);
    });
  }
  gOurs[kReverse] = total / static_cast<double>(state.iterations());
}

void BM_Keys(benchmark::State& state, bool strings) {
  qz::bench::BuiltinWorld& w = world();
  const uint32_t n = keyCount();
  double fill = 0, read = 0, sum = 0;
  for (auto _ : state) {
    w.run([&] {
      qz::String* k = w.core->internLatin1Chars("k", 1);
      qz::ScriptObject* o = newObject();
      if (strings) {
        fill += qz::bench::timeMs([&] { fillStrings(w.env(), k, o, n); });
        read += qz::bench::timeMs([&] { sum = readStrings(w.env(), k, o, n); });
      } else {
        fill += qz::bench::timeMs([&] { fillInts(o, n); });
        read += qz::bench::timeMs([&] { sum = readInts(o, n); });
      }
      benchmark::DoNotOptimize(o);
    });
    w.gc->collect();
  }
  benchmark::DoNotOptimize(sum);
  gOurs[strings ? kStrs : kInts] = fill / static_cast<double>(state.iterations());
  gOurs[strings ? kStrsRead : kIntsRead] = read / static_cast<double>(state.iterations());
}

// Our warm-up of every scene, with the figures the check compares.
void warmUp() {
  qz::bench::BuiltinWorld& w = world();
  const uint32_t n = keyCount();
  w.run([&] {
    qz::ScriptObject* o = arrayLike();
    timedReverse(o);
    gOurs[kRss] = peakRssMb();
    reverseFigures(o, &gOurs[kReverseCount], &gOurs[kReverseDigest]);
  });
  w.run([&] {
    qz::ScriptObject* o = newObject();
    fillInts(o, n);
    gOurs[kIntsSum] = readInts(o, n);
    gOurs[kIntsCount] = enumeratedKeys(o);
  });
  w.gc->collect();
  w.run([&] {
    qz::String* k = w.core->internLatin1Chars("k", 1);
    qz::ScriptObject* o = newObject();
    fillStrings(w.env(), k, o, n);
    gOurs[kStrsSum] = readStrings(w.env(), k, o, n);
    gOurs[kStrsCount] = enumeratedKeys(o);
  });
  w.gc->collect();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!qz::bench::runNodeNumbers(kNodeScript, std::to_string(keyCount()), gNode, kFigures)) {
    std::printf("node did not run\n");
    return 1;
  }
  warmUp();
  const int checked[] = {kReverseCount, kReverseDigest, kIntsCount, kIntsSum, kStrsCount, kStrsSum};
  const char* names[] = {"reverse keys", "reverse digest", "int keys", "int sum", "string keys", "string sum"};
  bool agreed = true;
  for (int i = 0; i < 6; ++i) {
    if (gOurs[checked[i]] != gNode[checked[i]]) {
      std::printf("the results differ: %s %.0f (node %.0f)\n", names[i], gOurs[checked[i]], gNode[checked[i]]);
      agreed = false;
    }
  }
  if (!agreed) return 1;
  benchmark::RegisterBenchmark("BM_Reverse/arrayLike", BM_Reverse)->Iterations(kIterations)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_Keys/int", BM_Keys, false)->Iterations(kIterations)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_Keys/string", BM_Keys, true)->Iterations(kIterations)->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  const char* scenes[] = {"reverse", "int keys fill", "int keys read", "str keys fill", "str keys read"};
  const double ours[] = {gOurs[kReverse], gOurs[kInts], gOurs[kIntsRead], gOurs[kStrs], gOurs[kStrsRead]};
  const double node[] = {gNode[kReverse], gNode[kInts], gNode[kIntsRead], gNode[kStrs], gNode[kStrsRead]};
  qz::bench::printRatios(scenes, ours, node, 5);
  std::printf("reverse: peak resident %.0f MB (node %.0f MB), ratio %.2f\n", gOurs[kRss], gNode[kRss],
              gOurs[kRss] / gNode[kRss]);
  benchmark::Shutdown();
  return 0;
}

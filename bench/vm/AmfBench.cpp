// AMF3 round trip of one large object graph: 100 000 records (integers,
// doubles, strings from a small vocabulary, booleans, a nested point, a
// tag array) in one array, written to bytes and read back. node serialises
// the same graph (built from the same generator) with v8.serialize and
// v8.deserialize, and with JSON.stringify and JSON.parse, in the same run,
// timed with process.hrtime; the program prints the ratios at the end. Each
// side's first round trip is untimed (its warm-up) and its result is
// compared: a digest over every field of every record read back, the same on
// both sides and equal to the graph's, or the program ends with no ratios.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BuiltinBenchWorld.h"
#include "memory/gc/GC.h"
#include "memory/heap/EnterFrame.h"
#include "memory/heap/Locks.h"
#include "memory/heap/PageHeap.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/amf/Amf3.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotFrame.h"
#include "vm/exec/ExecutionManager.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"
#include "vm/builtins/array/ArrayClass.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/object/MethodEnv.h"
#include "vm/builtins/object/ObjectClass.h"

namespace {

// Must equal N in the node script: both digests cover all records and add the record count, so a
// different count here makes the comparison before the timing fail.
constexpr uint32_t kRecords = 100000;
// Matches ITER in the script, so both sides report a mean over the same number of timed trips.
constexpr int kIterations = 3;

// UTF-8 bytes of the script's words, in the same order, since both sides pick a word by index
// modulo 8. The last literal is split because a hex escape takes as many hex digits as follow:
// unsplit, \xac would swallow the 42.
const char* const kWords[] = {"alpha", "beta", "gamma", "delta", "caf\xc3\xa9", "omega", "kappa", "\xe2\x82\xac" "42"};

// The graph, described once for both sides: node runs the same generator.
const char kNodeScript[] = R"JS(
const v8 = require("v8");
const N = 100000, ITER = 3;
const words = ["alpha", "beta", "gamma", "delta", "caf\u00e9", "omega", "kappa", "\u20ac42"];
let x = 20261217;
const next = () => { x = (Math.imul(x, 1103515245) + 12345) & 0x7FFFFFFF; return x >>> 0; };
const graph = [];
for (let i = 0; i < N; ++i) {
  const a = next(), b = next(), c = next();
  graph.push({id: a % 1000000, name: words[b % 8], score: (b % 100000) + (c % 1000) / 1000 + 0.5,
              active: (a & 1) === 1, pos: {x: (b % 20001) - 10000, y: -(c % 5000) - 0.25},
              tags: [words[a % 8], words[(a >>> 8) % 8], c % 97, null]});
}
// What a graph holds, read back field by field (the program computes the same over its own).
const digest = (g) => {
  let sum = 0;
  for (let i = 0; i < g.length; ++i) {
    const r = g[i], t = r.tags;
    const v = r.id + r.score + (r.active ? 1 : 0) + r.pos.x + r.pos.y + r.name.length + t[0].length + t[1].length +
              t[2] + (t[3] === null ? 1 : 0) + t.length;
    sum += v * (i % 7 + 1);
  }
  return sum + g.length;
};
const v8Trip = () => v8.deserialize(v8.serialize(graph)), jsonTrip = () => JSON.parse(JSON.stringify(graph));
if (process.argv[1] === "check") {
  // One round trip each: the digests compared before anything is timed.
  console.log(digest(graph) + " " + digest(v8Trip()) + " " + digest(jsonTrip()));
} else {
  v8Trip(), jsonTrip();  // the warm-up, untimed
  const time = (f) => { let r, total = 0; for (let i = 0; i < ITER; ++i) { const t = process.hrtime.bigint(); r = f(); total += Number(process.hrtime.bigint() - t) / 1e6; if (r.length !== N) throw 0; } return total / ITER; };
  const v8ms = time(v8Trip);
  const jsonms = time(jsonTrip);
  console.log(v8ms.toFixed(3) + " " + jsonms.toFixed(3) + " " + v8.serialize(graph).length);
}
)JS";

qz::bench::BuiltinWorld& world() { return qz::bench::builtinWorld(); }

class VectorSink : public qz::DataWriter {
 public:
  // Reserves 16 MiB up front, so the vector does not regrow and copy its bytes during a write
  // until the output passes that size.
  explicit VectorSink(qz::Toplevel* t) : top_(t) { bytes.reserve(16u << 20); }
  qz::Toplevel* toplevel() const override { return top_; }
  void write(const void* buffer, uint32_t count) override {
    auto* p = static_cast<const uint8_t*>(buffer);
    bytes.insert(bytes.end(), p, p + count);
  }
  std::vector<uint8_t> bytes;

 private:
  qz::Toplevel* top_;
};

// Keeps a reference to the caller's vector, not a copy, so the vector must outlive the source.
class BytesSource : public qz::DataReader {
 public:
  BytesSource(qz::Toplevel* t, const std::vector<uint8_t>& b) : top_(t), bytes_(b) {}
  qz::Toplevel* toplevel() const override { return top_; }
  // pos_ never passes the size, because read() checks the count before moving it; the subtraction
  // therefore cannot wrap.
  uint32_t available() override { return static_cast<uint32_t>(bytes_.size() - pos_); }
  void read(void* buffer, uint32_t count) override {
    // The check relies on throwEndOfFile() not returning: the copy below has no bound of its own.
    if (count > available()) throwEndOfFile();
    std::memcpy(buffer, bytes_.data() + pos_, count);
    pos_ += count;
  }

 private:
  qz::Toplevel* top_;
  const std::vector<uint8_t>& bytes_;
  size_t pos_ = 0;
};

// The graph of the node script, built through the object model.
qz::ScriptValue makeGraph(qz::bench::BuiltinWorld& w) {
  qz::VmCore* core = w.core.get();
  qz::Toplevel* top = w.toplevel;
  qz::ClassClosure* arrayClass = top->builtinClass(qz::builtinClassIndex(qz::BuiltinClass::Array));
  // Each word is interned once, and the records then share these eight strings. The length passed
  // is in bytes, so the fifth word gives 5 although it has four characters.
  qz::String* words[8];
  for (int i = 0; i < 8; ++i)
    words[i] = core->internString(qz::String::fromUtf8(core, reinterpret_cast<const uint8_t*>(kWords[i]),
                                                       static_cast<int32_t>(std::strlen(kWords[i]))));
  auto name = [&](const char* t) { return core->internLatin1Chars(t); };
  qz::String *kId = name("id"), *kName = name("name"), *kScore = name("score"), *kActive = name("active"),
             *kPos = name("pos"), *kX = name("x"), *kY = name("y"), *kTags = name("tags");
  qz::ArrayObject* graph = qz::ArrayClass::createArray(arrayClass, kRecords);
  uint32_t x = 20261217;
  auto next = [&x]() {
    // Unsigned arithmetic wraps modulo 2^32 and the mask keeps 31 bits, which yields the same
    // sequence as Math.imul and the mask in the script.
    x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
    return x;
  };
  for (uint32_t i = 0; i < kRecords; ++i) {
    // Declarators in one declaration are evaluated left to right, so a, b and c take successive
    // draws in the script's order. Each record must use exactly three draws, or all later records
    // differ from node's.
    uint32_t a = next(), b = next(), c = next();
    qz::ScriptValue rec = qz::objectToValue(qz::ObjectClass::createPlainObjectOf(top));
    top->setPublicProperty(rec, kId, qz::intToValue(static_cast<int32_t>(a % 1000000)));
    top->setPublicProperty(rec, kName, qz::stringToValue(words[b % 8]));
    // Dividing by 1000.0 keeps the fraction that integer division would drop. With b = 9 and c =
    // 250 the score is 9 + 0.25 + 0.5 = 9.75.
    top->setPublicProperty(rec, kScore, qz::newDoubleValue(core, (b % 100000) + (c % 1000) / 1000.0 + 0.5));
    top->setPublicProperty(rec, kActive, qz::booleanToValue((a & 1) == 1));
    qz::ScriptValue pos = qz::objectToValue(qz::ObjectClass::createPlainObjectOf(top));
    // The remainder becomes signed before the subtraction, giving -10000 to 10000; b = 9 gives
    // -9991.
    top->setPublicProperty(pos, kX, qz::intToValue(static_cast<int32_t>(b % 20001) - 10000));
    // The conversion to double comes before the negation, as negating the unsigned remainder would
    // wrap. With c = 250, y is -250.25.
    top->setPublicProperty(pos, kY, qz::newDoubleValue(core, -static_cast<double>(c % 5000) - 0.25));
    top->setPublicProperty(rec, kPos, pos);
    // The shift is on an unsigned value, like >>> in the script. With a = 5 the two words are
    // words[5] and words[0]; c = 250 gives 250 % 97 = 56.
    qz::ScriptValue tags[4] = {qz::stringToValue(words[a % 8]), qz::stringToValue(words[(a >> 8) % 8]),
                               qz::intToValue(static_cast<int32_t>(c % 97)), qz::kNullObjectValue};
    top->setPublicProperty(rec, kTags, qz::objectToValue(qz::ArrayClass::createArrayFromValues(arrayClass, tags, 4)));
    graph->push(&rec, 1);
  }
  return qz::objectToValue(graph);
}

// The node script's digest of a graph, over our object model.
double digestOf(qz::bench::BuiltinWorld& w, qz::ScriptValue graphValue) {
  qz::VmCore* core = w.core.get();
  qz::Toplevel* top = w.toplevel;
  auto get = [&](qz::ScriptValue o, const char* n) { return top->getPublicProperty(o, core->internLatin1Chars(n)); };
  auto number = [](qz::ScriptValue v) { return qz::valueToNumber(v); };
  // A value that is not a string counts as -1e9, so a string lost in the round trip shifts the
  // digest far off instead of raising an error here.
  auto length = [](qz::ScriptValue v) { return qz::isStringValue(v) ? double(qz::valueString(v)->length()) : -1e9; };
  // An unchecked cast: the value must hold an array, as makeGraph returns.
  qz::ArrayObject* graph = static_cast<qz::ArrayObject*>(qz::valueObject(graphValue));
  const uint32_t n = uint32_t(number(get(graphValue, "length")));
  double sum = 0;
  for (uint32_t i = 0; i < n; ++i) {
    qz::ScriptValue r = graph->getByIndex(i), pos = get(r, "pos"), t = get(r, "tags");
    qz::ScriptObject* tags = qz::valueObject(t);
    // The terms are added in the script's order, because floating-point sums depend on order and
    // the digests are compared exactly. For a = 5, b = 9, c = 250: 5 + 9.75 + 1 - 9991 - 250.25 +
    // 4 + 5 + 5 + 56 + 1 + 4 = -10150.5.
    const double v = number(get(r, "id")) + number(get(r, "score")) + (number(get(r, "active")) != 0 ? 1 : 0) +
                     number(get(pos, "x")) + number(get(pos, "y")) + length(get(r, "name")) +
                     length(tags->getByIndex(0)) + length(tags->getByIndex(1)) + number(tags->getByIndex(2)) +
                     (qz::isNullValue(tags->getByIndex(3)) ? 1 : 0) + number(get(t, "length"));
    // The weight runs from 1 to 7 and starts again, so swapping two neighbouring records with
    // different values changes the sum.
    sum += v * (i % 7 + 1);
  }
  return sum + n;
}

qz::ScriptValue roundTrip(qz::bench::BuiltinWorld& w, qz::ScriptValue graph) {
  VectorSink sink(w.toplevel);
  {
    // The inner scope destroys the writer before reading starts. The sink is declared outside it
    // because the source below reads its bytes in place.
    qz::Amf3Writer writer(w.toplevel, &sink);
    writer.writeValue(graph);
  }
  BytesSource source(w.toplevel, sink.bytes);
  qz::Amf3Reader reader(w.toplevel, &source);
  return reader.readValue();
}

// Our round trip against node's, before anything is timed: the graph's digest and what each round trip gives back.
bool roundTripsAgree() {
  // Filled in the order the script prints: digest of the graph, of the v8 trip, of the JSON trip.
  double node[3];
  if (!qz::bench::runNodeNumbers(kNodeScript, "check", node, 3)) return true;  // no peer: nothing to compare
  double ours[2] = {-1, -1};
  qz::bench::BuiltinWorld& w = world();
  w.run([&] {
    qz::ScriptValue graph = makeGraph(w);
    ours[0] = digestOf(w, graph);
    ours[1] = digestOf(w, roundTrip(w, graph));
  });
  std::printf("digests: the graph %.17g (node %.17g); read back %.17g (node: v8 %.17g, JSON %.17g)\n", ours[0],
              node[0], ours[1], node[1], node[2]);
  // Exact equality is intended, as both sides do the same double operations in the same order. A
  // NaN on either side also fails the test.
  if (ours[0] == node[0] && ours[1] == ours[0] && node[1] == node[0] && node[2] == node[0]) return true;
  std::printf("the graphs read back differ; nothing timed\n");
  return false;
}

using Clock = std::chrono::steady_clock;
// The benchmark function returns nothing, so its means and byte count reach main through these
// globals.
double gMs = 0;
double gWriteMs = 0;
size_t gBytes = 0;

void BM_Amf3RoundTrip(benchmark::State& state) {
  qz::bench::BuiltinWorld& w = world();
  double total = 0;
  // The graph stays on this frame's stack, where the collector sees it.
  w.run([&] {
    // Built once, outside the timing, and reused by the warm-up and all timed iterations.
    qz::ScriptValue graph = makeGraph(w);
    roundTrip(w, graph);  // the warm-up, untimed
    for (auto _ : state) {
      // The clock starts before the sink is made, so reserving its buffer counts towards both the
      // writing time and the whole trip.
      Clock::time_point t0 = Clock::now();
      VectorSink sink(w.toplevel);
      {
        qz::Amf3Writer writer(w.toplevel, &sink);
        writer.writeValue(graph);
      }
      gWriteMs += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      BytesSource source(w.toplevel, sink.bytes);
      qz::Amf3Reader reader(w.toplevel, &source);
      qz::ScriptValue back = reader.readValue();
      // Measured from the same t0 as the writing time, so the total includes writing. The sink and
      // the source are destroyed after this reading, outside the measured time.
      total += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      gBytes = sink.bytes.size();
      benchmark::DoNotOptimize(back);
    }
    // Using the graph after the loop keeps it live through the last iteration; otherwise the
    // compiler could drop it from the stack while the reader still allocates.
    benchmark::DoNotOptimize(graph);
  });
  gMs = total / static_cast<double>(state.iterations());
  // Turns the sum gathered in the loop into a mean in place, which is right when the function runs
  // once per process.
  gWriteMs /= static_cast<double>(state.iterations());
}
// A fixed iteration count stops the library from calling the function several times to find one,
// which would add to gWriteMs repeatedly.
BENCHMARK(BM_Amf3RoundTrip)->Iterations(kIterations)->Unit(benchmark::kMillisecond);


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has already removed the library's own flags, so an argument left over ends the
  // program before any work.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!roundTripsAgree()) return 1;
  benchmark::RunSpecifiedBenchmarks();
  double node[3];
  // A second node process, started after our timing is done. Its three numbers are the v8 mean,
  // the JSON mean and the size of the v8 output in bytes.
  if (!qz::bench::runNodeNumbers(kNodeScript, "time", node, 3)) {
    std::printf("node did not run; no ratios\n");
    // A missing node is not a failure: roundTripsAgree lets the run go on without it too, and the
    // exit code stays 0.
    return 0;
  }
  std::printf("AMF3 round trip   ours %9.3f ms (%zu bytes; writing %.3f ms)\n", gMs, gBytes, gWriteMs);
  // Our time over node's, so a value above 1 means ours is slower: 300 ms against 200 ms prints
  // 1.50. The byte count arrives as a double, hence %.0f.
  std::printf("v8 serialize      node %9.3f ms (%.0f bytes)  ratio %.2f\n", node[0], node[2], gMs / node[0]);
  std::printf("JSON round trip   node %9.3f ms  ratio %.2f\n", node[1], gMs / node[1]);
  benchmark::Shutdown();
  return 0;
}

// JSON parse and stringify over several document shapes of 20 MB each:
//  - "records": records of integers, decimals, strings with escapes and
//    non-ASCII text, arrays and nested objects;
//  - "numbers": one flat array of integers, decimals and exponents;
//  - "strings": one flat array of strings full of escapes (\n, \", \\,
//    \uXXXX, surrogate pairs) and non-ASCII text;
//  - "deep": objects nested 200 deep, a few members at each level;
//  - "wide": arrays of 50000 small values each;
//  - "widemixed": arrays of 50000 strings, decimals, integers and small
//    objects each.
// node parses and stringifies the same text (read from a temporary file) in
// the same run, timed with process.hrtime. Before any timing, both sides
// parse each document once (the warm-up) and stringify the result, and the
// texts must agree: the same length and the same code units up to the
// order of each object's keys (ours follow the object's enumeration order,
// node's the order of creation): the text cut into tokens at the brackets
// and commas outside strings (a member, key and value, is one token), each
// token hashed from its depth over its units, the same tokens and the same
// sum of their hashes; and the same number of top-level elements. QZ_JSON_MB sets the
// documents' size in megabytes (20 by default), for the scaling series:
// parse and stringify should stay linear in it; QZ_JSON_SHAPES (a comma
// list) keeps only some shapes. Both sides collect their garbage, untimed,
// before every timed call, so that no call pays for freeing the tree or
// text of the one before it (node's collector does that on helper threads,
// ours by reference counting on the mutator's).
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

struct Lcg {
  uint32_t x = 20261217;
  uint32_t operator()() {
    x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
    return x;
  }
};

// Records from a 31-bit LCG until the text reaches the size.
std::string makeRecords(size_t bytes) {
  static const char* const kWords[] = {"alpha",
                                       "beta",
                                       "gamma",
                                       "delta",
                                       "caf\xc3\xa9",
                                       "na\\\"me",
                                       "line\\nbreak",
                                       "\xe2\x82\xac",
                                       "42",
                                       "omega",
                                       "tab\\tbed"};
  std::string out;
  out.reserve(bytes + 512);
  out.push_back('[');
  Lcg next;
  bool first = true;
  while (out.size() < bytes) {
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

// Integers, decimals of up to six places and numbers with exponents.
std::string makeNumbers(size_t bytes) {
  std::string out;
  out.reserve(bytes + 64);
  out.push_back('[');
  Lcg next;
  while (out.size() < bytes) {
    if (out.size() > 1) out.push_back(',');
    uint32_t a = next(), b = next();
    if (a & 0x100) out.push_back('-');
    switch (a % 4) {
      case 0:
        out += std::to_string(b % 100000000);
        break;
      case 1:
        out += std::to_string(b % 100000) + "." + std::to_string(1000000 + a % 1000000).substr(1);
        break;
      case 2:
        out += std::to_string(b % 10) + "." + std::to_string(100000 + a % 100000).substr(1) + "e" +
               std::to_string(static_cast<int32_t>(b % 61) - 30);
        break;
      default:
        out += "0." + std::to_string(1000 + b % 1000).substr(1);
        break;
    }
  }
  out.push_back(']');
  return out;
}

// Strings of words and escapes: every escape JSON has, a BMP character by
// \uXXXX, a surrogate pair and UTF-8 text.
std::string makeStrings(size_t bytes) {
  static const char* const kPieces[] = {"word",    "\\n",     "\\\"",  "\\\\", "\\t",         "\\u00e9",
                                        "\\u20ac", "\\ud83d\\ude00", "caf\xc3\xa9", "\\/",   "\xe2\x82\xac", "\\b\\f\\r",
                                        "plain text"};
  std::string out;
  out.reserve(bytes + 256);
  out.push_back('[');
  Lcg next;
  while (out.size() < bytes) {
    if (out.size() > 1) out.push_back(',');
    out.push_back('"');
    uint32_t n = 2 + next() % 12;
    for (uint32_t k = 0; k < n; ++k) out += kPieces[next() % 13];
    out.push_back('"');
  }
  out.push_back(']');
  return out;
}

// Records each a chain of objects 200 deep, with a number and a string at every level.
std::string makeDeep(size_t bytes) {
  constexpr int kDepth = 200;
  std::string out;
  out.reserve(bytes + 16 * 1024);
  out.push_back('[');
  Lcg next;
  while (out.size() < bytes) {
    if (out.size() > 1) out.push_back(',');
    for (int d = 0; d < kDepth; ++d) {
      out += "{\"n\":" + std::to_string(next() % 1000) + ",\"s\":\"l" + std::to_string(d) + "\",\"c\":";
    }
    out += "null";
    out.append(kDepth, '}');
  }
  out.push_back(']');
  return out;
}

// Arrays of 50000 small integers, booleans and nulls.
std::string makeWide(size_t bytes) {
  constexpr int kWidth = 50000;
  std::string out;
  out.reserve(bytes + 8 * kWidth);
  out.push_back('[');
  Lcg next;
  while (out.size() < bytes) {
    if (out.size() > 1) out.push_back(',');
    out.push_back('[');
    for (int i = 0; i < kWidth; ++i) {
      if (i) out.push_back(',');
      uint32_t a = next();
      switch (a % 8) {
        case 0:
          out += "true";
          break;
        case 1:
          out += "null";
          break;
        default:
          out += std::to_string(a % 1000);
          break;
      }
    }
    out.push_back(']');
  }
  out.push_back(']');
  return out;
}

// Arrays of 50000 short strings (some with an escape), decimals of two
// places, integers and objects of two members.
std::string makeWideMixed(size_t bytes) {
  constexpr int kWidth = 50000;
  std::string out;
  out.reserve(bytes + 32 * kWidth);
  out.push_back('[');
  Lcg next;
  while (out.size() < bytes) {
    if (out.size() > 1) out.push_back(',');
    out.push_back('[');
    for (int i = 0; i < kWidth; ++i) {
      if (i) out.push_back(',');
      const uint32_t a = next(), b = next();
      switch (a % 4) {
        case 0:
          out += "\"item " + std::to_string(b % 10000) + ((b & 15) == 1 ? "\\n\"" : "\"");
          break;
        case 1:
          out += std::to_string(b % 100000) + "." + std::to_string(100 + b % 100).substr(1);
          break;
        case 2:
          out += "{\"id\":" + std::to_string(b % 100000) + ",\"tag\":\"t" + std::to_string(b % 7) + "\"}";
          break;
        default:
          out += std::to_string(b % 1000000);
          break;
      }
    }
    out.push_back(']');
  }
  out.push_back(']');
  return out;
}

struct Shape {
  const char* name;
  std::string (*make)(size_t);
};
const Shape kShapes[] = {{"records", makeRecords}, {"numbers", makeNumbers}, {"strings", makeStrings},
                         {"deep", makeDeep},       {"wide", makeWide},
                         {"widemixed", makeWideMixed}};
constexpr int kShapeCount = sizeof kShapes / sizeof kShapes[0];

bool shapeWanted(const char* name) {
  const char* only = std::getenv("QZ_JSON_SHAPES");
  if (!only || !*only) return true;
  std::string list = std::string(",") + only + ",";
  return list.find(std::string(",") + name + ",") != std::string::npos;
}

const char kNodeScript[] = R"JS(
const fs = require("fs");
const text = fs.readFileSync(process.argv[1], "utf8");
const ITER = 3;
const time = (f) => { let r, total = 0; for (let i = 0; i <= ITER; ++i) { r = undefined; global.gc(); const t = process.hrtime.bigint(); r = f(); if (i > 0) total += Number(process.hrtime.bigint() - t) / 1e6; } return [total / ITER, r]; };
const [parse, value] = time(() => JSON.parse(text));
const [stringify, out] = time(() => JSON.stringify(value));
// The text cut into tokens at the brackets and commas outside strings (a member is one token, key and value);
// each token FNV-1a hashed from its depth over its units, the hashes summed: the order of members and elements
// aside, every unit counts where it stands.
let sum = 0, count = 0, depth = 0, h = 0, empty = true, inString = false, escaped = false;
const start = () => { h = Math.imul(2166136261 ^ depth, 16777619); empty = true; };
const end = () => { if (!empty) { sum = (sum + (h >>> 0)) >>> 0; ++count; } };
start();
for (let i = 0; i < out.length; ++i) {
  const c = out.charCodeAt(i);
  if (inString) {
    h = Math.imul(h ^ c, 16777619);
    if (escaped) escaped = false; else if (c === 92) escaped = true; else if (c === 34) inString = false;
  } else if (c === 123 || c === 91) { end(); ++depth; start(); }
  else if (c === 125 || c === 93) { end(); --depth; start(); }
  else if (c === 44) { end(); start(); }
  else { if (c === 34) inString = true; h = Math.imul(h ^ c, 16777619); empty = false; }
}
end();
console.log(parse.toFixed(3) + " " + stringify.toFixed(3) + " " + value.length + " " + out.length + " " + sum + " " + count);
)JS";

qz::bench::BuiltinWorld& world() { return qz::bench::builtinWorld(); }

// One shape's document, both sides' figures and what the check saw.
struct ShapeRun {
  std::string text;
  qz::String* string = nullptr;  // pinned
  double ms[2] = {0, 0};         // ours: parse, stringify
  double node[6] = {0, 0, 0, 0, 0, 0};
  bool checked = false;
};
ShapeRun gRuns[kShapeCount];

// What of our stringified text the node script prints of its own: length, the tokens' hash and their count.
void textFigures(qz::String* out, double* length, double* hash, double* tokens) {
  uint32_t sum = 0, count = 0, depth = 0, h = 0;
  bool empty = true, inString = false, escaped = false;
  auto start = [&] { h = (2166136261u ^ depth) * 16777619u, empty = true; };
  auto end = [&] {
    if (!empty) sum += h, ++count;
  };
  start();
  for (int32_t i = 0; i < out->length(); ++i) {
    const uint32_t c = out->charCodeAt(i);
    if (inString) {
      h = (h ^ c) * 16777619u;
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
    } else if (c == '{' || c == '[') {
      end(), ++depth, start();
    } else if (c == '}' || c == ']') {
      end(), --depth, start();
    } else if (c == ',') {
      end(), start();
    } else {
      if (c == '"') inString = true;
      h = (h ^ c) * 16777619u, empty = false;
    }
  }
  end();
  *length = out->length();
  *hash = sum;
  *tokens = count;
}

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

void BM_JsonParse(benchmark::State& state, int shape) {
  qz::bench::BuiltinWorld& w = world();
  qz::String* text = gRuns[shape].string;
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
  gRuns[shape].ms[0] = total / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(gRuns[shape].text.size()));
}

void BM_JsonStringify(benchmark::State& state, int shape) {
  qz::bench::BuiltinWorld& w = world();
  double total = 0;
  // The parsed value stays on this frame's stack, where the collector sees it.
  w.run([&] {
    qz::ScriptValue value = qz::jsonParse(w.env(), gRuns[shape].string);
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
    }
    benchmark::DoNotOptimize(value);
  });
  gRuns[shape].ms[1] = total / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(gRuns[shape].text.size()));
}

// Makes the document, runs node on it, and parses and stringifies it once
// ourselves (the warm-up); true when both sides' results agree. In a frame
// of its own, zeroed before the timing as node's side drops its warm-up
// result: inlined into main, a word of its tree stayed in main's frame and
// the conservative stack scan kept the whole tree alive, for every timed
// parse's collection work to mark again.
__attribute__((noinline)) bool prepareShape(int shape) {
  ShapeRun& r = gRuns[shape];
  // A 200 MB document's tree needs more than node's default heap.
  if (!qz::bench::runPeerOnText("node --expose-gc --max-old-space-size=16384 -e", kNodeScript, r.text, r.node, 6)) {
    std::printf("node did not run on %s\n", kShapes[shape].name);
    return false;
  }
  qz::bench::BuiltinWorld& w = world();
  double records = 0, length = 0, hash = 0, tokens = 0;
  w.run([&] {
    qz::ScriptValue value = qz::jsonParse(w.env(), r.string);
    qz::Namespace* as3 = qz::builtins::as3Namespace(w.core.get());
    qz::String* out = qz::jsonStringify(w.env(), as3, value, nullptr, nullptr, nullptr);
    textFigures(out, &length, &hash, &tokens);
    records = qz::valueToNumber(qz::builtins::getPublic(w.env(), value, "length"));
    benchmark::DoNotOptimize(value);
  });
  if (r.node[2] != records || r.node[3] != length || r.node[4] != hash || r.node[5] != tokens) {
    std::printf("the results differ on %s: elements %.0f (node %.0f), text length %.0f (node %.0f), "
                "tokens %.0f (node %.0f), their hash %.0f (node %.0f)\n",
                kShapes[shape].name, records, r.node[2], length, r.node[3], tokens, r.node[5], hash, r.node[4]);
    return false;
  }
  r.checked = true;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Every shape is checked before any is timed; a shape whose sides
  // disagree is not timed at all.
  bool agreed = true;
  for (int i = 0; i < kShapeCount; ++i) {
    if (!shapeWanted(kShapes[i].name)) continue;
    gRuns[i].text = kShapes[i].make(documentBytes());
    gRuns[i].string = qz::bench::pinnedUtf8String(gRuns[i].text);
  }
  for (int i = 0; i < kShapeCount; ++i) {
    if (!shapeWanted(kShapes[i].name)) continue;
    if (!prepareShape(i)) {
      agreed = false;
      continue;
    }
    std::string parse = std::string("BM_JsonParse/") + kShapes[i].name;
    std::string stringify = std::string("BM_JsonStringify/") + kShapes[i].name;
    benchmark::RegisterBenchmark(parse.c_str(), BM_JsonParse, i)->Iterations(kIterations)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(stringify.c_str(), BM_JsonStringify, i)
        ->Iterations(kIterations)
        ->Unit(benchmark::kMillisecond);
  }
  clearDeadFrames();  // the warm-ups' frames
  benchmark::RunSpecifiedBenchmarks();
  const double mb = static_cast<double>(documentBytes()) / (1024.0 * 1024.0);
  for (int i = 0; i < kShapeCount; ++i) {
    ShapeRun& r = gRuns[i];
    if (!r.checked) continue;
    std::string names[2] = {std::string("JSON.parse ") + kShapes[i].name,
                            std::string("JSON.stringify ") + kShapes[i].name};
    const char* cnames[2] = {names[0].c_str(), names[1].c_str()};
    qz::bench::printRatios(cnames, r.ms, r.node, 2);
    if (r.ms[0] > 0 && r.ms[1] > 0) {
      std::printf("%.0f MB %s: parse %.1f MB/s (node %.1f), stringify %.1f MB/s (node %.1f)\n", mb,
                  kShapes[i].name, mb * 1000.0 / r.ms[0], mb * 1000.0 / r.node[0], mb * 1000.0 / r.ms[1],
                  mb * 1000.0 / r.node[1]);
    }
  }
  benchmark::Shutdown();
  return agreed ? 0 : 1;
}

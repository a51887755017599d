// Scene "four of each": the objects script code makes most often, each made
// and dropped once per iteration on the booted builtin library, as compiled
// code makes them:
//   literal        { a: 1, b: "text", c: true, d: 2.5 } (the literal op)
//   empty then set {} and the same four stores by name (typed bodies' form)
//   array          [1, "text", true, 2.5]
//   string         a String of 16 UTF-16 units (a text value read from
//                  outside, such as a database row's column)
//   new instance   new Error(): a class with declared slots and a compiled
//                  constructor (BM_NewClassInstance: the table script
//                  reads a benchmark name holding "error" as a failure)
// The made object is kept in a register and then dropped, so its life ends
// in the collector's zero-count table: each figure is a creation and its
// reaping, as in a program. No peer: the figures are CPU nanoseconds, kept
// with the change that moved them. Each benchmark checks what it made before
// timing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "BuiltinBenchWorld.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotSupport.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/ScriptObject.h"

namespace {

using qz::ScriptValue;
using qz::bench::builtinWorld;

/// The names and values the scenes store, made once outside the timing.
struct Scene {
  ScriptValue names[4] = {};
  ScriptValue values[4] = {};
  char16_t units[16] = {};
};
Scene& scene() {
  static Scene s = [] {
    Scene r;
    qz::bench::BuiltinWorld& w = builtinWorld();
    const char* keys[4] = {"a", "b", "c", "d"};
    for (int i = 0; i < 4; ++i) r.names[i] = qz::stringToValue(qz::bench::pinnedUtf8String(keys[i]));
    for (int i = 0; i < 4; ++i) r.names[i] = qz::stringToValue(w.core->internString(qz::valueString(r.names[i])));
    r.values[0] = qz::intToValue(1);
    r.values[1] = qz::stringToValue(qz::bench::pinnedUtf8String("text"));
    r.values[2] = qz::kTrueValue;
    r.values[3] = qz::doubleToValue(w.core.get(), 2.5);
    for (int i = 0; i < 16; ++i) r.units[i] = char16_t('a' + (i * 7) % 26);
    return r;
  }();
  return s;
}

/// Fails the benchmark unless `object` holds the scene's four pairs.
bool holdsTheFour(qz::ScriptObject* object) {
  const Scene& s = scene();
  for (int i = 0; i < 4; ++i)
    if (object->getByValue(s.names[i]) != s.values[i]) return false;
  return true;
}

template <class Make, class Check>
void runCreation(benchmark::State& state, Make make, Check check) {
  qz::bench::BuiltinWorld& w = builtinWorld();
  (void)scene();
  w.run([&] {
    qz::AotBody cx(w.env());
    if (!check(make(cx))) {
      state.SkipWithError("the scene's object is not what it should be");
      return;
    }
    for (auto _ : state) {
      ScriptValue made = make(cx);
      asm volatile("" : : "r"(made) : "memory");
    }
  });
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_ObjectLiteral(benchmark::State& state) {
  runCreation(
      state,
      [](qz::AotBody& cx) {
        const Scene& s = scene();
        ScriptValue pairs[8];
        for (int i = 0; i < 4; ++i) {
          pairs[2 * i] = s.names[i];
          pairs[2 * i + 1] = s.values[i];
        }
        return qz::objectToValue(qz::aotNewObject(cx, 8, pairs));
      },
      [](ScriptValue v) { return holdsTheFour(qz::valueObject(v)); });
}
BENCHMARK(BM_ObjectLiteral);

void BM_EmptyObjectThenSet(benchmark::State& state) {
  runCreation(
      state,
      [](qz::AotBody& cx) {
        const Scene& s = scene();
        ScriptValue o = cx.newObject();
        qz::ScriptObject* object = qz::valueObject(o);
        for (int i = 0; i < 4; ++i) object->setByValue(s.names[i], s.values[i]);
        return o;
      },
      [](ScriptValue v) { return holdsTheFour(qz::valueObject(v)); });
}
BENCHMARK(BM_EmptyObjectThenSet);

void BM_ArrayWithElements(benchmark::State& state) {
  runCreation(
      state, [](qz::AotBody& cx) { return qz::objectToValue(qz::aotNewArray(cx, 4, scene().values)); },
      [](ScriptValue v) {
        qz::ScriptObject* a = qz::valueObject(v);
        for (uint32_t i = 0; i < 4; ++i)
          if (a->getByIndex(i) != scene().values[i]) return false;
        return a->readLength() == 4;
      });
}
BENCHMARK(BM_ArrayWithElements);

void BM_StringFromUtf16(benchmark::State& state) {
  runCreation(
      state,
      [](qz::AotBody&) {
        return qz::stringToValue(builtinWorld().core->makeStringFromUtf16(scene().units, 16));
      },
      [](ScriptValue v) {
        qz::String* s = qz::valueString(v);
        return s->length() == 16 && s->equalsUnits16(scene().units, 16);
      });
}
BENCHMARK(BM_StringFromUtf16);

void BM_NewClassInstance(benchmark::State& state) {
  runCreation(
      state,
      [](qz::AotBody& cx) {
        qz::ClassClosure* error = builtinWorld().toplevel->builtinClass(static_cast<int32_t>(qz::BuiltinClass::Error));
        ScriptValue argv[1] = {qz::objectToValue(error)};
        return error->construct(0, argv);
      },
      [](ScriptValue v) {
        qz::ClassClosure* error = builtinWorld().toplevel->builtinClass(static_cast<int32_t>(qz::BuiltinClass::Error));
        return qz::isObjectValue(v) && qz::valueObject(v)->traits() == error->instanceTraits();
      });
}
BENCHMARK(BM_NewClassInstance);

}  // namespace

BENCHMARK_MAIN();

// Scene "add two ints": one class Foo implementing interface I { add(a:int,
// b:int):int } with a native method add, bound the way a loaded block binds
// it (native-method record: native form, typed bridge and direct boxed call,
// as the generator writes it). A native-form
// caller calls add, one call per iteration, through:
//
//   native form      the function word of add's MethodInfo, cast to its type
//                    (what compiled code does)
//   unboxed entry    the environment's entry word with an unboxed area
//   boxed entry      MethodEnv::call with ScriptValues (count check, coercion,
//                    boxing of the result): the record's direct boxed call
//   interface entry  the table's interface entry called with an area, and
//                    aotFindInterfaceMethod followed by the native form
//   typed call       what a typed handle's call compiles to: the environment
//                    at the generator's fixed dispatch id of the receiver's
//                    table, then its native form
// Reference points in the same program: a direct call of a non-inlined C++
// function and a C++ virtual call through a pointer the optimiser cannot see
// through (its target is chosen at run time among two classes and kept out
// of line: the loop makes a real indirect call). The native form, typed call
// and interface lookup are made from a caller of their own, itself called
// through a pointer; the direct call is timed both from the loop (against
// the entries, which the loop calls itself) and from a caller of the same
// kind (against the native form), so that each pair makes the same number
// of calls. The arguments come from one
// seeded sequence, rewound for every benchmark.
//
// Every function and loop of the file starts a 64-byte line of its own
// (CompiledCallBench.cmake): placed as the linker happened to put them, a
// caller sharing a line with its neighbours moved a figure by up to 0.25 ns
// from one build to the next, more than the gaps measured.
//
// Figures in bench/README.md ("Calls of a native method through the VM's call
// forms"). The native form's gap to the direct call from a caller, where there
// is one, is its chain of dependent loads to the call's target (the scene, the
// method, its function word): a trial caller that read its target from one
// global word ran as fast as the direct one. The boxed entry calls the native
// form from its own body (aotBoxedCall, vm/exec/NativeCall.h); before, it was
// two calls (the planned entry, then the unboxed bridge) against the direct
// call's one.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "memory/gc/GC.h"
#include "memory/heap/EnterFrame.h"
#include "memory/heap/HeapConfig.h"
#include "memory/heap/PageHeap.h"
#include "BenchWorld.h"
#include "vm/object/DispatchTable.h"
#include "vm/abc/NativeLinkage.h"
#include "vm/object/ScopeChain.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/exec/ExecutionManager.h"
#include "vm/exec/InterfaceDispatch.h"
#include "vm/exec/InvokeEntries.h"
#include "vm/exec/NativeCall.h"
#include "vm/exec/TypedHandle.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/MethodInfo.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"
#include "vm/object/TraitsBindings.h"

namespace {

constexpr size_t kSequence = 4096;

class BenchCore : public qz::bench::BenchCore {
 public:
  using qz::bench::BenchCore::BenchCore;
  qz::ExecutionManager* createExecutionManager() override { return qz::createDefaultExecutionManager(this); }
};

/// The ABC records of the scene: Object, int, interface I, class Foo, and
/// the two method records.
class BenchSource : public qz::bench::BenchSourceBase<qz::MethodSource> {
 public:
  using BenchSourceBase::BenchSourceBase;
  /// An instance record with method traits {name, method index}.
  size_t instanceRecord(uint32_t name, uint8_t flags, std::vector<uint32_t> interfaces,
                        std::vector<std::pair<uint32_t, uint32_t>> methods) {
    size_t at = bytes_.size();
    u30(name);
    u30(0);
    bytes_.push_back(flags);
    u30(static_cast<uint32_t>(interfaces.size()));
    for (uint32_t i : interfaces) u30(i);
    u30(0);
    u30(static_cast<uint32_t>(methods.size()));
    for (auto [n, m] : methods) {
      u30(n);
      bytes_.push_back(1);  // method trait
      u30(0);
      u30(m);
    }
    return at;
  }
  /// A method record (int, int) -> int with the given ABC flags.
  size_t methodRecord(uint32_t intType, uint8_t flags) {
    size_t at = bytes_.size();
    u30(2);
    u30(intType);
    u30(intType);
    u30(intType);
    u30(0);
    bytes_.push_back(flags);
    return at;
  }
  void setMethod(uint32_t index, qz::MethodInfo* m) { methods_[index] = m; }
  qz::MethodInfo* methodAt(uint32_t index) override {
    auto it = methods_.find(index);
    return it == methods_.end() ? nullptr : it->second;
  }

 private:
  std::map<uint32_t, qz::MethodInfo*> methods_;
};

// ---- the callee and its peers ---------------------------------------------------------

int32_t fooAdd(qz::ScriptObject*, int32_t a, int32_t b, qz::MethodEnv*) { return a + b; }
using AddForm = int32_t (*)(qz::ScriptObject*, int32_t, int32_t, qz::MethodEnv*);

[[gnu::noinline]] int32_t plainAdd(int32_t a, int32_t b) { return a + b; }

struct Adder {
  virtual ~Adder() = default;
  virtual int32_t add(int32_t a, int32_t b) = 0;
};
struct PlainAdder : Adder {
  [[gnu::noinline]] int32_t add(int32_t a, int32_t b) override { return a + b; }
};
struct OffsetAdder : Adder {
  [[gnu::noinline]] int32_t add(int32_t a, int32_t b) override { return a + b + 1; }
};
/// One of the two, chosen by a value the optimiser does not know.
[[gnu::noinline]] Adder* makeAdder(int which) {
  if (which == 0) return new PlainAdder;
  return new OffsetAdder;
}

/// Everything the benchmarks touch. Its words are a collector root.
struct Scene {
  qz::MethodInfo* add = nullptr;
  qz::MethodInfo* iid = nullptr;  ///< I.add
  qz::MethodEnv* env = nullptr;   ///< Foo's environment of add (dispatch id 0)
  qz::ScriptObject* foo = nullptr;
  std::vector<int32_t> values;
};
Scene* gScene = nullptr;
qz::NativeMethodInfo gAddRecord{{reinterpret_cast<void*>(&fooAdd), 0}, &qz::aotBridge<&fooAdd>, 1, 0,
                                qz::aotBoxedCall<&fooAdd>};

void buildScene(qz::VmCore* core, BenchSource* src, Scene* s) {
  qz::GC* gc = core->gc();
  uint32_t objectName = src->name("Object");
  uint32_t intName = src->name("int");
  uint32_t iName = src->name("I");
  uint32_t fooName = src->name("Foo");
  uint32_t addName = src->name("add");
  size_t addRecord = src->methodRecord(intName, 0x20);
  size_t iAddRecord = src->methodRecord(intName, 0);
  s->iid = qz::MethodInfo::create(gc, 0, src, src->at(iAddRecord), 0);
  s->add = qz::MethodInfo::create(gc, 1, src, src->at(addRecord), 0x20, &gAddRecord);
  src->setMethod(0, s->iid);
  src->setMethod(1, s->add);
  size_t empty = src->instanceRecord(objectName, 0, {}, {});
  size_t iRecord = src->instanceRecord(iName, 0x04, {}, {{addName, 0}});
  size_t fooRecord = src->instanceRecord(fooName, 0x01, {iName}, {{addName, 1}});
  auto make = [&](uint32_t name, const char* text, qz::Traits* base, size_t record, qz::TraitsKind kind) {
    qz::Traits* t = qz::Traits::create(src, base, qz::kScriptObjectNativeSize, qz::kScriptObjectNativeSize,
                                       src->at(record), kind);
    t->setName(core->publicNamespace(), core->internLatin1Chars(text));
    src->setType(name, t);
    return t;
  };
  qz::Traits* objectT = make(objectName, "Object", nullptr, empty, qz::TraitsKind::Instance);
  objectT->setBuiltinType(qz::BuiltinType::Object);
  qz::Traits* intT = make(intName, "int", objectT, empty, qz::TraitsKind::Instance);
  intT->setBuiltinType(qz::BuiltinType::Int);
  qz::Traits* iT = make(iName, "I", nullptr, iRecord, qz::TraitsKind::Interface);
  s->iid->bindToTraits(iT);
  qz::Traits* fooT = make(fooName, "Foo", objectT, fooRecord, qz::TraitsKind::Instance);
  s->add->bindToTraits(fooT);
  for (qz::Traits* t : {objectT, intT, iT, fooT}) t->resolve(nullptr);
  qz::DispatchTable* objectTable = qz::DispatchTable::create(gc, objectT, nullptr, nullptr, 1);
  qz::DispatchTable* fooTable =
      qz::DispatchTable::create(gc, fooT, objectTable, nullptr, fooT->getBindings()->methodCount());
  qz::ScopeTypeChain* types = qz::ScopeTypeChain::create(gc, fooT, nullptr, 0, nullptr, nullptr, nullptr);
  fooTable->link(qz::ScopeChain::allocate(gc, fooTable, nullptr, types, nullptr, nullptr));
  s->env = fooTable->methodEnv(0);
  s->foo = qz::ScriptObject::create(fooTable, nullptr);
  std::mt19937 rng(20261217);
  for (size_t i = 0; i < kSequence; ++i) s->values.push_back(static_cast<int32_t>(rng() % 1000));
}

// ---- callers ---------------------------------------------------------------------------

/// A compiled caller: loads the callee's native form and calls it.
[[gnu::noinline]] int32_t callerThroughNativeForm(qz::ScriptObject* self, int32_t v, qz::MethodEnv*) {
  Scene& s = *gScene;
  auto fn = reinterpret_cast<AddForm>(s.add->nativeForm().function);
  return fn(self, v, 1, s.env);
}

/// A typed handle's call: the environment at the fixed dispatch id (add is
/// id 0 of Foo's table), the stack's check, then the native form.
[[gnu::noinline]] int32_t callerThroughTypedCall(qz::ScriptObject* self, int32_t v, qz::MethodEnv*) {
  return qz::typedCall<AddForm>(self, 0, self, v, 1);
}

/// A compiled caller of an interface method: find the environment, call its native form.
[[gnu::noinline]] int32_t callerThroughInterfaceLookup(qz::ScriptObject* self, int32_t v, qz::MethodEnv*) {
  Scene& s = *gScene;
  qz::MethodEnv* env = qz::aotFindInterfaceMethod(nullptr, s.iid, self);
  auto fn = reinterpret_cast<AddForm>(env->method()->nativeForm().function);
  return fn(self, v, 1, env);
}

/// The direct C++ reference from a caller of the same kind as the ones above.
[[gnu::noinline]] int32_t callerThroughDirectCall(qz::ScriptObject*, int32_t v, qz::MethodEnv*) {
  return plainAdd(v, 1);
}

using Caller = int32_t (*)(qz::ScriptObject*, int32_t, qz::MethodEnv*);

/// Times `caller` after checking that it adds as the native form does (untimed).
void runCaller(benchmark::State& state, Caller caller) {
  Scene& s = *gScene;
  if (caller(s.foo, 5, s.env) != callerThroughNativeForm(s.foo, 5, s.env)) {
    state.SkipWithError("the caller and the native form disagree");
    return;
  }
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(caller(s.foo, s.values[i], s.env));
    i = (i + 1) % kSequence;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_NativeForm(benchmark::State& state) { runCaller(state, &callerThroughNativeForm); }
BENCHMARK(BM_NativeForm);

void BM_TypedCall(benchmark::State& state) { runCaller(state, &callerThroughTypedCall); }
BENCHMARK(BM_TypedCall);

void BM_UnboxedEntry(benchmark::State& state) {
  Scene& s = *gScene;
  uint64_t area[3] = {reinterpret_cast<uint64_t>(s.foo), 0, 1};
  benchmark::DoNotOptimize(qz::callEnvironmentUnboxed(s.env, 2, area));  // untimed: first call
  size_t i = 0;
  for (auto _ : state) {
    area[1] = static_cast<uint64_t>(static_cast<int64_t>(s.values[i]));
    auto entry = reinterpret_cast<qz::UnboxedEntry>(s.env->entry());
    benchmark::DoNotOptimize(entry(s.env, 2, area));
    i = (i + 1) % kSequence;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_UnboxedEntry);

void BM_BoxedEntry(benchmark::State& state) {
  Scene& s = *gScene;
  qz::ScriptValue argv[3] = {qz::objectToValue(s.foo), qz::intToValue(0), qz::intToValue(1)};
  benchmark::DoNotOptimize(s.env->call(2, argv));  // untimed
  size_t i = 0;
  for (auto _ : state) {
    argv[1] = qz::intToValue(s.values[i]);
    benchmark::DoNotOptimize(s.env->call(2, argv));
    i = (i + 1) % kSequence;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_BoxedEntry);

void BM_InterfaceEntry(benchmark::State& state) {
  Scene& s = *gScene;
  uint64_t area[3] = {reinterpret_cast<uint64_t>(s.foo), 0, 1};
  benchmark::DoNotOptimize(qz::callInterfaceMethod(s.iid, 2, area));  // untimed: resolves the entry
  size_t i = 0;
  for (auto _ : state) {
    area[1] = static_cast<uint64_t>(static_cast<int64_t>(s.values[i]));
    benchmark::DoNotOptimize(qz::callInterfaceMethod(s.iid, 2, area));
    i = (i + 1) % kSequence;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_InterfaceEntry);

void BM_InterfaceLookupThenNativeForm(benchmark::State& state) { runCaller(state, &callerThroughInterfaceLookup); }
BENCHMARK(BM_InterfaceLookupThenNativeForm);

void BM_ReferenceDirectCall(benchmark::State& state) {
  Scene& s = *gScene;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(plainAdd(s.values[i], 1));
    i = (i + 1) % kSequence;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ReferenceDirectCall);

void BM_ReferenceDirectCallThroughCaller(benchmark::State& state) { runCaller(state, &callerThroughDirectCall); }
BENCHMARK(BM_ReferenceDirectCallThroughCaller);

void BM_ReferenceVirtualCall(benchmark::State& state) {
  Scene& s = *gScene;
  int which = static_cast<int>(s.values[0] < 0);  // 0, but not to the optimiser
  benchmark::DoNotOptimize(which);
  std::unique_ptr<Adder> owned(makeAdder(which));
  Adder* adder = owned.get();
  if (adder->add(2, 3) != plainAdd(2, 3)) {
    state.SkipWithError("the virtual reference adds differently");
    return;
  }
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(adder->add(s.values[i], 1));
    i = (i + 1) % kSequence;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ReferenceVirtualCall);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qz::PageHeap::create(qz::PageHeapConfig::defaultsWithoutEnvironment());
  {
    qz::HeapEntry entry;
    auto gc = std::make_unique<qz::GC>(qz::PageHeap::instance(), qz::GCConfig::defaults());
    qz::GCEnterScope scope(gc.get());
    auto* core = new BenchCore(gc.get());
    core->initBuiltinPool(0);
    auto scene = std::make_unique<Scene>();
    qz::CollectorRoot root(gc.get(), scene.get(), sizeof(Scene));
    {
      BenchSource source(core);
      buildScene(core, &source, scene.get());
      gScene = scene.get();
      benchmark::RunSpecifiedBenchmarks();
      gScene = nullptr;
    }
    root.unregister();
    scene.reset();
    delete core;
  }
  qz::PageHeap::destroyGlobal();
  benchmark::Shutdown();
  return 0;
}

// ---- compiled-code property access ------------------------------------------------------
// Scene "read and write one int slot": a sealed class P { var x:int } under a
// plain Toplevel, read and written from a compiled caller's frame through:
//
//   by name          aotGetProperty / aotSetProperty: binding looked up per access
//   cached binding   the binding looked up once, then the Toplevel's access by binding
//   slot             the typed slot itself (what a body with a known type emits)
// and a late name on a dynamic Object ("o[k]" with k a String).
//
// Figures of 2026-12-17 (RelWithDebInfo, 8 cores shared by several builds),
// CPU time per access: get by name 26 ns, cached binding 9 ns, slot 6 ns; set
// by name 39 ns, cached binding 12 ns, slot 6 ns; late name 49 ns.

#include <string>
#include <unordered_map>

#include "vm/core/ValueConversions.h"
#include "vm/exec/AotFrame.h"
#include "vm/exec/AotSupport.h"
#include "vm/names/Multiname.h"
#include "vm/runtime/Toplevel.h"

namespace {

/// The property scene's objects; its words are a collector root while a
/// benchmark runs.
struct PropertyScene {
  qz::Toplevel* toplevel = nullptr;
  qz::MethodEnv* env = nullptr;  ///< the compiled caller's environment
  qz::ScriptObject* p = nullptr;
  qz::ScriptObject* dynamicObject = nullptr;
  qz::String* key = nullptr;
  qz::Multiname x;
  qz::Binding binding = 0;
};

void buildPropertyScene(qz::VmCore* core, BenchSource* src, PropertyScene* s) {
  qz::GC* gc = core->gc();
  uint32_t objectName = src->name("Object");
  uint32_t intName = src->name("int");
  uint32_t pName = src->name("P");
  uint32_t xName = src->name("x");
  // The record of P: sealed, one slot x:int.
  size_t pRecord = static_cast<size_t>(src->abcEnd() - src->at(0));
  for (uint32_t word : {pName, 0u, 0x01u, 0u, 0u, 1u, xName, 0u /*slot*/, 1u, intName, 0u}) src->u30(word);
  size_t empty = src->instanceRecord(objectName, 0, {}, {});
  size_t callerRecord = src->methodRecord(intName, 0);
  auto make = [&](uint32_t name, const char* text, qz::Traits* base, size_t record) {
    qz::Traits* t = qz::Traits::create(src, base, qz::kScriptObjectNativeSize, qz::kScriptObjectNativeSize,
                                       src->at(record), qz::TraitsKind::Instance);
    t->setName(core->publicNamespace(), core->internLatin1Chars(text));
    src->setType(name, t);
    return t;
  };
  qz::Traits* objectT = make(objectName, "Object", nullptr, empty);
  objectT->setBuiltinType(qz::BuiltinType::Object);
  objectT->setFlag(qz::kTraitsDynamic, true);
  qz::Traits* intT = make(intName, "int", objectT, empty);
  intT->setBuiltinType(qz::BuiltinType::Int);
  qz::Traits* pT = make(pName, "P", objectT, pRecord);
  s->toplevel = qz::Toplevel::create(core, nullptr, nullptr, nullptr);
  for (qz::Traits* t : {objectT, intT, pT}) t->resolve(s->toplevel);
  qz::DispatchTable* objectTable = qz::DispatchTable::create(gc, objectT, nullptr, s->toplevel, 1);
  qz::DispatchTable* pTable = qz::DispatchTable::create(gc, pT, objectTable, s->toplevel, 1);
  qz::ScopeTypeChain* types = qz::ScopeTypeChain::create(gc, pT, nullptr, 0, nullptr, nullptr, nullptr);
  qz::ScopeChain* scope = qz::ScopeChain::allocate(gc, pTable, nullptr, types, nullptr, nullptr);
  qz::MethodInfo* caller = qz::MethodInfo::create(gc, 2, src, src->at(callerRecord), 0);
  caller->bindToTraits(pT);
  s->env = qz::MethodEnv::create(gc, caller, scope);
  s->p = qz::ScriptObject::create(pTable, nullptr);
  s->dynamicObject = qz::ScriptObject::create(objectTable, nullptr);
  s->key = core->internLatin1Chars("k");
  s->dynamicObject->setByValue(qz::stringToValue(s->key), qz::intToValue(1));
  s->x = qz::Multiname(core->publicNamespace(), core->internLatin1Chars("x"));
  s->binding = s->toplevel->lookupBinding(pTable, &s->x);
}

/// Runs `body(scene, frame, value)` under a fresh scene and a compiled caller's frame.
template <class Body>
void runPropertyBenchmark(benchmark::State& state, Body body) {
  qz::VmCore* core = gScene->env->core();
  auto scene = std::make_unique<PropertyScene>();
  qz::CollectorRoot root(core->gc(), scene.get(), sizeof(PropertyScene));
  BenchSource source(core);
  buildPropertyScene(core, &source, scene.get());
  qz::AotFrame frame(scene->env);
  body(*scene, frame.frame(), 0);  // untimed
  size_t i = 0;
  for (auto _ : state) {
    body(*scene, frame.frame(), gScene->values[i]);
    i = (i + 1) % kSequence;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  root.unregister();
}

void BM_PropertyGetByName(benchmark::State& state) {
  runPropertyBenchmark(state, [](PropertyScene& s, qz::CallFrame* frame, int32_t) {
    benchmark::DoNotOptimize(qz::aotGetProperty(frame, qz::objectToValue(s.p), &s.x));
  });
}
BENCHMARK(BM_PropertyGetByName);

void BM_PropertyGetCachedBinding(benchmark::State& state) {
  runPropertyBenchmark(state, [](PropertyScene& s, qz::CallFrame*, int32_t) {
    benchmark::DoNotOptimize(
        s.toplevel->getPropertyWithBinding(qz::objectToValue(s.p), &s.x, s.p->dispatchTable(), s.binding));
  });
}
BENCHMARK(BM_PropertyGetCachedBinding);

void BM_PropertyGetSlot(benchmark::State& state) {
  runPropertyBenchmark(state, [](PropertyScene& s, qz::CallFrame*, int32_t) {
    benchmark::DoNotOptimize(s.p->getSlotValue(qz::bindingId(s.binding)));
  });
}
BENCHMARK(BM_PropertyGetSlot);

// The typed handles' field access: the offset learnt once into the class's
// layout record, then a load or store (with the barrier for references).
std::atomic<uintptr_t> gPOffsets[1] = {};
qz::TypedLayout gPLayout{"", "P", 0, 1, gPOffsets};

void BM_PropertyGetTyped(benchmark::State& state) {
  runPropertyBenchmark(state, [](PropertyScene& s, qz::CallFrame*, int32_t) {
    benchmark::DoNotOptimize(qz::typedGet<int32_t>(s.p, gPLayout, 0));
  });
}
BENCHMARK(BM_PropertyGetTyped);

void BM_PropertySetByName(benchmark::State& state) {
  runPropertyBenchmark(state, [](PropertyScene& s, qz::CallFrame* frame, int32_t v) {
    qz::aotSetProperty(frame, qz::objectToValue(s.p), &s.x, qz::intToValue(v));
  });
}
BENCHMARK(BM_PropertySetByName);

void BM_PropertySetCachedBinding(benchmark::State& state) {
  runPropertyBenchmark(state, [](PropertyScene& s, qz::CallFrame*, int32_t v) {
    s.toplevel->setPropertyWithBinding(qz::objectToValue(s.p), &s.x, qz::intToValue(v), s.p->dispatchTable(),
                                       s.binding);
  });
}
BENCHMARK(BM_PropertySetCachedBinding);

void BM_PropertySetSlot(benchmark::State& state) {
  runPropertyBenchmark(state, [](PropertyScene& s, qz::CallFrame*, int32_t v) {
    s.p->setSlotValue(qz::bindingId(s.binding), qz::intToValue(v));
  });
}
BENCHMARK(BM_PropertySetSlot);

void BM_PropertySetTyped(benchmark::State& state) {
  runPropertyBenchmark(state, [](PropertyScene& s, qz::CallFrame*, int32_t v) {
    qz::typedSet<int32_t>(s.p, gPLayout, 0, v);
  });
}
BENCHMARK(BM_PropertySetTyped);

void BM_PropertyGetLateName(benchmark::State& state) {
  runPropertyBenchmark(state, [](PropertyScene& s, qz::CallFrame* frame, int32_t) {
    qz::Multiname late(s.x.singleNamespace(), nullptr, qz::Multiname::kRuntimeName);
    benchmark::DoNotOptimize(
        qz::aotGetPropertyLate(frame, qz::objectToValue(s.dynamicObject), &late, qz::stringToValue(s.key)));
  });
}
BENCHMARK(BM_PropertyGetLateName);

// The same reads and writes through a plain C++ map keyed by the name's text.
void BM_ReferenceMapGet(benchmark::State& state) {
  std::unordered_map<std::string, int32_t> map{{"x", 0}, {"y", 1}, {"k", 2}};
  const std::string key = "x";
  for (auto _ : state) benchmark::DoNotOptimize(map.find(key)->second);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ReferenceMapGet);

void BM_ReferenceMapSet(benchmark::State& state) {
  std::unordered_map<std::string, int32_t> map{{"x", 0}, {"y", 1}, {"k", 2}};
  const std::string key = "x";
  size_t i = 0;
  for (auto _ : state) {
    map[key] = gScene->values[i];
    i = (i + 1) % kSequence;
  }
  benchmark::DoNotOptimize(map);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ReferenceMapSet);

}  // namespace

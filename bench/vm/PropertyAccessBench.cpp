// Scene "sixteen properties": one dynamic object holding sixteen named
// properties (p0..p15, integer values) and one sealed object of a class that
// declares sixteen int slots under the same names. Every benchmark walks the
// same seeded sequence of 4096 property numbers, rewound for every run.
//
//   by name, dynamic   getByValue / setByValue with the interned name
//   by name, sealed    binding lookup in the Traits, then the slot
//   slot               getSlotValue / setSlotValue by slot index
// Reference points in the same program: std::unordered_map<std::string,
// double> lookups for by-name access, and a plain struct's int field,
// selected by the same index, for slot access. Both sides of a slot pair
// reach their object through the scene, load their index from a sequence,
// keep the value read in a register (the struct's field is really loaded)
// and start each access afresh (ClobberMemory after every read and write).
//
// Figures of 2026-12-16 (RelWithDebInfo, 8 cores shared, load average near
// 52): dynamic get 14.4 ns, set 14.4 ns; sealed by name get 16.9 ns, set
// 19.7 ns; map reference get 16.1 ns, set 20.2 ns; slot get 7.2 ns, set
// 10.7 ns; struct field 0.7 ns. Slot access pays for the Traits' weakly
// cached bindings on every call (the slot's binding word lives there).
// Since then the binding words of a class's first slots sit in its dispatch
// table: a slot read is object, table, word, value.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "memory/gc/GC.h"
#include "memory/heap/EnterFrame.h"
#include "memory/heap/HeapConfig.h"
#include "memory/heap/PageHeap.h"
#include "BenchWorld.h"
#include "vm/object/DispatchTable.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"
#include "vm/object/TraitsBindings.h"

namespace {

constexpr int kProperties = 16;
constexpr size_t kSequence = 4096;

// ---- a minimal world: core, type source, objects ---------------------------------

using qz::bench::BenchCore;

/// Stands in for a method record where the type code asks for one.
struct BenchMethod : qz::FinalizableObject {};

/// The ABC records of the two classes and the names they use.
class BenchSource : public qz::bench::BenchSourceBase<qz::TraitsSource> {
 public:
  using BenchSourceBase::BenchSourceBase;
  size_t instanceRecord(uint32_t name, uint8_t flags, const std::vector<std::pair<uint32_t, uint32_t>>& slots) {
    size_t at = bytes_.size();
    u30(name);
    u30(0);  // base
    bytes_.push_back(flags);
    u30(0);  // interfaces
    u30(0);  // initialiser
    u30(static_cast<uint32_t>(slots.size()));
    uint32_t id = 1;
    for (auto [slotName, type] : slots) {
      u30(slotName);
      bytes_.push_back(0);  // slot trait
      u30(id++);
      u30(type);
      u30(0);  // no value
    }
    return at;
  }

  qz::MethodInfo* methodAt(uint32_t) override { return nullptr; }
  uint32_t methodFlags(qz::MethodInfo*) override { return 0; }
  void addMethodFlags(qz::MethodInfo*, uint32_t) override {}
  qz::MethodShape methodShape(qz::MethodInfo*, qz::Toplevel*) override { return {}; }
  bool methodOwnerInNamespace(qz::MethodInfo*, const char*) override { return false; }
  qz::MethodInfo* createSyntheticInitializer(qz::Traits*) override {
    auto* m = new (core_->gc(), 0) BenchMethod();
    keep_.push_back(m);
    return reinterpret_cast<qz::MethodInfo*>(m);
  }
  bool isSyntheticInitializer(qz::MethodInfo*) override { return true; }

 private:
  std::vector<void*> keep_;
};

qz::ScriptValue raiseInBench(qz::VmCore*, qz::ClassClosure*, int32_t, const char*, int32_t id) {
  throw std::runtime_error("script error " + std::to_string(id) + " in the benchmark scene");
}
qz::ScriptValue noMethods(qz::ScriptObject*, qz::String*) { throw std::runtime_error("no methods in the scene"); }
qz::ScriptValue getPublic(qz::ScriptObject* o, qz::String* n) { return o->getByValue(qz::stringToValue(n)); }
void setPublic(qz::ScriptObject* o, qz::String* n, qz::ScriptValue v) { o->setByValue(qz::stringToValue(n), v); }
const qz::ObjectRuntimeServices kServices = {noMethods, getPublic, setPublic};

struct PlainObject {
  int32_t fields[kProperties];
};
PlainObject gPlain;

/// A struct that finds its fields as a slot access does: through its
/// type's table of byte offsets, which the object points at.
struct FieldOffsets {
  uint32_t offsets[kProperties];
};
struct LaidOutObject {
  const FieldOffsets* layout;
  int32_t fields[kProperties];
};
FieldOffsets gFieldOffsets;
LaidOutObject gLaidOut;

/// Everything the benchmarks touch. Its words are a collector root.
struct Scene {
  /// The struct of the references, reached through the scene as the sealed
  /// object is.
  PlainObject* plain = &gPlain;
  LaidOutObject* laidOut = &gLaidOut;
  qz::VmCore* core = nullptr;
  qz::Traits* sealedTraits = nullptr;
  qz::ScriptObject* dynamicObject = nullptr;
  qz::ScriptObject* sealedObject = nullptr;
  qz::ScriptValue names[kProperties] = {};
  uint32_t slots[kProperties] = {};
  std::vector<int> order;  ///< the seeded property sequence
  /// The same sequence as slot indexes: the slot benchmarks load their
  /// index from a sequence as the struct references load theirs.
  std::vector<uint32_t> slotOrder;
  std::vector<std::string> keys;
};
Scene* gScene = nullptr;

/// Keeps a read: the value must be in a register. (DoNotOptimize may be
/// handed the field's own memory and never load it.) Each read is followed
/// by ClobberMemory, as each write is: every access starts afresh.
template <class T>
inline void useRegister(T v) {
  asm volatile("" : : "r"(v));
}

void buildScene(qz::VmCore* core, BenchSource* src, Scene* s) {
  s->core = core;
  uint32_t objectName = src->name("Object");
  uint32_t bagName = src->name("Bag");
  uint32_t pointName = src->name("Sixteen");
  uint32_t intName = src->name("int");
  std::vector<std::pair<uint32_t, uint32_t>> slots;
  for (int i = 0; i < kProperties; ++i) {
    std::string n = "p" + std::to_string(i);
    slots.push_back({src->name(n.c_str()), intName});
    s->keys.push_back(n);
    s->names[i] = qz::stringToValue(core->internLatin1Chars(n.c_str()));
  }
  size_t emptyRecord = src->instanceRecord(objectName, 0, {});
  size_t sealedRecord = src->instanceRecord(pointName, 0x01, slots);
  auto make = [&](uint32_t name, qz::Traits* base, size_t record) {
    qz::Traits* t = qz::Traits::create(src, base, qz::kScriptObjectNativeSize, qz::kScriptObjectNativeSize,
                                       src->at(record), qz::TraitsKind::Instance);
    src->setType(name, t);
    return t;
  };
  qz::Traits* objectT = make(objectName, nullptr, emptyRecord);
  objectT->setBuiltinType(qz::BuiltinType::Object);
  objectT->setFlag(qz::kTraitsDynamic, true);
  qz::Traits* intT = make(intName, objectT, emptyRecord);
  intT->setBuiltinType(qz::BuiltinType::Int);
  qz::Traits* bagT = make(bagName, objectT, emptyRecord);
  bagT->setFlag(qz::kTraitsDynamic, true);
  qz::Traits* sealedT = make(pointName, objectT, sealedRecord);
  for (qz::Traits* t : {objectT, intT, bagT, sealedT}) t->resolve(nullptr);
  qz::GC* gc = core->gc();
  qz::DispatchTable* objectTable = qz::DispatchTable::create(gc, objectT, nullptr, nullptr, 1);
  s->sealedTraits = sealedT;
  s->dynamicObject = qz::ScriptObject::create(qz::DispatchTable::create(gc, bagT, objectTable, nullptr, 1), nullptr);
  s->sealedObject = qz::ScriptObject::create(qz::DispatchTable::create(gc, sealedT, objectTable, nullptr, 1), nullptr);
  for (int i = 0; i < kProperties; ++i) {
    s->dynamicObject->setByValue(s->names[i], qz::intToValue(i));
    qz::Binding b = sealedT->getBindings()->findBinding(qz::valueString(s->names[i]), core->publicNamespace());
    s->slots[i] = qz::bindingId(b);
    s->sealedObject->setSlotValue(s->slots[i], qz::intToValue(i));
  }
  std::mt19937 rng(20261216);
  for (size_t i = 0; i < kSequence; ++i) s->order.push_back(static_cast<int>(rng() % kProperties));
  for (int p : s->order) s->slotOrder.push_back(s->slots[p]);
  for (int i = 0; i < kProperties; ++i) {
    gFieldOffsets.offsets[i] = static_cast<uint32_t>(offsetof(LaidOutObject, fields) + sizeof(int32_t) * i);
  }
  gLaidOut.layout = &gFieldOffsets;
}

// ---- by name -----------------------------------------------------------------------

void BM_DynamicGetByName(benchmark::State& state) {
  Scene& s = *gScene;
  benchmark::DoNotOptimize(s.dynamicObject->getByValue(s.names[0]));  // untimed
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.dynamicObject->getByValue(s.names[s.order[i]]));
    i = (i + 1) % kSequence;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_DynamicGetByName);

void BM_DynamicSetByName(benchmark::State& state) {
  Scene& s = *gScene;
  s.dynamicObject->setByValue(s.names[0], qz::intToValue(0));  // untimed
  size_t i = 0;
  for (auto _ : state) {
    s.dynamicObject->setByValue(s.names[s.order[i]], qz::intToValue(static_cast<int32_t>(i)));
    i = (i + 1) % kSequence;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_DynamicSetByName);

// The binding lookup a by-name access of a declared property makes, then the slot.
void BM_SealedGetByName(benchmark::State& state) {
  Scene& s = *gScene;
  qz::Namespace* ns = s.core->publicNamespace();
  size_t i = 0;
  for (auto _ : state) {
    qz::TraitsBindings* tb = s.sealedTraits->getBindings();
    qz::Binding b = tb->findBinding(qz::valueString(s.names[s.order[i]]), ns);
    benchmark::DoNotOptimize(s.sealedObject->getSlotValue(qz::bindingId(b)));
    i = (i + 1) % kSequence;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_SealedGetByName);

void BM_SealedSetByName(benchmark::State& state) {
  Scene& s = *gScene;
  qz::Namespace* ns = s.core->publicNamespace();
  size_t i = 0;
  for (auto _ : state) {
    qz::TraitsBindings* tb = s.sealedTraits->getBindings();
    qz::Binding b = tb->findBinding(qz::valueString(s.names[s.order[i]]), ns);
    s.sealedObject->setSlotValue(qz::bindingId(b), qz::intToValue(static_cast<int32_t>(i)));
    i = (i + 1) % kSequence;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_SealedSetByName);

void BM_ReferenceMapGet(benchmark::State& state) {
  Scene& s = *gScene;
  std::unordered_map<std::string, double> map;
  for (int i = 0; i < kProperties; ++i) map[s.keys[i]] = i;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.find(s.keys[s.order[i]])->second);
    i = (i + 1) % kSequence;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ReferenceMapGet);

void BM_ReferenceMapSet(benchmark::State& state) {
  Scene& s = *gScene;
  std::unordered_map<std::string, double> map;
  for (int i = 0; i < kProperties; ++i) map[s.keys[i]] = i;
  size_t i = 0;
  for (auto _ : state) {
    map[s.keys[s.order[i]]] = static_cast<double>(i);
    i = (i + 1) % kSequence;
  }
  benchmark::DoNotOptimize(map);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ReferenceMapSet);

// ---- slots -------------------------------------------------------------------------

void BM_SlotGet(benchmark::State& state) {
  Scene& s = *gScene;
  // Untimed: each slot gets its number, as the references' fields do, and
  // reads it back.
  for (int p = 0; p < kProperties; ++p) {
    s.sealedObject->setSlotValue(s.slots[p], qz::intToValue(p));
    if (s.sealedObject->getSlotValue(s.slots[p]) != qz::intToValue(p)) {
      state.SkipWithError("a slot does not hold its number");
      return;
    }
  }
  size_t i = 0;
  for (auto _ : state) {
    useRegister(s.sealedObject->getSlotValue(s.slotOrder[i]));
    benchmark::ClobberMemory();
    i = (i + 1) % kSequence;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_SlotGet);

void BM_SlotSet(benchmark::State& state) {
  Scene& s = *gScene;
  size_t i = 0;
  for (auto _ : state) {
    s.sealedObject->setSlotValue(s.slotOrder[i], qz::intToValue(static_cast<int32_t>(i)));
    benchmark::ClobberMemory();
    i = (i + 1) % kSequence;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_SlotSet);

void BM_ReferenceStructGet(benchmark::State& state) {
  Scene& s = *gScene;
  for (int i = 0; i < kProperties; ++i) s.plain->fields[i] = i;
  size_t i = 0;
  for (auto _ : state) {
    useRegister(s.plain->fields[s.order[i]]);
    benchmark::ClobberMemory();
    i = (i + 1) % kSequence;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ReferenceStructGet);

void BM_ReferenceStructSet(benchmark::State& state) {
  Scene& s = *gScene;
  size_t i = 0;
  for (auto _ : state) {
    s.plain->fields[s.order[i]] = static_cast<int32_t>(i);
    benchmark::ClobberMemory();
    i = (i + 1) % kSequence;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ReferenceStructSet);

// The struct's store with the lookup a slot store cannot skip: the field's
// offset read from the type's table, the table reached through the object.
// On this machine a store's address that waits on one more dependent load
// costs a store in a loop about 1.5 ns more, whoever makes it.
void BM_ReferenceStructSetThroughLayout(benchmark::State& state) {
  Scene& s = *gScene;
  // Untimed: each offset names its own field, as each slot's word does.
  for (int p = 0; p < kProperties; ++p) {
    *reinterpret_cast<int32_t*>(reinterpret_cast<char*>(s.laidOut) + s.laidOut->layout->offsets[p]) = p;
    if (s.laidOut->fields[p] != p) {
      state.SkipWithError("an offset does not name its field");
      return;
    }
  }
  size_t i = 0;
  for (auto _ : state) {
    LaidOutObject* o = s.laidOut;
    const uint32_t offset = o->layout->offsets[s.order[i]];
    *reinterpret_cast<int32_t*>(reinterpret_cast<char*>(o) + offset) = static_cast<int32_t>(i);
    benchmark::ClobberMemory();
    i = (i + 1) % kSequence;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ReferenceStructSetThroughLayout);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qz::PageHeap::create(qz::PageHeapConfig::defaultsWithoutEnvironment());
  {
    qz::HeapEntry entry;
    auto gc = std::make_unique<qz::GC>(qz::PageHeap::instance(), qz::GCConfig::defaults());
    qz::GCEnterScope scope(gc.get());
    qz::setObjectRuntimeServices(&kServices);
    auto* core = new BenchCore(gc.get());
    core->setErrorMaker(&raiseInBench);
    auto scene = std::make_unique<Scene>();
    qz::CollectorRoot root(gc.get(), scene.get(), sizeof(Scene));
    BenchSource source(core);
    buildScene(core, &source, scene.get());
    gScene = scene.get();
    benchmark::RunSpecifiedBenchmarks();
    gScene = nullptr;
    root.unregister();
    scene.reset();
    delete core;
    qz::setObjectRuntimeServices(nullptr);
  }
  qz::PageHeap::destroyGlobal();
  benchmark::Shutdown();
  return 0;
}

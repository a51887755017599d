#pragma once
// Test support for the execution layer: a core with the default execution
// manager, the builtin kinds parameters are typed with, two related classes
// (Foo, Bar extends Foo) and an unrelated one (Baz) with dispatch tables and
// instances, and helpers that make native methods from C++ functions the way
// a native-method record binds them.

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "support/vm/MethodTestWorld.h"
#include "vm/object/DispatchTable.h"
#include "vm/abc/NativeLinkage.h"
#include "vm/object/ScopeChain.h"
#include "vm/exec/ExecutionManager.h"
#include "vm/exec/InvokeEntries.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/TraitsBindings.h"

namespace qz::test {

/// Multiname indexes of the types in the world's method records.
enum TypeId : uint32_t {
  kObjectType = 1,
  kIntType = 2,
  kStringType = 3,
  kVoidType = 4,
  kNumberType = 5,
  kBooleanType = 6,
  kUintType = 7,
  kFloatType = 8,
  kFooType = 9,
  kBarType = 10,
  kNamespaceType = 11,
  kBazType = 12,
};

/// Makes every error message carry its full text.
class QuietExecDebugger : public VmDebugger {
 public:
  bool onException(ThrownValue*, bool) override { return false; }
};

class ExecWorldFixture : public MethodWorldFixture {
 protected:
  void SetUp() override {
    MethodWorldFixture::SetUp();
    core()->initBuiltinPool(0);
    manager = AotExecutionManager::of(core());
    ASSERT_NE(manager, nullptr);
    numberT = type("Number", BuiltinType::Number);
    booleanT = type("Boolean", BuiltinType::Boolean);
    uintT = type("uint", BuiltinType::Uint);
    floatT = type("float", BuiltinType::Float);
    namespaceT = type("Namespace", BuiltinType::Namespace);
    src->types[kNumberType] = numberT;
    src->types[kBooleanType] = booleanT;
    src->types[kUintType] = uintT;
    src->types[kFloatType] = floatT;
    src->types[kNamespaceType] = namespaceT;
    ASSERT_EQ(errorOf([&] { objectT->resolve(nullptr); }), "");
    objectTable = keep(DispatchTable::create(gc(), objectT, nullptr, nullptr, 1));
    fooT = classType("Foo", objectT, &fooTable);
    barT = classType("Bar", fooT, &barTable);
    bazT = classType("Baz", objectT, &bazTable);
    src->types[kFooType] = fooT;
    src->types[kBarType] = barT;
    src->types[kBazType] = bazT;
    foo = keep(ScriptObject::create(fooTable, nullptr));
    bar = keep(ScriptObject::create(barTable, nullptr));
    baz = keep(ScriptObject::create(bazTable, nullptr));
    // The root only keeps them from the collector; counting would still
    // reap them once their count drops to zero.
    for (ScriptObject* o : {foo, bar, baz}) o->makeSticky();
  }
  void TearDown() override {
    core()->setDebugger(nullptr);
    MethodWorldFixture::TearDown();
  }

  Traits* classType(const char* name, Traits* base, DispatchTable** table) {
    Traits* t = type(name, BuiltinType::Other, base);
    EXPECT_EQ(errorOf([&] { t->resolve(nullptr); }), "");
    DispatchTable* baseTable = base == objectT ? objectTable : (base == fooT ? fooTable : nullptr);
    *table = keep(DispatchTable::create(gc(), t, baseTable, nullptr, 1));
    return t;
  }

  ScopeChain* scopeFor(DispatchTable* table) {
    ScopeTypeChain* types = keep(ScopeTypeChain::create(gc(), table->traits(), nullptr, 0, nullptr, nullptr, nullptr));
    return keep(ScopeChain::allocate(gc(), table, nullptr, types, nullptr, nullptr));
  }

  DispatchTable* tableOf(Traits* t) {
    if (t == fooT) return fooTable;
    if (t == barT) return barTable;
    if (t == bazT) return bazTable;
    return objectTable;
  }

  /// A native method `name` declared by `declarer` with the record's types
  /// and ABC flags, bound through a native-method record whose unboxed thunk
  /// is `thunk` (as the loader binds it).
  MethodInfo* native(const char* name, std::initializer_list<uint32_t> params, uint32_t returnType, MethodInvoker thunk,
                     uint8_t flags = 0, std::initializer_list<std::pair<uint32_t, uint8_t>> optionals = {},
                     Traits* declarer = nullptr, void* nativeForm = nullptr) {
    MethodInfo* m = nativeUnbound(name, params, returnType, thunk, flags, optionals, nativeForm);
    m->bindToTraits(declarer ? declarer : fooT);
    return m;
  }
  /// A native whose record also gives its direct boxed call (as the generator writes records).
  MethodInfo* nativeWithBoxedCall(const char* name, std::initializer_list<uint32_t> params, uint32_t returnType,
                                  MethodInvoker thunk, const NativeBoxedCall* boxedCall, void* nativeForm,
                                  std::initializer_list<std::pair<uint32_t, uint8_t>> optionals = {},
                                  Traits* declarer = nullptr) {
    nextBoxedCall_ = boxedCall;
    MethodInfo* m = native(name, params, returnType, thunk, 0, optionals, declarer, nativeForm);
    nextBoxedCall_ = nullptr;
    return m;
  }
  /// The same, left unbound (for types made after their methods).
  MethodInfo* nativeUnbound(const char* name, std::initializer_list<uint32_t> params, uint32_t returnType,
                            MethodInvoker thunk, uint8_t flags = 0,
                            std::initializer_list<std::pair<uint32_t, uint8_t>> optionals = {},
                            void* nativeForm = nullptr) {
    uint32_t index = nextMethod_++;
    records_.push_back(NativeMethodInfo{{nativeForm, 0}, thunk, static_cast<int32_t>(index), 0, nextBoxedCall_});
    flags |= kMethodNative;
    if (optionals.size()) flags |= kMethodHasOptional;
    const uint8_t* rec = src->methodRecord(params, returnType, flags, optionals);
    src->methodNames[index] = str(name);
    MethodInfo* m = keep(MethodInfo::create(gc(), static_cast<int32_t>(index), src.get(), rec, flags, &records_.back()));
    src->methods[index] = m;
    return m;
  }
  /// A byte-code method (no native record).
  MethodInfo* byteCode(const char* name, std::initializer_list<uint32_t> params, uint32_t returnType,
                       Traits* declarer = nullptr) {
    uint32_t index = nextMethod_++;
    src->methodNames[index] = str(name);
    MethodInfo* m = keep(MethodInfo::create(gc(), static_cast<int32_t>(index), src.get(),
                                            src->methodRecord(params, returnType, 0), 0));
    src->methods[index] = m;
    m->bindToTraits(declarer ? declarer : fooT);
    return m;
  }
  MethodEnv* envOf(MethodInfo* m) {
    return keep(MethodEnv::create(gc(), m, scopeFor(tableOf(m->declaringTraits()))));
  }
  /// Calls through the boxed entry (what env->call does).
  ScriptValue callBoxed(MethodEnv* env, std::initializer_list<ScriptValue> args) {
    std::vector<ScriptValue> argv(args);
    return env->call(static_cast<int32_t>(argv.size()) - 1, argv.data());
  }
  /// The error id of what `body` throws ("" when nothing).
  template <class Body> std::string errorIdOf(Body&& body) {
    std::string text = errorOf(body);
    size_t at = text.find('#');
    return at == std::string::npos ? text : text.substr(at + 1, 4);
  }
  void attachDebugger() { core()->setDebugger(&debugger_); }

  AotExecutionManager* manager = nullptr;
  Traits* numberT = nullptr;
  Traits* booleanT = nullptr;
  Traits* uintT = nullptr;
  Traits* floatT = nullptr;
  Traits* namespaceT = nullptr;
  Traits* fooT = nullptr;
  Traits* barT = nullptr;
  Traits* bazT = nullptr;
  DispatchTable* objectTable = nullptr;
  DispatchTable* fooTable = nullptr;
  DispatchTable* barTable = nullptr;
  DispatchTable* bazTable = nullptr;
  ScriptObject* foo = nullptr;
  ScriptObject* bar = nullptr;
  ScriptObject* baz = nullptr;

 private:
  std::deque<NativeMethodInfo> records_;
  const NativeBoxedCall* nextBoxedCall_ = nullptr;  ///< for the next record nativeUnbound makes
  uint32_t nextMethod_ = 100;
  QuietExecDebugger debugger_;
};

}  // namespace qz::test

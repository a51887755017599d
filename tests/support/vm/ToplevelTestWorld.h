#pragma once
// Test support for the Toplevel and arrays: a traits world with a plain
// Toplevel (no class table unless the test makes one), an error maker that
// records the builtin class of every raised error, fake method environments
// whose bodies the test writes, and a helper that catches script errors.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/vm/AbcTraitWriter.h"
#include "support/vm/TestCore.h"
#include "vm/abc/ClassTable.h"
#include "vm/object/DispatchTable.h"
#include "vm/core/ExecutionServices.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"
#include "vm/core/BuiltinTraits.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"

namespace qz::test {

/// A collected stand-in for a method environment: the test's body runs when
/// the Toplevel invokes it.
struct FakeEnv : FinalizableObject {
  std::function<ScriptValue(int32_t, ScriptValue*)>* body = nullptr;
};

class ToplevelWorldFixture : public TraitsWorldFixture {
 protected:
  void SetUp() override {
    TraitsWorldFixture::SetUp();
    // This world's class tables have no blocks behind them: a resolver that a
    // block loaded by an earlier test left installed for the process would
    // be asked for classes it cannot make (the builtin error classes among
    // them), and the readiness checks would take them as creatable.
    savedResolver = ClassTable::resolver();
    ClassTable::setResolver(nullptr);
    current() = this;
    core()->setErrorMaker(&recordingMaker);
  }
  void TearDown() override {
    ClassTable::setResolver(savedResolver);
    core()->setDebugger(nullptr);
    setClassRuntimeServices(core(), nullptr);
    setObjectRuntimeServices(nullptr);
    setMethodEnvServices(core(), nullptr);
    current() = nullptr;
    TraitsWorldFixture::TearDown();
  }

  /// Makes the Toplevel (after loadWorld) and routes environment calls to
  /// the fake bodies.
  void makeToplevel(ClassTable* table = nullptr) {
    builtins.string_itraits = stringT;
    builtins.number_itraits = numberT;
    builtins.boolean_itraits = boolT;
    builtins.int_itraits = intT;
    toplevel = src->keep(Toplevel::create(core(), nullptr, table, &builtins));
    classServices = *classRuntimeServices(core());
    classServices.invokeEnv = &invokeFake;
    setClassRuntimeServices(core(), &classServices);
  }

  /// A fake environment running `body`.
  MethodEnv* env(std::function<ScriptValue(int32_t, ScriptValue*)> body) {
    bodies.push_back(std::make_unique<std::function<ScriptValue(int32_t, ScriptValue*)>>(std::move(body)));
    FakeEnv* e = src->keep(new (gc(), 0) FakeEnv());
    e->body = bodies.back().get();
    return reinterpret_cast<MethodEnv*>(e);
  }

  /// Resolves `t` and makes its dispatch table with `methods` entries.
  DispatchTable* table(Traits* t, uint32_t methods = 8) {
    t->resolve(nullptr);
    return src->keep(DispatchTable::create(gc(), t, nullptr, toplevel, methods));
  }

  /// Runs `body`: "" when nothing was thrown, else the thrown message; the
  /// raised builtin class lands in lastClass.
  template <class Body> std::string errorOf(Body&& body) {
    std::string text;
    lastClass = -1;
    guardScript(
        core(), kTryFrameNative, [&] { body(); },
        [&](ThrownValue* record) {
          ScriptValue v = record->value();
          text = isStringValue(v) ? std::string(Utf8StringCopy(valueString(v)).c_str()) : std::string("<value>");
        });
    return text;
  }

  Multiname publicName(const char* name) { return Multiname(pub, src->str(name)); }

  static std::string utf8(String* s) { return s ? std::string(Utf8StringCopy(s).c_str()) : std::string("<null>"); }

  static ToplevelWorldFixture*& current() {
    static ToplevelWorldFixture* f = nullptr;
    return f;
  }
  static ScriptValue recordingMaker(VmCore* core, ClassClosure*, int32_t classNumber, const char* message, int32_t) {
    if (current()) current()->lastClass = classNumber;
    return stringToValue(core->newStringFromCString(message));
  }
  static ScriptValue invokeFake(MethodEnv* e, int32_t argc, ScriptValue* argv) {
    return (*reinterpret_cast<FakeEnv*>(e)->body)(argc, argv);
  }

  struct QuietDebugger : VmDebugger {
    bool onException(ThrownValue*, bool) override { return false; }
  };

  BuiltinTraits builtins;
  Toplevel* toplevel = nullptr;
  ClassRuntimeServices classServices;
  int32_t lastClass = -1;
  QuietDebugger debugger;
  std::vector<std::unique_ptr<std::function<ScriptValue(int32_t, ScriptValue*)>>> bodies;
  ClassObjectResolver savedResolver = nullptr;  ///< The process's resolver, put back after the test.
};

}  // namespace qz::test

#pragma once
// Test support: a Toplevel booted from the real builtin library block, with
// script-like access to its classes.
//
//   class ArraySortTest : public qz::test::BuiltinWorld {};
//   TEST_F(ArraySortTest, X) {
//     ScriptValue a = construct(BuiltinClass::Array, {num(3), num(1)});
//     call(a, "sort");                                  // a public (prototype) function
//     callAs3(a, "join", {s(",")});                     // an AS3 method
//     EXPECT_EQ(thrown([&] { call(num(1), "toFixed", {num(200)}); }).id, 1002);
//   }
//
// Every call runs inside the builtin entry script's frame, so natives see a
// current MethodEnv. Values returned to the test live on the C++ stack, which
// the collector scans; keep them there (not in std containers on the heap).

#include <initializer_list>
#include <string>

#include "support/vm/TestCore.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"

namespace qz::test {

class BuiltinWorld : public TestCoreFixture {
 protected:
  using Args = std::initializer_list<ScriptValue>;

  void SetUp() override;
  void TearDown() override;

  Toplevel* top() const { return toplevel_; }
  /// Attaches a debugger that takes no exception, so that error messages
  /// carry their table text and arguments; detached at TearDown.
  void showMessageTexts();
  /// Drops the world's root: the next collection finds the whole library
  /// dead. Only top() and the GC remain usable (top() is then null).
  void releaseWorld();
  /// The builtin entry script's global object (NaN, parseInt, ...).
  ScriptValue global() const;
  /// The entry script's environment: a MethodEnv for natives called directly.
  MethodEnv* env() const;
  /// Loads the content block of `stub` (its record registered by the
  /// caller) into a new domain over the builtin one and runs its entry
  /// script: the script's global, or null. The domain's environment goes to
  /// `*domainEnv` at once, so the caller can keep both where the collector
  /// sees them.
  ScriptObject* loadContentBlock(const uint8_t* stub, DomainEnvironment** domainEnv);

  ClassClosure* cls(BuiltinClass c) const;
  ScriptValue classValue(BuiltinClass c) const;

  // ---- values ----
  String* str(const char* text) const;
  ScriptValue s(const char* text) const;
  ScriptValue num(double d) const;
  std::string text(ScriptValue v) const;  ///< ToString, "<null>" for a null String
  std::string text(String* s) const;
  double number(ScriptValue v) const;     ///< ToNumber

  // ---- script-like operations (may run script) ----
  // Outside `thrown`, an error the operation raises fails the test and the
  // operation answers undefined; inside, it reaches `thrown`.
  ScriptValue get(ScriptValue object, const char* name);
  void set(ScriptValue object, const char* name, ScriptValue value);
  /// object.name(args) through the public namespace (finds prototype functions).
  ScriptValue call(ScriptValue object, const char* name, Args args = {});
  /// object.AS3::name(args).
  ScriptValue callAs3(ScriptValue object, const char* name, Args args = {});
  /// fn(args) with `thisArg` as the receiver.
  ScriptValue callFunction(ScriptValue fn, ScriptValue thisArg, Args args = {});
  /// new C(args).
  ScriptValue construct(BuiltinClass c, Args args = {});
  /// new Array(...) holding exactly `values` (even a single Number).
  ScriptValue array(Args values);

  /// What a script exception carried: the error's class name, errorID and
  /// message (id 0 and empty names for a non-Error value), or thrown=false.
  struct Thrown {
    bool thrown = false;
    std::string className;
    int32_t id = 0;
    std::string message;
    std::string valueText;
  };
  template <class Body>
  Thrown thrown(Body&& body);

  /// Runs `body` with behaviour flag bits `set` added and `clear` removed
  /// for the calling code (the core's default record).
  template <class Body>
  void withBehaviorFlags(uint32_t set, uint32_t clear, Body&& body) {
    uint32_t saved = changeBehaviorFlags(set, clear);
    body();
    restoreBehaviorFlags(saved);
  }

  /// Runs `body` inside the entry script's frame, for natives called
  /// directly (`Array_join(a, sep, env())`); errors as for the operations.
  template <class Body>
  void inScript(Body&& body) {
    op([&] {
      body();
      return kUndefinedValue;
    });
  }

 private:
  template <class Op>
  ScriptValue op(Op&& o) {
    ScriptValue result = kUndefinedValue;
    auto run = [&] { result = o(); };
    runOp([](void* c) { (*static_cast<decltype(run)*>(c))(); }, &run);
    return result;
  }
  void runOp(void (*fn)(void*), void* ctx);
  uint32_t changeBehaviorFlags(uint32_t set, uint32_t clear);  ///< answers the word before
  void restoreBehaviorFlags(uint32_t word);
  Thrown describeThrow(ScriptValue value);
  int32_t nested_ = 0;  ///< depth of `thrown` bodies running
  bool guard(void (*fn)(void*), void* ctx, ScriptValue* thrownValue);

  Toplevel* toplevel_ = nullptr;
  VmDebugger* debugger_ = nullptr;  ///< owned; set by showMessageTexts
  /// Keeps the Toplevel alive: the fixture is not on the scanned stack.
  CollectorRoot* root_ = nullptr;
  struct Block;
  Block* block_ = nullptr;
};

template <class Body>
BuiltinWorld::Thrown BuiltinWorld::thrown(Body&& body) {
  ScriptValue value = 0;
  ++nested_;
  bool threw = guard([](void* c) { (*static_cast<Body*>(c))(); }, &body, &value);
  --nested_;
  return threw ? describeThrow(value) : Thrown{};
}

}  // namespace qz::test

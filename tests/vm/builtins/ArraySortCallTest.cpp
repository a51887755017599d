// Array sort with comparison functions of every kind a call can take:
// interpreted byte code (the function's own call each time), and compiled
// bodies whose Number, int or untyped result the sort reads straight from
// their unboxed entry, as function objects and as method closures. Every
// kind must see the same calls and give the same order, word for word.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/vm/ByteCodeWorld.h"
#include "vm/builtins/array/ArrayNatives.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/exec/NativeCall.h"
#include "vm/object/MethodEnv.h"

namespace qz::test {
namespace {

// What the compiled bodies saw: receivers and arguments in call order; the
// call numbered `throwAt` raises error 1005.
struct Seen {
  std::vector<ScriptValue> receivers;
  std::vector<std::pair<double, double>> calls;
  int throwAt = 0;
  int changeAt = 0;  ///< the call numbered so stores 99 at the receiver's index 0
};
Seen gSeen;

void note(ScriptValue self, double a, double b, MethodEnv* env) {
  gSeen.receivers.push_back(self);
  gSeen.calls.push_back({a, b});
  const int call = static_cast<int>(gSeen.calls.size());
  if (call == gSeen.throwAt) throwError(env->toplevel(), ErrorId::ArrayIndexNotInteger);
  if (call == gSeen.changeAt) valueObject(self)->setByIndex(0, intToValue(99));
}

// trunc(a) - trunc(b): equal whole parts tie, so the order of ties shows
// which comparisons were made.
double wholeNumber(ScriptValue self, ScriptValue a, ScriptValue b, MethodEnv* env) {
  AotFrame frame(env);
  const double x = valueToNumber(a), y = valueToNumber(b);
  note(self, x, y, env);
  return std::trunc(x) - std::trunc(y);
}
int32_t wholeInt(ScriptValue self, ScriptValue a, ScriptValue b, MethodEnv* env) {
  AotFrame frame(env);
  const double x = valueToNumber(a), y = valueToNumber(b);
  note(self, x, y, env);
  return static_cast<int32_t>(std::trunc(x) - std::trunc(y));
}
ScriptValue wholeAny(ScriptValue self, ScriptValue a, ScriptValue b, MethodEnv* env) {
  AotFrame frame(env);
  const double x = valueToNumber(a), y = valueToNumber(b);
  note(self, x, y, env);
  return doubleToValue(env->core(), std::trunc(x) - std::trunc(y));
}
// (a:Number, b:Number):Number: the call coerces the arguments.
double wholeTyped(ScriptValue self, double a, double b, MethodEnv* env) {
  AotFrame frame(env);
  note(self, a, b, env);
  return std::trunc(a) - std::trunc(b);
}
// A constant 0.5: equal under the legacy rule, greater under the current one.
double half(ScriptValue self, ScriptValue a, ScriptValue b, MethodEnv* env) {
  note(self, valueToNumber(a), valueToNumber(b), env);
  return 0.5;
}

class ArraySortCallTest : public ByteCodeWorld {
 protected:
  void SetUp() override {
    ByteCodeWorld::SetUp();
    gSeen = Seen{};
  }
  void TearDown() override {
    gSeen = Seen{};
    ByteCodeWorld::TearDown();
  }

  // A script function "make_<name>" answering a new function object of `method`.
  void maker(const std::string& name, uint32_t method) {
    function(("make_" + name).c_str(), {}, "newfunction " + std::to_string(method) + "\nreturnvalue");
  }

  void declare() {
    const uint32_t number = numberType();
    // The interpreted references: trunc(a) - trunc(b) (positive values) and 0.5.
    maker("interpreted", method("interpreted", {.params = {0, 0}}, R"(
        getlocal1
        convert_i
        getlocal2
        convert_i
        subtract
        returnvalue)"));
    maker("interpretedHalf", method("interpretedHalf", {.params = {0, 0}}, R"(
        pushbyte 1
        pushbyte 2
        divide
        returnvalue)"));
    maker("number", compiledMethod("number", {.params = {0, 0}, .ret = number},
                                   reinterpret_cast<void*>(&wholeNumber), &aotBridge<&wholeNumber>));
    maker("int", compiledMethod("int", {.params = {0, 0}, .ret = intType()}, reinterpret_cast<void*>(&wholeInt),
                                &aotBridge<&wholeInt>));
    maker("any", compiledMethod("any", {.params = {0, 0}}, reinterpret_cast<void*>(&wholeAny), &aotBridge<&wholeAny>));
    maker("typed", compiledMethod("typed", {.params = {number, number}, .ret = number},
                                  reinterpret_cast<void*>(&wholeTyped), &aotBridge<&wholeTyped>));
    maker("half", compiledMethod("half", {.params = {0, 0}, .ret = number}, reinterpret_cast<void*>(&half),
                                 &aotBridge<&half>));
    // A script function read from the global: a method closure.
    compiled("closure", {.params = {0, 0}, .ret = number}, reinterpret_cast<void*>(&wholeNumber),
             &aotBridge<&wholeNumber>);
    load();
  }

  ScriptValue fn(const char* name) {
    if (std::string(name) == "closure") return get(scriptGlobal(), "closure");
    return callGlobal((std::string("make_") + name).c_str());
  }

  // Whole parts 0..9 with distinct fractions, a few as numeric strings and a
  // few as whole numbers (int words). The
  // vector is no root: an array on the global keeps its strings and boxed
  // doubles alive through the collections the sorts start.
  std::vector<ScriptValue> values(int n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<ScriptValue> out;
    ScriptValue kept = array({});
    set(scriptGlobal(), ("kept" + std::to_string(n) + "_" + std::to_string(seed)).c_str(), kept);
    for (int i = 0; i < n; ++i) {
      const double whole = static_cast<double>(rng() % 10);
      const double d = i % 13 == 3 ? whole : whole + (i + 1) / (2.0 * n);
      ScriptValue v = i % 17 == 5 ? s(std::to_string(d).c_str()) : num(d);
      if (i % 13 == 3 && !isStringValue(v)) {
        EXPECT_TRUE(isIntValue(v));
      }
      static_cast<ArrayObject*>(valueObject(kept))->push(&v, 1);
      out.push_back(v);
    }
    return out;
  }

  // The array's words (strings by their text, boxed doubles by their bits).
  std::string wordsOf(ScriptValue a) {
    std::string out;
    ScriptObject* o = valueObject(a);
    for (uint32_t i = 0; i < o->readLength(); ++i) {
      const ScriptValue v = o->getByIndex(i);
      if (isStringValue(v)) {
        out += "s" + text(v) + " ";
      } else {
        const double d = number(v);
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        out += "d" + std::to_string(bits) + " ";
      }
    }
    return out;
  }

  // Sorts a fresh array of `items` with `function` and `options`; answers its words.
  std::string sorted(const std::vector<ScriptValue>& items, ScriptValue function, int options = 0) {
    ScriptValue a = array({});
    for (ScriptValue v : items) static_cast<ArrayObject*>(valueObject(a))->push(&v, 1);
    ScriptValue r = callAs3(a, "sort", {function, num(options)});
    return isObjectValue(r) ? wordsOf(r) : "result " + text(r);
  }
};

TEST_F(ArraySortCallTest, EveryKindOfComparisonFunctionSortsAsTheInterpretedOne) {
  declare();
  for (int n : {2, 3, 7, 200, 3000}) {
    const std::vector<ScriptValue> items = values(n, static_cast<uint32_t>(n));
    for (int options : {0, 2}) {  // ascending, DESCENDING
      const std::string want = sorted(items, fn("interpreted"), options);
      std::vector<std::pair<double, double>> calls;
      for (const char* kind : {"number", "int", "any", "typed", "closure"}) {
        SCOPED_TRACE(std::string(kind) + " n " + std::to_string(n) + " options " + std::to_string(options));
        gSeen.calls.clear();
        EXPECT_EQ(sorted(items, fn(kind), options), want);
        // Every compiled kind is asked the same questions in the same order.
        if (calls.empty()) calls = gSeen.calls;
        EXPECT_EQ(gSeen.calls, calls);
      }
    }
  }
}

TEST_F(ArraySortCallTest, FunctionsGetTheArrayAndClosuresTheirOwnReceiver) {
  declare();
  const std::vector<ScriptValue> items = values(50, 3);
  ScriptValue a = array({});
  for (ScriptValue v : items) static_cast<ArrayObject*>(valueObject(a))->push(&v, 1);
  callAs3(a, "sort", {fn("number")});
  ASSERT_GT(gSeen.receivers.size(), 50u);
  for (ScriptValue r : gSeen.receivers) ASSERT_EQ(r, a);
  gSeen.receivers.clear();
  callAs3(a, "sort", {fn("closure"), num(2)});
  ASSERT_GT(gSeen.receivers.size(), 50u);
  // The method's receiver is typed (the script's global): it comes untagged.
  const ScriptValue global = reinterpret_cast<uintptr_t>(valueObject(scriptGlobal()));
  for (ScriptValue r : gSeen.receivers) ASSERT_EQ(r, global);
}

TEST_F(ArraySortCallTest, AnUnboxedResultFollowsTheCallersComparisonRule) {
  declare();
  const std::vector<ScriptValue> items = values(40, 9);
  for (uint32_t rule : {0u, 0x100u}) {
    SCOPED_TRACE(rule);
    // The legacy rule takes 0.5 as equal: a unique sort fails.
    withBehaviorFlags(rule, 0x100 & ~rule, [&] {
      EXPECT_EQ(sorted(items, fn("half")), sorted(items, fn("interpretedHalf")));
      EXPECT_EQ(sorted(items, fn("half"), 4), sorted(items, fn("interpretedHalf"), 4));
      EXPECT_EQ(sorted(items, fn("half"), 4) == "result 0", rule == 0);
    });
  }
}

TEST_F(ArraySortCallTest, AnErrorOfACompiledComparisonLeavesTheArrayAsItWas) {
  declare();
  const std::vector<ScriptValue> items = values(100, 5);
  for (const char* kind : {"number", "typed", "any"}) {
    SCOPED_TRACE(kind);
    ScriptValue a = array({});
    for (ScriptValue v : items) static_cast<ArrayObject*>(valueObject(a))->push(&v, 1);
    const std::string before = wordsOf(a);
    ScriptValue f = fn(kind);
    gSeen = Seen{};
    gSeen.throwAt = 20;
    EXPECT_EQ(thrown([&] { callAs3(a, "sort", {f}); }).id, 1005);
    EXPECT_EQ(gSeen.calls.size(), 20u);
    EXPECT_EQ(wordsOf(a), before);
    gSeen.throwAt = 0;
  }
}

// The sort writes back the values it read, also when the comparison function
// changed the array meanwhile; unchanged, the array only has its words moved.
TEST_F(ArraySortCallTest, TheSortWritesBackTheValuesItRead) {
  declare();
  const std::vector<ScriptValue> items = values(300, 11);
  const std::string want = sorted(items, fn("interpreted"));
  EXPECT_EQ(sorted(items, fn("number")), want);
  gSeen.changeAt = 50;
  EXPECT_EQ(sorted(items, fn("number")), want);
  EXPECT_GE(gSeen.calls.size(), 50u);
}

}  // namespace
}  // namespace qz::test

// The boxed entry of native methods: count checks, coercion and unboxing of
// every declared kind, boxing of results, large argument areas.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support/GcSchedule.h"
#include "support/vm/ExecTestWorld.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/InvokeEntries.h"
#include "vm/exec/NativeCall.h"
#include "vm/exec/NativeCallSupport.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/MethodInfo.h"
#include "vm/object/MethodSignature.h"

namespace qz::test {
namespace {

// What the last native saw, as a word and as a boxed value.
uint64_t gBoxedSeen = 0;
// What the last two-parameter native saw.
uint64_t gFirst = 0;
uint64_t gSecond = 0;
uint32_t gExtraCount = 0;
const ScriptValue* gExtra = nullptr;
ScriptValue gFirstExtra = 0;
ScriptValue gLastExtra = 0;

template <class T>
T record(ScriptObject*, T v, MethodEnv*) {
  if constexpr (std::is_same_v<T, double>) {
    gBoxedSeen = std::bit_cast<uint64_t>(v);
  } else if constexpr (std::is_same_v<T, float>) {
    gBoxedSeen = std::bit_cast<uint32_t>(v);
  } else if constexpr (std::is_pointer_v<T>) {
    gBoxedSeen = reinterpret_cast<uintptr_t>(v);
  } else {
    gBoxedSeen = static_cast<uint64_t>(v);
  }
  return v;
}

int32_t pair(ScriptObject*, int32_t a, int32_t b, MethodEnv*) { return a * 10 + b; }
int32_t restCount(ScriptObject*, int32_t a, const ScriptValue* extra, uint32_t count, MethodEnv*) {
  gExtra = extra;
  gExtraCount = count;
  // The pair is valid only during the call.
  gFirstExtra = count ? extra[0] : 0;
  gLastExtra = count ? extra[count - 1] : 0;
  return a;
}
void nothing(ScriptObject*, MethodEnv*) {}

/// An array stand-in: a fixed length and values by index. It has no fields
/// of its own: the bytes after the base belong to its type's instance layout
/// (the dynamic property table), so its values are kept aside.
class ListStandIn : public ScriptObject {
 public:
  static ListStandIn* make(DispatchTable* table, std::vector<ScriptValue> values) {
    size_t size = table->traits()->instanceSize();
    size_t extra = size > sizeof(ScriptObject) ? size - sizeof(ScriptObject) : 0;
    auto* list = new (table->gc(), ScriptObject::kAllocFlags, extra) ListStandIn(table);
    valuesOf()[list] = std::move(values);
    return list;
  }
  ~ListStandIn() override { valuesOf().erase(this); }
  uint32_t readLength() override { return static_cast<uint32_t>(valuesOf()[this].size()); }
  ScriptValue getByIndex(uint32_t i) override {
    const std::vector<ScriptValue>& v = valuesOf()[this];
    return i < v.size() ? v[i] : kUndefinedValue;
  }

 private:
  explicit ListStandIn(DispatchTable* table) : ScriptObject(table, nullptr) {}
  static std::map<const ListStandIn*, std::vector<ScriptValue>>& valuesOf() {
    static std::map<const ListStandIn*, std::vector<ScriptValue>> values;
    return values;
  }
};

class InvokeBoxedTest : public ExecWorldFixture {
 protected:
  /// A one-parameter native of kind `typeId` that records what it got.
  template <class T>
  MethodEnv* recorder(uint32_t typeId) {
    return envOf(native("record", {typeId}, typeId, &aotBridge<&record<T>>));
  }
  ScriptValue call1(MethodEnv* env, ScriptValue v) { return callBoxed(env, {objectToValue(foo), v}); }
  ScriptValue s(const char* text) { return stringToValue(str(text)); }
  ScriptValue d(double v) { return keepValue(newDoubleValue(core(), v)); }
  ScriptValue keepValue(ScriptValue v) {
    keep(valuePointer(v));
    return v;
  }

  /// One boxed call of `env` on `argv` (the receiver first) through the
  /// method's own entry or the general one: what it threw, what it gave
  /// back and the words the native saw (0xDEAD where none came).
  struct BoxedRun {
    std::string error;
    ScriptValue result = kUndefinedValue;
    uint64_t first = 0, second = 0, seen = 0;
  };
  BoxedRun runBoxed(MethodEnv* env, std::vector<ScriptValue> argv, bool general) {
    const auto argc = static_cast<int32_t>(argv.size()) - 1;
    BoxedRun run;
    gFirst = gSecond = gBoxedSeen = 0xDEAD;
    run.error = errorOf([&] {
      run.result = general ? invokeBoxedNative(env, argc, argv.data()) : env->call(argc, argv.data());
    });
    run.first = gFirst, run.second = gSecond, run.seen = gBoxedSeen;
    return run;
  }
  /// `both` on each input and each pair of `inputs` (leaving out objects
  /// where the kind's `converting` bit 1 or 2 says that parameter would run
  /// script for one), and on one argument too many after each pair that
  /// starts with the first input when `params` is 2.
  template <size_t N, class Both>
  static void eachArgumentList(const ScriptValue (&inputs)[N], uint32_t converting, uint32_t params, Both&& both) {
    for (ScriptValue a : inputs) {
      if ((converting & 2) && isObjectValue(a)) continue;
      both({a});
      for (ScriptValue b : inputs) {
        if ((converting & 4) && isObjectValue(b)) continue;
        both({a, b});
        if (params == 2 && a == inputs[0]) both({a, b, intToValue(3)});
      }
    }
  }
};

TEST_F(InvokeBoxedTest, ArgumentCountsAreCheckedBeforeTheCall) {
  attachDebugger();
  MethodEnv* env = envOf(native("pair", {kIntType, kIntType}, kIntType, &aotBridge<&pair>));
  EXPECT_EQ(errorOf([&] { callBoxed(env, {objectToValue(foo), intToValue(1)}); }),
            "Error #1063: Argument count mismatch on Foo/pair. Expected 2, got 1.");
  EXPECT_EQ(errorOf([&] { callBoxed(env, {objectToValue(foo), intToValue(1), intToValue(2), intToValue(3)}); }),
            "Error #1063: Argument count mismatch on Foo/pair. Expected 2, got 3.");
  EXPECT_EQ(callBoxed(env, {objectToValue(foo), intToValue(1), intToValue(2)}), intToValue(12));
  // Extra arguments are accepted by a method that drops them.
  MethodEnv* lenient = envOf(native("pair", {kIntType, kIntType}, kIntType, &aotBridge<&pair>, kMethodIgnoreRest));
  EXPECT_EQ(callBoxed(lenient, {objectToValue(foo), intToValue(1), intToValue(2), intToValue(3)}), intToValue(12));
}

// The call holds the signature only while the core's signature cache does:
// one the cache let go is swept as before, and the next call builds it again.
TEST_F(InvokeBoxedTest, ASignatureTheCacheLetGoIsSweptAndRebuilt) {
  test::keepBudgetedCollections(gc());
  MethodEnv* a = envOf(native("pair", {kIntType, kIntType}, kIntType, &aotBridge<&pair>));
  MethodEnv* b = envOf(native("pair", {kIntType, kIntType}, kIntType, &aotBridge<&pair>));
  MetadataCache& cache = core()->methodSignatureCache();
  cache.setCapacity(1);
  auto callA = [&] { return callBoxed(a, {objectToValue(foo), intToValue(1), intToValue(2)}); };
  EXPECT_EQ(callA(), intToValue(12));
  MethodSignature* first = a->method()->cachedSignature();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(cache.contains(first));
  // The collections scan no stack: what survives is held by the cache.
  gc()->collect(false);
  EXPECT_EQ(a->method()->cachedSignature(), first);
  // b's signature takes the one place; a's is held by nobody now.
  EXPECT_EQ(callBoxed(b, {objectToValue(foo), intToValue(3), intToValue(4)}), intToValue(34));
  EXPECT_FALSE(cache.contains(first));
  gc()->collect(false);
  EXPECT_EQ(a->method()->cachedSignature(), nullptr);
  ASSERT_NE(b->method()->cachedSignature(), nullptr);
  // Rebuilt on the next call, count check included.
  EXPECT_EQ(errorIdOf([&] { callBoxed(a, {objectToValue(foo), intToValue(1)}); }), "1063");
  EXPECT_EQ(callA(), intToValue(12));
  ASSERT_NE(a->method()->cachedSignature(), nullptr);
  EXPECT_TRUE(cache.contains(a->method()->cachedSignature()));
  // An emptied cache holds nothing, and neither do the methods.
  core()->flushCaches();
  gc()->collect(false);
  EXPECT_EQ(a->method()->cachedSignature(), nullptr);
  EXPECT_EQ(b->method()->cachedSignature(), nullptr);
  EXPECT_EQ(callBoxed(b, {objectToValue(foo), intToValue(5), intToValue(6)}), intToValue(56));
}

// A signature the cache let go while something else kept it alive is found through the method's weak reference.
// A method called once after that is not held again (a pass over more methods than the bound evicts nothing);
// one called again is, in the cache's place of a victim, so its later calls read its own word; the bound holds
// throughout, the victim is let go as any evicted signature is, and every call answers as before.
TEST_F(InvokeBoxedTest, ASignatureFoundThroughItsWeakReferenceIsHeldAgainWhenItsMethodIsCalledAgain) {
  test::keepBudgetedCollections(gc());
  const uint32_t seven = static_cast<uint32_t>(src->constants.size());
  src->constants.push_back(intToValue(7));
  const uint8_t kInt = 0x03;
  MethodEnv* a = envOf(native("pair", {kIntType, kIntType}, kIntType, &aotBridge<&pair>, 0, {{seven, kInt}}));
  MethodEnv* b = envOf(native("pair", {kIntType, kIntType}, kIntType, &aotBridge<&pair>, 0, {{seven, kInt}}));
  MetadataCache& cache = core()->methodSignatureCache();
  cache.setCapacity(1);
  const ScriptValue self = objectToValue(foo);
  // The defaults' call, which reads the signature on every call.
  auto call = [&](MethodEnv* env, int32_t first) {
    ScriptValue argv[2] = {self, intToValue(first)};
    return env->call(1, argv);
  };
  ASSERT_EQ(call(a, 1), intToValue(17));
  MethodSignature* sigA = keep(a->method()->heldSignature());
  ASSERT_NE(sigA, nullptr);
  ASSERT_EQ(call(b, 2), intToValue(27));
  MethodSignature* sigB = keep(b->method()->heldSignature());
  ASSERT_NE(sigB, nullptr);
  // b took the one place; a's signature lives on through the test's root only.
  EXPECT_EQ(a->method()->heldSignature(), nullptr);
  gc()->collect(false);
  EXPECT_EQ(a->method()->cachedSignature(), sigA);

  struct Step {
    MethodEnv* env;
    MethodSignature* heldByA;
    MethodSignature* heldByB;
    MethodSignature* inCache;
    const char* what;
  } steps[] = {
      {a, nullptr, sigB, sigB, "a's first call after it was let go: found weakly, b keeps the place"},
      {a, sigA, nullptr, sigA, "a's second call: a is held again in b's place"},
      {a, sigA, nullptr, sigA, "a's later calls read its own word"},
      {b, sigA, nullptr, sigA, "b's first call after it was let go"},
      {b, nullptr, sigB, sigB, "b's second call: b is held again in a's place"},
  };
  int32_t first = 3;
  for (const Step& step : steps) {
    const char* name = step.env == a ? "a" : "b";
    EXPECT_EQ(call(step.env, first), intToValue(first * 10 + 7)) << name << ": " << step.what;
    EXPECT_EQ(a->method()->heldSignature(), step.heldByA) << step.what;
    EXPECT_EQ(b->method()->heldSignature(), step.heldByB) << step.what;
    EXPECT_TRUE(cache.contains(step.inCache)) << step.what;
    EXPECT_EQ(cache.count(), 1) << step.what;
    EXPECT_EQ(sigA->cacheNext(), nullptr) << step.what;
    EXPECT_EQ(sigB->cacheNext(), nullptr) << step.what;
    ++first;
  }
  // The held word keeps its signature across a collection; the one let go is still found through its reference.
  gc()->collect(false);
  EXPECT_EQ(b->method()->heldSignature(), sigB);
  EXPECT_EQ(a->method()->cachedSignature(), sigA);
  // A flush lets go of both; b called twice after it is held again.
  core()->flushCaches();
  EXPECT_EQ(cache.count(), 0);
  EXPECT_EQ(b->method()->heldSignature(), nullptr);
  EXPECT_EQ(call(b, 9), intToValue(97));
  EXPECT_EQ(b->method()->heldSignature(), nullptr);
  EXPECT_EQ(call(b, 8), intToValue(87));
  EXPECT_EQ(b->method()->heldSignature(), sigB);
  EXPECT_EQ(cache.count(), 1);
}

// Arguments left out take the declared defaults, the first call (which keeps them as words) and every later
// one alike, also once the methods' signatures were let go (the last pass: rebuilt on the way); a count below
// the required one is still 1063, and a method with an arguments object still counts only what was passed.
TEST_F(InvokeBoxedTest, LeftOutArgumentsTakeTheirDefaultsOnEveryCall) {
  test::keepBudgetedCollections(gc());
  const uint32_t seven = static_cast<uint32_t>(src->constants.size());
  src->constants.push_back(intToValue(7));
  src->constants.push_back(intToValue(5));
  const uint8_t kInt = 0x03;
  MethodEnv* oneOptional = envOf(native("pair", {kIntType, kIntType}, kIntType, &aotBridge<&pair>, 0, {{seven, kInt}}));
  MethodEnv* bothOptional =
      envOf(native("pair", {kIntType, kIntType}, kIntType, &aotBridge<&pair>, 0, {{seven + 1, kInt}, {seven, kInt}}));
  MethodEnv* counting = envOf(native("restCount", {kIntType}, kIntType, &aotBridge<&restCount>,
                                     kMethodNeedArguments, {{seven, kInt}}));
  const ScriptValue self = objectToValue(foo);
  struct Row {
    MethodEnv* env;
    std::vector<ScriptValue> args;
    const char* expected;  // the result, or the error's id
    const char* what;
  } rows[] = {
      {oneOptional, {self, intToValue(3)}, "37", "the second left out"},
      {oneOptional, {self, intToValue(3), intToValue(4)}, "34", "both passed"},
      {oneOptional, {self, d(2.5)}, "27", "a passed argument that needs converting"},
      {oneOptional, {self, s("9")}, "97", "a text converted to int"},
      {oneOptional, {self}, "1063", "the required one left out"},
      {bothOptional, {self}, "57", "both left out"},
      {bothOptional, {self, intToValue(1)}, "17", "the second left out of two"},
      {bothOptional, {self, intToValue(1), intToValue(2), intToValue(3)}, "1063", "one too many"},
      {counting, {self}, "7", "an arguments object's method with none passed"},
  };
  for (int pass = 0; pass < 4; ++pass) {
    if (pass == 3) {
      core()->flushCaches();
      gc()->collect(false);
      ASSERT_EQ(oneOptional->method()->cachedSignature(), nullptr);
    }
    for (const Row& r : rows) {
      std::vector<ScriptValue> argv = r.args;
      ScriptValue result = kUndefinedValue;
      gExtraCount = 99;
      const std::string err = errorIdOf([&] { result = r.env->call(static_cast<int32_t>(argv.size()) - 1, argv.data()); });
      const std::string got = err.empty() ? std::to_string(valueIntPayload(result)) : err;
      EXPECT_EQ(got, r.expected) << r.what << ", call " << pass;
      if (r.env == counting) {
        EXPECT_EQ(gExtraCount, 0u) << r.what << ", call " << pass;
      }
    }
  }
  EXPECT_TRUE(oneOptional->method()->getSignature()->defaultWords() != nullptr);
}

TEST_F(InvokeBoxedTest, ScalarArgumentsAreConverted) {
  MethodEnv* asInt = recorder<int32_t>(kIntType);
  MethodEnv* asUint = recorder<uint32_t>(kUintType);
  MethodEnv* asBool = recorder<bool>(kBooleanType);
  MethodEnv* asNumber = recorder<double>(kNumberType);
  struct Row {
    MethodEnv* env;
    ScriptValue in;
    uint64_t word;
    const char* what;
  } rows[] = {
      {asInt, d(3.7), 3, "int truncates"},
      {asInt, d(4294967297.0), 1, "int wraps"},
      {asInt, intToValue(-5), static_cast<uint64_t>(int64_t{-5}), "int sign-extends"},
      {asInt, intToValue(-2147483647 - 1), static_cast<uint64_t>(int64_t{-2147483647 - 1}), "int's lowest as it is"},
      {asInt, (static_cast<ScriptValue>(int64_t{4294967297}) << 3) | TAG_INT, 1, "an int word past 32 bits wraps"},
      {asInt, (static_cast<ScriptValue>(int64_t{-4294967297}) << 3) | TAG_INT, static_cast<uint64_t>(int64_t{-1}),
       "a negative one too"},
      {asInt, s("12"), 12, "int from text"},
      {asUint, intToValue(-1), 0xFFFFFFFFu, "uint zero-extends"},
      {asBool, s("x"), 1, "Boolean of a non-empty string"},
      {asBool, s(""), 0, "Boolean of the empty string"},
      {asBool, kNullObjectValue, 0, "Boolean of null"},
      {asNumber, s("2.5"), std::bit_cast<uint64_t>(2.5), "Number from text"},
      {asNumber, intToValue(7), std::bit_cast<uint64_t>(7.0), "Number from int"},
  };
  for (const Row& r : rows) {
    gBoxedSeen = 0xDEAD;
    std::string err = errorOf([&] { call1(r.env, r.in); });
    EXPECT_EQ(err, "") << r.what;
    EXPECT_EQ(gBoxedSeen, r.word) << r.what;
  }
  gBoxedSeen = 0;
  ASSERT_EQ(errorOf([&] { call1(asNumber, kUndefinedValue); }), "");
  EXPECT_TRUE(std::isnan(std::bit_cast<double>(gBoxedSeen)));
}

TEST_F(InvokeBoxedTest, AFloatParameterAlwaysArrivesAsItsValue) {
  // Converted or not, the native sees the float itself (never a box address).
  MethodEnv* env = recorder<float>(kFloatType);
  ScriptValue boxedFloat = keepValue(newFloatValue(gc(), 1.25f));
  struct Row {
    ScriptValue in;
    float expected;
  } rows[] = {{boxedFloat, 1.25f}, {intToValue(3), 3.0f}, {s("0.5"), 0.5f}, {d(0.1), 0.1f}};
  for (const Row& r : rows) {
    ScriptValue result = kUndefinedValue;
    ASSERT_EQ(errorOf([&] { result = call1(env, r.in); }), "");
    EXPECT_EQ(std::bit_cast<float>(static_cast<uint32_t>(gBoxedSeen)), r.expected);
    ASSERT_TRUE(isFloatValue(result));
    EXPECT_EQ(valueFloat(result), r.expected);
  }
}

TEST_F(InvokeBoxedTest, ReferenceArgumentsAndTheirNullForms) {
  MethodEnv* asObject = recorder<ScriptValue>(kObjectType);
  MethodEnv* asFoo = recorder<ScriptObject*>(kFooType);
  MethodEnv* asString = recorder<String*>(kStringType);
  MethodEnv* asNs = recorder<Namespace*>(kNamespaceType);
  // Object: undefined becomes the null object; other values stay.
  ASSERT_EQ(errorOf([&] { call1(asObject, kUndefinedValue); }), "");
  EXPECT_EQ(gBoxedSeen, kNullObjectValue);
  ASSERT_EQ(errorOf([&] { call1(asObject, intToValue(3)); }), "");
  EXPECT_EQ(gBoxedSeen, intToValue(3));
  // Classes: null forms give 0, subtypes pass, anything else is 1034.
  ASSERT_EQ(errorOf([&] { call1(asFoo, kUndefinedValue); }), "");
  EXPECT_EQ(gBoxedSeen, 0u);
  ASSERT_EQ(errorOf([&] { call1(asFoo, objectToValue(bar)); }), "");
  EXPECT_EQ(gBoxedSeen, reinterpret_cast<uint64_t>(bar));
  EXPECT_EQ(errorIdOf([&] { call1(asFoo, s("x")); }), "1034");
  EXPECT_EQ(errorIdOf([&] { call1(asFoo, objectToValue(baz)); }), "1034");
  EXPECT_EQ(errorIdOf([&] { call1(asFoo, intToValue(1)); }), "1034");
  // String: null forms give 0, other values their text.
  ASSERT_EQ(errorOf([&] { call1(asString, kNullObjectValue); }), "");
  EXPECT_EQ(gBoxedSeen, 0u);
  ScriptValue result = kUndefinedValue;
  ASSERT_EQ(errorOf([&] { result = call1(asString, intToValue(42)); }), "");
  EXPECT_EQ(utf8(reinterpret_cast<String*>(gBoxedSeen)), "42");
  EXPECT_TRUE(isStringValue(result));
  ASSERT_EQ(errorOf([&] { result = call1(asString, kNullStringValue); }), "");
  EXPECT_EQ(result, kNullStringValue);
  // Namespace: only namespaces and null forms.
  ASSERT_EQ(errorOf([&] { result = call1(asNs, namespaceToValue(core()->publicNamespace())); }), "");
  EXPECT_EQ(gBoxedSeen, reinterpret_cast<uint64_t>(core()->publicNamespace()));
  EXPECT_TRUE(isNamespaceValue(result));
  EXPECT_EQ(errorIdOf([&] { call1(asNs, s("x")); }), "1034");
  EXPECT_EQ(errorOf([&] { call1(asNs, kUndefinedValue); }), "");
}

TEST_F(InvokeBoxedTest, ResultsAreBoxedByTheReturnType) {
  MethodEnv* asInt = recorder<int32_t>(kIntType);
  MethodEnv* asUint = recorder<uint32_t>(kUintType);
  MethodEnv* asNumber = recorder<double>(kNumberType);
  MethodEnv* asBool = recorder<bool>(kBooleanType);
  MethodEnv* asFoo = recorder<ScriptObject*>(kFooType);
  EXPECT_EQ(call1(asInt, intToValue(2147483647)), intToValue(2147483647));
  EXPECT_EQ(call1(asUint, d(4294967295.0)), uintToValue(4294967295u));
  EXPECT_EQ(call1(asNumber, d(2.0)), intToValue(2));
  ScriptValue half = call1(asNumber, d(0.5));
  ASSERT_TRUE(isDoubleValue(half));
  EXPECT_EQ(valueDouble(half), 0.5);
  EXPECT_EQ(call1(asBool, intToValue(5)), kTrueValue);
  EXPECT_EQ(call1(asFoo, kNullObjectValue), kNullObjectValue);
  EXPECT_EQ(call1(asFoo, objectToValue(bar)), objectToValue(bar));
  MethodEnv* none = envOf(native("nothing", {}, kVoidType, &aotBridge<&nothing>));
  EXPECT_EQ(callBoxed(none, {objectToValue(foo)}), kUndefinedValue);
}

TEST_F(InvokeBoxedTest, RestWithoutExtrasAndAreasBeyondTheStackLimit) {
  MethodEnv* env = envOf(native("rest", {kIntType}, kIntType, &aotBridge<&restCount>, kMethodNeedRest));
  gExtra = reinterpret_cast<const ScriptValue*>(1);
  EXPECT_EQ(callBoxed(env, {objectToValue(foo), intToValue(3)}), intToValue(3));
  EXPECT_EQ(gExtra, nullptr);
  EXPECT_EQ(gExtraCount, 0u);
  // 700 arguments: the area (5.6 KB) lives on the scratch stack.
  std::vector<ScriptValue> argv{objectToValue(foo)};
  for (int i = 0; i < 700; ++i) argv.push_back(intToValue(i));
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(env->call(700, argv.data()), intToValue(0));
    ASSERT_EQ(gExtraCount, 699u);
    EXPECT_EQ(gFirstExtra, intToValue(1));
    EXPECT_EQ(gLastExtra, intToValue(699));
  }
  // The scratch area is released after a throw as well.
  MethodEnv* strict = envOf(native("pair", {kIntType, kIntType}, kIntType, &aotBridge<&pair>));
  EXPECT_EQ(errorIdOf([&] { strict->call(700, argv.data()); }), "1063");
  EXPECT_EQ(env->call(700, argv.data()), intToValue(0));
}

TEST_F(InvokeBoxedTest, InvokeWithArgsAndArray) {
  MethodEnv* env = envOf(native("pair", {kIntType, kIntType}, kIntType, &aotBridge<&pair>));
  ScriptValue args[2] = {intToValue(4), s("5")};
  EXPECT_EQ(manager->invokeWithArgs(env, objectToValue(foo), 2, args), intToValue(45));
  auto* list = keep(ListStandIn::make(objectTable, {intToValue(6), intToValue(7)}));
  EXPECT_EQ(manager->invokeWithArray(env, objectToValue(foo), list), intToValue(67));
  auto* shortList = keep(ListStandIn::make(objectTable, {intToValue(6)}));
  EXPECT_EQ(errorIdOf([&] { manager->invokeWithArray(env, objectToValue(foo), shortList); }), "1063");
}

}  // namespace
}  // namespace qz::test

namespace qz::test {
namespace {

// The boxed entry's inline argument and result steps against the shared
// steps (coercion of each argument, the unboxed entry, boxing by the return
// type) on the same inputs, for every declared kind.
TEST_F(InvokeBoxedTest, TheInlineStepsAgreeWithTheSharedOnes) {
  struct Kind {
    MethodEnv* env;
    bool convertsObjects;  ///< objects would run script (toString, valueOf): left out
    const char* what;
  } kinds[] = {
      {recorder<ScriptValue>(0), false, "*"},
      {recorder<ScriptValue>(kObjectType), false, "Object"},
      {recorder<int32_t>(kIntType), true, "int"},
      {recorder<uint32_t>(kUintType), true, "uint"},
      {recorder<bool>(kBooleanType), false, "Boolean"},
      {recorder<double>(kNumberType), true, "Number"},
      {recorder<float>(kFloatType), true, "float"},
      {recorder<String*>(kStringType), true, "String"},
      {recorder<Namespace*>(kNamespaceType), false, "Namespace"},
      {recorder<ScriptObject*>(kFooType), false, "Foo"},
  };
  ScriptValue inputs[] = {intToValue(0),         intToValue(-1),     intToValue(2147483647), d(0.5),
                          d(-4294967296.0),      d(NAN),             kTrueValue,             kFalseValue,
                          kUndefinedValue,       kNullObjectValue,   s("7"),                 s(""),
                          objectToValue(bar),    objectToValue(baz), namespaceToValue(core()->publicNamespace())};
  for (const Kind& k : kinds) {
    MethodSignature* sig = k.env->method()->getSignature();
    Traits* declared = sig->paramType(1);
    for (ScriptValue in : inputs) {
      if (k.convertsObjects && (isObjectValue(in) || isNamespaceValue(in))) continue;
      ScriptValue viaEntry = kUndefinedValue;
      std::string entryError = errorIdOf([&] { viaEntry = call1(k.env, in); });
      uint64_t entryWord = gBoxedSeen;
      ScriptValue viaSteps = kUndefinedValue;
      std::string stepsError = errorIdOf([&] {
        uint64_t area[2] = {reinterpret_cast<uint64_t>(foo), coerceAndUnboxArgument(k.env, in, declared)};
        auto entry = reinterpret_cast<UnboxedEntry>(k.env->method()->unboxedEntry());
        viaSteps = boxUnboxedWord(core(), entry(k.env, 1, area), sig->returnType());
      });
      ASSERT_EQ(entryError, stepsError) << k.what;
      if (!entryError.empty()) continue;
      if (k.env == kinds[7].env && isStringValue(viaSteps) && isStringValue(viaEntry)) {
        // A converted text is a new string each time: compare the texts.
        ASSERT_EQ(entryWord == 0, gBoxedSeen == 0) << k.what;
        if (entryWord) {
          EXPECT_EQ(utf8(reinterpret_cast<String*>(entryWord)), utf8(reinterpret_cast<String*>(gBoxedSeen)));
        }
        continue;
      }
      EXPECT_EQ(entryWord, gBoxedSeen) << k.what;
      if (isDoubleValue(viaSteps) && isDoubleValue(viaEntry)) {
        double a = valueDouble(viaEntry), b = valueDouble(viaSteps);
        EXPECT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << k.what;
      } else if (isFloatValue(viaSteps) && isFloatValue(viaEntry)) {
        EXPECT_EQ(std::bit_cast<uint32_t>(valueFloat(viaEntry)), std::bit_cast<uint32_t>(valueFloat(viaSteps)))
            << k.what;
      } else {
        EXPECT_EQ(viaEntry, viaSteps) << k.what;
      }
    }
  }
}

// The signature's plans, which let boxed calls skip the declared types,
// follow every change of a type; parameters past the planned ones have
// none and take the general conversion.
TEST_F(InvokeBoxedTest, PlansFollowTheDeclaredTypes) {
  MethodSignature* sig = MethodSignature::create(gc(), 40, 0);
  EXPECT_EQ(sig->resultPlan(), ValuePlan::General);
  sig->setParamType(0, fooT);
  sig->setParamType(1, intT);
  sig->setParamType(2, numberT);
  sig->setParamType(3, nullptr);
  sig->setParamType(4, objectT);
  sig->setParamType(5, stringT);
  sig->setParamType(6, namespaceT);
  sig->setParamType(7, booleanT);
  sig->setParamType(8, uintT);
  sig->setParamType(15, intT);
  sig->setParamType(16, intT);
  sig->setReturnType(booleanT);
  const ValuePlan expected[] = {ValuePlan::Reference, ValuePlan::Int,       ValuePlan::General,
                                ValuePlan::Any,       ValuePlan::Object,    ValuePlan::String,
                                ValuePlan::Namespace, ValuePlan::Boolean,   ValuePlan::Uint};
  for (uint32_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(sig->valuePlan(i), expected[i]) << i;
  EXPECT_EQ(sig->valuePlan(15), ValuePlan::Int);
  EXPECT_EQ(sig->valuePlan(16), ValuePlan::General);
  EXPECT_EQ(sig->valuePlan(40), ValuePlan::General);
  EXPECT_EQ(sig->resultPlan(), ValuePlan::Boolean);
  sig->setParamType(1, uintT);
  sig->setParamType(2, intT);
  sig->setParamType(15, nullptr);
  sig->setReturnType(floatT);
  EXPECT_EQ(sig->valuePlan(1), ValuePlan::Uint);
  EXPECT_EQ(sig->valuePlan(2), ValuePlan::Int);
  EXPECT_EQ(sig->valuePlan(15), ValuePlan::Any);
  EXPECT_EQ(sig->resultPlan(), ValuePlan::General);
}

template <class T>
uint64_t wordOf(T v) {
  if constexpr (std::is_same_v<T, double>) return std::bit_cast<uint64_t>(v);
  else if constexpr (std::is_pointer_v<T>) return reinterpret_cast<uintptr_t>(v);
  else return static_cast<uint64_t>(v);
}

template <class A, class B>
A recordTwo(ScriptObject*, A a, B b, MethodEnv*) {
  gFirst = wordOf(a);
  gSecond = wordOf(b);
  return a;
}

template <class A, class B>
A recordTwoOnAnyReceiver(ScriptValue self, A a, B b, MethodEnv* env) {
  gBoxedSeen = self;
  return recordTwo<A, B>(nullptr, a, b, env);
}

int32_t receiverWord(int32_t self, MethodEnv*) { return self; }

// The entries planned for a signature's kinds against the general boxed
// entry on the same inputs: the same words reach the native, the same
// results and the same errors come back, for every pair of planned steps
// (int, any, a class, and a kind read from its plan byte), every result
// step and wrong argument counts.
TEST_F(InvokeBoxedTest, PlannedEntriesAgreeWithTheGeneralOne) {
  struct Kind {
    MethodEnv* env;
    uint32_t converting;  ///< bit i: parameter i would run script for an object (toString, valueOf): left out
    const char* what;
  } kinds[] = {
      {envOf(native("ii", {kIntType, kIntType}, kIntType, &aotBridge<&recordTwo<int32_t, int32_t>>)), 6, "int, int"},
      {envOf(native("ai", {0, kIntType}, 0, &aotBridge<&recordTwo<ScriptValue, int32_t>>)), 4, "*, int"},
      {envOf(native("fs", {kFooType, kStringType}, kFooType, &aotBridge<&recordTwo<ScriptObject*, String*>>)), 4,
       "Foo, String"},
      {envOf(native("nf", {kNumberType, kFooType}, kNumberType, &aotBridge<&recordTwo<double, ScriptObject*>>)), 2,
       "Number, Foo"},
      {envOf(native("bu", {kBooleanType, kUintType}, kBooleanType, &aotBridge<&recordTwo<bool, uint32_t>>)), 4,
       "Boolean, uint"},
      {envOf(native("oa", {kObjectType, 0}, kObjectType, &aotBridge<&recordTwo<ScriptValue, ScriptValue>>)), 0,
       "Object, *"},
      {envOf(native("u", {kUintType}, kUintType, &aotBridge<&record<uint32_t>>)), 2, "uint"},
      {envOf(native("v", {}, kVoidType, &aotBridge<&nothing>)), 0, "void"},
      {envOf(native("r", {kIntType, kIntType}, kIntType, &aotBridge<&recordTwoOnAnyReceiver<int32_t, int32_t>>,
                    0, {}, objectT)),
       6, "an untyped receiver"},
  };
  ScriptValue inputs[] = {intToValue(7),
                          intToValue(-1),
                          (static_cast<ScriptValue>(int64_t{4294967297}) << 3) | TAG_INT,
                          (static_cast<ScriptValue>(int64_t{-4294967297}) << 3) | TAG_INT,
                          uintToValue(4294967295u),
                          d(2.5),
                          kTrueValue,
                          kUndefinedValue,
                          kNullObjectValue,
                          kNullStringValue,
                          s("12"),
                          objectToValue(foo),
                          objectToValue(bar),
                          objectToValue(baz),
                          namespaceToValue(core()->publicNamespace())};
  for (const Kind& k : kinds) {
    ScriptValue receiver = objectToValue(k.env->method()->declaringTraits() == objectT ? baz : foo);
    auto both = [&](std::vector<ScriptValue> argv) {
      argv.insert(argv.begin(), receiver);
      const BoxedRun p = runBoxed(k.env, argv, false);
      const BoxedRun g = runBoxed(k.env, argv, true);
      const ScriptValue planned = p.result, general = g.result;
      ASSERT_EQ(p.error, g.error) << k.what;
      if (!p.error.empty()) return;
      EXPECT_EQ(p.first, g.first) << k.what;
      EXPECT_EQ(p.seen, g.seen) << k.what;
      if (k.env == kinds[2].env) {
        // A converted text is a new string each time: compare the texts.
        EXPECT_EQ(p.second == 0, g.second == 0) << k.what;
        if (p.second != 0 && p.second != 0xDEAD) {
          EXPECT_EQ(utf8(reinterpret_cast<String*>(p.second)), utf8(reinterpret_cast<String*>(g.second))) << k.what;
        }
      } else {
        EXPECT_EQ(p.second, g.second) << k.what;
      }
      if (isDoubleValue(planned) && isDoubleValue(general)) {
        double x = valueDouble(planned), y = valueDouble(general);
        EXPECT_TRUE(x == y || (std::isnan(x) && std::isnan(y))) << k.what;
      } else {
        EXPECT_EQ(planned, general) << k.what;
      }
    };
    both({});
    uint32_t n = k.env->method()->getSignature()->paramCount();
    ASSERT_LE(n, 2u);
    EXPECT_NE(k.env->method()->boxedEntry(), &invokeBoxedNative) << k.what;
    EXPECT_TRUE(isBoxedNativeEntry(k.env->method()->boxedEntry())) << k.what;
    eachArgumentList(inputs, k.converting, n, both);
  }
  // The receiver word of a primitive receiver type, planned and general.
  DispatchTable* intTable = keep(DispatchTable::create(gc(), intT, objectTable, nullptr, 1));
  MethodEnv* onInt = keep(MethodEnv::create(
      gc(), native("self", {}, kIntType, &aotBridge<&receiverWord>, 0, {}, intT), scopeFor(intTable)));
  for (ScriptValue self : {intToValue(-3), d(7.9), uintToValue(4294967295u)}) {
    ScriptValue argv[1] = {self};
    ScriptValue planned = onInt->call(0, argv);
    EXPECT_EQ(planned, invokeBoxedNative(onInt, 0, argv));
  }
  EXPECT_EQ(onInt->call(0, std::vector<ScriptValue>{intToValue(-3)}.data()), intToValue(-3));
}

ScriptObject* selfWhenSet(ScriptObject* self, int32_t a, MethodEnv*) {
  gFirst = static_cast<uint64_t>(a);
  return a ? self : nullptr;
}

// A record's direct boxed call (the native form called from the boxed entry itself) against the general boxed
// entry on the same inputs, for every kind it takes in place: the same words reach the native, the same results
// and errors come back. Where the declared types are not the C++ ones' kinds (or defaults, or a debugger that
// counts native calls) the planned entry stays.
TEST_F(InvokeBoxedTest, DirectBoxedCallsAgreeWithTheGeneralEntry) {
  struct Kind {
    MethodEnv* env;
    const NativeBoxedCall* direct;
    uint32_t strings;     ///< bit i: parameter i is a String (a converted text is a new string each time)
    uint32_t converting;  ///< bit i: parameter i would run script for an object (toString, valueOf): left out
    const char* what;
  };
  auto make = [&](const char* name, std::initializer_list<uint32_t> params, uint32_t result, MethodInvoker thunk,
                  const NativeBoxedCall* direct, void* form, uint32_t strings, uint32_t converting, const char* what,
                  Traits* declarer = nullptr) {
    EXPECT_NE(direct, nullptr) << what;
    return Kind{envOf(nativeWithBoxedCall(name, params, result, thunk, direct, form, {}, declarer)), direct, strings,
                converting, what};
  };
#define QZ_DIRECT(fn) &aotBridge<&fn>, aotBoxedCall<&fn>, reinterpret_cast<void*>(&fn)
  Kind kinds[] = {
      make("ii", {kIntType, kIntType}, kIntType, QZ_DIRECT((recordTwo<int32_t, int32_t>)), 0, 6, "int, int"),
      make("ai", {0, kIntType}, 0, QZ_DIRECT((recordTwo<ScriptValue, int32_t>)), 0, 4, "*, int"),
      make("nb", {kNumberType, kBooleanType}, kNumberType, QZ_DIRECT((recordTwo<double, bool>)), 0, 2,
           "Number, Boolean"),
      make("us", {kUintType, kStringType}, kUintType, QZ_DIRECT((recordTwo<uint32_t, String*>)), 4, 6,
           "uint, String"),
      make("sn", {kStringType, kNamespaceType}, kStringType, QZ_DIRECT((recordTwo<String*, Namespace*>)), 2, 2,
           "String, Namespace"),
      make("ba", {kBooleanType, 0}, kBooleanType, QZ_DIRECT((recordTwo<bool, ScriptValue>)), 0, 0, "Boolean, *"),
      make("v", {}, kVoidType, QZ_DIRECT(nothing), 0, 0, "void"),
      make("f", {kIntType}, kFooType, QZ_DIRECT(selfWhenSet), 0, 2, "a Foo result"),
      make("r", {kIntType, kIntType}, kIntType, QZ_DIRECT((recordTwoOnAnyReceiver<int32_t, int32_t>)), 0, 6,
           "an untyped receiver", objectT),
  };
  ScriptValue inputs[] = {intToValue(7),
                          intToValue(-1),
                          intToValue(0),
                          (static_cast<ScriptValue>(int64_t{4294967297}) << 3) | TAG_INT,
                          (static_cast<ScriptValue>(int64_t{-4294967297}) << 3) | TAG_INT,
                          uintToValue(4294967295u),
                          d(2.5),
                          d(-0.0),
                          d(std::nan("")),
                          kTrueValue,
                          kFalseValue,
                          kUndefinedValue,
                          kNullObjectValue,
                          kNullStringValue,
                          s("12"),
                          objectToValue(foo),
                          namespaceToValue(core()->publicNamespace())};
  for (const Kind& k : kinds) {
    ScriptValue receiver = objectToValue(k.env->method()->declaringTraits() == objectT ? baz : foo);
    auto both = [&](std::vector<ScriptValue> argv) {
      argv.insert(argv.begin(), receiver);
      const BoxedRun p = runBoxed(k.env, argv, false);
      const BoxedRun g = runBoxed(k.env, argv, true);
      const ScriptValue direct = p.result, general = g.result;
      ASSERT_EQ(p.error, g.error) << k.what;
      if (!p.error.empty()) return;
      const uint64_t words[3] = {p.first, p.second, p.seen};
      const uint64_t generalWords[3] = {g.first, g.second, g.seen};
      for (uint32_t i = 0; i < 3; ++i) {
        if ((k.strings & (2u << i)) && words[i] && generalWords[i] && words[i] != 0xDEAD) {
          EXPECT_EQ(utf8(reinterpret_cast<String*>(words[i])), utf8(reinterpret_cast<String*>(generalWords[i])))
              << k.what;
        } else {
          EXPECT_EQ(words[i], generalWords[i]) << k.what << ", word " << i;
        }
      }
      if (isDoubleValue(direct) && isDoubleValue(general)) {
        double x = valueDouble(direct), y = valueDouble(general);
        EXPECT_TRUE(x == y || (std::isnan(x) && std::isnan(y))) << k.what;
        EXPECT_EQ(std::signbit(x), std::signbit(y)) << k.what;
      } else if (isStringValue(direct) && isStringValue(general)) {
        EXPECT_EQ(utf8(valueString(direct)), utf8(valueString(general))) << k.what;
      } else {
        EXPECT_EQ(direct, general) << k.what;
      }
    };
    both({});
    EXPECT_EQ(k.env->method()->boxedEntry(), k.direct->entry) << k.what;
    eachArgumentList(inputs, k.converting, k.env->method()->getSignature()->paramCount(), both);
  }
  // Kinds the declared types do not share, and defaults, keep the planned entry.
  MethodEnv* asNumber = envOf(nativeWithBoxedCall("ni", {kNumberType, kIntType}, kIntType,
                                                  QZ_DIRECT((recordTwo<int32_t, int32_t>))));
  MethodEnv* asObject = envOf(nativeWithBoxedCall("oa", {kObjectType, 0}, kObjectType,
                                                  QZ_DIRECT((recordTwo<ScriptValue, ScriptValue>))));
  const uint32_t nine = static_cast<uint32_t>(src->constants.size());
  src->constants.push_back(intToValue(9));
  MethodEnv* withDefault = envOf(nativeWithBoxedCall("id", {kIntType, kIntType}, kIntType,
                                                     QZ_DIRECT((recordTwo<int32_t, int32_t>)), {{nine, 0x03}}));
  // (Only its entry is looked at: its bridge reads the Number word as an int.)
  callBoxed(asNumber, {objectToValue(foo), d(2.5), intToValue(1)});
  EXPECT_EQ(callBoxed(asObject, {objectToValue(foo), kUndefinedValue, intToValue(1)}), kNullObjectValue);
  EXPECT_EQ(callBoxed(withDefault, {objectToValue(foo), intToValue(4)}), intToValue(4));
  for (MethodEnv* env : {asNumber, asObject, withDefault}) {
    EXPECT_NE(env->method()->boxedEntry(), env->method()->boxedCall()->entry);
    EXPECT_TRUE(isBoxedNativeEntry(env->method()->boxedEntry()));
  }
  // Natives of no in-place kind have no direct call.
  EXPECT_EQ(aotBoxedCall<&restCount>, nullptr);
  EXPECT_EQ(aotBoxedCall<&record<float>>, nullptr);
  EXPECT_EQ((aotBoxedCall<&recordTwo<double, ScriptObject*>>), nullptr);
  EXPECT_EQ(aotBoxedCall<&receiverWord>, nullptr);
  // A debugger counts native calls in a frame of their own: the planned entry, which calls the unboxed one.
  attachDebugger();
  MethodEnv* counted = envOf(nativeWithBoxedCall("ic", {kIntType, kIntType}, kIntType,
                                                 QZ_DIRECT((recordTwo<int32_t, int32_t>))));
  EXPECT_EQ(callBoxed(counted, {objectToValue(foo), intToValue(4), intToValue(5)}), intToValue(4));
  EXPECT_NE(counted->method()->boxedEntry(), counted->method()->boxedCall()->entry);
#undef QZ_DIRECT
}

// Natives of more parameters keep the general entry.
TEST_F(InvokeBoxedTest, WiderSignaturesKeepTheGeneralEntry) {
  MethodEnv* env = envOf(native("three", {kIntType, kIntType, kIntType}, kIntType,
                                &aotBridge<&recordTwo<int32_t, int32_t>>));
  // The bridge above reads two words: only the entry is looked at here.
  ASSERT_EQ(errorIdOf([&] { callBoxed(env, {objectToValue(foo), intToValue(1)}); }), "1063");
  EXPECT_EQ(env->method()->boxedEntry(), &invokeBoxedNative);
  EXPECT_TRUE(isBoxedNativeEntry(env->method()->boxedEntry()));
}

}  // namespace
}  // namespace qz::test

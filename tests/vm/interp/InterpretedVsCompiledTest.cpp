// The same methods written twice, as a compiled C++ body and as byte code,
// give the same results over tables of inputs.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "support/vm/ByteCodeWorld.h"
#include "support/vm/LoopSamples.h"
#include "vm/core/CallFrame.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/exec/AotSupport.h"
#include "vm/exec/NativeCall.h"

namespace qz {
namespace {

namespace loops = test::loops;

// ---- compiled bodies ----

int32_t gcd(ScriptObject*, int32_t a, int32_t b, MethodEnv*) {
  // The remainder keeps the sign of `a`, and the loop test keeps a zero divisor away from fmod.
  // For (-12, 18) the pairs run (18, -12), (-12, 6), (6, 0), giving 6. Working in doubles is exact
  // for 32-bit values and also avoids the overflow of INT_MIN % -1.
  while (b != 0) {
    int32_t r = static_cast<int32_t>(std::fmod(a, b));
    a = b;
    b = r;
  }
  return a;
}

// Both comparisons are false when NaN takes part, so a NaN `x` is returned as it is and a NaN
// bound has no effect: clamp(5, NaN, 10) gives 5.
double clamp(ScriptObject*, double x, double lo, double hi, MethodEnv*) {
  if (x < lo) return lo;
  if (x > hi) return hi;
  return x;
}

/// Calls `fn` with the null receiver: a compiled frame between two
/// interpreted ones.
ScriptValue callIt(ScriptObject*, ScriptValue fn, MethodEnv* env) {
  // The frame must live for as long as the call does. The one entry of `argv` is the receiver;
  // `fn` gets no arguments.
  AotFrame frame(env);
  ScriptValue argv[1] = {kNullObjectValue};
  return aotCallValue(frame, fn, 1, argv);
}

// ---- the same in byte code ----

const char* kGcd = R"(
      jump test
    body:
      label
      getlocal1
      getlocal2
      modulo
      convert_i
      getlocal2
      setlocal1
      setlocal2
    test:
      getlocal2
      pushbyte 0
      ifne body
      getlocal1
      returnvalue)";

// Uses the "if not less" and "if not greater" branches, which are also taken when a NaN makes the
// comparison undefined. That matches the C++ `if`s falling through; ifge in place of ifnlt would
// not branch on NaN and would return the lower bound.
const char* kClamp = R"(
      getlocal1
      getlocal2
      ifnlt notBelow
      getlocal2
      returnvalue
    notBelow:
      getlocal1
      getlocal3
      ifngt notAbove
      getlocal3
      returnvalue
    notAbove:
      getlocal1
      returnvalue)";

// Fixture that declares each method under two names, "interpreted_" and "compiled_" plus the
// common part, and loads them as one block. Tests call both through results() and compare; callIt,
// thrower and catcher serve the exception test alone.
class InterpretedVsCompiledTest : public test::ByteCodeWorld {
 protected:
  void SetUp() override {
    ByteCodeWorld::SetUp();
    stringSymbol("empty", "");
    uint32_t i = intType(), d = numberType(), s = stringType();
    both("sumTo", {.params = {i}, .ret = d}, loops::kSumTo, reinterpret_cast<void*>(&loops::sumTo),
         &aotBridge<&loops::sumTo>);
    // The byte code keeps the remainder on the operand stack while `b` moves into `a`, where the
    // C++ body needs the variable `r`. Parameter types are listed by hand and have to agree with
    // the C++ signature.
    both("gcd", {.params = {i, i}, .ret = i}, kGcd, reinterpret_cast<void*>(&gcd), &aotBridge<&gcd>);
    both("clamp", {.params = {d, d, d}, .ret = d}, kClamp, reinterpret_cast<void*>(&clamp), &aotBridge<&clamp>);
    both("repeat", {.params = {s, i}, .ret = s}, loops::kRepeat, reinterpret_cast<void*>(&loops::repeat),
         &aotBridge<&loops::repeat>);
    qname("x");
    // Type 0 is the untyped "*", so the object reaches both forms without a coercion.
    both("sumX", {.params = {0, i}, .ret = d}, loops::kSumX, reinterpret_cast<void*>(&loops::sumX),
         &aotBridge<&loops::sumX>);
    compiled("callIt", {.params = {0}}, reinterpret_cast<void*>(&callIt), &aotBridge<&callIt>);
    // thrower(): null.x; catcher(): try { callIt(thrower) } catch (e:TypeError) { return e.errorID }
    qname("thrower");
    qname("errorID");
    function("thrower", {}, "pushnull\ngetproperty x\nreturnvalue");
    // The range covers the lookups as well as the call. On entry to the handler the caught error
    // is the only value on the stack, so errorID is read straight from it, with no catch scope.
    function("catcher", {.handlers = {{"from", "to", "handler", qname("TypeError")}}}, R"(
        getlocal0
        pushscope
      from:
        findpropstrict callIt
        getlex thrower
        callproperty callIt 1
      to:
        returnvalue
      handler:
        getproperty errorID
        returnvalue)");
    load();
  }
  // One declaration serves both forms, so their arguments are coerced to the same types.
  void both(const std::string& name, const test::FunctionDecl& decl, const char* code, void* fn,
            MethodInvoker bridge) {
    function(("interpreted_" + name).c_str(), decl, code);
    compiled(("compiled_" + name).c_str(), decl, fn, bridge);
  }
  /// Both forms' results as text.
  std::pair<std::string, std::string> results(const std::string& name, Args args) {
    // Text makes NaN results comparable: "NaN" equals "NaN", while the doubles themselves would
    // never compare equal.
    return {text(callGlobal(("interpreted_" + name).c_str(), args)),
            text(callGlobal(("compiled_" + name).c_str(), args))};
  }
};

TEST_F(InterpretedVsCompiledTest, LoopsOverIntegersAgree) {
  // Zero and a negative count test the loop's entry condition; 3.9 has to become the int 3 on the
  // way in.
  for (double n : {0.0, 1.0, 10.0, 1000.0, -5.0, 3.9}) {
    auto [interpreted, compiled] = results("sumTo", {num(n)});
    EXPECT_EQ(interpreted, compiled) << "sumTo(" << n << ")";
  }
  // The pair (7, 0) never enters the loop, and (0, 7) leaves it after one round; both give 7.
  const std::pair<double, double> pairs[] = {{12, 18}, {17, 5}, {-12, 18}, {0, 7}, {7, 0}, {2147483647, 3}};
  for (auto [a, b] : pairs) {
    auto [interpreted, compiled] = results("gcd", {num(a), num(b)});
    EXPECT_EQ(interpreted, compiled) << "gcd(" << a << ", " << b << ")";
  }
}

TEST_F(InterpretedVsCompiledTest, BranchesOverNumbersAgree) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double cases[][3] = {{5, 0, 10}, {-1, 0, 10}, {11, 0, 10}, {nan, 0, 10}, {5, nan, 10}, {0.5, 0.25, 0.75}};
  for (const auto& c : cases) {
    auto [interpreted, compiled] = results("clamp", {num(c[0]), num(c[1]), num(c[2])});
    EXPECT_EQ(interpreted, compiled) << "clamp(" << c[0] << ", " << c[1] << ", " << c[2] << ")";
  }
  // Arguments are coerced on both paths alike.
  auto [interpreted, compiled] = results("clamp", {s("7"), s("x"), num(3)});
  // "7" becomes 7 and "x" becomes NaN. The lower bound then has no effect and 7 > 3 gives 3.
  EXPECT_EQ(interpreted, compiled);
}

TEST_F(InterpretedVsCompiledTest, StringBuildingAgrees) {
  for (double n : {0.0, 1.0, 5.0}) {
    auto [interpreted, compiled] = results("repeat", {s("ab"), num(n)});
    EXPECT_EQ(interpreted, compiled) << n;
  }
  auto [interpreted, compiled] = results("repeat", {num(12), num(2)});
  // A fixed expectation besides the comparison: the Number 12 must become the String "12" before
  // it is repeated.
  EXPECT_EQ(interpreted, "1212");
  EXPECT_EQ(interpreted, compiled);
}

TEST_F(InterpretedVsCompiledTest, PropertyReadsAgree) {
  ScriptValue o = 0;
  inScript([&] { o = construct(BuiltinClass::Object); });
  // One object is reused with values of different types in `x`, so both forms read an untyped
  // property and convert it while adding.
  for (ScriptValue x : {num(3), num(0.5), s("2"), kUndefinedValue}) {
    set(o, "x", x);
    auto [interpreted, compiled] = results("sumX", {o, num(4)});
    EXPECT_EQ(interpreted, compiled) << text(x);
  }
}

TEST_F(InterpretedVsCompiledTest, ExceptionsUnwindThroughInterpretedAndCompiledFramesAlike) {
  // Kept to show that unwinding restores the chain of call frames: the thrower, the compiled
  // callIt and the catcher must all be gone from it afterwards.
  CallFrame* before = core()->currentCallFrame();
  EXPECT_EQ(number(callGlobal("catcher")), 1009);
  EXPECT_EQ(core()->currentCallFrame(), before);
  // Uncaught, it leaves the compiled frame and the test's call cleanly.
  Thrown t = thrown([&] { callGlobal("callIt", {get(scriptGlobal(), "thrower")}); });
  EXPECT_EQ(t.id, 1009);
  EXPECT_EQ(core()->currentCallFrame(), before);
  // And the methods still run afterwards.
  EXPECT_EQ(number(callGlobal("catcher")), 1009);
}

}  // namespace
}  // namespace qz

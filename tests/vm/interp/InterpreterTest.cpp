// Byte code run through the verifier and the interpreter: results over
// tables of inputs, calls, exceptions and frames.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/vm/ByteCodeWorld.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/builtins/bytearray/DomainMemory.h"
#include "support/vm/LoopSamples.h"
#include "vm/core/ExecutionServices.h"
#include "vm/core/CallFrame.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/exec/NativeCall.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/StackTrace.h"
#include "memory/platform/Sampler.h"

namespace qz {
namespace {

using test::FunctionDecl;

// Runs hand-assembled byte code through the virtual machine and compares what comes back with
// known results. A test first registers the names and constants its code text refers to, then
// declares its functions, then calls load, and only after that calls the functions by their global
// names. Results are compared as text or as numbers, and failing calls by the class and id of the
// error they raise. A stack limit, sampler or debugger that a test gives the core depends on
// locals of that test, so it is taken back before the test ends.
class InterpreterTest : public test::ByteCodeWorld {};

// Type index 0 in params is the any type, so the operands arrive uncoerced and each operator has
// to choose its int, double or string behaviour at run time.
TEST_F(InterpreterTest, ArithmeticOverATableOfInputs) {
  FunctionDecl two = {.params = {0, 0}};
  function("add", two, "getlocal1\ngetlocal2\nadd\nreturnvalue");
  function("sub", two, "getlocal1\ngetlocal2\nsubtract\nreturnvalue");
  function("mul", two, "getlocal1\ngetlocal2\nmultiply\nreturnvalue");
  function("div", two, "getlocal1\ngetlocal2\ndivide\nreturnvalue");
  function("mod", two, "getlocal1\ngetlocal2\nmodulo\nreturnvalue");
  function("shl", two, "getlocal1\ngetlocal2\nlshift\nreturnvalue");
  function("ushr", two, "getlocal1\ngetlocal2\nurshift\nreturnvalue");
  function("lt", two, "getlocal1\ngetlocal2\nlessthan\nreturnvalue");
  function("eq", two, "getlocal1\ngetlocal2\nequals\nreturnvalue");
  load();
  struct Case {
    const char* fn;
    double a, b;
    const char* expected;
  };
  // Several rows sit at an edge. 2147483647 + 1 has to leave the int range instead of wrapping, a
  // zero divisor gives Infinity and not an error, and a remainder takes the sign of the dividend,
  // so -7 mod 3 is -1. Shift counts use their low five bits: 33 & 31 is 1, so shl(1, 33) is 2. The
  // unsigned shift reads -1 as 0xFFFFFFFF, whose top four bits are 15.
  const Case cases[] = {
      {"add", 2, 40, "42"},          {"add", 2147483647, 1, "2147483648"}, {"add", 0.5, 0.25, "0.75"},
      {"sub", 1, 3, "-2"},           {"mul", 1e200, 1e200, "Infinity"},    {"div", 1, 0, "Infinity"},
      {"div", 7, 2, "3.5"},          {"mod", -7, 3, "-1"},                 {"mod", 5.5, 2, "1.5"},
      {"shl", 1, 33, "2"},           {"ushr", -1, 28, "15"},               {"lt", 1, 2, "true"},
      {"lt", 2, 1, "false"},         {"eq", 3, 3, "true"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(callGlobal(c.fn, {num(c.a), num(c.b)})), c.expected) << c.fn << "(" << c.a << ", " << c.b << ")";
  }
  // Strings concatenate; a string and a number compare as numbers.
  EXPECT_EQ(text(callGlobal("add", {s("a"), num(1)})), "a1");
  // As strings, "10" would sort before "9" and the result would be true; as numbers, 10 < 9 is
  // false.
  EXPECT_EQ(text(callGlobal("lt", {s("10"), num(9)})), "false");
}

TEST_F(InterpreterTest, LookupswitchTakesTheCaseOrTheDefault) {
  stringSymbol("zero", "zero");
  stringSymbol("one", "one");
  stringSymbol("other", "other");
  // The first operand is the default label; the labels after it belong to index 0 and index 1.
  function("pick", {.params = {intType()}}, R"(
      getlocal1
      lookupswitch dflt c0 c1
    c0:
      pushstring zero
      returnvalue
    c1:
      pushstring one
      returnvalue
    dflt:
      pushstring other
      returnvalue)");
  load();
  // 2 is one past the last case and -1 lies below the first. Both must reach the default, so the
  // range check has to hold on the negative side too.
  const std::pair<double, const char*> cases[] = {{0, "zero"}, {1, "one"}, {2, "other"}, {-1, "other"}};
  for (auto [in, out] : cases) EXPECT_EQ(text(callGlobal("pick", {num(in)})), out) << in;
}

TEST_F(InterpreterTest, OptionalParametersAndTheRestArray) {
  // f(a, b = 7, ...rest): a + b + rest.length
  uint32_t seven = w.intConst(7);
  qname("length");
  // Options belong to the trailing parameters: one option for two parameters makes b optional and
  // leaves a required. The rest array takes the local after the declared parameters, here local 3.
  function("f", {.params = {0, 0}, .flags = abcgen::kNeedRest, .options = {{seven, abcgen::ConstKind::Int}}}, R"(
      getlocal1
      getlocal2
      add
      getlocal3
      getproperty length
      add
      returnvalue)");
  load();
  // With b left out the sum is 1 + 7 + 0 = 8. With four arguments it is 1 + 2 + 2 = 5, because
  // only the last two land in the rest array.
  EXPECT_EQ(number(callGlobal("f", {num(1)})), 8);
  EXPECT_EQ(number(callGlobal("f", {num(1), num(2)})), 3);
  EXPECT_EQ(number(callGlobal("f", {num(1), num(2), num(0), num(0)})), 5);
  // The rest array accepts any number of extras, but a has no default, so a call without arguments
  // is still an argument count error.
  Thrown t = thrown([&] { callGlobal("f"); });
  EXPECT_EQ(t.id, 1063) << t.message;
}

// Math stays on the operand stack beneath the nested call and becomes the receiver of max once
// twice has left its result. f(3) compares 6 with 10 and gives 10; f(30) compares 60 with 10 and
// gives 60.
TEST_F(InterpreterTest, ScriptFunctionsCallEachOtherAndTheBuiltins) {
  qname("twice");
  qname("Math");
  qname("max");
  function("twice", {.params = {0}}, "getlocal1\ngetlocal1\nadd\nreturnvalue");
  // Math.max(twice(x), 10)
  function("f", {.params = {0}}, R"(
      getlocal0
      pushscope
      getlex Math
      findpropstrict twice
      getlocal1
      callproperty twice 1
      pushbyte 10
      callproperty max 2
      returnvalue)");
  load();
  EXPECT_EQ(number(callGlobal("f", {num(3)})), 10);
  EXPECT_EQ(number(callGlobal("f", {num(30)})), 60);
}

// newobject takes one name and value pair from the stack, newarray three values. For x = 4 the
// property read gives 4 and the array length 3, which add up to 7.
TEST_F(InterpreterTest, ObjectsAndArraysAreBuiltAndRead) {
  qname("a");
  qname("length");
  stringSymbol("key", "a");
  // {a: x}.a + [x, x, x].length
  function("f", {.params = {0}}, R"(
      pushstring key
      getlocal1
      newobject 1
      getproperty a
      getlocal1
      getlocal1
      getlocal1
      newarray 3
      getproperty length
      add
      returnvalue)");
  load();
  EXPECT_EQ(number(callGlobal("f", {num(4)})), 7);
}

TEST_F(InterpreterTest, AHandlerCatchesWithAnEmptyScopeStackAndTheExceptionAlone) {
  qname("TypeError");
  qname("x");
  // try { null.x } catch (e:TypeError) { return e.errorID }
  qname("errorID");
  // The handler neither pushes a scope nor drops leftovers: its first instruction reads errorID
  // from the top of the stack. That works only if the interpreter has cleared the operand stack
  // and left the exception as its single entry.
  function("f", {.handlers = {{"from", "to", "handler", qname("TypeError")}}}, R"(
      getlocal0
      pushscope
    from:
      pushnull
      getproperty x
    to:
      returnvalue
    handler:
      getproperty errorID
      returnvalue)");
  load();
  EXPECT_EQ(number(callGlobal("f")), 1009);
}

TEST_F(InterpreterTest, AnUncaughtExceptionLeavesThroughEveryFrame) {
  qname("inner");
  qname("x");
  // outer catches only RangeError; inner's TypeError passes through both.
  function("inner", {}, "pushnull\ngetproperty x\nreturnvalue");
  function("outer", {.handlers = {{"from", "to", "handler", qname("RangeError")}}}, R"(
      getlocal0
      pushscope
    from:
      findpropstrict inner
      callproperty inner 0
    to:
      returnvalue
    handler:
      returnvalue)");
  load();
  // The frame chain is remembered before the call and compared afterwards. A frame that failed to
  // unlink itself while the exception passed through would leave the core pointing at a dead
  // frame.
  CallFrame* before = core()->currentCallFrame();
  Thrown t = thrown([&] { callGlobal("outer"); });
  EXPECT_EQ(t.className, "TypeError");
  EXPECT_EQ(t.id, 1009);
  EXPECT_EQ(core()->currentCallFrame(), before);
}

TEST_F(InterpreterTest, ThrowAndCatchAnyValue) {
  stringSymbol("boom", "boom");
  // A handler given without a type name catches whatever is thrown, here a plain String and not an
  // Error. The code after the to label would return null, so getting "boom" shows that the handler
  // ran.
  function("f", {.handlers = {{"from", "to", "handler"}}}, R"(
    from:
      pushstring boom
      throw
    to:
      pushnull
      returnvalue
    handler:
      returnvalue)");
  load();
  EXPECT_EQ(text(callGlobal("f")), "boom");
}

// The functions return their untyped argument unchanged, so the conversion comes from the declared
// return type alone: 3.75 is cut to 3 for int, 5 becomes a String, and "2.5" is parsed as a
// Number.
TEST_F(InterpreterTest, ReturnValuesAreCoercedToTheDeclaredType) {
  function("toInt", {.params = {0}, .ret = intType()}, "getlocal1\nreturnvalue");
  function("toString", {.params = {0}, .ret = stringType()}, "getlocal1\nreturnvalue");
  function("toNumber", {.params = {0}, .ret = numberType()}, "getlocal1\nreturnvalue");
  load();
  EXPECT_EQ(text(callGlobal("toInt", {num(3.75)})), "3");
  EXPECT_EQ(text(callGlobal("toString", {num(5)})), "5");
  EXPECT_EQ(text(callGlobal("toNumber", {s("2.5")})), "2.5");
}

TEST_F(InterpreterTest, RestWinsOverArgumentsWhenAMethodAsksForBoth) {
  qname("length");
  // With one declared parameter the extra array lands in local 2, whichever of the two flags
  // supplies it, so its length tells which one won.
  function("f", {.params = {0}, .flags = abcgen::kNeedRest | abcgen::kNeedArguments},
           "getlocal2\ngetproperty length\nreturnvalue");
  load();
  // The rest Array holds the two extras; an arguments object would hold three.
  EXPECT_EQ(number(callGlobal("f", {num(1), num(2), num(3)})), 2);
}

// The first jump goes forward to test, and the jump there goes back to top, where the pending
// interrupt is raised. The handler's range ends at afterLabel and so leaves out the jump itself.
// Catching the interrupt therefore needs the handler search to use the position of the target,
// top.
TEST_F(InterpreterTest, AnInterruptAtABackwardBranchIsMatchedAgainstTheBranchTarget) {
  stringSymbol("caught", "caught");
  // The handler covers the loop's label only, not the jump that loops.
  function("spin", {.handlers = {{"top", "afterLabel", "handler"}}}, R"(
      jump test
    top:
      label
    afterLabel:
      nop
    test:
      jump top
    handler:
      pushstring caught
      returnvalue)");
  load();
  // The request has to be made before the call: the loop has no exit of its own, and the interrupt
  // is what ends it.
  core()->requestInterrupt(1);
  EXPECT_EQ(text(callGlobal("spin")), "caught");
}

TEST_F(InterpreterTest, DomainMemoryAccessesAreBoundsChecked) {
  function("load32", {.params = {intType()}}, "getlocal1\nli32\nreturnvalue");
  // A store takes the value first and the address on top of it, which is why local 2 is pushed
  // before local 1.
  function("store8", {.params = {intType(), intType()}}, R"(
      getlocal2
      getlocal1
      si8
      getlocal1
      li8
      returnvalue)");
  load();
  // A four-byte load at 1020 ends exactly at 1024, the size of the memory, and passes. At 1021 it
  // would need byte 1024, one too many. The negative address must fail as well and not wrap into
  // range.
  EXPECT_EQ(number(callGlobal("load32", {num(1020)})), 0);
  Thrown t = thrown([&] { callGlobal("load32", {num(1021)}); });
  EXPECT_EQ(t.className, "RangeError");
  EXPECT_EQ(t.id, 1506);
  EXPECT_EQ(thrown([&] { callGlobal("load32", {num(-4)}); }).id, 1506);
  // Stores truncate, 8-bit loads zero-extend.
  EXPECT_EQ(number(callGlobal("store8", {num(7), num(0x1FF)})), 0xFF);
}

// With a byte array bound as the domain's memory, the memory operations and
// the script's compare-and-swap reach the array's bytes, within its length.
TEST_F(InterpreterTest, DomainMemoryOfABoundArrayWithItsCompareAndSwap) {
  // The function lives in a package namespace, not the public one, so its name is built with that
  // namespace spelled out.
  symbol("casi32", w.qname(abcgen::NsKind::Package, "pryle.intrinsics.memory", "casi32"));
  function("load32", {.params = {intType()}}, "getlocal1\nli32\nreturnvalue");
  function("store32", {.params = {intType(), intType()}}, "getlocal2\ngetlocal1\nsi32\nreturnvoid");
  // The arguments are address, expected value and new value. The result is the word found at the
  // address, whether or not the swap took place.
  function("cas", {.params = {intType(), intType(), intType()}}, R"(
      getlocal0
      pushscope
      findpropstrict casi32
      getlocal1
      getlocal2
      getlocal3
      callproperty casi32 3
      returnvalue)");
  load();
  ScriptValue memory = construct(BuiltinClass::ByteArray);
  set(memory, "length", num(4096));
  bool bound = false;
  // Binding goes through inScript, and its result is carried out in a local so that the assertion
  // can run outside the lambda.
  inScript([&] { bound = bindDomainMemory(domainEnvironment(), ByteArrayObject::ofValue(memory)); });
  ASSERT_TRUE(bound);
  callGlobal("store32", {num(4092), num(77)});
  int32_t word = 0;
  // Reading the array's own bytes shows that the store reached the array and not some separate
  // buffer. 4092 is the last address where four bytes fit into 4096. The comparison with 77 takes
  // the host to be little-endian, as the stored word is.
  std::memcpy(&word, ByteArrayObject::ofValue(memory)->core().bytes() + 4092, 4);
  EXPECT_EQ(word, 77);
  // The first swap finds 77, returns it and writes 5, which the load confirms. The second still
  // expects 77 but finds 5, so it returns 5 and does not swap.
  EXPECT_EQ(number(callGlobal("cas", {num(4092), num(77), num(5)})), 77);
  EXPECT_EQ(number(callGlobal("load32", {num(4092)})), 5);
  EXPECT_EQ(number(callGlobal("cas", {num(4092), num(77), num(9)})), 5);
  // 4093 + 4 and 4094 + 4 both pass 4096, so the load and the swap must each check the whole word
  // and not just its first byte.
  EXPECT_EQ(thrown([&] { callGlobal("load32", {num(4093)}); }).id, 1506);
  EXPECT_EQ(thrown([&] { callGlobal("cas", {num(4094), num(0), num(1)}); }).id, 1506);
  // Unbound: the domain's own 1024 bytes again.
  inScript([&] { bound = bindDomainMemory(domainEnvironment(), nullptr); });
  // Address 1024 was inside the bound array and is now just past the end. The load at 1020 finds
  // 0, since the earlier stores went to the array.
  EXPECT_EQ(thrown([&] { callGlobal("load32", {num(1024)}); }).id, 1506);
  EXPECT_EQ(number(callGlobal("load32", {num(1020)})), 0);
}

TEST_F(InterpreterTest, NamesWithRunTimePartsAreCompletedFromTheStack) {
  // late fixes the namespace set and takes only its name from the stack. both takes namespace and
  // name, with the namespace pushed first and the name on top.
  symbol("late", w.multinameL(w.nsSet({pubNs})));
  symbol("both", w.rtqnameL());
  symbol("pub", pubNs);
  stringSymbol("length", "length");
  function("callLate", {.params = {0, 0}}, "getlocal1\ngetlocal2\ncallproperty late 0\nreturnvalue");
  function("getLate", {.params = {0, 0}}, "getlocal1\ngetlocal2\ngetproperty late\nreturnvalue");
  function("setLate", {.params = {0, 0, 0}}, R"(
      getlocal1
      getlocal2
      getlocal3
      setproperty late
      getlocal1
      getlocal2
      getproperty late
      returnvalue)");
  function("lengthOf", {.params = {0}}, "getlocal1\npushnamespace pub\npushstring length\ngetproperty both\nreturnvalue");
  load();
  EXPECT_EQ(text(callGlobal("callLate", {s("abc"), s("toUpperCase")})), "ABC");
  // The run-time name need not be a string: the number 1 selects an element, so [5, 6] gives 6.
  EXPECT_EQ(text(callGlobal("getLate", {array({num(5), num(6)}), num(1)})), "6");
  ScriptValue a = array({num(1)});
  // Storing at index 3 of a one-element array has to grow it, so its length becomes 4.
  EXPECT_EQ(text(callGlobal("setLate", {a, num(3), s("x")})), "x");
  EXPECT_EQ(number(get(a, "length")), 4);
  EXPECT_EQ(number(callGlobal("lengthOf", {array({num(1), num(2), num(3)})})), 3);
}

TEST_F(InterpreterTest, EndlessRecursionRaisesStackOverflow) {
  qname("again");
  function("again", {}, "getlocal0\npushscope\nfindpropstrict again\ncallproperty again 0\nreturnvalue");
  load();
  // The embedding gives the core its stack limit; here 512 KB below this frame.
  char here;
  // The subtraction relies on a stack that grows towards lower addresses. The limit leaves room
  // for many nested calls but trips before the real stack runs out.
  core()->setStackLimit(reinterpret_cast<uintptr_t>(&here) - 512 * 1024);
  Thrown t = thrown([&] { callGlobal("again"); });
  // The limit was derived from this frame, so it is cleared before anything else runs on the core.
  core()->setStackLimit(0);
  EXPECT_EQ(t.id, 1023) << t.valueText;
}

TEST_F(InterpreterTest, FloatsAboveTheFloatVersion) {
  // The block has to declare this version for the float constants and convert_f below to be
  // accepted.
  w.setVersion(abcgen::AbcWriter::kVersion47_16);
  symbol("a", w.floatConst(1.5f));
  symbol("b", w.floatConst(2.25f));
  function("sum", {}, "pushfloat a\npushfloat b\nadd\nreturnvalue");
  function("toFloat", {.params = {0}}, "getlocal1\nconvert_f\nreturnvalue");
  load();
  EXPECT_EQ(text(callGlobal("sum")), "3.75");
  // 2^24 + 1 has no float form: it rounds to 2^24.
  EXPECT_EQ(text(callGlobal("toFloat", {num(16777217)})), "16777216");
}

TEST_F(InterpreterTest, TwoFloatsGiveAFloatAboveTheFloatVersion) {
  w.setVersion(abcgen::AbcWriter::kVersion47_16);
  const float a = 0.1f, b = 0.3f;
  symbol("a", w.floatConst(a));
  symbol("b", w.floatConst(b));
  struct Case {
    const char* op;
    float expected;
  };
  // The expected values are computed in float by the host. For modulo the operands are swapped,
  // because a is smaller than b and a mod b would just be a again.
  const Case cases[] = {{"add", a + b},           {"subtract", a - b}, {"multiply", a * b},
                        {"divide", a / b},        {"modulo", std::fmod(b, a)}, {"increment", a + 1.0f},
                        {"decrement", a - 1.0f}};
  int n = 0;
  for (const Case& c : cases) {
    std::string name = "f" + std::to_string(n++);
    std::string op = c.op;
    // Increment and decrement take one operand, modulo pushes b before a, and the other operators
    // push a before b.
    std::string code = op == "increment" || op == "decrement" ? "pushfloat a\n" + op
                       : op == "modulo"                        ? "pushfloat b\npushfloat a\nmodulo"
                                                               : "pushfloat a\npushfloat b\n" + op;
    function(name.c_str(), {}, code + "\nreturnvalue");
    symbol(name + "_expected", w.floatConst(c.expected));
    // A companion function returns the expected float as a constant. Both sides then pass through
    // the same float printing, and the comparison does not depend on how many digits that shows.
    function((name + "_expected").c_str(), {}, "pushfloat " + name + "_expected\nreturnvalue");
  }
  // A float and a Number give a Number.
  symbol("half", w.doubleConst(0.5));
  function("mixed", {}, "pushfloat a\npushdouble half\nsubtract\nreturnvalue");
  load();
  for (int i = 0; i < n; ++i) {
    std::string name = "f" + std::to_string(i);
    EXPECT_EQ(text(callGlobal(name.c_str())), text(callGlobal((name + "_expected").c_str()))) << cases[i].op;
  }
  // 0.1f widened to a double is 0.10000000149011612, and subtracting 0.5 leaves this value. A
  // float result could not hold that many digits.
  EXPECT_EQ(text(callGlobal("mixed")), "-0.3999999985098839");
}

TEST_F(InterpreterTest, ConditionalBranchesOverATableOfInputs) {
  const char* ops[] = {"ifeq", "ifne", "iflt", "ifnlt", "ifle", "ifnle", "ifgt", "ifngt", "ifge", "ifnge",
                       "ifstricteq", "ifstrictne"};
  for (const char* op : ops) {
    // Each function is named after its opcode and returns true if the branch was taken, false if
    // it fell through.
    function(op, {.params = {0, 0}}, std::string("getlocal1\ngetlocal2\n") + op +
                                         " yes\npushfalse\nreturnvalue\nyes: pushtrue\nreturnvalue");
  }
  load();
  const double nan = std::nan("");
  struct Case {
    ScriptValue a, b;
    const char* taken;  ///< one digit per op, in the order of `ops`
  };
  // A row reads from left to right in the order of ops. For 1.5 and 2.5 the digits start 0 for
  // ifeq, 1 for ifne, 1 for iflt and 0 for ifnlt. The NaN row shows that ifnlt is not the same as
  // ifge: the first branches, the second does not.
  const Case cases[] = {
      {num(1.5), num(2.5), "011010010101"},  // two doubles
      {num(2.5), num(2.5), "100110011010"},
      {num(nan), num(1.5), "010101010101"},  // NaN: only the negated forms are taken
      {num(3), num(2), "010101101001"},      // two ints
      {num(2), num(2.5), "011010010101"},    // an int and a double
      {s("2"), num(2), "100110011001"},      // equal, but not strictly
  };
  for (const Case& c : cases) {
    std::string taken;
    for (const char* op : ops) taken += valueToBoolean(callGlobal(op, {c.a, c.b})) ? '1' : '0';
    EXPECT_EQ(taken, c.taken) << text(c.a) << ", " << text(c.b);
  }
}

/// Counts the samples it is asked to take.
class CountingSampler : public Sampler {
 public:
  void recordAllocation(const void*, size_t) override {}
  void recordFree(const void*, size_t) override {}
  // Allocation events are dropped above; the samples counted here are the ones the core asks for.
  void recordSample() override { ++samples; }
  int samples = 0;
};

TEST_F(InterpreterTest, ABackwardBranchTakesTheSamplesThatAreDue) {
  // The loop function branches backwards while it sums, whereas straight runs from start to end
  // without a branch. Only the first therefore passes a point where a due sample is taken.
  function("loop", {.params = {intType()}, .ret = numberType()}, test::loops::kSumTo);
  function("straight", {}, "pushbyte 1\npop\nreturnvoid");
  load();
  CountingSampler sampler;
  sampler.setSampling(true);
  core()->setSampler(&sampler);
  // The sampler and the core each have their own sampling switch, and both are on for the first
  // half of the test.
  core()->setSampling(true);
  sampler.markSampleDue();
  callGlobal("straight");
  EXPECT_TRUE(sampler.sampleDue());
  callGlobal("loop", {num(3)});
  EXPECT_FALSE(sampler.sampleDue());
  // Taking the sample also clears the due mark. The count is a lower bound, so the test does not
  // fix how many samples one run takes.
  EXPECT_GE(sampler.samples, 1);
  // Not sampling: nothing is taken.
  core()->setSampling(false);
  // The sampler's own switch is still on here. The core's switch alone has to keep the mark
  // untouched.
  sampler.markSampleDue();
  callGlobal("loop", {num(3)});
  EXPECT_TRUE(sampler.sampleDue());
  // The sampler is a local, so the core must let go of it before it is destroyed.
  core()->setSampler(nullptr);
}

// Native body of probe: reports the line held by the current stack node, or -1 if there is no
// node.
int32_t probeLine(ScriptObject*, MethodEnv* env) {
  StackTraceNode* node = env->core()->currentStackNode();
  return node ? node->line() : -1;
}

TEST_F(InterpreterTest, DebugLinesReachTheFramesOwnNode) {
  compiled("probe", {.ret = intType()}, reinterpret_cast<void*>(&probeLine), &aotBridge<&probeLine>);
  qname("probe");
  const char* code = R"(
      getlocal0
      pushscope
      debugline 12
      findpropstrict probe
      callproperty probe 0
      returnvalue)";
  function("f", {}, code);
  function("g", {}, "getlocal0\npushscope\ndebugline 30\nfindpropstrict f\ncallproperty f 0\nreturnvalue");
  load();
  // Without a debugger the frame has no node: the line goes nowhere.
  EXPECT_EQ(number(callGlobal("f")), -1);
  // From here on frames have a stack node, so the same function now reports its line.
  showMessageTexts();
  EXPECT_EQ(number(callGlobal("f")), 12);
  // Called from another interpreted frame: each keeps its own line.
  EXPECT_EQ(number(callGlobal("g")), 12);
}

// A block whose code carries debug file records says so to the core once
// its code is verified (System.containsDebugInfo reads the flag); code
// without them leaves it clear.
TEST_F(InterpreterTest, DebugFileRecordsMarkTheCore) {
  stringSymbol("file", "a.as");
  function("plain", {}, "debugline 5\npushbyte 1\nreturnvalue");
  function("f", {}, "debugfile file\ndebugline 5\npushbyte 1\nreturnvalue");
  load();
  EXPECT_EQ(number(callGlobal("plain")), 1);
  // f is already loaded at this point, yet the flag is clear, because a function is verified at
  // its first call. For that reason plain has to be called before f.
  EXPECT_FALSE(core()->containsDebugInfo());
  EXPECT_EQ(number(callGlobal("f")), 1);
  EXPECT_TRUE(core()->containsDebugInfo());
}

// What a debugger hears of interpreted frames: entry, the source position,
// and the exit of a frame that returns; a frame that throws is left silently.
// The names are copied as heard: the events live in memory the collector
// does not scan.
struct PositionDebugger : VmDebugger {
  // Exceptions add no event, so a throwing frame shows up as an entry without an exit.
  bool onException(ThrownValue*, bool) override { return false; }
  void onMethodEntry(MethodEnv* env) override { events.push_back({'>', copy(env->method()->cachedName())}); }
  void onMethodExit(MethodEnv* env) override { events.push_back({'<', copy(env->method()->cachedName())}); }
  void onLine(int32_t line) override { events.push_back({'L', std::to_string(line)}); }
  void onFile(String* file) override { events.push_back({'F', copy(file)}); }
  // A missing name or file is recorded as a marker text, so the event is still kept.
  static std::string copy(String* s) { return s ? std::string(Utf8StringCopy(s).c_str()) : "<null>"; }
  struct Event {
    // '>' is an entry, '<' an exit, 'L' a line and 'F' a file.
    char kind;
    std::string text;
  };
  std::vector<Event> events;
};

TEST_F(InterpreterTest, TheDebuggerHearsFramesAndSourcePositions) {
  stringSymbol("file", "a.as");
  qname("x");
  function("f", {}, "debugfile file\ndebugline 5\npushbyte 1\nreturnvalue");
  function("fails", {}, "debugline 3\npushnull\ngetproperty x\nreturnvalue");
  PositionDebugger debugger;
  core()->setDebugger(&debugger);
  load();
  // Turns the events since the last call into one string and empties the list, so each expectation
  // sees only the call before it.
  auto heard = [&] {
    std::string out;
    // The test's own methods and positions (not the natives an error's
    // making runs).
    for (const PositionDebugger::Event& e : debugger.events) {
      // rfind with position 0 is a prefix test. Entries and exits outside global/ are skipped;
      // line and file events pass unfiltered.
      if ((e.kind == '>' || e.kind == '<') && e.text.rfind("global/", 0) != 0) continue;
      out += e.kind + e.text + " ";
    }
    debugger.events.clear();
    return out;
  };
  EXPECT_EQ(number(callGlobal("f")), 1);
  EXPECT_EQ(heard(), ">global/f Fa.as L5 <global/f ");
  EXPECT_TRUE(thrown([&] { callGlobal("fails"); }).thrown);
  EXPECT_EQ(heard(), ">global/fails L3 ");
  // After this the function must still run, but no event may reach the debugger.
  core()->setDebugger(nullptr);
  EXPECT_EQ(number(callGlobal("f")), 1);
  EXPECT_EQ(heard(), "");
}

// construct takes the class as a value from the stack, while constructprop looks it up by name on
// an object. Losing an argument would show in the text: Array with the single argument 7 is an
// empty array of length 7, not a list holding 7.
TEST_F(InterpreterTest, ConstructorsReceiveEveryArgument) {
  qname("Array");
  function("byValue", {}, R"(
      getlocal0
      pushscope
      getlex Array
      pushbyte 7
      pushbyte 8
      construct 2
      returnvalue)");
  function("byName", {}, R"(
      getlocal0
      pushscope
      findpropstrict Array
      pushbyte 7
      pushbyte 8
      constructprop Array 2
      returnvalue)");
  load();
  EXPECT_EQ(text(callGlobal("byValue")), "7,8");
  EXPECT_EQ(text(callGlobal("byName")), "7,8");
}

TEST_F(InterpreterTest, AnIntReturnedAsNumberStaysAnInt) {
  function("f", {.ret = numberType()}, "pushbyte 5\nreturnvalue");
  load();
  // Comparing text would not tell the two apart, since 5 prints the same as an int and as a
  // double, so the representation itself is tested.
  EXPECT_TRUE(isIntValue(callGlobal("f")));
}

}  // namespace
}  // namespace qz

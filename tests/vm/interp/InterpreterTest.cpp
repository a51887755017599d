// Byte code run through the verifier and the interpreter: results over
// tables of inputs, calls, exceptions and frames.

#include <gtest/gtest.h>

#include <string>

#include "support/vm/ByteCodeWorld.h"
#include "vm/core/CallFrame.h"
#include "vm/core/VmCore.h"

namespace qz {
namespace {

using test::FunctionDecl;

class InterpreterTest : public test::ByteCodeWorld {};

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
  EXPECT_EQ(text(callGlobal("lt", {s("10"), num(9)})), "false");
}

TEST_F(InterpreterTest, LookupswitchTakesTheCaseOrTheDefault) {
  stringSymbol("zero", "zero");
  stringSymbol("one", "one");
  stringSymbol("other", "other");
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
  const std::pair<double, const char*> cases[] = {{0, "zero"}, {1, "one"}, {2, "other"}, {-1, "other"}};
  for (auto [in, out] : cases) EXPECT_EQ(text(callGlobal("pick", {num(in)})), out) << in;
}

TEST_F(InterpreterTest, OptionalParametersAndTheRestArray) {
  // f(a, b = 7, ...rest): a + b + rest.length
  uint32_t seven = w.intConst(7);
  qname("length");
  function("f", {.params = {0, 0}, .flags = abcgen::kNeedRest, .options = {{seven, abcgen::ConstKind::Int}}}, R"(
      getlocal1
      getlocal2
      add
      getlocal3
      getproperty length
      add
      returnvalue)");
  load();
  EXPECT_EQ(number(callGlobal("f", {num(1)})), 8);
  EXPECT_EQ(number(callGlobal("f", {num(1), num(2)})), 3);
  EXPECT_EQ(number(callGlobal("f", {num(1), num(2), num(0), num(0)})), 5);
  Thrown t = thrown([&] { callGlobal("f"); });
  EXPECT_EQ(t.id, 1063) << t.message;
}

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
  CallFrame* before = core()->currentCallFrame();
  Thrown t = thrown([&] { callGlobal("outer"); });
  EXPECT_EQ(t.className, "TypeError");
  EXPECT_EQ(t.id, 1009);
  EXPECT_EQ(core()->currentCallFrame(), before);
}

TEST_F(InterpreterTest, ThrowAndCatchAnyValue) {
  stringSymbol("boom", "boom");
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
  function("f", {.params = {0}, .flags = abcgen::kNeedRest | abcgen::kNeedArguments},
           "getlocal2\ngetproperty length\nreturnvalue");
  load();
  // The rest Array holds the two extras; an arguments object would hold three.
  EXPECT_EQ(number(callGlobal("f", {num(1), num(2), num(3)})), 2);
}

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
  core()->requestInterrupt(1);
  EXPECT_EQ(text(callGlobal("spin")), "caught");
}

TEST_F(InterpreterTest, DomainMemoryAccessesAreBoundsChecked) {
  function("load32", {.params = {intType()}}, "getlocal1\nli32\nreturnvalue");
  function("store8", {.params = {intType(), intType()}}, R"(
      getlocal2
      getlocal1
      si8
      getlocal1
      li8
      returnvalue)");
  load();
  EXPECT_EQ(number(callGlobal("load32", {num(1020)})), 0);
  Thrown t = thrown([&] { callGlobal("load32", {num(1021)}); });
  EXPECT_EQ(t.className, "RangeError");
  EXPECT_EQ(t.id, 1506);
  EXPECT_EQ(thrown([&] { callGlobal("load32", {num(-4)}); }).id, 1506);
  // Stores truncate, 8-bit loads zero-extend.
  EXPECT_EQ(number(callGlobal("store8", {num(7), num(0x1FF)})), 0xFF);
}

TEST_F(InterpreterTest, NamesWithRunTimePartsAreCompletedFromTheStack) {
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
  EXPECT_EQ(text(callGlobal("getLate", {array({num(5), num(6)}), num(1)})), "6");
  ScriptValue a = array({num(1)});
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
  core()->setStackLimit(reinterpret_cast<uintptr_t>(&here) - 512 * 1024);
  Thrown t = thrown([&] { callGlobal("again"); });
  core()->setStackLimit(0);
  EXPECT_EQ(t.id, 1023) << t.valueText;
}

TEST_F(InterpreterTest, FloatsAboveTheFloatVersion) {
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
  EXPECT_TRUE(isIntValue(callGlobal("f")));
}

}  // namespace
}  // namespace qz

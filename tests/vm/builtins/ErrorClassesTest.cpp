// The Error classes: construction, names and texts, errorID, getErrorMessage,
// throwError and stack traces.
#include <gtest/gtest.h>

#include <string>

#include "support/vm/BuiltinWorld.h"
#include "vm/core/ScriptValue.h"
#include "vm/core/VmCore.h"
#include "vm/runtime/TryFrame.h"
#include "vm/builtins/error/ErrorObject.h"

namespace qz {
namespace {

// Checks the Error classes through script-level calls, then through the native objects behind
// them. Each test builds its errors with the fixture's construct and reads them back with get and
// call, so the first tests see what script would see. The trace tests go lower: they switch the
// stack trace behavior flag around a construction and compare the StackTrace pointers held by
// ErrorObject and ThrownValue. No state is shared between the tests by this class, which adds
// nothing to its base.
class ErrorClassesTest : public test::BuiltinWorld {};

TEST_F(ErrorClassesTest, ConstructionSetsMessageIdAndName) {
  struct Case {
    BuiltinClass c;
    const char* message;
    // A double because errorID is read back through number() and compared as one.
    double id;
    const char* name;
    const char* text;
  } cases[] = {
      {BuiltinClass::Error, "x", 5, "Error", "Error: x"},
      {BuiltinClass::TypeError, "y", 0, "TypeError", "TypeError: y"},
      {BuiltinClass::RangeError, "r", 3, "RangeError", "RangeError: r"},
      {BuiltinClass::ArgumentError, "a", 0, "ArgumentError", "ArgumentError: a"},
      // The pryle.errors classes keep the name the Error constructor copied.
      {BuiltinClass::IOError, "z", 0, "Error", "Error: z"},
      {BuiltinClass::EOFError, "e", 2, "Error", "Error: e"},
      {BuiltinClass::IllegalOperationError, "i", 0, "Error", "Error: i"},
  };
  for (const Case& c : cases) {
    ScriptValue e = construct(c.c, {s(c.message), num(c.id)});
    EXPECT_EQ(text(get(e, "message")), c.message);
    EXPECT_EQ(number(get(e, "errorID")), c.id) << c.text;
    EXPECT_EQ(text(get(e, "name")), c.name);
    EXPECT_EQ(text(call(e, "toString")), c.text);
  }
}

TEST_F(ErrorClassesTest, EmptyAndNullMessages) {
  ScriptValue e = construct(BuiltinClass::Error);
  EXPECT_EQ(text(get(e, "message")), "");
  // With an empty message toString gives the name alone, without the colon and space.
  EXPECT_EQ(text(call(e, "toString")), "Error");
  set(e, "message", kNullObjectValue);
  // Null is not treated as empty: it is converted to text, so the separator comes back.
  EXPECT_EQ(text(call(e, "toString")), "Error: null");
}

TEST_F(ErrorClassesTest, MessagesWithoutADebuggerAreTheNumberOnly) {
  EXPECT_EQ(text(call(classValue(BuiltinClass::Error), "getErrorMessage", {num(1009)})), "Error #1009");
  Thrown t = thrown([&] {
    // The first argument picks the class to throw and the second its id; "a" and "b" are message
    // arguments and must leave no mark on the text.
    call(classValue(BuiltinClass::Error), "throwError", {classValue(BuiltinClass::TypeError), num(1034), s("a"), s("b")});
  });
  EXPECT_EQ(t.className, "TypeError");
  EXPECT_EQ(t.id, 1034);
  EXPECT_EQ(t.message, "Error #1034");
}

TEST_F(ErrorClassesTest, StackTracesFollowTheCallingCodesFlag) {
  ScriptValue e = construct(BuiltinClass::Error, {s("x")});
  bool traces = false;
  // Either the flag or an attached debugger is enough for a trace, so the expectation is chosen at
  // run time.
  inScript([&] { traces = (core()->currentBehaviorFlags() & kStackTraceBehaviorFlag) != 0 || core()->debugger(); });
  ScriptValue trace = call(e, "getStackTrace");
  if (traces) {
    // rfind from position 0 can match only at the start, so this is a prefix test: the error's
    // text and a newline come first, and the frames after them are left unchecked.
    EXPECT_EQ(text(trace).rfind("Error: x\n", 0), 0u) << text(trace);
  } else {
    EXPECT_TRUE(isNullValue(trace));
  }
}

TEST_F(ErrorClassesTest, ThrownValuesTakeTheTraceOfTheirError) {
  // An Error made while traces are off carries none.
  ScriptValue untraced = kUndefinedValue;
  // The first argument holds the flags to turn on, the second those to turn off.
  withBehaviorFlags(0, kStackTraceBehaviorFlag, [&] { untraced = construct(BuiltinClass::Error, {s("a")}); });
  ASSERT_NE(ErrorObject::ofValue(untraced), nullptr);
  ASSERT_EQ(ErrorObject::ofValue(untraced)->stackTrace(), nullptr);
  withBehaviorFlags(kStackTraceBehaviorFlag, 0, [&] {
    ScriptValue traced = construct(BuiltinClass::TypeError, {s("b")});
    StackTrace* own = ErrorObject::ofValue(traced)->stackTrace();
    ASSERT_NE(own, nullptr);
    inScript([&] {
      // Proves that a trace can be captured at this point; otherwise the null trace expected of
      // the untraced error below would show nothing.
      ASSERT_NE(core()->captureStackTrace(), nullptr);
      // An Error's record has the Error's trace, none included; any other
      // value is traced where it is thrown.
      ThrownValue* ofUntraced = ThrownValue::create(core(), untraced);
      EXPECT_EQ(ofUntraced->value(), untraced);
      EXPECT_EQ(ofUntraced->stackTrace(), nullptr);
      ThrownValue* ofTraced = ThrownValue::create(core(), traced);
      // Pointer equality: the record shares the trace made at construction and captures no second
      // one.
      EXPECT_EQ(ofTraced->stackTrace(), own);
      ThrownValue* ofNumber = ThrownValue::create(core(), num(7));
      EXPECT_NE(ofNumber->stackTrace(), nullptr);
      EXPECT_NE(ofNumber->stackTrace(), own);
      EXPECT_EQ(ofNumber->flags(), 0u);
    });
  });
}

TEST_F(ErrorClassesTest, ToStringOfThePrototypeIsHidden) {
  ScriptValue proto = get(classValue(BuiltinClass::Error), "prototype");
  EXPECT_FALSE(call(proto, "propertyIsEnumerable", {s("toString")}) == kTrueValue);
  EXPECT_EQ(text(get(proto, "name")), "Error");
  // SyntaxError's prototype has its own name, unlike the classes above that answer "Error".
  EXPECT_EQ(text(get(get(classValue(BuiltinClass::SyntaxError), "prototype"), "name")), "SyntaxError");
  // The length is 1 although the constructor also accepts an id as second argument.
  EXPECT_EQ(number(get(classValue(BuiltinClass::Error), "length")), 1.0);
}

}  // namespace
}  // namespace qz

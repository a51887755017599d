// The Boolean class object: call and construct both give a Boolean value.
#include "vm/builtins/primitives/BooleanClass.h"

#include <gtest/gtest.h>

#include "support/vm/BuiltinWorld.h"
#include "vm/core/ValueConversions.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/ScriptObject.h"
#include "vm/runtime/Toplevel.h"

namespace qz::test {
namespace {

// Runs the Boolean class object through its call and construct paths and compares the raw value
// words that come back. Both helpers enter script context through inScript and carry the result
// out in a captured local. Throughout, argv[0] holds the receiver and argc counts only the
// arguments after it, so an argv array needs argc + 1 slots.
class BooleanClassTest : public BuiltinWorld {
 protected:
  ClassClosure* boolean() const { return cls(BuiltinClass::Boolean); }
  ScriptValue callBoolean(int32_t argc, ScriptValue* argv) {
    ScriptValue out = 0;
    inScript([&] { out = boolean()->call(argc, argv); });
    return out;
  }
  ScriptValue constructBoolean(int32_t argc, ScriptValue* argv) {
    ScriptValue out = 0;
    inScript([&] { out = boolean()->construct(argc, argv); });
    return out;
  }
};

TEST_F(BooleanClassTest, RegistersItselfWithAPlainPrototype) {
  EXPECT_EQ(top()->registeredClass(static_cast<int32_t>(RegisteredClass::Boolean)), boolean());
  ASSERT_NE(boolean()->prototype(), nullptr);
  EXPECT_EQ(boolean()->prototype()->delegate(), cls(BuiltinClass::Object)->prototype());
}

// With argc 0 the only slot is the receiver, so the result cannot come from an argument.
TEST_F(BooleanClassTest, NoArgumentGivesFalse) {
  ScriptValue argv[1] = {kNullObjectValue};
  EXPECT_EQ(callBoolean(0, argv), kFalseValue);
  EXPECT_EQ(constructBoolean(0, argv), kFalseValue);
}

// Conversion goes by the value's kind, not by what its text says: the string "false" is non-empty
// and gives true, and 0.5 gives true where truncating it to an integer first would give false.
TEST_F(BooleanClassTest, OneArgumentGivesItsBooleanValue) {
  ScriptValue plain = construct(BuiltinClass::Object);
  const struct {
    ScriptValue v;
    ScriptValue expected;
  } rows[] = {
      {intToValue(0), kFalseValue},
      {intToValue(1), kTrueValue},
      {stringToValue(core()->emptyStr), kFalseValue},
      {s("false"), kTrueValue},
      {s("x"), kTrueValue},
      {kNullObjectValue, kFalseValue},
      {kUndefinedValue, kFalseValue},
      {doubleToValue(core(), 0.5), kTrueValue},
      {plain, kTrueValue},
      {kTrueValue, kTrueValue},
  };
  for (const auto& r : rows) {
    ScriptValue argv[2] = {kNullObjectValue, r.v};
    EXPECT_EQ(callBoolean(1, argv), r.expected) << std::hex << r.v;
    // A fresh array keeps the construct check independent of anything the call did to argv.
    ScriptValue cargv[2] = {kNullObjectValue, r.v};
    EXPECT_EQ(constructBoolean(1, cargv), r.expected) << std::hex << r.v;
  }
}

TEST_F(BooleanClassTest, ExtraArgumentsAreIgnoredWithoutCountError) {
  // The two arguments disagree, so reading the last one instead of the first would give true.
  ScriptValue argv[3] = {kNullObjectValue, intToValue(0), kTrueValue};
  ScriptValue out = 0;
  Thrown t = thrown([&] { inScript([&] { out = boolean()->call(2, argv); }); });
  EXPECT_FALSE(t.thrown) << t.valueText;
  EXPECT_EQ(out, kFalseValue);
}

// The literal 13 pins the encoding of true, which a comparison with kTrueValue alone would not;
// construct returns that primitive word, not a wrapper object.
TEST_F(BooleanClassTest, ConstructingTrueGivesTheWordItself) {
  ScriptValue argv[2] = {kNullObjectValue, kTrueValue};
  ScriptValue out = constructBoolean(1, argv);
  EXPECT_EQ(out, ScriptValue{13});
  EXPECT_FALSE(isObjectValue(out));
}

TEST_F(BooleanClassTest, InstancesCannotBeCreated) {
  showMessageTexts();
  ScriptValue argv[1] = {kNullObjectValue};
  // Calls constructWithCreator directly because construct returns a primitive and would not raise
  // this error.
  Thrown t = thrown([&] { inScript([&] { boolean()->constructWithCreator(nullptr, 0, argv); }); });
  EXPECT_EQ(t.className, "VerifyError");
  EXPECT_EQ(t.id, 1107);
  EXPECT_EQ(t.message, "Error #1107: The ABC data is corrupt, attempt to read out of bounds.");
}

}  // namespace
}  // namespace qz::test

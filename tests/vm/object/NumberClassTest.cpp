// The Number class object (call and construct convert), and the qualified
// superclass name of values.
#include "vm/builtins/primitives/NumberClass.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/vm/BuiltinWorld.h"
#include "vm/builtins/global/DescribeTypeClass.h"
#include "vm/core/ValueConversions.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/ScriptObject.h"
#include "vm/runtime/Toplevel.h"

namespace qz::test {
namespace {

// Drives the Number class object through both of its entry points, call and construct, and then
// asks DescribeTypeClass for superclass names. Script-side calls run inside inScript, and their
// results come out through captured locals that the test checks afterwards. In each argv the first
// slot is the receiver and argc counts only what follows it.
class NumberClassTest : public BuiltinWorld {
 protected:
  ClassClosure* numberClass() const { return cls(BuiltinClass::Number); }
};

TEST_F(NumberClassTest, RegistersItselfWithAPlainPrototype) {
  EXPECT_EQ(top()->registeredClass(static_cast<int32_t>(RegisteredClass::Number)), numberClass());
  ASSERT_NE(numberClass()->prototype(), nullptr);
  EXPECT_EQ(numberClass()->prototype()->delegate(), cls(BuiltinClass::Object)->prototype());
}

TEST_F(NumberClassTest, NoArgumentGivesTheIntegerZero) {
  // The receiver slot is present even when argc is 0.
  ScriptValue argv[1] = {kNullObjectValue};
  ScriptValue called = 0, constructed = 0;
  inScript([&] {
    called = numberClass()->call(0, argv);
    constructed = numberClass()->construct(0, argv);
  });
  // Whole value words are compared, so a zero stored as a double would fail, and so would a
  // wrapper object from construct.
  EXPECT_EQ(called, intToValue(0));
  EXPECT_EQ(constructed, intToValue(0));
}

TEST_F(NumberClassTest, OneArgumentGivesItsNumberValue) {
  const double nan = std::nan("");
  const struct {
    ScriptValue v;
    double expected;
    // Checked apart from the numeric value, because 12 as an integer and 12 as a double compare
    // equal once converted. For example, "12" must come back as an integer word, while 3e9 stays a
    // double although it is whole.
    bool integer;  // an integer value word
  } rows[] = {
      {kUndefinedValue, nan, false},
      {kNullObjectValue, 0, true},
      {s("12"), 12, true},
      {s(" 0x10 "), 16, true},
      {s("1.5"), 1.5, false},
      {s("abc"), nan, false},
      {stringToValue(core()->emptyStr), 0, true},
      {kTrueValue, 1, true},
      {kFalseValue, 0, true},
      {intToValue(-7), -7, true},
      {doubleToValue(core(), 2.25), 2.25, false},
      {doubleToValue(core(), 3e9), 3e9, false},
  };
  for (const auto& r : rows) {
    for (bool construct : {false, true}) {
      SCOPED_TRACE(testing::Message() << std::hex << r.v << (construct ? " construct" : " call"));
      // The trailing 99 is a surplus argument: with argc 2, only argv[1] may decide the result.
      // Taking the last argument instead would give 99 in every row.
      ScriptValue argv[3] = {kNullObjectValue, r.v, intToValue(99)};
      ScriptValue out = 0;
      inScript([&] { out = construct ? numberClass()->construct(2, argv) : numberClass()->call(2, argv); });
      EXPECT_EQ(isIntValue(out), r.integer);
      double d = valueToNumber(out);
      // NaN is unequal to itself, so EXPECT_EQ could not match these rows.
      if (std::isnan(r.expected)) {
        EXPECT_TRUE(std::isnan(d));
      } else {
        EXPECT_EQ(d, r.expected);
      }
    }
  }
}

// ---- qualified superclass names --------------------------------------------------
// (A subclass of Class, whose superclass name is null, exists in no library:
// ClassClosureTest builds one by hand.)

class SuperclassNameTest : public BuiltinWorld {
 protected:
  // Returns the superclass name as text. A null name comes back as "<null>", which the Object case
  // below relies on.
  std::string superOf(ScriptValue v) {
    String* name = nullptr;
    inScript([&] { name = DescribeTypeClass::getQualifiedSuperclassName(top(), v); });
    return text(name);
  }
};

TEST_F(SuperclassNameTest, ObjectHasNoSuperclass) {
  EXPECT_EQ(superOf(construct(BuiltinClass::Object)), "<null>");
}

TEST_F(SuperclassNameTest, DirectSubclassOfObjectNamesObject) {
  EXPECT_EQ(superOf(construct(BuiltinClass::Date)), "Object");
  // A class object is described by its instance type.
  EXPECT_EQ(superOf(classValue(BuiltinClass::Date)), "Object");
  // An integer is an int.
  EXPECT_EQ(superOf(intToValue(3)), "Object");
}

}  // namespace
}  // namespace qz::test

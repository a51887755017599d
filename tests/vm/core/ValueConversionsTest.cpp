// Conversions and comparisons of script values: the number constructors'
// edge cases, then node's answers over a table of undefined, null, booleans,
// numbers and strings (ValueFixtures.inc), then the runtime's own rules
// where the language has no counterpart (floats, null words, TAG_INT range,
// NaN comparisons).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "support/vm/TestCore.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/names/Namespace.h"
#include "ValueFixtureTypes.h"

namespace qz::test {
namespace {
#include "ValueFixtures.inc"

std::string utf8(String* s) {
  if (!s) return "<null>";
  Utf8StringCopy copy(s);
  return std::string(copy.c_str(), static_cast<size_t>(copy.length()));
}

uint64_t bitsOf(double d) { return std::bit_cast<uint64_t>(d); }

class ValueConversionsTest : public TestCoreFixture {
 protected:
  ScriptValue number(double d) { return doubleToValue(core(), d); }
  ScriptValue string(const char* utf8Text) { return stringToValue(core()->newStringFromCString(utf8Text)); }
  ScriptValue make(const ValueCase& c) {
    switch (c.kind) {
      case 'u': return kUndefinedValue;
      case 'n': return kNullObjectValue;
      case 'b': return booleanToValue(c.payload != 0);
      case 'd': return number(std::bit_cast<double>(c.payload));
      default: return string(c.text);
    }
  }
  ScriptValue floatValue(float f) { return newFloatValue(core()->gc(), f); }
  bool isBoxedDouble(ScriptValue v, double expected) {
    return isDoubleValue(v) && bitsOf(valueDouble(v)) == bitsOf(expected);
  }
};

// ---- constructors ---------------------------------------------------------------

TEST_F(ValueConversionsTest, DoubleToValueKeepsInt32sUnboxed) {
  EXPECT_EQ(number(0.0), intToValue(0));
  EXPECT_EQ(number(-2147483648.0), intToValue(INT32_MIN));
  EXPECT_EQ(number(2147483647.0), intToValue(INT32_MAX));
  EXPECT_TRUE(isBoxedDouble(number(-0.0), -0.0));
  EXPECT_TRUE(isBoxedDouble(number(2147483648.0), 2147483648.0));
  EXPECT_TRUE(isBoxedDouble(number(0.5), 0.5));
  ScriptValue nan = number(std::nan(""));
  ASSERT_TRUE(isDoubleValue(nan));
  EXPECT_TRUE(std::isnan(valueDouble(nan)));
}

// Int32s become TAG_INT, everything else a box (wider integers too); either
// way a script sees the number a box of it gives (the texts and ToInt32
// results are node's).
TEST_F(ValueConversionsTest, DoubleToValueReadsAsTheBoxedNumber) {
  struct Row {
    double d;
    bool unboxed;
    const char* text;
    int32_t toInt32;
  };
  const double two53 = 9007199254740992.0;
  const Row rows[] = {
      {-0.0, false, "0", 0},
      {std::nan(""), false, "NaN", 0},
      {INFINITY, false, "Infinity", 0},
      {-INFINITY, false, "-Infinity", 0},
      {2147483647.0, true, "2147483647", INT32_MAX},
      {2147483648.0, false, "2147483648", INT32_MIN},
      {2147483649.0, false, "2147483649", -2147483647},
      {-2147483649.0, false, "-2147483649", 2147483647},
      {4294967301.0, false, "4294967301", 5},
      {two53 - 1, false, "9007199254740991", -1},
      {-two53, false, "-9007199254740992", 0},
      {two53, false, "9007199254740992", 0},
      {-two53 - 2, false, "-9007199254740994", -2},
      {two53 + 2, false, "9007199254740994", 2},
      {0.5, false, "0.5", 0},
      {-1.5, false, "-1.5", -1},
      {2251799813685248.5, false, "2251799813685248.5", 0},
      {1e300, false, "1e+300", 0},
      {5e-324, false, "5e-324", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    const ScriptValue v = number(r.d);
    const ScriptValue boxed = newDoubleValue(core(), r.d);
    EXPECT_EQ(isIntValue(v), r.unboxed);
    if (!r.unboxed) {
      EXPECT_TRUE(isDoubleValue(v));
    }
    EXPECT_EQ(bitsOf(valueToNumber(v)), bitsOf(valueToNumber(boxed)));
    EXPECT_EQ(bitsOf(valueToNumberOfAny(v)), bitsOf(r.d));
    EXPECT_EQ(utf8(valueToString(core(), v)), r.text);
    EXPECT_EQ(valueToInt32(v), r.toInt32);
    EXPECT_EQ(valueToInt32(boxed), r.toInt32);
    const ScriptValue same = std::isnan(r.d) ? kFalseValue : kTrueValue;
    EXPECT_EQ(valueStrictEquals(v, boxed), same);
    EXPECT_EQ(valueEquals(core(), v, boxed), same);
    EXPECT_EQ(valueLessThan(v, boxed), std::isnan(r.d) ? kUndefinedValue : kFalseValue);
  }
  // -0 keeps its sign through the box: 1 / -0 is -Infinity.
  EXPECT_EQ(1.0 / valueToNumber(number(-0.0)), -INFINITY);
}

TEST_F(ValueConversionsTest, NumberValueAddIntStaysUnboxedWithin53Bits) {
  ScriptValue big = int53ToValue((int64_t{1} << 53) - 1);
  EXPECT_TRUE(isBoxedDouble(numberValueAddInt(core(), big, 1), 9007199254740992.0));
  EXPECT_EQ(numberValueAddInt(core(), intToValue(INT32_MAX), 1), int53ToValue(int64_t{1} << 31));
  EXPECT_EQ(numberValueAddInt(core(), int53ToValue(-(int64_t{1} << 53)), 1), int53ToValue(1 - (int64_t{1} << 53)));
  EXPECT_TRUE(isBoxedDouble(numberValueAddInt(core(), int53ToValue(-(int64_t{1} << 53)), -1), -9007199254740993.0 + 0));
  for (const AddCase& c : kAddCases) {
    double x = std::bit_cast<double>(c.bits);
    ScriptValue sum = numberValueAddInt(core(), number(x), c.delta);
    double expected = std::bit_cast<double>(c.sumBits);
    double got = valueToNumber(sum);
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(got)) << x << " + " << c.delta;
    } else {
      EXPECT_EQ(got, expected) << x << " + " << c.delta;
    }
  }
}

TEST_F(ValueConversionsTest, Int32ValueAddIntSaturatesWhereToInt32Wraps) {
  ScriptValue d = number(4294967301.0);
  EXPECT_EQ(int32ValueAddInt(d, 0), intToValue(INT32_MAX));
  EXPECT_EQ(valueToInt32(d), 5);
  EXPECT_EQ(int32ValueAddInt(intToValue(INT32_MAX), 1), intToValue(INT32_MIN));
  EXPECT_EQ(int32ValueAddInt(kTrueValue, 1), intToValue(2));
  EXPECT_EQ(int32ValueAddInt(number(std::nan("")), 3), intToValue(3));
  EXPECT_EQ(int32ValueAddInt(number(-1.5), 0), intToValue(-1));
  EXPECT_EQ(int32ValueAddInt(string("12"), 1), intToValue(13));
  // A 53-bit payload is cut to its low 32 bits.
  EXPECT_EQ(int32ValueAddInt(int53ToValue((int64_t{1} << 32) + 7), 0), intToValue(7));
}

// ---- conversions against node ---------------------------------------------------------

TEST_F(ValueConversionsTest, ConversionsMatchNode) {
  for (const ValueCase& c : kValueCases) {
    ScriptValue v = make(c);
    SCOPED_TRACE(c.string);
    double n = valueToNumber(v);
    double expected = std::bit_cast<double>(c.numberBits);
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(n));
    } else {
      EXPECT_EQ(bitsOf(n), c.numberBits);
    }
    EXPECT_EQ(utf8(valueToString(core(), v)), c.string);
    EXPECT_EQ(valueToBoolean(v), c.boolean != 0);
    EXPECT_EQ(booleanValue(v), c.boolean ? kTrueValue : kFalseValue);
    EXPECT_EQ(valueToInt32(v), c.int32);
    EXPECT_EQ(utf8(core()->typeOf(v)), c.typeOf);
    // The number value form agrees with the double.
    ScriptValue nv = valueToNumberValue(core(), v);
    ASSERT_TRUE(isNumberValue(nv));
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(valueToNumber(nv)));
    } else {
      EXPECT_EQ(valueToNumber(nv), expected);
    }
  }
}

TEST_F(ValueConversionsTest, ComparisonsMatchNode) {
  constexpr size_t kCount = sizeof(kValueCases) / sizeof(kValueCases[0]);
  ScriptValue values[kCount];
  for (size_t i = 0; i < kCount; ++i) values[i] = make(kValueCases[i]);
  for (const PairCase& p : kPairCases) {
    ScriptValue a = values[p.a], b = values[p.b];
    SCOPED_TRACE(std::string(kValueCases[p.a].string) + " vs " + kValueCases[p.b].string);
    EXPECT_EQ(valueEquals(core(), a, b), p.equals ? kTrueValue : kFalseValue);
    EXPECT_EQ(valueStrictEquals(a, b), p.strictEquals ? kTrueValue : kFalseValue);
    ScriptValue lt = p.lessThan == 't' ? kTrueValue : p.lessThan == 'f' ? kFalseValue : kUndefinedValue;
    EXPECT_EQ(valueLessThan(a, b), lt);
  }
}

// ---- the runtime's own rules ------------------------------------------------------------

TEST_F(ValueConversionsTest, NullWordsBehaveAlike) {
  const ScriptValue nulls[] = {kNullValue, kNullObjectValue, kNullStringValue, kNullNamespaceValue};
  for (ScriptValue a : nulls) {
    EXPECT_EQ(utf8(valueToString(core(), a)), "null");
    EXPECT_EQ(valueToNumber(a), 0.0);
    EXPECT_FALSE(valueToBoolean(a));
    EXPECT_EQ(valueToNumberValue(core(), a), intToValue(0));
    EXPECT_EQ(valueToStringOrNull(core(), a), nullptr);
    for (ScriptValue b : nulls) {
      EXPECT_EQ(valueStrictEquals(a, b), kTrueValue);
      EXPECT_EQ(valueEquals(core(), a, b), kTrueValue);
    }
    EXPECT_EQ(valueStrictEquals(a, kUndefinedValue), kFalseValue);
    EXPECT_EQ(valueEquals(core(), a, kUndefinedValue), kTrueValue);
  }
}

TEST_F(ValueConversionsTest, FloatsAreTheirOwnKind) {
  ScriptValue one = floatValue(1.0f);
  ASSERT_TRUE(isFloatValue(one));
  EXPECT_EQ(utf8(core()->typeOf(one)), "float");
  EXPECT_EQ(valueStrictEquals(one, intToValue(1)), kFalseValue);
  EXPECT_EQ(valueStrictEquals(one, number(1.0)), kFalseValue);
  EXPECT_EQ(valueStrictEquals(one, floatValue(1.0f)), kTrueValue);
  EXPECT_EQ(valueStrictEquals(one, kUndefinedValue), kFalseValue);
  EXPECT_EQ(valueEquals(core(), one, intToValue(1)), kTrueValue);
  EXPECT_EQ(valueEquals(core(), one, string("1")), kTrueValue);
  EXPECT_EQ(valueEquals(core(), one, kUndefinedValue), kFalseValue);
  ScriptValue nan = floatValue(std::nanf(""));
  EXPECT_EQ(valueEquals(core(), nan, nan), kFalseValue);
  EXPECT_EQ(valueStrictEquals(nan, nan), kFalseValue);
  EXPECT_EQ(utf8(valueToString(core(), floatValue(0.5f))), "0.5");
  // Widened to double before formatting.
  EXPECT_EQ(utf8(valueToString(core(), floatValue(0.1f))), "0.10000000149011612");
  EXPECT_FALSE(valueToBoolean(floatValue(0.0f)));
  EXPECT_FALSE(valueToBoolean(nan));
  EXPECT_TRUE(valueToBoolean(one));
  EXPECT_EQ(valueToNumeric(core(), one), one);
  EXPECT_EQ(valueToNumberValue(core(), one), intToValue(1));
  EXPECT_EQ(valueToFloat(one), 1.0f);
  EXPECT_TRUE(std::isnan(valueToFloat(kUndefinedValue)));
  EXPECT_EQ(std::bit_cast<uint32_t>(valueToFloat(kUndefinedValue)), 0x7FFFFFFFu);
  EXPECT_EQ(valueToFloat(number(0.1)), 0.1f);
  EXPECT_EQ(valueLessThan(floatValue(0.5f), intToValue(1)), kTrueValue);
}

TEST_F(ValueConversionsTest, UndefinedBecomesTheCoresNaN) {
  ScriptValue a = valueToNumberValue(core(), kUndefinedValue);
  EXPECT_TRUE(isDoubleValue(a));
  EXPECT_TRUE(std::isnan(valueDouble(a)));
  EXPECT_EQ(a, core()->nanValue());
  EXPECT_EQ(valueToNumeric(core(), kUndefinedValue), core()->nanValue());
}

TEST_F(ValueConversionsTest, WideIntegersAndInt32Edges) {
  ScriptValue big = int53ToValue(int64_t{1} << 40);
  EXPECT_EQ(utf8(valueToString(core(), big)), "1099511627776");
  EXPECT_EQ(utf8(valueToString(core(), intToValue(-7))), "-7");
  EXPECT_EQ(valueToInt32(big), 0);
  EXPECT_EQ(valueToInt32(int53ToValue((int64_t{1} << 32) - 1)), -1);
  EXPECT_EQ(valueToInt32(number(-1.5)), -1);
  EXPECT_EQ(valueToInt32(number(std::nan(""))), 0);
  // TAG_INT against TAG_DOUBLE of the same number.
  EXPECT_EQ(valueStrictEquals(big, newDoubleValue(core(), 1099511627776.0)), kTrueValue);
  EXPECT_EQ(valueEquals(core(), big, newDoubleValue(core(), 1099511627776.0)), kTrueValue);
  EXPECT_EQ(valueLessThan(intToValue(-3), intToValue(2)), kTrueValue);
  EXPECT_EQ(valueLessThan(int53ToValue(-(int64_t{1} << 50)), intToValue(0)), kTrueValue);
}

TEST_F(ValueConversionsTest, StringOrderIsByCodeUnits) {
  EXPECT_EQ(valueLessThan(string("abc"), string("abd")), kTrueValue);
  EXPECT_EQ(valueLessThan(string("ab"), string("abc")), kTrueValue);
  EXPECT_EQ(valueLessThan(string("abc"), string("ab")), kFalseValue);
  // U+FF21 sorts after U+00E9 by unit, whatever the storage widths.
  EXPECT_EQ(valueLessThan(string("\xc3\xa9"), string("\xef\xbc\xa1")), kTrueValue);
  EXPECT_EQ(valueLessThan(string("10"), string("9")), kTrueValue);
  EXPECT_EQ(valueLessThan(string("10"), intToValue(9)), kFalseValue);
}

TEST_F(ValueConversionsTest, NamespacesConvertThroughTheirUri) {
  String* uri = core()->internLatin1Chars("http://example.org/ns");
  Namespace* ns = Namespace::create(core()->gc(), stringToValue(core()->emptyStr), uri, NamespaceKind::Public, 0);
  ScriptValue v = namespaceToValue(ns);
  EXPECT_EQ(valueToString(core(), v), uri);
  EXPECT_EQ(core()->internValueString(v), uri);
  EXPECT_TRUE(std::isnan(valueToNumber(v)));
  EXPECT_TRUE(valueToBoolean(v));
  EXPECT_EQ(utf8(core()->typeOf(v)), "object");
  EXPECT_EQ(valueStrictEquals(v, v), kTrueValue);
  EXPECT_EQ(valueEquals(core(), v, stringToValue(uri)), kFalseValue);
}

TEST_F(ValueConversionsTest, InternValueStringGivesInternedStrings) {
  EXPECT_EQ(core()->internValueString(kNullObjectValue), core()->nullStr);
  EXPECT_EQ(core()->internValueString(kUndefinedValue), core()->undefinedStr);
  EXPECT_EQ(core()->internValueString(kTrueValue), core()->trueStr);
  String* seven = core()->internValueString(intToValue(7));
  EXPECT_TRUE(seven->isInterned());
  EXPECT_EQ(utf8(seven), "7");
  EXPECT_EQ(core()->internValueString(string("7")), seven);
  String* half = core()->internValueString(number(0.5));
  EXPECT_TRUE(half->isInterned());
  EXPECT_EQ(utf8(half), "0.5");
  String* wide = core()->internValueString(int53ToValue(int64_t{1} << 40));
  EXPECT_EQ(utf8(wide), "1099511627776");
  EXPECT_TRUE(wide->isInterned());
}

}  // namespace
}  // namespace qz::test

// Conversions, comparisons, "+" and domain memory of the compiled-code
// support routines: the number rules against node (AotValueFixtures.inc),
// then the runtime's own rules.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "support/vm/TestCore.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotSupport.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"

namespace qz::test {
namespace {

// Expected results for one input. The wrapped and saturated columns differ once the input leaves
// the 32-bit range: 3e10 wraps to -64771072 under ToInt32 but saturates to 2147483647.
struct NumberConversionRow {
  double value;
  int32_t toInt32;
  uint32_t toUint32;
  int32_t saturatedInt;
  uint32_t saturatedUint;
};

// Plain-data description of an operand, so the table needs no live core; operand() turns it into a
// ScriptValue. text is read only for kind s, and for kind b a nonzero number means true.
struct AddOperand {
  char kind;  ///< n number, s string, z null, u undefined, b boolean
  double number;
  const char* text;
};

// text holds the sum after conversion to a string even when the sum is a number, so isString is
// what tells 1 + 2 (text "3", false) from "1" + 2 (text "12", true).
struct AddRow {
  AddOperand left;
  AddOperand right;
  bool isString;
  const char* text;
};

#include "AotValueFixtures.inc"

class AotValuesTest : public TestCoreFixture {
 protected:
  // Kinds without a case of their own, n among them, fall to the default and are read as numbers.
  ScriptValue operand(const AddOperand& o) {
    switch (o.kind) {
      case 's':
        return stringToValue(core()->newStringFromCString(o.text));
      case 'z':
        return kNullObjectValue;
      case 'u':
        return kUndefinedValue;
      case 'b':
        return booleanToValue(o.number != 0);
      default:
        return doubleToValue(core(), o.number);
    }
  }
  // The temporary Utf8StringCopy lives until the end of the full expression, so the returned
  // std::string has copied the characters before it goes away.
  std::string text(ScriptValue v) { return Utf8StringCopy(valueToString(core(), v)).c_str(); }
  ScriptValue number(double d) { return newDoubleValue(core(), d); }

  // Runs body under guardScript and reports what it threw: the text of a thrown string, "<value>"
  // for any other thrown value, and an empty string when body finishes normally.
  template <class Body> std::string errorOf(Body&& body) {
    std::string result;
    guardScript(
        core(), kTryFrameNative, [&] { body(); },
        [&](ThrownValue* record) {
          ScriptValue v = record->value();
          result = isStringValue(v) ? std::string(Utf8StringCopy(valueString(v)).c_str()) : "<value>";
        });
    return result;
  }
};

TEST_F(AotValuesTest, NumberConversionsMatchTheLanguage) {
  for (const NumberConversionRow& row : kNumberConversionRows) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(aotDoubleToInt32(row.value), row.toInt32);
    // The machine conversions saturate where ToInt32 wraps.
    EXPECT_EQ(aotDoubleToUint32(row.value), row.saturatedUint);
    EXPECT_EQ(aotNumberValueToInt32(number(row.value)), row.saturatedInt);
    EXPECT_EQ(aotNumberValueToUint32(number(row.value)), row.saturatedUint);
    EXPECT_EQ(aotValueToInt32(number(row.value)), row.toInt32);
    // NaN needs its own test because NaN != 0 is true, while -0 already compares equal to 0.
    EXPECT_EQ(aotDoubleToBoolean(row.value), (row.value != 0 && !std::isnan(row.value)) ? 1 : 0);
  }
}

TEST_F(AotValuesTest, NumberValueConversionsOfIntegersAndNulls) {
  // 3e10 held as an unboxed integer saturates like the boxed double.
  EXPECT_EQ(aotNumberValueToInt32(int53ToValue(30000000000)), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(aotNumberValueToInt32(intToValue(-7)), -7);
  // A negative input clamps to 0; wrapping would give 4294967289.
  EXPECT_EQ(aotNumberValueToUint32(intToValue(-7)), 0u);
  // The low 32 bits of 2^40 are all zero, so a truncating conversion would give 0 here instead of
  // the maximum.
  EXPECT_EQ(aotNumberValueToUint32(int53ToValue(int64_t{1} << 40)), 0xFFFFFFFFu);
  EXPECT_EQ(aotNumberValueToDouble(int53ToValue(int64_t{1} << 52)), std::ldexp(1.0, 52));
  for (ScriptValue nullForm : {kNullValue, kNullObjectValue, kNullStringValue, kNullNamespaceValue}) {
    EXPECT_EQ(aotNumberValueToInt32(nullForm), 0);
    EXPECT_EQ(aotNumberValueToUint32(nullForm), 0u);
    EXPECT_EQ(aotNumberValueToDouble(nullForm), 0.0);
  }
}

TEST_F(AotValuesTest, AddMatchesTheLanguage) {
  for (const AddRow& row : kAddRows) {
    SCOPED_TRACE(row.text);
    ScriptValue sum = valueAdd(core(), operand(row.left), operand(row.right));
    EXPECT_EQ(isStringValue(sum), row.isString);
    EXPECT_EQ(text(sum), row.text);
    // The interpreter's forms agree on primitives.
    EXPECT_EQ(text(interpValueAdd(core(), operand(row.left), operand(row.right))), row.text);
    EXPECT_EQ(text(interpValueAddWithFloat(core(), operand(row.left), operand(row.right))), row.text);
  }
}

TEST_F(AotValuesTest, AddKeepsIntegralSumsUnboxed) {
  EXPECT_EQ(valueAdd(core(), intToValue(2), intToValue(3)), intToValue(5));
  // Two fractional doubles whose sum is integral: the 3.0 must come back as the integer value 3.
  EXPECT_EQ(valueAdd(core(), number(1.5), number(1.5)), intToValue(3));
  // -0 + -0 is -0, and an integer cannot carry that sign, so this integral sum has to stay a
  // double.
  EXPECT_TRUE(isDoubleValue(valueAdd(core(), number(-0.0), number(-0.0))));
  // The interpreter adds integers exactly; past the tag's range the sum is boxed.
  ScriptValue top = int53ToValue((int64_t{1} << 53) - 1);
  ScriptValue past = interpValueAdd(core(), top, intToValue(1));
  ASSERT_TRUE(isDoubleValue(past));
  EXPECT_EQ(valueDouble(past), std::ldexp(1.0, 53));
  EXPECT_EQ(interpValueAdd(core(), top, intToValue(-1)), int53ToValue((int64_t{1} << 53) - 2));
  // -2^53 + (2^53 - 1) is -1: operands at both ends of the integer range still add without
  // rounding.
  EXPECT_EQ(interpValueAdd(core(), int53ToValue(-(int64_t{1} << 53)), top), intToValue(-1));
}

TEST_F(AotValuesTest, FloatsAddAsFloatsOnlyInTheFloatForm) {
  ScriptValue a = newFloatValue(gc(), 0.1f);
  ScriptValue b = newFloatValue(gc(), 0.2f);
  ScriptValue f = interpValueAddWithFloat(core(), a, b);
  ASSERT_TRUE(isFloatValue(f));
  // The float sum rounds to about 0.3000000119, while the same operands widened to double give
  // about 0.3000000045, so the two expectations in this test cannot both be met by one way of
  // adding.
  EXPECT_EQ(valueFloat(f), 0.1f + 0.2f);
  EXPECT_TRUE(isFloatValue(valueAdd(core(), a, b)));
  ScriptValue d = interpValueAdd(core(), a, b);
  EXPECT_FALSE(isFloatValue(d));
  EXPECT_EQ(valueToNumber(d), static_cast<double>(0.1f) + static_cast<double>(0.2f));
}

TEST_F(AotValuesTest, Negate) {
  EXPECT_EQ(valueNegate(core(), intToValue(5)), intToValue(-5));
  ScriptValue negZero = valueNegate(core(), intToValue(0));
  ASSERT_TRUE(isDoubleValue(negZero));
  // signbit is needed because -0.0 == 0.0 would let a positive zero pass.
  EXPECT_TRUE(std::signbit(valueDouble(negZero)));
  // -(-2^53) leaves the integer tag's range.
  ScriptValue big = valueNegate(core(), int53ToValue(-(int64_t{1} << 53)));
  ASSERT_TRUE(isDoubleValue(big));
  EXPECT_EQ(valueDouble(big), std::ldexp(1.0, 53));
  // The string is converted to a number first, and the integral result is again an unboxed
  // integer.
  EXPECT_EQ(valueNegate(core(), stringToValue(core()->newStringFromCString("4"))), intToValue(-4));
  ScriptValue f = valueNegate(core(), newFloatValue(gc(), 0.0f));
  ASSERT_TRUE(isFloatValue(f));
  EXPECT_TRUE(std::signbit(valueFloat(f)));
  EXPECT_TRUE(std::isnan(valueToNumber(valueNegate(core(), kUndefinedValue))));
}

TEST_F(AotValuesTest, OrderingFlagsAreFalseForNaN) {
  struct Row {
    double a, b;
    int32_t le, ge;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The NaN rows catch an ordering built by negating the opposite one: !(b < a) would give 1 for
  // them.
  const Row rows[] = {{1, 2, 1, 0}, {2, 1, 0, 1}, {2, 2, 1, 1}, {nan, 1, 0, 0}, {1, nan, 0, 0}, {nan, nan, 0, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.a << " " << row.b);
    EXPECT_EQ(aotLessOrEqual(number(row.a), number(row.b)), row.le);
    EXPECT_EQ(aotGreaterOrEqual(number(row.a), number(row.b)), row.ge);
  }
  // undefined converts to NaN.
  EXPECT_EQ(aotLessOrEqual(kUndefinedValue, intToValue(1)), 0);
  EXPECT_EQ(aotGreaterOrEqual(intToValue(1), kUndefinedValue), 0);
}

TEST_F(AotValuesTest, SmallConversionsAndFlags) {
  EXPECT_EQ(aotUndefinedToNull(kUndefinedValue), kNullObjectValue);
  EXPECT_EQ(aotUndefinedToNull(intToValue(1)), intToValue(1));
  EXPECT_EQ(aotIsTrueValue(kTrueValue), 1);
  // Only the value true itself counts; 1 is refused here although it would convert to true.
  EXPECT_EQ(aotIsTrueValue(intToValue(1)), 0);
  EXPECT_EQ(aotValueToBoolean(stringToValue(core()->newStringFromCString(""))), 0);
  EXPECT_EQ(aotValueToBoolean(intToValue(2)), 1);
  // The integer and double forms of one number are strictly equal, but a number and a string are
  // not, as the next check shows.
  EXPECT_EQ(aotStrictEquals(intToValue(1), number(1.0)), 1);
  EXPECT_EQ(aotStrictEquals(intToValue(1), stringToValue(core()->newStringFromCString("1"))), 0);
  EXPECT_EQ(aotUintToValue(0xFFFFFFFFu), uintToValue(0xFFFFFFFFu));
  String* s = core()->newStringFromCString("abc");
  EXPECT_EQ(aotValueToPointer(stringToValue(s)), static_cast<void*>(s));
  // Two null strings are equal, and null differs from a real string; neither case may read through
  // the null pointer.
  EXPECT_EQ(aotStringEquals(nullptr, nullptr), 1);
  EXPECT_EQ(aotStringEquals(s, nullptr), 0);
  EXPECT_EQ(aotStringEquals(s, core()->newStringFromCString("abc")), 1);
  EXPECT_EQ(aotFmod(7.5, 2), 1.5);
  EXPECT_TRUE(std::isnan(aotFmod(1, 0)));
}

TEST_F(AotValuesTest, DomainMemoryChecksEveryWidth) {
  uint8_t bytes[16] = {};
  DomainMemoryView memory{bytes, sizeof bytes};
  // A Toplevel raises RangeError 1506; without classes the core throws its message.
  Toplevel* toplevel = Toplevel::create(core(), nullptr, nullptr, nullptr);
  // -2 is stored as the bytes FE FF FF FF at 12 to 15. The narrower loads below read its upper
  // bytes, so they depend on this store and on little-endian order, and must run before the double
  // overwrites bytes 8 to 15.
  domainStore32(toplevel, memory, 12, -2);
  EXPECT_EQ(domainLoad32(toplevel, memory, 12), -2);
  EXPECT_EQ(domainLoadU16(toplevel, memory, 14), 0xFFFF);
  EXPECT_EQ(domainLoadU8(toplevel, memory, 15), 0xFF);
  // Narrow stores keep only the low bits: 0x12345 becomes 0x2345, and 0x1FF below becomes 0xFF.
  domainStore16(toplevel, memory, 0, 0x12345);
  EXPECT_EQ(domainLoadU16(toplevel, memory, 0), 0x2345);
  domainStore8(toplevel, memory, 2, 0x1FF);
  EXPECT_EQ(domainLoadU8(toplevel, memory, 2), 0xFF);
  domainStoreDouble(toplevel, memory, 8, 2.5);
  EXPECT_EQ(domainLoadDouble(toplevel, memory, 8), 2.5);
  // The double is narrowed on store and widened on load, so the value read back is 0.1f as a
  // double, not 0.1.
  domainStoreFloat(toplevel, memory, 4, 0.1);
  EXPECT_EQ(domainLoadFloat(toplevel, memory, 4), static_cast<double>(0.1f));

  struct Row {
    const char* what;
    uint32_t address;
    bool ok;
  };
  // li32 at size-4 succeeds, at size-3 fails; addresses are unsigned.
  const Row rows[] = {{"32 at size-4", 12, true}, {"32 at size-3", 13, false}, {"32 at -1", 0xFFFFFFFFu, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string error = errorOf([&] { domainLoad32(toplevel, memory, row.address); });
    if (row.ok) {
      EXPECT_EQ(error, "");
    } else {
      // "Error #1506" is 11 characters long, so the comparison ignores the rest of the message.
      EXPECT_EQ(error.substr(0, 11), "Error #1506");
    }
  }
  // 9 + 8 = 17 is one byte too far for a double, and address 16 below is the first byte past the
  // end.
  EXPECT_EQ(errorOf([&] { domainStoreDouble(toplevel, memory, 9, 1); }).substr(0, 11), "Error #1506");
  EXPECT_EQ(errorOf([&] { domainLoadU8(toplevel, memory, 16); }).substr(0, 11), "Error #1506");
  // A view smaller than the access never wraps around.
  DomainMemoryView tiny{bytes, 2};
  // 2 - 4 in unsigned arithmetic is a huge number, so a bound computed as size minus width would
  // let address 0 through.
  EXPECT_EQ(errorOf([&] { domainLoad32(toplevel, tiny, 0); }).substr(0, 11), "Error #1506");
  DomainMemoryView none{};
  EXPECT_EQ(errorOf([&] { domainLoadU8(toplevel, none, 0); }).substr(0, 11), "Error #1506");
}

}  // namespace
}  // namespace qz::test

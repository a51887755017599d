// Number, int, uint, float, Math, Boolean and Namespace through the real
// builtin library: text in every radix and form (against node's tables in
// number_fixtures.inc), the Math functions, the range errors and the
// prototype functions' receiver checks.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "builtin/Math.h"
#include "builtin/Number.h"
#include "builtin/float.h"
#include "support/vm/BuiltinWorld.h"
#include "vm/builtins/math/MathClass.h"
#include "vm/builtins/primitives/NumberSupport.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/names/Namespace.h"
#include "vm/runtime/Toplevel.h"
#include "vm/object/ClassClosure.h"

namespace qz {
namespace {

using test::BuiltinWorld;

// Picks the text method a row is checked against. Failure messages print the numeric value, so 0
// means toString with a radix, 1 toFixed, 2 toPrecision and 3 toExponential.
enum Form { kRadix, kFixed, kPrecision, kExponential };

// The input is kept as raw double bits, so negative zero, NaN and subnormals reach the test
// without passing through a decimal literal. `arg` is the radix for kRadix and the digit count for
// the other forms.
struct TextRow {
  uint64_t bits;
  Form form;
  int arg;
  const char* text;
};

// Both tables in this file come from the same .inc file. The macro defined around the include
// picks the section, and it is undefined again so that the second include does not select these
// rows too.
const TextRow kTextRows[] = {
#define QZ_NUMBER_TEXT_ROWS
#include "number_fixtures.inc"
#undef QZ_NUMBER_TEXT_ROWS
};

// Operands and result are double bit patterns. `y` is passed on only for the two-argument
// functions pow and atan2; for the others it just shows up in the failure message.
struct MathRow {
  const char* fn;
  uint64_t x;
  uint64_t y;
  uint64_t result;
};

const MathRow kMathRows[] = {
#define QZ_MATH_ROWS
#include "number_fixtures.inc"
#undef QZ_MATH_ROWS
};

// Reinterprets the bits and does no numeric conversion: 0x3FF0000000000000 becomes 1.0, where a
// plain cast would give about 4.6e18.
double fromBits(uint64_t b) { return std::bit_cast<double>(b); }

// Distance in units in the last place (0 for equal values, NaNs alike).
uint64_t ulpDistance(double a, double b) {
  // Two NaNs match whatever their payloads. A NaN against a number gets the largest distance, so
  // it fails the exact and the tolerant comparison alike.
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) ? 0 : UINT64_MAX;
  // 0.0 == -0.0 is true, so the sign bits are compared as well. Zeros of opposite sign count as a
  // full mismatch, not as neighbours.
  if (a == b) return std::signbit(a) == std::signbit(b) ? 0 : UINT64_MAX;
  auto ordered = [](double d) {
    int64_t i = std::bit_cast<int64_t>(d);
    // Doubles are sign and magnitude, so the raw integers of negative values run backwards.
    // Subtracting from INT64_MIN puts them in numeric order: -0.0 maps to 0 and the smallest
    // negative subnormal to -1, right next to +0.0.
    return i < 0 ? INT64_MIN - i : i;
  };
  int64_t x = ordered(a), y = ordered(b);
  return x > y ? static_cast<uint64_t>(x - y) : static_cast<uint64_t>(y - x);
}

class NumberMathTest : public BuiltinWorld {
 protected:
  // Calls a static through the Math class object, so the arguments pass through the same
  // conversions as in a script call. `mathNumber` adds the conversion of the result to a double.
  ScriptValue mathCall(const char* fn, Args args) { return call(classValue(BuiltinClass::Math), fn, args); }
  double mathNumber(const char* fn, Args args) { return valueToNumber(mathCall(fn, args)); }
  // Makes a value of the script type float, which is distinct from the Number that `num` makes.
  // The receiver checks and the float text methods depend on that difference.
  ScriptValue boxedFloat(float f) { return newFloatValue(core()->gc(), f); }
  ScriptValue proto(BuiltinClass c) { return objectToValue(cls(c)->prototype()); }
  // Fetches the prototype function as a plain value, so a test can call it with a receiver of
  // another type. A call by name on the receiver would look the function up on the receiver's own
  // class instead.
  ScriptValue protoFn(BuiltinClass c, const char* name) { return get(proto(c), name); }
};

// ---- text in every radix and form --------------------------------------------------------------

TEST_F(NumberMathTest, TextMatchesReferenceTable) {
  int failures = 0;
  for (const TextRow& row : kTextRows) {
    double x = fromBits(row.bits);
    std::string got;
    switch (row.form) {
      case kRadix:
        // callAs3 reaches the class's own AS3 method. The prototype functions, reached with
        // `call`, are covered by the next test.
        got = text(callAs3(num(x), "toString", {intToValue(row.arg)}));
        break;
      case kFixed:
        got = text(callAs3(num(x), "toFixed", {intToValue(row.arg)}));
        break;
      case kPrecision:
        got = text(callAs3(num(x), "toPrecision", {intToValue(row.arg)}));
        break;
      case kExponential:
        got = text(callAs3(num(x), "toExponential", {intToValue(row.arg)}));
        break;
    }
    // The counter is incremented before it is compared with 20, so mismatches past the twentieth
    // are still counted but no longer printed. The check after the loop then reports the full
    // total.
    if (got != row.text && ++failures <= 20) {
      ADD_FAILURE() << "value " << x << " (bits " << std::hex << row.bits << std::dec << ") form " << row.form
                    << " arg " << row.arg << ": got " << got << ", want " << row.text;
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST_F(NumberMathTest, PrototypeFunctionsGiveTheSameText) {
  // The public functions on the prototype reach the same natives.
  EXPECT_EQ(text(call(num(255), "toString", {intToValue(16)})), "ff");
  // Radix 16 drops the fraction, so 255.5 gives the same text as 255.
  EXPECT_EQ(text(call(num(255.5), "toString", {intToValue(16)})), "ff");
  EXPECT_EQ(text(call(num(-5), "toString", {intToValue(2)})), "-101");
  // Dropping the fraction of -0.5 leaves zero, and the text must not keep the sign as "-0".
  EXPECT_EQ(text(call(num(-0.5), "toString", {intToValue(2)})), "0");
  // The double nearest to 1.005 lies slightly below it, so correct rounding gives 1.00. Scaling by
  // 100 and rounding could give 1.01 instead.
  EXPECT_EQ(text(call(num(1.005), "toFixed", {intToValue(2)})), "1.00");
  EXPECT_EQ(text(call(num(123.456), "toExponential", {intToValue(2)})), "1.23e+2");
  EXPECT_EQ(text(call(num(123.456), "toPrecision", {intToValue(4)})), "123.5");
  EXPECT_EQ(text(call(num(12), "toLocaleString")), "12");
  // int and uint go through Number.
  EXPECT_EQ(text(callAs3(intToValue(255), "toString", {intToValue(16)})), "ff");
  EXPECT_EQ(text(callAs3(intToValue(-7), "toFixed", {intToValue(2)})), "-7.00");
}

TEST_F(NumberMathTest, RadixAndPrecisionRangeErrors) {
  struct Case {
    const char* method;
    double x;
    ScriptValue arg;
    int32_t id;
  } cases[] = {
      {"toString", 10, intToValue(1), 1003},      {"toString", 10, intToValue(37), 1003},
      {"toFixed", 1, intToValue(21), 1002},       {"toFixed", 1, intToValue(-1), 1002},
      {"toExponential", 1, intToValue(21), 1002}, {"toPrecision", 1, intToValue(0), 1002},
      {"toPrecision", 1, intToValue(22), 1002},
  };
  // The bad arguments sit just outside the limits: 1 and 37 for the radix, -1 and 21 for toFixed,
  // 21 for toExponential, 0 and 22 for toPrecision. A bad radix has its own error id, 1003; bad
  // digit counts share 1002.
  for (const Case& c : cases) {
    Thrown t = thrown([&] { callAs3(num(c.x), c.method, {c.arg}); });
    EXPECT_EQ(t.className, "RangeError") << c.method;
    EXPECT_EQ(t.id, c.id) << c.method;
  }
  // The 1003 message names the radix.
  Thrown t = thrown([&] { callAs3(num(10), "toString", {intToValue(37)}); });
  EXPECT_NE(t.message.find("1003"), std::string::npos);
  // Accepted edges: toFixed(20), toPrecision(21), toExponential(0).
  EXPECT_EQ(text(callAs3(num(1), "toFixed", {intToValue(20)})), "1.00000000000000000000");
  // Same text as toFixed(20), since 21 significant digits of 1 are the leading digit and 20
  // decimals.
  EXPECT_EQ(text(callAs3(num(1), "toPrecision", {intToValue(21)})), "1.00000000000000000000");
  // An exponent of 0 gets no suffix.
  EXPECT_EQ(text(callAs3(num(1), "toExponential", {intToValue(0)})), "1");
  // No fraction digits leave one digit: 12 is 1.2e+1, and 1.2 rounds to 1.
  EXPECT_EQ(text(callAs3(num(12), "toExponential", {intToValue(0)})), "1e+1");
  // Infinite and NaN values print their names in any radix, even a bad one.
  EXPECT_EQ(text(callAs3(num(INFINITY), "toString", {intToValue(99)})), "Infinity");
  EXPECT_EQ(text(callAs3(num(NAN), "toString", {intToValue(99)})), "NaN");
  EXPECT_EQ(text(callAs3(num(-INFINITY), "toFixed", {intToValue(2)})), "-Infinity");
}

TEST_F(NumberMathTest, ToPrecisionWithoutDigitsUsesToString) {
  // No argument means p = 0: a RangeError; an explicit undefined or null
  // asks toString.
  EXPECT_EQ(thrown([&] { callAs3(num(1.5), "toPrecision"); }).id, 1002);
  EXPECT_EQ(text(callAs3(num(1.5), "toPrecision", {kUndefinedValue})), "1.5");
  EXPECT_EQ(text(callAs3(num(1.5), "toPrecision", {kNullObjectValue})), "1.5");
  // The prototype function must treat an explicit undefined the same way as the AS3 method.
  EXPECT_EQ(text(call(num(1.5), "toPrecision", {kUndefinedValue})), "1.5");
  // float has no such case.
  EXPECT_EQ(thrown([&] { callAs3(boxedFloat(1.5f), "toPrecision", {kUndefinedValue}); }).id, 1002);
}

// ---- prototype functions: receiver checks ------------------------------------------------------

TEST_F(NumberMathTest, PrototypeReceiverChecks) {
  // A row sets either `wantText` or `wantName`, and the loop branches on `wantText`. `wantName`
  // serves as the label printed when an error check fails.
  struct Case {
    BuiltinClass cls;
    const char* fn;
    ScriptValue receiver;
    const char* wantText;  // null: TypeError 1004 with `wantName`
    const char* wantName;
  };
  ScriptValue oneAndHalf = num(1.5);
  // Three prototypes are receivers themselves: those of Number and float read as 0, that of
  // Boolean as false. The uint functions differ from each other: toString takes 1.5 while valueOf
  // rejects it. Boolean does not convert its receiver, so both 1 and the string "true" are errors.
  Case cases[] = {
      {BuiltinClass::Number, "toString", proto(BuiltinClass::Number), "0", nullptr},
      {BuiltinClass::Number, "valueOf", proto(BuiltinClass::Number), "0", nullptr},
      {BuiltinClass::Number, "toString", s("x"), nullptr, "Number.prototype.toString"},
      {BuiltinClass::Int, "toString", oneAndHalf, nullptr, "int.prototype.toString"},
      {BuiltinClass::Int, "toString", intToValue(7), "7", nullptr},
      {BuiltinClass::Uint, "toString", oneAndHalf, "1.5", nullptr},
      {BuiltinClass::Uint, "valueOf", oneAndHalf, nullptr, "uint.prototype.valueOf"},
      {BuiltinClass::Float, "valueOf", oneAndHalf, nullptr, "float.prototype.valueOf"},
      {BuiltinClass::Float, "toString", proto(BuiltinClass::Float), "0", nullptr},
      {BuiltinClass::Boolean, "toString", proto(BuiltinClass::Boolean), "false", nullptr},
      {BuiltinClass::Boolean, "toString", intToValue(1), nullptr, "Boolean.prototype.toString"},
      {BuiltinClass::Boolean, "valueOf", s("true"), nullptr, "Boolean.prototype.valueOf"},
      {BuiltinClass::Boolean, "toString", kTrueValue, "true", nullptr},
  };
  for (const Case& c : cases) {
    // The function is taken from the class in the row and not from the receiver, which is how a
    // Number can end up in int's toString.
    ScriptValue fn = protoFn(c.cls, c.fn);
    if (c.wantText) {
      EXPECT_EQ(text(callFunction(fn, c.receiver)), c.wantText) << c.wantText;
    } else {
      Thrown t = thrown([&] { callFunction(fn, c.receiver); });
      EXPECT_EQ(t.className, "TypeError") << c.wantName;
      EXPECT_EQ(t.id, 1004) << c.wantName;
    }
  }
  // The conversions accept any receiver.
  EXPECT_EQ(text(callFunction(protoFn(BuiltinClass::Int, "toFixed"), s("2.5"), {intToValue(1)})), "2.5");
  EXPECT_EQ(text(callFunction(protoFn(BuiltinClass::Float, "toFixed"), s("0.5"), {intToValue(2)})), "0.50");
}

TEST_F(NumberMathTest, PrototypeFunctionsAreHiddenAndShared) {
  ScriptValue p = proto(BuiltinClass::Number);
  // Compares the function values, not their results: both names must hold the same function
  // object.
  EXPECT_EQ(get(p, "toString"), get(p, "toLocaleString"));
  ScriptObject* po = valueObject(p);
  // Built-in prototype functions must not be enumerable, or a script's for-in loop over a number
  // would list them.
  EXPECT_FALSE(po->isEnumerableByValue(s("toString")));
  EXPECT_FALSE(po->isEnumerableByValue(s("toFixed")));
  EXPECT_FALSE(valueObject(proto(BuiltinClass::Boolean))->isEnumerableByValue(s("valueOf")));
}

TEST_F(NumberMathTest, BooleanAndNamespace) {
  EXPECT_EQ(text(callAs3(kTrueValue, "toString")), "true");
  // Compares the script value itself, so a result that only prints as "false" would not pass.
  EXPECT_EQ(callAs3(kFalseValue, "valueOf"), kFalseValue);
  ScriptValue ns = construct(BuiltinClass::Namespace, {s("p"), s("urn:x")});
  // The text of a namespace is its URI alone; the prefix "p" does not appear.
  EXPECT_EQ(text(callAs3(ns, "toString")), "urn:x");
  EXPECT_EQ(text(callAs3(ns, "valueOf")), "urn:x");
  EXPECT_EQ(text(call(ns, "toString")), "urn:x");
  EXPECT_EQ(text(callFunction(protoFn(BuiltinClass::Namespace, "valueOf"), proto(BuiltinClass::Namespace))), "");
  // The string has the same text as the namespace above but is still refused as a receiver. The
  // error id is 1034 here, not the 1004 of the number and Boolean functions.
  Thrown t = thrown([&] { callFunction(protoFn(BuiltinClass::Namespace, "valueOf"), s("urn:x")); });
  EXPECT_EQ(t.id, 1034);
  EXPECT_EQ(number(get(classValue(BuiltinClass::Namespace), "length")), 2);
  EXPECT_EQ(number(get(classValue(BuiltinClass::Boolean), "length")), 1);
}

// ---- constants and class operations ------------------------------------------------------------

TEST_F(NumberMathTest, ConstantsAndConversions) {
  ScriptValue numberClass = classValue(BuiltinClass::Number);
  // For Number, MIN_VALUE is the smallest positive value, while int's MIN_VALUE below is the most
  // negative one.
  EXPECT_EQ(number(get(numberClass, "MIN_VALUE")), smallestPositiveDouble());
  EXPECT_EQ(number(get(numberClass, "MAX_VALUE")), 1.7976931348623157e308);
  EXPECT_EQ(number(get(classValue(BuiltinClass::Int), "MIN_VALUE")), -2147483648.0);
  EXPECT_EQ(number(get(classValue(BuiltinClass::Uint), "MAX_VALUE")), 4294967295.0);
  EXPECT_EQ(number(get(classValue(BuiltinClass::Math), "PI")), 3.141592653589793);
  ScriptValue floatClass = classValue(BuiltinClass::Float);
  EXPECT_EQ(valueToFloat(get(floatClass, "PI")), static_cast<float>(3.1415927));
  EXPECT_EQ(valueToFloat(get(floatClass, "MIN_VALUE")), smallestPositiveFloat());
  EXPECT_TRUE(std::isnan(valueToFloat(get(floatClass, "NaN"))));
  // new int() is 0, new uint(-1) is 4294967295, new float("2.5") is 2.5.
  EXPECT_EQ(number(construct(BuiltinClass::Int)), 0);
  // Conversion to int truncates toward zero: -3.9 gives -3, where rounding down would give -4.
  EXPECT_EQ(number(construct(BuiltinClass::Int, {num(-3.9)})), -3);
  // Conversion to uint wraps modulo 2^32, so -1 becomes 4294967296 - 1.
  EXPECT_EQ(number(construct(BuiltinClass::Uint, {intToValue(-1)})), 4294967295.0);
  ScriptValue f = construct(BuiltinClass::Float, {s("2.5")});
  // Asserted, not expected, so that the test stops before `valueFloat` reads something that is not
  // a float.
  ASSERT_TRUE(isFloatValue(f));
  EXPECT_EQ(valueFloat(f), 2.5f);
  EXPECT_EQ(thrown([&] { construct(BuiltinClass::Float, {num(1), num(2)}); }).id, 1063);
  // Math is neither a constructor nor a function.
  EXPECT_EQ(thrown([&] { construct(BuiltinClass::Math); }).id, 1076);
  EXPECT_EQ(thrown([&] { callFunction(classValue(BuiltinClass::Math), kUndefinedValue, {num(1)}); }).id, 1075);
}

TEST_F(NumberMathTest, PrimitiveClassesAreRegisteredOnTheToplevel) {
  const struct {
    RegisteredClass role;
    BuiltinClass c;
  } rows[] = {{RegisteredClass::Boolean, BuiltinClass::Boolean},
              {RegisteredClass::Number, BuiltinClass::Number},
              {RegisteredClass::Int, BuiltinClass::Int},
              {RegisteredClass::UInt, BuiltinClass::Uint},
              {RegisteredClass::Float, BuiltinClass::Float},
              {RegisteredClass::String, BuiltinClass::String}};
  for (const auto& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.role));
    ClassClosure* registered = top()->registeredClass(static_cast<int32_t>(r.role));
    ASSERT_NE(registered, nullptr);
    // Pointer identity: the toplevel must hold the very class object that the builtin library
    // exposes.
    EXPECT_EQ(registered, cls(r.c));
  }
  // int and uint are distinct classes with prototypes of their own.
  ClassClosure* intClass = top()->registeredClass(static_cast<int32_t>(RegisteredClass::Int));
  ClassClosure* uintClass = top()->registeredClass(static_cast<int32_t>(RegisteredClass::UInt));
  EXPECT_NE(intClass, uintClass);
  // Without this check a null prototype on int would satisfy the inequality below and hide the
  // failure.
  ASSERT_NE(intClass->prototype(), nullptr);
  EXPECT_NE(intClass->prototype(), uintClass->prototype());
}

// ---- Math --------------------------------------------------------------------------------------

TEST_F(NumberMathTest, MathMatchesReferenceTable) {
  int failures = 0;
  for (const MathRow& row : kMathRows) {
    double x = fromBits(row.x);
    double y = fromBits(row.y);
    // The number of arguments follows the function, so the one-argument functions never see the
    // row's `y`.
    bool two = std::strcmp(row.fn, "pow") == 0 || std::strcmp(row.fn, "atan2") == 0;
    double got = two ? mathNumber(row.fn, {num(x), num(y)}) : mathNumber(row.fn, {num(x)});
    double want = fromBits(row.result);
    // The C library and node's own routines may differ in the last place.
    bool exact = std::strcmp(row.fn, "abs") == 0 || std::strcmp(row.fn, "ceil") == 0 ||
                 std::strcmp(row.fn, "floor") == 0 || std::strcmp(row.fn, "sqrt") == 0 ||
                 std::strcmp(row.fn, "round") == 0;
    // Functions in the exact list must match bit for bit, apart from NaN payloads; the others may
    // be off by 2 units. A wrong zero sign or a NaN on one side gives UINT64_MAX and fails under
    // both limits.
    uint64_t d = ulpDistance(got, want);
    if ((exact ? d != 0 : d > 2) && ++failures <= 20)
      ADD_FAILURE() << row.fn << "(" << x << ", " << y << ") = " << got << ", want " << want;
    // Number carries the same statics.
    double viaNumber = two ? valueToNumber(call(classValue(BuiltinClass::Number), row.fn, {num(x), num(y)}))
                           : valueToNumber(call(classValue(BuiltinClass::Number), row.fn, {num(x)}));
    // Compared with Math's result and not with the table, and with no tolerance: both classes must
    // compute the same value even where the C library differs from the reference.
    EXPECT_EQ(ulpDistance(viaNumber, got), 0u) << row.fn;
  }
  EXPECT_EQ(failures, 0);
}

TEST_F(NumberMathTest, MinAndMax) {
  // -0.0 == 0 holds and EXPECT_EQ cannot tell the zeros apart, hence the sign bit.
  auto negZero = [](double d) { return d == 0 && std::signbit(d); };
  EXPECT_TRUE(negZero(mathNumber("min", {num(0.0), num(-0.0)})));
  EXPECT_TRUE(negZero(mathNumber("min", {num(-0.0), num(0.0)})));
  EXPECT_FALSE(std::signbit(mathNumber("max", {num(0.0), num(-0.0)})));
  EXPECT_FALSE(std::signbit(mathNumber("max", {num(-0.0), num(0.0)})));
  EXPECT_EQ(mathNumber("min", {num(3)}), 3);
  // With no arguments the result is the starting value of the search, which loses to every number:
  // -Infinity for max, +Infinity for min.
  EXPECT_EQ(mathNumber("max", {}), -INFINITY);
  EXPECT_EQ(mathNumber("min", {}), INFINITY);
  EXPECT_EQ(mathNumber("max", {num(1), num(5), num(3), s("7")}), 7);
  EXPECT_EQ(mathNumber("min", {num(4), num(5), num(-3), num(2)}), -3);
  // A NaN stops the conversions: the object after it is never converted.
  ScriptValue bomb = construct(BuiltinClass::Object);
  ScriptValue thrower = construct(BuiltinClass::Function);
  set(bomb, "valueOf", thrower);  // would fail if called (it returns undefined: NaN)
  EXPECT_TRUE(std::isnan(mathNumber("min", {num(1), num(NAN), bomb})));
  // "x" converts to NaN, and the valid "1" after it must not replace that result.
  EXPECT_TRUE(std::isnan(mathNumber("min", {num(1), num(2), s("x"), s("1")})));
  // The two-value forms: -0 below +0 only with the signed-zero flag.
  EXPECT_FALSE(std::signbit(mathMinOfTwo(-0.0, 0.0, 0)));
  EXPECT_TRUE(std::signbit(mathMinOfTwo(-0.0, 0.0, 0x400)));
  EXPECT_TRUE(std::signbit(mathMinOfTwo(0.0, -0.0, 0)));
  EXPECT_TRUE(std::signbit(mathMaxOfTwo(0.0, -0.0, 0)));
  EXPECT_FALSE(std::signbit(mathMaxOfTwo(0.0, -0.0, 0x400)));
}

TEST_F(NumberMathTest, RandomStaysInRangeAndSharesOneSequence) {
  MathClass* math = static_cast<MathClass*>(cls(BuiltinClass::Math));
  // A copy, not a reference: the draw below changes the live state, and this copy is what rewinds
  // it.
  MathRandomState saved = math->randomState();
  double first = mathNumber("random", {});
  math->randomState() = saved;
  // Number.random draws from the same generator.
  EXPECT_EQ(valueToNumber(call(classValue(BuiltinClass::Number), "random")), first);
  for (int i = 0; i < 2000; ++i) {
    double r = mathNumber("random", {});
    ASSERT_GE(r, 0.0);
    // The upper bound is exclusive. Scripts rely on this when they scale a draw to an array index.
    ASSERT_LT(r, 1.0);
  }
  // A zero seed is re-seeded on the next draw.
  math->randomState().state = 0;
  double r = mathNumber("random", {});
  EXPECT_GE(r, 0.0);
  EXPECT_NE(math->randomState().state, 0u);
}

// ---- float -------------------------------------------------------------------------------------

TEST_F(NumberMathTest, FloatNatives) {
  ScriptValue f = classValue(BuiltinClass::Float);
  // Calls a static of the float class and reads the result as a float, so the comparisons below
  // are made in single precision.
  auto fl = [&](const char* fn, Args args) { return valueToFloat(call(f, fn, args)); };
  // Halves round toward positive infinity, as in floor(x + 0.5): -2.5 gives floor(-2.0) = -2 and
  // 2.5 gives floor(3.0) = 3. Rounding away from zero would give -3 for the first.
  EXPECT_EQ(fl("round", {boxedFloat(-2.5f)}), -2.0f);
  EXPECT_EQ(fl("round", {boxedFloat(2.5f)}), 3.0f);
  EXPECT_TRUE(std::isnan(fl("round", {boxedFloat(NAN)})));
  EXPECT_EQ(fl("rsqrt", {boxedFloat(0.0f)}), INFINITY);
  // The sign of zero carries into the infinity: 1 / -0 is -Infinity.
  EXPECT_EQ(fl("reciprocal", {boxedFloat(-0.0f)}), -INFINITY);
  EXPECT_EQ(fl("rsqrt", {boxedFloat(4.0f)}), 0.5f);
  // C's pow returns 1 for a base of 1 even with a NaN exponent, so the script function cannot
  // simply pass this case on.
  EXPECT_TRUE(std::isnan(fl("pow", {boxedFloat(1.0f), boxedFloat(NAN)})));
  EXPECT_EQ(fl("pow", {boxedFloat(2.0f), boxedFloat(10.0f)}), 1024.0f);
  // min and max: -0 wins for min, +0 for max, NaN at once.
  EXPECT_TRUE(std::signbit(fl("min", {boxedFloat(0.0f), boxedFloat(-0.0f)})));
  EXPECT_TRUE(std::signbit(fl("min", {boxedFloat(-0.0f), boxedFloat(0.0f)})));
  EXPECT_FALSE(std::signbit(fl("max", {boxedFloat(-0.0f), boxedFloat(0.0f)})));
  EXPECT_TRUE(std::isnan(fl("min", {boxedFloat(1.0f), boxedFloat(NAN), boxedFloat(0.0f)})));
  EXPECT_EQ(fl("min", {}), INFINITY);
  EXPECT_EQ(fl("max", {}), -INFINITY);
  // Arguments need not be floats: the Number 1 and the string "3" are converted first, and "3"
  // wins.
  EXPECT_EQ(fl("max", {num(1), s("3"), boxedFloat(2.0f)}), 3.0f);
  // Text.
  EXPECT_EQ(text(callAs3(boxedFloat(0.5f), "toString", {intToValue(10)})), "0.5");
  EXPECT_EQ(text(callAs3(boxedFloat(NAN), "toString", {intToValue(2)})), "NaN");
  // Finite floats keep the radix check; the NaN above prints its name.
  EXPECT_EQ(thrown([&] { callAs3(boxedFloat(0.5f), "toString", {intToValue(37)}); }).id, 1003);
  EXPECT_EQ(thrown([&] { callAs3(boxedFloat(1.0f), "toPrecision", {intToValue(0)}); }).id, 1002);
  EXPECT_EQ(text(callAs3(boxedFloat(1.0f), "toFixed", {intToValue(0)})), "1");
  EXPECT_EQ(text(callAs3(boxedFloat(1.0f), "toPrecision", {intToValue(21)})), "1.00000000000000000000");
  EXPECT_EQ(thrown([&] { callAs3(boxedFloat(1.0f), "toFixed", {intToValue(21)}); }).id, 1002);
  for (int i = 0; i < 200; ++i) {
    float r = fl("random", {});
    ASSERT_GE(r, 0.0f);
    // The bound is easier to miss in single precision: a double such as 0.99999999 rounds to 1.0f
    // when narrowed.
    ASSERT_LT(r, 1.0f);
  }
}

}  // namespace
}  // namespace qz

// Natives of Math, Number and float: the mathematical statics, the random
// generator and the text helpers behind toString, toFixed, toPrecision and
// toExponential.
#include <cmath>
#include <limits>

#include "builtin/Math.h"
#include "builtin/Number.h"
#include "builtin/float.h"
#include "builtin_block.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/builtins/math/MathClass.h"
#include "vm/builtins/primitives/NumberSupport.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/numbers/MathUtil.h"
#include "vm/numbers/NumberFormat.h"
#include "vm/runtime/Toplevel.h"
#include "vm/object/MethodEnv.h"

namespace qz {

namespace {

// Behaviour flag: Math._min / _max order -0 below +0.
constexpr uint32_t kBehaviorSignedZeroMinMax = 0x400;

// Error texts take strings, so the offending numbers are formatted in base 10 here, whatever radix
// the script asked for.
String* decimalText(VmCore* core, int32_t value) { return String::fromInteger(core, value, 10); }

// Looks the class up through the caller's own Toplevel on every call. The cast is unchecked and
// relies on the Math index holding a MathClass.
MathClass* mathClassOf(MethodEnv* env) {
  return static_cast<MathClass*>(env->toplevel()->builtinClass(builtinClassIndex(BuiltinClass::Math)));
}

// An ordinary < treats the two zeros as equal, so the second clause settles that case: v = -0
// against m = +0 gives true, while v = +0 against m = -0 gives false. Neither helper handles NaN,
// so callers filter it out first.
bool lessForMin(double v, double m) { return v < m || (isNegativeZero(v) && m == v); }
// Mirror case: v = +0 against m = -0 gives true. The v == 0 test has to accompany the sign test,
// because signbit alone would also be clear for positive numbers.
bool greaterForMax(double v, double m) { return v > m || (v == 0 && !std::signbit(v) && m == v); }

}  // namespace

// The early return comes before the range check, so NaN or an infinity with radix 99 still gives
// its text and raises nothing. Only a finite x reaches the radix test.
String* numberToStringRadix(MethodEnv* env, double x, int32_t radix) {
  VmCore* core = env->core();
  if (radix == 10 || !std::isfinite(x)) return doubleToString(core, x);
  if (radix < 2 || radix > 36) throwError(env, ErrorId::RadixOutOfRange, decimalText(core, radix));
  return String::fromDoubleRadix(core, radix, x);
}

// The precision is checked before x is looked at, so a NaN or infinite x with a bad precision
// still raises.
String* numberConvert(MethodEnv* env, double x, int32_t precision, int32_t mode) {
  VmCore* core = env->core();
  const bool precisionMode = mode == static_cast<int32_t>(NumberFormatMode::Precision);
  // low and high serve both the test and the error text, so the reported limits match the ones
  // enforced.
  const uint32_t low = precisionMode ? 1 : 0;
  const uint32_t high = precisionMode ? 21 : 20;
  // Unsigned test: a negative precision is out of range too.
  if (static_cast<uint32_t>(precision) - low > high - low) {
    // With mode 2 the limits are 1 and 21: precision 0 becomes 0 - 1 = 4294967295, which exceeds
    // 20 and raises, while 21 becomes 20 and passes. With limits 0 and 20, precision -1 wraps to
    // 4294967295 in the same way.
    throwError(env, ErrorId::PrecisionOutOfRange, decimalText(core, precision),
               decimalText(core, static_cast<int32_t>(low)), decimalText(core, static_cast<int32_t>(high)));
  }
  // Fixed is the fallback: a mode that is neither Precision nor Exponential is formatted as fixed,
  // not rejected.
  NumberFormatMode m = NumberFormatMode::Fixed;
  if (mode == static_cast<int32_t>(NumberFormatMode::Precision)) m = NumberFormatMode::Precision;
  if (mode == static_cast<int32_t>(NumberFormatMode::Exponential)) m = NumberFormatMode::Exponential;
  // The behaviour flags in force at the time of the call go to the formatter, so the same number
  // and precision may be formatted under different flags.
  return String::fromDouble(core, x, m, precision, core->currentBehaviorFlags());
}

// The first two operands are already numbers, so a NaN among them returns before any rest value is
// converted and no valueOf runs. restCount may be 0, in which case rest is never read.
double mathMinOfValues(double x, double y, const ScriptValue* rest, uint32_t restCount) {
  // 1. A NaN among the first two wins at once.
  if (std::isnan(x)) return x;
  if (std::isnan(y)) return y;
  // 2. -0 sorts below +0 in either order.
  double m = lessForMin(y, x) ? y : x;
  // 3. The rest in order; a NaN stops the conversions.
  for (uint32_t i = 0; i < restCount; ++i) {
    // The conversion can run script, so each rest value is converted exactly once and in order.
    // For (3, 5, [1, NaN, obj]) m goes 3, then 1, then NaN returns and obj is never converted.
    double v = valueToNumber(rest[i]);
    if (std::isnan(v)) return v;
    if (lessForMin(v, m)) m = v;
  }
  // NaN has returned earlier on every path, so m is a real comparison result here. For (+0, 4,
  // [-0]) m starts as +0 and the rest value replaces it, giving -0.
  return m;
}

// Follows the same order of NaN tests and conversions as mathMinOfValues; keep the two in step,
// since scripts can observe which rest values were converted.
double mathMaxOfValues(double x, double y, const ScriptValue* rest, uint32_t restCount) {
  if (std::isnan(x)) return x;
  if (std::isnan(y)) return y;
  double m = greaterForMax(y, x) ? y : x;
  for (uint32_t i = 0; i < restCount; ++i) {
    double v = valueToNumber(rest[i]);
    if (std::isnan(v)) return v;
    // With m = -0 a rest value of +0 replaces it, but with m = +0 a later -0 does not, so the
    // result does not depend on the order of the zeros.
    if (greaterForMax(v, m)) m = v;
  }
  return m;
}

// Equal operands fall through to the last line and return b. That alone gives -0 for (+0, -0), so
// only the opposite order, (-0, +0), needs the flag.
double mathMinOfTwo(double a, double b, uint32_t behaviorFlags) {
  if (std::isnan(a)) return a;
  if (std::isnan(b)) return b;
  if (a < b) return a;
  // Reached only when a < b is false, which includes the zeros because -0 < +0 is false. Without
  // the flag the result is b, so (-0, +0) gives +0.
  if (isNegativeZero(a) && b == 0 && !std::signbit(b)) return (behaviorFlags & kBehaviorSignedZeroMinMax) ? a : b;
  return b;
}

double mathMaxOfTwo(double a, double b, uint32_t behaviorFlags) {
  if (std::isnan(a)) return a;
  if (std::isnan(b)) return b;
  if (a > b) return a;
  // The order that needs the flag here is (+0, -0). For (-0, +0) the final return already gives +0
  // with or without it.
  if (a == 0 && !std::signbit(a) && isNegativeZero(b)) return (behaviorFlags & kBehaviorSignedZeroMinMax) ? a : b;
  return b;
}

double mathRound(double x) { return std::floor(x + 0.5); }

double smallestPositiveDouble() {
  // A processor that flushes denormals reads the constant as zero.
  volatile double tiny = std::numeric_limits<double>::denorm_min();
  // The volatile read forces the comparison to happen at run time on the actual processor. A
  // compiler folding the constant would find it nonzero and never choose the normal minimum.
  return tiny != 0 ? static_cast<double>(tiny) : std::numeric_limits<double>::min();
}

float smallestPositiveFloat() {
  // Needs its own probe in float: the double denormal minimum would narrow to zero.
  volatile float tiny = std::numeric_limits<float>::denorm_min();
  return tiny != 0 ? static_cast<float>(tiny) : std::numeric_limits<float>::min();
}

}  // namespace qz

namespace qz::abc_builtin {

// ---- Math ---------------------------------------------------------------------------------

#define QZ_MATH_UNARY(Cls, Recv, name, expr) \
  double Cls##_static_##name(Recv*, double x, MethodEnv*) { return expr; }

// Expanded once for Math and once for Number, so both classes get identical bodies that differ
// only in name and receiver type. random looks up the Math class in both expansions, so Math and
// Number draw from the same generator object.
#define QZ_MATH_STATICS(Cls, Recv)                                                                                \
  QZ_MATH_UNARY(Cls, Recv, abs, std::fabs(x))                                                                     \
  QZ_MATH_UNARY(Cls, Recv, acos, std::acos(x))                                                                    \
  QZ_MATH_UNARY(Cls, Recv, asin, std::asin(x))                                                                    \
  QZ_MATH_UNARY(Cls, Recv, atan, std::atan(x))                                                                    \
  QZ_MATH_UNARY(Cls, Recv, ceil, std::ceil(x))                                                                    \
  QZ_MATH_UNARY(Cls, Recv, cos, std::cos(x))                                                                      \
  QZ_MATH_UNARY(Cls, Recv, exp, std::exp(x))                                                                      \
  QZ_MATH_UNARY(Cls, Recv, floor, std::floor(x))                                                                  \
  QZ_MATH_UNARY(Cls, Recv, log, std::log(x))                                                                      \
  QZ_MATH_UNARY(Cls, Recv, round, mathRound(x))                                                                   \
  QZ_MATH_UNARY(Cls, Recv, sin, std::sin(x))                                                                      \
  QZ_MATH_UNARY(Cls, Recv, sqrt, std::sqrt(x))                                                                    \
  QZ_MATH_UNARY(Cls, Recv, tan, std::tan(x))                                                                      \
  double Cls##_static_atan2(Recv*, double y, double x, MethodEnv*) { return std::atan2(y, x); }                   \
  double Cls##_static_pow(Recv*, double x, double y, MethodEnv*) { return mathPow(x, y); }                        \
  double Cls##_static_min(Recv*, double x, double y, const ScriptValue* extra, uint32_t extraCount, MethodEnv*) { \
    return mathMinOfValues(x, y, extra, extraCount);                                                              \
  }                                                                                                               \
  double Cls##_static_max(Recv*, double x, double y, const ScriptValue* extra, uint32_t extraCount, MethodEnv*) { \
    return mathMaxOfValues(x, y, extra, extraCount);                                                              \
  }                                                                                                               \
  double Cls##_static_random(Recv*, MethodEnv* env) { return mathClassOf(env)->nextRandomUnit(); }

// qz::MathClass: the typed bodies beside these (one unity file) see Math's class handle under that name.
QZ_MATH_STATICS(Math, qz::MathClass)
QZ_MATH_STATICS(Number, NumberClass)

#undef QZ_MATH_STATICS
#undef QZ_MATH_UNARY

double Math_static__min(qz::MathClass*, double x, double y, MethodEnv* env) {
  // The flags are read on each call and passed down, which keeps mathMinOfTwo free of any VM
  // state.
  return mathMinOfTwo(x, y, env->core()->currentBehaviorFlags());
}

double Math_static__max(qz::MathClass*, double x, double y, MethodEnv* env) {
  return mathMaxOfTwo(x, y, env->core()->currentBehaviorFlags());
}

// ---- Number text ---------------------------------------------------------------------------

String* Number_static__numberToString(NumberClass*, double x, int32_t radix, MethodEnv* env) {
  return numberToStringRadix(env, x, radix);
}

String* Number_static__convert(NumberClass*, double x, int32_t precision, int32_t mode, MethodEnv* env) {
  return numberConvert(env, x, precision, mode);
}

double Number_static__minValue(NumberClass*, MethodEnv*) { return smallestPositiveDouble(); }

// ---- float ---------------------------------------------------------------------------------

#define QZ_FLOAT_UNARY(name, expr) \
  float float_static_##name(FloatClass*, float x, MethodEnv*) { return expr; }

// x is a float, so the std calls pick their float overloads and the work stays in single
// precision. The constants 0.5f and 1.0f carry the suffix for the same reason: a double constant
// would widen the expression.
QZ_FLOAT_UNARY(abs, std::fabs(x))
QZ_FLOAT_UNARY(acos, std::acos(x))
QZ_FLOAT_UNARY(asin, std::asin(x))
QZ_FLOAT_UNARY(atan, std::atan(x))
QZ_FLOAT_UNARY(ceil, std::ceil(x))
QZ_FLOAT_UNARY(cos, std::cos(x))
QZ_FLOAT_UNARY(exp, std::exp(x))
QZ_FLOAT_UNARY(floor, std::floor(x))
QZ_FLOAT_UNARY(log, std::log(x))
QZ_FLOAT_UNARY(round, std::floor(x + 0.5f))
QZ_FLOAT_UNARY(sin, std::sin(x))
QZ_FLOAT_UNARY(sqrt, std::sqrt(x))
QZ_FLOAT_UNARY(tan, std::tan(x))
QZ_FLOAT_UNARY(reciprocal, 1.0f / x)
QZ_FLOAT_UNARY(rsqrt, 1.0f / std::sqrt(x))

#undef QZ_FLOAT_UNARY

float float_static_atan2(FloatClass*, float y, float x, MethodEnv*) { return std::atan2(y, x); }

// The power is computed in double by the same mathPow that Math uses and is rounded to float once,
// at the end.
float float_static_pow(FloatClass*, float x, float y, MethodEnv*) {
  return static_cast<float>(mathPow(static_cast<double>(x), static_cast<double>(y)));
}

float float_static_random(FloatClass*, MethodEnv* env) {
  // Narrowing rounds values just below 1 up to 1; keep the result in [0, 1).
  float f = static_cast<float>(mathClassOf(env)->nextRandomUnit());
  // Doubles from 1 - 2^-25 upwards narrow to 1.0f. They are replaced by the largest float below 1,
  // which is 1 - 2^-24, about 0.99999994.
  return f < 1.0f ? f : std::nextafter(1.0f, 0.0f);
}

float float_static__minValue(FloatClass*, MethodEnv*) { return smallestPositiveFloat(); }

// Widening to double is exact, so the text is made from the float's exact value: 0.1f arrives as
// about 0.10000000149, not as the double 0.1.
String* float_static__floatToString(FloatClass*, float x, int32_t radix, MethodEnv* env) {
  return numberToStringRadix(env, static_cast<double>(x), radix);
}

String* float_static__convert(FloatClass*, float x, int32_t precision, int32_t mode, MethodEnv* env) {
  return numberConvert(env, static_cast<double>(x), precision, mode);
}

}  // namespace qz::abc_builtin

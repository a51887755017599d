#pragma once
// The numeric rules shared by the natives and compiled bodies of Math,
// Number, int, uint and float. Those taking a MethodEnv raise through its
// Toplevel.

#include <cstdint>

#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"

namespace qz {

/// Number._numberToString: ToString for radix 10 or a non-finite x; the
/// integral part of x in radix 2..36 otherwise; RangeError 1003 for another
/// radix.
String* numberToStringRadix(MethodEnv* env, double x, int32_t radix);
/// Number._convert: x in mode 1 (fixed), 2 (precision) or 3 (exponential);
/// RangeError 1002 unless the precision is 1..21 for mode 2, 0..20 otherwise.
String* numberConvert(MethodEnv* env, double x, int32_t precision, int32_t mode);

/// Math.min over x, y and the rest values (converted in order until a NaN).
/// May run script (valueOf of rest values).
double mathMinOfValues(double x, double y, const ScriptValue* rest, uint32_t restCount);
/// Math.max, the mirror of mathMinOfValues.
double mathMaxOfValues(double x, double y, const ScriptValue* rest, uint32_t restCount);
/// Math._min: (-0, +0) gives -0 only with the signed-zero behaviour flag.
double mathMinOfTwo(double a, double b, uint32_t behaviorFlags);
/// Math._max: (+0, -0) gives +0 only with the signed-zero behaviour flag.
double mathMaxOfTwo(double a, double b, uint32_t behaviorFlags);
/// floor(x + 0.5).
double mathRound(double x);

/// The smallest positive double (the smallest normal one where denormals flush to zero).
double smallestPositiveDouble();
/// The smallest positive float, likewise.
float smallestPositiveFloat();

}  // namespace qz

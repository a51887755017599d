#pragma once
// Numeric routines shared by the VM: the power function behind Math.pow and
// the number conversions, and the classification tests for NaN, infinities
// and negative zero. The power-of-two rounding of the VM hash tables is the
// memory layer's nextPowerOfTwo (smallest of 2, 4, 8 ... not below n).
#include <cstdint>

#include "memory/base/NumericHelpers.h"

namespace qz {

/// x to the power y with the script language's rules for NaN, infinities
/// and zeros; integral exponents within int32 use repeated squaring.
double mathPow(double x, double y);

bool isNaNDouble(double x);
/// True only for -0.0.
bool isNegativeZero(double x);
/// +1 for +Infinity, -1 for -Infinity, 0 otherwise.
int infinitySign(double x);
bool isNaNFloat(float x);
int infinitySignFloat(float x);

}  // namespace qz

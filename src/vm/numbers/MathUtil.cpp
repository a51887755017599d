#include "vm/numbers/MathUtil.h"

#include <cmath>
#include <cstring>

namespace qz {

bool isNaNDouble(double x) { return x != x; }

bool isNegativeZero(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits == 0x8000000000000000ull;
}

int infinitySign(double x) {
  if (x == HUGE_VAL) return 1;
  if (x == -HUGE_VAL) return -1;
  return 0;
}

bool isNaNFloat(float x) { return x != x; }

int infinitySignFloat(float x) {
  if (x == HUGE_VALF) return 1;
  if (x == -HUGE_VALF) return -1;
  return 0;
}

double mathPow(double x, double y) {
  // 1. A NaN exponent.
  if (isNaNDouble(y)) return NAN;
  // 2. A zero exponent, whatever x is.
  if (y == 0) return 1;
  // 3. Infinite exponents.
  if (std::isinf(y)) {
    const double ax = std::fabs(x);
    if (ax == 1) return NAN;
    const bool above = !(ax < 1);  // NaN counts as not below 1
    if ((above && y > 0) || (!above && y < 0)) return HUGE_VAL;
    return 0.0;
  }
  // 4. Integral exponents within int32.
  if (y >= -2147483648.0 && y <= 2147483647.0 && y == std::floor(y)) {
    const int32_t n = static_cast<int32_t>(y);
    if (x == HUGE_VAL) return n > 0 ? HUGE_VAL : 0.0;
    if (x == -HUGE_VAL) {
      if (n < 0) return -0.0;
      return (n & 1) ? -HUGE_VAL : HUGE_VAL;
    }
    uint32_t bits = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    double result = 1;
    double square = x;
    if (n > 0) {
      for (;;) {
        if (bits & 1) result *= square;
        bits >>= 1;
        if (!bits) break;
        square *= square;
      }
      return result;
    }
    for (;;) {
      if (bits & 1) result /= square;
      bits >>= 1;
      if (!bits) break;
      square *= square;
      // Underflowed before the exponent was used up: the system routine is
      // exact where the repeated division is not.
      if (result == 0 && square != 0) return std::pow(x, y);
    }
    if (result == 0 && square != 0) return std::pow(x, y);
    return result;
  }
  // 5. Everything else.
  if (std::isinf(x)) {
    if (y < 0) return 0.0;
    if (y < 1) return HUGE_VAL;
    return x;
  }
  if (x < 0) {
    if (y != std::floor(y)) return NAN;
    const double magnitude = std::pow(-x, y);
    return std::fmod(y, 2.0) != 0 ? -magnitude : magnitude;
  }
  if (x == 0) return y < 0 ? HUGE_VAL : 0.0;
  return std::pow(x, y);
}

}  // namespace qz

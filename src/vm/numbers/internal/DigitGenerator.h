#pragma once
// Exact decimal digits of a non-negative double, one at a time: free-format
// shortest output (the digits that read back as the same double) or, with
// the fixed-digits flag, digits that run on until they are within the
// rounding margin divided by 10^precision. State of one conversion; built
// in runtimeAlloc memory by the number formatter.
#include <cstdint>

#include "vm/numbers/internal/BigInteger.h"

namespace qz {

enum class FixedDigits { No, Yes };
/// Shortest digits come from the standard library's shortest round-trip
/// conversion (Fast) or from the big-integer generator (Exact, the reference
/// the tests hold the fast path to).
enum class DigitPath { Fast, Exact };

class DigitGenerator {
 public:
  /// Prepares the digits of `value` (finite, >= 0). Afterwards k() is the
  /// decimal exponent: value = 0.d1d2d3... * 10^k.
  DigitGenerator(double value, FixedDigits fixed, int precision, DigitPath path = DigitPath::Fast);

  /// The next digit, or -1 once the last one has been produced.
  int nextDigit();
  bool finished() const { return finished_ != 0; }
  int32_t k() const { return k_; }

 private:
  double value_;           ///< The value being printed.
  int32_t e_ = 0;          ///< value = m * 2^e.
  uint64_t m_ = 0;         ///< 53-bit integer mantissa.
  int32_t mantissaBits_ = 53;  ///< Significant bits of m (fewer when subnormal).
  int32_t k_ = 0;          ///< Digits before the decimal point.
  uint8_t finished_ = 0;   ///< Set when the last digit was produced.
  uint8_t lowOk_ = 0;      ///< Lower rounding boundary counts as inside.
  uint8_t highOk_ = 0;     ///< Upper rounding boundary counts as inside.
  /// The margins are equal except at a power of two; then mMinus_ is not
  /// kept up to date and mPlus_ stands for both (saves a pass per digit).
  bool marginsEqual_ = false;
  bool fixed_ = false;     ///< Fixed digits: an exact half rounds up, else to even.
  uint8_t fastCount_ = 0;  ///< Digits in fast_ (0: the big-integer path runs).
  uint8_t fastNext_ = 0;   ///< Next digit of fast_ to hand out.
  char fast_[24];          ///< Shortest digits from the fast path.
  BigInteger r_, s_, mPlus_, mMinus_;  ///< Remainder, scale, margins.
};

}  // namespace qz

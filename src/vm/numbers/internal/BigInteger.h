#pragma once
// Fixed-capacity unsigned integer for exact number conversion. Lives on the
// stack or inside a DigitGenerator and never allocates.
// Invariant: 1 <= count_ <= kMaxWords, and the top word is non-zero unless
// the value is zero (then count_ == 1 and words_[0] == 0).
#include <cstdint>

namespace qz {

class BigInteger {
 public:
  static constexpr int kMaxWords = 130;

  BigInteger() { words_[0] = 0; }

  void setUint64(uint64_t v);
  /// The integer part of a finite non-negative double.
  void setFromDouble(double v);
  void copyFrom(const BigInteger& other);

  /// -1, 0 or 1.
  int compare(const BigInteger& other) const;
  bool isZero() const { return count_ == 1 && words_[0] == 0; }
  int wordCount() const { return count_; }
  /// Number of significant bits (0 for zero).
  int bitLength() const;

  /// this = this * factor + addend; false (unchanged) past the capacity.
  [[nodiscard]] bool multAndAdd(uint32_t factor, uint32_t addend);
  /// this = a * b; false (unchanged) when a and b together need more than
  /// kMaxWords words. `this` may not be a or b.
  [[nodiscard]] bool multiply(const BigInteger& a, const BigInteger& b);
  /// this *= 10^n; false (value unspecified) past the capacity.
  [[nodiscard]] bool multiplyByPowerOf10(int n);
  [[nodiscard]] bool shiftLeft(int bits);
  void shiftRight(int bits);
  /// this += other; false (unchanged) past the capacity.
  [[nodiscard]] bool add(const BigInteger& other);
  /// this = |this - other|.
  void subtract(const BigInteger& other);
  /// Divides by `divisor` when the quotient is below 10: this becomes the
  /// remainder and the quotient digit is returned.
  uint32_t divideSmallQuotient(const BigInteger& divisor);
  /// Nearest double, ties to even (every dropped bit is consulted).
  double toDouble() const;

  /// Bits [bit, bit + 64) as an integer (bits past the top read as 0).
  uint64_t bitsAt(int bit) const;
  /// True when some bit below `bit` is set.
  bool anyBitBelow(int bit) const;

 private:
  void trim();
  /// this -= other * q, knowing the result is not negative.
  void subtractMultiple(const BigInteger& other, uint32_t q);

  uint32_t words_[kMaxWords];  ///< Least significant first; owned.
  int32_t count_ = 1;          ///< Words in use.
};

/// Rounds (mantissa + fraction) * 2^exp2 to the nearest double, ties to even,
/// where `sticky` says a non-zero fraction below the mantissa's last bit was
/// dropped. Handles subnormal results and overflow to infinity.
double roundToDouble(uint64_t mantissa, bool sticky, int exp2);

}  // namespace qz

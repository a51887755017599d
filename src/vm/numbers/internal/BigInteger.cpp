/*
 * Arithmetic on 32-bit words, least significant first, with 64-bit intermediates carrying overflow
 * or borrow from word to word. Operations that can leave zero words at the top end in trim(),
 * because compare, isZero and bitLength rely on a non-zero top word. Digit extraction repeatedly
 * takes a small quotient with divideSmallQuotient and then scales the remainder up. Conversion to
 * double goes through bitsAt and anyBitBelow into roundToDouble, which does the single rounding.
 */
#include "vm/numbers/internal/BigInteger.h"

#include <cassert>
#include <cmath>
#include <cstring>

namespace qz {

void BigInteger::trim() {
  while (count_ > 1 && words_[count_ - 1] == 0) --count_;
}

void BigInteger::setUint64(uint64_t v) {
  words_[0] = static_cast<uint32_t>(v);
  words_[1] = static_cast<uint32_t>(v >> 32);
  count_ = 2;
  trim();
}

void BigInteger::setFromDouble(double v) {
  assert(v >= 0 && std::isfinite(v) && "BigInteger takes finite non-negative doubles");
  int x;
  const double f = std::frexp(v, &x);
  // The fraction in [0.5, 1) becomes a 53-bit integer with nothing lost, and the shift below
  // restores its scale. For 5.75, x is 3, so the integer is 5.75 * 2^50 and shifting right by 50
  // leaves 5.
  setUint64(static_cast<uint64_t>(std::ldexp(f, 53)));
  if (x > 53) {
    const bool ok = shiftLeft(x - 53);
    assert(ok && "a double always fits");
    (void)ok;
  } else {
    shiftRight(53 - x);
  }
}

void BigInteger::copyFrom(const BigInteger& other) {
  count_ = other.count_;
  std::memcpy(words_, other.words_, sizeof(uint32_t) * count_);
}

int BigInteger::compare(const BigInteger& other) const {
  // Without leading zero words, the longer number is the larger one; equal lengths are settled by
  // the highest differing word.
  if (count_ != other.count_) return count_ < other.count_ ? -1 : 1;
  for (int i = count_ - 1; i >= 0; --i) {
    if (words_[i] != other.words_[i]) return words_[i] < other.words_[i] ? -1 : 1;
  }
  return 0;
}

int BigInteger::bitLength() const {
  const uint32_t top = words_[count_ - 1];
  if (top == 0) return 0;
  return (count_ - 1) * 32 + (32 - __builtin_clz(top));
}

bool BigInteger::multAndAdd(uint32_t factor, uint32_t addend) {
  uint64_t carry = addend;
  for (int i = 0; i < count_; ++i) {
    // Cannot overflow: (2^32 - 1)^2 + (2^32 - 1) is still below 2^64.
    const uint64_t product = static_cast<uint64_t>(words_[i]) * factor + carry;
    words_[i] = static_cast<uint32_t>(product);
    carry = product >> 32;
  }
  if (carry) {
    if (count_ == kMaxWords) return false;
    words_[count_++] = static_cast<uint32_t>(carry);
  }
  trim();
  return true;
}

bool BigInteger::multiply(const BigInteger& a, const BigInteger& b) {
  assert(this != &a && this != &b && "multiply needs a separate result");
  if (a.count_ + b.count_ > kMaxWords) return false;
  const int n = a.count_ + b.count_;
  std::memset(words_, 0, sizeof(uint32_t) * n);
  for (int i = 0; i < a.count_; ++i) {
    uint64_t carry = 0;
    const uint64_t ai = a.words_[i];
    for (int j = 0; j < b.count_; ++j) {
      const uint64_t t = ai * b.words_[j] + words_[i + j] + carry;
      words_[i + j] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    // Earlier rows reached at most word i + b.count_ - 1, so this word is still zero and a plain
    // store loses nothing.
    words_[i + b.count_] = static_cast<uint32_t>(carry);
  }
  count_ = n;
  trim();
  return true;
}

// Goes in steps of 10^9, the largest power of ten that fits a 32-bit factor. For n = 25 that is
// two steps and then 10^7. Zero or negative n changes nothing.
bool BigInteger::multiplyByPowerOf10(int n) {
  for (; n >= 9; n -= 9) {
    if (!multAndAdd(1000000000u, 0)) return false;
  }
  static constexpr uint32_t kSmall[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
  return n <= 0 || multAndAdd(kSmall[n], 0);
}

bool BigInteger::shiftLeft(int bits) {
  if (isZero() || bits <= 0) return true;
  const int wordShift = bits / 32;
  const int bitShift = bits % 32;
  const int newCount = count_ + wordShift + (bitShift ? 1 : 0);
  if (newCount > kMaxWords) {
    // The top word may stay empty; refuse only when the bits do not fit.
    if (bitLength() + bits > kMaxWords * 32) return false;
  }
  const int limit = newCount > kMaxWords ? kMaxWords : newCount;
  // Runs from the top down because each word is built from words at or below its own index, which
  // must not be overwritten yet. A zero bitShift is handled apart, since shifting a 32-bit word by
  // 32 is undefined.
  for (int i = limit - 1; i >= 0; --i) {
    const int src = i - wordShift;
    uint32_t hi = (src >= 0 && src < count_) ? words_[src] : 0;
    uint32_t lo = (src - 1 >= 0 && src - 1 < count_) ? words_[src - 1] : 0;
    words_[i] = bitShift ? (hi << bitShift) | (lo >> (32 - bitShift)) : hi;
  }
  count_ = limit;
  trim();
  return true;
}

void BigInteger::shiftRight(int bits) {
  if (bits <= 0) return;
  const int wordShift = bits / 32;
  const int bitShift = bits % 32;
  if (wordShift >= count_) {
    count_ = 1;
    words_[0] = 0;
    return;
  }
  const int newCount = count_ - wordShift;
  // Runs upward, as the sources lie at or above the word being written. Bits shifted out at the
  // bottom are lost, so the result rounds down.
  for (int i = 0; i < newCount; ++i) {
    const uint32_t lo = words_[i + wordShift];
    const uint32_t hi = i + wordShift + 1 < count_ ? words_[i + wordShift + 1] : 0;
    words_[i] = bitShift ? (lo >> bitShift) | (hi << (32 - bitShift)) : lo;
  }
  count_ = newCount;
  trim();
}

bool BigInteger::add(const BigInteger& other) {
  const int n = count_ > other.count_ ? count_ : other.count_;
  uint64_t carry = 0;
  uint32_t result[kMaxWords + 1];
  for (int i = 0; i < n; ++i) {
    const uint64_t t = static_cast<uint64_t>(i < count_ ? words_[i] : 0) + (i < other.count_ ? other.words_[i] : 0) + carry;
    result[i] = static_cast<uint32_t>(t);
    carry = t >> 32;
  }
  int newCount = n;
  if (carry) {
    if (n == kMaxWords) return false;
    result[newCount++] = static_cast<uint32_t>(carry);
  }
  // No trim is needed: the highest word can only wrap to zero by producing a carry, which then
  // becomes the new top word.
  std::memcpy(words_, result, sizeof(uint32_t) * newCount);
  count_ = newCount;
  return true;
}

void BigInteger::subtract(const BigInteger& other) {
  const BigInteger* big = this;
  const BigInteger* small = &other;
  if (compare(other) < 0) {
    big = &other;
    small = this;
  }
  uint32_t result[kMaxWords];
  int64_t borrow = 0;
  for (int i = 0; i < big->count_; ++i) {
    int64_t t = static_cast<int64_t>(big->words_[i]) - (i < small->count_ ? small->words_[i] : 0) - borrow;
    // A negative difference keeps its low 32 bits, which adds 2^32, and the next word pays it
    // back. For 2^32 - 1, word 0 becomes 0xFFFFFFFF and word 1 becomes 0.
    borrow = t < 0 ? 1 : 0;
    result[i] = static_cast<uint32_t>(t);
  }
  count_ = big->count_;
  std::memcpy(words_, result, sizeof(uint32_t) * count_);
  trim();
}

void BigInteger::subtractMultiple(const BigInteger& other, uint32_t q) {
  uint64_t carry = 0;
  int64_t borrow = 0;
  for (int i = 0; i < count_; ++i) {
    uint64_t product = carry;
    if (i < other.count_) product += static_cast<uint64_t>(other.words_[i]) * q;
    carry = product >> 32;
    int64_t t = static_cast<int64_t>(words_[i]) - static_cast<uint32_t>(product) - borrow;
    borrow = t < 0 ? 1 : 0;
    words_[i] = static_cast<uint32_t>(t);
  }
  trim();
}

uint32_t BigInteger::divideSmallQuotient(const BigInteger& divisor) {
  assert(!divisor.isZero() && "division by zero");
  const int c = compare(divisor);
  if (c < 0) return 0;
  if (c == 0) {
    count_ = 1;
    words_[0] = 0;
    return 1;
  }
  // Estimate from the leading words; the estimate never exceeds the true
  // quotient, so the correction below only ever adds.
  const int n = divisor.count_;
  uint64_t top = words_[n - 1];
  if (count_ > n) top |= static_cast<uint64_t>(words_[n]) << 32;
  // Adding 1 to the divisor's leading word makes up for its ignored lower words, so the estimate
  // stays low. For 29 / 3 it gives 29 / 4 = 7, leaving 8; two corrections then reach quotient 9
  // and remainder 2.
  uint64_t q = top / (static_cast<uint64_t>(divisor.words_[n - 1]) + 1);
  if (q > 9) q = 9;
  if (q) subtractMultiple(divisor, static_cast<uint32_t>(q));
  while (compare(divisor) >= 0) {
    subtractMultiple(divisor, 1);
    ++q;
  }
  return static_cast<uint32_t>(q);
}

uint64_t BigInteger::bitsAt(int bit) const {
  uint64_t result = 0;
  for (int i = 0; i < 64; i += 32) {
    // Gather 32 bits starting at bit + i.
    const int b = bit + i;
    if (b < 0) continue;
    const int w = b / 32;
    const int s = b % 32;
    uint64_t lo = w < count_ ? words_[w] : 0;
    uint64_t hi = w + 1 < count_ ? words_[w + 1] : 0;
    // Joining two neighbouring words first lets a 32-bit chunk straddle their border, even when s
    // is 0.
    const uint64_t chunk = ((hi << 32 | lo) >> s) & 0xFFFFFFFFull;
    result |= chunk << i;
  }
  return result;
}

bool BigInteger::anyBitBelow(int bit) const {
  if (bit <= 0) return false;
  const int w = bit / 32;
  for (int i = 0; i < w && i < count_; ++i) {
    if (words_[i]) return true;
  }
  const int s = bit % 32;
  return s && w < count_ && (words_[w] & ((1u << s) - 1));
}

double BigInteger::toDouble() const {
  const int len = bitLength();
  if (len == 0) return 0;
  if (len <= 64) return roundToDouble(bitsAt(0), false, 0);
  // Keep 64 bits; the rest only decides ties.
  const int low = len - 64;
  return roundToDouble(bitsAt(low), anyBitBelow(low), low);
}

double roundToDouble(uint64_t mantissa, bool sticky, int exp2) {
  if (mantissa == 0) return 0;
  const int len = 64 - __builtin_clzll(mantissa);
  // Exponent of the leading bit, and the bits a double can keep there.
  const int top = exp2 + len - 1;
  int keep = 53;
  // Below 2^-1022 the spacing stays 2^-1074, so each lower exponent costs one bit. A leading bit
  // at 2^-1074 keeps 1; at 2^-1075 it keeps 0, and only rounding up can give a non-zero result.
  if (top < -1022) keep = 53 - (-1022 - top);
  if (keep < 0) return 0;  // below half the smallest subnormal
  const int drop = len - keep;
  if (drop <= 0) return std::ldexp(static_cast<double>(mantissa), exp2);
  uint64_t kept = drop >= 64 ? 0 : mantissa >> drop;
  const bool guard = (mantissa >> (drop - 1)) & 1;
  const bool rest = sticky || (drop >= 2 && (mantissa & ((uint64_t{1} << (drop - 1)) - 1)));
  // Rounds up above half, or at exactly half when the kept value is odd. 2^53 + 1 goes down to
  // 2^53, while 2^53 + 3 goes up to 2^53 + 4. A carry out to 2^53 is still exact as a double.
  if (guard && (rest || (kept & 1))) ++kept;
  return std::ldexp(static_cast<double>(kept), exp2 + drop);
}

}  // namespace qz

#include "vm/numbers/internal/DigitGenerator.h"

#include <charconv>

#include <cmath>
#include <cstdlib>

namespace qz {

namespace {

// The generator's sizes are bounded (a double spans about 2100 bits, the
// precision adds at most about 70 more), so running out of words is a
// broken invariant, not an input error.
void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

DigitGenerator::DigitGenerator(double value, FixedDigits fixed, int precision, DigitPath path) : value_(value), fixed_(fixed == FixedDigits::Yes) {
  if (value != 0 && fixed == FixedDigits::No && path == DigitPath::Fast) {
    // Shortest round-trip digits, nearest to the value: the same digits the
    // big-integer generator finds, without its arithmetic.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    int exponent = 0;
    for (const char* c = text; c < result.ptr; ++c) {
      if (*c >= '0' && *c <= '9') {
        fast_[fastCount_++] = *c;
      } else if (*c == 'e') {
        std::from_chars(c + (c[1] == '+' ? 2 : 1), result.ptr, exponent);
        break;
      }
    }
    while (fastCount_ > 1 && fast_[fastCount_ - 1] == '0') --fastCount_;
    k_ = exponent + 1;
    return;
  }
  if (value == 0) {
    // Zero has no significant digit; it prints as the digit 0 in the units
    // place, so that 0 with two digits of precision reads 0.0.
    finished_ = 0;
    k_ = 1;
    r_.setUint64(0);
    s_.setUint64(1);
    mPlus_.setUint64(1);
    mMinus_.setUint64(1);
    lowOk_ = highOk_ = 1;
    return;
  }
  // 1. Mantissa, exponent and which boundaries count.
  int x;
  const double f = std::frexp(value, &x);
  e_ = x - 53;
  m_ = static_cast<uint64_t>(std::ldexp(f, 53));
  if (e_ < -1074) {
    // Subnormal: its spacing is 2^-1074, not 2^e of the normalised form;
    // with the wider margins the digits stay the shortest.
    m_ >>= -1074 - e_;
    e_ = -1074;
    mantissaBits_ = 64 - __builtin_clzll(m_);
  }
  lowOk_ = highOk_ = ((m_ & 1) == 0 || fixed == FixedDigits::Yes) ? 1 : 0;
  // 2. Remainder, scale and margins.
  const bool boundary = m_ == (uint64_t{1} << 52);
  if (e_ >= 0) {
    r_.setUint64(m_);
    require(r_.shiftLeft(e_ + (boundary ? 2 : 1)));
    s_.setUint64(boundary ? 4 : 2);
    mPlus_.setUint64(1);
    require(mPlus_.shiftLeft(boundary ? e_ + 1 : e_));
    mMinus_.setUint64(1);
    require(mMinus_.shiftLeft(e_));
  } else {
    r_.setUint64(m_);
    require(r_.shiftLeft(boundary ? 2 : 1));
    s_.setUint64(1);
    require(s_.shiftLeft(boundary ? 2 - e_ : 1 - e_));
    mPlus_.setUint64(boundary ? 2 : 1);
    mMinus_.setUint64(1);
  }
  marginsEqual_ = mPlus_.compare(mMinus_) == 0;
  // 3. Fixed digits: the value gains `precision` more decimal places while
  // the margins stay, so digits run on until they are that much closer.
  if (fixed == FixedDigits::Yes && precision > 0) {
    require(r_.multiplyByPowerOf10(precision));
    require(s_.multiplyByPowerOf10(precision));
  }
  // 4. Estimate the decimal exponent; it is at most one too small.
  const int k0 = static_cast<int>(std::ceil((e_ + mantissaBits_ - 1) * 0.3010299956639812 - 1e-10));
  if (k0 >= 0) {
    require(s_.multiplyByPowerOf10(k0));
  } else {
    require(r_.multiplyByPowerOf10(-k0));
    require(mPlus_.multiplyByPowerOf10(-k0));
    if (!marginsEqual_) require(mMinus_.multiplyByPowerOf10(-k0));
  }
  // 5. Fix the estimate.
  BigInteger sum;
  sum.copyFrom(r_);
  require(sum.add(mPlus_));
  const int c = sum.compare(s_);
  if (highOk_ ? c >= 0 : c > 0) {
    k_ = k0 + 1;
  } else {
    require(r_.multAndAdd(10, 0));
    require(mPlus_.multAndAdd(10, 0));
    if (!marginsEqual_) require(mMinus_.multAndAdd(10, 0));
    k_ = k0;
  }
}

int DigitGenerator::nextDigit() {
  if (finished_) return -1;
  if (fastCount_) {
    const int d = fast_[fastNext_++] - '0';
    if (fastNext_ == fastCount_) finished_ = 1;
    return d;
  }
  if (value_ == 0) {
    finished_ = 1;
    return 0;
  }
  // 1. The digit and the remainder.
  uint32_t d = r_.divideSmallQuotient(s_);
  if (d > 9) d = 0;
  // 2. Is the remainder within either margin?
  const int lowCmp = r_.compare(marginsEqual_ ? mPlus_ : mMinus_);
  const bool low = lowOk_ ? lowCmp <= 0 : lowCmp < 0;
  BigInteger sum;
  sum.copyFrom(r_);
  require(sum.add(mPlus_));
  const int highCmp = sum.compare(s_);
  const bool high = highOk_ ? highCmp >= 0 : highCmp > 0;
  // 3. Finish with the nearer digit, or go on.
  if (low && high) {
    BigInteger twice;
    twice.copyFrom(r_);
    require(twice.shiftLeft(1));
    finished_ = 1;
    // Nearer digit. An exact half rounds up for fixed digits (toFixed and
    // friends) and to the even digit for the shortest form.
    const int c = twice.compare(s_);
    return static_cast<int>(c > 0 || (c == 0 && (fixed_ || (d & 1))) ? d + 1 : d);
  }
  if (low) {
    finished_ = 1;
    return static_cast<int>(d);
  }
  if (high) {
    finished_ = 1;
    return static_cast<int>(d + 1);
  }
  require(r_.multAndAdd(10, 0));
  require(mPlus_.multAndAdd(10, 0));
  if (!marginsEqual_) require(mMinus_.multAndAdd(10, 0));
  return static_cast<int>(d);
}

}  // namespace qz

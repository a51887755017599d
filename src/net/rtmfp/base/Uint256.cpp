/*
 * Does unsigned 256-bit arithmetic on eight 32-bit words, with results wrapping modulo 2^256.
 * Carries travel from the last word up to the first, while comparisons start at the first word and
 * stop at a difference. Subtraction is negation followed by addition, and the ring operations
 * build on subtraction, so they rely on the carry out of the top word being dropped.
 */
#include "net/rtmfp/base/Uint256.h"

namespace qz::net::rtmfp {

void Uint256::assign(const Uint256& other) {
  for (int i = 0; i < kWords; ++i) words_[i] = other.words_[i];
}

void Uint256::fromBytes(const uint8_t bytes[32]) {
  for (int i = 0; i < kWords; ++i) {
    const uint8_t* b = bytes + 4 * i;
    words_[i] = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  }
}

void Uint256::toBytes(uint8_t out[32]) const {
  for (int i = 0; i < kWords; ++i) {
    out[4 * i] = static_cast<uint8_t>(words_[i] >> 24);
    out[4 * i + 1] = static_cast<uint8_t>(words_[i] >> 16);
    out[4 * i + 2] = static_cast<uint8_t>(words_[i] >> 8);
    out[4 * i + 3] = static_cast<uint8_t>(words_[i]);
  }
}

void Uint256::add(const Uint256& a, const Uint256& b, Uint256& out) {
  uint64_t carry = 0;
  for (int i = kWords - 1; i >= 0; --i) {
    // Both input words are read before the output word is written, which is what lets the output
    // be one of the inputs.
    uint64_t sum = uint64_t{a.words_[i]} + b.words_[i] + carry;
    out.words_[i] = static_cast<uint32_t>(sum);
    carry = sum >> 32;
  }
}

void Uint256::negate(const Uint256& a, Uint256& out) {
  // Two's complement: invert every word and add one, the one entering as the first carry. Zero
  // stays zero because the carry runs out of the top.
  uint64_t carry = 1;
  for (int i = kWords - 1; i >= 0; --i) {
    uint64_t sum = uint64_t{~a.words_[i]} + carry;
    out.words_[i] = static_cast<uint32_t>(sum);
    carry = sum >> 32;
  }
}

void Uint256::subtract(const Uint256& a, const Uint256& b, Uint256& out) {
  // A separate result for the negation keeps a intact when out is the same object as a.
  Uint256 negated;
  negate(b, negated);
  add(a, negated, out);
}

void Uint256::shiftRightOne(const Uint256& source, Uint256& out) {
  uint32_t carried = 0;
  for (int i = 0; i < kWords; ++i) {
    uint32_t w = source.words_[i];
    out.words_[i] = (w >> 1) | carried;
    // The lowest bit becomes the top bit of the next word: 3 leaves 1 here and carries 0x80000000.
    carried = w << 31;
  }
}

bool Uint256::isLess(const Uint256& a, const Uint256& b) {
  for (int i = 0; i < kWords; ++i) {
    if (a.words_[i] != b.words_[i]) return a.words_[i] < b.words_[i];
  }
  return false;
}

bool Uint256::equals(const Uint256& a, const Uint256& b) {
  for (int i = 0; i < kWords; ++i) {
    if (a.words_[i] != b.words_[i]) return false;
  }
  return true;
}

void Uint256::ringDistance(const Uint256& a, const Uint256& b, Uint256& out) {
  Uint256 d;
  subtract(a, b, d);
  // A set top bit means at least half the ring, so the other way round is taken: 1 - 3 is 2^256 -
  // 2, which negates to 2. Exactly 2^255 negates to itself.
  if (d.words_[0] & 0x80000000u) negate(d, d);
  out.assign(d);
}

bool Uint256::isNotCloserClockwise(const Uint256& p, const Uint256& q, const Uint256& r) {
  Uint256 toQ;
  Uint256 toR;
  subtract(q, p, toQ);
  subtract(r, p, toR);
  // With p = 10, q = 5 and r = 20, q is 2^256 - 5 steps up from p and r only 10, so the result is
  // true.
  return !isLess(toQ, toR);
}

bool Uint256::isZero() const {
  for (uint32_t w : words_) {
    if (w) return false;
  }
  return true;
}

double Uint256::toFraction() const {
  constexpr double kWordScale = 1.0 / 4294967296.0;
  double s = 0.0;
  // Starting at the least significant word adds the small parts first. Values close to 2^256 round
  // to exactly 1.0.
  for (int i = kWords - 1; i >= 0; --i) s = (s + words_[i]) * kWordScale;
  return s;
}

void Uint256::fromFraction(double x) {
  // Written as a negated test so that NaN also ends up as zero.
  if (!(x > 0.0)) {
    setZero();
    return;
  }
  if (x >= 1.0) {
    setMax();
    return;
  }
  for (int i = 0; i < kWords; ++i) {
    // Each round moves the next 32 bits above the point: 0.75 gives 0xc0000000 and leaves 0 for
    // the remaining words.
    double scaled = x * 4294967296.0;
    double whole = static_cast<double>(static_cast<uint64_t>(scaled));
    words_[i] = static_cast<uint32_t>(whole);
    x = scaled - whole;
  }
}

void Uint256::setZero() {
  for (uint32_t& w : words_) w = 0;
}

void Uint256::setOne() {
  setZero();
  words_[kWords - 1] = 1;
}

void Uint256::setHalf() {
  setZero();
  words_[0] = 0x80000000u;
}

void Uint256::setMax() {
  for (uint32_t& w : words_) w = 0xffffffffu;
}

}  // namespace qz::net::rtmfp

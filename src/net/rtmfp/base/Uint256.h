#pragma once
// A position on the group ring of 2^256 places: an unsigned 256-bit integer
// (eight 32-bit words, the most significant first) with arithmetic modulo
// 2^256, ring distance, clockwise comparison and fractions of the ring.

#include <cstdint>

#include "net/rtmfp/base/RefObject.h"

namespace qz::net::rtmfp {

class Uint256 : public RefObject {
 public:
  static constexpr int kWords = 8;

  Uint256() = default;
  Uint256(const Uint256& other) : RefObject(), words_{} { assign(other); }
  Uint256& operator=(const Uint256& other) {
    assign(other);
    return *this;
  }
  void assign(const Uint256& other);

  /// Big-endian: byte 0 is the most significant.
  void fromBytes(const uint8_t bytes[32]);
  void toBytes(uint8_t out[32]) const;

  // The outputs may be the inputs.
  static void add(const Uint256& a, const Uint256& b, Uint256& out);
  static void negate(const Uint256& a, Uint256& out);
  static void subtract(const Uint256& a, const Uint256& b, Uint256& out);
  static void shiftRightOne(const Uint256& source, Uint256& out);
  static bool isLess(const Uint256& a, const Uint256& b);
  static bool equals(const Uint256& a, const Uint256& b);
  static bool differs(const Uint256& a, const Uint256& b) { return !equals(a, b); }
  /// The shorter way round between a and b: at most 2^255.
  static void ringDistance(const Uint256& a, const Uint256& b, Uint256& out);
  /// (q - p) >= (r - p), both mod 2^256: walking upwards from p, r is not
  /// farther than q.
  static bool isNotCloserClockwise(const Uint256& p, const Uint256& q, const Uint256& r);

  bool isZero() const;
  /// value / 2^256.
  double toFraction() const;
  /// x <= 0: 0; x >= 1: 2^256 - 1; otherwise floor(x * 2^256) word by word.
  void fromFraction(double x);

  void setZero();
  void setOne();
  void setHalf();
  void setMax();

  uint32_t word(int index) const { return words_[index]; }
  void setWord(int index, uint32_t value) { words_[index] = value; }

 private:
  uint32_t words_[kWords] = {};  ///< words_[0] most significant.
};

}  // namespace qz::net::rtmfp

#pragma once
// Unsigned-magnitude multi-precision integers with a sign, up to the size of
// the Diffie-Hellman primes in use (1024 to 2048 bits): big-endian import
// and export, the basic signed arithmetic, remainder, and modular
// exponentiation by Montgomery multiplication with a sliding window.
//
// A plain record without a destructor: the owner calls `freeAll` on every
// path (it wipes the limbs). Leading zero limbs are allowed; every operation
// looks at the used length. Limbs only ever grow. A destination may be one of
// the operands.

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace qz::net::rtmfp {

/// The operations' results; 0 is success.
enum BigNumCode : int {
  kBigNumOk = 0,
  kBigNumNoMemory = 1,       ///< Limbs could not be allocated.
  kBigNumBadModulus = 4,     ///< expMod: the modulus is negative or even (0 included).
  kBigNumBufferTooSmall = 6, ///< writeBinary: the size needed has been stored.
  kBigNumNegative = 8,       ///< subAbs: |a| < |b|.
  kBigNumDivideByZero = 10,
};

struct BigNum {
  int32_t sign = 0;  ///< 1 or -1; 0 only before the first limbs (non-negative).
  int32_t count = 0;  ///< Limbs allocated.
  uint64_t* limbs = nullptr;  ///< Owned (baseAlloc), least significant first.

  /// Sign 0, no limbs (the numbers are taken to hold nothing).
  static void initAll(std::initializer_list<BigNum*> numbers);
  /// Overwrites the limbs with zeros, frees them; sign and count 0.
  static void freeAll(std::initializer_list<BigNum*> numbers);

  /// Enlarges to n limbs (the new ones zero); never shrinks. A sign of 0
  /// becomes 1.
  int grow(int n);
  int setInt(int32_t z);
  /// Big-endian unsigned; leading zero bytes are skipped.
  int readBinary(const uint8_t* bytes, size_t length);
  /// Right-aligned big-endian into `length` bytes, zeros in front. When
  /// `*length` is below the minimal size (a null buffer with 0 asks for it),
  /// stores that size and answers kBigNumBufferTooSmall.
  int writeBinary(uint8_t* buffer, uint32_t* length) const;
  /// Highest set bit + 1; 0 for zero.
  int bitLength() const;
  /// Limbs without the high zero ones.
  int usedLimbs() const;
  bool isZero() const { return usedLimbs() == 0; }
  int shiftLeft(int bits);
  int shiftRight(int bits);

  /// Signed: -1, 0, 1.
  static int compare(const BigNum& a, const BigNum& b);
  static int compareAbs(const BigNum& a, const BigNum& b);
  static int copy(BigNum* destination, const BigNum& source);
  static int addAbs(BigNum* x, const BigNum& a, const BigNum& b);
  /// kBigNumNegative when |a| < |b|.
  static int subAbs(BigNum* x, const BigNum& a, const BigNum& b);
  static int add(BigNum* x, const BigNum& a, const BigNum& b);
  static int sub(BigNum* x, const BigNum& a, const BigNum& b);
  static int mulInt(BigNum* x, const BigNum& a, uint64_t limb);
  /// r = a mod b, in 0 <= r < |b|.
  static int mod(BigNum* r, const BigNum& a, const BigNum& b);
  /// a = a * b * R^-1 mod n, R = 2^(64 * used limbs of n); a and b below n,
  /// k = -n^-1 mod 2^64. `scratch` holds the working limbs.
  static int montMul(BigNum* a, const BigNum& b, const BigNum& n, uint64_t k, BigNum* scratch);
  /// x = a^e mod n (|e| for a negative e). kBigNumBadModulus for a negative
  /// or even n.
  static int expMod(BigNum* x, const BigNum& a, const BigNum& e, const BigNum& n);
};

}  // namespace qz::net::rtmfp

/*
 * Arithmetic on signed integers stored as a sign and an array of 64-bit limbs, lowest limb first,
 * up to modular exponentiation. An array may be longer than its value needs, so operations measure
 * their operands by used limbs and leave zeros above the result. Results get their room from grow,
 * and a non-zero code from any step is passed straight up to the caller. The signed add and sub
 * rest on addAbs and subAbs, while expMod uses mod to bring its inputs below the modulus and then
 * works on raw limbs with montMulLimbs.
 */
#include "net/rtmfp/base/BigNum.h"

#include <cstring>

#include "net/rtmfp/base/BaseMemory.h"

namespace qz::net::rtmfp {
namespace {

using u128 = unsigned __int128;

int usedOf(const uint64_t* limbs, int count) {
  while (count > 0 && limbs[count - 1] == 0) --count;
  return count;
}

uint64_t limbAt(const BigNum& a, int i) { return i < a.count ? a.limbs[i] : 0; }

// Both lengths must be used counts, without zero limbs on top, because the longer number is taken
// as the larger. Passing {5, 0} with length 2 would rank it above {9} with length 1.
int compareLimbs(const uint64_t* a, int la, const uint64_t* b, int lb) {
  if (la != lb) return la < lb ? -1 : 1;
  for (int i = la - 1; i >= 0; --i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

/// Wiped, freed limb arrays for the temporaries of one operation.
class LimbScratch {
 public:
  LimbScratch() = default;
  ~LimbScratch() {
    if (limbs_) {
      secureZero(limbs_, count_ * sizeof(uint64_t));
      baseFree(limbs_);
    }
  }
  LimbScratch(const LimbScratch&) = delete;
  LimbScratch& operator=(const LimbScratch&) = delete;
  // For one call per object: a second would overwrite the only pointer to the first block. The
  // limbs start as zero, which mod and expMod rely on when they fill only part of them.
  uint64_t* allocate(size_t count) {
    limbs_ = static_cast<uint64_t*>(baseAlloc(count * sizeof(uint64_t)));
    count_ = limbs_ ? count : 0;
    return limbs_;
  }

 private:
  uint64_t* limbs_ = nullptr;
  size_t count_ = 0;
};

/// Remainder of u (ul limbs) by v (vl limbs, top limb non-zero, ul >= vl)
/// into r (vl limbs): Knuth's algorithm D on 64-bit digits.
int remainderLimbs(const uint64_t* u, int ul, const uint64_t* v, int vl, uint64_t* r) {
  // Schoolbook division by one limb: rem stays below v[0], so each quotient fits. The general path
  // reads vn[vl - 2] and so needs at least two limbs.
  if (vl == 1) {
    uint64_t rem = 0;
    for (int i = ul - 1; i >= 0; --i) rem = static_cast<uint64_t>(((u128{rem} << 64) | u[i]) % v[0]);
    r[0] = rem;
    return kBigNumOk;
  }
  LimbScratch scratch;
  // One block for both shifted operands: ul + 1 limbs for the dividend, whose top bits may spill
  // into an extra limb, then vl for the divisor.
  uint64_t* un = scratch.allocate(static_cast<size_t>(ul) + 1 + vl);
  if (!un) return kBigNumNoMemory;
  uint64_t* vn = un + ul + 1;
  // 1. Normalise so that the divisor's top bit is set.
  int s = __builtin_clzll(v[vl - 1]);
  // The s = 0 case is kept apart because shifting a 64-bit value by 64 is undefined.
  for (int i = vl - 1; i > 0; --i) vn[i] = s ? (v[i] << s) | (v[i - 1] >> (64 - s)) : v[i];
  vn[0] = v[0] << s;
  un[ul] = s ? u[ul - 1] >> (64 - s) : 0;
  for (int i = ul - 1; i > 0; --i) un[i] = s ? (u[i] << s) | (u[i - 1] >> (64 - s)) : u[i];
  un[0] = u[0] << s;
  // 2. One quotient digit per step, estimated from the top two digits and
  //    corrected at most twice, then multiplied out and subtracted.
  for (int j = ul - vl; j >= 0; --j) {
    u128 numerator = (u128{un[j + vl]} << 64) | un[j + vl - 1];
    u128 qhat = numerator / vn[vl - 1];
    u128 rhat = numerator % vn[vl - 1];
    // The order of the tests matters: the product is formed only once qhat fits in 64 bits, and
    // the break below keeps rhat << 64 from losing bits. Once rhat outgrows 64 bits the comparison
    // could no longer succeed.
    while ((qhat >> 64) != 0 || qhat * vn[vl - 2] > ((rhat << 64) | un[j + vl - 2])) {
      --qhat;
      rhat += vn[vl - 1];
      if ((rhat >> 64) != 0) break;
    }
    uint64_t q = static_cast<uint64_t>(qhat);
    uint64_t borrow = 0;
    uint64_t carry = 0;
    for (int i = 0; i < vl; ++i) {
      u128 p = u128{q} * vn[i] + carry;
      carry = static_cast<uint64_t>(p >> 64);
      uint64_t lo = static_cast<uint64_t>(p);
      uint64_t t = un[i + j] - lo - borrow;
      // A borrow arises if the digit is below lo, or if the difference is 0 and a borrow is
      // already pending. With digit 5, lo 5 and borrow 1, t wraps to 2^64 - 1 and the borrow stays
      // 1.
      borrow = (un[i + j] < lo || (un[i + j] - lo) < borrow) ? 1 : 0;
      un[i + j] = t;
    }
    uint64_t top = un[j + vl];
    un[j + vl] = top - carry - borrow;
    if (top < carry || top - carry < borrow) {
      // The estimate was one too large: add the divisor back.
      uint64_t c = 0;
      for (int i = 0; i < vl; ++i) {
        u128 sum = u128{un[i + j]} + vn[i] + c;
        un[i + j] = static_cast<uint64_t>(sum);
        c = static_cast<uint64_t>(sum >> 64);
      }
      // The carry cancels the borrow that wrapped this limb, so the overflow is dropped on
      // purpose.
      un[j + vl] += c;
    }
  }
  // 3. Undo the normalisation.
  for (int i = 0; i < vl; ++i) r[i] = s ? (un[i] >> s) | (un[i + 1] << (64 - s)) : un[i];
  return kBigNumOk;
}

/// Montgomery product t = a * b * R^-1 mod n over s limbs (CIOS form);
/// `t` has s + 2 limbs, the result is its first s.
void montMulLimbs(uint64_t* out, const uint64_t* a, const uint64_t* b, const uint64_t* n, int s, uint64_t k,
                  uint64_t* t) {
  // Each turn adds a * b[i], then a multiple of n that clears the lowest limb, and drops that
  // limb; s turns divide by R = 2^(64 s). Since out is written only at the end, it may be a or b,
  // as in the squarings of expMod, but t must be separate memory.
  std::memset(t, 0, (static_cast<size_t>(s) + 2) * sizeof(uint64_t));
  for (int i = 0; i < s; ++i) {
    uint64_t carry = 0;
    const uint64_t bi = b[i];
    for (int j = 0; j < s; ++j) {
      u128 p = u128{a[j]} * bi + t[j] + carry;
      t[j] = static_cast<uint64_t>(p);
      carry = static_cast<uint64_t>(p >> 64);
    }
    u128 top = u128{t[s]} + carry;
    t[s] = static_cast<uint64_t>(top);
    t[s + 1] = static_cast<uint64_t>(top >> 64);
    // k is -n[0]^-1 modulo 2^64, so m * n[0] + t[0] ends in a zero limb. In 4-bit digits, n[0] = 3
    // gives k = 5; t[0] = 2 then gives m = 10, and 10 * 3 + 2 = 32 has low digit 0.
    const uint64_t m = t[0] * k;
    u128 p = u128{m} * n[0] + t[0];
    carry = static_cast<uint64_t>(p >> 64);
    for (int j = 1; j < s; ++j) {
      p = u128{m} * n[j] + t[j] + carry;
      // Storing one place lower is the division by 2^64.
      t[j - 1] = static_cast<uint64_t>(p);
      carry = static_cast<uint64_t>(p >> 64);
    }
    top = u128{t[s]} + carry;
    t[s - 1] = static_cast<uint64_t>(top);
    t[s] = t[s + 1] + static_cast<uint64_t>(top >> 64);
  }
  // t < 2n: one conditional subtraction.
  bool subtract = t[s] != 0 || compareLimbs(t, usedOf(t, s), n, usedOf(n, s)) >= 0;
  if (subtract) {
    // If t[s] was 1, the borrow left after the last limb cancels it, so s limbs hold the whole
    // result.
    uint64_t borrow = 0;
    for (int j = 0; j < s; ++j) {
      uint64_t d = t[j] - n[j] - borrow;
      borrow = (t[j] < n[j] || (t[j] - n[j]) < borrow) ? 1 : 0;
      out[j] = d;
    }
  } else {
    std::memcpy(out, t, static_cast<size_t>(s) * sizeof(uint64_t));
  }
}

// n0 has to be odd, as an even number has no inverse modulo 2^64; expMod turns even moduli away
// before it calls this.
uint64_t montgomeryConstant(uint64_t n0) {
  // Newton's iteration doubles the correct low bits: 3 (n0 * n0 = 1 mod 8)
  // to 96 in five steps.
  uint64_t inverse = n0;
  for (int i = 0; i < 5; ++i) inverse *= 2 - n0 * inverse;
  // The reduction needs the negated inverse. For n0 = 3 the inverse is 0xaaaaaaaaaaaaaaab and the
  // result 0x5555555555555555.
  return ~inverse + 1;
}

// A wider window saves multiplications but costs 2^(w-1) table entries, which pays off only for
// long exponents. The 17-bit exponent 65537 gets width 1, plain square-and-multiply.
int windowWidth(int exponentBits) {
  if (exponentBits >= 672) return 6;
  if (exponentBits >= 240) return 5;
  if (exponentBits >= 80) return 4;
  if (exponentBits >= 24) return 3;
  return 1;
}

}  // namespace

// Overwrites the fields without freeing, so it is for numbers that own no limbs yet; on others the
// block would be lost.
void BigNum::initAll(std::initializer_list<BigNum*> numbers) {
  for (BigNum* number : numbers) {
    if (!number) continue;
    number->sign = 0;
    number->count = 0;
    number->limbs = nullptr;
  }
}

// Wipes the full allocated length, not just the used limbs, and leaves the number empty, so a
// second call finds nothing to free.
void BigNum::freeAll(std::initializer_list<BigNum*> numbers) {
  for (BigNum* number : numbers) {
    if (!number) continue;
    if (number->limbs) {
      secureZero(number->limbs, static_cast<size_t>(number->count) * sizeof(uint64_t));
      baseFree(number->limbs);
    }
    number->limbs = nullptr;
    number->sign = 0;
    number->count = 0;
  }
}

int BigNum::grow(int n) {
  // Never shrinks and keeps the value: the old limbs are copied and baseAlloc has zeroed the rest.
  // On failure the number is unchanged.
  if (n > count) {
    // A fresh block, so the old limbs can be wiped before they are freed
    // (a reallocation would leave them behind).
    auto* fresh = static_cast<uint64_t*>(baseAlloc(static_cast<size_t>(n) * sizeof(uint64_t)));
    if (!fresh) return kBigNumNoMemory;
    if (limbs) {
      std::memcpy(fresh, limbs, static_cast<size_t>(count) * sizeof(uint64_t));
      secureZero(limbs, static_cast<size_t>(count) * sizeof(uint64_t));
      baseFree(limbs);
    }
    limbs = fresh;
    count = n;
  }
  // Sign 0 marks a number that has not been given a value; from here on it counts as positive.
  if (sign == 0) sign = 1;
  return kBigNumOk;
}

int BigNum::usedLimbs() const { return limbs ? usedOf(limbs, count) : 0; }

int BigNum::setInt(int32_t z) {
  int code = grow(1);
  if (code) return code;
  std::memset(limbs, 0, static_cast<size_t>(count) * sizeof(uint64_t));
  // Widened before negation because the magnitude of the smallest int32_t does not fit in 32 bits:
  // -2147483648 becomes limb 2147483648.
  limbs[0] = z < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(z)) : static_cast<uint64_t>(z);
  sign = z < 0 ? -1 : 1;
  return kBigNumOk;
}

int BigNum::readBinary(const uint8_t* bytes, size_t length) {
  if (!bytes) length = 0;
  // Leading zero bytes would only inflate the limb count. Null or all-zero input ends with length
  // 0 and yields the value 0 in one limb.
  while (length > 0 && *bytes == 0) {
    ++bytes;
    --length;
  }
  int n = static_cast<int>((length + 7) / 8);
  int code = grow(n > 0 ? n : 1);
  if (code) return code;
  std::memset(limbs, 0, static_cast<size_t>(count) * sizeof(uint64_t));
  for (size_t i = 0; i < length; ++i) {
    // The input is big-endian, so a byte's weight is counted from the end. In {0x01, 0x02} the
    // first byte goes to bit 8, giving 0x0102; in nine bytes the first goes to bit 64, the start
    // of limb 1.
    size_t bit = (length - 1 - i) * 8;
    limbs[bit / 64] |= uint64_t{bytes[i]} << (bit % 64);
  }
  sign = 1;
  return kBigNumOk;
}

int BigNum::writeBinary(uint8_t* buffer, uint32_t* length) const {
  if (!length) return kBigNumBufferTooSmall;
  uint32_t needed = static_cast<uint32_t>((bitLength() + 7) / 8);
  // A buffer that is too small gets the needed size back in *length, so a caller can ask first and
  // then allocate. On success *length keeps the buffer's size, and zero needs 0 bytes.
  if (*length < needed || (!buffer && *length > 0)) {
    *length = needed;
    return kBigNumBufferTooSmall;
  }
  if (*length == 0) return kBigNumOk;
  std::memset(buffer, 0, *length);
  for (uint32_t i = 0; i < needed; ++i) {
    uint32_t bit = i * 8;
    // Fills from the end, so the value is right-aligned behind zeros: 0x0102 in four bytes becomes
    // 00 00 01 02.
    buffer[*length - 1 - i] = static_cast<uint8_t>(limbs[bit / 64] >> (bit % 64));
  }
  return kBigNumOk;
}

int BigNum::bitLength() const {
  int used = usedLimbs();
  // Must return early, since the leading-zero count of 0 is undefined. For limbs {0, 1} the sum
  // below is 64 + 1 = 65.
  if (used == 0) return 0;
  return (used - 1) * 64 + (64 - __builtin_clzll(limbs[used - 1]));
}

int BigNum::shiftLeft(int bits) {
  if (bits <= 0) return bits == 0 ? kBigNumOk : shiftRight(-bits);
  int used = usedLimbs();
  if (used == 0) return grow(1);
  // Whole limbs and leftover bits: a shift by 70 moves one limb and 6 bits. The extra limb
  // requested below takes the bits pushed out of the top one.
  int whole = bits / 64;
  int part = bits % 64;
  int code = grow(used + whole + 1);
  if (code) return code;
  // Runs from the top down because each limb is built from its own or lower positions, which must
  // still hold their old values.
  for (int i = used + whole; i >= 0; --i) {
    int from = i - whole;
    uint64_t hi = (from >= 0 && from < used) ? limbs[from] : 0;
    uint64_t lo = (from - 1 >= 0 && from - 1 < used) ? limbs[from - 1] : 0;
    limbs[i] = part ? (hi << part) | (lo >> (64 - part)) : hi;
  }
  return kBigNumOk;
}

int BigNum::shiftRight(int bits) {
  if (bits <= 0) return bits == 0 ? kBigNumOk : shiftLeft(-bits);
  int used = usedLimbs();
  int whole = bits / 64;
  int part = bits % 64;
  // Runs upwards, the mirror of shiftLeft, since limbs are built from higher positions. Positions
  // past the end read as 0, so a shift by more than the value's length leaves zero; the sign is
  // not changed.
  for (int i = 0; i < used; ++i) {
    int from = i + whole;
    uint64_t lo = from < used ? limbs[from] : 0;
    uint64_t hi = from + 1 < used ? limbs[from + 1] : 0;
    limbs[i] = part ? (lo >> part) | (hi << (64 - part)) : lo;
  }
  return kBigNumOk;
}

int BigNum::compareAbs(const BigNum& a, const BigNum& b) {
  return compareLimbs(a.limbs, a.usedLimbs(), b.limbs, b.usedLimbs());
}

int BigNum::compare(const BigNum& a, const BigNum& b) {
  // Zero may carry sign -1, for example after -1 is shifted right by one bit, so the sign counts
  // only for non-zero values.
  bool aNegative = a.sign < 0 && !a.isZero();
  bool bNegative = b.sign < 0 && !b.isZero();
  if (aNegative != bNegative) return aNegative ? -1 : 1;
  int magnitude = compareAbs(a, b);
  // Between two negative numbers the larger magnitude is the smaller value: -5 ranks below -3.
  return aNegative ? -magnitude : magnitude;
}

int BigNum::copy(BigNum* destination, const BigNum& source) {
  if (destination == &source) return kBigNumOk;
  int used = source.usedLimbs();
  int code = destination->grow(used > 0 ? used : 1);
  if (code) return code;
  // Clears all of the destination, which may be longer than the source and hold higher limbs of
  // its old value.
  std::memset(destination->limbs, 0, static_cast<size_t>(destination->count) * sizeof(uint64_t));
  if (used) std::memcpy(destination->limbs, source.limbs, static_cast<size_t>(used) * sizeof(uint64_t));
  destination->sign = source.sign < 0 ? -1 : 1;
  return kBigNumOk;
}

int BigNum::addAbs(BigNum* x, const BigNum& a, const BigNum& b) {
  int la = a.usedLimbs();
  int lb = b.usedLimbs();
  // One limb more than the longer operand, so the last carry always has a place and ends as 0.
  int n = (la > lb ? la : lb) + 1;
  // Limb i of a and b is read before limb i of x is written, so x may be
  // either operand; growing x first keeps an aliased operand's limbs valid.
  int code = x->grow(n);
  if (code) return code;
  uint64_t carry = 0;
  for (int i = 0; i < n; ++i) {
    u128 sum = u128{limbAt(a, i)} + limbAt(b, i) + carry;
    x->limbs[i] = static_cast<uint64_t>(sum);
    carry = static_cast<uint64_t>(sum >> 64);
  }
  for (int i = n; i < x->count; ++i) x->limbs[i] = 0;
  x->sign = 1;
  return kBigNumOk;
}

int BigNum::subAbs(BigNum* x, const BigNum& a, const BigNum& b) {
  // Checked before x is touched, so a refused subtraction leaves x as it was, and the loop below
  // cannot end with a borrow.
  if (compareAbs(a, b) < 0) return kBigNumNegative;
  int la = a.usedLimbs();
  int code = x->grow(la > 0 ? la : 1);
  if (code) return code;
  uint64_t borrow = 0;
  for (int i = 0; i < la; ++i) {
    uint64_t ai = limbAt(a, i);
    uint64_t bi = limbAt(b, i);
    uint64_t d = ai - bi - borrow;
    borrow = (ai < bi || (ai - bi) < borrow) ? 1 : 0;
    x->limbs[i] = d;
  }
  for (int i = la; i < x->count; ++i) x->limbs[i] = 0;
  x->sign = 1;
  return kBigNumOk;
}

namespace {

// x = a + b, b taken with the sign `bSign`: subtraction is the sum with b
// negated.
int addWithSign(BigNum* x, const BigNum& a, const BigNum& b, int bSign) {
  // The signs are taken as values first because addAbs and subAbs set x->sign to 1, which would
  // alter an operand that is also x. For 3 + (-5) the signs differ and |a| is smaller, so the code
  // computes 5 - 3 = 2 and gives it b's sign: -2.
  int aSign = a.sign < 0 ? -1 : 1;
  int code;
  int resultSign;
  if (aSign == bSign) {
    resultSign = aSign;
    code = BigNum::addAbs(x, a, b);
  } else if (BigNum::compareAbs(a, b) >= 0) {
    resultSign = aSign;
    code = BigNum::subAbs(x, a, b);
  } else {
    resultSign = bSign;
    code = BigNum::subAbs(x, b, a);
  }
  if (code) return code;
  // A zero result, as in 5 - 5, is made positive whatever the operands were.
  x->sign = x->isZero() ? 1 : resultSign;
  return kBigNumOk;
}

}  // namespace

int BigNum::add(BigNum* x, const BigNum& a, const BigNum& b) { return addWithSign(x, a, b, b.sign < 0 ? -1 : 1); }

int BigNum::sub(BigNum* x, const BigNum& a, const BigNum& b) { return addWithSign(x, a, b, b.sign < 0 ? 1 : -1); }

int BigNum::mulInt(BigNum* x, const BigNum& a, uint64_t limb) {
  int la = a.usedLimbs();
  int aSign = a.sign < 0 ? -1 : 1;
  int code = x->grow(la + 1);
  if (code) return code;
  uint64_t carry = 0;
  for (int i = 0; i < la; ++i) {
    // Cannot overflow: the largest product plus the largest carry is still below 2^128.
    u128 p = u128{limbAt(a, i)} * limb + carry;
    x->limbs[i] = static_cast<uint64_t>(p);
    carry = static_cast<uint64_t>(p >> 64);
  }
  x->limbs[la] = carry;
  for (int i = la + 1; i < x->count; ++i) x->limbs[i] = 0;
  x->sign = x->isZero() ? 1 : aSign;
  return kBigNumOk;
}

int BigNum::mod(BigNum* r, const BigNum& a, const BigNum& b) {
  int lb = b.usedLimbs();
  // Only the magnitude of b is used, and the result lies in 0 .. |b| - 1 even for a negative a.
  if (lb == 0) return kBigNumDivideByZero;
  bool negative = a.sign < 0 && !a.isZero();
  int la = a.usedLimbs();
  LimbScratch scratch;
  uint64_t* rem = scratch.allocate(static_cast<size_t>(lb));
  if (!rem) return kBigNumNoMemory;
  if (compareLimbs(a.limbs, la, b.limbs, lb) < 0) {
    if (la) std::memcpy(rem, a.limbs, static_cast<size_t>(la) * sizeof(uint64_t));
  } else {
    int code = remainderLimbs(a.limbs, la, b.limbs, lb, rem);
    if (code) return code;
  }
  // For -7 mod 5 the remainder 2 becomes 5 - 2 = 3. A remainder of 0 is left alone, as -10 mod 5
  // would otherwise come out as 5.
  if (negative && usedOf(rem, lb) != 0) {
    // -|a| mod b = |b| - (|a| mod b), while b is still intact.
    uint64_t borrow = 0;
    for (int i = 0; i < lb; ++i) {
      uint64_t bi = b.limbs[i];
      uint64_t d = bi - rem[i] - borrow;
      borrow = (bi < rem[i] || (bi - rem[i]) < borrow) ? 1 : 0;
      rem[i] = d;
    }
  }
  // a and b are read in full above, so r may be either of them now.
  int code = r->grow(lb);
  if (code) return code;
  std::memset(r->limbs, 0, static_cast<size_t>(r->count) * sizeof(uint64_t));
  std::memcpy(r->limbs, rem, static_cast<size_t>(lb) * sizeof(uint64_t));
  r->sign = 1;
  return kBigNumOk;
}

int BigNum::montMul(BigNum* a, const BigNum& b, const BigNum& n, uint64_t k, BigNum* scratch) {
  int s = n.usedLimbs();
  if (s == 0) return kBigNumBadModulus;
  int code = a->grow(s);
  // Room for the s + 2 working limbs of the product, followed by s limbs for the result.
  if (!code) code = scratch->grow(2 * s + 2);
  if (code) return code;
  LimbScratch bCopy;
  uint64_t* bl = bCopy.allocate(static_cast<size_t>(s));
  if (!bl) return kBigNumNoMemory;
  // Pads b with zeros to s limbs, since it may own fewer. Only the low s limbs of a and b enter
  // the product, so neither may be longer than the modulus.
  for (int i = 0; i < s; ++i) bl[i] = limbAt(b, i);
  uint64_t* result = scratch->limbs + s + 2;
  montMulLimbs(result, a->limbs, bl, n.limbs, s, k, scratch->limbs);
  std::memset(a->limbs, 0, static_cast<size_t>(a->count) * sizeof(uint64_t));
  std::memcpy(a->limbs, result, static_cast<size_t>(s) * sizeof(uint64_t));
  a->sign = 1;
  return kBigNumOk;
}

int BigNum::expMod(BigNum* x, const BigNum& a, const BigNum& e, const BigNum& n) {
  // 1. An odd, non-negative modulus.
  if ((n.sign < 0 && !n.isZero()) || n.isZero() || (n.limbs[0] & 1) == 0) return kBigNumBadModulus;
  const int s = n.usedLimbs();
  if (s == 1 && n.limbs[0] == 1) {
    int code = x->setInt(0);
    return code;
  }
  // 2. Window width by the exponent's size.
  const int exponentBits = e.bitLength();
  const int w = windowWidth(exponentBits);
  const int tableSize = 1 << w;
  // Every temporary in one wiped block: modulus, R^2, the table entries
  // 2^(w-1) .. 2^w - 1 and W[1], the accumulator, one and the product's
  // working limbs.
  LimbScratch scratch;
  const size_t sz = static_cast<size_t>(s);
  // Four s-limb values, tableSize slots of s limbs, and s + 2 limbs for t. Slots between 1 and
  // 2^(w-1) stay unused, which keeps the indexing direct.
  uint64_t* block = scratch.allocate(sz * (4 + static_cast<size_t>(tableSize)) + sz + 2);
  if (!block) return kBigNumNoMemory;
  uint64_t* mod = block;
  uint64_t* rr = mod + sz;
  uint64_t* acc = rr + sz;
  uint64_t* one = acc + sz;
  uint64_t* table = one + sz;  // entry i at table + i * sz; 1 and 2^(w-1) .. 2^w - 1 used
  uint64_t* t = table + sz * static_cast<size_t>(tableSize);
  std::memcpy(mod, n.limbs, sz * sizeof(uint64_t));
  one[0] = 1;

  // 3. k and R^2 mod n.
  const uint64_t k = montgomeryConstant(mod[0]);
  {
    BigNum big;
    BigNum modulus;
    int code = big.setInt(1);
    // R is 2^(64 s), so R^2 is a 1 shifted by 128 s bits: 4096 for a 2048-bit modulus with s = 32.
    if (!code) code = big.shiftLeft(128 * s);
    if (!code) code = copy(&modulus, n);
    if (!code) {
      modulus.sign = 1;
      code = BigNum::mod(&big, big, modulus);
    }
    if (!code) {
      for (int i = 0; i < s; ++i) rr[i] = limbAt(big, i);
    }
    // Runs before the code is checked, so a failed step also wipes and frees both numbers.
    freeAll({&big, &modulus});
    if (code) return code;
  }

  // 4. W[1] = a mod n in Montgomery form; acc = R mod n.
  {
    BigNum reduced;
    BigNum modulus;
    int code = copy(&modulus, n);
    if (!code) {
      modulus.sign = 1;
      code = BigNum::mod(&reduced, a, modulus);
    }
    if (!code) {
      // acc is borrowed here to carry the reduced base to the next product.
      for (int i = 0; i < s; ++i) acc[i] = limbAt(reduced, i);
    }
    freeAll({&reduced, &modulus});
    if (code) return code;
  }
  uint64_t* w1 = table + sz;
  // Multiplying by R^2 and dividing by R leaves a * R. This has to come before the next line,
  // which replaces acc with 1 * R, the Montgomery form of 1.
  montMulLimbs(w1, acc, rr, mod, s, k, t);
  montMulLimbs(acc, one, rr, mod, s, k, t);

  // 5. The table: W[2^(w-1)] by w - 1 squarings of W[1], then W[i + 1] =
  //    W[i] * W[1] up to W[2^w - 1].
  if (w > 1) {
    // A window starts at a 1 bit, so its value is never below 2^(w-1): width 4 needs entries 8 to
    // 15, and W[8] takes three squarings.
    const int first = tableSize / 2;
    uint64_t* entry = table + sz * static_cast<size_t>(first);
    std::memcpy(entry, w1, sz * sizeof(uint64_t));
    for (int i = 1; i < w; ++i) montMulLimbs(entry, entry, entry, mod, s, k, t);
    for (int i = first; i + 1 < tableSize; ++i) {
      montMulLimbs(table + sz * static_cast<size_t>(i + 1), table + sz * static_cast<size_t>(i), w1, mod, s, k, t);
    }
  }

  // 6. Exponent bits from the most significant: windows of w bits that start
  //    at a 1 bit; the bits pending at the end one at a time.
  int window = 0;
  int windowBits = 0;
  for (int bit = exponentBits - 1; bit >= 0; --bit) {
    int value = static_cast<int>((e.limbs[bit / 64] >> (bit % 64)) & 1);
    if (windowBits == 0 && value == 0) {
      // A 0 bit outside a window costs one squaring and no multiplication.
      montMulLimbs(acc, acc, acc, mod, s, k, t);
      continue;
    }
    window = (window << 1) | value;
    ++windowBits;
    if (windowBits == w) {
      // w squarings make room for the window's bits, then one product adds them: for the bits 101,
      // acc becomes acc^8 * W[5].
      for (int i = 0; i < w; ++i) montMulLimbs(acc, acc, acc, mod, s, k, t);
      montMulLimbs(acc, acc, table + sz * static_cast<size_t>(window), mod, s, k, t);
      window = 0;
      windowBits = 0;
    }
  }
  // Fewer than w bits are left, and the table may have no entry for them. For pending bits 10, the
  // first turn squares and multiplies by W[1], the second only squares.
  for (int i = windowBits - 1; i >= 0; --i) {
    montMulLimbs(acc, acc, acc, mod, s, k, t);
    if ((window >> i) & 1) montMulLimbs(acc, acc, w1, mod, s, k, t);
  }

  // 7. Out of Montgomery form.
  montMulLimbs(acc, acc, one, mod, s, k, t);
  // x is first touched here, after a, e and n have been read, so it may be any of them.
  int code = x->grow(s);
  if (code) return code;
  std::memset(x->limbs, 0, static_cast<size_t>(x->count) * sizeof(uint64_t));
  std::memcpy(x->limbs, acc, sz * sizeof(uint64_t));
  x->sign = 1;
  return kBigNumOk;
}

}  // namespace qz::net::rtmfp

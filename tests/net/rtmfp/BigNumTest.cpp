// Big numbers: the byte forms and result codes, and the arithmetic and
// modular exponentiation against OpenSSL's BIGNUM and Python's pow on
// seeded random operands up to 2048 bits.
#include <gtest/gtest.h>

#include <openssl/bn.h>

#include <random>
#include <string>
#include <vector>

#include "net/rtmfp/CryptoReference.h"
#include "net/rtmfp/DhGroupTable.h"
#include "net/rtmfp/base/BigNum.h"

namespace qz::net::rtmfp {
namespace {


/// Our number's minimal big-endian bytes (empty for zero).
std::vector<uint8_t> bytesOfNumber(const BigNum& n) {
  uint32_t size = 0;
  // The null buffer with size 0 asks for the length alone. The result code is dropped on purpose:
  // for a nonzero number this question answers kBigNumBufferTooSmall while still setting the size.
  n.writeBinary(nullptr, &size);
  std::vector<uint8_t> out(size);
  uint32_t length = size;
  // Zero has no bytes, so the vector stays empty and no second call is made.
  if (size) {
    EXPECT_EQ(n.writeBinary(out.data(), &length), kBigNumOk);
  }
  return out;
}

// BN_num_bytes gives the length without leading zeros and BN_bn2bin writes the magnitude without
// the sign. The result therefore has the same form as bytesOfNumber, and zero is again empty.
std::vector<uint8_t> bytesOfOpenssl(const BIGNUM* n) {
  std::vector<uint8_t> out(static_cast<size_t>(BN_num_bytes(n)));
  BN_bn2bin(n, out.data());
  return out;
}

// Takes one draw per byte and keeps its low eight bits. The operands depend on the order of draws,
// so an added or moved call changes the cases after it under the same seed.
std::vector<uint8_t> randomBytes(std::mt19937& rng, size_t n) {
  std::vector<uint8_t> out(n);
  for (uint8_t& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

/// Ours and OpenSSL's, from the same bytes and sign; freed by the holder.
struct NumberPair {
  // Both numbers are released in the destructor, so a pair is built in place and not copied.
  BigNum ours;
  BIGNUM* theirs = BN_new();
  NumberPair(const std::vector<uint8_t>& bytes, bool negative) {
    EXPECT_EQ(ours.readBinary(bytes.data(), bytes.size()), kBigNumOk);
    BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), theirs);
    // Zero keeps its sign untouched, so the pair does not start out as a negative zero.
    if (negative && !ours.isZero()) {
      ours.sign = -1;
      BN_set_negative(theirs, 1);
    }
  }
  ~NumberPair() {
    BigNum::freeAll({&ours});
    BN_free(theirs);
  }
};

// The bytes carry the magnitude alone, so the sign is put in front. A zero gets no minus whatever
// its sign field says, which lets a difference of equal operands compare as plain zero.
std::string signedHex(const BigNum& n) { return (n.sign < 0 && !n.isZero() ? "-" : "") + test::hexOf(bytesOfNumber(n)); }

std::string signedHex(const BIGNUM* n) { return (BN_is_negative(n) ? "-" : "") + test::hexOf(bytesOfOpenssl(n)); }

TEST(BigNumTest, BinaryFormsAndTheSizeQuestion) {
  BigNum n;
  // Leading zero bytes add nothing to the value: 00 00 01 becomes a single limb holding 1, one bit
  // long.
  const uint8_t bytes[] = {0, 0, 1};
  ASSERT_EQ(n.readBinary(bytes, 3), kBigNumOk);
  EXPECT_EQ(n.count, 1);
  EXPECT_EQ(n.limbs[0], 1u);
  EXPECT_EQ(n.bitLength(), 1);
  // The buffer is filled with nines to show that the bytes in front of a short number are really
  // overwritten with zeros. The length stays that of the buffer, 4, and not the minimal 1.
  uint8_t four[4] = {9, 9, 9, 9};
  uint32_t length = 4;
  ASSERT_EQ(n.writeBinary(four, &length), kBigNumOk);
  EXPECT_EQ(test::hexOf(four, 4), "00000001");
  EXPECT_EQ(length, 4u);
  length = 0;
  EXPECT_EQ(n.writeBinary(nullptr, &length), kBigNumBufferTooSmall);
  EXPECT_EQ(length, 1u);
  // Nine bytes take two limbs; all zero bytes give zero.
  const uint8_t nine[] = {0x80, 1, 2, 3, 4, 5, 6, 7, 8};
  // The same object is read into again, so a new value has to replace the old one completely, both
  // when it grows to two limbs here and when it falls to zero below.
  ASSERT_EQ(n.readBinary(nine, 9), kBigNumOk);
  EXPECT_EQ(n.usedLimbs(), 2);
  // The top byte 0x80 has its highest bit set, so all nine bytes count: 9 * 8 = 72.
  EXPECT_EQ(n.bitLength(), 72);
  EXPECT_EQ(test::hexOf(bytesOfNumber(n)), "800102030405060708");
  const uint8_t zeros[] = {0, 0, 0};
  ASSERT_EQ(n.readBinary(zeros, 3), kBigNumOk);
  EXPECT_TRUE(n.isZero());
  EXPECT_EQ(n.bitLength(), 0);
  BigNum::freeAll({&n});
  EXPECT_EQ(n.limbs, nullptr);
  EXPECT_EQ(n.count, 0);
  EXPECT_EQ(n.sign, 0);
}

TEST(BigNumTest, ResultCodes) {
  BigNum a, b, r, n, e;
  ASSERT_EQ(a.setInt(1), kBigNumOk);
  ASSERT_EQ(b.setInt(2), kBigNumOk);
  // 1 - 2 has no unsigned result, so the subtraction of magnitudes reports it instead of wrapping
  // around.
  EXPECT_EQ(BigNum::subAbs(&r, a, b), kBigNumNegative);
  ASSERT_EQ(n.setInt(0), kBigNumOk);
  EXPECT_EQ(BigNum::mod(&r, b, n), kBigNumDivideByZero);
  ASSERT_EQ(e.setInt(5), kBigNumOk);
  // The modulus must be positive and odd. The next calls try zero, an even one and a negative one
  // with the same base and exponent, so the modulus alone decides the code.
  EXPECT_EQ(BigNum::expMod(&r, b, e, n), kBigNumBadModulus);  // zero
  ASSERT_EQ(n.setInt(10), kBigNumOk);
  EXPECT_EQ(BigNum::expMod(&r, b, e, n), kBigNumBadModulus);  // even
  ASSERT_EQ(n.setInt(-7), kBigNumOk);
  EXPECT_EQ(BigNum::expMod(&r, b, e, n), kBigNumBadModulus);  // negative
  // Modulus 1 is odd and accepted, and each number leaves remainder 0.
  ASSERT_EQ(n.setInt(1), kBigNumOk);
  ASSERT_EQ(BigNum::expMod(&r, b, e, n), kBigNumOk);
  EXPECT_TRUE(r.isZero());
  // 2^5 mod 7, 2^0 mod 7.
  ASSERT_EQ(n.setInt(7), kBigNumOk);
  // 2^5 = 32 = 4 * 7 + 4, hence 04.
  ASSERT_EQ(BigNum::expMod(&r, b, e, n), kBigNumOk);
  EXPECT_EQ(test::hexOf(bytesOfNumber(r)), "04");
  // A zero exponent gives 1 without any multiplication by the base showing in the result.
  ASSERT_EQ(e.setInt(0), kBigNumOk);
  ASSERT_EQ(BigNum::expMod(&r, b, e, n), kBigNumOk);
  EXPECT_EQ(test::hexOf(bytesOfNumber(r)), "01");
  BigNum::freeAll({&a, &b, &r, &n, &e});
}

// 2^(p - 1) mod p = 1 for each of the MODP primes (Fermat).
TEST(BigNumTest, FermatOnTheModpPrimes) {
  // The table has no stored length; a row with generator -1 ends it.
  for (const DhGroupRow* row = dhGroupTable(); row->generator != -1; ++row) {
    BigNum p, pMinusOne, one, two, r;
    ASSERT_EQ(p.readBinary(row->prime, static_cast<size_t>(row->primeLength)), kBigNumOk);
    // A full bit length means that the first byte has its top bit set, so the row's length
    // includes no leading zeros. For a 128-byte prime this is 1024 bits.
    ASSERT_EQ(p.bitLength(), row->primeLength * 8);
    ASSERT_EQ(one.setInt(1), kBigNumOk);
    ASSERT_EQ(two.setInt(2), kBigNumOk);
    ASSERT_EQ(BigNum::sub(&pMinusOne, p, one), kBigNumOk);
    // The exponent is nearly all of p's width, so this is also a full-size run of expMod for each
    // group.
    ASSERT_EQ(BigNum::expMod(&r, two, pMinusOne, p), kBigNumOk);
    EXPECT_EQ(test::hexOf(bytesOfNumber(r)), "01") << "group " << row->group;
    BigNum::freeAll({&p, &pMinusOne, &one, &two, &r});
  }
}

// The table's primes are the ones OpenSSL carries for RFC 2409 and RFC 3526.
TEST(BigNumTest, TheGroupPrimesAreOpensslsRfcPrimes) {
  // With a null argument these OpenSSL functions allocate a new number, which belongs to the
  // caller and is freed at the end of each round.
  struct {
    int group;
    BIGNUM* prime;
  } rows[] = {{2, BN_get_rfc2409_prime_1024(nullptr)},
              {5, BN_get_rfc3526_prime_1536(nullptr)},
              {14, BN_get_rfc3526_prime_2048(nullptr)}};
  for (auto& row : rows) {
    const DhGroupRow* ours = findDhGroup(row.group);
    ASSERT_NE(ours, nullptr);
    EXPECT_EQ(ours->generator, 2);
    EXPECT_EQ(test::hexOf(ours->prime, static_cast<size_t>(ours->primeLength)), test::hexOf(bytesOfOpenssl(row.prime)));
    BN_free(row.prime);
  }
  // A group that the table does not carry is answered with null, which callers must check before
  // using a row.
  EXPECT_EQ(findDhGroup(1), nullptr);
}

// Seeded random operands of 1 to 2048 bits (every window width) and random
// 2048-bit ones: a^e mod n against OpenSSL and Python's pow.
TEST(BigNumTest, ExpModAgreesWithOpensslAndPython) {
  // The seed is fixed, so a failing case number names the same operands on the next run.
  std::mt19937 rng(2409);
  BN_CTX* ctx = BN_CTX_new();
  std::vector<std::string> requests;
  std::vector<std::string> ours;
  for (int i = 0; i < 60; ++i) {
    // The first 20 cases use full 256-byte moduli and exponents; the other 40 draw their lengths
    // from 1 to 256 bytes.
    size_t nBytes = i < 20 ? 256 : 1 + rng() % 256;
    // After the first 20, every seventh case has an exponent of at most 3 bytes, so that short
    // exponents are met more often than chance would give.
    size_t eBytes = i < 20 ? 256 : (i % 7 == 0 ? 1 + rng() % 3 : 1 + rng() % 256);
    // A base 8 bytes longer than the modulus is larger than it unless its leading bytes are zero,
    // so expMod has to reduce it first.
    size_t aBytes = i % 5 == 0 ? nBytes + 8 : 1 + rng() % nBytes;  // a >= n sometimes
    std::vector<uint8_t> nb = randomBytes(rng, nBytes);
    // The bytes are big-endian, so the last one holds the lowest bit. Setting it makes the modulus
    // odd; expMod would refuse an even one.
    nb.back() |= 1;
    // Keeps the modulus at its drawn length. A single byte needs no such care, as it is odd by now
    // and so not zero.
    if (nBytes > 1 && nb[0] == 0) nb[0] = 1;
    std::vector<uint8_t> eb = randomBytes(rng, eBytes);
    std::vector<uint8_t> ab = randomBytes(rng, aBytes);
    NumberPair n(nb, false), e(eb, false), a(ab, false);
    BigNum x;
    ASSERT_EQ(BigNum::expMod(&x, a.ours, e.ours, n.ours), kBigNumOk);
    BIGNUM* theirs = BN_new();
    ASSERT_EQ(BN_mod_exp(theirs, a.theirs, e.theirs, n.theirs, ctx), 1);
    ASSERT_EQ(test::hexOf(bytesOfNumber(x)), test::hexOf(bytesOfOpenssl(theirs))) << "case " << i;
    // The Python side is asked once after the loop, in the order base, exponent, modulus; the
    // results are kept in step so that answers[i] belongs to ours[i].
    requests.push_back("expmod " + test::field(ab) + " " + test::field(eb) + " " + test::field(nb));
    ours.push_back(test::field(bytesOfNumber(x)));
    // The destination may be the base itself.
    ASSERT_EQ(BigNum::expMod(&a.ours, a.ours, e.ours, n.ours), kBigNumOk);
    // The earlier result in x came from a separate destination, so a difference here points to the
    // base being overwritten too early.
    EXPECT_EQ(test::hexOf(bytesOfNumber(a.ours)), test::hexOf(bytesOfOpenssl(theirs))) << "case " << i;
    BN_free(theirs);
    BigNum::freeAll({&x});
  }
  BN_CTX_free(ctx);
  std::vector<std::string> answers = test::askPythonCryptography(requests);
  // Checked before the loop indexes answers by the request's number.
  ASSERT_EQ(answers.size(), requests.size());
  for (size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(answers[i], ours[i]) << "case " << i;
}

// Signed add, sub, compare, remainder, shifts and the single-limb product
// on seeded random operands (zero and equal magnitudes included) against
// OpenSSL, also with the destination one of the operands.
TEST(BigNumTest, ArithmeticAgreesWithOpenssl) {
  std::mt19937 rng(3526);
  BN_CTX* ctx = BN_CTX_new();
  BIGNUM* expected = BN_new();
  for (int i = 0; i < 400; ++i) {
    // Lengths run from 0 to 79 bytes; length 0 makes the operand zero.
    size_t aBytes = rng() % 80;
    size_t bBytes = i % 9 == 0 ? aBytes : rng() % 80;
    std::vector<uint8_t> ab = randomBytes(rng, aBytes);
    // Equal magnitudes with random signs make either the sum or the difference zero, which tests
    // borrow chains and the sign of a zero result.
    std::vector<uint8_t> bb = i % 11 == 0 ? ab : randomBytes(rng, bBytes);
    if (i % 13 == 0 && !bb.empty()) bb[0] = 0;  // leading zero byte
    bool aNeg = rng() & 1;
    bool bNeg = rng() & 1;
    NumberPair a(ab, aNeg), b(bb, bNeg);
    BigNum x;
    std::string where = "case " + std::to_string(i);

    int cmp = BN_cmp(a.theirs, b.theirs);
    // OpenSSL's answer is reduced to its sign, while ours must be exactly -1, 0 or 1.
    EXPECT_EQ(BigNum::compare(a.ours, b.ours), cmp < 0 ? -1 : cmp > 0 ? 1 : 0) << where;
    int ucmp = BN_ucmp(a.theirs, b.theirs);
    EXPECT_EQ(BigNum::compareAbs(a.ours, b.ours), ucmp < 0 ? -1 : ucmp > 0 ? 1 : 0) << where;

    ASSERT_EQ(BigNum::add(&x, a.ours, b.ours), kBigNumOk);
    BN_add(expected, a.theirs, b.theirs);
    EXPECT_EQ(signedHex(x), signedHex(expected)) << where << " add";
    ASSERT_EQ(BigNum::sub(&x, a.ours, b.ours), kBigNumOk);
    BN_sub(expected, a.theirs, b.theirs);
    EXPECT_EQ(signedHex(x), signedHex(expected)) << where << " sub";

    // A zero divisor has its own result code and is left out here. BN_nnmod gives a remainder from
    // 0 to |b| - 1 even for negative operands: -7 mod 3 is 2, not -1.
    if (!BN_is_zero(b.theirs)) {
      ASSERT_EQ(BigNum::mod(&x, a.ours, b.ours), kBigNumOk);
      BN_nnmod(expected, a.theirs, b.theirs, ctx);
      EXPECT_EQ(signedHex(x), signedHex(expected)) << where << " mod";
    }
    // One draw of the generator has 32 bits, so two are joined to cover the whole limb.
    uint64_t limb = (uint64_t{rng()} << 32) | rng();
    ASSERT_EQ(BigNum::mulInt(&x, a.ours, limb), kBigNumOk);
    BIGNUM* l = BN_new();
    BN_set_word(l, limb);
    BN_mul(expected, a.theirs, l, ctx);
    BN_free(l);
    EXPECT_EQ(signedHex(x), signedHex(expected)) << where << " mulInt";

    // Shifts of 0 to 299 bits cover no shift at all, shifts inside a limb and shifts across
    // several 64-bit limbs.
    int shift = static_cast<int>(rng() % 300);
    ASSERT_EQ(BigNum::copy(&x, a.ours), kBigNumOk);
    ASSERT_EQ(x.shiftLeft(shift), kBigNumOk);
    BN_lshift(expected, a.theirs, shift);
    EXPECT_EQ(signedHex(x), signedHex(expected)) << where << " shl " << shift;
    // Going back three bits further than the left shift drops low bits of the operand. For
    // magnitude 21 and shift 5: 21 << 5 = 672, and 672 >> 8 = 2, the same as 21 >> 3.
    ASSERT_EQ(x.shiftRight(shift + 3), kBigNumOk);
    BN_rshift(expected, expected, shift + 3);
    EXPECT_EQ(test::hexOf(bytesOfNumber(x)), test::hexOf(bytesOfOpenssl(expected))) << where << " shr";

    // In place: a = a + b, then a = a - b gives a back; b = a mod b.
    ASSERT_EQ(BigNum::add(&a.ours, a.ours, b.ours), kBigNumOk);
    ASSERT_EQ(BigNum::sub(&a.ours, a.ours, b.ours), kBigNumOk);
    // The OpenSSL numbers were not touched, so they still hold the original operands to compare
    // with.
    EXPECT_EQ(signedHex(a.ours), signedHex(a.theirs)) << where << " in place";
    if (!BN_is_zero(b.theirs)) {
      // This overwrites b.ours, so it comes last among the steps that use it.
      ASSERT_EQ(BigNum::mod(&b.ours, a.ours, b.ours), kBigNumOk);
      BN_nnmod(expected, a.theirs, b.theirs, ctx);
      EXPECT_EQ(signedHex(b.ours), signedHex(expected)) << where << " mod in place";
    }
    BigNum::freeAll({&x});
  }
  BN_free(expected);
  BN_CTX_free(ctx);
}

TEST(BigNumTest, MontgomeryProductOfOneTimesRSquaredIsR) {
  // n = 2^127 - 1 (odd, two limbs): R = 2^128, R mod n = 2.
  BigNum n, one, rr, scratch, a;
  const uint8_t nb[] = {0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  // R follows from the limb count, not from the bit length: 127 bits take two 64-bit limbs, so R =
  // 2^128 = 2 * (n + 1), which leaves 2.
  ASSERT_EQ(n.readBinary(nb, sizeof nb), kBigNumOk);
  // k = -n^-1 mod 2^64; n's low limb is all ones, whose inverse is itself.
  uint64_t k = 1;
  // R^2 mod n = 4.
  ASSERT_EQ(rr.setInt(4), kBigNumOk);
  // montMul gives a * rr / R mod n. With a = 1 and rr = 4 this is 4 / 2 = 2, which is R mod n, the
  // Montgomery form of 1.
  ASSERT_EQ(a.setInt(1), kBigNumOk);
  // The first argument is both a factor and the destination. k = 1 fits because n's low limb is -1
  // mod 2^64, so the limb times k is -1 as required.
  ASSERT_EQ(BigNum::montMul(&a, rr, n, k, &scratch), kBigNumOk);
  EXPECT_EQ(test::hexOf(bytesOfNumber(a)), "02");
  BigNum::freeAll({&n, &one, &rr, &scratch, &a});
}

}  // namespace
}  // namespace qz::net::rtmfp

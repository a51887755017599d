/*
 * Pins down exact edge values for the fixed-point trigonometry, special-double, rounding, noise
 * and power-of-two helpers, then compares several of them with independent arithmetic. Angles and
 * trigonometric results are 16.16 integers here, and random inputs come from generators with fixed
 * seeds, so a failure repeats from run to run. The tests share no state and can run in any order.
 */
#include "memory/base/NumericHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace qz {
namespace {

// 1.0 in 16.16 fixed point, 65536, so deg(90) is 5898240. deg() can take up to 32767 degrees
// before the product leaves int32_t.
constexpr int32_t kOne = 1 << 16;
int32_t deg(int d) { return d * kOne; }

TEST(FixedTrig, ExactQuadrantValues) {
  EXPECT_EQ(fixedSin(deg(90), 16, 16), kOne);
  EXPECT_EQ(fixedSin(deg(270), 16, 16), -kOne);
  EXPECT_EQ(fixedCos(deg(180), 16, 16), -kOne);
  EXPECT_EQ(fixedCos(0, 16, 16), kOne);
  EXPECT_EQ(fixedSin(0, 16, 16), 0);
  EXPECT_EQ(fixedSin(deg(-90), 16, 16), fixedSin(deg(270), 16, 16));
  EXPECT_EQ(fixedSin(deg(720), 16, 16), 0);
  EXPECT_EQ(fixedSin(deg(-360), 16, 16), 0);  // lands on a full turn
  EXPECT_EQ(fixedCos(deg(-360), 16, 16), kOne);
  EXPECT_EQ(fixedSin(deg(30), 16, 16), kOne / 2);
}

// Against plain double arithmetic over seeded random angles.
TEST(FixedTrig, MatchesDoubleArithmetic) {
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int32_t> angles(-deg(2000), deg(2000));
  for (int i = 0; i < 20000; ++i) {
    // The first four rounds take the lowest int32_t values, about -32768 degrees, the very lowest
    // of which has no positive counterpart; the rest are random, up to 2000 degrees either way.
    const int32_t a = i < 4 ? std::numeric_limits<int32_t>::min() + i : angles(rng);
    const double rad = static_cast<double>(a) / kOne * M_PI / 180.0;
    ASSERT_NEAR(fixedSin(a, 16, 16), std::sin(rad) * kOne, 1.5) << a;
    ASSERT_NEAR(fixedCos(a, 16, 16), std::cos(rad) * kOne, 1.5) << a;
  }
}

TEST(FixedTrig, Atan2EdgeCases) {
  EXPECT_EQ(fixedAtan2(1, 1, 16, 16), 45 * kOne);
  EXPECT_EQ(fixedAtan2(0, -5, 16, 16), 180 * kOne);
  // Unlike std::atan2, which gives 0 here, the origin yields 90 degrees.
  EXPECT_EQ(fixedAtan2(0, 0, 16, 16), 90 * kOne);
  EXPECT_EQ(fixedAtan2(-1, 0, 16, 16), -90 * kOne);
  EXPECT_EQ(fixedAtan2(0, 5, 16, 16), 0);
  EXPECT_EQ(fixedAtan2(-3, 7, 16, 16), -fixedAtan2(3, 7, 16, 16));
}

TEST(FixedTrig, Atan2MatchesDoubleArithmetic) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int32_t> coords(-100000, 100000);
  for (int i = 0; i < 20000; ++i) {
    const int32_t y = coords(rng), x = coords(rng);
    // A zero x has no finite ratio y/x; points on the vertical axis are in the edge cases above.
    if (x == 0) continue;
    const double expected = std::atan2(y, x) * 180.0 / M_PI * kOne;
    // The ratio is rounded to 16 bits first; allow for that near the axes.
    ASSERT_NEAR(fixedAtan2(y, x, 16, 16), expected, 64.0) << y << "," << x;
  }
}

TEST(FixedTrig, RejectsUnsupportedBitCounts) {
  EXPECT_EQ(fixedSin(deg(90), 21, 16), 0);
  EXPECT_EQ(fixedCos(deg(90), 16, 31), 0);
  EXPECT_EQ(fixedAtan2(1, 1, 16, 25), 0);
}

TEST(SpecialDoubles, NaNAndInfinity) {
  EXPECT_TRUE(std::isnan(makeNaN()));
  EXPECT_TRUE(playerIsNaN(makeNaN()));
  EXPECT_TRUE(playerIsNaN(-std::nan("")));
  EXPECT_FALSE(playerIsNaN(makeInfinity()));
  EXPECT_EQ(playerInfinitySign(makeInfinity()), 1);
  EXPECT_EQ(playerInfinitySign(-makeInfinity()), -1);
  EXPECT_EQ(playerInfinitySign(makeNaN()), 0);
  EXPECT_EQ(playerInfinitySign(1e308), 0);
  EXPECT_FALSE(playerNumbersEqual(makeNaN(), makeNaN()));
  EXPECT_TRUE(playerNumbersEqual(0.0, -0.0));
  EXPECT_TRUE(playerNumbersEqual(makeInfinity(), makeInfinity()));
  EXPECT_FALSE(playerNumbersEqual(makeInfinity(), -makeInfinity()));
}

TEST(Rounding, AgainstPlainArithmetic) {
  EXPECT_TRUE(std::isnan(safeFmod(5, 0)));
  EXPECT_EQ(safeFmod(5.5, 2), 1.5);
  EXPECT_EQ(safeFmod(-5.5, 2), std::fmod(-5.5, 2));
  EXPECT_EQ(truncTowardZero(-2.5), -2);
  EXPECT_EQ(truncTowardZero(2.5), 2);
  // Halves go up, not away from zero: floor(-2.5 + 0.5) is -2, where std::round would give -3.
  EXPECT_EQ(roundHalfUp(-2.5), -2);
  EXPECT_EQ(roundHalfUp(2.5), 3);
  for (double v : {-1e15 - 0.5, -3.7, -0.5, -0.0, 0.49, 7.5, 1e300}) {
    EXPECT_EQ(truncTowardZero(v), std::trunc(v)) << v;
    EXPECT_EQ(roundHalfUp(v), std::floor(v + 0.5)) << v;
  }
}

TEST(IntegerNoise, KnownValuesAndRandomRange) {
  // Reference: the same formula in 64-bit arithmetic masked to 32 bits.
  auto reference = [](int32_t x) {
    auto wrap = [](uint64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v & 0xFFFFFFFFu)); };
    // Sign extension leaves the low 32 bits as they were, and the low bits of a sum, product or
    // left shift depend on nothing above them. Masking at the end therefore gives the 32-bit
    // wrapped result without signed overflow.
    const uint64_t ux = static_cast<uint64_t>(static_cast<int64_t>(x));
    // The right shift is taken on the signed value before widening, so it carries the sign. For x
    // = 1 this is (1 ^ 8192) - 0 = 8193.
    int32_t n = wrap((ux ^ (ux << 13)) - static_cast<uint64_t>(static_cast<int64_t>(x >> 21)));
    const uint64_t un = static_cast<uint64_t>(static_cast<int64_t>(n));
    const uint64_t inner = static_cast<uint32_t>(un * un * 15731u + 789221u);
    n = wrap(un + ((un * inner + 1376312589u) & 0x7FFFFFFFu));
    const uint64_t um = static_cast<uint64_t>(static_cast<int64_t>(n));
    return wrap((um ^ (um << 13)) - static_cast<uint64_t>(static_cast<int64_t>(n >> 21)));
  };
  for (int32_t x : {0, 1, -1, 71, 123456, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()})
    EXPECT_EQ(integerNoise(x), reference(x)) << x;

  RandomState s;
  s.state = 12345;
  s.taps = 0x48000000u;
  s.limit = 0x7FFFFFFFu;
  RandomState copy = s;
  for (int i = 0; i < 1000; ++i) {
    const int32_t v = nextRandom(s);
    EXPECT_GE(v, 0);
    EXPECT_EQ(v, nextRandom(copy));  // deterministic from the same state
  }
  RandomState fresh;
  (void)nextRandom(fresh);
  EXPECT_EQ(fresh.taps, 0x48000000u);
  EXPECT_EQ(fresh.limit, 0x7FFFFFFFu);
}

TEST(NextPowerOfTwo, Edges) {
  EXPECT_EQ(nextPowerOfTwo(0), 2u);
  EXPECT_EQ(nextPowerOfTwo(2), 2u);
  EXPECT_EQ(nextPowerOfTwo(3), 4u);
  EXPECT_EQ(nextPowerOfTwo(1024), 1024u);
  EXPECT_EQ(nextPowerOfTwo(0x80000000u), 0x80000000u);
  // The next power would be 2^32, which does not fit in 32 bits, so the answer is 0.
  EXPECT_EQ(nextPowerOfTwo(0x80000001u), 0u);
}

}  // namespace
}  // namespace qz

/*
 * Checks the conversion of doubles and integers to text, together with the digit generator, big
 * integers and math helpers beneath it. Expected texts come from three sources: fixture rows keyed
 * by exact bit patterns, hand-written rows for the runtime's own rules, and a second, slower path
 * through the same library. The comparisons between paths draw pseudo-random doubles from fixed
 * seeds, so a failure repeats on the next run. Shortest output is also parsed back to confirm that
 * no bits are lost.
 */
#include "vm/numbers/NumberFormat.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "vm/numbers/MathUtil.h"
#include "vm/names/NumberFixtureTypes.h"
#include "vm/numbers/NumberParse.h"
#include "vm/numbers/internal/BigInteger.h"
#include "vm/numbers/internal/DigitGenerator.h"

namespace qz {
namespace {

using test::DigitsCase;
using test::IntParseCase;
using test::ParseCase;
using test::ShortestCase;
#include "vm/names/NumberFixtures.inc"

// Fixtures store bit patterns so that a value reaches the test exactly, with no decimal reading in
// between.
double fromBits(uint64_t bits) { return std::bit_cast<double>(bits); }

// Copies the text into a string before the temporary NumberText that view() points into is
// destroyed. The below-one flag is on unless a caller passes other flags, so the fixture tests run
// with it set.
std::string format(NumberFormatMode mode, int p, double x, uint32_t flags = kBehaviorToFixedBelowOne) {
  return std::string(formatDouble(mode, p, x, flags).view());
}

TEST(NumberFormatTest, ShortestMatchesNode) {
  for (const ShortestCase& c : kShortestCases) {
    const double x = fromBits(c.bits);
    EXPECT_EQ(format(NumberFormatMode::Shortest, 15, x), c.text) << std::hexfloat << x;
  }
}

TEST(NumberFormatTest, ShortestReadsBackAsTheSameDouble) {
  for (const ShortestCase& c : kShortestCases) {
    const double x = fromBits(c.bits);
    // At 1e21 and above the text has at most 15 significant digits, too few to recover every
    // double.
    if (std::fabs(x) >= 1e21) continue;  // cut to 15 digits there
    const NumberText t = formatDouble(NumberFormatMode::Shortest, 15, x, 0);
    double back = 0;
    ASSERT_TRUE(parseDecimal(t.chars, t.length, &back, ParseMode::Strict, 0)) << t.view();
    // Negative zero prints as "0" and so reads back as positive zero; the expected value is
    // adjusted for that one case. Comparing bits rather than values would otherwise tell the two
    // zeros apart.
    EXPECT_EQ(std::bit_cast<uint64_t>(back), std::bit_cast<uint64_t>(x == 0 ? 0.0 : x)) << t.view();
  }
}

// The shortest digits of the standard library's conversion must be those of
// the exact big-integer generator, boundaries and powers of two included.
TEST(NumberFormatTest, FastShortestDigitsEqualTheExactGenerator) {
  // Writes the generator's scale and digits as "k:digits", reading until nextDigit returns a
  // negative number. The value is 0.DIGITS times 10^k: 2^-25, about 2.98e-8, gives k = -7 because
  // it equals 0.298e-7.
  auto digits = [](double x, DigitPath path) {
    DigitGenerator g(x, FixedDigits::No, 15, path);
    std::string out = std::to_string(g.k()) + ":";
    for (int d; (d = g.nextDigit()) >= 0;) out.push_back(static_cast<char>('0' + d));
    return out;
  };
  // An exact half in the last place goes to the even digit, as node prints it.
  EXPECT_EQ(format(NumberFormatMode::Shortest, 15, std::ldexp(1.0, -25)), "2.9802322387695312e-8");
  EXPECT_EQ(digits(std::ldexp(1.0, -25), DigitPath::Exact), "-7:29802322387695312");
  // The state of this xorshift generator must not be zero, since zero maps to itself and each draw
  // would then be zero.
  uint64_t state = 0x9E3779B97F4A7C15u;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int i = 0; i < 100000; ++i) {
    // Clearing the top bit leaves positive values only; the sign is not the generator's concern in
    // this test.
    uint64_t bits = next() & 0x7FFFFFFFFFFFFFFFu;
    if ((bits >> 52) == 0x7FF) continue;  // infinities and NaNs never reach the generator
    if (i % 4 == 0) bits &= 0xFFF0000000000000u;  // powers of two: unequal margins
    if (i % 7 == 0) bits &= 0x000FFFFFFFFFFFFFu;  // subnormals
    // When i is a multiple of 28 both masks apply, one clearing the mantissa and the other the
    // exponent, and nothing remains. Zero has no digits to generate, so it is skipped.
    if (bits == 0) continue;
    const double x = fromBits(bits);
    // ASSERT ends the test at the first mismatch, which keeps a systematic error from printing up
    // to 100000 failures.
    ASSERT_EQ(digits(x, DigitPath::Fast), digits(x, DigitPath::Exact)) << std::hexfloat << x;
  }
}

// ToString's direct layout gives the text of the digit walk, at the layout
// edges (10^-7, 10^21 and the digits cut above it) and for random doubles.
TEST(NumberFormatTest, ShortestLayoutEqualsTheDigitWalk) {
  // Formats one value by the normal entry point and by the digit walk, which serves as the
  // reference. Both texts are copied out of their temporaries before the lambda returns.
  auto both = [](double x) {
    return std::make_pair(std::string(formatDouble(NumberFormatMode::Shortest, 15, x, 0).view()),
                          std::string(formatDoubleByDigitWalk(NumberFormatMode::Shortest, 15, x, 0).view()));
  };
  // The literal 9007199254740993.0 is 2^53 + 1, which no double can hold, so the value tested is
  // 2^53.
  const double edges[] = {1e-7,   1.5e-7,  9.99e-7, 1e-6,   1.25e-6, 0.1,  0.5,     2147483648.5, 1e21,
                          1.5e21, 1e22,    123456789012345678901234.0, 1.2345678901234567e25,
                          4294967296.0, 9007199254740993.0, 5e-324, 1.7976931348623157e308, -0.001, -3e40};
  for (double x : edges) {
    auto [fast, walk] = both(x);
    EXPECT_EQ(fast, walk) << std::hexfloat << x;
  }
  uint64_t state = 0x2545F4914F6CDD1Du;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int i = 0; i < 200000; ++i) {
    uint64_t bits = next();
    // An exponent field of all ones means infinity or NaN. The sign bit is kept here, so negative
    // numbers go through both paths too.
    if (((bits >> 52) & 0x7FF) == 0x7FF) continue;
    // Every third a value near the layout edges: exponents 10^-8 to 10^23.
    double x = std::bit_cast<double>(bits);
    // The top 53 bits scaled by 2^-53 give a fraction in [0, 1), and the low five bits pick the
    // power of ten from -8 to 23. Plain random bits would seldom land near 10^-7 or 10^21, as they
    // spread over the whole exponent range.
    if (i % 3 == 0) x = std::ldexp(static_cast<double>(bits >> 11), -53) * std::pow(10.0, static_cast<int>(bits % 32) - 8);
    auto [fast, walk] = both(x);
    ASSERT_EQ(fast, walk) << std::hexfloat << x;
  }
}

// Short decimals (up to 15 digits, up to 20 of them after the point) take
// the digits and layout of the digit walk, near powers of ten and integers
// above the 32-bit range included.
TEST(NumberFormatTest, ShortDecimalsTakeTheTextOfTheDigitWalk) {
  const double edges[] = {1e-5,  1.0000000000000002e-5, 9.999999999999999e-6, 0.1,  0.3,   1.5,   1234.25, -12345.678,
                          1e15,  999999999999999.9,     99999999999999.98,    4294967296.5, 3e9, -0.00001234, 0.07};
  // EXPECT is used because an ASSERT inside a lambda would leave only the lambda; the random loop
  // below checks for failure itself.
  auto same = [](double x) {
    EXPECT_EQ(std::string(formatDouble(NumberFormatMode::Shortest, 15, x, 0).view()),
              std::string(formatDoubleByDigitWalk(NumberFormatMode::Shortest, 15, x, 0).view()))
        << std::hexfloat << x;
  };
  for (double x : edges) same(x);
  uint64_t state = 0x6A09E667F3BCC909u;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int i = 0; i < 200000; ++i) {
    const uint64_t bits = next();
    // Draws 1 to 15 digits and 0 to 20 decimal places. With 3 digits and 5 places, limit is 1000
    // and the value lies between 0 and 0.00999.
    const int digits = 1 + static_cast<int>(bits % 15);
    const int places = static_cast<int>((bits >> 4) % 21);
    uint64_t limit = 1;
    for (int j = 0; j < digits; ++j) limit *= 10;
    // The numerator stays below 10^15 and the divisor is at most 10^20, both of which a double
    // holds exactly. The single division then rounds once, giving the double nearest to the short
    // decimal.
    const double value = static_cast<double>((bits >> 12) % limit) / std::pow(10.0, places);
    // Every fourth one step off a short decimal, which has none.
    const double x = i % 4 == 3 ? std::nextafter(value, 1e300) : value;
    // Leaves out zero and whole numbers below 2^31, so the test runs on fractions and on integers
    // from 2^31 up. x is not negative yet; the sign is applied in the next step.
    if (x == 0 || (x < 2147483648.0 && x == std::floor(x))) continue;
    same((bits & 1) ? -x : x);
    if (testing::Test::HasFailure()) return;
  }
}

// Runs the rows in [begin, end) through one mode. The failure message carries the value in
// hexadecimal floating point, which identifies the double exactly.
void expectDigitsCases(NumberFormatMode mode, const DigitsCase* begin, const DigitsCase* end) {
  for (const DigitsCase* c = begin; c != end; ++c) {
    const double x = fromBits(c->bits);
    EXPECT_EQ(format(mode, c->precision, x), c->text) << std::hexfloat << x << " p=" << c->precision;
  }
}

TEST(NumberFormatTest, FixedMatchesNode) {
  expectDigitsCases(NumberFormatMode::Fixed, std::begin(kFixedCases), std::end(kFixedCases));
}

TEST(NumberFormatTest, PrecisionMatchesNode) {
  expectDigitsCases(NumberFormatMode::Precision, std::begin(kPrecisionCases), std::end(kPrecisionCases));
}

TEST(NumberFormatTest, ExponentialMatchesNodeWithoutZeroExponent) {
  expectDigitsCases(NumberFormatMode::Exponential, std::begin(kExponentialCases), std::end(kExponentialCases));
}

// One row of the rule table below. Flags are spelled out in each row because the same value and
// precision can give different text with and without the below-one flag.
struct ModeCase {
  NumberFormatMode mode;
  int precision;
  double value;
  uint32_t flags;
  const char* text;
};
class FormatRuleTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(FormatRuleTest, Formats) {
  const ModeCase& c = GetParam();
  EXPECT_EQ(format(c.mode, c.precision, c.value, c.flags), c.text);
}

// The runtime's own rules where they differ from the language's.
constexpr uint32_t kBelowOne = kBehaviorToFixedBelowOne;
// Some rows follow from the exact value of the double. 1.005 is stored slightly below 1.005 and
// 9.995 slightly below 9.995, so at two places they give "1.00" and "9.99". 1.25 and 12.5 are
// stored exactly, and their halves round up to "1.3" and "1.3e+1". Rounding can also carry into a
// new digit: at precision 2, 99.9 becomes "100" while 999 becomes "1.0e+3".
INSTANTIATE_TEST_SUITE_P(
    RuntimeRules, FormatRuleTest,
    ::testing::Values(
        // Past 1e21 at most 15 significant digits, cut.
        ModeCase{NumberFormatMode::Shortest, 15, 1.2345678901234567e25, 0, "1.23456789012345e+25"},
        ModeCase{NumberFormatMode::Shortest, 15, -0.0, 0, "0"},
        // toFixed below 1: with the flag no rounding once no digit remains...
        ModeCase{NumberFormatMode::Fixed, 0, 0.5, kBelowOne, "0"},
        ModeCase{NumberFormatMode::Fixed, 2, 0.006, kBelowOne, "0.00"},
        // ...without it the next digit rounds wherever it lies, and precision 0
        // keeps the point.
        ModeCase{NumberFormatMode::Fixed, 0, 0.5, 0, "1."},
        ModeCase{NumberFormatMode::Fixed, 2, 0.006, 0, "0.01"},
        ModeCase{NumberFormatMode::Fixed, 2, 0.0006, 0, "0.01"},
        ModeCase{NumberFormatMode::Fixed, 2, 1.005, kBelowOne, "1.00"},
        ModeCase{NumberFormatMode::Fixed, 2, 9.995, kBelowOne, "9.99"},
        ModeCase{NumberFormatMode::Fixed, 2, 99.999, kBelowOne, "100.00"},
        ModeCase{NumberFormatMode::Fixed, 2, -0.0, kBelowOne, "0.00"},
        ModeCase{NumberFormatMode::Fixed, 0, 0.0, kBelowOne, "0"},
        ModeCase{NumberFormatMode::Precision, 2, 123456, 0, "1.2e+5"},
        ModeCase{NumberFormatMode::Precision, 2, 99.9, 0, "100"},
        ModeCase{NumberFormatMode::Precision, 2, 999, 0, "1.0e+3"},
        ModeCase{NumberFormatMode::Precision, 2, 0.000123, 0, "0.00012"},
        ModeCase{NumberFormatMode::Precision, 2, 1.23e-9, 0, "0.0000000012"},
        ModeCase{NumberFormatMode::Precision, 2, 0.0, 0, "0.0"},
        // toExponential rounds like toPrecision and writes no "e+0".
        ModeCase{NumberFormatMode::Exponential, 1, 1.25, 0, "1.3"},
        ModeCase{NumberFormatMode::Exponential, 1, 12.5, 0, "1.3e+1"},
        ModeCase{NumberFormatMode::Exponential, 1, 0.3, 0, "3.0e-1"},
        ModeCase{NumberFormatMode::Exponential, 0, 9.6, 0, "1e+1"},
        ModeCase{NumberFormatMode::Exponential, 2, 0.0, 0, "0.00"}));

// NaN and the infinities bypass the digit layout, so mode and precision have no effect on their
// text.
TEST(NumberFormatTest, SpecialValues) {
  for (NumberFormatMode mode : {NumberFormatMode::Shortest, NumberFormatMode::Fixed, NumberFormatMode::Precision,
                                NumberFormatMode::Exponential}) {
    EXPECT_EQ(format(mode, 2, std::numeric_limits<double>::quiet_NaN()), "NaN");
    EXPECT_EQ(format(mode, 2, HUGE_VAL), "Infinity");
    EXPECT_EQ(format(mode, 2, -HUGE_VAL), "-Infinity");
  }
}

TEST(NumberFormatTest, OutOfRangePrecisionStaysInsideTheBuffer) {
  for (NumberFormatMode mode : {NumberFormatMode::Fixed, NumberFormatMode::Precision, NumberFormatMode::Exponential}) {
    for (double x : {5e-324, 1.7976931348623157e308, 0.1}) {
      // Precision is clamped and not refused: 1000 acts as 21. The values are the extremes of the
      // double range, where the most digits or zeros would be written.
      EXPECT_EQ(format(mode, 1000, x), format(mode, 21, x));
      // The lower clamp depends on the mode. Precision counts significant digits and needs at
      // least one, while the other two modes accept 0 digits after the point.
      EXPECT_EQ(format(mode, -5, x), format(mode, mode == NumberFormatMode::Precision ? 1 : 0, x));
    }
  }
}

TEST(NumberFormatTest, RadixMatchesNodeIntegerPart) {
  for (const DigitsCase& c : kRadixCases) {
    const double x = fromBits(c.bits);
    NumberText t;
    ASSERT_TRUE(formatDoubleRadix(c.precision, x, &t));
    // An empty expected text marks a row with no exact reference; those rows fall through to the
    // weaker check below.
    if (c.text[0]) {
      EXPECT_EQ(t.view(), c.text) << std::hexfloat << x << " radix " << c.precision;
      continue;
    }
    // Past 2^53 in a radix that is no power of two: digits in range only.
    for (char ch : t.view().substr(x < 0 ? 1 : 0)) {
      // Maps '0' to '9' onto 0 to 9 and 'a' onwards onto 10 and up, so an upper-case letter would
      // come out negative and fail the range check.
      const int d = ch <= '9' ? ch - '0' : ch - 'a' + 10;
      EXPECT_TRUE(d >= 0 && d < c.precision) << t.view();
    }
  }
  NumberText t;
  // Radix 1 and radix 37 lie just outside the range 2 to 36, where digits and letters can
  // represent each digit value; the call reports this by returning false.
  EXPECT_FALSE(formatDoubleRadix(1, 5, &t));
  EXPECT_FALSE(formatDoubleRadix(37, 5, &t));
}

TEST(NumberFormatTest, IntegerFormatter) {
  // INT64_MIN has no positive counterpart in 64 signed bits, and in radix 2 it gives the longest
  // text: a sign and 64 digits.
  EXPECT_EQ(formatInt64(INT64_MIN, 2).view(), "-1" + std::string(63, '0'));
  EXPECT_EQ(formatInt64(-255, 16).view(), "-ff");
  EXPECT_EQ(formatInt64(35, 36).view(), "z");
  EXPECT_EQ(formatInt64(0, 7).view(), "0");
  EXPECT_EQ(formatInt32(INT32_MIN, false).view(), "-2147483648");
  // The second argument selects the unsigned reading of the same 32 bits, so -1 becomes 2^32 - 1.
  EXPECT_EQ(formatInt32(-1, true).view(), "4294967295");
  char small[3];
  // length goes in as the buffer's capacity and comes out as the length of the text, so it is set
  // again before each call.
  size_t length = sizeof small;
  EXPECT_EQ(formatInteger(-100, small, &length, 10, false), nullptr);
  length = sizeof small;
  EXPECT_EQ(formatInteger(5, small, &length, 37, false), nullptr);
  length = sizeof small;
  // "-99" fills the three bytes completely, leaving no room for a terminating NUL. The text must
  // be read from the returned start with the returned length; "-100" above needs four bytes and
  // gives nullptr.
  const char* start = formatInteger(-99, small, &length, 10, false);
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(std::string(start, length), "-99");
}

// Several results differ from the C library's pow and must not be replaced by it. There, 1 to an
// infinite power is 1 and here it is NaN; NaN to an infinite power is NaN and here it is infinity
// or 0; negative infinity to -2 is positive zero and here it is negative zero.
TEST(MathUtilTest, PowerRules) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(isNegativeZero(mathPow(-HUGE_VAL, -2)));
  EXPECT_TRUE(isNegativeZero(mathPow(-HUGE_VAL, -3)));
  EXPECT_EQ(mathPow(nan, 0), 1);
  EXPECT_TRUE(std::isnan(mathPow(1, HUGE_VAL)));
  EXPECT_TRUE(std::isnan(mathPow(2, nan)));
  EXPECT_EQ(mathPow(nan, HUGE_VAL), HUGE_VAL);
  EXPECT_EQ(mathPow(nan, -HUGE_VAL), 0);
  EXPECT_EQ(mathPow(0.5, -HUGE_VAL), HUGE_VAL);
  EXPECT_EQ(mathPow(-HUGE_VAL, 3), -HUGE_VAL);
  EXPECT_EQ(mathPow(-HUGE_VAL, 2), HUGE_VAL);
  EXPECT_EQ(mathPow(HUGE_VAL, 0.5), HUGE_VAL);
  EXPECT_EQ(mathPow(-HUGE_VAL, 1.5), -HUGE_VAL);
  EXPECT_TRUE(std::isnan(mathPow(-8, 1.0 / 3)));
  // 1e10 + 1 is odd and exactly representable, so the overflowing result keeps the negative sign
  // of the base.
  EXPECT_EQ(mathPow(-2, 1e10 + 1), -HUGE_VAL);
  EXPECT_EQ(mathPow(-0.0, -0.5), HUGE_VAL);
  EXPECT_EQ(mathPow(2, 10), 1024);
  EXPECT_EQ(mathPow(2, -1074), 5e-324);  // falls back past the underflow
  EXPECT_EQ(mathPow(10, -2), 0.01);
  EXPECT_EQ(mathPow(2, 0.5), std::sqrt(2.0));
}

TEST(MathUtilTest, Classification) {
  EXPECT_TRUE(isNaNDouble(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(isNaNDouble(HUGE_VAL));
  EXPECT_TRUE(isNegativeZero(-0.0));
  EXPECT_FALSE(isNegativeZero(0.0));
  EXPECT_EQ(infinitySign(HUGE_VAL), 1);
  EXPECT_EQ(infinitySign(-HUGE_VAL), -1);
  // The result is 0 for anything that is not an infinity, NaN included, so 0 does not imply a
  // finite number.
  EXPECT_EQ(infinitySign(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_TRUE(isNaNFloat(std::numeric_limits<float>::quiet_NaN()));
  EXPECT_EQ(infinitySignFloat(-HUGE_VALF), -1);
  EXPECT_EQ(infinitySignFloat(3.0f), 0);
  // The result is never below 2, and a power of two from 2 up is returned unchanged rather than
  // doubled.
  EXPECT_EQ(nextPowerOfTwo(0), 2u);
  EXPECT_EQ(nextPowerOfTwo(1), 2u);
  EXPECT_EQ(nextPowerOfTwo(2), 2u);
  EXPECT_EQ(nextPowerOfTwo(3), 4u);
  EXPECT_EQ(nextPowerOfTwo(1025), 2048u);
}

TEST(BigIntegerTest, ToDoubleRoundsTiesToEvenOverAllDroppedBits) {
  // 2^64 + 2^11 + 1: above the halfway point only through the lowest bit,
  // which lies two words below the guard bit.
  BigInteger b;
  // Builds 2^128 + 2^75. A double keeps 53 bits, here bits 128 down to 76, so neighbouring doubles
  // are 2^76 apart and 2^75 is exactly half a step.
  b.setUint64(1);
  ASSERT_TRUE(b.shiftLeft(128));
  BigInteger low;
  low.setUint64(1);
  ASSERT_TRUE(low.shiftLeft(75));  // the guard bit of a 129-bit value
  ASSERT_TRUE(b.add(low));
  EXPECT_EQ(b.toDouble(), std::ldexp(1.0, 128));  // exact tie: even
  BigInteger one;
  one.setUint64(1);
  // Adding 1 puts the value just past the half, so it must round up by a full step of 2^76. A
  // conversion that looked only at the words near the guard bit would miss this and still round to
  // even.
  ASSERT_TRUE(b.add(one));
  EXPECT_EQ(b.toDouble(), std::ldexp(1.0, 128) + std::ldexp(1.0, 76));
}

TEST(BigIntegerTest, ArithmeticAgreesWithUint64) {
  BigInteger a, b, product;
  a.setUint64(0xFFFFFFFFull);
  b.setUint64(0x100000001ull);
  // (2^32 - 1)(2^32 + 1) is 2^64 - 1, so the product fills 64 bits and exercises the carries
  // between words.
  ASSERT_TRUE(product.multiply(a, b));
  EXPECT_EQ(product.toDouble(), static_cast<double>(0xFFFFFFFFFFFFFFFFull));
  BigInteger r;
  r.setUint64(97);
  BigInteger d;
  d.setUint64(10);
  // The division returns the quotient and leaves the remainder in r: 97 by 10 gives 9 and leaves
  // 7.
  EXPECT_EQ(r.divideSmallQuotient(d), 9u);
  EXPECT_EQ(r.toDouble(), 7);
  r.setFromDouble(1e300);
  BigInteger s;
  s.copyFrom(r);
  r.subtract(s);
  EXPECT_TRUE(r.isZero());
  // Only the whole part is taken; the fraction .9 is dropped and not rounded.
  r.setFromDouble(123.9);
  EXPECT_EQ(r.toDouble(), 123);
  BigInteger full;
  full.setUint64(1);
  // A 1 shifted by the full capacity would need one bit more than the number can hold, so the
  // shift reports failure.
  EXPECT_FALSE(full.shiftLeft(BigInteger::kMaxWords * 32));
}

}  // namespace
}  // namespace qz

/*
 * Checks the reading of numbers from text: decimals in strict and lenient mode, digits in a given
 * radix, and the script-level conversion with its hexadecimal fallback. Fixture rows and the C
 * library's strtod supply the reference results, while small tables state where the runtime goes
 * its own way. Many texts are read both as 8-bit and as 16-bit units, which must agree. Results
 * are mostly compared as bits through canonical, so the sign of zero counts but the payload of a
 * NaN does not.
 */
#include "vm/numbers/NumberParse.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "vm/numbers/MathUtil.h"
#include "vm/names/NumberFixtureTypes.h"

namespace qz {
namespace {

using test::DigitsCase;
using test::IntParseCase;
using test::ParseCase;
using test::ShortestCase;
#include "vm/names/NumberFixtures.inc"

constexpr uint32_t kStop = kBehaviorDecimalStopsAtNumberEnd;

// Turns each char into one 16-bit unit by value, which suits the ASCII texts it is given; it does
// not decode UTF-8.
std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Bits with every NaN folded to one, so failures compare as NaN.
uint64_t canonical(double x) { return std::isnan(x) ? 0x7FF8000000000000ull : std::bit_cast<uint64_t>(x); }

// Folds a failed parse into NaN, so that failures can be compared with expected values like any
// other result.
double lenient(const std::string& s, uint32_t flags = kStop) {
  double out = 0;
  return parseDecimal(s.data(), s.size(), &out, ParseMode::Lenient, flags) ? out
                                                                             : std::numeric_limits<double>::quiet_NaN();
}

TEST(NumberParseTest, DecimalMatchesNodeInBothUnitWidths) {
  for (const ParseCase& c : kParseCases) {
    const std::string s = c.text;
    const std::u16string w = widen(s);
    // The strict column is checked through stringToNumber in both widths, the lenient column
    // through parseDecimal on 8-bit text.
    EXPECT_EQ(canonical(stringToNumber(s.data(), s.size(), kStop)), canonical(std::bit_cast<double>(c.strictBits)))
        << '"' << s << '"';
    EXPECT_EQ(canonical(stringToNumber(w.data(), w.size(), kStop)), canonical(std::bit_cast<double>(c.strictBits)))
        << '"' << s << '"';
    EXPECT_EQ(canonical(lenient(s)), canonical(std::bit_cast<double>(c.lenientBits))) << '"' << s << '"';
  }
}

TEST(NumberParseTest, ShortestTextOfRandomDoublesReadsBack) {
  for (const ShortestCase& c : kShortestCases) {
    const double want = std::bit_cast<double>(c.bits);
    if (std::fabs(want) >= 1e21) continue;  // printed with 15 digits only
    double got = 0;
    ASSERT_TRUE(parseDecimal(c.text, std::strlen(c.text), &got, ParseMode::Strict, 0)) << c.text;
    // The shortest text of negative zero is "0", so the sign cannot come back and positive zero is
    // expected.
    EXPECT_EQ(canonical(got), canonical(want == 0 ? 0.0 : want)) << c.text;
  }
}

// Hard cases for rounding: exact halfway points between neighbouring
// doubles (whose decimal expansions run to hundreds of digits) and one unit
// in their last digit either way, subnormals, the ends of the range, and
// digit strings longer than the kept 800 digits; the C library's reader is
// the reference.
std::string halfwayText(double below) {
  // below + ulp/2 printed exactly: long double holds the midpoint exactly
  // for normal doubles.
  char buf[2048];
  // Both neighbours are added in long double, so the sum is not rounded back to a double and the
  // midpoint survives.
  const long double mid = (static_cast<long double>(below) + std::nextafter(below, HUGE_VAL)) / 2;
  // 1100 significant digits are more than any such midpoint needs, and %g drops the trailing
  // zeros. With this precision an exponent appears only for values below 1e-4; larger ones are
  // written out in full, which the code that extends the text has to allow for.
  std::snprintf(buf, sizeof buf, "%.1100Lg", mid);
  return buf;
}

TEST(NumberParseTest, HardDecimalsMatchTheCLibrary) {
  std::vector<std::string> texts = {"4.9406564584124654e-324", "2.4703282292062327e-324",
                                    "2.4703282292062328e-324", "2.2250738585072011e-308",
                                    "2.2250738585072012e-308", "1.7976931348623157e308",
                                    "1.7976931348623158e308", "1.7976931348623159e308",
                                    "0.0000000000000000000000000000000000001e37", "9007199254740993",
                                    "9007199254740992.9999999999999999999999999999"};
  uint64_t x = 88172645463325252ull;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  for (int i = 0; i < 300; ++i) {
    // The mask clears the sign and the lowest exponent bit, so the exponent field can never be all
    // ones and d is never infinite or NaN.
    double d = std::bit_cast<double>(next() & 0x7FEFFFFFFFFFFFFFull);
    if (!std::isfinite(d) || d == 0 || std::fpclassify(d) == FP_SUBNORMAL) continue;
    std::string mid = halfwayText(d);
    texts.push_back(mid);
    // The same midpoint with a digit 1 after 900 zeros: just above it.
    std::string above = mid;
    // The extra digits belong to the mantissa, so any exponent is cut off first and put back at
    // the end.
    const size_t e = above.find_first_of("eE");
    std::string exponent = e == std::string::npos ? "" : above.substr(e);
    if (e != std::string::npos) above.resize(e);
    // A whole number needs a point before the zeros are appended; otherwise they would multiply it
    // by 10^900 and not extend its fraction.
    if (above.find('.') == std::string::npos) above += '.';
    // The final 1 lies beyond the 800 kept digits, so the reader must remember that something
    // non-zero was dropped. Without that the text would look like an exact tie and could round
    // down.
    texts.push_back(above + std::string(900, '0') + "1" + exponent);
  }
  for (int i = 0; i < 300; ++i) {
    // Subnormals and random long mantissas with exponents over the whole range.
    std::string digits = std::to_string(next() % 10);
    const int count = static_cast<int>(next() % 60);
    for (int k = 0; k < count; ++k) digits.push_back(static_cast<char>('0' + next() % 10));
    // The exponent runs from -340 to 339, so some texts overflow to infinity and others underflow
    // to zero.
    texts.push_back(digits + "." + std::to_string(next()) + "e" + std::to_string(static_cast<int>(next() % 680) - 340));
  }
  for (const std::string& t : texts) {
    const double want = std::strtod(t.c_str(), nullptr);
    // None of the texts is negative, so an output left untouched at -1 cannot pass for a correct
    // result.
    double got = -1;
    ASSERT_TRUE(parseDecimal(t.data(), t.size(), &got, ParseMode::Strict, kStop)) << t;
    EXPECT_EQ(canonical(got), canonical(want)) << t;
    const std::u16string w = widen(t);
    EXPECT_EQ(canonical(stringToNumber(w.data(), w.size(), 0)), canonical(want)) << t;
    const std::string negative = "-" + t;
    // Rounding must be symmetric: the negated text has to give exactly the negated double,
    // negative zero included when the value underflows.
    EXPECT_EQ(canonical(stringToNumber(negative.data(), negative.size(), 0)), canonical(-want)) << t;
  }
}

TEST(NumberParseTest, IntegerDigitsMatchNode) {
  for (const IntParseCase& c : kIntParseCases) {
    const std::string s = c.text;
    const std::u16string w = widen(s);
    const double want = std::bit_cast<double>(c.bits);
    EXPECT_EQ(canonical(parseIntegerDigits(s.data(), s.size(), c.radix, ParseMode::Lenient)), canonical(want))
        << '"' << s << "\" radix " << c.radix;
    EXPECT_EQ(canonical(parseIntegerDigits(w.data(), w.size(), c.radix, ParseMode::Lenient)), canonical(want))
        << '"' << s << "\" radix " << c.radix;
  }
}

// value is compared only when ok is true; in the failing rows it is just a filler.
struct StrictCase {
  const char* text;
  bool ok;
  double value;
};
class StrictDecimalTest : public ::testing::TestWithParam<StrictCase> {};

TEST_P(StrictDecimalTest, Parses) {
  const StrictCase& c = GetParam();
  const std::string s = c.text;
  double out = -1;
  // A wrong verdict ends the case here, so the value is not examined after a parse that should
  // have failed.
  ASSERT_EQ(parseDecimal(s.data(), s.size(), &out, ParseMode::Strict, kStop), c.ok) << s;
  if (c.ok) {
    EXPECT_EQ(canonical(out), canonical(c.value)) << s;
  }
}

// The runtime's own reading where it differs from the language's.
INSTANTIATE_TEST_SUITE_P(RuntimeRules, StrictDecimalTest,
                         ::testing::Values(StrictCase{" 12 ", true, 12}, StrictCase{"12a", false, 0},
                                           StrictCase{"1e", true, 1}, StrictCase{"1e+", true, 1},
                                           StrictCase{"1e-", false, 0}, StrictCase{".5", true, 0.5},
                                           StrictCase{".", false, 0}, StrictCase{"-Infinity", true, -HUGE_VAL},
                                           StrictCase{"Infinity x", true, HUGE_VAL},
                                           StrictCase{"- Infinity", true, -HUGE_VAL},
                                           StrictCase{"infinity", false, 0}, StrictCase{"Infinityx", false, 0},
                                           StrictCase{"", true, 0}, StrictCase{"-0", true, -0.0},
                                           StrictCase{"1e99999999999999999999", true, HUGE_VAL},
                                           StrictCase{"1e-99999999999999999999", true, 0}));

TEST(NumberParseTest, NulEndsTheTextEvenWhenStrict) {
  // The explicit length of 8 keeps the NUL and the "xyz" behind it in the string. Without it the
  // literal would be cut at the NUL and the test would see only "12.5".
  const std::string s("12.5\0xyz", 8);
  double out = 0;
  ASSERT_TRUE(parseDecimal(s.data(), s.size(), &out, ParseMode::Strict, 0));
  EXPECT_EQ(out, 12.5);
}

TEST(NumberParseTest, SecondDigitPassFollowsTheBehaviourFlag) {
  // Without the flag, reading goes on past the second point: the digits 1, 5 and 3 all count and
  // the last point places the fraction, giving 15.3. With kStop the number ends before the second
  // point, at 1.5.
  EXPECT_EQ(lenient("1.5.3", 0), 15.3);
  EXPECT_EQ(lenient("1.5.3", kStop), 1.5);
  EXPECT_EQ(lenient("12abc", 0), 12);
  EXPECT_EQ(lenient("2.5e2", 0), 250);
}

TEST(NumberParseTest, WideWhiteSpaceAndLatin1) {
  // The ideographic space, line separator, medium mathematical space and zero width space are all
  // skipped around the number. The no-break space and the byte order mark below are not, and make
  // the whole text NaN.
  const std::u16string w = u"\u3000\u2028 42\u205F\u200B";
  EXPECT_EQ(stringToNumber(w.data(), w.size(), 0), 42);
  const std::u16string nbsp = u"\u00A042";
  EXPECT_TRUE(std::isnan(stringToNumber(nbsp.data(), nbsp.size(), 0)));
  const std::u16string bom = u"\uFEFF42";
  EXPECT_TRUE(std::isnan(stringToNumber(bom.data(), bom.size(), 0)));
  // The literal is split because a hexadecimal escape takes in every hex digit after it; joined,
  // it would read as \xA042.
  const std::string latin1 = "\xA0" "42";
  EXPECT_TRUE(std::isnan(stringToNumber(latin1.data(), latin1.size(), 0)));
}

TEST(NumberParseTest, StringToNumberFallsBackToHexadecimal) {
  // A sign and surrounding spaces are accepted around a hexadecimal number, and the prefix may be
  // written 0x or 0X.
  for (const auto& [text, value] : {std::pair<std::string, double>{"0x1F", 31}, {" -0x1F ", -31}, {"0X10", 16}}) {
    EXPECT_EQ(stringToNumber(text.data(), text.size(), 0), value) << text;
  }
  // The prefix needs at least one digit, and a single bad character spoils the whole text: "0x1G"
  // is NaN and not 1. The empty text, in contrast, is 0.
  EXPECT_TRUE(std::isnan(stringToNumber("0x", 2, 0)));
  EXPECT_TRUE(std::isnan(stringToNumber("0x1G", 4, 0)));
  EXPECT_EQ(stringToNumber("", 0, 0), 0);
}

TEST(NumberParseTest, IntegerDigitsRules) {
  auto parse = [](const std::string& s, int radix, ParseMode mode = ParseMode::Lenient) {
    return parseIntegerDigits(s.data(), s.size(), radix, mode);
  };
  // Radix 0 leaves the choice to the text. The prefix selects hexadecimal, but no digit follows
  // it, so the result is NaN.
  EXPECT_TRUE(std::isnan(parse("0x", 0)));
  EXPECT_EQ(parse("0x10", 16), 16);
  // The prefix is skipped for radix 16 only. In radix 8 the reader takes the leading 0 and stops
  // at the x.
  EXPECT_EQ(parse("0x10", 8), 0);
  EXPECT_TRUE(std::isnan(parse("12", 37)));
  EXPECT_TRUE(isNegativeZero(parse("-0", 10)));
  EXPECT_EQ(parse("1" + std::string(52, '0') + "1", 2), 9007199254740992.0);  // 2^53 + 1: ties to even
  // Strict mode allows trailing spaces but no other text after the digits; lenient mode would
  // return 12 here.
  EXPECT_TRUE(std::isnan(parse("12 x", 10, ParseMode::Strict)));
  EXPECT_EQ(parse(" 12 ", 10, ParseMode::Strict), 12);
  // The value is about 16^3000, far above the largest double, so it becomes infinity.
  EXPECT_EQ(parse(std::string(3000, 'f'), 16), HUGE_VAL);
}

TEST(NumberParseTest, ToIntegerValue) {
  EXPECT_EQ(toIntegerValue(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_TRUE(isNegativeZero(toIntegerValue(-0.0)));
  EXPECT_EQ(toIntegerValue(-HUGE_VAL), -HUGE_VAL);
  // The fraction is cut towards zero, so -2.7 gives -2 and not -3.
  EXPECT_EQ(toIntegerValue(-2.7), -2);
  // 3e20 is beyond the 64-bit integer range, so a plain cast to an integer could not produce it.
  // The 0.5 is already lost in the addition, as doubles of this size are whole numbers.
  EXPECT_EQ(toIntegerValue(3e20 + 0.5), 3e20);
  // Lies just below the smallest 32-bit integer but truncates to exactly that integer.
  EXPECT_EQ(toIntegerValue(-2147483648.5), -2147483648.0);
  EXPECT_EQ(toIntegerValue(7), 7);
}

}  // namespace
}  // namespace qz

// Number formatting for a locale: the platform's own formats for twenty locales, checked against the platform's
// locale library run outside (python3-icu), then the properties a script sets on top of them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "services/globalization/NumberFormat.h"

#include "IcuOracle.h"

namespace qz::services {
namespace {

using test::kTwentyLocales;
using test::utf8;

// Every test starts an engine for a locale and compares the UTF-8 form of its output. The locale
// test queues one input line per locale and value, collects the engine's texts in the same order,
// and matches the two lists by index after one oracle run. The other tests change an engine step
// by step, so an expectation depends on the setters called before it, and one status variable is
// carried through the calls.
class NumberFormatTest : public test::EnglishDefaultTest {};

TEST_F(NumberFormatTest, PlatformFormatsOfTwentyLocales) {
  const auto& locales = kTwentyLocales;
  // The index arithmetic in the last loop divides by 5, the length of this list, so both must
  // change together.
  const double values[] = {1234567.891, -1234.5, 0.25, 0, 1e21};
  std::string input;
  std::vector<std::string> ours;
  for (const char* locale : locales) {
    int32_t status = kNoError;
    NumberFormatEngine engine;
    ASSERT_TRUE(engine.init(locale, &status)) << locale;
    EXPECT_EQ(status, kNoError) << locale;
    ASSERT_EQ(engine.resolution().actual()->text(), locale);
    std::string platform = *engine.resolution().actual()->platformLocale();
    for (double v : values) {
      char text[64];
      // Seventeen significant digits are enough to give back the same double, so the oracle
      // formats exactly the value the engine did.
      std::snprintf(text, sizeof text, "%.17g", v);
      input += platform + "\t" + text + "\n";
      ours.push_back(utf8(engine.formatNumber(v, &status)));
    }
  }
  std::vector<std::string> theirs = test::runOracle(QZ_NUMBER_ORACLE, input, "number_oracle_input.txt");
  // This must stop the test on a mismatch, because the loop below indexes both lists by the same
  // i.
  ASSERT_EQ(theirs.size(), ours.size()) << "python3-icu did not answer";
  for (size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i], theirs[i]) << locales[i / 5] << " #" << i % 5;
}

TEST_F(NumberFormatTest, PropertiesSetByScript) {
  int32_t status = kNoError;
  NumberFormatEngine en;
  ASSERT_TRUE(en.init("en-US", &status));
  EXPECT_EQ(utf8(en.formatNumber(1234.5, &status)), "1,234.5");
  EXPECT_EQ(en.fractionalDigits(), 3);
  EXPECT_EQ(en.negativeNumberFormat(), 1);
  EXPECT_EQ(utf8(en.groupingPattern()), "3;*");
  en.setFractionalDigits(2, &status);
  en.setTrailingZeros(true, &status);
  EXPECT_EQ(utf8(en.formatNumber(1234.5, &status)), "1,234.50");
  en.setUseGrouping(false, &status);
  EXPECT_EQ(utf8(en.formatNumber(1234.5, &status)), "1234.50");
  en.setNegativeNumberFormat(0, &status);
  EXPECT_EQ(status, kNoError);
  // The two fixed decimals still come from the digits and trailing zeros set earlier.
  EXPECT_EQ(utf8(en.formatNumber(-5, &status)), "(5.00)");
  en.setNegativeNumberFormat(3, &status);
  EXPECT_EQ(utf8(en.formatInt(-5, &status)), "5.00-");
  en.setNegativeNumberFormat(5, &status);
  EXPECT_EQ(status, kInvalidAttrValue);
  EXPECT_EQ(en.negativeNumberFormat(), 3);
  en.setNegativeSymbol(u"~", &status);
  EXPECT_EQ(utf8(en.formatInt(-5, &status)), "5.00~");
  // A warning is planted first so that an untouched status can be told from one reset to kNoError.
  status = kUsingFallbackWarning;
  EXPECT_EQ(utf8(en.formatNumber(std::nan(""), &status)), "NaN");
  EXPECT_EQ(status, kUsingFallbackWarning);  // NaN keeps the previous status
}

TEST_F(NumberFormatTest, GroupingDigitsAndSeparators) {
  int32_t status = kNoError;
  NumberFormatEngine en;
  ASSERT_TRUE(en.init("en-US", &status));
  en.setGroupingPattern(u"3;2;*", &status);
  EXPECT_EQ(status, kNoError);
  // Counted from the right, one group of three and then repeated groups of two: 567, 34, 12.
  EXPECT_EQ(utf8(en.formatInt(1234567, &status)), "12,34,567");
  for (const char16_t* bad : {u"3;", u"0", u"3*", u"3;;2", u"", u"1234567891"}) {
    en.setGroupingPattern(bad, &status);
    EXPECT_EQ(status, kIllegalArgumentError) << utf8(bad);
  }
  for (const char16_t* good : {u"3", u"3;2", u"3;*", u"*"}) EXPECT_TRUE(NumberFormatEngine::validGroupingPattern(good));
  EXPECT_EQ(utf8(en.groupingPattern()), "3;2;*");
  en.setDigitsType(0x660, &status);
  EXPECT_EQ(status, kNoError);
  EXPECT_EQ(utf8(en.formatInt(123, &status)), "\u0661\u0662\u0663");
  // Ten digits starting here would end at 0x110000, one past the last Unicode code point, so the
  // set is refused and the earlier one stays.
  en.setDigitsType(0x10FFF7, &status);
  EXPECT_EQ(status, kInvalidAttrValue);
  EXPECT_EQ(en.digitsType(), 0x660u);
  en.setDecimalSeparator(u"abcd", &status);
  EXPECT_EQ(status, kIllegalArgumentError);
  en.setDecimalSeparator(u"", &status);
  EXPECT_EQ(status, kIllegalArgumentError);
  en.setGroupingSeparator(u"", &status);
  EXPECT_EQ(status, kNoError);
  en.setDigitsType(0x30, &status);
  // The pattern is still 3;2;*, but with an empty separator nothing is written between the groups.
  EXPECT_EQ(utf8(en.formatInt(1234567, &status)), "1234567");

  NumberFormatEngine india;
  ASSERT_TRUE(india.init("en-IN", &status));
  india.setNegativeNumberFormat(0, &status);
  EXPECT_EQ(status, kUnsupportedError);
  EXPECT_EQ(utf8(india.groupingPattern()), "3;2;*");
}

}  // namespace
}  // namespace qz::services

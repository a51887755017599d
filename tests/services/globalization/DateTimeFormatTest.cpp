// Date and time formatting for a locale: styles for twenty locales against the platform's locale library run
// outside (python3-icu), then patterns, names, first weekdays and the supported years.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "services/globalization/DateTimeFormat.h"

#include "IcuOracle.h"

namespace qz::services {
namespace {

using test::kTwentyLocales;
using test::utf8;

// Formats dates through the engine and checks text, status and stored pattern after each step. The
// style test collects engine results and oracle input lines in step, runs the external library
// once over the whole input, and then compares the two lists by index. The other tests use literal
// expectations and need no oracle. In the pattern test one engine carries its state from step to
// step, so its lines depend on their order. The fixture adds nothing to its base, which sets the
// default locale before each test.
class DateTimeFormatTest : public test::EnglishDefaultTest {};

TEST_F(DateTimeFormatTest, StylesOfTwentyLocalesMatchThePlatformLibrary) {
  const auto& locales = kTwentyLocales;
  const char* styles[][2] = {{"long", "long"}, {"short", "short"}, {"medium", "none"}, {"none", "short"}};
  const double moments[] = {1700000000.5, 951782400.0};  // 2023-11-14 22:13:20.5, 2000-02-29 00:00:00
  std::string input;
  std::vector<std::string> ours, labels;
  for (const char* locale : locales) {
    for (const auto& style : styles) {
      int32_t status = kNoError;
      DateTimeFormatEngine engine;
      ASSERT_TRUE(engine.init(locale, DateTimeFormatEngine::styleCode(style[0]),
                              DateTimeFormatEngine::styleCode(style[1]), &status));
      // The oracle is given the platform name the engine resolved to, not the requested tag, so
      // both sides format with the same locale.
      std::string platform = *engine.resolution().actual()->platformLocale();
      for (double moment : moments) {
        char text[64];
        // Seconds with three decimals go to the oracle and milliseconds to the engine:
        // 1700000000.5 is written as 1700000000.500 and formatted as 1700000000500.
        std::snprintf(text, sizeof text, "%.3f", moment);
        input += platform + "\t" + style[0] + "\t" + style[1] + "\t" + text + "\n";
        // Must be pushed once per input line and in the same order, since answers are matched by
        // position alone: 20 locales, 4 style pairs and 2 moments give 160 entries.
        ours.push_back(utf8(engine.format(moment * 1000, true, &status)));
        EXPECT_EQ(status, kNoError);
        labels.push_back(std::string(locale) + " " + style[0] + "/" + style[1]);
      }
    }
  }
  std::vector<std::string> theirs = test::runOracle(QZ_DATE_ORACLE, input, "date_oracle_input.txt");
  // Has to stop the test here: an oracle that fails to run yields an empty list, and the loop
  // below would index past its end.
  ASSERT_EQ(theirs.size(), ours.size()) << "python3-icu did not answer";
  for (size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i], theirs[i]) << labels[i];
}

TEST_F(DateTimeFormatTest, PatternsAreCheckedAndShortened) {
  int32_t status = kNoError;
  DateTimeFormatEngine engine;
  ASSERT_TRUE(engine.init("en-US", DateTimeFormatEngine::kLong, DateTimeFormatEngine::kShort, &status));
  // Six letters are more than the weekday field takes, so the engine stores four and reports a
  // warning instead of refusing.
  engine.setDateTimePattern(u"EEEEEE", &status);
  EXPECT_EQ(status, kUsingFallbackWarning);
  EXPECT_EQ(utf8(engine.dateTimePattern(&status)), "EEEE");
  engine.setDateTimePattern(u"d.M.yyyy", &status);
  // The variable still held a warning from the first pattern, so this also shows that a later
  // success clears it.
  EXPECT_EQ(status, kNoError);
  EXPECT_EQ(utf8(engine.format(951782400000.0, true, &status)), "29.2.2000");
  engine.setDateTimePattern(u"b d", &status);
  EXPECT_EQ(status, kPatternSyntaxError);
  EXPECT_EQ(utf8(engine.dateTimePattern(&status)), "d.M.yyyy");  // the previous pattern stays
  engine.setDateTimePattern(u"'b' d", &status);                  // quoted letters pass
  EXPECT_EQ(status, kNoError);
  // The quote is never closed; the engine closes it at the end of the pattern and warns.
  engine.setDateTimePattern(u"H 'h", &status);
  EXPECT_EQ(status, kUsingFallbackWarning);
  EXPECT_EQ(utf8(engine.dateTimePattern(&status)), "H 'h'");
  // Setting a pattern makes the date style custom but leaves the time style given to init.
  EXPECT_STREQ(DateTimeFormatEngine::styleName(engine.dateStyle()), "custom");
  EXPECT_STREQ(DateTimeFormatEngine::styleName(engine.timeStyle()), "short");
  engine.setDateTimePattern(std::u16string(256, u'y'), &status);
  EXPECT_EQ(status, kPatternSyntaxError);

  // Choosing styles drops the custom pattern. The moment is midnight UTC, hence 12:00 AM, with a
  // narrow no-break space before AM.
  engine.setDateTimeStyles(DateTimeFormatEngine::kNone, DateTimeFormatEngine::kShort, &status);
  EXPECT_EQ(status, kNoError);
  EXPECT_EQ(utf8(engine.format(951782400000.0, true, &status)), "12:00\u202fAM");
  // Custom is reached by setting a pattern; asking for it as a style is an error, here and in init
  // below.
  engine.setDateTimeStyles(DateTimeFormatEngine::kCustom, DateTimeFormatEngine::kShort, &status);
  EXPECT_EQ(status, kIllegalArgumentError);
  EXPECT_EQ(DateTimeFormatEngine::styleCode("Long"), -1);

  DateTimeFormatEngine refused;
  status = kNoError;
  EXPECT_FALSE(refused.init("en-US", DateTimeFormatEngine::kCustom, DateTimeFormatEngine::kLong, &status));
}

TEST_F(DateTimeFormatTest, SupportedYears) {
  int32_t status = kNoError;
  DateTimeFormatEngine engine;
  ASSERT_TRUE(engine.init("en-US", DateTimeFormatEngine::kShort, DateTimeFormatEngine::kNone, &status));
  // 1600 is a leap year, so this lies 366 days, 31622400000 ms, before the first accepted moment
  // below.
  const double year1600 = -11676096000000.0;  // 1600-01-01 UTC
  EXPECT_EQ(engine.format(year1600, true, &status), u"");
  EXPECT_EQ(status, kIllegalArgumentError);
  const double year1601 = -11644473600000.0;  // 1601-01-01 UTC
  EXPECT_EQ(utf8(engine.format(year1601, true, &status)), "1/1/01");
  EXPECT_EQ(status, kNoError);
}

TEST_F(DateTimeFormatTest, NamesAndFirstWeekdays) {
  int32_t status = kNoError;
  DateTimeFormatEngine en, de;
  ASSERT_TRUE(en.init("en-US", DateTimeFormatEngine::kLong, DateTimeFormatEngine::kLong, &status));
  ASSERT_TRUE(de.init("de-DE", DateTimeFormatEngine::kLong, DateTimeFormatEngine::kLong, &status));
  auto months = de.names(DateTimeFormatEngine::kStandaloneMonthNames, &status);
  ASSERT_EQ(months.size(), 12u);
  EXPECT_EQ(utf8(months[2]), "M\u00e4rz");
  auto days = en.names(DateTimeFormatEngine::kWeekdayNames, &status);
  ASSERT_EQ(days.size(), 7u);
  // The list starts at Sunday, and firstWeekday below counts the same way: 0 is Sunday for en-US,
  // 1 is Monday for de-DE.
  EXPECT_EQ(utf8(days[0]), "Sunday");
  EXPECT_EQ(utf8(en.names(DateTimeFormatEngine::kVeryShortStandaloneWeekdayNames, &status)[1]), "M");
  EXPECT_EQ(utf8(en.names(DateTimeFormatEngine::kShortMonthNames, &status)[8]), "Sep");
  EXPECT_EQ(en.firstWeekday(&status), 0);
  EXPECT_EQ(de.firstWeekday(&status), 1);
}

}  // namespace
}  // namespace qz::services

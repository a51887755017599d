// Comparison and case mapping for a locale, through the platform's collation and case services.
#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <string>

#include "services/globalization/Collation.h"

namespace qz::services {
namespace {

// Checks locale-aware comparison and case mapping of UTF-16 texts. Table rows set up a fresh
// engine or mapper for their locale, run it and compare both the result and the status it reports.
// ICU's default locale is set before the tests run, so that results which rest on the current
// locale don't vary with the machine. A further test follows one engine through changes of flags
// and modes, where a later call can undo an earlier one.
class CollationTest : public testing::Test {
 protected:
  void SetUp() override {
    UErrorCode error = U_ZERO_ERROR;
    uloc_setDefault("en_US", &error);
  }
};

// Some rows differ in one option alone: "a10" sorts before "a2" by characters, as '1' comes before
// '2', but after it as numbers, 10 against 2. Ignoring width makes U+FF21 equal to "A", while the
// wide small U+FF41 still differs by case and gives -1.
TEST_F(CollationTest, ComparesForTheLocaleAndItsOptions) {
  struct Row {
    const char* locale;
    const char* mode;
    uint32_t extra;  // flags set after the mode
    std::u16string a, b;
    // Compared exactly, so the engine has to return -1, 0 or 1 and not just a value of the right
    // sign.
    int want;
  };
  const Row rows[] = {
      {"en-US", "sorting", 0, u"apple", u"Banana", -1},
      {"en-US", "sorting", 0, u"a", u"A", -1},
      {"en-US", "sorting", CollatorEngine::kIgnoreCase, u"a", u"A", 0},
      {"en-US", "sorting", 0, u"resume", u"r\u00e9sum\u00e9", -1},
      {"en-US", "sorting", CollatorEngine::kIgnoreDiacritics, u"resume", u"r\u00e9sum\u00e9", 0},
      // Diacritics ignored, case still counts.
      {"en-US", "sorting", CollatorEngine::kIgnoreDiacritics, u"Resume", u"r\u00e9sum\u00e9", 1},
      {"en-US", "matching", 0, u"RESUME", u"r\u00e9sum\u00e9", 0},
      {"en-US", "sorting", 0, u"a10", u"a2", -1},
      {"en-US", "sorting", CollatorEngine::kNumericComparison, u"a10", u"a2", 1},
      {"en-US", "sorting", CollatorEngine::kIgnoreCharacterWidth, u"\uff21", u"A", 0},
      {"en-US", "sorting", CollatorEngine::kIgnoreCharacterWidth, u"\uff41", u"A", -1},
      // Swedish sorts ö after z, German with o.
      {"sv-SE", "sorting", 0, u"\u00f6", u"z", 1},
      {"de-DE", "sorting", 0, u"\u00f6", u"z", -1},
      // Empty texts are decided without the platform; a NUL ends a text.
      {"en-US", "sorting", 0, u"", u"a", -1},
      {"en-US", "sorting", 0, u"a", u"", 1},
      {"en-US", "sorting", 0, u"", u"", 0},
      {"en-US", "sorting", 0, std::u16string(u"ab\0z", 4), u"ab", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.locale) + " " + row.mode);
    int32_t status = kNoError;
    CollatorEngine engine;
    ASSERT_TRUE(engine.init(row.locale, &status));
    // Comes before the extra flags, because a mode sets and clears flags itself and would wipe
    // them out.
    ASSERT_TRUE(engine.applyMode(row.mode));
    // Doubles f to visit one bit at a time; a flag with a higher bit than kNumericComparison would
    // be passed over.
    for (uint32_t f = 1; f <= CollatorEngine::kNumericComparison; f <<= 1) {
      if (row.extra & f) engine.setFlag(CollatorEngine::Flag(f), true, &status);
    }
    // Drops what init or setFlag reported, so the check below speaks for compare alone.
    status = kNoError;
    EXPECT_EQ(engine.compare(row.a, row.b, &status), row.want);
    EXPECT_EQ(status, kNoError);
  }
}

TEST_F(CollationTest, FlagsAndModes) {
  int32_t status = kNoError;
  CollatorEngine engine;
  ASSERT_TRUE(engine.init("i-default", &status));
  EXPECT_EQ(status, kNoError);
  EXPECT_FALSE(engine.resolution().actual()->platformLocale());  // the current locale compares without one
  engine.setFlag(CollatorEngine::kIgnoreKanaType, true, &status);
  EXPECT_TRUE(engine.flag(CollatorEngine::kIgnoreKanaType));
  // Both hold at once: the flag is remembered and read back as set, yet the caller is told that it
  // has no support.
  EXPECT_EQ(status, kUnsupportedError);
  engine.setFlag(CollatorEngine::kIgnoreCase, true, &status);
  // The status describes the last call; the earlier unsupported flag doesn't linger in it.
  EXPECT_EQ(status, kNoError);
  EXPECT_TRUE(engine.applyMode("matching"));
  EXPECT_TRUE(engine.flag(CollatorEngine::kIgnoreSymbols));
  engine.setFlag(CollatorEngine::kNumericComparison, true, &status);
  EXPECT_TRUE(engine.applyMode("sorting"));
  EXPECT_FALSE(engine.flag(CollatorEngine::kIgnoreCase));
  // Set by hand and not by "matching", yet cleared as well: a mode replaces the flags instead of
  // adding to them.
  EXPECT_FALSE(engine.flag(CollatorEngine::kNumericComparison));
  // Mode names are matched with their letter case.
  EXPECT_FALSE(engine.applyMode("Sorting"));
}

TEST_F(CollationTest, CaseMappingFollowsTheLocale) {
  struct Row {
    const char* locale;
    std::u16string text, upper, lower;
  };
  const Row rows[] = {
      {"en-US", u"Istanbul", u"ISTANBUL", u"istanbul"},
      {"tr-TR", u"Istanbul i", u"ISTANBUL \u0130", u"\u0131stanbul i"},
      {"de-DE", u"stra\u00dfe", u"STRASSE", u"stra\u00dfe"},
      {"el-GR", u"\u03a3\u039f\u03a6\u0399\u0391\u03a3", u"\u03a3\u039f\u03a6\u0399\u0391\u03a3",
       u"\u03c3\u03bf\u03c6\u03b9\u03b1\u03c2"},
      {"en-US", u"", u"", u""},
      {"en-US", std::u16string(u"ab\0cd", 5), u"AB", u"ab"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.locale);
    int32_t status = kNoError;
    CaseMapper mapper;
    ASSERT_TRUE(mapper.init(row.locale, &status));
    // Init may leave a note about the locale it settled on; the two mappings are judged from a
    // clean status.
    status = kNoError;
    EXPECT_EQ(mapper.toUpperCase(row.text, &status), row.upper);
    EXPECT_EQ(mapper.toLowerCase(row.text, &status), row.lower);
    EXPECT_EQ(status, kNoError);
  }
}

}  // namespace
}  // namespace qz::services

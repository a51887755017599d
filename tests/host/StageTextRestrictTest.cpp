// The StageText control's restrict set and typing filter: each row names a
// restrict string and units it must and must not let through.
#include <gtest/gtest.h>

#include <string>

#include "host/ios/StageTextRestrict.h"

namespace qz {
namespace {

using host::RestrictMap;
using host::StageTextEdit;
using host::stageTextShouldChange;

struct StageTextRestrictRow {
  const char16_t* restrict;
  std::u16string allowed, refused;
};

class StageTextRestrictGrammar : public ::testing::TestWithParam<StageTextRestrictRow> {};

TEST_P(StageTextRestrictGrammar, AllowsAndRefuses) {
  const StageTextRestrictRow& row = GetParam();
  RestrictMap map(row.restrict, true);
  for (char16_t u : row.allowed) EXPECT_TRUE(map.isCharAvailable(u, false)) << "unit " << int(u);
  for (char16_t u : row.refused) EXPECT_FALSE(map.isCharAvailable(u, false)) << "unit " << int(u);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StageTextRestrictGrammar,
    ::testing::Values(StageTextRestrictRow{u"a-z", u"amz", u"AZ09-"},
                      StageTextRestrictRow{u"^0-9", u"aZ -\uffff", u"0597"},
                      StageTextRestrictRow{u"A-Z^Q", u"APRZ", u"Qqa"},
                      // A lone "^" switches to deny with nothing after it.
                      StageTextRestrictRow{u"^", std::u16string(u"a0^\u4e2d\0", 5), u""},
                      StageTextRestrictRow{u"\\^", u"^", u"a\\"},
                      // A reversed range sets nothing, its start stays.
                      StageTextRestrictRow{u"z-a", u"z", u"amy"},
                      // A leading "-" ranges from unit 0.
                      StageTextRestrictRow{u"-9", std::u16string(u"\0 09", 4), u":a"},
                      // A "-" after a completed range starts from 0 again.
                      StageTextRestrictRow{u"a-c-5", std::u16string(u"abc\0" u"05", 6), u"6d"},
                      StageTextRestrictRow{u"\\-", u"-", u"a"},
                      StageTextRestrictRow{u"\uff00-\uffff", u"\uff00\uffff", u"\ufeff"},
                      StageTextRestrictRow{u"^a-z", u"A0", u"aqz"}));

TEST(StageTextRestrictMap, EnabledFlagAndEmptyString) {
  EXPECT_TRUE(RestrictMap(u"", false).isCharAvailable(u'x', false));
  RestrictMap none(u"", true);
  EXPECT_FALSE(none.hasMap());
  EXPECT_FALSE(none.isCharAvailable(u'x', false));
  EXPECT_TRUE(RestrictMap(u"a", false).isCharAvailable(u'b', false));
}

TEST(StageTextRestrictMap, IgnoreCaseTriesTheOtherCaseOfAsciiOnly) {
  RestrictMap map(u"a-c\u00e9", true);
  EXPECT_FALSE(map.isCharAvailable(u'B', false));
  EXPECT_TRUE(map.isCharAvailable(u'B', true));
  EXPECT_FALSE(map.isCharAvailable(u'\u00c9', true));
  map.setCode(u'B', true);
  EXPECT_TRUE(map.isCharAvailable(u'B', false));
  map.setAll(false);
  EXPECT_FALSE(map.isCharAvailable(u'a', true));
}

struct StageTextFilterRow {
  int64_t current, replaced;
  const char16_t* replacement;
  int32_t maxChars;
  bool strict;
  bool accepted;
};

class StageTextTypingFilter : public ::testing::TestWithParam<StageTextFilterRow> {};

TEST_P(StageTextTypingFilter, MaxChars) {
  const StageTextFilterRow& r = GetParam();
  EXPECT_EQ(stageTextShouldChange(StageTextEdit{r.current, r.replaced, r.replacement}, r.maxChars, r.strict, nullptr),
            r.accepted);
}

INSTANTIATE_TEST_SUITE_P(Rows, StageTextTypingFilter,
                         ::testing::Values(StageTextFilterRow{5, 0, u"x", 5, false, false},   // full: no insertion
                                           StageTextFilterRow{5, 1, u"x", 5, false, true},    // same length passes
                                           StageTextFilterRow{4, 0, u"x", 5, false, true},
                                           StageTextFilterRow{4, 0, u"xy", 5, false, false},
                                           StageTextFilterRow{7, 1, u"x", 5, false, true},    // over-long, not growing
                                           StageTextFilterRow{7, 1, u"x", 5, true, false},    // strict refuses it
                                           StageTextFilterRow{8, 2, u"", 5, true, false},   // still over after deleting
                                           StageTextFilterRow{7, 2, u"", 5, true, true},
                                           StageTextFilterRow{5, 0, u"x", 0, false, true},    // no limit
                                           StageTextFilterRow{5, 0, u"x", -3, true, true}));

TEST(StageTextTypingRestrict, RestrictDecidesEveryUnitOfTheReplacement) {
  RestrictMap digitsOut(u"^0-9", true);
  EXPECT_FALSE(stageTextShouldChange({0, 0, u"7"}, 0, false, &digitsOut));
  EXPECT_FALSE(stageTextShouldChange({0, 0, u"ab7"}, 0, false, &digitsOut));
  EXPECT_TRUE(stageTextShouldChange({0, 0, u"ab"}, 0, false, &digitsOut));
  // Deleting always passes the set; an empty set refuses every unit.
  RestrictMap none(u"", true);
  EXPECT_TRUE(stageTextShouldChange({3, 1, u""}, 0, false, &none));
  EXPECT_FALSE(stageTextShouldChange({3, 0, u" "}, 0, false, &none));
  // The length check comes first.
  RestrictMap any(u"", false);
  EXPECT_FALSE(stageTextShouldChange({2, 0, u"a"}, 2, false, &any));
}

}  // namespace
}  // namespace qz

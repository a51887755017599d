// The legacy layer's value words and version rules, from tables: integers
// held in the word, member visibility by SWF version, the version bits a
// store keeps, the event-handler names, and primitive conversions.

#include <gtest/gtest.h>

#include <cmath>

#include "player/legacy/LegacyRules.h"
#include "player/legacy/LegacyValue.h"

namespace qz::legacy {
namespace {

TEST(LegacyValueTest, IntegersOfTwentyNineBitsLiveInTheWord) {
  const struct {
    double d;
    bool integer;
    int32_t value;
  } rows[] = {
      {268435455, true, 268435455}, {-268435456, true, -268435456}, {268435456, false, 0},
      {-268435457, false, 0},       {3.0, true, 3},                 {-0.0, true, 0},
      {0.5, false, 0},              {NAN, false, 0},                {INFINITY, false, 0},
  };
  for (const auto& row : rows) {
    int32_t v = 12345;
    EXPECT_EQ(legacyDoubleAsInteger(row.d, &v), row.integer) << row.d;
    if (row.integer) {
      EXPECT_EQ(v, row.value);
      EXPECT_TRUE(legacyIntegerFits(v));
      const LegacyValue word = legacyIntegerWord(v);
      EXPECT_EQ(legacyTagOf(word), LegacyTag::kInteger);
      EXPECT_EQ(legacyIntegerOf(word), v);
    }
  }
  EXPECT_EQ(legacyWordKind(kLegacyUndefined), 2u);
  EXPECT_EQ(legacyWordKind(kLegacyNull), 10u);
  EXPECT_EQ(legacyWordKind(kLegacyTrue), 18u);
  EXPECT_EQ(legacyWordKind(kLegacyFalse), 18u);
  EXPECT_EQ(legacyBooleanWord(true), 50u);
  EXPECT_TRUE(legacyIsNullReference(LegacyTag::kObject));
  EXPECT_FALSE(legacyIsNullReference(kLegacyUndefined));
  EXPECT_FALSE(legacyIsNullReference(legacyIntegerWord(0)));
}

LegacyVersionState inContext(int32_t version) {
  LegacyVersionState s;
  s.executingVersion = version;
  s.inActionContext = true;
  s.preFive = version < 5;
  s.rootCaseSensitive = version >= 7;
  return s;
}

// One row per bit: the lowest version that sees it and the first that does not.
TEST(LegacyRulesTest, VersionBitsHideMembersFromOtherVersions) {
  using namespace LegacyAttribute;
  const struct {
    uint32_t bit;
    int32_t firstVisible, lastVisible;
  } rows[] = {
      {kVersion6, 6, 99}, {kVersion7, 7, 99}, {kVersion8, 8, 99}, {kVersion9, 9, 99}, {kVersion10, 10, 99},
      {kUpToVersion5, 1, 5}, {kDontEnum | kReadOnly | kAccessor, 1, 99},
  };
  for (const auto& row : rows) {
    for (int32_t v = 1; v <= 12; ++v) {
      const bool seen = v >= row.firstVisible && v <= row.lastVisible;
      EXPECT_EQ(legacyMemberVisible(row.bit, inContext(v)), seen) << std::hex << row.bit << " at " << std::dec << v;
    }
  }
  // Outside an action context only the up-to-5 bit hides.
  LegacyVersionState none;
  none.executingVersion = 3;
  EXPECT_TRUE(legacyMemberVisible(kVersion10 | kVersion6, none));
  EXPECT_FALSE(legacyMemberVisible(kUpToVersion5, none));
  // The case-exact reader tests only the bits of 8, 9 and 10.
  EXPECT_TRUE(legacyMemberVisibleExact(kVersion7 | kUpToVersion5, inContext(6)));
  EXPECT_FALSE(legacyMemberVisibleExact(kVersion8, inContext(7)));
}

TEST(LegacyRulesTest, AStoreDropsTheVersionBitsOlderCodeWouldNotSee) {
  using namespace LegacyAttribute;
  const uint32_t all = kVersion6 | kVersion7 | kVersion8 | kVersion9 | kVersion10 | kDontEnum;
  const struct {
    int32_t version;
    uint32_t flags, kept;
  } rows[] = {
      {5, 0, kDontEnum},
      {5, kVersion7, kVersion7 | kDontEnum},
      {6, 0, kVersion6 | kVersion7 | kDontEnum},
      {7, 0, kVersion6 | kVersion7 | kDontEnum},
      {8, 0, kVersion6 | kVersion7 | kVersion8 | kDontEnum},
      {9, 0, kVersion6 | kVersion7 | kVersion8 | kVersion9 | kDontEnum},
      {9, kVersion10, all},
      {10, 0, all},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(legacyStoredAttributes(all, row.flags, row.version), row.kept) << row.version;
  }
  // A member hidden from SWF 6 code (0x400) written by SWF 5 code becomes
  // visible to it; written by SWF 6 code it stays hidden.
  EXPECT_TRUE(legacyMemberVisible(legacyStoredAttributes(kVersion7, 0, 5), inContext(6)));
  EXPECT_FALSE(legacyMemberVisible(legacyStoredAttributes(kVersion7, 0, 6), inContext(6)));
}

TEST(LegacyRulesTest, EventHandlerNames) {
  const struct {
    const char* name;
    int32_t index;
    bool counts;
  } rows[] = {
      {"onLoad", 0, true},        {"onEnterFrame", 1, true}, {"ONENTERFRAME", 1, true}, {"onDragOut", 16, true},
      {"onConstruct", 18, true},  {"onChanged", 19, false},  {"onLoadInit", 25, false}, {"", -1, false},
      {"onSomething", -1, false}, {"on", -1, false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(legacyEventHandlerIndex(row.name), row.index) << row.name;
    EXPECT_EQ(legacyEventHandlerCounts(legacyEventHandlerIndex(row.name)), row.counts) << row.name;
  }
}

TEST(LegacyRulesTest, TextToNumberByVersion) {
  const struct {
    const char* text;
    int32_t version;
    double expected;  // NaN compares as NaN
  } rows[] = {
      {"0x1A", 6, 26},   {"-0x1A", 6, NAN}, {"017", 6, 15},    {"019", 6, 19},   {"-017", 6, -15},
      {"12.5", 7, 12.5}, {"12abc", 7, NAN}, {"", 7, NAN},      {"0", 7, 0},      {"0xZZ", 7, NAN},
      {" 42", 7, 42},    {"1e3", 7, 1000},
      // Inside SWF 5 code only decimal, and strict since the default is NaN.
      {"0x1A", 5, NAN},  {"017", 5, 17},    {"12abc", 5, NAN},
      // Before SWF 5 the default is 0 and the parse lenient.
      {"12abc", 4, 12},  {"abc", 4, 0},
  };
  for (const auto& row : rows) {
    const double got = legacyTextToNumber(row.text, inContext(row.version), false);
    if (std::isnan(row.expected)) EXPECT_TRUE(std::isnan(got)) << row.text << " at " << row.version << ": " << got;
    else EXPECT_EQ(got, row.expected) << row.text << " at " << row.version;
  }
  // The force flag keeps NaN as the default even before SWF 5.
  EXPECT_TRUE(std::isnan(legacyTextToNumber("abc", inContext(4), true)));
}

TEST(LegacyRulesTest, UndefinedBooleansAndTextsFollowTheRootVersion) {
  // The root movie at SWF 6: undefined is 0 and the empty text; a
  // non-numeric text is false. At SWF 7: NaN and "undefined"; any non-empty text is true.
  LegacyVersionState six;
  six.executingVersion = 6;
  LegacyVersionState seven = six;
  seven.executingVersion = 7;
  seven.rootCaseSensitive = true;
  EXPECT_EQ(legacyUndefinedToNumber(six, false), 0);
  EXPECT_STREQ(legacyUndefinedText(six), "");
  EXPECT_FALSE(legacyTextToBoolean("yes", six));
  EXPECT_TRUE(legacyTextToBoolean("2", six));
  EXPECT_FALSE(legacyTextToBoolean("0", six));
  EXPECT_TRUE(std::isnan(legacyUndefinedToNumber(seven, false)));
  EXPECT_STREQ(legacyUndefinedText(seven), "undefined");
  EXPECT_TRUE(legacyTextToBoolean("yes", seven));
  EXPECT_TRUE(legacyTextToBoolean("0", seven));
  EXPECT_FALSE(legacyTextToBoolean("", seven));
  EXPECT_TRUE(std::isnan(legacyUndefinedToNumber(six, true))) << "forced";
  // Booleans print as 1 and 0 in SWF 4 code.
  EXPECT_STREQ(legacyBooleanText(true, inContext(4)), "1");
  EXPECT_STREQ(legacyBooleanText(false, inContext(4)), "0");
  EXPECT_STREQ(legacyBooleanText(true, inContext(6)), "true");
}

TEST(LegacyRulesTest, IntegerRuleWrapsToThirtyTwoBits) {
  const struct {
    double in;
    int32_t out;
  } rows[] = {
      {NAN, 0},           {INFINITY, 0},         {-INFINITY, 0},          {3.9, 3},
      {-3.9, -3},         {2147483648.0, INT32_MIN}, {4294967295.0, -1},  {4294967296.0, 0},
      {4294967297.0, 1},  {-1.0, -1},            {-4294967297.0, -1},     {1e20, int32_t(uint32_t(1661992960))},
  };
  for (const auto& row : rows) EXPECT_EQ(legacyNumberToInt(row.in), row.out) << row.in;
  EXPECT_EQ(std::fmod(1e20, 4294967296.0), 1661992960.0) << "the reference of the last row";
}

TEST(LegacyRulesTest, LeadingIntegersOfArrayMemberNames) {
  int32_t n = -1;
  EXPECT_TRUE(legacyLeadingInteger("5a", &n));
  EXPECT_EQ(n, 5);
  EXPECT_TRUE(legacyLeadingInteger("  -3x", &n));
  EXPECT_EQ(n, -3);
  EXPECT_FALSE(legacyLeadingInteger("a5", &n));
  EXPECT_FALSE(legacyLeadingInteger("", &n));
  EXPECT_FALSE(legacyLeadingInteger(nullptr, &n));
}

}  // namespace
}  // namespace qz::legacy

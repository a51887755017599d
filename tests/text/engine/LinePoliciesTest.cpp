// The two line policies through break analysis: the space-based classes with
// the French rules, the rules a justifier's settings make, the East Asian
// classes and orientation classes (against the vertical-orientation data
// file), the punctuation glue of the pair tables, and the line-end choice of
// each style on measured candidates.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "support/text/EngineTestSupport.h"
#include "text/engine/BreakAnalysis.h"
#include "text/engine/GlyphRun.h"
#include "text/engine/LineMeasure.h"
#include "text/engine/LinePolicies.h"
#include "text/engine/unicode/UnicodeData.h"
#include "text/engine/unicode/Utf16.h"
#include "text/fonts/engine/Justification.h"

namespace qz::textengine {
namespace {

using test::TestEngineAllocator;

struct PolicyFixture : ::testing::Test {
  TestEngineAllocator allocator;
  GlyphRun* run = nullptr;
  LinePolicy* policy = nullptr;

  void TearDown() override {
    GlyphRun::destroy(run);
    releaseLinePolicy(policy);
    EXPECT_EQ(allocator.liveBlocks(), 0);
  }
  void useSpace(const char* locale, int32_t mode = 0) {
    releaseLinePolicy(policy);
    SpaceJustifierSettings settings;
    settings.locale = locale;
    uint32_t error = 0;
    policy = makeSpaceLinePolicy(allocator, &error, mode, settings);
    ASSERT_NE(policy, nullptr);
  }
  void useEastAsian(EastAsianStyle style, int32_t mode = 2) {
    releaseLinePolicy(policy);
    EastAsianJustifierSettings settings;
    settings.locale = "ja";
    settings.style = style;
    uint32_t error = 0;
    policy = makeEastAsianLinePolicy(allocator, &error, mode, settings);
    ASSERT_NE(policy, nullptr);
  }
  void analyse(std::u16string_view text) {
    GlyphRun::destroy(run);
    uint32_t error = 0;
    run = GlyphRun::create(allocator, &error, 0);
    GlyphRun::appendText(run, reinterpret_cast<const uint16_t*>(text.data()), 0, static_cast<int32_t>(text.size()),
                         decodeUtf16, 0);
    analyzeBreaks(run, 0, run->count, policy);
  }
  // One letter per entry: the composition class in base 36.
  std::string classes() const {
    std::string s;
    for (int32_t i = 0; i < run->count; ++i) s += "0123456789abcdefghijklmnopqrstuvwxyz"[compositionClass(run, i) % 36];
    return s;
  }
  std::string breaks() const {
    std::string s;
    for (int32_t i = 0; i <= run->count; ++i) s += static_cast<char>('0' + breakOpportunity(run, i));
    return s;
  }
};

TEST_F(PolicyFixture, SpaceClassesAndFrenchSpacing) {
  struct Row {
    const char* locale;
    std::u16string text;
    const char* classes;
    const char* breaks;
  };
  const Row rows[] = {
      {"en", u"a b\tc\n", "050102", "1121213"},
      {"en", u"a\u00A0b\u2003c", "06060", "111123"},  // no-break space and em space are fixed spaces
      {"en", u"a \u0301b", "0000", "11213"},           // a space carrying a mark is no space
      {"en", u"\u00AB a \u00BB", "05050", "112123"},
      {"fr", u"\u00AB a \u00BB", "06060", "111113"},   // bound to the guillemets: no break on either side
      {"fr", u"a : b", "06050", "111123"},
      {"fr", u"a ! b ?", "0705070", "11112113"},
      {"fr_CA", u"oui ?", "00070", "111113"},
      {"fra", u"\u00AB a \u00BB", "05050", "112123"},  // not the French locale
  };
  for (const Row& r : rows) {
    useSpace(r.locale);
    analyse(r.text);
    std::string name(r.text.begin(), r.text.end());
    EXPECT_EQ(classes(), r.classes) << r.locale << " " << name;
    EXPECT_EQ(breaks(), r.breaks) << r.locale << " " << name;
  }
}

TEST_F(PolicyFixture, SpaceRulesFollowTheJustifier) {
  struct Row {
    const char* locale;
    bool hasSpacing, letterSpacing;
    SpacingRule space;
    int32_t letterMaximum;
  };
  const Row rows[] = {
      {"en", false, false, {0, 1536, 2048, 3072, 0, 0}, 0},
      {"en", true, false, {0, 1024, 2048, 4096, 0, 0}, 0},
      {"th", false, false, {0, 1536, 2048, 3072, 0, 0}, 2048},
      {"lo_LA", false, false, {0, 1536, 2048, 3072, 0, 0}, 2048},
      {"en", false, true, {0, 1536, 2048, 3072, 0, 0}, 2048},
  };
  for (const Row& r : rows) {
    SpaceJustifierSettings settings;
    settings.locale = r.locale;
    settings.hasSpacing = r.hasSpacing;
    settings.minimumSpacing = 0.5;
    settings.maximumSpacing = 2.0;
    settings.letterSpacing = r.letterSpacing;
    uint32_t error = 0;
    LinePolicy* p = makeSpaceLinePolicy(allocator, &error, 1, settings);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->justificationMode, 1);
    const SpacingRule* space = p->ops->spaceRule(p);
    EXPECT_EQ(space->minimum, r.space.minimum) << r.locale;
    EXPECT_EQ(space->optimum, r.space.optimum) << r.locale;
    EXPECT_EQ(space->maximum, r.space.maximum) << r.locale;
    EXPECT_EQ(p->ops->pairRule(p, 0, 0, 0)->maximum, r.letterMaximum) << r.locale;
    EXPECT_EQ(p->ops->spacingOptional(p), r.letterMaximum == 0 ? 1 : 0) << r.locale;
    // Separators and spaces, French ones included, count only when something follows them.
    for (int32_t k = 0; k < 8; ++k)
      EXPECT_EQ(p->ops->defers(p, k), k == 2 || k == 5 || k == 6 || k == 7 ? 1 : 0) << k;
    LinePolicy::setJustificationMode(p, 0);
    EXPECT_EQ(p->justificationMode, 0);
    releaseLinePolicy(p);
  }
}

TEST_F(PolicyFixture, MakersReportOutOfMemoryAndLeakNothing) {
  for (int64_t n = 0; n < 2; ++n) {
    allocator.failAfter(n);
    uint32_t error = 0;
    EXPECT_EQ(makeSpaceLinePolicy(allocator, &error, 0, SpaceJustifierSettings{}), nullptr);
    EXPECT_EQ(error & 0xFF, 1u);
    error = 0;
    allocator.failAfter(n);
    EXPECT_EQ(makeEastAsianLinePolicy(allocator, &error, 0, EastAsianJustifierSettings{}), nullptr);
    EXPECT_EQ(error & 0xFF, 1u);
  }
  allocator.failAfter(-1);
  // The classifier's scratch array failing marks the run, not the process.
  useSpace("en");
  uint32_t error = 0;
  run = GlyphRun::create(allocator, &error, 0);
  GlyphRun::appendText(run, reinterpret_cast<const uint16_t*>(u"ab"), 0, 2, decodeUtf16, 0);
  allocator.failAfter(0);
  analyzeBreaks(run, 0, run->count, policy);
  allocator.failAfter(-1);
  EXPECT_EQ(run->error & 0xFF, 1u);
}

// The vertical-orientation data of today's database, read from the file the
// tables were generated from, for characters whose value 7.0 had.
TEST(VerticalOrientationTest, MatchesTheDataFile) {
  std::ifstream in("/usr/share/unicode/VerticalOrientation.txt");
  if (!in) GTEST_SKIP() << "no VerticalOrientation.txt (unicode-data)";
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    unsigned first = 0, last = 0;
    char value[4] = {};
    if (std::sscanf(line.c_str(), "%x..%x ; %2s", &first, &last, value) != 3) {
      if (std::sscanf(line.c_str(), "%x ; %2s", &first, value) != 2) continue;
      last = first;
    }
    std::string v(value);
    uint32_t expected = v == "U" ? kVoU : v == "R" ? kVoR : v == "Tu" ? kVoTu : kVoTr;
    for (unsigned c = first; c <= last; c += 1 + (last - first) / 64) {
      if (generalCategory(static_cast<int32_t>(c)) == kCn) continue;  // newer than 7.0: reads as R
      EXPECT_EQ(verticalOrientation(static_cast<int32_t>(c)), expected) << std::hex << c;
      ++checked;
    }
  }
  EXPECT_GT(checked, 1000);
  EXPECT_EQ(verticalOrientation(0x0378), uint32_t{kVoR});  // unassigned
}

TEST_F(PolicyFixture, EastAsianClassesAndOrientation) {
  useEastAsian(EastAsianStyle::PushInKinsoku);
  // Ideographs, comma, hiragana, small kana, full stop, brackets around katakana, prolonged mark, middle dot,
  // Latin with its space, an ideographic space, an em dash.
  analyse(u"\u6F22\u5B57\u3001\u304B\u3063\u3002\u300C\u30AB\u300D\u30FC\u30FB a\u3000\u2014");
  // The rules' classes 0-38, in base 36: 14 e, 7, 12 c, 10 a, 6, 3, 13 d, 5, 9, 4, 16 g, 15 f, 24 o, 38 -> 2.
  EXPECT_EQ(classes(), "ee7ca63d594gfo2");
  std::string orientation;
  for (int32_t i = 0; i < run->count; ++i) orientation += static_cast<char>('0' + (run->entries[i].flags2 & 3));
  EXPECT_EQ(orientation, "332332032313333");
  // Brackets and stops may not start a line: no break before the comma, the full stop, the closing bracket.
  EXPECT_EQ(breaks(), "1212112111112123");

  // Set sideways, characters that turn with Latin text keep their em; upright forms keep their halves.
  EXPECT_EQ(eastAsianOrientationClass(0x201C, 0), 0u);
  EXPECT_EQ(eastAsianOrientationClass(0x201C, 1), 3u);
  EXPECT_EQ(eastAsianOrientationClass(0x300C, 1), 0u);
  EXPECT_EQ(eastAsianOrientationClass(0x3002, 1), 2u);
  EXPECT_EQ(eastAsianOrientationClass(0x30FB, 1), 1u);
}

TEST_F(PolicyFixture, EastAsianGlueIsCountedOnceInEitherTable) {
  // Between an ideograph and an opening bracket half an em of glue closes up; between an ideograph and a comma
  // nothing (the comma's glue is after it); after a full stop half an em that shrinks only to a quarter.
  struct Row {
    uint32_t first, second;
    int32_t optimum, minimum;
  };
  const Row rows[] = {
      {kEaIdeograph, kEaOpeningBracket, 1024, 0},
      {kEaClosingBracket, kEaIdeograph, 1024, 0},
      {kEaFullStop, kEaIdeograph, 1024, 512},
      {kEaComma, kEaOpeningBracket, 1024, 0},  // the two halves meet: one of them stays
      {kEaIdeograph, kEaWestern, 512, 256},
  };
  for (int32_t mode : {0, 1}) {
    allocator.setSwitches(mode);
    useEastAsian(EastAsianStyle::PushInKinsoku);
    for (const Row& r : rows) {
      auto a = static_cast<int32_t>(r.first), b = static_cast<int32_t>(r.second);
      const SpacingRule* after = policy->ops->pairRule(policy, a, b, 0);
      const SpacingRule* before = policy->ops->pairRule(policy, b, a, 1);
      int32_t optimum = (after ? after->optimum : 0) + (before ? before->optimum : 0);
      int32_t minimum = (after ? after->minimum : 0) + (before ? before->minimum : 0);
      EXPECT_EQ(optimum, r.optimum) << mode << " " << a << " " << b;
      EXPECT_EQ(minimum, r.minimum) << mode << " " << a << " " << b;
    }
    // Kana and ideographs are set solid but open up, last of all, when a justified line must stretch.
    const SpacingRule* solid = policy->ops->pairRule(policy, kEaIdeograph, kEaHiragana, 0);
    ASSERT_NE(solid, nullptr);
    EXPECT_EQ(solid->optimum, 0);
    EXPECT_GT(solid->maximum, 0);
    EXPECT_EQ(policy->ops->pairRule(policy, kEaIdeograph, kEaHiragana, 1), nullptr);
    EXPECT_EQ(policy->ops->pairRule(policy, kEaTab, kEaIdeograph, 0), nullptr);
    EXPECT_EQ(policy->ops->trackingApplies(policy, kEaIdeograph, kEaLineBreak, 0), 0);
    EXPECT_EQ(policy->ops->trackingApplies(policy, kEaIdeograph, kEaHiragana, 0), 1);
  }
}

// Two measured candidates: the first fits with room to spare, the second
// overflows by a little and has a space that can shrink.
struct Candidates {
  LineMeasure* fits;
  LineMeasure* overflows;
  Candidates(EngineAllocator* allocator, int32_t fitWidth, int32_t overWidth, const SpacingRule* space) {
    fits = LineMeasure::create(allocator, nullptr);
    overflows = LineMeasure::create(allocator, nullptr);
    LineMeasure::addNatural(fits, fitWidth - 2048 * 4);
    LineMeasure::addSpace(fits, space, 2048 * 4);
    LineMeasure::addNatural(overflows, overWidth - 2048 * 4);
    LineMeasure::addSpace(overflows, space, 2048 * 4);
  }
  ~Candidates() {
    LineMeasure::destroy(fits);
    LineMeasure::destroy(overflows);
  }
};

TEST_F(PolicyFixture, LineEndChoiceOfEachPolicy) {
  const SpacingRule space{0, 1536, 2048, 3072, 0, 0};
  const int32_t width = 2048 * 100;
  struct Row {
    const char* name;
    bool eastAsian;
    EastAsianStyle style;
    int32_t fitWidth, overWidth;
    uint32_t classAfterFirst;    ///< Class of the entry that would start the next line at the first end.
    uint32_t classBeforeSecond;  ///< Class of the last entry of the line at the second end.
    bool takeFirst;
  };
  const Row rows[] = {
      // The space-based choice: the smaller adjustment in the lower band.
      {"space: almost full line", false, {}, width - 2048, width + 2048 * 3, kEaOther, kEaOpeningBracket, true},
      {"space: slight overflow shrinks", false, {}, width - 2048 * 3, width + 2048, kEaOther, kEaOpeningBracket, false},
      {"space: overflow past the shrink", false, {}, width - 2048 * 3, width + 2048 * 2 + 1, kEaOther, kEaOpeningBracket, true},
      // East Asian: pushing out always ends where the line fits.
      {"push out", true, EastAsianStyle::PushOutOnly, width - 2048 * 3, width + 2048, kEaFullStop, kEaOpeningBracket, true},
      // Least adjustment measures both.
      {"least adjustment: shrink", true, EastAsianStyle::PrioritizeLeastAdjustment, width - 2048 * 3, width + 2048,
       kEaOther, kEaOpeningBracket, false},
      {"least adjustment: stretch", true, EastAsianStyle::PrioritizeLeastAdjustment, width - 2048, width + 2048 * 2,
       kEaOther, kEaOpeningBracket, true},
      {"least adjustment: cannot shrink", true, EastAsianStyle::PrioritizeLeastAdjustment, width - 2048 * 5,
       width + 2048 * 3, kEaOther, kEaOpeningBracket, true},
      // Push in takes a full stop in when the line can shrink to hold it, and only then.
      {"push in: plain", true, EastAsianStyle::PushInKinsoku, width - 2048 * 3, width + 2048, kEaIdeograph,
       kEaOpeningBracket, true},
      // ... and whenever the line at the other end closes on a character that may end a line.
      {"push in: ideograph", true, EastAsianStyle::PushInKinsoku, width - 2048 * 3, width + 2048, kEaIdeograph,
       kEaIdeograph, false},
      {"push in: full stop", true, EastAsianStyle::PushInKinsoku, width - 2048 * 3, width + 2048, kEaFullStop, kEaOpeningBracket, false},
      {"push in: too wide", true, EastAsianStyle::PushInKinsoku, width - 2048 * 3, width + 2048 * 3, kEaFullStop,
       kEaOpeningBracket, true},
  };
  for (const Row& r : rows) {
    allocator.setSwitches(0);
    if (r.eastAsian) useEastAsian(r.style);
    else useSpace("en", 2);
    analyse(u"\u6F22\u5B57\u6F22\u5B57\u6F22\u5B57");
    setCompositionClass(run, 3, r.classAfterFirst);
    setCompositionClass(run, 4, r.classBeforeSecond);
    Candidates c(allocator, r.fitWidth, r.overWidth, &space);
    int32_t out = -1, adjust = 0;
    policy->ops->chooseBreak(policy, c.fits, 3, c.overflows, 5, width, run, &out, &adjust);
    EXPECT_EQ(out != 0, r.takeFirst) << r.name;
  }
}

}  // namespace
}  // namespace qz::textengine

// Case transforms of glyph runs: full mappings growing the run, the case
// feature each transform writes, and Turkic casing by the entry's locale.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/text/EngineTestSupport.h"
#include "text/engine/GlyphRun.h"
#include "text/engine/unicode/CaseTransform.h"
#include "text/engine/unicode/Locale.h"
#include "text/engine/unicode/Utf16.h"

namespace qz::textengine {
namespace {

using test::TestEngineAllocator;

// Owns one run at a time and reads it back as plain lists. TearDown destroys the run before it
// counts live blocks, so memory lost while a run grew shows up as a failure in the test that grew
// it.
struct CaseRunFixture : ::testing::Test {
  TestEngineAllocator allocator;
  GlyphRun* run = nullptr;
  // The earlier run is destroyed first, which lets one test build several texts in turn. The
  // locale row is attached to each entry, and that is where the transform finds the casing rules:
  // nothing else passes it a language.
  void make(std::u16string_view text, const char* locale) {
    GlyphRun::destroy(run);
    uint32_t error = 0;
    run = GlyphRun::create(allocator, &error, 0);
    GlyphRun::appendText(run, reinterpret_cast<const uint16_t*>(text.data()), 0, static_cast<int32_t>(text.size()),
                         decodeUtf16, 0);
    const LocaleRow* row = findLocale(locale, static_cast<int32_t>(std::char_traits<char>::length(locale)));
    for (int32_t i = 0; i < run->count; ++i) run->entries[i].attachment = const_cast<LocaleRow*>(row);
  }
  std::vector<uint32_t> glyphs() const {
    std::vector<uint32_t> out;
    for (int32_t i = 0; i < run->count; ++i) out.push_back(run->entries[i].glyph);
    return out;
  }
  std::vector<uint32_t> features() const {
    std::vector<uint32_t> out;
    for (int32_t i = 0; i < run->count; ++i) out.push_back(caseFeature(run, i));
    return out;
  }
  void TearDown() override {
    GlyphRun::destroy(run);
    EXPECT_EQ(allocator.liveBlocks(), 0);
  }
};

TEST_F(CaseRunFixture, SharpSGrowsTheRun) {
  make(u"a\u00DFb", "de");
  // Three entries go in and four come out, because the sharp s becomes two. The returned value
  // counts the added entry, so a caller can go on from it.
  EXPECT_EQ(transformRunCase(run, 0, 3, 3), 4);
  EXPECT_EQ(glyphs(), (std::vector<uint32_t>{'A', 'S', 'S', 'B'}));
  EXPECT_EQ(features(), (std::vector<uint32_t>{3, 3, 3, 3}));
  EXPECT_EQ(run->charMap[2].position, 0u) << "the second S stands for no character of its own";
  make(u"\u00DF1", "de");
  EXPECT_EQ(transformRunCase(run, 0, 2, 1), 3);
  EXPECT_EQ(glyphs(), (std::vector<uint32_t>{'S', 'S', '1'}));
  // With transform 1 the digit gets the feature too although it has no case. Transform 3 differs:
  // there an unchanged character stays at 0.
  EXPECT_EQ(features(), (std::vector<uint32_t>{2, 2, 2}));
}

TEST_F(CaseRunFixture, SmallCapitalsLeaveUnchangedCharactersPlain) {
  make(u"Ab1", "en");
  EXPECT_EQ(transformRunCase(run, 0, 3, 3), 3);
  EXPECT_EQ(glyphs(), (std::vector<uint32_t>{'A', 'B', '1'}));
  // Only b changed its glyph, so it alone is marked 3. The A was a capital already and the digit
  // has no mapping.
  EXPECT_EQ(features(), (std::vector<uint32_t>{0, 3, 0}));
}

TEST_F(CaseRunFixture, TurkicCasingFollowsTheLocale) {
  make(u"i", "tr");
  transformRunCase(run, 0, 1, 1);
  EXPECT_EQ(glyphs(), (std::vector<uint32_t>{0x130}));
  make(u"i", "en");
  transformRunCase(run, 0, 1, 1);
  EXPECT_EQ(glyphs(), (std::vector<uint32_t>{'I'}));
  make(u"I", "az");
  // Transform 2 lowercases, and it leaves the case feature at 0.
  transformRunCase(run, 0, 1, 2);
  EXPECT_EQ(glyphs(), (std::vector<uint32_t>{0x131}));
  EXPECT_EQ(features(), (std::vector<uint32_t>{0}));
}

TEST_F(CaseRunFixture, NoTransformAndOtherValues) {
  make(u"ab", "en");
  // Writes 2 straight into the feature field, which starts at bit 2 of flags2, so that the test
  // can tell a field left alone from one that was cleared.
  run->entries[0].flags2 |= 2u << 2;
  EXPECT_EQ(transformRunCase(run, 0, 2, 0), 2);
  EXPECT_EQ(features(), (std::vector<uint32_t>{2, 0})) << "transform 0 touches nothing";
  // A value that is no known transform keeps the glyphs but still resets the feature: the 2
  // written above becomes 0.
  EXPECT_EQ(transformRunCase(run, 0, 2, 9), 2);
  EXPECT_EQ(glyphs(), (std::vector<uint32_t>{'a', 'b'}));
  EXPECT_EQ(features(), (std::vector<uint32_t>{0, 0}));
}

}  // namespace
}  // namespace qz::textengine

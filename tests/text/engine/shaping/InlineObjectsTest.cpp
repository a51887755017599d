// Inline graphics and nested runs inside a shaped paragraph: a graphic
// takes the width of its box, a nested group is shaped on its own and its
// entry takes the group's width.

#include <gtest/gtest.h>

#include "ShapingTestFonts.h"
#include "text/engine/GlyphRun.h"
#include "text/engine/shaping/Shaper.h"
#include "text/engine/unicode/ParagraphAnalysis.h"
#include "text/engine/unicode/Utf16.h"
#include "text/fonts/engine/Cmap.h"
#include "text/fonts/engine/GlyphMetrics.h"
#include "text/fonts/engine/OtLayout.h"

namespace qz::textengine {
namespace {

using namespace GlyphBits;
using test::OpenFont;

// Short lines are shaped at size 12, and the widths stored on entries that are not plain glyphs
// are checked. A test appends text, analyses it, turns one entry into a graphic or nests a range,
// and then shapes. Expected text widths are computed from the font by scaledAdvance. Teardown
// compares the live blocks with the number counted before the run existed, so everything shaping
// allocates has to be gone by then.
struct InlineFixture : ::testing::Test {
  qz::test::TestEngineAllocator allocator;
  OpenFont font{allocator, test::kDejaVuSans};
  GlyphRun* run = nullptr;
  int64_t liveWithFont = 0;
  void SetUp() override {
    // Counted before the skip, because TearDown runs after a skipped SetUp too.
    liveWithFont = allocator.liveBlocks();
    if (!font.get()) GTEST_SKIP() << "no " << test::kDejaVuSans;
    uint32_t error = 0;
    run = GlyphRun::create(allocator, &error, 0);
    ASSERT_NE(run, nullptr);
  }
  void TearDown() override {
    GlyphRun::destroy(run);
    // The lookup sequences the font kept are the font's own blocks.
    if (font.get()) {
      destroyLookupSequenceCache(font.get()->lookupSequences);
      // Cleared so that the font, which is destroyed later, does not keep a pointer to the freed
      // cache.
      font.get()->lookupSequences = nullptr;
    }
    EXPECT_EQ(allocator.liveBlocks(), liveWithFont) << "the run leaked blocks";
  }
  void append(std::u16string_view text) {
    GlyphRun::appendText(run, reinterpret_cast<const uint16_t*>(text.data()), 0, static_cast<int32_t>(text.size()),
                         decodeUtf16, 0);
    // The loop starts at 0, so a second append would set the font and size of earlier entries
    // again.
    for (int32_t i = 0; i < run->count; ++i) {
      run->entries[i].attachment2 = font.get();
      run->entries[i].pointSize = 12 * 2048;
    }
  }
  int32_t scaledAdvance(uint32_t c) {
    EngineStatus status = 0;
    const int64_t a = advanceWidth(&status, font.get(), glyphForChar(&status, font.get(), c));
    // Adding half the divisor rounds to nearest. For an em of 1000 and an advance of 1, 24576 /
    // 1000 is 24.576, and (49152 + 1000) / 2000 gives 25.
    return static_cast<int32_t>((a * 12 * 2048 * 2 + unitsPerEm(font.get())) / (2 * unitsPerEm(font.get())));
  }
};

TEST_F(InlineFixture, AGraphicTakesTheWidthOfItsBox) {
  append(u"a\uFFFCb");
  analyseParagraphs(run, 0, run->count);
  // The kind is a field of several bits, so the old value is cleared before the new one is set.
  run->entries[1].flags = (run->entries[1].flags & ~kKindMask) | kKindGraphic;
  GlyphRun::setGraphicBox(run, 1, -10 * 2048, 90 * 2048, -50 * 2048, 0);
  run->count = shapeParagraph(run, 0, run->count, nullptr, 0);
  ASSERT_EQ(run->count, 3);
  // The box runs from -10 to 90, hence a width of 100. The offset of 10 brings its left edge to
  // the pen, while the nominal advance stays at the right edge, 90.
  EXPECT_EQ(run->entries[1].advance, 100 * 2048);
  EXPECT_EQ(run->entries[1].extras->xOffset, 10 * 2048);
  EXPECT_EQ(run->entries[1].extras->nominalXOffset, 10 * 2048);
  EXPECT_EQ(run->entries[1].nominalAdvance, 90 * 2048);
  EXPECT_EQ(run->entries[0].advance, scaledAdvance('a')) << "the text around it is shaped as usual";
  EXPECT_EQ(run->entries[2].advance, scaledAdvance('b'));
}

TEST_F(InlineFixture, ANestedGroupIsShapedAndMeasured) {
  append(u"xbcy");
  analyseParagraphs(run, 0, run->count);
  // The range is half-open: b and c move into the nested run and one entry replaces them, so 4
  // entries become 3 and y lands at index 2.
  GlyphRun::nestRange(run, 1, 3);
  ASSERT_EQ(run->count, 3);
  ASSERT_EQ(GlyphRun::kind(run, 1), kKindNested);
  run->count = shapeParagraph(run, 0, run->count, nullptr, 0);
  ASSERT_EQ(run->error, 0u);
  GlyphRun* nested = GlyphRun::nestedRun(run, 1);
  ASSERT_NE(nested, nullptr);
  ASSERT_EQ(nested->count, 2);
  EXPECT_EQ(GlyphRun::kind(nested, 0), kKindGlyph);
  EXPECT_EQ(nested->entries[0].advance, scaledAdvance('b'));
  EXPECT_EQ(run->entries[1].advance, scaledAdvance('b') + scaledAdvance('c'));
  EXPECT_EQ(run->entries[1].nominalAdvance, run->entries[1].advance);
  EXPECT_EQ(run->entries[1].extras->xOffset, 0);
  EXPECT_EQ(run->entries[2].advance, scaledAdvance('y'));
}

}  // namespace
}  // namespace qz::textengine

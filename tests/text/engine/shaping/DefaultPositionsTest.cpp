// Default glyph placement in font units and the per-line baseline offsets,
// checked against FreeType's metrics of the same installed fonts.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "ShapingTestFonts.h"
#include "text/engine/GlyphRun.h"
#include "text/engine/shaping/DefaultPositions.h"
#include "text/engine/unicode/Utf16.h"
#include "text/fonts/engine/Cmap.h"
#include "text/fonts/engine/GlyphMetrics.h"

#if QZ_HAVE_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#endif

namespace qz::textengine {
namespace {

using namespace GlyphBits;
using test::OpenFont;

// Position of the rotation inside a glyph entry's flags. appendGlyphs ORs the rotation in here
// without clearing older bits, so it suits freshly appended entries and not a second pass over the
// same ones.
constexpr uint32_t kRotationShift = 14;

struct PositionsFixture : ::testing::Test {
  qz::test::TestEngineAllocator allocator;
  GlyphRun* run = nullptr;
  void SetUp() override {
    uint32_t error = 0;
    run = GlyphRun::create(allocator, &error, 0);
    ASSERT_NE(run, nullptr);
  }
  void TearDown() override { GlyphRun::destroy(run); }
  // Appends the text mapped to glyphs of `font` at `pointSize` (21.11) and `rotation`.
  void appendGlyphs(std::u16string_view text, EngineFont* font, uint32_t pointSize, uint32_t rotation = 0) {
    // The old count serves both as the insertion point and as the start of the loop, so a second
    // call with another rotation or size leaves earlier entries untouched.
    int32_t first = run->count;
    GlyphRun::appendText(run, reinterpret_cast<const uint16_t*>(text.data()), 0, static_cast<int32_t>(text.size()),
                         decodeUtf16, first);
    for (int32_t i = first; i < run->count; ++i) {
      GlyphEntry& e = run->entries[i];
      EngineStatus status = 0;
      // Until this line e.glyph still holds the character that appendText stored. It is
      // overwritten with the font's glyph index, so the mapping must run exactly once per entry.
      e.glyph = glyphForChar(&status, font, e.glyph);
      e.flags = (e.flags & ~kKindMask) | kKindGlyph | (rotation << kRotationShift);
      e.attachment2 = font;
      // With 11 fractional bits one point is 2048, so callers write 12 points as 12 * 2048 =
      // 24576.
      e.pointSize = pointSize;
    }
  }
};

#if QZ_HAVE_FREETYPE
// Owns a FreeType library and one face, giving the tests a second opinion on metrics. face stays
// null when either the library or the font fails to open, so check it before calling advance.
struct FreeTypeFace {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  explicit FreeTypeFace(const char* path) {
    if (FT_Init_FreeType(&library) == 0) FT_New_Face(library, path, 0, &face);
  }
  ~FreeTypeFace() {
    // The face goes first because closing the library also frees the faces it still holds.
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
  // The unit of the result depends on the flags: font units with FT_LOAD_NO_SCALE, 16.16 pixels
  // when the face is scaled.
  long advance(uint32_t glyph, FT_Int32 flags) {
    FT_Fixed a = 0;
    FT_Get_Advance(face, glyph, flags, &a);
    return a;
  }
};
#endif

TEST_F(PositionsFixture, HorizontalAdvancesAreTheFontsDesignAdvances) {
#if !QZ_HAVE_FREETYPE
  GTEST_SKIP() << "FreeType is not installed";
#else
  OpenFont font(allocator, test::kDejaVuSans);
  if (!font.get()) GTEST_SKIP() << "no " << test::kDejaVuSans;
  FreeTypeFace reference(test::kDejaVuSans);
  ASSERT_NE(reference.face, nullptr);
  appendGlyphs(u"Wave, \u05E9\u05DC\u05D5\u05DD \u0627\u0644", font.get(), 12 * 2048);
  appendGlyphs(u"ti", font.get(), 12 * 2048, 2);
  // Entry 2 is the "v" of "Wave". It has a real width in the font, so an advance of 0 can come
  // only from this flag.
  run->entries[2].flags |= kZeroWidth;
  // Upright and turned glyphs go through separate calls, so a call covers a single rotation.
  setDefaultGlyphPositions(run, 0, run->count - 2, font.get(), 0);
  setDefaultGlyphPositions(run, run->count - 2, run->count, font.get(), 0);
  ASSERT_EQ(run->error, 0u);
  for (int32_t i = 0; i < run->count; ++i) {
    const GlyphEntry& e = run->entries[i];
    SCOPED_TRACE("entry " + std::to_string(i));
    int32_t expected = i == 2 ? 0 : static_cast<int32_t>(reference.advance(e.glyph, FT_LOAD_NO_SCALE));
    EXPECT_EQ(e.advance, expected);
    EXPECT_EQ(e.extras->advanceY, 0);
    EXPECT_EQ(e.extras->yOffset, 0);
    EXPECT_NE(e.flags2 & kChainAnchor, 0u);
    const bool turned = i >= run->count - 2;
    // The advance is split around the glyph origin, and the two parts add up to it. Upright glyphs
    // have all of it after the origin; rotation 2 puts all of it before, leaving a nominal advance
    // of 0.
    EXPECT_EQ(e.extras->nominalXOffset, turned ? expected : 0);
    EXPECT_EQ(e.nominalAdvance, turned ? 0 : expected);
    EXPECT_EQ(e.extras->xOffset, e.extras->nominalXOffset);
  }
#endif
}

TEST_F(PositionsFixture, DeviceResolutionTakesThePixelAdvanceBackToFontUnits) {
#if !QZ_HAVE_FREETYPE
  GTEST_SKIP() << "FreeType is not installed";
#else
  OpenFont font(allocator, test::kDejaVuSans);
  if (!font.get()) GTEST_SKIP() << "no " << test::kDejaVuSans;
  FreeTypeFace reference(test::kDejaVuSans);
  // Width 0 means "same as the height", giving 12 pixels per em. This must agree with the divisor
  // 12 in the expectation below.
  ASSERT_EQ(FT_Set_Pixel_Sizes(reference.face, 0, 12), 0);
  appendGlyphs(u"abcmW.", font.get(), 12 * 2048);
  setDefaultGlyphPositions(run, 0, run->count, font.get(), 0x24000);
  const int32_t em = static_cast<int32_t>(unitsPerEm(font.get()));
  for (int32_t i = 0; i < run->count; ++i) {
    const GlyphEntry& e = run->entries[i];
    // Adding half a pixel before the shift rounds 16.16 to whole pixels: 7.5 is 0x78000, becomes
    // 0x80000 and yields 8.
    long pixels = (reference.advance(e.glyph, FT_LOAD_DEFAULT) + 0x8000) >> 16;
    // The rounding to pixels survives the way back. With an em of 2048, 7 pixels become 7 * 2048 /
    // 12 = 1194.67, so 1195 font units.
    EXPECT_EQ(e.advance, scaleRounded(pixels, em, 12)) << "entry " << i;
  }
#endif
}

TEST_F(PositionsFixture, SidewaysTextUsesVerticalMetrics) {
#if !QZ_HAVE_FREETYPE
  GTEST_SKIP() << "FreeType is not installed";
#else
  OpenFont font(allocator, test::kNotoSansCjk);
  if (!font.get()) GTEST_SKIP() << "no " << test::kNotoSansCjk;
  FreeTypeFace reference(test::kNotoSansCjk);
  appendGlyphs(u"\u6C34\u3042g", font.get(), 2048, 1);
  appendGlyphs(u"\u6C34\u3042g", font.get(), 2048, 3);
  setDefaultGlyphPositions(run, 0, 3, font.get(), 0);
  setDefaultGlyphPositions(run, 3, 6, font.get(), 0);
  for (int32_t i = 0; i < 3; ++i) {
    const GlyphEntry& a = run->entries[i];
    const GlyphEntry& b = run->entries[i + 3];
    // Entries i and i + 3 come from the same character and font, so one reference value serves
    // both turns.
    long vertical = reference.advance(a.glyph, FT_LOAD_NO_SCALE | FT_LOAD_VERTICAL_LAYOUT);
    EXPECT_EQ(a.advance, vertical) << i;
    EXPECT_EQ(b.advance, vertical) << i;
    // The origin splits the advance, mirrored between the two turns.
    EXPECT_EQ(a.extras->nominalXOffset + a.nominalAdvance, a.advance);
    // If the first turn splits 1000 into 120 before the origin and 880 after it, the opposite turn
    // must give 880 and 120.
    EXPECT_EQ(b.extras->nominalXOffset, a.nominalAdvance);
    EXPECT_EQ(b.nominalAdvance, a.extras->nominalXOffset);
  }
#endif
}

// Orientation class: 3 keeps the whole em, 2 the left half, 1 the middle, 0 the right half.
struct HalfCase {
  uint32_t orientation;
  // Quarters let the middle class express its shift as a whole number. In each case nominalX +
  // nominalAdvance equals advance; a negative nominalX pulls the glyph back over the half that is
  // dropped.
  int32_t advance, nominalX, nominalAdvance;  // In ems times 4.
};
class FullWidthPunctuation : public PositionsFixture, public ::testing::WithParamInterface<HalfCase> {};

TEST_P(FullWidthPunctuation, KeepsTheHalfTheOrientationClassNames) {
  OpenFont font(allocator, test::kNotoSansCjk);
  if (!font.get()) GTEST_SKIP() << "no " << test::kNotoSansCjk;
  const HalfCase& c = GetParam();
  appendGlyphs(u"\u3008\u6C34", font.get(), 2048);
  // The class sits in the low two bits of flags2, and the other bits are preserved. It has to be
  // set before the positioning call that depends on it.
  run->entries[0].flags2 = (run->entries[0].flags2 & ~3u) | c.orientation;
  setDefaultGlyphPositions(run, 0, 2, font.get(), 0);
  // The expectations are exact only for an em divisible by four, such as 1000, where a quarter is
  // 250 and four of them restore the em.
  const int32_t quarter = static_cast<int32_t>(unitsPerEm(font.get())) / 4;
  EXPECT_EQ(run->entries[0].advance, c.advance * quarter);
  EXPECT_EQ(run->entries[0].extras->nominalXOffset, c.nominalX * quarter);
  EXPECT_EQ(run->entries[0].nominalAdvance, c.nominalAdvance * quarter);
  EXPECT_EQ(run->entries[1].advance, 4 * quarter) << "the ideograph keeps its em";
}

// For an em of 1000, class 1 expects an advance of 500 made of -250 and 750, and class 0 the same
// advance made of -500 and 1000.
INSTANTIATE_TEST_SUITE_P(Classes, FullWidthPunctuation,
                         ::testing::Values(HalfCase{3, 4, 0, 4}, HalfCase{2, 2, 0, 2}, HalfCase{1, 2, -1, 3},
                                           HalfCase{0, 2, -2, 4}));

TEST_F(PositionsFixture, SyntheticGlyphsKeepTheirPlacementButAnchorChains) {
  OpenFont font(allocator, test::kDejaVuSans);
  if (!font.get()) GTEST_SKIP() << "no " << test::kDejaVuSans;
  appendGlyphs(u"a ", font.get(), 2048);
  run->entries[1].flags = (run->entries[1].flags & ~kKindMask) | 3;
  // An arbitrary marker: if positioning measured this entry like an ordinary glyph, the value
  // would be replaced.
  run->entries[1].advance = 777;
  run->charMap[1].charFlags |= 1u << 9;
  // The anchor bit is cleared, and character flag bit 9 set above, so that both checks at the end
  // fail unless the call itself changes them.
  run->entries[1].flags2 &= ~kChainAnchor;
  setDefaultGlyphPositions(run, 0, 2, font.get(), 0);
  EXPECT_EQ(run->entries[1].advance, 777);
  EXPECT_NE(run->entries[1].flags2 & kChainAnchor, 0u);
  EXPECT_EQ(run->charMap[1].charFlags & (1u << 9), 0u);
}

TEST_F(PositionsFixture, BaselineOffsetsPutEachDominantBaselineOnTheLine) {
  OpenFont font(allocator, test::kDejaVuSans);
  if (!font.get()) GTEST_SKIP() << "no " << test::kDejaVuSans;
  appendGlyphs(u"aaa", font.get(), 10 * 2048);
  appendGlyphs(u"a", font.get(), 10 * 2048, 1);
  // Entry 4: a graphic 100 wide from 20 above the baseline to 30 below.
  uint16_t unit = 0xFFFC;
  GlyphRun::appendText(run, &unit, 0, 1, decodeUtf16, 4);
  run->entries[4].flags = (run->entries[4].flags & ~kKindMask) | kKindGraphic;
  GlyphRun::setGraphicBox(run, 4, 0, 100, -20, 30);
  // Indexed by baseline number, with y growing downwards: negative values lie above the roman
  // baseline, which is index 3 at 0.
  const int32_t line[6] = {-9000, -4000, 1000, 0, -7000, 3000};
  const BaselineTable table{line, 6};
  // Bits 40 and up name the entry's own baseline, bits 32 and up the line's, and the low half is a
  // signed shift. The offset is line value minus own value plus shift, here -7000 - 0 - 500. The
  // cast to uint32_t matters: a sign-extended -500 would overwrite both indices.
  GlyphRun::setBaselines(run, 1, (uint64_t{3} << 40) | (uint64_t{4} << 32) | static_cast<uint32_t>(-500));
  GlyphRun::setBaselines(run, 2, (uint64_t{5} << 40) | (uint64_t{3} << 32));
  GlyphRun::setBaselines(run, 3, (uint64_t{0} << 40) | (uint64_t{3} << 32));
  GlyphRun::setBaselines(run, 4, (uint64_t{0} << 40) | (uint64_t{2} << 32));
  applyBaselineOffsets(run, 0, run->count, table);
  ASSERT_EQ(run->error, 0u);
  EngineStatus status = 0;
  const int32_t em = static_cast<int32_t>(unitsPerEm(font.get()));
  // Font units times size over em gives 21.11 values, the unit of the offsets. With an em of 2048,
  // 500 units at 10 points become 5000.
  const int32_t descent = -scaleRounded(baseline(&status, font.get(), 5, false), 10 * 2048, em);
  const int32_t width = scaleRounded(advanceWidth(&status, font.get(), run->entries[3].glyph), 10 * 2048, em);
  EXPECT_EQ(run->entries[0].extras->baselineOffset, 0) << "roman on roman";
  EXPECT_EQ(run->entries[1].extras->baselineOffset, -7000 - 500) << "roman on ascent, shifted";
  EXPECT_EQ(run->entries[2].extras->baselineOffset, descent) << "descent on roman";
  EXPECT_EQ(run->entries[3].extras->baselineOffset, -width) << "sideways, ideographic top";
  // The box top is -20, so the offset is 1000 - (-20) = 1020.
  EXPECT_EQ(run->entries[4].extras->baselineOffset, 20 + 1000) << "graphic top on ideographic bottom";
}

TEST(ScaleRounded, RoundsToNearestAndSaturates) {
  struct Row {
    int64_t a, b, c;
    int32_t expected;
  };
  // Halves round away from zero, as 1.5 to 2 and -1.5 to -2, and a zero divisor yields 0. In the
  // last row the product is too large for 64 signed bits although the quotient fits, so the
  // intermediate needs more width.
  const Row rows[] = {
      {1255, 12 * 2048, 2048, 15060}, {1, 3, 2, 2},           {-1, 3, 2, -2},
      {7, 1, -2, -4},                  {5, 0, 9, 0},            {5, 7, 0, 0},
      {INT32_MAX, INT32_MAX, 1, INT32_MAX}, {INT32_MIN, INT32_MAX, 1, INT32_MIN},
      {INT32_MAX, 0x7FFFFFFFLL * 4, 0x7FFFFFFFLL * 8, (INT32_MAX + 1LL) / 2},
  };
  for (const Row& r : rows) EXPECT_EQ(scaleRounded(r.a, r.b, r.c), r.expected) << r.a << " " << r.b << " " << r.c;
}

// The reciprocal's answers are the division's: sizes and units per em of every kind (odd, powers of two, the
// limits, zero, negative), values around the point where the product leaves 32 bits, and a spread of others.
TEST(ScaleRounded, RoundedScaleAnswersAsTheDivision) {
  const int64_t sizes[] = {0, 1, 2, 3, 1000, 2048, 12 * 2048, 0x7FFFFFFF, int64_t{1} << 31, -5, -2048};
  const int64_t ems[] = {0, 1, 2, 3, 7, 1000, 1024, 2048, 2049, 0x7FFFFFFE, 0x7FFFFFFF, int64_t{1} << 31, -2048};
  uint64_t seed = 62;
  for (int64_t b : sizes) {
    for (int64_t c : ems) {
      const RoundedScale scale(b, c);
      std::vector<int64_t> values = {0, 1, -1, 2, -2, INT32_MAX, INT32_MIN, int64_t{1} << 32, -(int64_t{1} << 32),
                                     (int64_t{1} << 32) - 1, 1 - (int64_t{1} << 32), INT64_MAX / 4, INT64_MIN / 4};
      if (b > 0) {
        // The largest a for which a * b + c / 2 stays within 2^32. For b = 2048 and c = 1000 it is
        // 2097151; the next value passes the limit, and the loop tests three steps to either side.
        // A b of zero cannot be divided by, hence the guard.
        const int64_t edge = ((int64_t{1} << 32) - (c > 0 ? c / 2 : 0)) / b;
        for (int64_t d = -3; d <= 3; ++d) values.push_back(edge + d), values.push_back(-edge - d);
      }
      for (int k = 0; k < 400; ++k) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        // Shifts of 20 to 59 spread the magnitudes from 44 bits down to 5 and keep v non-negative,
        // so negating it cannot overflow. The fixed seed makes a failure repeatable.
        const int64_t v = static_cast<int64_t>(seed >> (20 + k % 40));
        values.push_back(k % 2 == 0 ? v : -v);
      }
      for (int64_t a : values) ASSERT_EQ(scale(a), scaleRounded(a, b, c)) << a << " * " << b << " / " << c;
    }
  }
}

}  // namespace
}  // namespace qz::textengine

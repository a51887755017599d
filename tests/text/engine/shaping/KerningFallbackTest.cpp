// Old-style pair kerning: a font whose positioning has no kerning feature
// but which has a "kern" table is kerned from that table (checked against
// FreeType's reading of the same table); a font with both kerns only once.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ShapingTestFonts.h"
#include "text/engine/GlyphRun.h"
#include "text/engine/shaping/Shaper.h"
#include "text/engine/unicode/ParagraphAnalysis.h"
#include "text/engine/unicode/Utf16.h"
#include "text/fonts/engine/Cmap.h"
#include "text/fonts/engine/GlyphMetrics.h"

#if QZ_HAVE_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#endif

namespace qz::textengine {
namespace {

// A font file is rebuilt without chosen tables, opened from memory, and its shaped advances are
// compared with plain advances plus the expected kerning. withoutTables reads the table directory
// through be32, and the fixture's open turns the bytes into a provider and a font. One test drops
// GPOS and takes the pair values from FreeType; the other drops kern and expects the advances of
// the full font. The point size equals the em, so all values stay in font units.
uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}

// The font file again without the tables named.
std::vector<uint8_t> withoutTables(const std::vector<uint8_t>& font, std::initializer_list<const char*> drop) {
  qz::test::SfntBuilder builder(be32(font, 0));
  const uint32_t count = (uint32_t(font[4]) << 8) | font[5];
  for (uint32_t k = 0; k < count; ++k) {
    // The header takes 12 bytes and each record 16, so record 2 starts at 44. Within a record the
    // tag is at 0, the offset at 8 and the length at 12.
    const size_t record = 12 + 16 * size_t{k};
    std::string tag(reinterpret_cast<const char*>(&font[record]), 4);
    bool dropped = false;
    // All four characters of the tag are compared, so a shorter table name has to be given with
    // its padding spaces.
    for (const char* d : drop) dropped = dropped || tag == d;
    if (dropped) continue;
    const uint32_t offset = be32(font, record + 8), length = be32(font, record + 12);
    builder.table(tag, std::vector<uint8_t>(font.begin() + offset, font.begin() + offset + length));
  }
  return builder.build();
}

struct KerningFixture : ::testing::Test {
  qz::test::TestEngineAllocator allocator;
  std::vector<uint8_t> bytes;
  MemoryFontProvider* provider = nullptr;
  EngineFont* font = nullptr;
  // Overwrites provider and font without releasing them, so a test that opens a second font must
  // first take the old ones out of the fixture.
  void open(std::vector<uint8_t> fontBytes) {
    bytes = std::move(fontBytes);
    EngineStatus status = 0;
    provider = MemoryFontProvider::create(allocator, &status, bytes.data(), bytes.size(), 1, nullptr);
    ASSERT_NE(provider, nullptr);
    font = EngineFont::create(allocator, &status, provider, 0, nullptr);
    ASSERT_NE(font, nullptr);
  }
  void TearDown() override {
    // The font was created on top of the provider, so it goes first.
    EngineFont::destroy(font);
    if (provider) provider->release();
  }
  // Advances of the text shaped in font units (the point size is the em).
  std::vector<int32_t> advances(std::u16string_view text) {
    uint32_t error = 0;
    GlyphRun* run = GlyphRun::create(allocator, &error, 0);
    GlyphRun::appendText(run, reinterpret_cast<const uint16_t*>(text.data()), 0, static_cast<int32_t>(text.size()),
                         decodeUtf16, 0);
    for (int32_t i = 0; i < run->count; ++i) {
      run->entries[i].attachment2 = font;
      run->entries[i].pointSize = unitsPerEm(font);
    }
    analyseParagraphs(run, 0, run->count);
    // Ligatures can shorten the run, so the count is taken from the returned end.
    run->count = shapeParagraph(run, 0, run->count, nullptr, 0);
    std::vector<int32_t> out;
    for (int32_t i = 0; i < run->count; ++i) out.push_back(run->entries[i].advance);
    EXPECT_EQ(run->error, 0u);
    GlyphRun::destroy(run);
    return out;
  }
  int32_t designAdvance(uint32_t c) {
    EngineStatus status = 0;
    return static_cast<int32_t>(advanceWidth(&status, font, glyphForChar(&status, font, c)));
  }
};

TEST_F(KerningFixture, WithoutPositioningTheKernTableKerns) {
#if !QZ_HAVE_FREETYPE
  GTEST_SKIP() << "FreeType is not installed";
#else
  std::vector<uint8_t> original = qz::test::readFileBytes(test::kDejaVuSans);
  if (original.empty()) GTEST_SKIP() << "no " << test::kDejaVuSans;
  open(withoutTables(original, {"GPOS"}));
  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), 0, &face), 0);
  ASSERT_TRUE(FT_HAS_KERNING(face));
  auto kern = [&](char16_t a, char16_t b) {
    FT_Vector v{};
    // Unscaled values are in font units, the same unit as the shaped advances, so the sums below
    // are exact.
    FT_Get_Kerning(face, FT_Get_Char_Index(face, a), FT_Get_Char_Index(face, b), FT_KERNING_UNSCALED, &v);
    return static_cast<int32_t>(v.x);
  };
  ASSERT_NE(kern('A', 'V'), 0) << "the table kerns A V";
  std::vector<int32_t> got = advances(u"AVAT");
  ASSERT_EQ(got.size(), 4u);
  // The pair value is added to the advance of the pair's first glyph. The final T has no follower
  // and keeps its plain advance.
  EXPECT_EQ(got[0], designAdvance('A') + kern('A', 'V'));
  EXPECT_EQ(got[1], designAdvance('V') + kern('V', 'A'));
  EXPECT_EQ(got[2], designAdvance('A') + kern('A', 'T'));
  EXPECT_EQ(got[3], designAdvance('T'));
  // The face reads from the bytes in place, so it is closed while the fixture still holds them.
  FT_Done_Face(face);
  FT_Done_FreeType(library);
#endif
}

TEST_F(KerningFixture, WithPositioningKerningComesFromItAlone) {
  std::vector<uint8_t> original = qz::test::readFileBytes(test::kDejaVuSans);
  if (original.empty()) GTEST_SKIP() << "no " << test::kDejaVuSans;
  open(original);
  std::vector<int32_t> both = advances(u"AV");
  ASSERT_EQ(both.size(), 2u);
  EngineFont* full = font;
  MemoryFontProvider* fullProvider = provider;
  // Moving a vector hands over its buffer without relocating it, so the pointer given to the first
  // provider stays valid while open refills bytes.
  std::vector<uint8_t> fullBytes = std::move(bytes);
  // Both are cleared because the test releases the full font itself; otherwise TearDown could
  // release it a second time if open failed.
  font = nullptr;
  provider = nullptr;
  open(withoutTables(fullBytes, {"kern"}));
  EXPECT_EQ(advances(u"AV"), both) << "the kern table adds nothing on top of positioning";
  // Without this check the equality above would also hold for a font in which nothing kerns the
  // pair.
  EXPECT_NE(both[0], designAdvance('A')) << "positioning kerns A V";
  EngineFont::destroy(full);
  fullProvider->release();
}

}  // namespace
}  // namespace qz::textengine

// The font definition tags: glyph tables checked against their tag,
// layout and kerning, names and styles, alignment zones, and fonts found
// by name with their style variants.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/swf/FontDefinition.h"
#include "display/swf/SwfContent.h"
#include "support/swf/SwfBuilder.h"

namespace qz {
namespace {

using test::runToStop;
using test::SwfBuilder;
using test::TestPlayerLink;

// Builds font tag bodies byte by byte, puts them in a small movie, plays it until it stops and
// checks the font records that remain. font2Body and fontInfo write the bytes, a SwfBuilder
// collects them as tags, and World opens and runs the movie in its constructor. A test therefore
// adds its tags first and creates the World after. Tags that refer to a font by its id come after
// the tag that defines it.
struct Kern {
  uint16_t a, b;
  int16_t adjust;
};

/// A DefineFont2 or DefineFont3 body: `glyphs` empty glyph outlines with
/// codes 'a', 'b', ...; with layout the metrics, bounds and kerning.
std::vector<uint8_t> font2Body(uint16_t id, uint8_t flags, const std::string& name, int glyphs,
                               const std::vector<Kern>& kerning = {}, int kerningCount = -1) {
  bool wideOffsets = flags & FontDefinition::kWideOffsets;
  bool wideCodes = flags & FontDefinition::kWideCodes;
  swf::ByteWriter w;
  w.u16(id);
  w.u8(flags);
  w.u8(0);  // language
  w.u8(uint32_t(name.size()));
  w.bytes(name.data(), name.size());
  w.u16(uint32_t(glyphs));
  uint32_t entry = wideOffsets ? 4 : 2;
  // Offsets count from the start of the offset table, which has one entry more than there are
  // glyphs. Two glyphs with narrow entries make a table of 6 bytes, so the entries read 6, 8 and
  // 10, and the last one is where the codes start.
  uint32_t table = uint32_t(glyphs + 1) * entry;
  for (int i = 0; i <= glyphs; ++i) {  // glyph offsets, then the code table's
    uint32_t offset = table + 2 * uint32_t(i);
    if (wideOffsets)
      w.u32(offset);
    else
      w.u16(offset);
  }
  // Each outline must stay two bytes long, because the offsets above advance by 2 for each glyph.
  for (int i = 0; i < glyphs; ++i) {
    w.u8(0x10);  // one fill bit, no line bits
    w.u8(0x00);  // end record
  }
  for (int i = 0; i < glyphs; ++i) {
    if (wideCodes)
      w.u16(uint32_t('a' + i));
    else
      w.u8(uint32_t('a' + i));
  }
  if (flags & FontDefinition::kHasLayout) {
    w.s16(800);
    w.s16(200);
    w.s16(0);
    for (int i = 0; i < glyphs; ++i) w.s16(500);
    // The right edge grows with the glyph's index, so a bounds record read for the wrong glyph
    // shows up in the comparison.
    for (int i = 0; i < glyphs; ++i) swf::writeRect(w, swf::Rect{0, 400 + i, -700, 0});
    // A count of -1 writes the real number of pairs; another value lets the tag promise more pairs
    // than it holds.
    w.u16(uint32_t(kerningCount >= 0 ? kerningCount : int(kerning.size())));
    for (const Kern& k : kerning) {
      // The pair's codes have the width of the code table, so a pair takes 6 bytes with wide codes
      // and 4 without.
      if (wideCodes) {
        w.u16(k.a);
        w.u16(k.b);
      } else {
        w.u8(k.a);
        w.u8(k.b);
      }
      w.s16(k.adjust);
    }
  }
  return w.data();
}

std::vector<uint8_t> fontInfo(uint16_t id, const std::string& name, uint8_t flags, bool second, uint8_t language = 1) {
  swf::ByteWriter w;
  w.u16(id);
  w.u8(uint32_t(name.size()));
  w.bytes(name.data(), name.size());
  w.u8(flags);
  // Only the second form of the info tag, code 62, has a language byte between the flags and the
  // codes.
  if (second) w.u8(language);
  w.u8('a');
  return w.data();
}

struct World {
  explicit World(SwfBuilder& swf) : movie(&player) {
    ok = swf.open(movie);
    if (ok) end = runToStop(movie);
  }
  // Must stay above the movie, which is given its address: members are built in this order and
  // destroyed in reverse, so the link outlives the content.
  TestPlayerLink player;
  SwfContent movie;
  bool ok = false;
  // Stays 0 when the movie does not open, which is why the tests assert ok before they look at it.
  int32_t end = 0;
};

TEST(FontTags, LayoutBoundsAndKerning) {
  SwfBuilder swf;
  swf.tags.tag(48, font2Body(1, 0, "Plain", 3));
  swf.tags.tag(75, font2Body(2, FontDefinition::kHasLayout, "Laid", 2));
  swf.tags.tag(75, font2Body(3, FontDefinition::kHasLayout | FontDefinition::kWideCodes | FontDefinition::kWideOffsets,
                             "Kerned", 2, {{'a', 'b', -40}, {'b', 'a', 25}}));
  World w(swf);
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(w.end, SwfContent::kStreamEnded);
  ASSERT_FALSE(w.player.aborted);

  const CharacterRecord* plain = w.movie.findCharacter(1);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(plain->definition.font, nullptr);
  EXPECT_EQ(plain->kind, CharacterKind::Font);
  EXPECT_EQ(plain->definition.font->glyphCount, 3);
  // font2Body writes 0 as the language, so this value is not the tag's own byte.
  EXPECT_EQ(plain->definition.font->language, 1);
  // The field is the length byte plus the five letters of the name.
  EXPECT_EQ(plain->definition.font->nameFieldSize, 6);
  EXPECT_TRUE(plain->definition.font->glyphBounds.empty());
  EXPECT_FALSE(plain->definition.font->hasKerning);
  // Four narrow offsets take 8 bytes and three outlines 6, so the codes start 14 bytes after the
  // start of the offset table.
  EXPECT_EQ(SwfContent::fontCodeTableOffset(plain), 4 * 2 + 3 * 2);

  const FontDefinition* laid = w.movie.findCharacter(2)->definition.font;
  ASSERT_EQ(laid->glyphBounds.size(), 2u);
  EXPECT_EQ(laid->glyphBounds[1], (SRECT{0, 401, -700, 0}));
  // The layout is there, but its pair count is 0.
  EXPECT_FALSE(laid->hasKerning);

  const FontDefinition* kerned = w.movie.findCharacter(3)->definition.font;
  ASSERT_TRUE(kerned->hasKerning);
  ASSERT_EQ(kerned->kerning.size(), 2u);
  // The key holds the left code in its upper 16 bits and the right code in the lower, so the same
  // two letters in reverse order are a separate entry.
  EXPECT_EQ(kerned->kerning.at(uint32_t('a') << 16 | 'b'), -40);
  EXPECT_EQ(kerned->kerning.at(uint32_t('b') << 16 | 'a'), 25);
}

TEST(FontTags, KerningCountBeyondTheTagTakesWhatFits) {
  SwfBuilder swf;
  swf.tags.tag(75, font2Body(1, FontDefinition::kHasLayout, "Lying", 1, {{'a', 'a', 7}, {'a', 'b', 8}}, 65535));
  World w(swf);
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(w.end, SwfContent::kStreamEnded);
  const FontDefinition* font = w.movie.findCharacter(1)->definition.font;
  EXPECT_EQ(font->kerning.size(), 2u);
  // The announced 65535 pairs must not size the map; room is made only for pairs that are really
  // in the tag.
  EXPECT_LT(font->kerning.bucket_count(), 64u);
}

TEST(FontTags, MalformedTablesAbortTheContent) {
  struct Row {
    const char* what;
    std::vector<uint8_t> body;
  };
  std::vector<uint8_t> outside = font2Body(1, 0, "Out", 2);
  // The sum skips the id, flags and language, name length, name, glyph count and first offset. It
  // lands on the low byte of the second offset, which changes from 8 to 240 in a body of 22 bytes.
  outside[2 + 2 + 1 + 3 + 2 + 2] = 0xF0;  // the second glyph offset points past the tag
  std::vector<uint8_t> cutName = {1, 0, 0, 0, 9, 'a', 'b'};  // a name of 9 bytes, 2 there
  std::vector<uint8_t> manyGlyphs = font2Body(1, 0, "Many", 1);
  manyGlyphs[2 + 2 + 1 + 4] = 0xFF;  // 65281 glyphs: their table does not fit
  // With both bytes set the count reads 65535, and the narrow offset table alone would need 131072
  // bytes.
  manyGlyphs[2 + 2 + 1 + 4 + 1] = 0xFF;
  for (const Row& r : {Row{"offset outside", outside}, Row{"cut name", cutName}, Row{"glyph count", manyGlyphs}}) {
    SwfBuilder swf;
    swf.tags.tag(48, r.body);
    World w(swf);
    ASSERT_TRUE(w.ok) << r.what;
    EXPECT_EQ(w.end, SwfContent::kAborted) << r.what;
    EXPECT_TRUE(w.player.aborted) << r.what;
  }
}

TEST(FontTags, NamesStylesAndInfo) {
  SwfBuilder swf;
  swf.tags.tag(75, font2Body(1, FontDefinition::kBold, "Sans", 1));
  swf.tags.tag(75, font2Body(2, FontDefinition::kBold, "Sans", 1));  // same name and style: the first stays
  swf.tags.tag(10, {3, 0, 0, 0});                                   // DefineFont 3 with no glyphs
  swf.tags.tag(13, fontInfo(3, "Serif", 0x04 | 0x20, false));       // italic, small text
  swf.tags.tag(62, fontInfo(3, "Mono", 0x02, true, 5));             // bold; keeps the first view
  swf.tags.tag(91, {4, 0, 0x01, 'C', 'u', 'r', 'v', 'y', 0});      // DefineFont4, bold
  World w(swf);
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(w.end, SwfContent::kStreamEnded);
  ASSERT_FALSE(w.player.aborted);
  EXPECT_EQ(w.movie.findFontByName("Sans", 1, FontTable::Classic, false), w.movie.findCharacter(1));
  // Lookup styles number their bits differently from the tag: italic is 0x04 in the info tag and 2
  // here.
  EXPECT_EQ(w.movie.findFontByName("Serif", 0x42, FontTable::Classic, false), w.movie.findCharacter(3));
  // A second info tag adds a name and takes none away: character 3 answers to both "Serif" and
  // "Mono".
  EXPECT_EQ(w.movie.findFontByName("Mono", 1, FontTable::Classic, false), w.movie.findCharacter(3));
  const FontDefinition* info = w.movie.findCharacter(3)->definition.font;
  // The tag code and language come from the later info tag, while the view still points into the
  // earlier one.
  EXPECT_EQ(info->infoTagCode, 62);
  EXPECT_EQ(info->language, 5);
  ASSERT_NE(info->infoView, nullptr);
  EXPECT_EQ(info->infoView[0], 5);  // the first view, from its name on
  EXPECT_EQ(info->infoView[1], 'S');
  EXPECT_EQ(info->thicknessHint, 1u);
  // DefineFont4 names live in their own table.
  EXPECT_EQ(w.movie.findFontByName("Curvy", 1, FontTable::Classic, false), nullptr);
  ASSERT_EQ(w.movie.findFontByName("Curvy", 1, FontTable::Font4, false), w.movie.findCharacter(4));
  EXPECT_STREQ(w.movie.findCharacter(4)->definition.font->font4Name, "Curvy");
}

TEST(FontTags, StyleVariantsFromSwf9On) {
  for (uint8_t version : {8, 9}) {
    // The two movies differ only in their version, so the different answers below come from it
    // alone.
    SwfBuilder swf(version, true);
    swf.tags.tag(75, font2Body(1, 0, "Sans", 1));                       // regular
    swf.tags.tag(75, font2Body(2, FontDefinition::kItalic, "Sans", 1));  // italic
    World w(swf);
    ASSERT_TRUE(w.ok);
    CharacterRecord* regular = w.movie.findCharacter(1);
    CharacterRecord* italic = w.movie.findCharacter(2);
    if (version == 8) {
      EXPECT_EQ(w.movie.findFont("Sans", 1, FontTable::Classic), nullptr);
    } else {
      EXPECT_EQ(w.movie.findFont("Sans", 1, FontTable::Classic), regular);  // bold: regular first
      // Bold italic tries bold italic, regular, bold, italic: regular wins.
      EXPECT_EQ(w.movie.findFont("Sans", 3, FontTable::Classic), regular);
      EXPECT_EQ(w.movie.findFont("Sans", 2, FontTable::Classic), italic);
      // This lookup takes the exact style only; the search through the variants belongs to
      // findFont.
      EXPECT_EQ(w.movie.findFontByName("Sans", 1, FontTable::Classic, false), nullptr);
    }
  }
}

TEST(FontTags, AlignZones) {
  SwfBuilder swf;
  swf.tags.tag(75, font2Body(1, 0, "Zoned", 2));
  swf::ByteWriter z;
  z.u16(1);
  // The hint sits in the top two bits: 0x80 gives 2, and the 0x40 further down gives 1.
  z.u8(0x80);  // thick
  z.u8(2);     // glyph 'a': two zones
  z.u32(0x11112222);
  z.u32(0x33334444);
  z.u8(3);
  // A zone count other than two leaves the stored values at 0, but its bytes must still be passed
  // over for the mask after them to be read correctly.
  z.u8(1);  // glyph 'b': one zone, skipped
  z.u32(0x55556666);
  z.u8(1);
  swf.tags.tag(73, z.data());
  swf.tags.tag(10, {2, 0, 0, 0});
  swf.tags.tag(73, {2, 0, 0x40});  // no glyphs: only the hint
  World w(swf);
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(w.end, SwfContent::kStreamEnded);
  ASSERT_FALSE(w.player.aborted);
  const FontDefinition* font = w.movie.findCharacter(1)->definition.font;
  EXPECT_EQ(font->thicknessHint, 2u);
  ASSERT_TRUE(font->hasZones);
  ASSERT_EQ(font->zones.size(), 2u);
  EXPECT_EQ(font->zones.at('a').first, 0x11112222u);
  EXPECT_EQ(font->zones.at('a').second, 0x33334444u);
  EXPECT_EQ(font->zones.at('a').mask, 3);
  EXPECT_EQ(font->zones.at('b').first, 0u);
  EXPECT_EQ(font->zones.at('b').mask, 1);
  const FontDefinition* empty = w.movie.findCharacter(2)->definition.font;
  EXPECT_EQ(empty->thicknessHint, 1u);
  EXPECT_FALSE(empty->hasZones);

  // Zones cut short: the table goes, the font loses its glyphs, the content stops.
  SwfBuilder cut;
  cut.tags.tag(75, font2Body(1, 0, "Zoned", 2));
  // Two zones need 8 bytes and a mask, but only two bytes follow the zone count.
  cut.tags.tag(73, {1, 0, 0x00, 2, 1, 2});
  World c(cut);
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(c.end, SwfContent::kAborted);
  EXPECT_FALSE(c.movie.findCharacter(1)->definition.font->hasZones);
  EXPECT_EQ(c.movie.findCharacter(1)->definition.font->glyphCount, 0);
}

}  // namespace
}  // namespace qz

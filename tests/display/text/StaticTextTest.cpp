// Static text: the records read glyph by glyph, and the glyph outlines
// filled at their places, against the reference library rendering the same
// free font at the same positions.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "display/list/DisplayNode.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/SwfContent.h"
#include "display/text/AntiAliasSettings.h"
#include "display/text/StaticText.h"
#include "display/text/FontViews.h"
#include "display/text/StaticTextImages.h"
#include "render/raster/GlyphRun.h"
#include "render/raster/CpuBitmapSurface.h"
#include "render/raster/RenderContext.h"
#include "support/memory/TestGC.h"
#include "support/render/RasterTestSupport.h"
#include "support/swf/SwfBuilder.h"
#include "support/text/ReferenceFace.h"
#include "swf/FontTags.h"
#include "text/fonts/AdvancedText.h"
#include "text/fonts/FontManager.h"
#include "text/fonts/GlyphOutline.h"

#if QZ_HAVE_FREETYPE
#include FT_BBOX_H
#endif

namespace qz {
namespace {

using test::SwfBuilder;
using test::TestPlayerLink;

const std::string kStaticTextFonts = std::string(QZ_TEXT_TEST_DATA) + "/fonts/";
const std::vector<uint16_t> kDigits = {'+', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '='};

const swf::FontSource& staticTextDejaVu() {
  static const swf::FontSource source = swf::readFontSource(kStaticTextFonts + "DejaVuSans.glyphs");
  return source;
}

// CSMTextSettings of text 2: use-advanced (0 normal, 1 advanced) and grid fit (0 none, 1 pixel, 2 sub-pixel).
std::vector<uint8_t> csmSettingsBody(int useAdvanced, int gridFit) {
  return {2, 0, uint8_t(useAdvanced << 6 | gridFit << 3), 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

// A movie with one DejaVu digit font (id 1, DefineFont3) and the given text (id 2).
struct TextMovie {
  explicit TextMovie(const std::vector<swf::TextRecord>& records, int version = 2,
                     swf::Matrix matrix = swf::Matrix{}, uint8_t swfVersion = 10,
                     const std::vector<uint8_t>& csmSettings = {})
      : swf(swfVersion) {
    swf::FontTagOptions options;
    swf.tags.tag(75, swf::defineFontBody(1, staticTextDejaVu(), options, kDigits));
    swf.tags.tag(version == 2 ? 33 : 11,
                 swf::defineTextBody(2, swf::Rect{0, 4000, -600, 1200}, matrix, records, version));
    if (!csmSettings.empty()) swf.tags.tag(74, csmSettings);
    ok = swf.open(movie);
    if (ok) test::runToStop(movie);
  }
  const CharacterRecord* text() const { return movie.findCharacter(2); }

  SwfBuilder swf;
  TestPlayerLink player;
  SwfContent movie{&player};
  bool ok = false;
};

swf::TextRecord record(std::u16string_view text, uint16_t height, int16_t x, int16_t y, swf::Rgba color) {
  swf::TextRecord r;
  r.fontId = 1;
  r.color = color;
  r.x = x;
  r.y = y;
  r.height = height;
  r.glyphs = swf::layOutText(staticTextDejaVu(), text, height, kDigits);
  return r;
}

TEST(StaticTextTest, RecordsGiveGlyphsAtTheirPens) {
  swf::TextRecord first = record(u"12", 480, 100, 600, {10, 20, 30, 255});
  swf::TextRecord second;
  second.color = swf::Rgba{200, 0, 0, 128};
  second.y = 1100;
  second.glyphs = {{3, 250}, {uint32_t(kDigits.size()), 999}, {4, 0}};  // the middle index is past the font
  TextMovie m({first, second});
  ASSERT_TRUE(m.ok);
  StaticTextWalker walker(m.text());
  std::vector<StaticGlyph> glyphs;
  StaticGlyph g;
  while (walker.next(&g)) glyphs.push_back(g);
  EXPECT_FALSE(walker.damaged());
  EXPECT_FALSE(m.player.aborted);
  ASSERT_EQ(glyphs.size(), 4u);
  EXPECT_EQ(glyphs[0].font, m.movie.findCharacter(1));
  EXPECT_EQ(glyphs[0].em, 20480);
  EXPECT_EQ(glyphs[0].index, 2u);  // '1' after '+' and '0'
  EXPECT_EQ(glyphs[0].x, 100);
  EXPECT_EQ(glyphs[0].y, 600);
  EXPECT_EQ(glyphs[0].height, 480);
  EXPECT_EQ(glyphs[0].color, 0xFF0A141Eu);
  EXPECT_TRUE(glyphs[0].colorChanged);
  EXPECT_FALSE(glyphs[1].colorChanged);
  EXPECT_EQ(glyphs[1].x, 100 + first.glyphs[0].second);
  // The next record keeps the pen's x, takes its y and colour.
  EXPECT_EQ(glyphs[2].x, glyphs[1].x + first.glyphs[1].second);
  EXPECT_EQ(glyphs[2].y, 1100);
  EXPECT_EQ(glyphs[2].color, 0x80C80000u);
  EXPECT_TRUE(glyphs[2].colorChanged);
  // The skipped index took no room.
  EXPECT_EQ(glyphs[3].x, glyphs[2].x + 250);
  EXPECT_EQ(glyphs[3].height, 480);
}

TEST(StaticTextTest, HugeAdvancesWrapThePen) {
  swf::TextRecord r = record(u"11", 480, 0, 0, {});
  r.glyphs = {{2, -2000000000}, {2, -2000000000}, {2, 5}};
  TextMovie m({r});
  ASSERT_TRUE(m.ok);
  StaticTextWalker walker(m.text());
  StaticGlyph g;
  std::vector<int32_t> pens;
  while (walker.next(&g)) pens.push_back(g.x);
  ASSERT_EQ(pens.size(), 3u);
  EXPECT_EQ(pens[2], int32_t(uint32_t(-2000000000) * 2));
}

TEST(StaticTextTest, DamagedRecordsAbortTheContent) {
  struct Case {
    const char* what;
    void (*damage)(std::vector<uint8_t>& body);  // the DefineText2 body after the id
  };
  // Body: RECT (5 + 4 x 13 bits = 8 bytes), MATRIX (1 byte), GlyphBits, AdvanceBits, records.
  const Case cases[] = {
      {"glyph bits above 32", [](std::vector<uint8_t>& b) { b[9] = 33; }},
      {"advance bits above 32", [](std::vector<uint8_t>& b) { b[10] = 40; }},
      {"records cut short", [](std::vector<uint8_t>& b) { b.resize(b.size() - 3); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    swf::FontTagOptions options;
    std::vector<uint8_t> text =
        swf::defineTextBody(2, swf::Rect{0, 4000, -600, 1200}, swf::Matrix{}, {record(u"123", 480, 0, 0, {})}, 2);
    std::vector<uint8_t> body(text.begin() + 2, text.end());
    ASSERT_EQ(body[8], 0) << "an identity matrix is one byte";
    c.damage(body);
    body.insert(body.begin(), text.begin(), text.begin() + 2);
    SwfBuilder swf;
    swf.tags.tag(75, swf::defineFontBody(1, staticTextDejaVu(), options, kDigits));
    swf.tags.tag(33, body);
    TestPlayerLink player;
    SwfContent movie(&player);
    ASSERT_TRUE(swf.open(movie));
    test::runToStop(movie);
    ASSERT_FALSE(player.aborted);
    StaticTextWalker walker(movie.findCharacter(2));
    StaticGlyph g;
    while (walker.next(&g)) {
    }
    EXPECT_TRUE(walker.damaged());
    EXPECT_TRUE(player.aborted);
  }
}

TEST(StaticTextTest, GlyphCellsFromTheLayoutTable) {
  TextMovie m({record(u"1", 480, 0, 0, {})});
  ASSERT_TRUE(m.ok);
  const CharacterRecord* font = m.movie.findCharacter(1);
  const double k = 20480.0 / staticTextDejaVu().unitsPerEm;
  SRECT cell;
  ASSERT_TRUE(glyphCellBounds(font, 2, &cell));  // '1'
  EXPECT_EQ(cell.xmin, 0);
  EXPECT_EQ(cell.xmax, std::lround(staticTextDejaVu().glyph('1')->advance * k));
  EXPECT_EQ(cell.ymin, -std::lround(staticTextDejaVu().ascent * k));
  EXPECT_EQ(cell.ymax, std::lround(staticTextDejaVu().descent * k));
  EXPECT_FALSE(glyphCellBounds(font, uint32_t(kDigits.size()), &cell));
  EXPECT_FALSE(glyphCellBounds(m.text(), 0, &cell));
}

TEST(StaticTextTest, HitTestFindsTheGlyphUnderAPoint) {
  // "123" at 24 px from (100, 600) twips; the node's space is the text's.
  TextMovie m({record(u"123", 480, 100, 600, {})});
  ASSERT_TRUE(m.ok);
  const double identity[6] = {1, 0, 0, 1, 0, 0};
  const auto laid = swf::layOutText(staticTextDejaVu(), u"123", 480, kDigits);
  const int32_t second = 100 + laid[0].second;
  EXPECT_EQ(staticTextHitTest(m.text(), identity, second + 20, 500, 10, nullptr, nullptr), 11);
  // On the cell's left edge: the glyph is hit (the first glyph's cell is tested first).
  EXPECT_EQ(staticTextHitTest(m.text(), identity, 100, 600, 0, nullptr, nullptr), 0);
  // Far away: no hit, the nearest glyph by its cell centre.
  int32_t best = -1;
  double distance = 1e30;
  EXPECT_EQ(staticTextHitTest(m.text(), identity, 5000, 500, 0, &best, &distance), -1);
  EXPECT_EQ(best, 2);
  // Through a scaling outer matrix: the point is in the outer space.
  const double twice[6] = {2, 0, 0, 2, 0, 0};
  EXPECT_EQ(staticTextHitTest(m.text(), twice, 2 * (second + 20), 1000, 0, nullptr, nullptr), 1);
}

TEST(StaticTextTest, TextOfTheGlyphsWithLineEndings) {
  swf::TextRecord line1 = record(u"12", 480, 0, 500, {});
  swf::TextRecord sameLine;
  sameLine.x = 2000;
  sameLine.glyphs = swf::layOutText(staticTextDejaVu(), u"+3", 480, kDigits);
  swf::TextRecord line2;
  line2.x = 0;
  line2.y = 500 + 480 + 2;  // 2 twips below the last line plus its height
  line2.glyphs = swf::layOutText(staticTextDejaVu(), u"=4", 480, kDigits);
  TextMovie m({line1, sameLine, line2});
  ASSERT_TRUE(m.ok);
  const std::u16string newline = u"\r\n";
  bool lineBreak = false;
  EXPECT_EQ(staticTextString(m.text(), 0, 99, &newline, &lineBreak), u"12+3\r\n=4");
  EXPECT_TRUE(lineBreak);
  EXPECT_EQ(staticTextString(m.text(), 0, 99, nullptr, &lineBreak), u"12+3=4");
  EXPECT_FALSE(lineBreak);
  EXPECT_EQ(staticTextString(m.text(), 1, 2, nullptr, nullptr), u"2+");
  // A range ending a line takes its line ending.
  EXPECT_EQ(staticTextString(m.text(), 2, 3, &newline, nullptr), u"+3\r\n");
  // First beyond the end: the last character.
  EXPECT_EQ(staticTextString(m.text(), 40, 50, nullptr, nullptr), u"4");
}

TEST(StaticTextTest, ByteCodesAboveAsciiReadAsMacRoman) {
  // A font of 8-bit codes whose 0x8E glyph is a copy of 'e': Mac Roman 0x8E is U+00E9.
  swf::FontSource source;
  source.name = "Bytes";
  source.unitsPerEm = staticTextDejaVu().unitsPerEm;
  swf::FontSource::Glyph e = *staticTextDejaVu().glyph('e');
  source.glyphs.push_back(e);
  e.code = 0x8E;
  source.glyphs.push_back(e);
  swf::FontTagOptions options;
  options.wideCodes = false;
  SwfBuilder swf;
  swf.tags.tag(75, swf::defineFontBody(1, source, options));
  swf::TextRecord r;
  r.fontId = 1;
  r.height = 480;
  r.glyphs = {{1, 200}, {0, 200}};
  swf.tags.tag(33, swf::defineTextBody(2, swf::Rect{0, 100, 0, 100}, swf::Matrix{}, {r}, 2));
  TestPlayerLink player;
  SwfContent movie(&player);
  ASSERT_TRUE(swf.open(movie));
  test::runToStop(movie);
  EXPECT_EQ(staticTextString(movie.findCharacter(2), 0, 1, nullptr, nullptr), u"\u00E9e");
}

#if QZ_HAVE_FREETYPE
// Static text in DefineFont4 fonts: its characters come back through the
// face's character map, each glyph as the lowest code the reference library
// maps to it (U+FFFF for a glyph no code names); run information names the
// font ("Builtin-Notdef" without a name); hit tests end at its record.
class EngineFontStaticTextTest : public test::TestGCFixture {};

// Points the format 4 character map segment of `code` (a segment of its own,
// mapped by delta) at the glyph of `other`: two codes then share one glyph.
bool shareGlyph(std::vector<uint8_t>& font, uint16_t code, uint16_t other) {
  auto u16 = [&](size_t at) { return at + 2 <= font.size() ? uint32_t(font[at] << 8 | font[at + 1]) : 0u; };
  auto u32 = [&](size_t at) { return u16(at) << 16 | u16(at + 2); };
  size_t cmap = 0;
  for (uint32_t i = 0, n = u16(4); i < n; ++i)
    if (u32(12 + 16 * i) == 0x636D6170) cmap = u32(12 + 16 * i + 8);
  for (uint32_t i = 0, n = u16(cmap + 2); cmap != 0 && i < n; ++i) {
    const size_t sub = cmap + u32(cmap + 4 + 8 * i + 4);
    if (u16(sub) != 4) continue;
    const uint32_t segments = u16(sub + 6) / 2;
    const size_t ends = sub + 14, starts = ends + 2 * segments + 2, deltas = starts + 2 * segments;
    auto glyphOf = [&](uint32_t c) -> int32_t {
      for (uint32_t k = 0; k < segments; ++k)
        if (u16(starts + 2 * k) <= c && c <= u16(ends + 2 * k) && u16(deltas + 2 * segments + 2 * k) == 0)
          return int32_t((c + u16(deltas + 2 * k)) & 0xFFFF);
      return -1;
    };
    const int32_t target = glyphOf(other);
    for (uint32_t k = 0; k < segments && target > 0; ++k) {
      if (u16(starts + 2 * k) != code || u16(ends + 2 * k) != code || u16(deltas + 2 * segments + 2 * k) != 0)
        continue;
      const uint16_t delta = uint16_t(target - code);
      font[deltas + 2 * k] = uint8_t(delta >> 8), font[deltas + 2 * k + 1] = uint8_t(delta);
      return true;
    }
  }
  return false;
}

TEST_F(EngineFontStaticTextTest, CharactersComeFromTheFacesCharacterMap) {
  std::vector<uint8_t> otf = swf::readFileBytes(kStaticTextFonts + "TeXGyreHeros-Regular.otf");
  // U+2212 (minus) drawn with the glyph of U+00D7 (times): the lower code names it.
  ASSERT_TRUE(shareGlyph(otf, 0x2212, 0x00D7));
  test::ReferenceFace ref(otf);
  ASSERT_TRUE(ref.ok());
  // Every glyph's lowest code in the 16-bit range, and a glyph that two codes share.
  std::map<uint32_t, uint32_t> lowest;
  uint32_t sharedGlyph = 0, sharedHigher = 0;
  FT_UInt glyph = 0;
  for (FT_ULong c = FT_Get_First_Char(ref.face, &glyph); glyph != 0 && c <= 0xFFFF;
       c = FT_Get_Next_Char(ref.face, c, &glyph)) {
    if (!lowest.emplace(glyph, uint32_t(c)).second && sharedGlyph == 0) sharedGlyph = glyph, sharedHigher = uint32_t(c);
  }
  const auto index = [&](char16_t c) { return uint32_t(FT_Get_Char_Index(ref.face, c)); };
  swf::TextRecord first;
  first.fontId = 1;
  first.color = swf::Rgba{0, 0, 0, 255};
  first.x = 0, first.y = 500;
  first.height = 480;
  ASSERT_NE(sharedGlyph, 0u);
  first.glyphs = {{index(u'H'), 300}, {index(u'i'), 120}, {sharedGlyph, 200}};
  swf::TextRecord second;  // a lower line in the nameless font
  second.fontId = 3;
  second.x = 0, second.y = 1200;
  second.height = 480;
  second.glyphs = {{index(u'!'), 150}, {uint32_t(ref.face->num_glyphs) + 5, 100}};
  swf::TextRecord third = record(u"1", 480, 0, 2000, {0, 0, 0, 255});  // an embedded font with glyph cells
  third.fontId = 4;
  SwfBuilder swf(10);
  swf.tags.tag(91, swf::defineFont4Body(1, "Heros", otf));
  swf.tags.tag(91, swf::defineFont4Body(3, "", otf));
  swf.tags.tag(75, swf::defineFontBody(4, staticTextDejaVu(), swf::FontTagOptions{}, kDigits));
  const swf::Rect bounds{0, 4000, 0, 2400};
  swf.tags.tag(33, swf::defineTextBody(2, bounds, swf::Matrix{}, {first, second, third}, 2));
  swf.tags.tag(33, swf::defineTextBody(5, bounds, swf::Matrix{}, {third}, 2));
  TestPlayerLink player;
  SwfContent movie(&player);
  ASSERT_TRUE(swf.open(movie));
  test::runToStop(movie);
  const CharacterRecord* text = movie.findCharacter(2);
  ASSERT_LT(lowest[sharedGlyph], sharedHigher);
  const std::u16string expected = u"Hi" + std::u16string(1, char16_t(lowest[sharedGlyph]));
  const std::u16string newline = u"\n";
  bool lineBreak = false;
  EXPECT_EQ(staticTextString(text, 0, 99, &newline, &lineBreak), expected + u"\n!\uFFFF\n1");
  EXPECT_TRUE(lineBreak);
  EXPECT_EQ(staticTextString(text, 1, 1, nullptr, nullptr), u"i");
  EXPECT_FALSE(player.aborted);

  DisplayNode* node = DisplayNode::create(gc(), movie.findCharacter(2));
  std::vector<StaticRunInfo> info;
  ASSERT_TRUE(staticTextRunInfo(node, 0, 99, &info));
  ASSERT_EQ(info.size(), first.glyphs.size() + 3);
  EXPECT_EQ(info.front().font, "Heros");
  EXPECT_EQ(info[first.glyphs.size() + 1].font, "Builtin-Notdef");
  EXPECT_DOUBLE_EQ(info.front().matrix[0], 1.0);  // a 1024-unit em, per 1024 units of the height
  EXPECT_FALSE(info.front().hasCorners);
  // The cell walk ends at the first record: the embedded glyph below is
  // neither hit nor nearest, where a text of that glyph alone is hit.
  const double identity[6] = {1, 0, 0, 1, 0, 0};
  int32_t best = -1;
  double distance = 1e18;
  EXPECT_EQ(staticTextHitTest(text, identity, 50, 1900, 0, &best, &distance), -1);
  EXPECT_EQ(best, -1);
  EXPECT_EQ(staticTextHitTest(movie.findCharacter(5), identity, 50, 1900, 0, &best, &distance), 0);
}
#endif

// DefineFontAlignZones gives the glyphs of its codes their zones: fitted
// images of those glyphs change, and the font keys its caches apart from
// the same font without zones.
TEST(StaticTextTest, AlignmentZonesReachTheGlyphs) {
  // Zones for '1' only: X from 0.25 em, 0.11 em wide; Y from 0, 0.73 em tall.
  auto zonesBody = [] {
    std::vector<uint8_t> b = {1, 0, 1 << 6};
    auto f16 = [&](float v) {
      uint16_t w = encodeZoneFloat(v);
      b.push_back(uint8_t(w));
      b.push_back(uint8_t(w >> 8));
    };
    for (uint16_t code : kDigits) {
      if (code != '1') {
        b.insert(b.end(), {0, 0});  // no zone data, no mask
        continue;
      }
      b.push_back(2);
      f16(0.25f), f16(0.11f), f16(0.0f), f16(0.73f);
      b.push_back(3);
    }
    return b;
  };
  swf::FontTagOptions options;
  const std::vector<uint8_t> font = swf::defineFontBody(1, staticTextDejaVu(), options, kDigits);
  SwfBuilder zoned, plain;
  zoned.tags.tag(75, font);
  zoned.tags.tag(73, zonesBody());
  plain.tags.tag(75, font);
  TestPlayerLink zonedPlayer, plainPlayer;
  SwfContent zonedMovie(&zonedPlayer), plainMovie(&plainPlayer);
  ASSERT_TRUE(zoned.open(zonedMovie));
  ASSERT_TRUE(plain.open(plainMovie));
  test::runToStop(zonedMovie);
  test::runToStop(plainMovie);
  FontView* withZones = fontView(zonedMovie.findCharacter(1));
  FontView* without = fontView(plainMovie.findCharacter(1));
  ASSERT_TRUE(withZones && without);
  ASSERT_EQ(withZones->font.zones.size(), 1u);
  EXPECT_EQ(withZones->font.zones[0].code, '1');
  EXPECT_EQ(withZones->font.zones[0].mask, 3);
  EXPECT_EQ(withZones->font.zones[0].words[2], encodeZoneFloat(0.11f));
  EXPECT_FALSE(withZones->font.key() == without->font.key());
  std::optional<GlyphOutline> one = shapeGlyphOutline(withZones->font, '1');
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->zoneFlags, 3u);
  EXPECT_EQ(shapeGlyphOutline(withZones->font, '2')->zoneFlags, 0u);
  // Pixel-fitted images of '1' at 12 px: the zones move its stem.
  FontManager manager(10);
  auto image = [&](FontView* v) {
    GlyphImageRequest r;
    r.font = &v->font;
    r.code = '1';
    r.draw.x = 10.3f;
    r.draw.pointSize = 12;
    r.draw.gridFit = 1;
    PlacedGlyphImage p = glyphImage(manager, r);
    std::vector<uint8_t> px = p.image ? p.image->pixels : std::vector<uint8_t>{};
    if (p.image) p.image->release();
    return px;
  };
  std::vector<uint8_t> fitted = image(withZones), unfitted = image(without);
  ASSERT_FALSE(fitted.empty());
  EXPECT_NE(fitted, unfitted);
}

#if QZ_HAVE_FREETYPE
// Zones the writer measures from the font's outlines read back as the
// glyphs' zones (to the 16-bit float's precision) with the font's hint, and
// span each glyph's box as the reference library measures it in the font
// file the source was made from.
TEST(StaticTextTest, ZonesWrittenFromTheOutlinesReadBack) {
  const std::vector<swf::GlyphZones> zones = swf::outlineZones(staticTextDejaVu(), kDigits);
  ASSERT_EQ(zones.size(), kDigits.size());
  SwfBuilder swf;
  swf.tags.tag(75, swf::defineFontBody(1, staticTextDejaVu(), swf::FontTagOptions{}, kDigits));
  swf.tags.tag(73, swf::defineFontAlignZonesBody(1, 2, zones));
  TestPlayerLink player;
  SwfContent movie(&player);
  ASSERT_TRUE(swf.open(movie));
  test::runToStop(movie);
  ASSERT_FALSE(player.aborted);
  FontView* view = fontView(movie.findCharacter(1));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->facts.tableHint, 2u);
  ASSERT_EQ(view->font.zones.size(), kDigits.size());  // the digits, '+' and '=' all have ink
  // The reference library reads the font from these bytes for the face's
  // whole life: they are kept here, not in a temporary.
  const std::vector<uint8_t> fontFile = swf::readFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  ASSERT_FALSE(fontFile.empty());
  test::ReferenceFace ref(fontFile);
  ASSERT_TRUE(ref.ok());
  const double em = ref.face->units_per_EM;
  for (size_t i = 0; i < kDigits.size(); ++i) {
    SCOPED_TRACE(char(kDigits[i]));
    const EmbeddedFont::GlyphZones& read = view->font.zones[i];
    EXPECT_EQ(read.code, kDigits[i]);
    EXPECT_EQ(read.mask, 3);
    const swf::GlyphZones& z = zones[i];
    const double written[4] = {z.x, z.y, z.width, z.height};
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(decodeZoneFloat(read.words[k]), written[k], std::fabs(written[k]) / 512 + 1e-9) << k;
    ASSERT_EQ(FT_Load_Char(ref.face, kDigits[i], FT_LOAD_NO_SCALE), 0);
    FT_BBox box;
    FT_Outline_Get_BBox(&ref.face->glyph->outline, &box);
    const double bottom = std::max<double>(box.yMin, 0);
    EXPECT_NEAR(z.x, box.xMin / em, 1e-6);
    EXPECT_NEAR(z.width, (box.xMax - box.xMin) / em, 1e-6);
    EXPECT_NEAR(z.y, bottom / em, 1e-6);
    EXPECT_NEAR(z.height, (box.yMax - bottom) / em, 1e-6);
  }
  // A glyph without ink has no zones; the hint is one of three.
  const std::vector<swf::GlyphZones> space = swf::outlineZones(staticTextDejaVu(), {' '});
  ASSERT_EQ(space.size(), 1u);
  EXPECT_EQ(space[0].mask, 0);
  EXPECT_THROW(swf::defineFontAlignZonesBody(1, 3, zones), std::invalid_argument);
}

class StaticTextDrawTest : public test::TestGCFixture {
 protected:
  static constexpr int32_t kW = 240, kH = 64, kScale = 4;
  const std::u16string text_ = u"12+34=46";

  // The node's render data painted on a transparent surface (kScale sub-pixels per pixel).
  std::unique_ptr<CpuBitmapSurface> paint(NodeRenderData* data, const std::string& png) {
    auto surface = CpuBitmapSurface::create(kW, kH, kPixelPremultiplied32);
    surface->fill(0);
    RenderContext ctx;
    ctx.setTarget(surface.get(), nullptr, kScale);
    EXPECT_TRUE(ctx.addEdges(data->edges()));
    ctx.paint();
    rastertest::writePng(*surface, png);
    return surface;
  }

  // The reference: each glyph's unhinted outline at its pen (from x = 60
  // twips, baseline `height` + 100 twips, through a text scale `sx`) filled
  // into one coverage canvas; rows run down from the top.
  std::vector<int> reference(uint16_t height, double sx) {
    std::vector<uint8_t> ttf = swf::readFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    test::ReferenceFace ref(ttf);
    EXPECT_TRUE(ref.ok());
    std::vector<int> expected(size_t(kW) * kH, 0);
    if (!ref.ok()) return expected;
    EXPECT_EQ(FT_Set_Char_Size(ref.face, 0, FT_F26Dot6(std::lround(height / 20.0 * sx * 64)), 72, 72), 0);
    double penX = 60;
    const auto laid = swf::layOutText(staticTextDejaVu(), text_, height, kDigits);
    for (size_t i = 0; i < text_.size(); ++i) {
      EXPECT_EQ(FT_Load_Char(ref.face, text_[i], FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
      FT_Outline* outline = &ref.face->glyph->outline;
      // The bitmap's rows run down from y = kH (y up): the baseline at kH - baseline.
      const double baseline = (height + 100) / 20.0 * sx;
      FT_Outline_Translate(outline, FT_Pos(std::lround(penX / 20.0 * sx * 64)),
                           FT_Pos(std::lround((kH - baseline) * 64)));
      const std::vector<uint8_t> canvas = test::fillOutline(ref.library, outline, kW, kH);
      EXPECT_FALSE(canvas.empty());
      for (size_t k = 0; k < canvas.size(); ++k) expected[k] = std::min(255, expected[k] + canvas[k]);
      penX += laid[i].second;
    }
    return expected;
  }

  struct Difference {
    double mean = 0;
    int worst = 0, covered = 0;
    double ink = 0, referenceInk = 0;  ///< Sums of coverage.
  };
  static Difference compare(const CpuBitmapSurface& surface, const std::vector<int>& expected) {
    Difference d;
    double sum = 0;
    for (int32_t y = 0; y < kH; ++y) {
      for (int32_t x = 0; x < kW; ++x) {
        int ours = int(surface.row32(y)[x] >> 24);
        int theirs = expected[size_t(y) * kW + x];
        sum += std::abs(ours - theirs);
        d.worst = std::max(d.worst, std::abs(ours - theirs));
        d.covered += theirs > 128;
        d.ink += ours;
        d.referenceInk += theirs;
      }
    }
    d.mean = sum / (kW * kH);
    return d;
  }

  static TransformState quarterPixels() {
    TransformState state;
    TransformState::setIdentity(state, MatrixMode::Fixed16);
    state.matrix.a = state.matrix.d = 0x10000 * kScale / 20;  // twips to quarter pixels
    return state;
  }
};

// The text drawn through the node's outlines against the reference library
// filling the same unhinted glyphs at the same pen positions.
TEST_F(StaticTextDrawTest, GlyphOutlinesMatchTheReferenceLibrary) {
  struct Case {
    const char* name;
    uint16_t height;
    swf::Matrix matrix;
    double sx;  // the text matrix's scale, for the reference
  };
  const Case cases[] = {
      {"text_24px", 480, swf::Matrix{}, 1.0},
      {"text_12px", 240, swf::Matrix{}, 1.0},
      {"text_scaled", 240, swf::Matrix{.hasScale = true, .scaleX = 0x18000, .scaleY = 0x18000}, 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SWF 7 content draws static text as outlines.
    TextMovie m({record(text_, c.height, 60, int16_t(c.height + 100), {0, 0, 0, 255})}, 2, c.matrix, 7);
    ASSERT_TRUE(m.ok);
    DisplayNode* node = DisplayNode::create(gc(), const_cast<CharacterRecord*>(m.text()));
    NodeRenderData* data = renderStaticText(node, quarterPixels(), kScale, 0, false);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(static_cast<StaticTextRenderData*>(data)->run, nullptr);
    EXPECT_FALSE(m.player.aborted);
    auto surface = paint(data, std::string("static_") + c.name);
    Difference d = compare(*surface, reference(c.height, c.sx));
    EXPECT_GT(d.covered, 100);
    EXPECT_LT(d.mean, 3.0) << "worst " << d.worst;
  }
}

// With advanced anti-aliasing the glyphs are images from the font manager's
// caches placed on the device pixels: the same text against the same
// reference, within the distance ramp's softer edges.
TEST_F(StaticTextDrawTest, GlyphImagesMatchTheReferenceLibrary) {
  struct Case {
    const char* name;
    uint16_t height;
    swf::Matrix matrix;
    double sx;
    int gridFit;  // 7: the default (pixel fitting)
    double meanBelow;
  };
  // Pixel fitting moves the pen to an eighth of a pixel across and a whole
  // pixel down (here it is on both already); sub-pixel fitting moves the
  // 25.5-pixel baseline of the scaled case by half a pixel.
  const Case cases[] = {
      {"images_24px", 480, swf::Matrix{}, 1.0, 7, 1.5},
      {"images_12px", 240, swf::Matrix{}, 1.0, 7, 1.0},
      {"images_12px_unfitted", 240, swf::Matrix{}, 1.0, 0, 1.0},
      {"images_scaled", 240, swf::Matrix{.hasScale = true, .scaleX = 0x18000, .scaleY = 0x18000}, 1.5, 2, 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextMovie m({record(text_, c.height, 60, int16_t(c.height + 100), {0, 0, 0, 255})}, 2, c.matrix, 10,
                c.gridFit == 7 ? std::vector<uint8_t>{} : csmSettingsBody(1, c.gridFit));
    ASSERT_TRUE(m.ok);
    DisplayNode* node = DisplayNode::create(gc(), const_cast<CharacterRecord*>(m.text()));
    auto* data = static_cast<StaticTextRenderData*>(renderStaticText(node, quarterPixels(), kScale, 0, false));
    ASSERT_NE(data, nullptr);
    ASSERT_NE(data->run, nullptr);
    EXPECT_EQ(data->run->glyphs.size(), text_.size());
    EXPECT_EQ(data->images.size(), text_.size());
    EXPECT_FALSE(m.player.aborted);
    auto surface = paint(data, std::string("static_") + c.name);
    Difference d = compare(*surface, reference(c.height, c.sx));
    EXPECT_GT(d.covered, 100);
    // The same ink within a sixth (the tables thin small text), and close pixel by pixel.
    EXPECT_NEAR(d.ink, d.referenceInk, d.referenceInk / 6);
    EXPECT_LT(d.mean, c.meanBelow) << "worst " << d.worst;
  }
}

// Glyph images only with advanced anti-aliasing, below render scale 5, in
// SWF 6 and later, outside masks and clip layers, through scales and a
// rotation only, and for glyphs up to 256 pixels tall; else outlines.
template <int32_t kValue>
void overrideOf(DisplayNode* node) {
  node->character()->movie->setAntiAliasOverride(kValue);
}

TEST_F(StaticTextDrawTest, WhenGlyphsAreImages) {
  const swf::Matrix skewed{.hasScale = true, .scaleX = 0x10000, .scaleY = 0x10000, .hasRotate = true,
                           .skew0 = 0x4000, .skew1 = 0};
  const swf::Matrix mirrored{.hasScale = true, .scaleX = -0x10000, .scaleY = 0x10000};
  // 30 degrees.
  const swf::Matrix rotated{.hasScale = true, .scaleX = 56756, .scaleY = 56756, .hasRotate = true,
                            .skew0 = 32768, .skew1 = -32768};
  struct Case {
    const char* what;
    uint8_t swfVersion;
    std::vector<uint8_t> csm;
    swf::Matrix matrix;
    uint16_t height;
    int32_t renderScale;
    void (*prepare)(DisplayNode* node);
    uint32_t mode;
    bool images;
  };
  auto none = [](DisplayNode*) {};
  const Case cases[] = {
      {"SWF 10", 10, {}, {}, 240, 4, none, 0, true},
      {"SWF 7", 7, {}, {}, 240, 4, none, 0, false},
      {"SWF 7, forced by the node", 7, {}, {}, 240, 4,
       [](DisplayNode* n) { n->writableInstance().instanceFlags |= 0x10; }, 0, true},
      // A drag has bits of its own: dragging forces nothing.
      {"SWF 7, dragged", 7, {}, {}, 240, 4, [](DisplayNode* n) { n->setDragFlags(true, false); }, 0, false},
      {"SWF 7, dragged by its centre", 7, {}, {}, 240, 4, [](DisplayNode* n) { n->setDragFlags(true, true); }, 0,
       false},
      {"SWF 7, advanced settings", 7, csmSettingsBody(1, 1), {}, 240, 4, none, 0, true},
      {"SWF 10, normal settings", 10, csmSettingsBody(0, 1), {}, 240, 4, none, 0, false},
      {"SWF 5, advanced settings", 5, csmSettingsBody(1, 1), {}, 240, 4, none, 0, false},
      {"render scale 5", 10, {}, {}, 240, 5, none, 0, false},
      {"a mask", 10, {}, {}, 240, 4, [](DisplayNode* n) { n->setFlags(nodeflag::kIsMask); }, 0, false},
      {"a clip layer", 10, {}, {}, 240, 4, [](DisplayNode* n) { n->setClipDepth(5); }, 0, false},
      {"hit tests", 10, {}, {}, 240, 4, none, rendermode::kGeometryOnly, false},
      {"skewed", 10, {}, skewed, 240, 4, none, 0, false},
      {"mirrored", 10, {}, mirrored, 240, 4, none, 0, false},
      {"rotated", 10, {}, rotated, 240, 4, none, 0, true},
      {"256 pixels tall", 10, {}, {}, 5120, 1, none, 0, true},
      {"257 pixels tall", 10, {}, {}, 5140, 1, none, 0, false},
      // The movie's override comes before the text's settings and the version.
      {"SWF 10, the movie's override off", 10, {}, {}, 240, 4, overrideOf<0>, 0, false},
      {"SWF 10, advanced settings, override off", 10, csmSettingsBody(1, 1), {}, 240, 4, overrideOf<0>, 0, false},
      {"SWF 7, the movie's override on", 7, {}, {}, 240, 4, overrideOf<1>, 0, true},
      {"SWF 10, normal settings, override on", 10, csmSettingsBody(0, 1), {}, 240, 4, overrideOf<1>, 0, true},
      {"SWF 7, override back to the default", 7, {}, {}, 240, 4, overrideOf<999>, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextMovie m({record(u"12", c.height, 0, int16_t(std::min(c.height + 100, 30000)), {0, 0, 0, 255})}, 2, c.matrix,
                c.swfVersion, c.csm);
    ASSERT_TRUE(m.ok);
    DisplayNode* node = DisplayNode::create(gc(), const_cast<CharacterRecord*>(m.text()));
    c.prepare(node);
    TransformState state;
    TransformState::setIdentity(state, MatrixMode::Fixed16);
    state.matrix.a = state.matrix.d = 0x10000 * c.renderScale / 20;
    auto* data =
        static_cast<StaticTextRenderData*>(renderNode(node, state, c.renderScale, c.mode, false));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->run != nullptr, c.images);
    EXPECT_EQ(data->images.size(), c.images ? 2u : 0u);
    EXPECT_FALSE(m.player.aborted);
  }
}

// Upright text at pixel fitting sits on whole pixels down the page: a
// quarter-pixel move down draws the same pictures a row lower or not at all;
// text turned by 45 degrees is neither snapped nor fitted, so the same move
// draws other pictures.
TEST_F(StaticTextDrawTest, TurnedTextIsNeitherSnappedNorFitted) {
  const swf::Matrix turned{.hasScale = true, .scaleX = 46341, .scaleY = 46341, .hasRotate = true,
                           .skew0 = 46341, .skew1 = -46341};
  struct Picture {
    std::vector<uint8_t> bytes;
    int32_t top = 0;
  };
  auto firstGlyph = [&](const TextMovie& m, int32_t down) {
    DisplayNode* node = DisplayNode::create(gc(), const_cast<CharacterRecord*>(m.text()));
    TransformState state = quarterPixels();
    state.matrix.ty = down;  // sub-pixels
    auto* data = static_cast<StaticTextRenderData*>(renderStaticText(node, state, kScale, 0, false));
    Picture p;
    if (!data || !data->run || data->run->glyphs.empty()) return p;
    const GlyphImage& im = data->run->glyphs[0].image;
    p.bytes.assign(im.data, im.data + size_t(im.stride) * size_t(im.height));
    p.top = data->run->glyphs[0].y0;
    return p;
  };
  TextMovie upright({record(u"12", 240, 60, 340, {0, 0, 0, 255})});
  TextMovie turnedText({record(u"12", 240, 60, 340, {0, 0, 0, 255})}, 2, turned);
  ASSERT_TRUE(upright.ok && turnedText.ok);
  const Picture a = firstGlyph(upright, 0), b = firstGlyph(upright, 1);
  ASSERT_FALSE(a.bytes.empty());
  EXPECT_EQ(a.bytes, b.bytes);
  EXPECT_EQ(b.top, a.top);  // a quarter pixel rounds back to the same row
  const Picture c = firstGlyph(turnedText, 0), d = firstGlyph(turnedText, 1);
  ASSERT_FALSE(c.bytes.empty());
  ASSERT_FALSE(d.bytes.empty());
  EXPECT_NE(c.bytes, d.bytes);
}

// A table the movie registers for its font's name gives the font's glyphs
// their cutoffs once the registration named the font; with the movie's
// override set the built-in table of the name decides (for this name none:
// the default cutoffs), whatever the movie registered.
TEST_F(StaticTextDrawTest, TablesTheMovieRegistersGiveTheCutoffs) {
  // The text's ink as painted (the sum of its coverage); -1 without glyph images.
  auto ink = [&](TextMovie& m, const char* png) {
    DisplayNode* node = DisplayNode::create(gc(), const_cast<CharacterRecord*>(m.text()));
    auto* data = static_cast<StaticTextRenderData*>(renderStaticText(node, quarterPixels(), kScale, 0, false));
    if (!data || !data->run) return int64_t(-1);
    auto surface = paint(data, std::string("static_csm_") + png);
    int64_t sum = 0;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) sum += surface->row32(y)[x] >> 24;
    return sum;
  };
  TextMovie m({record(text_, 240, 60, 340, {0, 0, 0, 255})});
  ASSERT_TRUE(m.ok);
  const int64_t builtin = ink(m, "builtin");
  ASSERT_GT(builtin, 0);
  // Cutoffs of a thin face: full coverage only well inside, none just outside.
  const std::vector<CsmSettingsValues> thin = {{16, 0.9f, -0.1f}};
  ASSERT_TRUE(registerCsmTable(&m.movie, "Nobody", 0, 0, &thin));
  EXPECT_EQ(ink(m, "other_name"), builtin);  // no font of that name: the font keeps its table
  ASSERT_TRUE(registerCsmTable(&m.movie, "DejaVu Sans", 0, 0, &thin));
  const int64_t registered = ink(m, "registered");
  EXPECT_GT(registered, 0);
  EXPECT_LT(registered, builtin * 3 / 4);
  // Under the override the registered entries no longer count.
  m.movie.setAntiAliasOverride(1);
  const int64_t overridden = ink(m, "overridden");
  EXPECT_GT(overridden, registered);
  EXPECT_NE(overridden, builtin);
  m.movie.setAntiAliasOverride(999);
  EXPECT_EQ(ink(m, "registered_again"), registered);
  // Naming the font without a table only makes it choose again.
  ASSERT_TRUE(registerCsmTable(&m.movie, "DejaVu Sans", 0, 0, nullptr));
  EXPECT_EQ(ink(m, "named_again"), registered);
  EXPECT_FALSE(registerCsmTable(nullptr, "DejaVu Sans", 0, 0, &thin));
}

// Texts at the same place and size share their glyph images through the
// font manager's cache; render data holds one reference per glyph until it goes.
TEST_F(StaticTextDrawTest, NodesShareGlyphImages) {
  TextMovie m({record(u"7", 310, 40, 500, {0, 0, 0, 255})});
  ASSERT_TRUE(m.ok);
  DisplayNode* a = DisplayNode::create(gc(), const_cast<CharacterRecord*>(m.text()));
  DisplayNode* b = DisplayNode::create(gc(), const_cast<CharacterRecord*>(m.text()));
  TransformState state = quarterPixels();
  auto* first = static_cast<StaticTextRenderData*>(renderStaticText(a, state, kScale, 0, false));
  // Whole pixels away.
  state.matrix.tx += 3 * kScale;
  state.matrix.ty += 5 * kScale;
  auto* second = static_cast<StaticTextRenderData*>(renderStaticText(b, state, kScale, 0, false));
  ASSERT_TRUE(first && second && first->run && second->run);
  ASSERT_EQ(first->images.size(), 1u);
  // One image: the cache's reference and each text's.
  EXPECT_EQ(first->images[0], second->images[0]);
  EXPECT_EQ(first->images[0]->references(), 3);
  EXPECT_EQ(second->run->glyphs[0].x0 - first->run->glyphs[0].x0, 3);
  EXPECT_EQ(second->run->glyphs[0].y0 - first->run->glyphs[0].y0, 5);
  GlyphCacheValue* image = first->images[0];
  a->setRenderCache(nullptr);
  EXPECT_EQ(image->references(), 2);
  b->setRenderCache(nullptr);
  EXPECT_EQ(image->references(), 1);
}

// Selection records: characters selected and cleared (bad ranges ignored,
// a node redrawn only when a byte changed), the colour kept when the record
// is remade for another length, and the highlight drawn under the glyphs.
TEST_F(StaticTextDrawTest, SelectionRecordsAndTheirHighlight) {
  TextMovie m({record(u"12+34", 480, 60, 580, {0, 0, 0, 255})});
  ASSERT_TRUE(m.ok);
  DisplayNode* node = DisplayNode::create(gc(), const_cast<CharacterRecord*>(m.text()));
  EXPECT_EQ(textSelectionOf(node), nullptr);
  EXPECT_FALSE(isTextSelected(node, 0, 4));
  node->clearFlags(nodeflag::kChanged);
  setTextSelected(node, 5, 1, 2, true);
  const TextSelectionRecord* r = textSelectionOf(node);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->color, 0xFFFFFF00u);
  EXPECT_EQ(r->length, 5);
  EXPECT_EQ(r->selectedCount, 2);
  EXPECT_TRUE(node->flags() & nodeflag::kChanged);
  node->clearFlags(nodeflag::kChanged);
  setTextSelected(node, 5, 1, 2, true);  // nothing changes
  EXPECT_FALSE(node->flags() & nodeflag::kChanged);
  struct Range {
    int32_t first, last;
  };
  for (Range bad : {Range{3, 2}, Range{4, 5}, Range{-1, 1}}) {
    setTextSelected(node, 5, bad.first, bad.last, true);
    EXPECT_EQ(textSelectionOf(node)->selectedCount, 2) << bad.first << ".." << bad.last;
  }
  struct Query {
    int32_t first, last;
    bool selected;
  };
  for (Query q : {Query{0, 0, false}, Query{0, 1, true}, Query{2, 4, true}, Query{3, 4, false}, Query{2, 5, false}})
    EXPECT_EQ(isTextSelected(node, q.first, q.last), q.selected) << q.first << ".." << q.last;
  // The highlight: yellow around the selected "2+" only, under black glyphs.
  auto paintOnWhite = [&](const char* png) {
    node->setRenderCache(nullptr);
    NodeRenderData* data = renderNode(node, quarterPixels(), kScale, 0, false);
    auto surface = CpuBitmapSurface::create(kW, kH, kPixelPremultiplied32);
    RenderContext ctx;
    ctx.setTarget(surface.get(), nullptr, kScale);
    ctx.paintBackground(0xFFFFFF, false);
    EXPECT_TRUE(data && ctx.addEdges(data->edges()));
    ctx.paint();
    rastertest::writePng(*surface, png);
    int32_t yellow = 0, left = kW, right = 0;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x)
        if (surface->row32(y)[x] == 0xFFFFFF00u) ++yellow, left = std::min(left, x), right = std::max(right, x);
    return std::array<int32_t, 3>{yellow, left, right};
  };
  const auto laid = swf::layOutText(staticTextDejaVu(), u"12+34", 480, kDigits);
  auto [yellow, left, right] = paintOnWhite("static_selection");
  EXPECT_GT(yellow, 200);
  // From the second glyph's pen to the fourth's (grown by 32 font units, a twentieth of a pixel here).
  EXPECT_NEAR(left, (60 + laid[0].second) / 20.0, 2);
  EXPECT_NEAR(right, (60 + laid[0].second + laid[1].second + laid[2].second) / 20.0, 2);
  // Another length remakes the record, keeping the colour.
  setTextSelectColor(node, 5, 0xFF00FFFF);
  ensureTextSelection(node, 6);
  EXPECT_EQ(textSelectionOf(node)->color, 0xFF00FFFFu);
  EXPECT_EQ(textSelectionOf(node)->selectedCount, 0);
  setTextSelected(node, 6, 0, 0, true);
  node->clearFlags(nodeflag::kChanged);
  clearTextSelection(node);
  EXPECT_EQ(textSelectionOf(node), nullptr);
  EXPECT_TRUE(node->flags() & nodeflag::kChanged);
  EXPECT_EQ(paintOnWhite("static_selection_cleared")[0], 0);
}

// LCD images (a manager that allows them) paint sub-pixel fringes, red on
// the left edges of black stems and cyan on the right (PNGs looked at).
TEST_F(StaticTextDrawTest, LcdImagesPaintSubPixelFringes) {
  TextMovie m({record(text_, 240, 60, 340, {0, 0, 0, 255})});
  ASSERT_TRUE(m.ok);
  FontManager& manager = staticTextFontManager(m.text());
  std::unique_ptr<CpuBitmapSurface> pictures[2];
  for (uint32_t displayMode : {0u, 1u}) {
    manager.displayMode = displayMode;
    DisplayNode* node = DisplayNode::create(gc(), const_cast<CharacterRecord*>(m.text()));
    auto* data = static_cast<StaticTextRenderData*>(renderStaticText(node, quarterPixels(), kScale, 0, false));
    manager.displayMode = 0;
    ASSERT_TRUE(data && data->run);
    EXPECT_EQ(data->run->glyphs[0].image.format, displayMode ? GlyphImage::kLcd : GlyphImage::kCoverage);
    // On white, where sub-pixels show.
    auto surface = CpuBitmapSurface::create(kW, kH, kPixelPremultiplied32);
    RenderContext ctx;
    ctx.setTarget(surface.get(), nullptr, kScale);
    ctx.paintBackground(0xFFFFFF, false);
    ASSERT_TRUE(ctx.addEdges(data->edges()));
    ctx.paint();
    rastertest::writePng(*surface, displayMode ? "static_images_lcd" : "static_images_grey");
    pictures[displayMode] = std::move(surface);
  }
  double ink[2] = {0, 0};
  int fringes = 0;
  for (int i = 0; i < 2; ++i) {
    for (int32_t y = 0; y < kH; ++y) {
      for (int32_t x = 0; x < kW; ++x) {
        uint32_t p = pictures[i]->row32(y)[x];
        int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        ink[i] += 255 * 3 - r - g - b;
        if (i == 1 && (std::abs(r - g) > 40 || std::abs(g - b) > 40)) ++fringes;
      }
    }
  }
  EXPECT_GT(ink[0], 0);
  // The sub-pixel filter spreads and lightens the stems (0.69 of the grey ink when written).
  EXPECT_GT(ink[1], 0.6 * ink[0]);
  EXPECT_LT(ink[1], 1.1 * ink[0]);
  EXPECT_GT(fringes, 20);
}
#endif

}  // namespace
}  // namespace qz

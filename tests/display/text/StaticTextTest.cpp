// Static text: the records read glyph by glyph, and the glyph outlines
// filled at their places, against the reference library rendering the same
// free font at the same positions.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "display/list/DisplayNode.h"
#include "display/swf/CharacterRecord.h"
#include "display/swf/SwfContent.h"
#include "display/text/StaticText.h"
#include "render/raster/CpuBitmapSurface.h"
#include "render/raster/RenderContext.h"
#include "support/memory/TestGC.h"
#include "support/render/RasterTestSupport.h"
#include "support/swf/SwfBuilder.h"
#include "support/text/ReferenceFace.h"
#include "swf/FontTags.h"

namespace qz {
namespace {

using test::SwfBuilder;
using test::TestPlayerLink;

const std::string kFonts = std::string(QZ_TEXT_TEST_DATA) + "/fonts/";
const std::vector<uint16_t> kDigits = {'+', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '='};

const swf::FontSource& dejaVu() {
  static const swf::FontSource source = swf::readFontSource(kFonts + "DejaVuSans.glyphs");
  return source;
}

// A movie with one DejaVu digit font (id 1, DefineFont3) and the given text (id 2).
struct TextMovie {
  explicit TextMovie(const std::vector<swf::TextRecord>& records, int version = 2,
                     swf::Matrix matrix = swf::Matrix{}) {
    swf::FontTagOptions options;
    swf.tags.tag(75, swf::defineFontBody(1, dejaVu(), options, kDigits));
    swf.tags.tag(version == 2 ? 33 : 11,
                 swf::defineTextBody(2, swf::Rect{0, 4000, -600, 1200}, matrix, records, version));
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
  r.glyphs = swf::layOutText(dejaVu(), text, height, kDigits);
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
    swf.tags.tag(75, swf::defineFontBody(1, dejaVu(), options, kDigits));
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
  const double k = 20480.0 / dejaVu().unitsPerEm;
  SRECT cell;
  ASSERT_TRUE(glyphCellBounds(font, 2, &cell));  // '1'
  EXPECT_EQ(cell.xmin, 0);
  EXPECT_EQ(cell.xmax, std::lround(dejaVu().glyph('1')->advance * k));
  EXPECT_EQ(cell.ymin, -std::lround(dejaVu().ascent * k));
  EXPECT_EQ(cell.ymax, std::lround(dejaVu().descent * k));
  EXPECT_FALSE(glyphCellBounds(font, uint32_t(kDigits.size()), &cell));
  EXPECT_FALSE(glyphCellBounds(m.text(), 0, &cell));
}

TEST(StaticTextTest, HitTestFindsTheGlyphUnderAPoint) {
  // "123" at 24 px from (100, 600) twips; the node's space is the text's.
  TextMovie m({record(u"123", 480, 100, 600, {})});
  ASSERT_TRUE(m.ok);
  const double identity[6] = {1, 0, 0, 1, 0, 0};
  const auto laid = swf::layOutText(dejaVu(), u"123", 480, kDigits);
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
  sameLine.glyphs = swf::layOutText(dejaVu(), u"+3", 480, kDigits);
  swf::TextRecord line2;
  line2.x = 0;
  line2.y = 500 + 480 + 2;  // 2 twips below the last line plus its height
  line2.glyphs = swf::layOutText(dejaVu(), u"=4", 480, kDigits);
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
  source.unitsPerEm = dejaVu().unitsPerEm;
  swf::FontSource::Glyph e = *dejaVu().glyph('e');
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
class StaticTextDrawTest : public test::TestGCFixture {};

// The text drawn through the node's outlines against the reference library
// filling the same unhinted glyphs at the same pen positions.
TEST_F(StaticTextDrawTest, GlyphOutlinesMatchTheReferenceLibrary) {
  constexpr int32_t kW = 240, kH = 64, kScale = 4;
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
  std::vector<uint8_t> ttf = swf::readFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  test::ReferenceFace ref(ttf);
  ASSERT_TRUE(ref.ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string text = u"12+34=46";
    TextMovie m({record(text, c.height, 60, int16_t(c.height + 100), {0, 0, 0, 255})}, 2, c.matrix);
    ASSERT_TRUE(m.ok);
    DisplayNode* node = DisplayNode::create(gc(), const_cast<CharacterRecord*>(m.text()));
    TransformState state;
    TransformState::setIdentity(state, MatrixMode::Fixed16);
    state.matrix.a = state.matrix.d = 0x10000 * kScale / 20;  // twips to quarter pixels
    NodeRenderData* data = renderStaticText(node, state, kScale, 0, false);
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(m.player.aborted);
    auto surface = CpuBitmapSurface::create(kW, kH, kPixelPremultiplied32);
    surface->fill(0);
    RenderContext ctx;
    ctx.setTarget(surface.get(), nullptr, kScale);
    ASSERT_TRUE(ctx.addEdges(data->edges()));
    ctx.paint();
    rastertest::writePng(*surface, std::string("static_") + c.name);
    // The reference: each glyph's unhinted outline at its pen, filled into one coverage canvas.
    std::vector<int> expected(size_t(kW) * kH, 0);
    ASSERT_EQ(FT_Set_Char_Size(ref.face, 0, FT_F26Dot6(std::lround(c.height / 20.0 * c.sx * 64)), 72, 72), 0);
    double penX = 60;
    const auto laid = swf::layOutText(dejaVu(), text, c.height, kDigits);
    for (size_t i = 0; i < text.size(); ++i) {
      ASSERT_EQ(FT_Load_Char(ref.face, text[i], FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
      FT_Outline* outline = &ref.face->glyph->outline;
      // The bitmap's rows run down from y = kH (y up): the baseline at kH - baseline.
      const double baseline = (c.height + 100) / 20.0 * c.sx;
      FT_Outline_Translate(outline, FT_Pos(std::lround(penX / 20.0 * c.sx * 64)),
                           FT_Pos(std::lround((kH - baseline) * 64)));
      std::vector<uint8_t> canvas(size_t(kW) * kH, 0);
      FT_Bitmap bm{};
      bm.rows = kH;
      bm.width = kW;
      bm.pitch = kW;
      bm.buffer = canvas.data();
      bm.num_grays = 256;
      bm.pixel_mode = FT_PIXEL_MODE_GRAY;
      ASSERT_EQ(FT_Outline_Get_Bitmap(ref.library, outline, &bm), 0);
      for (size_t k = 0; k < canvas.size(); ++k) expected[k] = std::min(255, expected[k] + canvas[k]);
      penX += laid[i].second;
    }
    double sum = 0;
    int worst = 0, covered = 0;
    for (int32_t y = 0; y < kH; ++y) {
      for (int32_t x = 0; x < kW; ++x) {
        int ours = int(surface->row32(y)[x] >> 24);
        int theirs = expected[size_t(y) * kW + x];
        sum += std::abs(ours - theirs);
        worst = std::max(worst, std::abs(ours - theirs));
        covered += theirs > 128;
      }
    }
    EXPECT_GT(covered, 100);
    EXPECT_LT(sum / (kW * kH), 3.0) << "worst " << worst;
  }
}
#endif

}  // namespace
}  // namespace qz

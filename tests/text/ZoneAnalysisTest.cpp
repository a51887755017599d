// Alignment zones measured from DejaVu Sans glyphs, against what the
// reference library reads from the same font file: stem edges from the
// glyph's outline points, cap and x height from the tops of its flat
// letters. With the switch on, a font's glyph images are fitted to them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "support/text/GreyPng.h"
#include "support/text/ReferenceFace.h"
#include "swf/FontTags.h"
#include "text/fonts/AdvancedText.h"
#include "text/fonts/ZoneAnalysis.h"


namespace qz {
namespace {

const std::string kZoneFonts = std::string(QZ_TEXT_TEST_DATA) + "/fonts/";
const char* const kSystemFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// DejaVu Sans as DefineFont3 (20480 units per em), all of the source's glyphs.
struct ZoneDejaVuFont {
  explicit ZoneDejaVuFont(const std::vector<uint16_t>& codes = {}) {
    swf::FontSource source = swf::readFontSource(kZoneFonts + "DejaVuSans.glyphs");
    body = swf::defineFontBody(1, source, swf::FontTagOptions{}, codes);
    size_t at = 5 + body[4];
    font.tagCode = EmbeddedFont::kDefineFont3;
    font.flags = body[2];
    font.glyphCount = uint16_t(body[at] | body[at + 1] << 8);
    font.glyphData = body.data() + at + 2;
    font.glyphDataLength = uint32_t(body.size() - at - 2);
  }
  std::vector<uint8_t> body;
  EmbeddedFont font;
};

#if QZ_HAVE_FREETYPE
// The x positions of the two longest vertical edges of a glyph's outline, in
// units of 1024 per em, left first.
std::vector<double> referenceStemEdges(FT_Face face, char16_t code) {
  std::vector<std::pair<double, double>> edges;  // (length, x)
  if (FT_Load_Char(face, code, FT_LOAD_NO_SCALE) != 0) return {};
  const FT_Outline& o = face->glyph->outline;
  int start = 0;
  for (int c = 0; c < o.n_contours; ++c) {
    const int end = o.contours[c];
    for (int i = start; i <= end; ++i) {
      const FT_Vector& p = o.points[i];
      const FT_Vector& q = o.points[i == end ? start : i + 1];
      if (p.x == q.x) edges.emplace_back(std::fabs(double(q.y - p.y)), double(p.x));
    }
    start = end + 1;
  }
  std::sort(edges.begin(), edges.end(), std::greater<>());
  if (edges.size() < 2) return {};
  const double scale = 1024.0 / face->units_per_EM;
  std::vector<double> xs = {edges[0].second * scale, edges[1].second * scale};
  std::sort(xs.begin(), xs.end());
  return xs;
}

struct ZoneStemCase {
  char16_t code;
};

class ZoneStemTest : public ::testing::TestWithParam<ZoneStemCase> {};

TEST_P(ZoneStemTest, ColumnProfilesFindTheStemsTheOutlineHas) {
  std::vector<uint8_t> ttf = swf::readFileBytes(kSystemFace);
  test::ReferenceFace ref(ttf);
  ASSERT_TRUE(ref.ok());
  const char16_t code = GetParam().code;
  std::vector<double> expected = referenceStemEdges(ref.face, code);
  ASSERT_EQ(expected.size(), 2u);
  ZoneDejaVuFont f;
  std::optional<GlyphOutline> o = shapeGlyphOutline(f.font, code);
  ASSERT_TRUE(o);
  // The first two edges from the left.
  EdgeProfile p = measureProfile(*o, ProfileAxis::X, EdgeProfile::kMaxEdges);
  ASSERT_GE(p.count, 2);
  // Within a grid step (the glyph's width over 220 positions).
  const double step = (o->xMax - o->xMin) / 219.0;
  EXPECT_NEAR(p.edges[0], expected[0], step) << char(code);
  EXPECT_NEAR(p.edges[1], expected[1], step) << char(code);
}

INSTANTIATE_TEST_SUITE_P(Table, ZoneStemTest,
                         ::testing::Values(ZoneStemCase{u'L'}, ZoneStemCase{u'l'}, ZoneStemCase{u'I'},
                                           ZoneStemCase{u'E'}, ZoneStemCase{u'F'}));

TEST(ZoneAnalysisTest, ReferenceHeightsMatchTheFontsGlyphs) {
  std::vector<uint8_t> ttf = swf::readFileBytes(kSystemFace);
  test::ReferenceFace ref(ttf);
  ASSERT_TRUE(ref.ok());
  // The tops of the flat-topped "Z" and "z" as the reference library reads them.
  auto top = [&](char16_t code) {
    EXPECT_EQ(FT_Load_Char(ref.face, code, FT_LOAD_NO_SCALE), 0);
    return double(ref.face->glyph->metrics.horiBearingY) * 1024.0 / ref.face->units_per_EM;
  };
  const double capHeight = top(u'Z'), xHeight = top(u'z');
  ASSERT_GT(capHeight, 600);
  ASSERT_GT(xHeight, 400);
  ZoneDejaVuFont f;
  ZoneAnalyser a = analyseFontZones(f.font);
  EXPECT_NEAR(a.capHeight, capHeight, 4);
  EXPECT_NEAR(a.xHeight, xHeight, 4);
  std::vector<double> capStem = referenceStemEdges(ref.face, u'L'), lowerStem = referenceStemEdges(ref.face, u'l');
  ASSERT_EQ(capStem.size(), 2u);
  EXPECT_NEAR(a.capStem, capStem[1] - capStem[0], 4);
  EXPECT_NEAR(a.lowerStem, lowerStem[1] - lowerStem[0], 4);
  // The font has no Devanagari, Hebrew or Thai.
  EXPECT_EQ(a.devanagariHeight, 0);
  EXPECT_EQ(a.hebrewHeight, 0);
  EXPECT_EQ(a.thaiHeight, 0);
}
#endif

TEST(ZoneAnalysisTest, GlyphZonesByCode) {
  ZoneDejaVuFont f;
  ZoneAnalyser a = analyseFontZones(f.font);
  ASSERT_GT(a.capHeight, 0);
  auto zonesOf = [&](uint32_t code) {
    std::optional<GlyphOutline> o = shapeGlyphOutline(f.font, code);
    EXPECT_TRUE(o);
    if (o) o->zoneFlags = 0;
    bool made = o && analyseGlyphZones(a, *o);
    return std::make_pair(made, o ? *o : GlyphOutline{});
  };
  // A capital with a stem: both zones, the Y zone from the baseline to the cap height.
  auto [hasH, h] = zonesOf('H');
  ASSERT_TRUE(hasH);
  EXPECT_EQ(h.zoneFlags, 3u);
  EXPECT_NEAR(decodeZoneFloat(h.zoneWords[0]) * 1024, h.xMin, 3);
  EXPECT_NEAR(decodeZoneFloat(h.zoneWords[2]) * 1024, a.capStem, 3);
  EXPECT_EQ(decodeZoneFloat(h.zoneWords[1]), 0);
  EXPECT_NEAR(decodeZoneFloat(h.zoneWords[3]) * 1024, a.capHeight, 3);
  // A round lower-case letter: the Y zone only, up to the x height.
  auto [hasO, o] = zonesOf('o');
  ASSERT_TRUE(hasO);
  EXPECT_EQ(o.zoneFlags, 2u);
  EXPECT_NEAR(decodeZoneFloat(o.zoneWords[3]) * 1024, a.xHeight, 0.05 * a.xHeight);
  // Punctuation lies outside the table and the listed scripts.
  EXPECT_FALSE(zonesOf('#').first);
}

TEST(ZoneAnalysisTest, AFontWithoutZGetsZonesFromItsGlyphsAlone) {
  ZoneDejaVuFont f({'H', 'L', 'l', 'o'});
  ZoneAnalyser a = analyseFontZones(f.font);
  EXPECT_EQ(a.capHeight, 0);
  EXPECT_EQ(a.xHeight, 0);
  EXPECT_GT(a.capStem, 0);
  std::optional<GlyphOutline> h = shapeGlyphOutline(f.font, 'H');
  ASSERT_TRUE(h);
  ASSERT_TRUE(analyseGlyphZones(a, *h));
  EXPECT_EQ(h->zoneFlags, 3u);
  EXPECT_NEAR(decodeZoneFloat(h->zoneWords[3]) * 1024, h->yMax, 3);
}

TEST(ZoneAnalysisTest, TheSwitchReplacesTheFontsZonesOnceAndChangesItsKey) {
  ZoneDejaVuFont f({'1', '7', 'H', 'L', 'Z', 'l', 'z'});
  const FontKey before = f.font.key();
  GlyphImageRequest r;
  r.font = &f.font;
  r.code = 'H';
  r.draw.x = 10.3f;
  r.draw.y = 20;
  r.draw.pointSize = 13;
  r.draw.gridFit = 1;
  std::vector<uint8_t> plainPixels;
  int plainWidth = 0, plainHeight = 0;
  {
    // Off (the default): the font keeps no zones.
    FontManager manager(10);
    PlacedGlyphImage plain = glyphImage(manager, r);
    ASSERT_NE(plain.image, nullptr);
    plainPixels = plain.image->pixels;
    plainWidth = plain.image->width, plainHeight = plain.image->height;
    plain.image->release();
    EXPECT_FALSE(f.font.zonesAnalysed);
    EXPECT_TRUE(f.font.zones.empty());
  }
  FontManager manager(10);
  manager.automaticZones = true;
  PlacedGlyphImage fitted = glyphImage(manager, r);
  ASSERT_NE(fitted.image, nullptr);
  // Side by side for the eye: unfitted, fitted.
  {
    const fonts::GlyphImage& im = *fitted.image;
    const int w = plainWidth + 2 + im.width, h = std::max<int>(plainHeight, im.height);
    std::vector<uint8_t> both(size_t(w) * h, 0);
    for (int y = 0; y < plainHeight; ++y)
      for (int x = 0; x < plainWidth; ++x) both[size_t(y) * w + x] = plainPixels[size_t(y) * plainWidth + x];
    for (int y = 0; y < im.height; ++y)
      for (int x = 0; x < im.width; ++x) both[size_t(y) * w + plainWidth + 2 + x] = im.pixels[size_t(y) * im.width + x];
    test::writeGreyPng("zones_auto_H.png", w, h, both);
  }
  EXPECT_TRUE(f.font.zonesAnalysed);
  ASSERT_FALSE(f.font.zones.empty());
  EXPECT_TRUE(std::is_sorted(f.font.zones.begin(), f.font.zones.end(),
                             [](const auto& x, const auto& y) { return x.code < y.code; }));
  EXPECT_FALSE(f.font.key() == before);
  // Fitted: the stem's left edge sits on a pixel boundary, so its column is
  // nearly solid where the unfitted glyph at 10.3 spread it over two.
  const fonts::GlyphImage& im = *fitted.image;
  int solid = 0;
  for (int x = 0; x < im.width; ++x) {
    int full = 0;
    for (int y = 0; y < im.height; ++y) full += im.pixels[size_t(y) * im.width + size_t(x)] > 200;
    solid = std::max(solid, full);
  }
  EXPECT_GT(solid, im.height / 2);
  fitted.image->release();
  // Computed once: a second font manager finds the font done.
  std::vector<EmbeddedFont::GlyphZones> zones = f.font.zones;
  FontManager other(10);
  other.automaticZones = true;
  PlacedGlyphImage again = glyphImage(other, r);
  ASSERT_NE(again.image, nullptr);
  again.image->release();
  EXPECT_EQ(f.font.zones.size(), zones.size());
}

}  // namespace
}  // namespace qz

// The distance-field glyph rasteriser and glyph placement: the cutoff ramp
// at edges, winding, LCD fringes, skip runs, zone fitting, and real glyphs
// against the reference library's coverage of the same outlines (PNGs in
// the test's folder for the eye).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/text/GreyPng.h"
#include "support/text/ReferenceFace.h"
#include "swf/FontTags.h"
#include "text/fonts/AdvancedText.h"
#include "text/fonts/EmbeddedFont.h"
#include "text/fonts/GlyphRaster.h"

namespace qz {
namespace {

// A unit-square outline from pixel rectangles (params map 1 unit to 1 pixel).
NormalizedOutline* rectangles(std::vector<std::array<float, 4>> rects, std::vector<bool> clockwise = {}) {
  auto* o = new NormalizedOutline();
  for (size_t i = 0; i < rects.size(); ++i) {
    auto [x0, y0, x1, y1] = rects[i];
    bool cw = i < clockwise.size() && clockwise[i];
    o->elements.push_back({GlyphElement::kMove, x0, y0, 0, 0});
    if (!cw) {
      o->elements.push_back({GlyphElement::kLine, x1, y0, 0, 0});
      o->elements.push_back({GlyphElement::kLine, x1, y1, 0, 0});
      o->elements.push_back({GlyphElement::kLine, x0, y1, 0, 0});
    } else {
      o->elements.push_back({GlyphElement::kLine, x0, y1, 0, 0});
      o->elements.push_back({GlyphElement::kLine, x1, y1, 0, 0});
      o->elements.push_back({GlyphElement::kLine, x1, y0, 0, 0});
    }
    o->elements.push_back({GlyphElement::kLine, x0, y0, 0, 0});
  }
  return o;
}

// Grey coverage at sample (x, y up).
int at(fonts::GlyphImage& img, int x, int y) { return img.row8(img.height - 1 - y)[x]; }

TEST(GlyphRasterTest, CutoffRampAtASquare) {
  std::unique_ptr<NormalizedOutline> square(rectangles({{5, 5, 15, 15}}));
  GlyphRasterParams p;  // cutoffs 0.5 and -0.56
  fonts::GlyphImage img(0, 20, 20);
  rasterizeGlyph(square.get(), p, img);
  EXPECT_EQ(at(img, 5, 10), int(0.56 / 1.06 * 255));  // on the edge: 134
  EXPECT_EQ(at(img, 6, 10), 255);                     // 1 pixel inside
  EXPECT_EQ(at(img, 4, 10), 0);                       // 1 pixel outside
  EXPECT_EQ(at(img, 10, 10), 255);                    // far inside (+1000)
  EXPECT_EQ(at(img, 0, 0), 0);                        // far outside (-1000)
  EXPECT_EQ(at(img, 5, 5), 134);                      // a corner: distance 0 too
  // Equal cutoffs: a step.
  p.insideCutoff = p.outsideCutoff = -0.25f;
  rasterizeGlyph(square.get(), p, img);
  EXPECT_EQ(at(img, 5, 10), 255);
  EXPECT_EQ(at(img, 4, 10), 0);
  // A band of width 0 takes no sample: a sample exactly on the edge stays far outside.
  p.insideCutoff = p.outsideCutoff = 0;
  rasterizeGlyph(square.get(), p, img);
  EXPECT_EQ(at(img, 5, 10), 0);
  EXPECT_EQ(at(img, 6, 10), 255);
}

TEST(GlyphRasterTest, WindingKeepsHolesAndOverlaps) {
  GlyphRasterParams p;
  fonts::GlyphImage img(0, 30, 30);
  // A hole: the inner contour runs the other way.
  std::unique_ptr<NormalizedOutline> ring(rectangles({{2, 2, 28, 28}, {10, 10, 20, 20}}, {false, true}));
  rasterizeGlyph(ring.get(), p, img);
  EXPECT_EQ(at(img, 5, 15), 255);
  EXPECT_EQ(at(img, 15, 15), 0);
  // Two overlapping squares of the same direction stay covered where they meet.
  std::unique_ptr<NormalizedOutline> overlap(rectangles({{2, 2, 18, 18}, {10, 10, 28, 28}}));
  rasterizeGlyph(overlap.get(), p, img);
  EXPECT_EQ(at(img, 14, 14), 255);
  EXPECT_EQ(at(img, 25, 25), 255);
  EXPECT_EQ(at(img, 25, 5), 0);
}

TEST(GlyphRasterTest, CurvesFlattenAndStraightCurvesAreLines) {
  GlyphRasterParams p;
  std::unique_ptr<NormalizedOutline> lines(rectangles({{4, 4, 16, 16}}));
  std::unique_ptr<NormalizedOutline> curves(rectangles({{4, 4, 16, 16}}));
  // The bottom edge as a curve whose control point lies on the chord.
  curves->elements[1] = {GlyphElement::kQuad, 16, 4, 10, 4};
  fonts::GlyphImage a(0, 20, 20), b(0, 20, 20);
  rasterizeGlyph(lines.get(), p, a);
  rasterizeGlyph(curves.get(), p, b);
  EXPECT_EQ(a.pixels, b.pixels);
  // A bulging curve covers more than its chord.
  curves->elements[1] = {GlyphElement::kQuad, 16, 4, 10, -4};
  rasterizeGlyph(curves.get(), p, b);
  EXPECT_EQ(at(b, 10, 1), 255);
  EXPECT_EQ(at(a, 10, 1), 0);
}

TEST(GlyphRasterTest, LcdFringesFollowTheFilterStrength) {
  std::unique_ptr<NormalizedOutline> stem(rectangles({{4.2f, 0, 9.4f, 20}}));
  for (float strength : {0.5f, 1.0f}) {
    GlyphRasterParams p;
    p.layout = 1;
    p.filterStrength = strength;
    fonts::GlyphImage img(1, 14, 20);
    rasterizeGlyph(stem.get(), p, img);
    int fringes = 0;
    for (int x = 0; x < 14; ++x) {
      uint32_t px = img.row32(10)[x];
      if (!(px >> 24)) continue;
      int r = (px >> 16) & 255, g = (px >> 8) & 255, b = px & 255;
      int y = int(0.299f * r) + int(0.587f * g) + int(0.114f * b);
      int deviation = std::abs(r - y) + std::abs(g - y) + std::abs(b - y);
      if (strength == 1.0f) {
        EXPECT_TRUE(r == g && g == b) << x;  // grey
      } else {
        EXPECT_LE(deviation, 32 + 2) << x;
        fringes += deviation > 0;
      }
    }
    if (strength == 0.5f) {
      EXPECT_GT(fringes, 0);
    }
  }
}

TEST(GlyphRasterTest, SkipRunsAndEmptyImages) {
  fonts::GlyphImage img(1, 4, 1);
  img.row32(0)[2] = 0xFF123456;
  encodeSkipRuns(img);
  EXPECT_EQ(img.row32(0)[0] >> 24, 1u);
  EXPECT_EQ(img.row32(0)[1] >> 24, 0u);
  EXPECT_EQ(img.row32(0)[2], 0x00123456u);
  EXPECT_EQ(img.row32(0)[3] >> 24, 255u);
  // Packed for the glyph runs: a skip word stands for its run.
  const uint32_t before[4] = {img.row32(0)[0], img.row32(0)[1], img.row32(0)[2], img.row32(0)[3]};
  packSkipRuns(img);
  EXPECT_EQ(img.row32(0)[0], before[0]);
  EXPECT_EQ(img.row32(0)[1], before[2]);
  EXPECT_EQ(img.row32(0)[2], before[3]);
  EXPECT_EQ(img.row32(0)[3], 0u);
  // Rows of 300 empty pixels and one covered in the middle: runs longer than 256 take two words.
  fonts::GlyphImage wide(1, 601, 2);
  wide.row32(1)[300] = 0xFF000100;
  encodeSkipRuns(wide);
  packSkipRuns(wide);
  for (int32_t r = 0; r < 2; ++r) {
    std::vector<uint32_t> pixels;  // decoded as the glyph runs read them
    const uint32_t* w = wide.row32(r);
    for (int32_t i = 0; int32_t(pixels.size()) < wide.width; ++i) {
      if (w[i] < 0x1000000u) pixels.push_back(w[i]);
      else pixels.resize(pixels.size() + (w[i] >> 24) + 1, 0);
    }
    pixels.resize(size_t(wide.width));
    for (int32_t x = 0; x < wide.width; ++x) EXPECT_EQ(pixels[size_t(x)], r == 1 && x == 300 ? 0x100u : 0u) << x;
  }
  fonts::GlyphImage empty(0, 0, 5);
  std::unique_ptr<NormalizedOutline> square(rectangles({{0, 0, 1, 1}}));
  rasterizeGlyph(square.get(), GlyphRasterParams{}, empty);
  EXPECT_TRUE(empty.pixels.empty());
  EXPECT_EQ(fonts::GlyphImage(1, 10, 3).byteSize(), 10u * 3 * 4 + 48 + 32);
}

// The rasteriser keeps its working grids between glyphs and each glyph puts back only what it wrote: a
// glyph's pixels must not depend on what the thread drew before, whatever the sizes, modes and the bytes
// the image held (each image starts as other garbage). Every glyph alone on a fresh thread is the reference.
TEST(GlyphRasterTest, AGlyphDrawsTheSameWhateverWasDrawnBefore) {
  struct Job {
    std::array<float, 4> outer, inner;  // a ring: inner contour the other way
    float scale, dx;
    uint32_t layout, hinting;
    uint16_t width, height;
  };
  const Job jobs[] = {
      {{2, 2, 28, 40}, {9, 9, 21, 30}, 1.0f, 0.3f, 0, 0, 31, 43},      // large grey: listed samples
      {{1, 1, 6, 9}, {2.5f, 3, 4.5f, 6}, 1.0f, 0.1f, 0, 0, 8, 11},    // small grey: every sample
      {{1, 1, 60, 50}, {20, 10, 40, 30}, 1.0f, 0.0f, 0, 0, 62, 52},    // larger still
      {{1, 1, 9, 12}, {3, 4, 6, 8}, 1.0f, 0.2f, 1, 0, 11, 14},         // LCD
      {{2, 2, 28, 40}, {9, 9, 21, 30}, 0.5f, 0.4f, 0, 0, 17, 23},      // the first again, smaller
      {{1, 1, 40, 30}, {10, 10, 20, 20}, 1.0f, 0.0f, 0, 3, 42, 32},    // stem hinted
      {{-30, -5, 80, 60}, {0, 0, 20, 20}, 1.0f, 0.0f, 0, 0, 40, 40},   // beyond the image on every side
  };
  auto draw = [](const Job& j, uint8_t garbage) {
    std::unique_ptr<NormalizedOutline> ring(rectangles({j.outer, j.inner}, {false, true}));
    GlyphRasterParams p;
    p.a = p.d = j.scale;
    p.tx = j.dx;
    p.layout = j.layout;
    p.hintingMode = j.hinting;
    p.pixelsPerEm = 40;
    fonts::GlyphImage img(uint16_t(j.layout), j.width, j.height);
    std::fill(img.pixels.begin(), img.pixels.end(), garbage);
    rasterizeGlyph(ring.get(), p, img);
    return img.pixels;
  };
  std::vector<std::vector<uint8_t>> alone;
  for (const Job& j : jobs) std::thread([&] { alone.push_back(draw(j, 0xA5)); }).join();
  // Forward, backward and each after every other, all on one thread.
  std::thread([&] {
    const size_t n = std::size(jobs);
    for (int pass = 0; pass < 2; ++pass)
      for (size_t k = 0; k < n; ++k) {
        const size_t i = pass == 0 ? k : n - 1 - k;
        EXPECT_EQ(draw(jobs[i], 0x5A), alone[i]) << "pass " << pass << ", job " << i;
      }
    for (size_t a = 0; a < n; ++a)
      for (size_t b = 0; b < n; ++b) {
        draw(jobs[a], 0);
        EXPECT_EQ(draw(jobs[b], 0xFF), alone[b]) << "job " << b << " after " << a;
      }
  }).join();
  // Every image has ink and space.
  for (size_t i = 0; i < alone.size(); ++i) {
    EXPECT_NE(std::count(alone[i].begin(), alone[i].end(), alone[i][0]), std::ptrdiff_t(alone[i].size())) << i;
  }
}

// Grey images of many samples are read through the marks of the samples a distance was written to; fewer
// samples take every one in turn. The bottom rows of a short and a tall image of the same outline are the
// same samples, so both ways must give the same pixels (runs wider than a word of marks included).
TEST(GlyphRasterTest, MarkedSamplesGiveWhatEverySampleGives) {
  std::unique_ptr<NormalizedOutline> o(rectangles({{3.3f, 0.6f, 170.6f, 3.4f}, {70.2f, 1.2f, 140.7f, 2.8f}}, {false, true}));
  // A slanted triangle and a curve across the rows too.
  o->elements.push_back({GlyphElement::kMove, 10.5f, -2, 0, 0});
  o->elements.push_back({GlyphElement::kLine, 60.2f, 2.9f, 0, 0});
  o->elements.push_back({GlyphElement::kQuad, 12.1f, 3.7f, 30, 9});
  o->elements.push_back({GlyphElement::kLine, 10.5f, -2, 0, 0});
  GlyphRasterParams p;
  p.tx = 0.25f;
  fonts::GlyphImage shorter(0, 200, 4), taller(0, 200, 9);  // 800 and 1800 samples
  rasterizeGlyph(o.get(), p, shorter);
  rasterizeGlyph(o.get(), p, taller);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 200; ++x) ASSERT_EQ(at(taller, x, y), at(shorter, x, y)) << x << ", " << y;
  EXPECT_EQ(at(shorter, 150, 2), 255);
  EXPECT_EQ(at(shorter, 100, 2), 0);  // the hole
  EXPECT_EQ(at(shorter, 185, 2), 0);
}

// A segment reaching past every column an int holds (a point at x = 3e9) once made a column count that
// overflowed and a row walk billions of samples long, far outside the grid. It is left out now; the
// rest of the outline draws: the vertical edge at x = 2 keeps its edge value. Grey with every sample
// and with marked samples, and LCD.
TEST(GlyphRasterTest, ASegmentPastEveryColumnIsLeftOut) {
  NormalizedOutline o;
  o.elements = {{GlyphElement::kMove, 2, 2, 0, 0},
                {GlyphElement::kLine, 3e9f, 3, 0, 0},
                {GlyphElement::kLine, 2, 8, 0, 0},
                {GlyphElement::kLine, 2, 2, 0, 0}};
  for (uint32_t layout : {0u, 1u})
    for (uint16_t side : {uint16_t(12), uint16_t(40)}) {
      SCOPED_TRACE(testing::Message() << "layout " << layout << ", side " << side);
      GlyphRasterParams p;
      p.layout = layout;
      fonts::GlyphImage img(uint16_t(layout), side, side);
      rasterizeGlyph(&o, p, img);
      if (layout == 0) {
        for (int y = 2; y <= 8; ++y) EXPECT_EQ(at(img, 2, y), 134) << y;
      }
    }
}

TEST(GlyphRasterTest, ZoneFittingScalesZonesToWholePixels) {
  NormalizedOutline o;
  o.emSize = 1.0f;
  o.scale = 1.0f / 1024;
  o.zoneFlags = 3;
  o.zones[2] = 0.3f;   // X zone width
  o.zones[3] = 0.52f;  // Y zone height
  GlyphDrawParams d;
  d.pointSize = 10;  // 10 pixels per em at 72 dpi
  d.gridFit = 1;
  GlyphPlacement p = GlyphPlacement::setup(o, d, true);
  EXPECT_NEAR(p.params.a * 0.3f, 3.0f, 1e-4);   // the X zone exactly 3 pixels
  EXPECT_NEAR(p.params.d * 0.52f, 6.0f, 1e-4);  // 5.2 rounds up (+0.8) to 6
  EXPECT_EQ(p.summary[0] & 0x31, 0x31u);
  // Rotated: no fitting, no hinting.
  d.rotation = 0.5f;
  d.gridFit = 3;
  GlyphPlacement r = GlyphPlacement::setup(o, d, true);
  EXPECT_EQ(r.params.hintingMode, 0u);
  EXPECT_EQ(r.summary[0] & 1, 0u);
  // Sub-pixel fitting with LCD: the zone edge lands on a third of a pixel.
  o.zoneFlags = 1;
  o.zones[0] = 0.1f;
  d.rotation = 0;
  d.gridFit = 2;
  d.displayMode = 1;
  d.x = 3.27f;
  GlyphPlacement s = GlyphPlacement::setup(o, d, true);
  float edge = s.params.a * (o.zones[0] * o.emSize + o.xOffset) + s.params.tx + float(s.x0) + 0.5f;
  EXPECT_NEAR(edge * 3, std::nearbyint(edge * 3), 0.02f) << edge;
  EXPECT_LE(s.lcdPhase, 2);
}

#if QZ_HAVE_FREETYPE
// Glyphs of a real font through outline, placement and rasteriser, against the
// reference library's area coverage of the same unhinted outline at the same place.
TEST(GlyphRasterTest, RealGlyphsAgainstTheReferenceLibrary) {
  const std::string fonts = std::string(QZ_TEXT_TEST_DATA) + "/fonts/";
  swf::FontSource source = swf::readFontSource(fonts + "DejaVuSans.glyphs");
  swf::FontTagOptions options;
  std::vector<uint8_t> body = swf::defineFontBody(1, source, options);
  size_t at = 5 + body[4];
  EmbeddedFont font;
  font.tagCode = 75;
  font.flags = body[2];
  font.glyphCount = uint16_t(body[at] | body[at + 1] << 8);
  font.glyphData = body.data() + at + 2;
  font.glyphDataLength = uint32_t(body.size() - at - 2);
  std::vector<uint8_t> ttf = swf::readFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  test::ReferenceFace ref(ttf);
  ASSERT_TRUE(ref.ok());
  for (float pixels : {12.0f, 24.0f, 72.0f}) {
    for (uint32_t code : {uint32_t('8'), uint32_t('a'), uint32_t('W'), uint32_t('%'), uint32_t(0xD7)}) {
      SCOPED_TRACE(testing::Message() << pixels << " px, code " << code);
      std::optional<GlyphOutline> outline = shapeGlyphOutline(font, code);
      ASSERT_TRUE(outline.has_value());
      std::unique_ptr<NormalizedOutline> n(normalizeOutline(*outline));
      GlyphDrawParams d;
      d.x = 10.3f;
      d.y = 7.6f;
      d.pointSize = pixels;
      // Edges as the reference draws them: coverage 0.5 at the outline.
      d.insideCutoff = 0.5f;
      d.outsideCutoff = -0.5f;
      GlyphPlacement place = GlyphPlacement::setup(*n, d, true);
      fonts::GlyphImage img(0, place.width, place.height);
      rasterizeGlyph(n.get(), place.params, img);
      ASSERT_EQ(FT_Set_Char_Size(ref.face, 0, FT_F26Dot6(std::lround(pixels * 64)), 72, 72), 0);
      ASSERT_EQ(FT_Load_Char(ref.face, code, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
      FT_Outline* o = &ref.face->glyph->outline;
      // Our image's bottom-left corner is (x0, y0) in y-up pixels.
      FT_Outline_Translate(o, FT_Pos(std::lround((d.x - place.x0) * 64)), FT_Pos(std::lround((d.y - place.y0) * 64)));
      std::vector<uint8_t> canvas(size_t(img.width) * img.height, 0);
      FT_Bitmap bm{};
      bm.rows = img.height;
      bm.width = img.width;
      bm.pitch = img.width;
      bm.buffer = canvas.data();
      bm.num_grays = 256;
      bm.pixel_mode = FT_PIXEL_MODE_GRAY;
      ASSERT_EQ(FT_Outline_Get_Bitmap(ref.library, o, &bm), 0);
      double sum = 0, covered = 0;
      int worst = 0;
      for (size_t i = 0; i < canvas.size(); ++i) {
        int diff = std::abs(int(img.pixels[i]) - int(canvas[i]));
        sum += diff;
        covered += canvas[i] / 255.0;
        worst = std::max(worst, diff);
      }
      // The mean difference per covered pixel: edges differ (distance ramp
      // against area), interiors and far outsides agree.
      EXPECT_LT(sum / 255.0 / std::max(1.0, covered), 0.12) << "worst " << worst;
      if (code == '8') {
        // Ours on the left, the reference's on the right.
        std::vector<uint8_t> both;
        for (int y = 0; y < img.height; ++y) {
          both.insert(both.end(), img.row8(y), img.row8(y) + img.width);
          both.insert(both.end(), canvas.begin() + y * img.width, canvas.begin() + (y + 1) * img.width);
        }
        test::writeGreyPng("glyph_8_" + std::to_string(int(pixels)) + "px.png", img.width * 2, img.height, both);
      }
    }
  }
}
#endif

// A counter-clockwise bar from (x0, y0) to (x1, y1), as elements.
std::vector<GlyphElement> bar(float x0, float y0, float x1, float y1) {
  return {{GlyphElement::kMove, x0, y0, 0, 0}, {GlyphElement::kLine, x1, y0, 0, 0},
          {GlyphElement::kLine, x1, y1, 0, 0}, {GlyphElement::kLine, x0, y1, 0, 0},
          {GlyphElement::kLine, x0, y0, 0, 0}};
}

struct StemCase {
  float lo, hi, pixelsPerUnit;
  float wantLo, wantHi;
};

class StemHintTest : public ::testing::TestWithParam<StemCase> {};

// A horizontal bar's edges and a vertical one's, both ways: the first edge
// on a pixel boundary (half way between samples), thin stems widened.
TEST_P(StemHintTest, StemEdgesMoveToPixelBoundaries) {
  const StemCase& c = GetParam();
  std::vector<GlyphElement> h = bar(2, c.lo, 40, c.hi);
  ASSERT_TRUE(hintStems(h, c.pixelsPerUnit));
  EXPECT_NEAR(h[0].y, c.wantLo, 1e-4);
  EXPECT_NEAR(h[2].y, c.wantHi, 1e-4);
  EXPECT_EQ(h[0].x, 2);  // the bar's ends are no stem: they stay
  EXPECT_EQ(h[1].x, 40);
  EXPECT_EQ(h[4].y, h[0].y);  // the closing point moves with the first
  std::vector<GlyphElement> v = bar(c.lo, 2, c.hi, 40);
  ASSERT_TRUE(hintStems(v, c.pixelsPerUnit));
  EXPECT_NEAR(v[0].x, c.wantLo, 1e-4);
  EXPECT_NEAR(v[1].x, c.wantHi, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Table, StemHintTest,
                         ::testing::Values(StemCase{10.3f, 11.1f, 30, 10.5f, 11.5f},   // widened to a pixel
                                           StemCase{10.3f, 10.9f, 22, 10.5f, 11.3f},   // 0.6 to 0.8
                                           StemCase{10.3f, 10.9f, 30, 10.5f, 11.5f},   // 0.6 to 1
                                           StemCase{10.3f, 10.9f, 14, 10.5f, 11.1f},   // 0.6 kept
                                           StemCase{10.7f, 12.9f, 30, 10.5f, 12.7f},   // wide: width kept
                                           StemCase{10.3f, 14.3f, 30, 10.3f, 14.3f})); // beyond 0.1 x 30: no stem

TEST(GlyphRasterTest, StemHintingMovesOtherPointsWithTheirContour) {
  // A bar with a point off its left end, half way between its edges.
  std::vector<GlyphElement> e = {{GlyphElement::kMove, 2, 10.3f, 0, 0},  {GlyphElement::kLine, 40, 10.3f, 0, 0},
                                 {GlyphElement::kLine, 40, 11.1f, 0, 0}, {GlyphElement::kLine, 2, 11.1f, 0, 0},
                                 {GlyphElement::kLine, 0, 10.7f, 0, 0},  {GlyphElement::kLine, 2, 10.3f, 0, 0}};
  ASSERT_TRUE(hintStems(e, 30));
  EXPECT_NEAR(e[0].y, 10.5f, 1e-4);
  EXPECT_NEAR(e[3].y, 11.5f, 1e-4);
  EXPECT_NEAR(e[4].y, 11.0f, 1e-4);  // moved 0.3: between the moves of 0.2 and 0.4
  EXPECT_EQ(e[4].x, 0);
  // Degenerate input.
  std::vector<GlyphElement> bad = bar(0, 0, 1, std::nanf(""));
  EXPECT_FALSE(hintStems(bad, 30));
}

// An ideograph-like glyph (a frame with a cross) at a fraction of a pixel:
// with stem hinting every bar is a run of solid rows or columns.
TEST(GlyphRasterTest, StemHintingDrawsIdeographBarsSolid) {
  // Thin bars in a 1024-unit em, placed at 24 pixels: about 0.9 pixel each.
  GlyphOutline o;
  o.xMin = 100, o.yMin = 0, o.xMax = 900, o.yMax = 800;
  auto add = [&o](float x0, float y0, float x1, float y1) {
    for (const GlyphElement& e : bar(x0, y0, x1, y1)) o.elements.push_back(e);
  };
  add(100, 0, 900, 38);      // bottom
  add(100, 762, 900, 800);   // top
  add(100, 381, 900, 419);   // middle
  add(100, 38, 138, 762);    // left
  add(862, 38, 900, 762);    // right
  add(481, 38, 519, 762);    // centre
  std::unique_ptr<NormalizedOutline> n(normalizeOutline(o));
  GlyphDrawParams d;
  d.x = 3.37f;
  d.y = 2.61f;
  d.pointSize = 24;
  d.gridFit = 3;
  GlyphPlacement hinted = GlyphPlacement::setup(*n, d, true);
  EXPECT_EQ(hinted.params.hintingMode, 3u);
  d.gridFit = 1;
  GlyphPlacement plain = GlyphPlacement::setup(*n, d, true);
  fonts::GlyphImage a(0, hinted.width, hinted.height), b(0, plain.width, plain.height);
  rasterizeGlyph(n.get(), hinted.params, a);
  rasterizeGlyph(n.get(), plain.params, b);
  std::vector<uint8_t> both(size_t(a.width + 2 + b.width) * std::max(a.height, b.height), 0);
  const int w = a.width + 2 + b.width;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) both[size_t(y) * w + x] = a.row8(y)[x];
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x) both[size_t(y) * w + a.width + 2 + x] = b.row8(y)[x];
  test::writeGreyPng("stem_hinting.png", w, std::max(a.height, b.height), both);
  // Grey levels in the middle band (neither solid nor empty): hinting leaves far fewer.
  auto partial = [](const fonts::GlyphImage& im) {
    int n = 0;
    for (uint8_t v : im.pixels) n += v > 40 && v < 215;
    return n;
  };
  EXPECT_GT(partial(b), 2 * partial(a));
  // Every row of the hinted image is mostly solid or mostly empty.
  int solidRows = 0;
  for (int y = 0; y < a.height; ++y) {
    int full = 0;
    for (int x = 0; x < a.width; ++x) full += a.row8(y)[x] >= 215;
    solidRows += full > a.width / 2;
  }
  EXPECT_EQ(solidRows, 3);
}

TEST(GlyphRasterTest, IdeographsAndHiraganaTakeStemHinting) {
  for (uint32_t c : {0x4E00u, 0x9FA5u, 0x3042u, 0x3005u, 0x3400u, 0xF900u, 0x20000u}) EXPECT_TRUE(isHanOrHiragana(c)) << c;
  for (uint32_t c : {0x41u, 0x30A2u /* katakana */, 0xAC00u /* hangul */, 0x3000u, 0x3099u}) EXPECT_FALSE(isHanOrHiragana(c)) << c;
}

struct ReuseCase {
  uint32_t gridFit, displayMode;
  float rotation;
  bool halfPixel;
};

class PlacementReuseTest : public ::testing::TestWithParam<ReuseCase> {};

// A cached image's summary places it at another origin where placing the
// outline again would: the same pixel origin and phase, without the outline.
TEST_P(PlacementReuseTest, TheSummaryPlacesLikeTheOutline) {
  const ReuseCase& c = GetParam();
  std::unique_ptr<NormalizedOutline> n(rectangles({{0.2f, 0.1f, 0.35f, 0.8f}, {0.5f, 0.1f, 0.65f, 0.8f}}));
  n->emSize = 0.7f;
  n->scale = 0.7f / 1024;
  n->xOffset = 0.05f, n->yOffset = 0.1f;
  n->zoneFlags = 3;
  n->zones[0] = 0.2f, n->zones[2] = 0.21f, n->zones[1] = 0, n->zones[3] = 0.7f;
  GlyphDrawParams d;
  d.pointSize = 13;
  d.gridFit = c.gridFit;
  d.displayMode = c.displayMode;
  d.rotation = c.rotation;
  for (float fx : {0.0f, 0.13f, 0.4f, 0.77f}) {
    d.x = 10 + fx, d.y = 20 + fx / 2;
    const GlyphPlacement first = GlyphPlacement::setup(*n, d, c.halfPixel);
    for (float dx : {0.0f, 1.0f, 37.0f, -5.0f}) {
      GlyphDrawParams moved = d;
      moved.x += dx, moved.y -= 2 * dx;
      const GlyphPlacement again = GlyphPlacement::setup(*n, moved, c.halfPixel);
      const GlyphPlacement::Reused reused = GlyphPlacement::reuse(moved, first.summary, c.halfPixel);
      EXPECT_EQ(reused.x0, again.x0) << fx << " " << dx;
      EXPECT_EQ(reused.y0, again.y0) << fx << " " << dx;
      EXPECT_EQ(reused.lcdPhase, again.lcdPhase) << fx << " " << dx;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, PlacementReuseTest,
                         ::testing::Values(ReuseCase{0, 0, 0, true}, ReuseCase{1, 0, 0, true}, ReuseCase{1, 0, 0, false},
                                           ReuseCase{2, 0, 0, true}, ReuseCase{2, 1, 0, true}, ReuseCase{1, 1, 0, false},
                                           ReuseCase{0, 0, 0.3f, true}, ReuseCase{0, 0, 1.5707964f, false}));

}  // namespace
}  // namespace qz

// Glyph runs: text images painted by glyph fills, against cairo masking the
// same colours with the same coverage (and painting the same colour
// images), the gamma-space and sub-pixel mixes on chosen values, glyphs
// that must be skipped, and frames that stay identical across bands.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "render/driver/RenderWorkerPool.h"
#include "render/raster/CpuBitmapSurface.h"
#include "render/raster/GlyphRun.h"
#include "render/raster/RenderContext.h"
#include "support/render/RasterTestSupport.h"

namespace qz {
namespace {

using namespace rastertest;

std::unique_ptr<CpuBitmapSurface> glyphRunSurface(int w, int h, uint32_t fill = 0) {
  auto s = CpuBitmapSurface::create(w, h, kPixelPremultiplied32);
  s->fill(fill);
  return s;
}

// An opaque background under everything, then the run.
void paintRun(CpuBitmapSurface* s, GlyphRun& run, bool lcd, uint32_t background, int scale,
              RenderWorkerPool* pool = nullptr) {
  RenderContext ctx;
  ctx.setTarget(s, nullptr, scale);
  ctx.workerPool = pool;
  ctx.parallelMinPixels = 0;
  FillStyle bg = solidFill(background);
  std::vector<EdgeRecord> bgEdges;
  if (background >> 24) {
    appendEdges(bgEdges, {{0, 0}, {double(s->width()), 0}, {double(s->width()), double(s->height())},
                          {0, double(s->height())}},
                scale, &bg, kRuleNonZero);
    ASSERT_TRUE(ctx.addEdges(chain(bgEdges)));
  }
  FillStyle text;
  setGlyphRunFill(text, &run, lcd);
  EdgeRecord box[2];
  ASSERT_TRUE(glyphRunEdges(run, &text, scale, box));
  ASSERT_TRUE(ctx.addEdges(box));
  ctx.paint();
}

GlyphEntry coverageGlyph(int x, int y, int w, int h, uint32_t argb, const std::vector<uint8_t>& bytes) {
  GlyphEntry g;
  g.x0 = x, g.y0 = y, g.argb = argb;
  g.image.format = GlyphImage::kCoverage;
  g.image.width = w, g.image.height = h, g.image.stride = w;
  g.image.data = bytes.data();
  return g;
}

TEST(GlyphRunTest, CoverageAndColourImagesAgreeWithCairo) {
  const int W = 40, H = 24;
  std::mt19937 rng(3);
  struct Img {
    bool colour;
    int x, y, w, h;
    uint32_t argb;
    std::vector<uint8_t> bytes;
  };
  std::vector<Img> imgs = {{false, 2, 3, 12, 14, 0xFF000000, {}},  {false, 9, 6, 10, 10, 0xFFD02010, {}},
                           {false, 20, 2, 9, 18, 0x8000A0FF, {}},  {true, 26, 8, 11, 12, 0, {}},
                           {false, 30, 12, 8, 10, 0xC0108040, {}}};
  for (Img& im : imgs) {
    im.bytes.resize(size_t(im.w * im.h * (im.colour ? 4 : 1)));
    if (!im.colour) {
      for (uint8_t& b : im.bytes) b = uint8_t(rng() % 4 == 0 ? 0 : rng() % 3 == 0 ? 255 : rng());
    } else {
      for (size_t i = 0; i < im.bytes.size(); i += 4) {
        uint32_t a = rng() & 0xff, v = a << 24;
        for (int k = 0; k < 3; k++) v |= (a ? uint32_t(rng() % (a + 1)) : 0) << (8 * k);
        std::memcpy(&im.bytes[i], &v, 4);
      }
    }
  }
  GlyphRun run;
  std::string job = "glyphs " + std::to_string(W) + " " + std::to_string(H) + " FFF0F0E0\n";
  for (const Img& im : imgs) {
    GlyphEntry g = coverageGlyph(im.x, im.y, im.w, im.h, im.argb, im.bytes);
    char head[64];
    if (im.colour) {
      g.image.format = GlyphImage::kColor;
      g.image.stride = 4 * im.w;
      std::snprintf(head, sizeof head, "color %d %d %d %d", im.x, im.y, im.w, im.h);
      job += head;
      for (size_t i = 0; i < im.bytes.size(); i += 4) {
        uint32_t v;
        std::memcpy(&v, &im.bytes[i], 4);
        std::snprintf(head, sizeof head, " %08X", v);
        job += head;
      }
    } else {
      std::snprintf(head, sizeof head, "coverage %d %d %d %d %08X", im.x, im.y, im.w, im.h, im.argb);
      job += head;
      for (uint8_t b : im.bytes) job += " " + std::to_string(b);
    }
    job += "\n";
    run.glyphs.push_back(g);
  }
  auto s = glyphRunSurface(W, H);
  paintRun(s.get(), run, false, 0xFFF0F0E0, 4);
  writePng(*s, "glyphs_cairo");
  std::vector<double> ref = runReference(job);
  ASSERT_EQ(ref.size(), size_t(W * H * 4)) << "cairo reference did not run";
  int worst = 0;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      uint32_t p = s->row32(y)[x];
      int got[4] = {int(p >> 24), int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)};
      for (int k = 0; k < 4; k++) worst = std::max(worst, std::abs(got[k] - int(ref[size_t((y * W + x) * 4 + k)])));
    }
  // 8-bit rounding per composited glyph (1/256 against 1/255).
  EXPECT_LE(worst, 3);
}

// Chosen mixes: plain coverage, coverage mixed in gamma space over opaque
// pixels, and sub-pixel coverage in each phase, with run-length gaps.
TEST(GlyphRunTest, GammaAndSubPixelMixes) {
  const std::vector<uint8_t> half = {128};
  struct Case {
    const char* name;
    uint8_t gamma;
    uint32_t background;
    uint32_t want;
  } cases[] = {
      // Black at half coverage over white: 127 in plain sums, 173 in gamma space.
      {"plain", 0, 0xFFFFFFFF, 0xFF7F7F7F},
      {"gamma", 1, 0xFFFFFFFF, 0xFFADADAD},
      // Over a transparent pixel gamma mixing does not apply: a valid premultiplied pixel.
      {"gamma_over_transparent", 1, 0x00000000, 0x80000000},
  };
  for (const Case& c : cases) {
    GlyphRun run;
    run.glyphs.push_back(coverageGlyph(1, 1, 1, 1, 0xFF000000, half));
    run.glyphs.back().gammaBlend = c.gamma;
    auto s = glyphRunSurface(3, 3);
    paintRun(s.get(), run, false, c.background, 2);
    EXPECT_EQ(s->row32(1)[1], c.want) << c.name;
  }
  // LCD: words of one row; 0x02000000 stands for three empty pixels.
  const uint32_t words[] = {0x00FF0000, 0x02000000, 0x0000FF00, 0x000000FF};
  struct Lcd {
    uint8_t phase;
    uint32_t want[7];  // pixels x = 1 .. 7 of row 0
  } lcds[] = {
      // Phase 0: each word is its own pixel's red, green, blue.
      {0, {0xFF00FFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF00FF, 0xFFFFFF00, 0xFFFFFFFF}},
      // Phase 1: red comes from the previous word's blue; the last blue spills into one more pixel.
      {1, {0xFFFF00FF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFF00, 0xFFFFFFFF, 0xFF00FFFF}},
      // Phase 2: red from the previous green, green from the previous blue.
      {2, {0xFFFFFF00, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF00FFFF, 0xFFFF00FF}},
  };
  for (const Lcd& l : lcds) {
    GlyphRun run;
    GlyphEntry g;
    g.x0 = 1, g.argb = 0xFF000000, g.lcdPhase = l.phase;
    g.image.format = GlyphImage::kLcd;
    g.image.width = 6, g.image.height = 1, g.image.stride = sizeof words;
    g.image.data = reinterpret_cast<const uint8_t*>(words);
    run.glyphs.push_back(g);
    auto s = glyphRunSurface(9, 1);
    paintRun(s.get(), run, true, 0xFFFFFFFF, 4);
    for (int x = 1; x <= 7; x++) EXPECT_EQ(s->row32(0)[x], l.want[x - 1]) << "phase " << int(l.phase) << " x " << x;
    EXPECT_EQ(s->row32(0)[0], 0xFFFFFFFFu);
    EXPECT_EQ(s->row32(0)[8], 0xFFFFFFFFu);
  }
  // Sub-pixel text over a transparent pixel blends as plain coverage and stays a valid pixel.
  GlyphRun run;
  GlyphEntry g;
  g.argb = 0xFFFFFFFF;
  g.image.format = GlyphImage::kLcd;
  g.image.width = 1, g.image.height = 1, g.image.stride = 4;
  g.image.data = reinterpret_cast<const uint8_t*>(words);
  run.glyphs.push_back(g);
  auto s = glyphRunSurface(1, 1);
  paintRun(s.get(), run, true, 0, 2);
  uint32_t p = s->row32(0)[0], a = p >> 24;
  EXPECT_EQ(a, 85u);
  for (int k = 0; k < 3; k++) EXPECT_LE((p >> (8 * k)) & 0xff, a);
}

TEST(GlyphRunTest, UnusableGlyphsAreSkipped) {
  const std::vector<uint8_t> full(64, 255);
  GlyphRun run;
  GlyphEntry ok = coverageGlyph(2, 2, 2, 2, 0xFF0000FF, full);
  GlyphEntry noData = ok, negative = ok, far = ok, narrow = ok, badFormat = ok, badPhase = ok;
  noData.image.data = nullptr;
  negative.image.width = -3;
  far.x0 = INT32_MAX - 1;
  narrow.image.stride = 1;
  badFormat.image.format = 9;
  badPhase.image.format = GlyphImage::kLcd, badPhase.image.stride = 8, badPhase.lcdPhase = 3;
  for (GlyphEntry* g : {&noData, &negative, &far, &narrow, &badFormat, &badPhase}) run.glyphs.push_back(*g);
  FillStyle fill;
  setGlyphRunFill(fill, &run, false);
  EdgeRecord box[2];
  EXPECT_FALSE(glyphRunEdges(run, &fill, 4, box));
  run.glyphs.push_back(ok);
  ASSERT_TRUE(glyphRunEdges(run, &fill, 4, box));
  EXPECT_EQ(run.bounds().xmin, 2);
  EXPECT_EQ(run.bounds().xmax, 4);
  auto s = glyphRunSurface(6, 6);
  paintRun(s.get(), run, false, 0, 4);
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 6; x++)
      EXPECT_EQ(s->row32(y)[x], x >= 2 && x < 4 && y >= 2 && y < 4 ? 0xFF0000FFu : 0u) << x << "," << y;
}

// A page of glyphs, some overlapping, some clipped: one band and many give the same pixels.
TEST(GlyphRunTest, TextFramesAreIdenticalInOneBandOrMany) {
  const int W = 240, H = 180;
  std::mt19937 rng(8);
  std::vector<std::vector<uint8_t>> images(600);
  GlyphRun run;
  for (size_t i = 0; i < images.size(); i++) {
    int w = 4 + int(rng() % 12), h = 6 + int(rng() % 14);
    images[i].resize(size_t(w * h));
    for (uint8_t& b : images[i]) b = uint8_t(rng());
    GlyphEntry g = coverageGlyph(int(rng() % (W + 20)) - 10, int(rng() % (H + 20)) - 10, w, h,
                                 uint32_t(rng()) | 0x40000000u, images[i]);
    g.gammaBlend = uint8_t(i % 2);
    run.glyphs.push_back(g);
  }
  RenderWorkerPool pool(8);
  auto one = glyphRunSurface(W, H), many = glyphRunSurface(W, H);
  paintRun(one.get(), run, false, 0xFFFFFFFF, 4);
  paintRun(many.get(), run, false, 0xFFFFFFFF, 4, &pool);
  writePng(*one, "glyphs_page");
  EXPECT_EQ(0, std::memcmp(one->pixels(), many->pixels(), size_t(one->byteSize())));
}

// A row of pixels composited span by span gives what composite gives pixel by pixel: overlapping coverage,
// colour and sub-pixel glyphs in drawing order, spans that begin and end inside glyphs, over opaque and
// translucent colours below.
TEST(GlyphRunTest, RowSpansCompositeAsSinglePixels) {
  std::mt19937 rng(11);
  struct Img {
    uint8_t format;
    int x, y, w, h;
    uint32_t argb;
    uint8_t phase;
    std::vector<uint8_t> bytes;
  };
  std::vector<Img> imgs = {{GlyphImage::kCoverage, 2, 1, 12, 9, 0xFF102030, 0, {}},
                           {GlyphImage::kCoverage, 8, 3, 10, 8, 0x80C02010, 0, {}},
                           {GlyphImage::kColor, 12, 0, 7, 12, 0, 0, {}},
                           {GlyphImage::kLcd, 15, 2, 9, 7, 0xFF000000, 1, {}},
                           {GlyphImage::kLcd, 22, 4, 6, 6, 0xC0204080, 2, {}},
                           {GlyphImage::kCoverage, 25, 1, 5, 10, 0xFFFFFFFF, 0, {}}};
  GlyphRun run;
  for (Img& im : imgs) {
    const int bytesPerPixel = im.format == GlyphImage::kCoverage ? 1 : 4;
    im.bytes.resize(size_t(im.w * im.h * bytesPerPixel));
    for (size_t i = 0; i < im.bytes.size(); i += size_t(bytesPerPixel)) {
      uint32_t v = rng();
      if (im.format == GlyphImage::kColor) {
        const uint32_t a = v >> 24;
        v = a << 24;
        for (int k = 0; k < 3; k++) v |= (a ? uint32_t(rng() % (a + 1)) : 0) << (8 * k);
      } else if (im.format == GlyphImage::kLcd) {
        v &= 0xFFFFFF;
      }
      std::memcpy(&im.bytes[i], &v, size_t(bytesPerPixel));
    }
    GlyphEntry g;
    g.x0 = im.x, g.y0 = im.y, g.argb = im.argb, g.lcdPhase = im.phase;
    g.image.format = im.format;
    g.image.width = im.w, g.image.height = im.h, g.image.stride = im.w * bytesPerPixel;
    g.image.data = im.bytes.data();
    run.glyphs.push_back(g);
  }
  run.prepare();
  for (bool lcd : {false, true}) {
    FillStyle fill;
    setGlyphRunFill(fill, &run, lcd);
    const int spans[][2] = {{0, 34}, {5, 6}, {9, 16}, {13, 27}, {17, 34}, {30, 31}, {3, 3}};
    for (const auto& span : spans) {
      for (int y = 0; y < 13; y++) {
        std::vector<uint64_t> below(size_t(span[1] - span[0]));
        for (uint64_t& b : below) {
          const uint32_t a = rng() % 3 == 0 ? 255 : rng() & 0xff;
          b = uint64_t(a) << 48;
          for (int k = 0; k < 3; k++) b |= uint64_t(a ? rng() % (a + 1) : 0) << (16 * k);
        }
        std::vector<uint64_t> row = below;
        GlyphRowCursor spanCursor, pixelCursor;
        spanCursor.compositeRow(fill, span[0], span[1], y, row.data());
        for (int x = span[0]; x < span[1]; x++)
          ASSERT_EQ(row[size_t(x - span[0])], pixelCursor.composite(fill, x, y, below[size_t(x - span[0])]))
              << "lcd " << lcd << " span " << span[0] << ".." << span[1] << " at " << x << "," << y;
      }
    }
  }
}

// A row of coverage glyphs composited at once gives what compositing pixel by pixel gives: every coverage value,
// long uncovered stretches, glyphs overlapping at odd offsets, over translucent and opaque colours (and lanes
// above 255, which no picture holds but the rows must still treat alike).
TEST(GlyphRunTest, RowsCompositeAsPixelByPixel) {
  std::vector<uint8_t> bytes(256 * 3);
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = uint8_t(i % 256 >= 40 && i % 256 < 90 ? 0 : i * 37 % 256);
  GlyphRun run;
  const uint32_t colours[] = {0xFF102030u, 0x80FF8040u, 0x01FFFFFFu, 0xFFFFFFFFu};
  for (int g = 0; g < 8; g++) {
    GlyphEntry e = coverageGlyph(-5 + 31 * g, g % 3 - 1, 256 - 17 * g, 3, colours[g % 4], bytes);
    e.image.stride = 256;
    run.glyphs.push_back(e);
  }
  run.prepare();
  FillStyle fill;
  setGlyphRunFill(fill, &run, false);
  std::mt19937 rng(3);
  for (int32_t y = -2; y < 4; y++) {
    for (int32_t x0 : {-7, 0, 3}) {
      const int32_t x1 = 300 + x0;
      std::vector<uint64_t> below(size_t(x1 - x0)), row;
      for (size_t i = 0; i < below.size(); i++) {
        const uint64_t a = i % 5 == 0 ? 255 : rng() & 0xff;
        below[i] = a << 48;
        for (int k = 0; k < 3; k++) below[i] |= uint64_t(a ? rng() % (a + 1) : 0) << (16 * k);
        if (i % 97 == 50) below[i] |= uint64_t(0x1ff) << 16;
      }
      row = below;
      GlyphRowCursor rows, pixels;
      rows.compositeRow(fill, x0, x1, y, row.data());
      for (int32_t x = x0; x < x1; x++)
        ASSERT_EQ(row[size_t(x - x0)], pixels.composite(fill, x, y, below[size_t(x - x0)])) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace qz

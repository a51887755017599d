// The glyph scaler over TrueType and CFF fonts: coverage against the reference rasteriser, transformed
// outlines against the reference's, request checks and the shape of LCD and 1-bit results.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/text/EngineTestSupport.h"
#include "support/text/ReferenceFace.h"
#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/FontData.h"
#include "text/fonts/engine/GlyphScaler.h"
#include "text/fonts/engine/internal/GlyphScalerState.h"
#include "text/fonts/engine/internal/TtOutline.h"

namespace qz {
namespace {

using test::TestEngineAllocator;

constexpr Fixed scalerFx(int32_t v) { return v * kFixedOne; }

const char* kScalerDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* kLiberationSerif = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";
const char* kHeros = "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyreheros-regular.otf";

struct Scaled {
  TestEngineAllocator alloc;
  std::vector<uint8_t> bytes;
  MemoryFontProvider* provider = nullptr;
  EngineFont* font = nullptr;
  GlyphScaler* scaler = nullptr;
  EngineStatus status = 0;
  EngineGlyphOutline outline{};
  EngineGlyphBitmap bitmap{};

  bool open(const std::string& path, int32_t mode, int32_t flags, bool bold = false) {
    bytes = test::readFileBytes(path);
    if (bytes.empty()) return false;
    provider = MemoryFontProvider::create(alloc, &status, bytes.data(), bytes.size(), 0, nullptr);
    const FontRequest request{nullptr, 0, bold ? 1 : 0, 0};
    if (provider != nullptr) font = EngineFont::create(alloc, &status, provider, 0, &request);
    if (font != nullptr) scaler = createGlyphScaler(alloc, &status, font, alloc, mode, flags);
    return scaler != nullptr;
  }
  ~Scaled() {
    destroyGlyphScaler(scaler);
    alloc.get()->release(alloc.get(), outline.buffer);
    alloc.get()->release(alloc.get(), bitmap.buffer);
    EngineFont::destroy(font);
    if (provider != nullptr) provider->release();
  }
  // Quadratic outline points as (x, y) pairs in 26.6, move and line ends included.
  std::vector<int32_t> points(uint32_t glyph, const GlyphTransform& t) {
    getGlyphOutline(scaler, &status, glyph, t, &outline);
    std::vector<int32_t> out;
    for (uint32_t i = 0; i < outline.wordCount;) {
      const int32_t kind = outline.buffer[i];
      const uint32_t n = kind == kSegmentQuad ? 4 : 2;
      for (uint32_t k = 1; k <= n; ++k) out.push_back(outline.buffer[i + k] >> 10);
      i += n + 1;
    }
    return out;
  }
};

#if QZ_HAVE_FREETYPE

// The reference's face at `ppem` pixels.
struct Reference : test::ReferenceFace {
  Reference(const std::vector<uint8_t>& bytes, int32_t ppem) : ReferenceFace(bytes) {
    if (face != nullptr) FT_Set_Pixel_Sizes(face, 0, FT_UInt(ppem));
  }
};

// Unhinted gray coverage of printable ASCII in TrueType and CFF fonts, compared in device pixels over both
// rectangles. Both rasterise exact areas; the reference works on the outline rounded to 1/64 pixel (ours,
// scaled 8 times wider in gray mode, to 1/512 pixel horizontally) and flattens curves differently, so edge
// pixels differ by a few levels, most on the many curved edges of small TrueType glyphs.
TEST(GlyphScalerReferenceTest, GrayCoverageIsCloseToTheReference) {
  for (const char* path : {kScalerDejaVu, kLiberationSerif, kHeros}) {
    for (int32_t ppem : {12, 24, 72}) {
      Scaled sc;
      ASSERT_TRUE(sc.open(path, kRenderGray, 0)) << path << " " << sc.status;
      Reference ref(sc.bytes, ppem);
      ASSERT_NE(ref.face, nullptr);
      int64_t sum = 0, pixels = 0;
      int32_t worst = 0;
      for (uint32_t ch = 33; ch < 127; ++ch) {
        const uint32_t glyph = FT_Get_Char_Index(ref.face, ch);
        getGlyphBitmap(sc.scaler, &sc.status, glyph, GlyphTransform{scalerFx(ppem), 0, 0, scalerFx(ppem), 0, 0},
                       &sc.bitmap);
        ASSERT_EQ(sc.status, 0) << path << " " << char(ch);
        ASSERT_EQ(FT_Load_Glyph(ref.face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_RENDER), 0);
        const EngineGlyphBitmap& b = sc.bitmap;
        EXPECT_NEAR(double(b.advanceX) / 65536.0, double(ref.face->glyph->advance.x) / 64.0, 1.0 / 32) << char(ch);
        const test::CoverageDifference d = test::compareCoverage(b, *ref.face->glyph);
        EXPECT_LE(d.width, b.width + 1) << path << " " << char(ch);
        EXPECT_LE(d.height, b.height + 1) << path << " " << char(ch);
        sum += d.sum;
        pixels += d.pixels;
        worst = std::max(worst, d.worst);
      }
      EXPECT_LT(double(sum) / double(pixels), 2.5) << path << " ppem " << ppem;
      EXPECT_LE(worst, 64) << path << " ppem " << ppem;
    }
  }
}

// A rotated and skewed unhinted TrueType outline against the reference's transformed outline.
TEST(GlyphScalerReferenceTest, TransformedTrueTypeOutlinesEqualTheReference) {
  struct Case {
    GlyphTransform t;
    FT_Matrix m;
  };
  // x' = a x + c y, y' = b x + d y at 20 pixels per em; the reference takes the same matrix over 1.0.
  const Case cases[] = {{{0, scalerFx(20), scalerFx(-20), 0, 0, 0}, {0, -0x10000, 0x10000, 0}},
                        {{scalerFx(20), 0, scalerFx(5), scalerFx(20), 0, 0}, {0x10000, 0x4000, 0, 0x10000}},
                        {{scalerFx(-20), 0, 0, scalerFx(20), 0, 0}, {-0x10000, 0, 0, 0x10000}}};
  for (const Case& c : cases) {
    Scaled sc;
    ASSERT_TRUE(sc.open(kScalerDejaVu, kRenderMono, 0));
    Reference ref(sc.bytes, 20);
    FT_Matrix m = c.m;
    FT_Set_Transform(ref.face, &m, nullptr);
    for (uint32_t ch : {0x61u, 0x67u, 0x51u, 0x26u, 0xE9u}) {  // a g Q & e-acute
      const uint32_t glyph = FT_Get_Char_Index(ref.face, ch);
      const auto ours = sc.points(glyph, c.t);
      ASSERT_EQ(sc.status, 0);
      ASSERT_EQ(FT_Load_Glyph(ref.face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
      const FT_Outline& o = ref.face->glyph->outline;
      // Every reference point appears among ours within 2/64 pixel (implied midpoints aside).
      for (int32_t i = 0; i < o.n_points; ++i) {
        bool found = false;
        for (size_t k = 0; k + 1 < ours.size() && !found; k += 2) {
          found = std::abs(ours[k] - o.points[i].x) <= 2 && std::abs(ours[k + 1] - o.points[i].y) <= 2;
        }
        EXPECT_TRUE(found) << "glyph " << glyph << " point " << i << " (" << o.points[i].x << ", " << o.points[i].y
                           << ")";
      }
    }
  }
}

// Hinted 1-bit glyphs against the reference's, over printable ASCII of two Liberation faces and DejaVu Sans
// at 9 to 16 pixels. Both hint alike but fill differently (ours sets a pixel by its coverage, the reference
// by its centre), so single pixels differ, up to a fifth of the ink at 9 pixels; but a stem that falls between
// pixel centres must draw where the reference's dropout control draws it.
TEST(GlyphScalerReferenceTest, HintedMonoGlyphsKeepTheReferencesInk) {
  const char* fonts[] = {kLiberationSerif, "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
                         kScalerDejaVu};
  for (const char* path : fonts) {
    for (int32_t ppem = 9; ppem <= 16; ++ppem) {
      Scaled sc;
      ASSERT_TRUE(sc.open(path, kRenderMono, kRenderHinting)) << path;
      Reference ref(sc.bytes, ppem);
      ASSERT_NE(ref.face, nullptr);
      int64_t differ = 0, ink = 0;
      for (uint32_t ch = 33; ch < 127; ++ch) {
        const uint32_t glyph = FT_Get_Char_Index(ref.face, ch);
        getGlyphBitmap(sc.scaler, &sc.status, glyph, GlyphTransform{scalerFx(ppem), 0, 0, scalerFx(ppem), 0, 0},
                       &sc.bitmap);
        ASSERT_EQ(sc.status, 0) << path << " " << char(ch);
        ASSERT_EQ(FT_Load_Glyph(ref.face, glyph, FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP | FT_LOAD_RENDER), 0);
        const test::MonoDifference d = test::compareMono(sc.bitmap, *ref.face->glyph);
        EXPECT_FALSE(d.reference > 0 && d.ours == 0) << path << " " << ppem << " px '" << char(ch) << "' draws nothing";
        // The bar is one stem, thinner than a pixel at these sizes in the serif face: its pixels are the
        // reference's.
        if (ch == '|') EXPECT_EQ(d.differ, 0) << path << " " << ppem << " px '|'";
        differ += d.differ;
        ink += std::max(d.ours, d.reference);
      }
      EXPECT_LT(double(differ), 0.2 * double(ink)) << path << " " << ppem << " px";
    }
  }
}

#endif

// The scaler sums its glyphs straight from the lines; the exact way (pieces, swept where the winding
// needs it) is the plain reference. On TrueType and CFF glyphs, Latin and CJK, gray and LCD, hinted or not,
// the two are nearly always equal, and elsewhere one level apart (rounding in cells whose pieces overlap in
// height).
TEST(GlyphScalerTest, SummedLinesMatchTheExactWay) {
  const char* cjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
  for (const char* path : {kScalerDejaVu, kLiberationSerif, kHeros, cjk}) {
    for (int32_t mode : {kRenderGray, kRenderLcd}) {
      for (int32_t flags : {0, int32_t(kRenderHinting)}) {
        Scaled sc;
        ASSERT_TRUE(sc.open(path, mode, flags)) << path;
        ASSERT_TRUE(sc.scaler->converter.linesFirst);
        const uint32_t first = path == cjk ? 1000 : 1, count = path == cjk ? 60 : 120;
        int64_t pixels = 0, differing = 0;
        int32_t worst = 0;
        for (int32_t ppem : {12, 24, 72}) {
          for (uint32_t glyph = first; glyph < first + count; ++glyph) {
            SCOPED_TRACE(::testing::Message() << path << " mode " << mode << " flags " << flags << " ppem " << ppem
                                              << " glyph " << glyph);
            const GlyphTransform t{scalerFx(ppem), 0, 0, scalerFx(ppem), 0, 0};
            std::vector<uint8_t> bytes[2];
            EngineGlyphBitmap shape[2];
            for (int way = 0; way < 2; ++way) {
              sc.scaler->converter.linesFirst = way == 0;
              getGlyphBitmap(sc.scaler, &sc.status, glyph, t, &sc.bitmap);
              ASSERT_EQ(sc.status, 0);
              shape[way] = sc.bitmap;
              bytes[way].assign(sc.bitmap.buffer, sc.bitmap.buffer + size_t(sc.bitmap.stride) * sc.bitmap.height);
            }
            sc.scaler->converter.linesFirst = true;
            ASSERT_EQ(shape[0].width, shape[1].width);
            ASSERT_EQ(shape[0].height, shape[1].height);
            ASSERT_EQ(shape[0].left, shape[1].left);
            ASSERT_EQ(shape[0].bottom, shape[1].bottom);
            for (size_t i = 0; i < bytes[0].size(); ++i) {
              worst = std::max(worst, std::abs(int32_t(bytes[0][i]) - int32_t(bytes[1][i])));
              differing += bytes[0][i] != bytes[1][i];
            }
            pixels += int64_t(bytes[0].size());
          }
        }
        // Hinted CFF stems are moved across neighbouring edges by a fraction of a pixel: the sums count
        // such thin overlaps as the reference rasteriser does, a few levels off the exact nonzero area.
        const bool hintedCff = flags != 0 && (path == kHeros || path == cjk);
        EXPECT_LE(worst, hintedCff ? 4 : 1) << path << " mode " << mode << " flags " << flags;
        EXPECT_LT(double(differing) / double(pixels), 2e-4) << path << " mode " << mode << " flags " << flags;
      }
    }
  }
}

TEST(GlyphScalerTest, RequestChecks) {
  Scaled sc;
  ASSERT_TRUE(sc.open(kScalerDejaVu, kRenderGray, 0));
  EXPECT_EQ(scalerGlyphCount(sc.scaler), sc.font->glyphCount);
  getGlyphOutline(sc.scaler, &sc.status, 36, GlyphTransform{scalerFx(2000), 0, 0, scalerFx(12), scalerFx(-24000), 0}, &sc.outline);
  EXPECT_EQ(sc.status, 0);
  getGlyphOutline(sc.scaler, &sc.status, 36, GlyphTransform{scalerFx(2000) + 1, 0, 0, scalerFx(12), scalerFx(3), 0}, &sc.outline);
  EXPECT_EQ(engineStatusKind(sc.status), uint32_t(kEngineValueOutOfRange));
  EXPECT_EQ(sc.outline.wordCount, 0u);
  EXPECT_EQ(sc.outline.advanceX, scalerFx(3));
  sc.status = 0;
  getGlyphBitmap(sc.scaler, &sc.status, 0xFFFF, GlyphTransform{scalerFx(12), 0, 0, scalerFx(12), 0, 0}, &sc.bitmap);
  EXPECT_EQ(engineStatusKind(sc.status), uint32_t(kEngineBadArgument));
  EXPECT_EQ(sc.bitmap.width, 0);
  // Indices are 16-bit: 65536 + 36 is glyph 36.
  sc.status = 0;
  const auto a = sc.points(36, GlyphTransform{scalerFx(12), 0, 0, scalerFx(12), 0, 0});
  const auto b = sc.points(65536 + 36, GlyphTransform{scalerFx(12), 0, 0, scalerFx(12), 0, 0});
  EXPECT_EQ(sc.status, 0);
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(a, b);
  EngineStatus status = 0;
  EXPECT_EQ(createGlyphScaler(sc.alloc, &status, sc.font, sc.alloc, 3, 0), nullptr);
  EXPECT_EQ(engineStatusKind(status), uint32_t(kEngineBadArgument));
  setRenderMode(sc.scaler, &status, 4);
  setOutlineMode(sc.scaler, &status, 4);
}

TEST(GlyphScalerTest, LcdAndMonoShapes) {
  Scaled sc;
  ASSERT_TRUE(sc.open(kScalerDejaVu, kRenderGray, 0));
  const uint32_t glyph = sc.font->asciiGlyphs['M' - 32];
  const GlyphTransform t{scalerFx(40), 0, 0, scalerFx(40), scalerFx(3) + scalerFx(1) / 4, scalerFx(2)};
  getGlyphBitmap(sc.scaler, &sc.status, glyph, t, &sc.bitmap);
  ASSERT_EQ(sc.status, 0);
  const int32_t grayWidth = sc.bitmap.width, grayLeft = sc.bitmap.left;
  setRenderMode(sc.scaler, &sc.status, kRenderLcd);
  getGlyphBitmap(sc.scaler, &sc.status, glyph, t, &sc.bitmap);
  ASSERT_EQ(sc.status, 0);
  EXPECT_EQ(sc.bitmap.stride, 3 * sc.bitmap.width);
  EXPECT_GE(sc.bitmap.width, grayWidth);
  EXPECT_LE(sc.bitmap.width, grayWidth + 2);
  EXPECT_LE(std::abs(sc.bitmap.left - grayLeft), 1);
  setRenderMode(sc.scaler, &sc.status, kRenderMono);
  getGlyphBitmap(sc.scaler, &sc.status, glyph, t, &sc.bitmap);
  ASSERT_EQ(sc.status, 0);
  EXPECT_EQ(sc.bitmap.stride, (sc.bitmap.width + 7) / 8);
}

// A scaler keeps its work memory from glyph to glyph: once every glyph has been drawn, drawing them all
// again allocates nothing and gives the same bitmaps, whatever was drawn in between.
TEST(GlyphScalerTest, GlyphsDrawnAgainAllocateNothingAndComeOutTheSame) {
  for (const char* path : {kScalerDejaVu, kHeros}) {
    for (int32_t mode : {kRenderGray, kRenderLcd, kRenderMono}) {
      for (int32_t flags : {0, int32_t(kRenderHinting)}) {
        Scaled sc;
        ASSERT_TRUE(sc.open(path, mode, flags)) << path;
        const GlyphTransform t{scalerFx(19), 0, 0, scalerFx(19), scalerFx(1) / 3, 0};
        std::vector<std::vector<uint8_t>> first;
        for (int32_t pass = 0; pass < 2; ++pass) {
          const int64_t before = sc.alloc.allocations();
          for (uint32_t c = 33; c < 127; ++c) {
            getGlyphBitmap(sc.scaler, &sc.status, sc.font->asciiGlyphs[c - 32], t, &sc.bitmap);
            ASSERT_EQ(sc.status, 0) << path << " char " << c;
            const uint8_t* b = sc.bitmap.buffer;
            std::vector<uint8_t> bytes(b, b + size_t(sc.bitmap.stride) * sc.bitmap.height);
            if (pass == 0) {
              first.push_back(std::move(bytes));
            } else {
              ASSERT_EQ(bytes, first[c - 33]) << path << " mode " << mode << " flags " << flags << " char " << c;
            }
          }
          if (pass == 1) {
            EXPECT_EQ(sc.alloc.allocations(), before) << path << " mode " << mode << " flags " << flags;
          }
        }
      }
    }
  }
}

// Hinted requests in every render mode load every printable ASCII glyph; hinted mono advances are whole
// pixels.
TEST(GlyphScalerTest, HintedRequestsInEveryMode) {
  for (const char* path : {kScalerDejaVu, kLiberationSerif, kHeros}) {
    for (int32_t mode : {kRenderMono, kRenderGray, kRenderLcd}) {
      Scaled sc;
      ASSERT_TRUE(sc.open(path, mode, kRenderHinting));
      for (uint32_t ch = 33; ch < 127; ++ch) {
        const uint32_t glyph = sc.font->asciiGlyphs[ch - 32];
        getGlyphBitmap(sc.scaler, &sc.status, glyph, GlyphTransform{scalerFx(13), 0, 0, scalerFx(13), 0, 0}, &sc.bitmap);
        ASSERT_EQ(sc.status, 0) << path << " mode " << mode << " " << char(ch);
        EXPECT_GT(sc.bitmap.width, 0) << path << " " << char(ch);
        if (mode == kRenderMono && sc.scaler->kind == kScalerTrueType) {
          EXPECT_EQ(sc.bitmap.advanceX % kFixedOne, 0) << path << " " << char(ch);
        }
      }
    }
  }
}

// A TrueType font whose glyph 1 is `contours` copies of one triangle reaching (reach, reach) font units.
test::SfntBuilder triangleSfnt(uint32_t unitsPerEm, int32_t reach, uint32_t contours = 1) {
  test::BytesWriter glyf;
  glyf.s16(int32_t(contours)).s16(0).s16(0).s16(reach).s16(reach);
  for (uint32_t k = 0; k < contours; ++k) glyf.u16(3 * k + 2);
  glyf.u16(0);                                             // no instructions
  for (uint32_t k = 0; k < 3 * contours; ++k) glyf.u8(1);  // on curve, 16-bit deltas
  for (uint32_t k = 0; k < contours; ++k) glyf.s16(k == 0 ? 0 : -(reach / 2)).s16(reach).s16(-(reach / 2));
  for (uint32_t k = 0; k < contours; ++k) glyf.s16(k == 0 ? 0 : -reach).s16(0).s16(reach);
  if (glyf.size() % 2 != 0) glyf.u8(0);  // short offsets count words
  test::BytesWriter loca, maxp, hmtx;
  loca.u16(0).u16(0).u16(uint32_t(glyf.size()) / 2);
  maxp.u32(0x00010000u).u16(2).u16(3 * contours).u16(contours).u16(0).u16(0).u16(2).u16(4).u16(4).u16(4).u16(0);
  maxp.u16(64).u16(0).u16(0).u16(0);
  hmtx.u16(unitsPerEm).s16(0).u16(uint32_t(reach)).s16(0);
  return test::SfntBuilder()
      .table("head", test::makeHeadTable(unitsPerEm))
      .table("hhea", test::makeHheaTable(int32_t(unitsPerEm), 0, 0, 2))
      .table("hmtx", hmtx.bytes())
      .table("maxp", maxp.bytes())
      .table("cmap", test::makeCmapTable(65, 65))
      .table("loca", loca.bytes())
      .table("glyf", glyf.bytes());
}

std::vector<uint8_t> triangleFont(uint32_t unitsPerEm, int32_t reach, uint32_t contours = 1) {
  return triangleSfnt(unitsPerEm, reach, contours).build();
}

struct TriangleScaler : Scaled {
  TriangleScaler(uint32_t unitsPerEm, int32_t reach, uint32_t contours, int32_t mode) {
    bytes = triangleFont(unitsPerEm, reach, contours);
    provider = MemoryFontProvider::create(alloc, &status, bytes.data(), bytes.size(), 0, nullptr);
    if (provider != nullptr) font = EngineFont::create(alloc, &status, provider, 0, nullptr);
    if (font != nullptr) scaler = createGlyphScaler(alloc, &status, font, alloc, mode, 0);
  }
};

#if QZ_HAVE_FREETYPE

// Glyphs thousands of pixels wide, inside the accepted transform range, against the reference. The TrueType
// path hints 8 (gray) or 6 (LCD) times wider than the device, yet the coverage comes out as the reference's
// up to the widest glyph whose device coordinates 16.16 holds (32768 pixels, LCD subpixels); 2 pixels per em
// more fail with a value-out-of-range status and an empty result, as bitmap and as outline.
TEST(GlyphScalerReferenceTest, WideTrueTypeGlyphsMatchTheReferenceUpToTheDeviceLimit) {
  struct Case {
    int32_t mode;
    int32_t ppemX64;  // horizontal pixels per em in 1/64; the triangle is 468.75 em wide
    bool fits;
  };
  const Case cases[] = {
      {kRenderGray, 532, true},    // 3896 pixels
      {kRenderGray, 640, true},    // 4688 pixels
      {kRenderGray, 4352, true},   // 31875 pixels
      {kRenderGray, 4480, false},  // 32813 pixels
      {kRenderLcd, 832, true},     // 6094 pixels
      {kRenderLcd, 1472, true},    // 10781 pixels: 32344 subpixels
      {kRenderLcd, 1536, false},   // 11250 pixels: 33750 subpixels
      {kRenderMono, 4352, true},   // 31875 pixels
      {kRenderMono, 4480, false},  // 32813 pixels
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " ppem " << c.ppemX64 / 64.0);
    TriangleScaler sc(64, 30000, 1, c.mode);
    ASSERT_NE(sc.scaler, nullptr);
    // Squashed to an eighth of a pixel per em vertically: 59 rows.
    const GlyphTransform t{c.ppemX64 << 10, 0, 0, scalerFx(1) / 8, 0, 0};
    getGlyphBitmap(sc.scaler, &sc.status, 1, t, &sc.bitmap);
    if (!c.fits) {
      EXPECT_EQ(engineStatusKind(sc.status), uint32_t(kEngineValueOutOfRange));
      EXPECT_EQ(sc.bitmap.width, 0);
      EXPECT_EQ(sc.bitmap.advanceX, 0);
      // Outlines are not oversampled: an LCD scaler's outline of this glyph still fits.
      sc.status = 0;
      getGlyphOutline(sc.scaler, &sc.status, 1, t, &sc.outline);
      if (c.mode == kRenderLcd) {
        EXPECT_EQ(sc.status, 0);
        EXPECT_EQ(sc.outline.lineCount, 3u);
      } else {
        EXPECT_EQ(engineStatusKind(sc.status), uint32_t(kEngineValueOutOfRange));
        EXPECT_EQ(sc.outline.wordCount, 0u);
      }
      continue;
    }
    ASSERT_EQ(sc.status, 0);
    test::ReferenceFace ref(sc.bytes);
    ASSERT_TRUE(ref.ok());
    ASSERT_EQ(FT_Set_Char_Size(ref.face, c.ppemX64, c.ppemX64, 72, 72), 0);
    FT_Matrix squash{0x10000, 0, 0, 0x10000 * 64 / c.ppemX64 / 8};
    FT_Set_Transform(ref.face, &squash, nullptr);
    const bool mono = c.mode == kRenderMono;
    ASSERT_EQ(FT_Load_Glyph(ref.face, 1, FT_LOAD_NO_HINTING | (mono ? FT_LOAD_TARGET_MONO : 0)), 0);
    ASSERT_EQ(FT_Render_Glyph(ref.face->glyph, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL), 0);
    const FT_GlyphSlotRec& slot = *ref.face->glyph;
    // The LCD path scales back from its sixfold width by a 16.16 sixth: off by up to 1/20000.
    const double advance = double(slot.advance.x) / 64.0;
    EXPECT_NEAR(double(sc.bitmap.advanceX) / 65536.0, advance, std::max(1.0 / 32, advance / 20000));
    EXPECT_NEAR(sc.bitmap.width, int32_t(slot.bitmap.width), c.mode == kRenderLcd ? 2 : 1);
    EXPECT_NEAR(sc.bitmap.height, int32_t(slot.bitmap.rows), 1);
    EXPECT_NEAR(sc.bitmap.left, slot.bitmap_left, 1);
    EXPECT_NEAR(sc.bitmap.bottom, slot.bitmap_top - int32_t(slot.bitmap.rows), 1);
    if (c.mode == kRenderGray) {
      const test::CoverageDifference d = test::compareCoverage(sc.bitmap, slot);
      EXPECT_LT(double(d.sum) / double(d.pixels), 1.0);
      EXPECT_LE(d.worst, 64);
    }
  }
}

#endif

// Coverage is capped: a glyph that a transform within the accepted range blows up to tens of millions of
// pixels fails with an out-of-memory status before a bitmap is allocated and after at most one edge was cut
// into pieces, while its outline, long thin glyphs and ordinary glyphs at the largest size still come out.
// The cases keep within the 16.16 range of device coordinates (LCD subpixels in LCD mode).
TEST(GlyphScalerTest, HugeCoverageFailsBeforeAllocating) {
  struct Case {
    uint32_t unitsPerEm;
    int32_t reach;
    GlyphTransform t;
    bool fits;
  };
  const Fixed p64 = scalerFx(64), p6 = scalerFx(32) / 5;  // 30000 units at 64 per em: 30000 and 3000 pixels
  const Case cases[] = {
      {64, 30000, {p6, 0, 0, p64, 0, 0}, false},                      // 3000 x 30000
      {64, 30000, {scalerFx(8), 0, 0, scalerFx(1) / 4, 0, 0}, true},  // 3750 x 118
      {64,
       30000,
       {scalerFx(4), scalerFx(40), scalerFx(-4), scalerFx(40), 0, 0},
       false},  // turned and stretched: 2812 x 28125
  };
  for (const Case& c : cases) {
    for (int32_t mode : {kRenderMono, kRenderGray, kRenderLcd}) {
      SCOPED_TRACE(testing::Message() << "upem " << c.unitsPerEm << " a " << c.t.a << " mode " << mode);
      TriangleScaler sc(c.unitsPerEm, c.reach, 1, mode);
      ASSERT_NE(sc.scaler, nullptr);
      getGlyphBitmap(sc.scaler, &sc.status, 1, c.t, &sc.bitmap);
      if (c.fits) {
        EXPECT_EQ(sc.status, 0);
        EXPECT_GT(sc.bitmap.width, 0);
        continue;
      }
      EXPECT_EQ(engineStatusKind(sc.status), uint32_t(kEngineOutOfMemory));
      EXPECT_EQ(sc.bitmap.width, 0);
      EXPECT_EQ(sc.bitmap.buffer, nullptr);
      EXPECT_LE(sc.scaler->converter.pieces.allocatedCount, uint32_t(2 * kMaxCoverageSide));
      sc.status = 0;
      getGlyphOutline(sc.scaler, &sc.status, 1, c.t, &sc.outline);
      EXPECT_EQ(sc.status, 0);
      EXPECT_EQ(sc.outline.lineCount, 3u);
    }
  }
  // Many edges inside an allowed box: the glyph stops once its pieces pass their limit.
  TriangleScaler many(64, 30000, 60, kRenderMono);
  ASSERT_NE(many.scaler, nullptr);
  getGlyphBitmap(many.scaler, &many.status, 1, GlyphTransform{p6, 0, 0, p6, 0, 0}, &many.bitmap);
  EXPECT_EQ(engineStatusKind(many.status), uint32_t(kEngineOutOfMemory));
  EXPECT_EQ(many.bitmap.buffer, nullptr);
  EXPECT_LE(many.scaler->converter.pieces.count, kMaxCoveragePieces + uint32_t(2 * kMaxCoverageSide));
  // A glyph of fewer contours renders.
  TriangleScaler few(64, 30000, 20, kRenderMono);
  ASSERT_NE(few.scaler, nullptr);
  getGlyphBitmap(few.scaler, &few.status, 1, GlyphTransform{p6 / 2, 0, 0, p6 / 2, 0, 0}, &few.bitmap);
  EXPECT_EQ(few.status, 0);
  EXPECT_GT(few.bitmap.width, 1400);
  // The largest accepted size of a real glyph, in the widest mode, hinted.
  Scaled sc;
  ASSERT_TRUE(sc.open(kScalerDejaVu, kRenderLcd, kRenderHinting));
  getGlyphBitmap(sc.scaler, &sc.status, sc.font->asciiGlyphs['W' - 32], GlyphTransform{scalerFx(2000), 0, 0, scalerFx(2000), 0, 0},
                 &sc.bitmap);
  EXPECT_EQ(sc.status, 0);
  EXPECT_GT(sc.bitmap.width, 1500);
}

// A scaler that drew a glyph of an ordinary size still refuses one that a later transform blows up, upright
// or turned: what the earlier glyph's check allowed covers only boxes within the limits.
TEST(GlyphScalerTest, HugeCoverageFailsAfterOrdinaryGlyphs) {
  const Fixed p64 = scalerFx(64), p6 = scalerFx(32) / 5;
  for (int32_t mode : {kRenderGray, kRenderLcd}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    TriangleScaler sc(64, 30000, 1, mode);
    ASSERT_NE(sc.scaler, nullptr);
    const GlyphTransform small{scalerFx(1), 0, 0, scalerFx(1), 0, 0};  // about 470 x 470 pixels
    const GlyphTransform huge[] = {{p6, 0, 0, p64, 0, 0}, {scalerFx(4), scalerFx(40), scalerFx(-4), scalerFx(40), 0, 0}};
    for (const GlyphTransform& t : huge) {
      sc.status = 0;
      getGlyphBitmap(sc.scaler, &sc.status, 1, small, &sc.bitmap);
      ASSERT_EQ(sc.status, 0);
      EXPECT_GT(sc.bitmap.width, 400);
      sc.status = 0;
      getGlyphBitmap(sc.scaler, &sc.status, 1, t, &sc.bitmap);
      EXPECT_EQ(engineStatusKind(sc.status), uint32_t(kEngineOutOfMemory));
      EXPECT_EQ(sc.bitmap.width, 0);
      EXPECT_LT(itemCount(&sc.scaler->converter.lines), 3u);  // refused before its last edge
    }
  }
  // Many edges inside what an earlier glyph allowed: the glyph still stops on its pieces.
  TriangleScaler many(64, 30000, 60, kRenderMono);
  ASSERT_NE(many.scaler, nullptr);
  getGlyphBitmap(many.scaler, &many.status, 1, GlyphTransform{p6 / 8, 0, 0, p6 / 8, 0, 0}, &many.bitmap);
  ASSERT_EQ(many.status, 0);
  getGlyphBitmap(many.scaler, &many.status, 1, GlyphTransform{p6 * 3 / 5, 0, 0, p6 * 3 / 5, 0, 0}, &many.bitmap);
  EXPECT_EQ(engineStatusKind(many.status), uint32_t(kEngineOutOfMemory));
  EXPECT_EQ(many.bitmap.width, 0);
}

// A TrueType font is refused at creation when its `maxp` has no reader (kind 5) or is not the 32-byte
// version 1.0 record (kind 7), and when it cannot be opened for another reason (kind 7: unitsPerEm 15).
TEST(GlyphScalerTest, TrueTypeCreationStatusKinds) {
  auto maxp = [](uint32_t version, size_t length) {
    test::BytesWriter w;
    w.u32(version).u16(2).u16(3).u16(1).u16(0).u16(0).u16(2).u16(4).u16(4).u16(4).u16(0).u16(64).u16(0);
    w.u16(0).u16(0);
    std::vector<uint8_t> bytes = w.bytes();
    bytes.resize(length);
    return bytes;
  };
  struct Case {
    const char* name;
    uint32_t unitsPerEm;
    std::vector<uint8_t> maxp;  // empty: no table
    uint32_t kind;
  };
  const Case cases[] = {
      {"valid", 64, maxp(0x00010000u, 32), 0},
      {"missing", 64, {}, 5},
      {"short", 64, maxp(0x00010000u, 31), kEngineBadFontData},
      {"long", 64, maxp(0x00010000u, 33), kEngineBadFontData},
      {"version 0.5", 64, maxp(0x00005000u, 32), kEngineBadFontData},
      {"unitsPerEm 15", 15, maxp(0x00010000u, 32), kEngineBadFontData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestEngineAllocator alloc;
    test::SfntBuilder sfnt = triangleSfnt(c.unitsPerEm, 100);
    c.maxp.empty() ? sfnt.remove("maxp") : sfnt.table("maxp", c.maxp);
    const std::vector<uint8_t> bytes = sfnt.build();
    EngineStatus status = 0;
    MemoryFontProvider* provider = MemoryFontProvider::create(alloc, &status, bytes.data(), bytes.size(), 0, nullptr);
    EngineFont* font = provider != nullptr ? EngineFont::create(alloc, &status, provider, 0, nullptr) : nullptr;
    ASSERT_NE(font, nullptr);
    GlyphScaler* scaler = createGlyphScaler(alloc, &status, font, alloc, kRenderGray, 0);
    EXPECT_EQ(engineStatusKind(status), c.kind);
    EXPECT_EQ(scaler != nullptr, c.kind == 0);
    destroyGlyphScaler(scaler);
    EngineFont::destroy(font);
    provider->release();
  }
}

// The 1-bit threshold of TrueType glyphs counts the darkened stem, min(round(255 (stem + darkenX) ppemY /
// 1000 / 2), 128) with the 75-unit stem of weight 400, and takes ppemY, like the darkening, as the vertical
// scale in the glyph's own frame: a turned or skewed glyph keeps its size.
TEST(GlyphScalerTest, MonoThresholdCountsTheDarkenedStemAtTheGlyphsOwnSize) {
  auto turned = [](double ppem, double degrees) {
    const double r = degrees * 3.14159265358979323846 / 180;
    const Fixed c = Fixed(std::lround(ppem * std::cos(r) * 65536)), s = Fixed(std::lround(ppem * std::sin(r) * 65536));
    return GlyphTransform{c, s, -s, c, 0, 0};
  };
  struct Case {
    GlyphTransform t;
    int32_t flags;
  };
  const Case cases[] = {
      {{scalerFx(12), 0, 0, scalerFx(12), 0, 0}, 0},
      {turned(12, 30), 0},
      {{0, scalerFx(12), scalerFx(-12), 0, 0, 0}, 0},      // a quarter turn
      {{scalerFx(12), 0, scalerFx(5), scalerFx(-12), 0, 0}, 0},  // skewed and mirrored
      {{scalerFx(10), 0, 0, scalerFx(10), 0, 0}, kRenderStemDarkening},
      {turned(10, 30), kRenderStemDarkening},
      {{scalerFx(3), 0, 0, scalerFx(3), 0, 0}, kRenderStemDarkening},  // darkened as at 4 pixels per em
      {{scalerFx(20), 0, 0, scalerFx(20), 0, 0}, kRenderStemDarkening},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.t.a << " " << c.t.b << " " << c.t.c << " " << c.t.d << " flags " << c.flags);
    Scaled sc;
    ASSERT_TRUE(sc.open(kScalerDejaVu, kRenderMono, c.flags));
    getGlyphBitmap(sc.scaler, &sc.status, sc.font->asciiGlyphs['H' - 32], c.t, &sc.bitmap);
    ASSERT_EQ(sc.status, 0);
    const double a = c.t.a / 65536.0, b = c.t.b / 65536.0, cc = c.t.c / 65536.0, d = c.t.d / 65536.0;
    const double ppemY = std::abs(a * d - b * cc) / std::hypot(a, b);
    EXPECT_NEAR(sc.scaler->ppemY / 65536.0, ppemY, 2.0 / 65536);
    // Darkening of the 75-unit stem per 1000 em, halved per side.
    const double p = std::max(ppemY, 4.0), w = 75, strength = w * p;
    const double amount = strength < 500    ? 300 / p
                          : strength < 1000 ? 350 / p - 0.1 * w
                          : strength < 1667 ? 250 / p
                          : strength < 2333 ? 875 / p - 0.375 * w
                                            : 0;
    const double darkenX = c.flags & kRenderStemDarkening ? amount / 2 : 0;
    const long threshold = std::min(std::lround(255 * ((w + darkenX) * ppemY / 1000) / 2), 128L);
    EXPECT_EQ(sc.scaler->threshold, threshold);
  }
}

// Stem darkening and synthetic bold thicken TrueType glyphs: more coverage, never less, in every glyph.
TEST(GlyphScalerTest, DarkeningThickensTrueTypeGlyphs) {
  auto coverage = [](int32_t flags, bool bold, uint32_t ch) {
    Scaled sc;
    EXPECT_TRUE(sc.open(kScalerDejaVu, kRenderGray, flags, bold));
    if (sc.scaler == nullptr) return int64_t{0};
    getGlyphBitmap(sc.scaler, &sc.status, sc.font->asciiGlyphs[ch - 32], GlyphTransform{scalerFx(12), 0, 0, scalerFx(12), 0, 0},
                   &sc.bitmap);
    EXPECT_EQ(sc.status, 0);
    int64_t sum = 0;
    for (int32_t y = 0; y < sc.bitmap.height; ++y) {
      for (int32_t x = 0; x < sc.bitmap.width; ++x) sum += sc.bitmap.buffer[size_t(y) * sc.bitmap.stride + x];
    }
    return sum;
  };
  for (uint32_t ch : {0x48u, 0x6Fu, 0x76u, 0x40u}) {  // H o v @
    const int64_t plain = coverage(0, false, ch);
    const int64_t darkened = coverage(kRenderStemDarkening, false, ch);
    const int64_t bold = coverage(0, true, ch);
    EXPECT_GT(darkened, plain) << char(ch);
    EXPECT_GT(bold, plain) << char(ch);
  }
}

// With zero amounts nothing moves, but the winding momentum (twice the signed area) is still summed:
// negative for the clockwise outer contour of a TrueType square.
TEST(GlyphScalerTest, EmboldeningWithZeroAmountsOnlySumsTheWinding) {
  Fixed xs[4] = {0, 0, scalerFx(10), scalerFx(10)}, ys[4] = {0, scalerFx(10), scalerFx(10), 0};
  F26Dot6 ox[4], oy[4];
  uint8_t on[4] = {1, 1, 1, 1}, touch[4] = {}, flags[1] = {};
  uint16_t starts[1] = {0}, ends[1] = {3};
  TtZone z{xs, ys, ox, oy, nullptr, nullptr, on, starts, ends, touch, flags, 1, 4};
  int64_t momentum = 0;
  emboldenContours(&z, 4, 0, 0, false, &momentum, 0);
  EXPECT_EQ(xs[2], scalerFx(10));
  EXPECT_EQ(ys[1], scalerFx(10));
  EXPECT_LT(momentum, 0);
  // A clockwise square grows outwards by the x amount (negative for this orientation) on its vertical sides.
  emboldenContours(&z, 4, -scalerFx(1), 0, false, nullptr, 0);
  EXPECT_LT(xs[0], 0);
  EXPECT_GT(xs[2], scalerFx(10));
}

}  // namespace
}  // namespace qz

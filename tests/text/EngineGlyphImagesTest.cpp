// Glyph images of font-engine fonts: a run's glyphs placed to a quarter of
// a pixel (a third with LCD), their pixels against the reference library
// rendering the same glyphs at the same places, and one image per glyph,
// size and fraction of a pixel in the font manager's cache.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "image/PngEncoder.h"
#include "support/text/EngineTestSupport.h"
#include "support/text/GreyPng.h"
#include "support/text/ReferenceFace.h"
#include "text/fonts/EngineGlyphImages.h"
#include "text/fonts/engine/Cmap.h"
#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/FontData.h"
#include "text/fonts/engine/GlyphScaler.h"

namespace qz {
namespace {

using test::TestEngineAllocator;

const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kColorEmoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

// Owns the chain a test draws with: bytes, provider, font and scaler. The allocator is declared
// first, so it is destroyed last, after the destructor body has given the engine objects back.
struct EngineFace {
  TestEngineAllocator alloc;
  std::vector<uint8_t> bytes;
  MemoryFontProvider* provider = nullptr;
  EngineFont* font = nullptr;
  GlyphScaler* scaler = nullptr;
  EngineStatus status = 0;
  FontKey key;

  // Each step runs only when the one before it succeeded, so an unreadable path leaves the
  // pointers null. Tests therefore assert on scaler, or check font, before drawing.
  explicit EngineFace(const char* path = kDejaVu) {
    bytes = test::readFileBytes(path);
    if (bytes.empty()) return;
    provider = MemoryFontProvider::create(alloc, &status, bytes.data(), bytes.size(), 0, nullptr);
    const FontRequest request{nullptr, 0, 0, 0};
    if (provider) font = EngineFont::create(alloc, &status, provider, 0, &request);
    EngineStatus scalerStatus = 0;  // a font of bitmaps only has no scaler
    if (font) scaler = createGlyphScaler(alloc, &scalerStatus, font, alloc, kRenderGray, 0);
    key.words[0] = 2;
    key.words[1] = 77;
  }
  // Reverse order of creation: the scaler was made from the font and the font from the provider.
  ~EngineFace() {
    destroyGlyphScaler(scaler);
    EngineFont::destroy(font);
    if (provider) provider->release();
  }
  // Passes font on unchecked, so call it only once the face is known to have loaded.
  uint16_t glyphOf(uint32_t code) { return uint16_t(glyphForChar(&status, font, code)); }
};

EngineRunStyle style(int32_t ppem, bool lcd = false) {
  EngineRunStyle s;
  // Sizes are 16.16 fixed point, the same in both directions: 24 pixels is stored as 24 << 16 =
  // 1572864.
  s.size[0] = s.size[3] = ppem << 16;
  s.lcd = lcd;
  return s;
}

EngineRunGlyph at(uint16_t glyph, double x, double y) {
  // Positions are in 1/2048 of a pixel, rounded to the nearest: 10.25 becomes 20992, 10.26 becomes
  // 21012 and -0.2 becomes -410.
  return EngineRunGlyph{int32_t(std::lround(x * 2048)), int32_t(std::lround(y * 2048)), glyph};
}

void releaseAll(std::vector<EngineGlyphItem>& items) {
  // Each item holds a reference of its own, even where several share one image. The pointers are
  // not cleared, so call this once per list, after the last look at the pixels.
  for (EngineGlyphItem& i : items)
    if (i.image) i.image->release();
}

// A colour image (premultiplied words) as PNG for the eye, in the test's working folder.
void writeColorPng(const std::string& name, const fonts::GlyphImage& image) {
  std::vector<uint8_t> bytes;
  ByteVectorSink sink(&bytes);
  PngEncodeSource src;
  src.firstPixel = image.pixels.data();
  src.stride = int32_t(image.width) * 4;
  src.width = image.width;
  src.height = image.height;
  src.format = PngEncodeSource::kPremultiplied;
  // A failed assertion leaves only this helper, which has to return void for that; the calling
  // test goes on.
  ASSERT_TRUE(PngEncoder::encode(src, sink, PngEncoder::Compression::Fast));
  std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

#if QZ_HAVE_FREETYPE
// Draws three glyphs with both rasterisers onto canvases of the same size, so that an error in
// coverage, in bearings or in the fraction of the pen shows up as a difference between pixels.
TEST(EngineGlyphImagesTest, PixelsMatchTheReferenceAtTheirPlaces) {
  EngineFace f;
  ASSERT_NE(f.scaler, nullptr);
  test::ReferenceFace ref(f.bytes);
  ASSERT_TRUE(ref.ok());
  FontManager manager(10);
  const int32_t ppem = 24;
  FT_Set_Pixel_Sizes(ref.face, 0, ppem);
  // The fractions are multiples of a quarter, so snapping moves no pen and the reference can be
  // given the very same position. The pens lie about 30 pixels apart to keep the glyphs from
  // overwriting one another.
  const double pens[][2] = {{10.25, 30.5}, {40.75, 30}, {70, 30.25}};
  const char16_t codes[] = {u'H', u'a', u'g'};
  constexpr int kW = 100, kH = 40;
  std::vector<uint8_t> ours(kW * kH, 0), theirs(kW * kH, 0);
  for (int i = 0; i < 3; ++i) {
    const uint16_t glyph = f.glyphOf(codes[i]);
    EngineRunGlyph g = at(glyph, pens[i][0], pens[i][1]);
    std::vector<EngineGlyphItem> items = FontEngineGlyphRenderer::drawRun(manager, f.scaler, f.alloc, f.key, &g, 1,
                                                                          style(ppem));
    ASSERT_EQ(items.size(), 1u);
    ASSERT_NE(items[0].image, nullptr);
    const EngineGlyphItem& it = items[0];
    EXPECT_EQ(it.x1 - it.x0, it.image->width);
    for (int y = 0; y < it.image->height; ++y)
      for (int x = 0; x < it.image->width; ++x) {
        const int dx = it.x0 + x, dy = it.y0 + y;
        if (dx >= 0 && dx < kW && dy >= 0 && dy < kH) ours[size_t(dy) * kW + dx] = it.image->row8(y)[x];
      }
    // The reference at the same pen: the whole pixel, and the fraction as its delta (y up).
    const double wx = std::floor(pens[i][0]), wy = std::floor(pens[i][1]);
    // FreeType takes the shift in 1/64 pixel with y upwards: for the pen (10.25, 30.5) the delta
    // is (16, -32).
    FT_Vector delta{FT_Pos(std::lround((pens[i][0] - wx) * 64)), FT_Pos(std::lround(-(pens[i][1] - wy) * 64))};
    // The transform is applied while a glyph is loaded, so it has to be set before FT_Load_Glyph,
    // and again for each pen.
    FT_Set_Transform(ref.face, nullptr, &delta);
    ASSERT_EQ(FT_Load_Glyph(ref.face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_RENDER), 0);
    const FT_Bitmap& bm = ref.face->glyph->bitmap;
    for (unsigned y = 0; y < bm.rows; ++y)
      for (unsigned x = 0; x < bm.width; ++x) {
        // bitmap_top counts upwards from the baseline to the top row, hence the minus on a canvas
        // that counts downwards.
        const int dx = int(wx) + ref.face->glyph->bitmap_left + int(x), dy = int(wy) - ref.face->glyph->bitmap_top + int(y);
        if (dx >= 0 && dx < kW && dy >= 0 && dy < kH) theirs[size_t(dy) * kW + dx] = bm.buffer[y * unsigned(bm.pitch) + x];
      }
    releaseAll(items);
  }
  std::vector<uint8_t> both(ours);
  both.insert(both.end(), theirs.begin(), theirs.end());
  test::writeGreyPng("engine_glyph_images.png", kW, 2 * kH, both);
  int64_t sum = 0, ink = 0;
  int worst = 0;
  for (size_t p = 0; p < ours.size(); ++p) {
    const int d = std::abs(int(ours[p]) - int(theirs[p]));
    sum += d;
    worst = std::max(worst, d);
    ink += theirs[p];
  }
  // More than a hundred full pixels of ink must be there, or two empty canvases would agree
  // perfectly.
  EXPECT_GT(ink, 255 * 100);
  // Dividing by the ink instead of the canvas area keeps the blank background from hiding errors:
  // a total difference of 400 over an ink of 25500 counts as 4 levels.
  EXPECT_LT(double(sum) / double(ink) * 255, 8.0);  // per covered pixel, a few levels
  EXPECT_LE(worst, 64);
}
#endif

// Follows the cache through pointer equality and its entry count: items of one glyph share an
// image when size, font key and snapped fraction agree, and get another when one of these differs.
TEST(EngineGlyphImagesTest, OneImagePerGlyphSizeAndFraction) {
  EngineFace f;
  ASSERT_NE(f.scaler, nullptr);
  FontManager manager(10);
  const uint16_t h = f.glyphOf('H');
  std::vector<EngineRunGlyph> run = {at(h, 10.25, 30), at(h, 50.25, 40),  // whole pixels apart: shared
                                     at(h, 10.26, 30),                    // the same quarter
                                     at(h, 10.5, 30)};                    // another quarter
  std::vector<EngineGlyphItem> items =
      FontEngineGlyphRenderer::drawRun(manager, f.scaler, f.alloc, f.key, run.data(), run.size(), style(20));
  ASSERT_EQ(items.size(), 4u);
  ASSERT_NE(items[0].image, nullptr);
  EXPECT_EQ(items[0].image, items[1].image);
  EXPECT_EQ(items[0].image, items[2].image);
  EXPECT_NE(items[0].image, items[3].image);
  EXPECT_EQ(items[0].image->references(), 4);  // the cache and three items
  // The shared image holds no position, the items carry it: 50.25 - 10.25 = 40 and 40 - 30 = 10.
  EXPECT_EQ(items[1].x0 - items[0].x0, 40);
  EXPECT_EQ(items[1].y0 - items[0].y0, 10);
  // The item reports the snapped pen, so 10.26 comes back equal to 10.25.
  EXPECT_EQ(items[2].x, items[0].x);
  EXPECT_EQ(manager.imageCache().entryCount(), 2u);
  // Another size, another font key: other images.
  std::vector<EngineGlyphItem> bigger =
      FontEngineGlyphRenderer::drawRun(manager, f.scaler, f.alloc, f.key, run.data(), 1, style(21));
  FontKey other = f.key;
  other.words[1] = 78;
  std::vector<EngineGlyphItem> otherFont =
      FontEngineGlyphRenderer::drawRun(manager, f.scaler, f.alloc, other, run.data(), 1, style(20));
  EXPECT_NE(bigger[0].image, items[0].image);
  EXPECT_NE(otherFont[0].image, items[0].image);
  EXPECT_EQ(manager.imageCache().entryCount(), 4u);
  releaseAll(items);
  releaseAll(bigger);
  releaseAll(otherFont);
  // A space has no pixels and no image; the engine's buffer went back.
  EngineRunGlyph space = at(f.glyphOf(' '), 5, 5);
  std::vector<EngineGlyphItem> blank =
      FontEngineGlyphRenderer::drawRun(manager, f.scaler, f.alloc, f.key, &space, 1, style(20));
  // A glyph without ink still gets its item, so items and glyphs of the run keep lining up.
  ASSERT_EQ(blank.size(), 1u);
  EXPECT_EQ(blank[0].image, nullptr);
}

// A pen position, with the whole pixel and the third (0, 1 or 2) it is expected to snap to.
struct PhaseCase {
  double x;
  int32_t wholeX;
  uint8_t phase;
};

class EngineGlyphPhaseTest : public ::testing::TestWithParam<PhaseCase> {};

TEST_P(EngineGlyphPhaseTest, LcdImagesStartAtAThirdOfAPixel) {
  EngineFace f;
  ASSERT_NE(f.scaler, nullptr);
  FontManager manager(10);
  const PhaseCase& c = GetParam();
  EngineRunGlyph g = at(f.glyphOf('l'), c.x, 20);
  std::vector<EngineGlyphItem> items =
      FontEngineGlyphRenderer::drawRun(manager, f.scaler, f.alloc, f.key, &g, 1, style(16, true));
  ASSERT_EQ(items.size(), 1u);
  ASSERT_NE(items[0].image, nullptr);
  EXPECT_EQ(items[0].image->format, 1);
  EXPECT_EQ(items[0].phase, c.phase);
  // x is 16.16 and the shift rounds down, so a position of -1/3 gives whole pixel -1, not 0.
  EXPECT_EQ(items[0].x >> 16, c.wholeX);
  releaseAll(items);
}

// The pen goes to the nearest third, carrying into the whole pixel where needed: 10.6 to 10 2/3
// (phase 2), 10.95 to 11 (phase 0), and -0.2 to -1/3, which is -1 plus two thirds.
INSTANTIATE_TEST_SUITE_P(Table, EngineGlyphPhaseTest,
                         ::testing::Values(PhaseCase{10, 10, 0}, PhaseCase{10 + 1.0 / 3, 10, 1},
                                           PhaseCase{10.6, 10, 2}, PhaseCase{10.95, 11, 0},
                                           PhaseCase{-0.2, -1, 2}));

TEST(EngineGlyphImagesTest, WholePixelBaselinesAndHostilePositions) {
  EngineFace f;
  ASSERT_NE(f.scaler, nullptr);
  FontManager manager(10);
  EngineRunStyle s = style(18);
  // Baselines go to whole rows in this mode: 20.4 and 20 both land on row 20, so the vertical
  // fraction cannot split them into two images.
  s.wholePixelY = true;
  std::vector<EngineRunGlyph> run = {at(f.glyphOf('x'), 3, 20.4), at(f.glyphOf('x'), 3, 20),
                                     EngineRunGlyph{INT32_MAX, INT32_MIN, f.glyphOf('x')}};
  s.matrix[0] = 1e12;  // the third pen lands far off the device
  std::vector<EngineGlyphItem> items;
  s.matrix[0] = 1;
  items = FontEngineGlyphRenderer::drawRun(manager, f.scaler, f.alloc, f.key, run.data(), 2, s);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].image, items[1].image);
  EXPECT_EQ(items[0].y0, items[1].y0);
  releaseAll(items);
  // INT32_MAX is about 1048576 pixels, and 1e12 times that fits no 32-bit position. The glyph
  // still gets an item, but one without an image, so there is nothing to release.
  s.matrix[0] = 1e12;
  items = FontEngineGlyphRenderer::drawRun(manager, f.scaler, f.alloc, f.key, &run[2], 1, s);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].image, nullptr);
}

#if QZ_HAVE_FREETYPE
// A colour bitmap glyph is its PNG: at the strike's own size pixel for pixel
// what the reference library decodes (up to rounding), at a quarter of it a quarter the size
// with its bearings scaled and its colours kept; the run's alpha fades it.
TEST(EngineGlyphImagesTest, ColourBitmapGlyphsAreTheirPicturesAtTheRunsSize) {
  EngineFace f(kColorEmoji);
  // The skip looks at font and not at scaler, because this font yields no scaler even when it
  // loads.
  if (!f.font) GTEST_SKIP() << kColorEmoji << " is not installed";
  EXPECT_EQ(f.scaler, nullptr);
  test::ReferenceFace ref(f.bytes);
  ASSERT_TRUE(ref.ok());
  ASSERT_GT(ref.face->num_fixed_sizes, 0);
  ASSERT_EQ(FT_Select_Size(ref.face, 0), 0);
  // y_ppem is 26.6 fixed point, so a value of 6976 gives a strike of 109 pixels.
  const int32_t strike = int32_t(ref.face->available_sizes[0].y_ppem >> 6);
  const uint16_t glyph = f.glyphOf(0x1F600);  // a grinning face
  // Glyph 0 is the missing-glyph entry; without this check both sides could agree on the wrong
  // picture.
  ASSERT_NE(glyph, 0);
  ASSERT_EQ(FT_Load_Glyph(ref.face, glyph, FT_LOAD_COLOR), 0);
  const FT_Bitmap& bm = ref.face->glyph->bitmap;
  ASSERT_EQ(bm.pixel_mode, FT_PIXEL_MODE_BGRA);
  FontManager manager(10);
  EngineRunGlyph g = at(glyph, 10, 200);
  std::vector<EngineGlyphItem> full =
      FontEngineGlyphRenderer::drawRun(manager, f.scaler, f.alloc, f.key, &g, 1, style(strike), f.font);
  ASSERT_EQ(full.size(), 1u);
  ASSERT_NE(full[0].image, nullptr);
  EXPECT_TRUE(full[0].colored);
  // A reference into an image that full holds, so full is released only at the end.
  const fonts::GlyphImage& im = *full[0].image;
  writeColorPng("engine_color_glyph.png", im);
  ASSERT_EQ(im.width, bm.width);
  ASSERT_EQ(im.height, bm.rows);
  EXPECT_EQ(full[0].x0, 10 + ref.face->glyph->bitmap_left);
  EXPECT_EQ(full[0].y0, 200 - ref.face->glyph->bitmap_top);
  int32_t worst = 0;
  int64_t ink = 0;
  for (unsigned y = 0; y < bm.rows; ++y)
    for (unsigned x = 0; x < bm.width; ++x) {
      const uint8_t* p = bm.buffer + y * unsigned(bm.pitch) + 4 * x;  // B, G, R, A premultiplied
      const uint32_t theirs = uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
      const uint32_t ours = const_cast<fonts::GlyphImage&>(im).row32(int32_t(y))[x];
      // Channels are compared one by one; as whole words, a single level in red would count as
      // 65536.
      for (int shift = 0; shift < 32; shift += 8)
        worst = std::max(worst, std::abs(int32_t(ours >> shift & 0xFF) - int32_t(theirs >> shift & 0xFF)));
      ink += p[3];
    }
  EXPECT_GT(ink, 255 * 1000);
  EXPECT_LE(worst, 2);  // the two premultiply with their own rounding
  // A quarter of the strike: a quarter the size, the same mean colour.
  std::vector<EngineGlyphItem> small =
      FontEngineGlyphRenderer::drawRun(manager, f.scaler, f.alloc, f.key, &g, 1, style(strike / 4), f.font);
  ASSERT_NE(small[0].image, nullptr);
  writeColorPng("engine_color_glyph_small.png", *small[0].image);
  // strike / 4 is an integer division, so 109 gives 27 and a 136-pixel picture comes out about
  // 33.7 wide, not 34; the tolerance covers that.
  EXPECT_NEAR(small[0].image->width, bm.width / 4.0, 1);
  EXPECT_NEAR(small[0].image->height, bm.rows / 4.0, 1);
  EXPECT_NEAR(small[0].x0 - 10, ref.face->glyph->bitmap_left / 4.0, 1);
  // The mean runs over the whole picture, transparent pixels included. The channels are
  // premultiplied, so averaging pixels together leaves it nearly unchanged and colours can be
  // compared across sizes.
  auto mean = [](fonts::GlyphImage& image, int shift) {
    double sum = 0;
    for (int32_t y = 0; y < image.height; ++y)
      for (int32_t x = 0; x < image.width; ++x) sum += image.row32(y)[x] >> shift & 0xFF;
    return sum / (double(image.width) * image.height);
  };
  for (int shift = 0; shift < 32; shift += 8)
    EXPECT_NEAR(mean(*small[0].image, shift), mean(*full[0].image, shift), 4) << shift;
  // Half the run's alpha: half the picture's, in an image of its own.
  EngineRunStyle faded = style(strike / 4);
  faded.color = 0x80000000;
  std::vector<EngineGlyphItem> half =
      FontEngineGlyphRenderer::drawRun(manager, f.scaler, f.alloc, f.key, &g, 1, faded, f.font);
  ASSERT_NE(half[0].image, nullptr);
  EXPECT_NE(half[0].image, small[0].image);
  // 0x80 is 128 of 255: a mean alpha of 100 is expected to drop to about 50.2.
  EXPECT_NEAR(mean(*half[0].image, 24), mean(*small[0].image, 24) * 128 / 255, 1);
  releaseAll(full);
  releaseAll(small);
  releaseAll(half);
}
#endif

// With a tint (a node under a colour transform) a grey glyph comes as a
// colour image of the tint over its coverage, cached apart from the plain one.
TEST(EngineGlyphImagesTest, ATintMakesColourImagesOfTheCoverage) {
  EngineFace f;
  ASSERT_NE(f.scaler, nullptr);
  FontManager manager(10);
  EngineRunGlyph g = at(f.glyphOf('O'), 10, 30);
  std::vector<EngineGlyphItem> plain =
      FontEngineGlyphRenderer::drawRun(manager, f.scaler, f.alloc, f.key, &g, 1, style(24));
  EngineRunStyle tinted = style(24);
  tinted.tint = 0x80FF4000;
  std::vector<EngineGlyphItem> tint =
      FontEngineGlyphRenderer::drawRun(manager, f.scaler, f.alloc, f.key, &g, 1, tinted);
  ASSERT_NE(plain[0].image, nullptr);
  ASSERT_NE(tint[0].image, nullptr);
  EXPECT_NE(plain[0].image, tint[0].image);
  EXPECT_FALSE(plain[0].colored);
  EXPECT_TRUE(tint[0].colored);
  EXPECT_EQ(tint[0].image->format, 1);
  ASSERT_EQ(tint[0].image->width, plain[0].image->width);
  ASSERT_EQ(tint[0].image->height, plain[0].image->height);
  EXPECT_EQ(tint[0].x0, plain[0].x0);
  EXPECT_EQ(tint[0].y0, plain[0].y0);
  for (int32_t y = 0; y < plain[0].image->height; ++y)
    for (int32_t x = 0; x < plain[0].image->width; ++x) {
      const uint32_t cover = plain[0].image->row8(y)[x];
      const uint32_t word = tint[0].image->row32(y)[x];
      // Adding 127 rounds the division by 255 to the nearest. Full coverage gives alpha 128, then
      // red 128 and green 32, so the word is 0x80802000. The colours are multiplied by this
      // rounded alpha, not by the coverage, which matters for an exact match.
      const uint32_t alpha = (cover * 0x80 + 127) / 255;
      ASSERT_EQ(word >> 24, alpha) << x << "," << y;
      ASSERT_EQ(word >> 16 & 0xFF, (0xFF * alpha + 127) / 255) << x << "," << y;
      ASSERT_EQ(word >> 8 & 0xFF, (0x40 * alpha + 127) / 255) << x << "," << y;
      ASSERT_EQ(word & 0xFF, 0u) << x << "," << y;
    }
  releaseAll(plain);
  releaseAll(tint);
}

}  // namespace
}  // namespace qz

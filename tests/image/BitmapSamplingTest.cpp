/*
 * Checks bitmap reduction, filtered sampling, border analysis and sRGB conversion against
 * hand-worked values or slow references. Characters are built either from raw ARGB words or from
 * compressed tags. halfSizeLevel links smaller levels below a character, and locking a level fills
 * in its pixels, from the tag or from a larger level. Several tests therefore purge or lock
 * particular levels first, then check both the values and which levels ended up holding pixels.
 */
#include "image/BitmapSampling.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "image/BitmapTagDecoder.h"
#include "support/image/ByteFixtures.h"
#include "support/image/JpegFixtures.h"

namespace qz {
namespace {

using test::deflate;
using test::putLe;

// Keeps a plain list so a test can look up a level's cache entry. Nothing is evicted under
// pressure, as makeRoom is empty.
struct SamplingCache : BitmapPixelCache {
  std::vector<BitmapCacheItem*> items;
  void add(BitmapCacheItem* i) override { items.push_back(i); }
  void remove(BitmapCacheItem* i) override { items.erase(std::remove(items.begin(), items.end(), i), items.end()); }
  void touch(BitmapCacheItem*) override {}
  void makeRoom(uint64_t) override {}
};

// Has to outlive the characters that use it, because their pixel sources remove themselves from
// this cache on deletion.
struct SamplingHost : BitmapDecodeHost {
  SamplingCache cache;
  BitmapPixelCache* pixelCache() override { return &cache; }
  int32_t swfVersion() override { return 13; }
  void abortContent() override {}
};

// A DefineBitsLossless tag of format 3: `indices` rows (width bytes each,
// padded here) over an RGB table.
std::vector<uint8_t> lossless8(uint16_t w, uint16_t h, const std::vector<uint32_t>& table,
                               const std::vector<uint8_t>& indices) {
  std::vector<uint8_t> raw;
  for (uint32_t c : table) {
    raw.push_back(uint8_t(c >> 16));
    raw.push_back(uint8_t(c >> 8));
    raw.push_back(uint8_t(c));
  }
  // Rows are padded to a multiple of four bytes: a width of 16 stays 16, while a width of 5
  // becomes 8 with three zero bytes added.
  const uint32_t rb = (w + 3u) & ~3u;
  for (uint32_t y = 0; y < h; ++y) {
    raw.insert(raw.end(), indices.begin() + long(y * w), indices.begin() + long((y + 1) * w));
    raw.insert(raw.end(), rb - w, 0);
  }
  std::vector<uint8_t> b;
  putLe(b, 1, 2);
  b.push_back(3);
  putLe(b, w, 2);
  putLe(b, h, 2);
  // The count is stored minus one in a single byte, so the table needs 1 to 256 colours; seven
  // colours are stored as 6.
  b.push_back(uint8_t(table.size() - 1));
  const auto z = deflate(raw);
  b.insert(b.end(), z.begin(), z.end());
  return b;
}

// The reference for an s-times reduction: repeated truncating 2x2 means.
std::vector<uint32_t> reduceReference(std::vector<uint32_t> px, uint32_t w, uint32_t h, int s) {
  // s must be a power of two; 8 makes three passes and 1 returns the input. Truncating in each
  // pass is not the same as one large mean: 2x2 boxes summing to 7, 7, 7 and 3 become 1, 1, 1 and
  // 0, then 0, where a single 4x4 mean gives 24 / 16 = 1.
  for (; s > 1; s /= 2) {
    std::vector<uint32_t> out((w / 2) * (h / 2));
    for (uint32_t y = 0; y < h / 2; ++y)
      for (uint32_t x = 0; x < w / 2; ++x) {
        uint32_t v = 0;
        // Channels are summed apart because four bytes can reach 1020, which would carry into the
        // neighbouring channel.
        for (int sh = 0; sh < 32; sh += 8) {
          const uint32_t sum = ((px[2 * y * w + 2 * x] >> sh) & 0xFF) + ((px[2 * y * w + 2 * x + 1] >> sh) & 0xFF) +
                               ((px[(2 * y + 1) * w + 2 * x] >> sh) & 0xFF) +
                               ((px[(2 * y + 1) * w + 2 * x + 1] >> sh) & 0xFF);
          v |= (sum >> 2) << sh;
        }
        out[y * (w / 2) + x] = v;
      }
    px = std::move(out);
    w /= 2;
    h /= 2;
  }
  return px;
}

// Locks for reading, which also builds a level that has no pixels yet. Without pixels the result
// is empty, so a comparison fails instead of reading through null.
std::vector<uint32_t> words(BitmapCharacter& c) {
  c.lockPixels(false);
  std::vector<uint32_t> out;
  const uint8_t* p = c.guardedPixels();
  for (int32_t y = 0; p && y < c.height(); ++y)
    for (int32_t x = 0; x < c.width(); ++x) {
      uint32_t v;
      // Rows are found through rowBytes, not the width, so padding at the end of a row would be
      // skipped.
      std::memcpy(&v, p + size_t(y) * uint32_t(c.rowBytes()) + 4 * size_t(x), 4);
      out.push_back(v);
    }
  c.unlockPixels();
  return out;
}

// The caller owns the result. The pixels are copied as one block, so px must hold w * h words and
// the rows must be exactly 4 * w bytes long.
BitmapCharacter* argbCharacter(int32_t w, int32_t h, const std::vector<uint32_t>& px) {
  auto* c = new BitmapCharacter;
  EXPECT_TRUE(c->allocatePixels(5, w, h, nullptr, false, false));
  std::memcpy(c->pixels(), px.data(), px.size() * 4);
  return c;
}

TEST(BitmapSampling, BoxDownsampleTruncatesEachChannelOfEveryFormat) {
  PaletteBlock pal{};
  pal.count = 2;
  pal.entries[0] = 0x80FF0001;
  pal.entries[1] = 0xFF000002;
  // The box takes columns 0 and 1 of both rows, so it reads indices 0, 1, 1, 1: one pixel of entry
  // 0 and three of entry 1.
  const uint8_t indexed[8] = {0, 1, 0, 0, 1, 1, 0, 0};  // two rows of 4 (row bytes 4)
  // Five bits per channel with red on top: 31 << 10 is full red and 1 is the smallest blue step.
  uint16_t rgb[4] = {uint16_t(31 << 10), 0, 0, uint16_t(1)};
  uint32_t argb[4] = {0x04030201, 0x04030201, 0x04030201, 0x01010101};
  struct Case {
    int format;
    const void* src;
    int rowBytes;
    uint32_t want;
  } cases[] = {
      // alpha (128 + 255*3)/4 = 223, red 255/4 = 63, blue (1 + 2*3)/4 = 1
      {3, indexed, 4, 0xDF3F0001},
      {4, rgb, 4, 0xFF3F0003},  // red 255/4, blue expand5(1)=15 -> 15/4 = 3
      {5, argb, 8, 0x03020101},  // (4*3+1)/4, (3*3+1)/4, (2*3+1)/4, (1*3+1)/4
  };
  for (const Case& c : cases) {
    // Preset to a value no case expects, so a format that writes nothing is noticed.
    uint32_t out = 0xDEADBEEF;
    boxDownsample(static_cast<const uint8_t*>(c.src), c.rowBytes, c.format, reinterpret_cast<uint8_t*>(&out), 0, 1,
                  &pal);
    EXPECT_EQ(out, c.want) << "format " << c.format;
  }
  uint32_t untouched = 7;
  boxDownsample(indexed, 4, 2, reinterpret_cast<uint8_t*>(&untouched), 0, 1, &pal);
  EXPECT_EQ(untouched, 7u) << "other formats write nothing";
}

TEST(BitmapSampling, BilinearSplitsBetweenColumns) {
  // Column 1 blue 0, column 2 blue 200; x = 1.5 gives weights 128 and 128.
  std::unique_ptr<BitmapCharacter> c(argbCharacter(4, 2, {0xFF000000, 0xFF000000, 0xFF0000C8, 0xFF0000C8,
                                                         0xFF000000, 0xFF000000, 0xFF0000C8, 0xFF0000C8}));
  c->lockPixels(false);
  BitmapSampler s;
  // Coordinates are 16.16 fixed point, and WidePixel lists blue first and alpha last. 0x18000 is
  // column 1.5, so blue is (0 * 128 + 200 * 128) / 256 = 100, while 0x20000 falls exactly on
  // column 2 and gives 200.
  EXPECT_EQ(sampleFiltered(*c, 0x18000, 0x10000, s), (WidePixel{100, 0, 0, 255}));
  EXPECT_EQ(sampleFiltered(*c, 0x20000, 0, s), (WidePixel{200, 0, 0, 255}));
  // Past the right and lower edges the same column and row are reused.
  EXPECT_EQ(sampleFiltered(*c, 0x38000, 0x18000, s), (WidePixel{200, 0, 0, 255}));
  // Half a pixel outside the upper left corner the result must still come from the blue-0 columns
  // on that side.
  EXPECT_EQ(sampleFiltered(*c, -0x8000, -0x8000, s).b, 0);
  c->unlockPixels();
}

TEST(BitmapSampling, AreaAverageWeighsPartialPixelsAndSkipsTransparent) {
  // 4x1: blue 0, 100, 200, 40; footprint of two pixels from x = 0.5.
  std::unique_ptr<BitmapCharacter> c(argbCharacter(4, 1, {0xFF000000, 0xFF000064, 0xFF0000C8, 0x00000000}));
  c->lockPixels(false);
  BitmapSampler s;
  // A step of 0x20000 is two source pixels per output pixel, which moves the sampler from
  // interpolation to averaging over a footprint.
  s.step1x = 0x20000;
  s.step2y = 0x20000;
  // Columns 0 (255-128=127), 1 (256), 2 (128); rows: one row, first-row rule 255.
  const uint32_t w0 = 127 * 255 >> 8, w1 = 256 * 255 >> 8, w2 = 128 * 255 >> 8;
  // The weights come to 126, 255 and 127, so the sum is 508.
  const uint32_t sum = w0 + w1 + w2;
  // Division is replaced by a 24-bit reciprocal, here 16777216 / 508 = 33026, rounded down.
  const uint64_t inv = 0x1000000 / sum;
  const uint16_t blue = uint16_t((uint64_t(w1 * 100 + w2 * 200) * inv) >> 24);
  // The rounded-down reciprocal makes this 254, not 255, although all three weighted pixels are
  // opaque. An exact division in the sampler would fail the comparison below.
  const uint16_t alpha = uint16_t((uint64_t(sum * 255) * inv) >> 24);
  EXPECT_EQ(blue, 100);
  EXPECT_EQ(sampleFiltered(*c, 0x8000, 0, s), (WidePixel{blue, 0, 0, alpha}));
  // Over the transparent pixel alone with includeTransparent off: the pixel
  // at the clamped start, read directly.
  s.includeTransparent = false;
  EXPECT_EQ(sampleFiltered(*c, 0x30000, 0, s), (WidePixel{}));
  // Blue is set although alpha is 0, so reading a pixel directly (0x40 at column 1, row 1) can be
  // told from an average that comes out as zero.
  std::unique_ptr<BitmapCharacter> clear(argbCharacter(2, 2, {0x00000010, 0x00000020, 0x00000030, 0x00000040}));
  clear->lockPixels(false);
  EXPECT_EQ(sampleFiltered(*clear, 0x10000, 0x10000, s), (WidePixel{0x40, 0, 0, 0}))
      << "no sample counted: the start pixel itself";
  s.includeTransparent = true;
  EXPECT_EQ(sampleFiltered(*clear, 0, 0, s), (WidePixel{})) << "weighted but all transparent";
  clear->unlockPixels();
  c->unlockPixels();
}

TEST(BitmapSampling, TransparentBorderAnalysis) {
  std::vector<uint32_t> px(16, 0);
  // These four are the inner 2x2 block, which leaves all twelve edge pixels transparent.
  px[5] = px[6] = px[9] = px[10] = 0xFF808080;
  std::unique_ptr<BitmapCharacter> c(argbCharacter(4, 4, px));
  analyseTransparentBorder(*c);
  EXPECT_TRUE(c->transparentBorder);
  EXPECT_TRUE(c->borderAnalysed);
  c->lockPixels(true);  // a write lock asks for a new analysis
  // Alpha 1 on a single edge pixel is enough to lose the border.
  reinterpret_cast<uint32_t*>(c->guardedPixels())[7] = 0x01000000;  // last pixel of row 1
  c->unlockPixels();
  EXPECT_FALSE(c->borderAnalysed);
  analyseTransparentBorder(*c);
  EXPECT_FALSE(c->transparentBorder);
  // Too large to analyse: left unanalysed.
  BitmapCharacter big;
  // This is 263168 pixels, one row more than 1024 x 256. borderAnalysed has to stay false, so that
  // "not examined" differs from "examined, no border".
  ASSERT_TRUE(big.allocatePixels(5, 1024, 257, nullptr, false, false));
  analyseTransparentBorder(big);
  EXPECT_FALSE(big.transparentBorder);
  EXPECT_FALSE(big.borderAnalysed);
}

TEST(BitmapSampling, HalfSizeLevelsOnlyForEvenSizes) {
  BitmapCharacter odd;
  // describe sets the size without allocating pixels, which is all halfSizeLevel needs. One odd
  // side, the width of 3, is enough for a refusal.
  odd.describe(5, 3, 4, nullptr, false, false);
  EXPECT_EQ(halfSizeLevel(odd, nullptr), nullptr);
  BitmapCharacter c;
  c.describe(5, 4, 4, nullptr, false, false);
  c.hasAlpha = true;
  BitmapCharacter* l1 = halfSizeLevel(c, nullptr);
  ASSERT_NE(l1, nullptr);
  EXPECT_EQ(halfSizeLevel(c, nullptr), l1) << "made once";
  EXPECT_EQ(l1->width(), 2);
  EXPECT_EQ(l1->rowBytes(), 8);
  EXPECT_TRUE(l1->hasAlpha);
  // The link upwards is what a level follows to find a source for its pixels.
  EXPECT_EQ(l1->parentLevel, &c);
  BitmapCharacter* l2 = halfSizeLevel(*l1, nullptr);
  ASSERT_NE(l2, nullptr);
  EXPECT_EQ(halfSizeLevel(*l2, nullptr), nullptr) << "1x1 cannot be halved";
  BitmapCharacter proxyLike;
  proxyLike.describe(5, 4, 4, nullptr, false, true);
  EXPECT_EQ(halfSizeLevel(proxyLike, nullptr), nullptr) << "noMipChain";
}

TEST(BitmapSampling, PurgedLosslessLevelsDecodeFromTagAtReducedScale) {
  // The fixed seed gives the same image in each run, so a failure can be repeated.
  std::mt19937 rng(5);
  std::vector<uint32_t> table(7);
  for (auto& t : table) t = rng() & 0xFFFFFF;
  std::vector<uint8_t> indices(16 * 16);
  for (auto& i : indices) i = uint8_t(rng() % 7);
  const auto tag = lossless8(16, 16, table, indices);
  std::vector<uint32_t> full(256);
  // The tag's table has no alpha, so the expected pixels are made opaque here.
  for (size_t i = 0; i < full.size(); ++i) full[i] = 0xFF000000 | table[indices[i]];

  SamplingHost host;
  BitmapCharacter top(nullptr, kDefineBitsLossless, tag.data(), uint32_t(tag.size()));
  // Afterwards top knows its size, which halving needs, yet the checks below still find no pixels
  // in it.
  top.ensureDecoded(&host, nullptr, true);
  BitmapCharacter* l1 = halfSizeLevel(top, &host);
  BitmapCharacter* l2 = halfSizeLevel(*l1, &host);
  BitmapCharacter* l3 = halfSizeLevel(*l2, &host);
  BitmapCharacter* l4 = halfSizeLevel(*l3, &host);
  ASSERT_NE(l4, nullptr);
  EXPECT_EQ(halfSizeLevel(*l4, &host), nullptr);
  // The 2x2 level straight from the tag at 1/8: no larger level decoded.
  EXPECT_EQ(words(*l3), reduceReference(full, 16, 16, 8));
  // The values alone would match by either route. Only the empty larger levels show that the
  // reduced decode was used.
  EXPECT_FALSE(top.holdsPixels());
  EXPECT_FALSE(l1->holdsPixels());
  EXPECT_FALSE(l2->holdsPixels());
  // The cache lists a level's pixel source, not the character itself.
  EXPECT_TRUE(std::find(host.cache.items.begin(), host.cache.items.end(), l3->pixelSource()) !=
              host.cache.items.end());
  // The 1x1 level halves the 2x2 one.
  EXPECT_EQ(words(*l4), reduceReference(full, 16, 16, 16));
  EXPECT_FALSE(top.holdsPixels());
  // From the top once it holds pixels: the same values.
  l1->purgePixels(false);
  // Locking decodes top and keeps its pixels in place while l2 is built from them.
  top.lockPixels(false);
  EXPECT_EQ(words(*l2), reduceReference(full, 16, 16, 4));
  top.unlockPixels();
  EXPECT_FALSE(l1->holdsPixels()) << "the 4x level comes from the top without the 2x one";
}

TEST(BitmapSampling, MipChainRefreshesHalvedRectangles) {
  // 20x16 of one colour, levels built; then every top pixel changes and
  // only the rectangle is refreshed: {3, 9, 5, 7} -> {1, 4, 2, 3} -> {0, 2, 1, 1}.
  std::unique_ptr<BitmapCharacter> top(argbCharacter(20, 16, std::vector<uint32_t>(320, 0xFF101010)));
  BitmapCharacter* l1 = halfSizeLevel(*top, nullptr);
  BitmapCharacter* l2 = halfSizeLevel(*l1, nullptr);
  // Order matters: l2 averages l1, so l1 needs its pixels first.
  buildLevel(*l1, nullptr);
  buildLevel(*l2, nullptr);
  // Written straight through pixels(), so the levels keep the old colour until updateMipChain
  // runs.
  std::fill(reinterpret_cast<uint32_t*>(top->pixels()), reinterpret_cast<uint32_t*>(top->pixels()) + 320,
            0xFF202020u);
  // The rectangle is xmin, xmax, ymin, ymax with both ends included. Each value is halved and
  // rounded down per level, so columns 3 to 9 become 1 to 4 and then 0 to 2. Rounding down keeps
  // blocks that are only partly covered: column 3 shares its block with column 2.
  updateMipChain(*top, LevelRect{3, 9, 5, 7});
  const auto inside = [](const LevelRect& r, int x, int y) {
    return x >= r.xmin && x <= r.xmax && y >= r.ymin && y <= r.ymax;
  };
  const auto p1 = words(*l1), p2 = words(*l2);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 10; ++x)
      EXPECT_EQ(p1[size_t(y * 10 + x)], inside({1, 4, 2, 3}, x, y) ? 0xFF202020u : 0xFF101010u) << x << "," << y;
  // The next level averages the first as it now is, inside its own rectangle only.
  std::vector<uint32_t> quad;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) {
      const auto box = reduceReference({p1[size_t(2 * y * 10 + 2 * x)], p1[size_t(2 * y * 10 + 2 * x + 1)],
                                        p1[size_t((2 * y + 1) * 10 + 2 * x)], p1[size_t((2 * y + 1) * 10 + 2 * x + 1)]},
                                       2, 2, 2);
      EXPECT_EQ(p2[size_t(y * 5 + x)], inside({0, 2, 1, 1}, x, y) ? box[0] : 0xFF101010u) << x << "," << y;
    }
  // This is column 0 of row 1. Its source columns are 0, still 0x10, and 1, now 0x20, in both
  // rows, so the mean is (2 * 0x10 + 2 * 0x20) / 4 = 0x18.
  EXPECT_EQ(p2[5], 0xFF181818u) << "half of its source was refreshed";
  releaseMipChain(*top);
  EXPECT_EQ(top->halfSize, nullptr);
}

TEST(BitmapSampling, PurgedLevelIsRebuiltThroughItsSource) {
  std::vector<uint32_t> px(16);
  // Blue runs from 0 to 240, so it stays inside its byte. The first box holds 0, 16, 64 and 80 and
  // averages to 40.
  for (size_t i = 0; i < px.size(); ++i) px[i] = 0xFF000000 | uint32_t(i * 16);
  SamplingHost host;  // outlives the levels, which leave its cache when deleted
  std::unique_ptr<BitmapCharacter> top(argbCharacter(4, 4, px));
  BitmapCharacter* l1 = halfSizeLevel(*top, &host);
  const auto want = reduceReference(px, 4, 4, 2);
  EXPECT_EQ(words(*l1), want) << "the first lock builds it";
  ASSERT_TRUE(l1->pixelSource()->isPurgeable());
  l1->pixelSource()->purge();
  EXPECT_FALSE(l1->holdsPixels());
  // The size is still reported after the purge: 2 x 2 pixels of 4 bytes.
  EXPECT_EQ(l1->pixelSource()->byteSize(), 16u);
  l1->lockPixels(false);
  // Rebuilding happens inside this lock call, and whatever locking it does itself must leave the
  // count at exactly one.
  EXPECT_EQ(l1->lockCount(), 1) << "a rebuild keeps the caller's lock";
  l1->unlockPixels();
  EXPECT_EQ(words(*l1), want);
}

TEST(BitmapSampling, ReducedJpegMatchesScaledReferenceAndAveragesAlpha) {
  std::mt19937 rng(9);
  std::vector<uint32_t> s(32 * 16 * 3);
  for (auto& v : s) v = rng() % 256;
  const auto jpeg = test::cjpeg(test::makePnm(32, 16, 3, 255, s), "-quality 90");
  ASSERT_FALSE(jpeg.empty());
  // DefineBitsJPEG3 with an alpha plane: column x has alpha 8x.
  std::vector<uint8_t> alpha(32 * 16);
  // The last column reaches 31 * 8 = 248, so no value wraps.
  for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = uint8_t((i % 32) * 8);
  const auto z = deflate(alpha);
  std::vector<uint8_t> tag;
  putLe(tag, 1, 2);
  // The JPEG length comes before the data because it is the only way to find where the compressed
  // alpha plane starts.
  putLe(tag, uint32_t(jpeg.size()), 4);
  tag.insert(tag.end(), jpeg.begin(), jpeg.end());
  tag.insert(tag.end(), z.begin(), z.end());
  for (int scale : {2, 4, 8}) {
    ArgbImage img;
    ASSERT_TRUE(decodeBitmapTagReduced(kDefineBitsJpeg3, tag.data(), uint32_t(tag.size()), scale, &img)) << scale;
    // djpeg reduces the same JPEG data by the same factor, so the colours can be compared exactly,
    // without a tolerance.
    const auto ref = test::djpeg(jpeg, "-scale 1/" + std::to_string(scale));
    ASSERT_TRUE(ref.ok);
    ASSERT_EQ(img.width, ref.width);
    ASSERT_EQ(img.height, ref.height);
    EXPECT_TRUE(img.hasAlpha);
    const auto colours = test::opaqueWords(ref);
    for (uint32_t y = 0; y < img.height; ++y)
      for (uint32_t x = 0; x < img.width; ++x) {
        // Mean of columns x*scale .. x*scale + scale - 1 of alpha 8c.
        const uint32_t a = (8 * (x * uint32_t(scale)) * 2 + 8 * uint32_t(scale - 1)) / 2;
        const uint32_t c = colours[y * img.width + x], p = img.pixels[y * img.width + x];
        // At scale 4 and x = 1, columns 4 to 7 have alpha 32, 40, 48 and 56. The formula gives (64
        // + 24) / 2 = 44, which is their mean.
        ASSERT_EQ(p >> 24, a) << scale << " " << x;
        // Colours are capped at alpha, not multiplied by it, which keeps the pixel valid as
        // premultiplied: a colour of 200 under alpha 44 becomes 44.
        for (int sh = 0; sh < 24; sh += 8)
          ASSERT_EQ((p >> sh) & 0xFF, std::min((c >> sh) & 0xFF, a)) << scale << " " << x << "," << y;
      }
  }
  // PNG data inside a JPEG tag has no reduced decode.
  std::vector<uint8_t> png = {1, 0, 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0};
  ArgbImage none;
  EXPECT_FALSE(decodeBitmapTagReduced(kDefineBitsJpeg2, png.data(), uint32_t(png.size()), 2, &none));
  EXPECT_FALSE(decodeBitmapTagReduced(kDefineBitsJpeg2, tag.data(), uint32_t(tag.size()), 3, &none));
}

TEST(BitmapSampling, SrgbConversionsOfPremultipliedPixels) {
  struct Case {
    WidePixel in;
    int shift;
    bool toLinear;
    WidePixel want;
  };
  // References: L(128/255) = 0.21586 -> 55; L(64/128 = 0.5) = 0.21404 * 128 -> 27;
  // S(55/255) = 0.50...-> 128; with shift 8 the alpha comes from the high byte.
  auto ref = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  // Colour is divided by alpha before the curve and multiplied back after it, so 128 under alpha
  // 128 counts as full intensity and stays 128. With alpha 0 there is nothing to divide by, and
  // the colours pass through unchanged.
  const Case cases[] = {
      {{128, 128, 128, 255}, 0, true, {55, 55, 55, 255}},
      {{64, 0, 128, 128}, 0, true, {27, 0, 128, 128}},
      {{7, 7, 7, 0}, 0, true, {7, 7, 7, 0}},
      {{55, 55, 55, 255}, 0, false, {128, 128, 128, 255}},
      {{55 << 8, 0, 0, 255 << 8}, 8, false, {128, 0, 0, 255}},
      {{99, 99, 99, 0x100}, 0, false, {99, 99, 99, 0}},  // alpha byte 0: nothing else changes
  };
  // Checks the table's 55 against the sRGB formula itself, so the expected values do not rest on
  // the code under test.
  EXPECT_EQ(int(std::lround(255 * ref(128 / 255.0))), 55);
  for (const Case& c : cases) {
    const WidePixel got = c.toLinear ? srgbToLinear(c.in) : linearToSrgb(c.in, c.shift);
    EXPECT_EQ(got, c.want) << c.in.b << " " << c.in.a << " " << c.shift;
  }
  // The round trip keeps order and both ends.
  int previous = -1;
  // Equal neighbours are allowed because dark values merge in linear bytes: 1 and 2 map to about
  // 0.08 and 0.15, and both are stored as 0. Starting previous at -1 lets v = 0 pass.
  for (int v = 0; v < 256; ++v) {
    const WidePixel back = linearToSrgb(srgbToLinear(WidePixel{uint16_t(v), 0, 0, 255}), 0);
    EXPECT_GE(int(back.b), previous) << v;
    previous = back.b;
    if (v == 0 || v == 255) {
      EXPECT_EQ(back.b, v);
    }
  }
}

}  // namespace
}  // namespace qz

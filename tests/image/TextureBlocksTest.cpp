/*
 * Checks the DXT, ETC1, ETC2 and PVRTC block decoders, the PVRTC block addressing and the YCoCg
 * conversion. Where a reference library is built in, random blocks go through both decoders and
 * the pixels are compared; without it those tests skip. Modes the references do not cover are
 * tested with blocks assembled bit by bit, whose colours can be worked out by hand. Decoded pixels
 * land in a guarded buffer as B, G, R, A, while the references deliver red first, so the
 * comparisons cross indices 0 and 2.
 */
#include "image/ztf/TextureBlocks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "support/image/TextureFixtures.h"

namespace qz {
namespace {

using test::randomBytes;

// Output buffer with a guard band after w * h pixels to catch stray writes.
struct Pixels {
  uint32_t w, h;
  std::vector<uint8_t> bytes;
  // Widening to size_t before multiplying keeps large sizes from wrapping in 32 bits. A 4 by 4
  // buffer has 64 pixel bytes followed by 64 guard bytes.
  Pixels(uint32_t w_, uint32_t h_, uint8_t fill = 0xAB) : w(w_), h(h_), bytes(size_t(w_) * h_ * 4 + 64, fill) {}
  uint8_t* data() { return bytes.data(); }
  const uint8_t* at(uint32_t x, uint32_t y) const { return bytes.data() + 4 * (size_t(y) * w + x); }
  // Compares with the constant 0xAB, not with the fill given to the constructor, so it is
  // meaningful only for buffers built with the default fill. The tests that start from zeroed
  // pixels do not call it.
  bool guardIntact() const {
    for (size_t i = size_t(w) * h * 4; i < bytes.size(); ++i)
      if (bytes[i] != 0xAB) return false;
    return true;
  }
};

// ---- DXT against libsquish --------------------------------------------------
// libsquish interpolates without rounding and gives colour 3 of the
// three-colour mode alpha 0; this decoder rounds and keeps every colour
// opaque. Colours therefore agree within one step, and squish's transparent
// black is our opaque black.

#if QZ_HAVE_SQUISH
void expectCloseToSquish(const uint8_t* ours, const uint8_t* squishRgba, bool compareAlpha) {
  for (int i = 0; i < 16; ++i) {
    const uint8_t* o = ours + 4 * i;  // B, G, R, A
    const uint8_t* s = squishRgba + 4 * i;
    EXPECT_LE(std::abs(o[2] - s[0]), 1) << "red of pixel " << i;
    EXPECT_LE(std::abs(o[1] - s[1]), 1) << "green of pixel " << i;
    EXPECT_LE(std::abs(o[0] - s[2]), 1) << "blue of pixel " << i;
    if (compareAlpha) {
      EXPECT_LE(std::abs(o[3] - s[3]), 1) << "alpha of pixel " << i;
    } else {
      EXPECT_EQ(o[3], 255);
      if (s[3] == 0) {
        EXPECT_TRUE(o[0] == 0 && o[1] == 0 && o[2] == 0);
      }
    }
  }
}
#endif

TEST(TextureBlocks, Dxt1MatchesSquishOnRandomBlocks) {
#if QZ_HAVE_SQUISH
  const auto blocks = randomBytes(8 * 2000, 1);
  for (size_t i = 0; i < 2000; ++i) {
    const uint8_t* b = blocks.data() + 8 * i;
    Pixels ours(4, 4);
    ASSERT_TRUE(decompressDxt1Blocks(b, 8, ours.data(), 4, 4));
    uint8_t ref[64];
    squish::Decompress(ref, b, squish::kDxt1);
    expectCloseToSquish(ours.data(), ref, false);
    // The EXPECT checks in the helper do not stop the caller. This ends the test at the first
    // differing block and names it, instead of reporting up to 2000.
    if (HasFailure()) FAIL() << "block " << i;
  }
#else
  GTEST_SKIP() << "libsquish-dev not installed";
#endif
}

TEST(TextureBlocks, Dxt5MatchesSquishOnRandomBlocks) {
#if QZ_HAVE_SQUISH
  auto blocks = randomBytes(16 * 2000, 2);
  for (size_t i = 0; i < 2000; ++i) {
    uint8_t* b = blocks.data() + 16 * i;
    // libsquish always uses four colours for DXT5; keep to that mode here.
    const int c0 = b[8] | b[9] << 8, c1 = b[10] | b[11] << 8;
    // The colour half of a DXT5 block starts at byte 8, with two little-endian 16-bit end points.
    // Exchanging both bytes of each makes the first the larger, which is the four-colour order.
    if (c0 < c1) std::swap(b[8], b[10]), std::swap(b[9], b[11]);
    // Equal end points cannot be ordered by a swap, so the top bit is forced on in the first and
    // off in the second. With both high bytes 0x12, b[9] becomes 0x92 and b[11] stays 0x12;
    // starting from 0x92, they also end as 0x92 and 0x12.
    if (c0 == c1) b[9] = uint8_t(b[9] ^ 0x80), b[11] = uint8_t(b[9] ^ 0x80) & 0x7F, b[9] |= 0x80;
    ASSERT_GT(b[8] | b[9] << 8, b[10] | b[11] << 8);
    Pixels ours(4, 4);
    ASSERT_TRUE(decompressDxt5Blocks(b, 16, ours.data(), 4, 4));
    uint8_t ref[64];
    squish::Decompress(ref, b, squish::kDxt5);
    expectCloseToSquish(ours.data(), ref, true);
    if (HasFailure()) FAIL() << "block " << i;
  }
#else
  GTEST_SKIP() << "libsquish-dev not installed";
#endif
}

TEST(TextureBlocks, DxtBlocksAreInRowOrder) {
#if QZ_HAVE_SQUISH
  // The level is four blocks wide and two high. With unequal sides, walking the blocks by columns
  // would put them in the wrong places.
  const uint32_t w = 16, h = 8;
  const auto blocks = randomBytes(rowOrderBlockBytes(w, h, 16), 3);
  Pixels ours(w, h);
  ASSERT_TRUE(decompressDxt1Blocks(blocks.data(), blocks.size(), ours.data(), w, h));
  std::vector<uint8_t> ref(size_t(w) * h * 4);
  squish::DecompressImage(ref.data(), int(w), int(h), blocks.data(), squish::kDxt1);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* s = ref.data() + 4 * (size_t(y) * w + x);
      ASSERT_LE(std::abs(ours.at(x, y)[2] - s[0]), 1) << x << "," << y;
      ASSERT_LE(std::abs(ours.at(x, y)[1] - s[1]), 1) << x << "," << y;
    }
  EXPECT_TRUE(ours.guardIntact());
#else
  GTEST_SKIP() << "libsquish-dev not installed";
#endif
}

TEST(TextureBlocks, Dxt1InterpolationRoundsAndThreeColourBlackIsOpaque) {
  // Colour 0 pure red (0xF800), colour 1 black: four-colour mode.
  const uint8_t four[8] = {0x00, 0xF8, 0x00, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};  // indices 0,1,2,3 per row
  Pixels p(4, 4);
  // Each index byte 0xE4 is 11 10 01 00 in binary and is read from the low bits up, so a row shows
  // colours 0, 1, 2, 3. The two mixed reds come to 511 / 3 = 170 and 256 / 3 = 85.
  ASSERT_TRUE(decompressDxt1Blocks(four, 8, p.data(), 4, 4));
  EXPECT_EQ(p.at(0, 0)[2], 255);
  EXPECT_EQ(p.at(1, 0)[2], 0);
  EXPECT_EQ(p.at(2, 0)[2], (2 * 255 + 0 + 1) / 3);
  EXPECT_EQ(p.at(3, 0)[2], (255 + 0 + 1) / 3);
  // Equal colours select the three-colour mode: index 3 is opaque black.
  const uint8_t three[8] = {0x1F, 0x00, 0x1F, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
  // Both end points are pure blue, so any interpolated colour would be blue as well. A zero blue
  // byte can therefore only come from the fixed black of index 3.
  ASSERT_TRUE(decompressDxt1Blocks(three, 8, p.data(), 4, 4));
  for (uint32_t i = 0; i < 16; ++i) {
    const uint8_t* px = p.at(i % 4, i / 4);
    EXPECT_EQ(px[0] | px[1] | px[2], 0);
    EXPECT_EQ(px[3], 255);
  }
}

TEST(TextureBlocks, Dxt5SixAlphaModeHasTransparentAndOpaqueEnds) {
  // alpha 0 <= alpha 1: indices 6 and 7 are 0 and 255.
  uint8_t b[16] = {10, 200};
  // Pixel 0 index 6, pixel 1 index 7, pixel 2 index 2.
  const uint64_t bits = 6 | 7 << 3 | 2 << 6;
  // Stores the 48-bit index field lowest byte first. Here bits is 6 + 56 + 128 = 190, so byte 2 is
  // 0xBE and the other five are 0.
  for (int i = 0; i < 6; ++i) b[2 + i] = uint8_t(bits >> (8 * i));
  Pixels p(4, 4);
  ASSERT_TRUE(decompressDxt5Blocks(b, 16, p.data(), 4, 4));
  EXPECT_EQ(p.at(0, 0)[3], 0);
  EXPECT_EQ(p.at(1, 0)[3], 255);
  // Index 2 weighs the end points 4 to 1: (40 + 200 + 2) / 5 = 48.
  EXPECT_EQ(p.at(2, 0)[3], (4 * 10 + 1 * 200 + 2) / 5);
}

struct PartialCase {
  uint32_t w, h;
};

class TextureBlocksPartial : public ::testing::TestWithParam<PartialCase> {};

// Each size is smaller than one 4 by 4 block, yet the input still holds whole blocks: one for DXT
// and ETC, four for PVRTC. The decoders must clip their output. A full block written to the 1 by 1
// buffer would put 60 of its 64 bytes into the guard.
TEST_P(TextureBlocksPartial, WritesOnlyTheLevelsPixels) {
  const auto [w, h] = GetParam();
  const auto blocks = randomBytes(64, 4);
  Pixels a(w, h), b(w, h), c(w, h), d(w, h, 0xAB), e(w, h);
  ASSERT_TRUE(decompressDxt1Blocks(blocks.data(), 8, a.data(), w, h));
  ASSERT_TRUE(decompressDxt5Blocks(blocks.data(), 16, b.data(), w, h));
  ASSERT_TRUE(decompressEtc1Blocks(blocks.data(), 8, c.data(), w, h, BlockPass::Colour));
  ASSERT_TRUE(decompressEtc2Blocks(blocks.data(), 16, d.data(), w, h, Etc2Alpha::Eac));
  ASSERT_TRUE(decompressPvrtcBlocks(blocks.data(), 32, e.data(), w, h, BlockPass::Colour));
  for (Pixels* p : {&a, &b, &c, &d, &e}) EXPECT_TRUE(p->guardIntact());
}

INSTANTIATE_TEST_SUITE_P(Sizes, TextureBlocksPartial,
                         ::testing::Values(PartialCase{1, 1}, PartialCase{2, 1}, PartialCase{1, 3}, PartialCase{4, 2}));

// An 8 by 8 level takes four blocks, 32 or 64 bytes depending on the format, and each length here
// is one byte short. The size must be checked before the first write: three complete blocks are
// present, but none may be decoded. The final loop covers pixels and guard alike.
TEST(TextureBlocks, ShortInputWritesNothing) {
  const auto blocks = randomBytes(256, 5);
  Pixels p(8, 8);
  EXPECT_FALSE(decompressDxt1Blocks(blocks.data(), 31, p.data(), 8, 8));
  EXPECT_FALSE(decompressDxt5Blocks(blocks.data(), 63, p.data(), 8, 8));
  EXPECT_FALSE(decompressEtc1Blocks(blocks.data(), 31, p.data(), 8, 8, BlockPass::Colour));
  EXPECT_FALSE(decompressEtc2Blocks(blocks.data(), 63, p.data(), 8, 8, Etc2Alpha::Eac));
  EXPECT_FALSE(decompressPvrtcBlocks(blocks.data(), 31, p.data(), 8, 8, BlockPass::Colour));
  EXPECT_FALSE(decompressDxt1Blocks(nullptr, 0, p.data(), 8, 8));
  for (uint8_t v : p.bytes) ASSERT_EQ(v, 0xAB);
}

// ---- ETC1 against the ETC1 library ------------------------------------------

#if QZ_HAVE_ETC1
void expectSameAsEtc1Library(const uint8_t* block, const uint8_t* ours, bool alphaOpaque) {
  // Sixteen pixels of three bytes, R, G, B. The reference has no alpha, so the caller says whether
  // ours must be 255.
  uint8_t ref[48];
  etc1_decode_block(block, ref);
  for (int i = 0; i < 16; ++i) {
    const uint8_t* o = ours + 4 * i;
    EXPECT_EQ(o[2], ref[3 * i]) << "red of pixel " << i;
    EXPECT_EQ(o[1], ref[3 * i + 1]) << "green of pixel " << i;
    EXPECT_EQ(o[0], ref[3 * i + 2]) << "blue of pixel " << i;
    if (alphaOpaque) {
      EXPECT_EQ(o[3], 255);
    }
  }
}
#endif

TEST(TextureBlocks, Etc1MatchesLibraryOnRandomBlocks) {
#if QZ_HAVE_ETC1
  const auto blocks = randomBytes(8 * 3000, 6);
  for (size_t i = 0; i < 3000; ++i) {
    Pixels ours(4, 4);
    ASSERT_TRUE(decompressEtc1Blocks(blocks.data() + 8 * i, 8, ours.data(), 4, 4, BlockPass::Colour));
    expectSameAsEtc1Library(blocks.data() + 8 * i, ours.data(), true);
    if (HasFailure()) FAIL() << "block " << i;
  }
#else
  GTEST_SKIP() << "android-libetc1-dev not installed";
#endif
}

TEST(TextureBlocks, Etc1ImageMatchesLibrary) {
#if QZ_HAVE_ETC1
  const uint32_t w = 12, h = 8;
  const auto blocks = randomBytes(rowOrderBlockBytes(w, h, 8), 7);
  Pixels ours(w, h);
  ASSERT_TRUE(decompressEtc1Blocks(blocks.data(), blocks.size(), ours.data(), w, h, BlockPass::Colour));
  std::vector<uint8_t> ref(size_t(w) * h * 3);
  // The last argument is the row stride in bytes, 36 for 12 pixels of 3 bytes. A result of 0 means
  // success.
  ASSERT_EQ(etc1_decode_image(blocks.data(), ref.data(), w, h, 3, w * 3), 0);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* r = ref.data() + 3 * (size_t(y) * w + x);
      ASSERT_EQ(ours.at(x, y)[2], r[0]);
      ASSERT_EQ(ours.at(x, y)[1], r[1]);
      ASSERT_EQ(ours.at(x, y)[0], r[2]);
    }
#else
  GTEST_SKIP() << "android-libetc1-dev not installed";
#endif
}

TEST(TextureBlocks, Etc1AlphaPassTakesGreenOfSecondImage) {
#if QZ_HAVE_ETC1
  const auto colour = randomBytes(8, 8), alpha = randomBytes(8, 9);
  Pixels p(4, 4);
  ASSERT_TRUE(decompressEtc1Blocks(colour.data(), 8, p.data(), 4, 4, BlockPass::Colour));
  // This pass has to come second: the colour pass sets alpha to 255 and would overwrite the values
  // written here.
  ASSERT_TRUE(decompressEtc1Blocks(alpha.data(), 8, p.data(), 4, 4, BlockPass::Alpha));
  uint8_t refColour[48], refAlpha[48];
  etc1_decode_block(colour.data(), refColour);
  etc1_decode_block(alpha.data(), refAlpha);
  for (int i = 0; i < 16; ++i) {
    const uint8_t* o = p.data() + 4 * i;
    EXPECT_EQ(o[2], refColour[3 * i]);
    EXPECT_EQ(o[3], refAlpha[3 * i + 1]);
  }
#else
  GTEST_SKIP() << "android-libetc1-dev not installed";
#endif
}

// ---- ETC2 -------------------------------------------------------------------

bool etc1Compatible(const uint8_t* b) {
  // Bit 1 of byte 3 is the differential flag. With it clear the block stores two independent base
  // colours, and no sum can leave its range.
  if (!(b[3] & 2)) return true;
  for (int c = 0; c < 3; ++c) {
    // The upper five bits are a base and the lower three a signed step, where 4 to 7 stand for -4
    // to -1. Byte 0xFB gives 31 + 3 = 34 and byte 0x07 gives 0 - 1 = -1. Both fall outside 0 to
    // 31, which ETC2 uses to signal its extra modes.
    const int d = b[c] & 7, v = (b[c] >> 3) + (d >= 4 ? d - 8 : d);
    if (v < 0 || v > 31) return false;
  }
  return true;
}

TEST(TextureBlocks, Etc2PlainModesDecodeAsEtc1AndKeepAlpha) {
#if QZ_HAVE_ETC1
  const auto blocks = randomBytes(8 * 3000, 10);
  int compared = 0;
  for (size_t i = 0; i < 3000; ++i) {
    const uint8_t* b = blocks.data() + 8 * i;
    if (!etc1Compatible(b)) continue;
    Pixels ours(4, 4, 0);
    std::fill(ours.bytes.begin(), ours.bytes.end(), 0);
    ASSERT_TRUE(decompressEtc2Blocks(b, 8, ours.data(), 4, 4, Etc2Alpha::None));
    expectSameAsEtc1Library(b, ours.data(), false);
    for (int p = 0; p < 16; ++p) ASSERT_EQ(ours.data()[4 * p + 3], 0) << "alpha must stay as it was";
    ++compared;
  }
  // Keeps the test from passing on almost no data if the filter above rejected too much. About
  // half of the random blocks have the flag clear and qualify by that alone.
  EXPECT_GT(compared, 1000);
#else
  GTEST_SKIP() << "android-libetc1-dev not installed";
#endif
}

// Sets `bits` of a 64-bit ETC block word (bit 63 = top bit of byte 0).
struct EtcWord {
  uint64_t v = 0;
  void put(int hi, int lo, uint64_t value) {
    // Clears each bit before setting it, so a later put replaces an earlier one; selectMode relies
    // on this when it retries settings. Both ends of the range are included, and value bits beyond
    // its width are dropped.
    for (int b = lo; b <= hi; ++b) v = (v & ~(uint64_t{1} << b)) | (((value >> (b - lo)) & 1) << b);
  }
  void bytes(uint8_t* out) const {
    // The word is stored highest byte first, so bits 39 to 32 become byte 3 and the differential
    // flag is bit 33.
    for (int i = 0; i < 8; ++i) out[i] = uint8_t(v >> (56 - 8 * i));
  }
};

enum class Etc2Mode { Plain, T, H, Planar };

Etc2Mode modeOf(const uint8_t* b) {
  if (!(b[3] & 2)) return Etc2Mode::Plain;
  auto over = [&](int c) {
    const int d = b[c] & 7, v = (b[c] >> 3) + (d >= 4 ? d - 8 : d);
    return v < 0 || v > 31;
  };
  // The order decides: an overflow in red selects T whatever green and blue do, green is looked at
  // only when red fits, and blue only when both fit.
  return over(0) ? Etc2Mode::T : over(1) ? Etc2Mode::H : over(2) ? Etc2Mode::Planar : Etc2Mode::Plain;
}

// Finds values of the bits a mode leaves free that make the block select it.
void selectMode(EtcWord& w, std::initializer_list<int> freeBits, Etc2Mode mode, uint8_t* out) {
  const std::vector<int> bits(freeBits);
  // Tries each combination of the free bits, 64 at most for the lists used here. On success both
  // the word and the output bytes keep the setting that worked. If none fits, the FAIL below
  // leaves only this helper, and the calling test goes on.
  for (uint32_t combo = 0; combo < (1u << bits.size()); ++combo) {
    for (size_t i = 0; i < bits.size(); ++i) w.put(bits[i], bits[i], (combo >> i) & 1);
    w.bytes(out);
    if (modeOf(out) == mode) return;
  }
  FAIL() << "no free-bit setting selects the mode";
}

// Pixels are numbered down the columns, n = 4x + y. The low index bit goes to bit n and the high
// one to bit 16 + n, so pixel (1, 2) uses bits 6 and 22.
void setIndices(EtcWord& w, const int (&idx)[4][4]) {  // idx[y][x]
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y) {
      w.put(4 * x + y, 4 * x + y, idx[y][x] & 1);
      w.put(16 + 4 * x + y, 16 + 4 * x + y, idx[y][x] >> 1);
    }
}

// Each row and each column contains all four indices, so every paint colour is checked at four
// positions.
constexpr int kRamp[4][4] = {{0, 1, 2, 3}, {1, 2, 3, 0}, {2, 3, 0, 1}, {3, 0, 1, 2}};

TEST(TextureBlocks, Etc2TModePaintsFromTwoColoursAndDistance) {
  EtcWord w;
  w.put(60, 59, 3), w.put(57, 56, 3);           // R1 = 15
  w.put(55, 52, 0), w.put(51, 48, 0);           // G1, B1 = 0
  w.put(47, 44, 0), w.put(43, 40, 8), w.put(39, 36, 0);  // C2 = (0, 8, 0)
  w.put(35, 34, 3), w.put(32, 32, 1);           // distance index 7: 64
  w.put(33, 33, 1);                             // differential bit
  setIndices(w, kRamp);
  uint8_t b[8];
  // With the red field bits set above, turning on 63, 62 and 61 makes the base 31 and the step 3.
  // Their sum of 34 overflows and selects T mode.
  selectMode(w, {63, 62, 61, 58}, Etc2Mode::T, b);
  Pixels p(4, 4, 0);
  ASSERT_TRUE(decompressEtc2Blocks(b, 8, p.data(), 4, 4, Etc2Alpha::None));
  // Four-bit channels widen by 17, so 15 becomes 255 and 8 becomes 136. Index 0 is the first
  // colour, index 2 the second, and indices 1 and 3 are the second plus and minus 64, clamped:
  // green gives 200 and 72, while red and blue stop at 0 on the way down.
  const int paint[4][3] = {{255, 0, 0}, {64, 136 + 64, 64}, {0, 136, 0}, {0, 136 - 64, 0}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const int* c = paint[kRamp[y][x]];
      EXPECT_EQ(p.at(x, y)[2], c[0]) << x << "," << y;
      EXPECT_EQ(p.at(x, y)[1], c[1]) << x << "," << y;
      EXPECT_EQ(p.at(x, y)[0], c[2]) << x << "," << y;
    }
}

TEST(TextureBlocks, Etc2HModeUsesColourOrderForDistance) {
  EtcWord w;
  // C1 = (8, 8, 8), C2 = (4, 4, 4): C1 >= C2 sets the distance index's low bit.
  w.put(62, 59, 8), w.put(58, 56, 8 >> 1), w.put(52, 52, 8 & 1);
  w.put(51, 51, 8 >> 3), w.put(49, 48, (8 >> 1) & 3), w.put(47, 47, 8 & 1);
  w.put(46, 43, 4), w.put(42, 40, 4 >> 1), w.put(39, 39, 4 & 1), w.put(38, 35, 4);
  w.put(34, 34, 0), w.put(32, 32, 0), w.put(33, 33, 1);
  setIndices(w, kRamp);
  uint8_t b[8];
  // Red must stay in range here, because its overflow would mean T mode. Its base 8 and step -4
  // give 4. Setting bit 50 makes the green step -4 on a base of 1, and -3 selects H mode.
  selectMode(w, {63, 55, 54, 53, 50}, Etc2Mode::H, b);
  Pixels p(4, 4, 0);
  ASSERT_TRUE(decompressEtc2Blocks(b, 8, p.data(), 4, 4, Etc2Alpha::None));
  const int d = 6;  // distance index 0b001
  // The bases widen to 8 * 17 = 136 and 4 * 17 = 68, so the four paints are 142, 130, 74 and 62.
  // With the two colours exchanged, the distance index would be 0 and the distance 3.
  const int paint[4] = {136 + d, 136 - d, 68 + d, 68 - d};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(p.at(x, y)[c], paint[kRamp[y][x]]) << x << "," << y;
}

TEST(TextureBlocks, Etc2PlanarModeExtrapolates) {
  EtcWord w;
  // Red: origin 0, horizontal 63, vertical 0. Green and blue flat.
  w.put(62, 57, 0), w.put(38, 34, 63 >> 1), w.put(32, 32, 63 & 1), w.put(18, 13, 0);
  // Giving the origin, horizontal and vertical colours the same value removes the gradient from
  // green, and the next line does the same for blue. Only red then varies across the block.
  w.put(56, 56, 64 >> 6), w.put(54, 49, 64 & 63), w.put(31, 25, 64), w.put(12, 6, 64);
  w.put(48, 48, 16 >> 5), w.put(44, 43, (16 >> 3) & 3), w.put(41, 39, 16 & 7), w.put(24, 19, 16), w.put(5, 0, 16);
  w.put(33, 33, 1);
  uint8_t b[8];
  // Bit 42 makes the blue step -4 on a base of 2, and -2 overflows. Red at 1 and green at 0 stay
  // in range, as planar mode requires.
  selectMode(w, {63, 55, 47, 46, 45, 42}, Etc2Mode::Planar, b);
  Pixels p(4, 4, 0);
  ASSERT_TRUE(decompressEtc2Blocks(b, 8, p.data(), 4, 4, Etc2Alpha::None));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // The horizontal colour belongs to x = 4, just outside the block, so red runs 0, 64, 128,
      // 191 and never reaches 255.
      EXPECT_EQ(p.at(x, y)[2], (x * 255 + 2) >> 2) << x << "," << y;
      EXPECT_EQ(p.at(x, y)[1], 129);  // 7-bit 64 widened
      EXPECT_EQ(p.at(x, y)[0], 65);   // 6-bit 16 widened
      EXPECT_EQ(p.at(x, y)[3], 0);
    }
}

TEST(TextureBlocks, EacAlphaReadsColumnsMostSignificantBitFirst) {
  // Table 13 of the standard: {-1, -2, -3, -10, 0, 1, 2, 9}; multiplier 2.
  const int mods[8] = {-1, -2, -3, -10, 0, 1, 2, 9};
  uint8_t b[16] = {128, 2 << 4 | 13};
  uint64_t bits = 0;
  for (int n = 0; n < 16; ++n) bits = bits << 3 | uint64_t(n & 7);  // pixel n = 4x + y has index n & 7
  // Unlike the DXT5 alpha indices, this 48-bit field is stored highest byte first, which puts the
  // first pixel in the top three bits of byte 2.
  for (int i = 0; i < 6; ++i) b[2 + i] = uint8_t(bits >> (40 - 8 * i));
  b[8 + 3] = 0;  // plain ETC1 colour
  Pixels p(4, 4);
  ASSERT_TRUE(decompressEtc2Blocks(b, 16, p.data(), 4, 4, Etc2Alpha::Eac));
  // Pixel 3 gives 128 - 20 = 108 and pixel 7 gives 128 + 18 = 146.
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y) EXPECT_EQ(p.at(x, y)[3], 128 + 2 * mods[(4 * x + y) & 7]) << x << "," << y;

  // Clamping: base 250 with +14 * 15 and base 5 with -15 * 15 (table 0).
  uint8_t c[16] = {250, 15 << 4 | 0};
  c[2] = 7 << 5;  // first pixel index 7
  ASSERT_TRUE(decompressEtc2Blocks(c, 16, p.data(), 4, 4, Etc2Alpha::Eac));
  EXPECT_EQ(p.at(0, 0)[3], 255);
  c[0] = 5;
  c[2] = 3 << 5;
  ASSERT_TRUE(decompressEtc2Blocks(c, 16, p.data(), 4, 4, Etc2Alpha::Eac));
  EXPECT_EQ(p.at(0, 0)[3], 0);
}

// ---- PVRTC ------------------------------------------------------------------

void putPvrtcBlock(std::vector<uint8_t>& data, uint32_t index, uint32_t modulation, uint32_t colours) {
  // A block is two little-endian words, modulation first. Callers pass colour A in the low half of
  // the second word and B in the high half. The index counts blocks in stored order, and the
  // vector must already be large enough.
  for (int i = 0; i < 4; ++i) {
    data[8 * index + size_t(i)] = uint8_t(modulation >> (8 * i));
    data[8 * index + 4 + size_t(i)] = uint8_t(colours >> (8 * i));
  }
}

TEST(TextureBlocks, PvrtcTwiddleInterleavesYThenX) {
  EXPECT_EQ(pvrtcTwiddleIndex(0, 0, 2, 2), 0u);
  EXPECT_EQ(pvrtcTwiddleIndex(0, 1, 2, 2), 1u);
  EXPECT_EQ(pvrtcTwiddleIndex(1, 0, 2, 2), 2u);
  EXPECT_EQ(pvrtcTwiddleIndex(1, 1, 2, 2), 3u);
  // The bits alternate from the bottom as y0, x0, y1, x1: x = 11 and y = 10 in binary give 1110.
  EXPECT_EQ(pvrtcTwiddleIndex(3, 2, 4, 4), 0b1110u);
  // A wide grid puts the rest of x above the interleaved bits.
  EXPECT_EQ(pvrtcTwiddleIndex(2, 0, 4, 2), 4u);
  // Only one bit of each coordinate is interleaved on a 4 by 2 grid, giving 3; the remaining bit
  // of x adds 4.
  EXPECT_EQ(pvrtcTwiddleIndex(3, 1, 4, 2), 7u);
  EXPECT_EQ(pvrtcTwiddleIndex(1, 3, 2, 4), 7u);
  // A 4 by 4 level would need one block but is stored as two by two, hence 32 bytes.
  EXPECT_EQ(pvrtcBlockBytes(4, 4), 32u);
  EXPECT_EQ(pvrtcBlockBytes(16, 8), 64u);
}

TEST(TextureBlocks, PvrtcUniformOpaqueColourWidensExactly) {
  // Every block: A = B = opaque (R 31, G 16, B 0); A's blue is 4 bits.
  const uint32_t a = 0x8000 | 31 << 10 | 16 << 5 | 0 << 1;
  const uint32_t b = 0x8000u | 31 << 10 | 16 << 5 | 0;
  std::vector<uint8_t> data(pvrtcBlockBytes(8, 8));
  std::mt19937 rng(11);
  // The modulation may be random because mixing two equal colours gives the same colour at any
  // weight. The low bit of the colour word stays 0, so punch-through cannot clear the alpha.
  for (uint32_t i = 0; i < 4; ++i) putPvrtcBlock(data, i, rng(), a | b << 16);
  Pixels p(8, 8);
  ASSERT_TRUE(decompressPvrtcBlocks(data.data(), data.size(), p.data(), 8, 8, BlockPass::Colour));
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) {
      EXPECT_EQ(p.at(x, y)[2], 255);
      EXPECT_EQ(p.at(x, y)[1], 16 * 8 + 16 * 8 / 32);
      EXPECT_EQ(p.at(x, y)[0], 0);
      EXPECT_EQ(p.at(x, y)[3], 255);
    }
}

TEST(TextureBlocks, PvrtcSmallLevelEdgePixelMatchesTexelFourFurther) {
  std::vector<uint8_t> data = randomBytes(32, 12);
  Pixels small(4, 4), full(8, 8);
  ASSERT_TRUE(decompressPvrtcBlocks(data.data(), data.size(), small.data(), 4, 4, BlockPass::Colour));
  ASSERT_TRUE(decompressPvrtcBlocks(data.data(), data.size(), full.data(), 8, 8, BlockPass::Colour));
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x) {
      // The first two columns and rows are compared four texels further on, the others in place:
      // pixel (0, 3) matches (4, 3) of the larger decode, and (1, 1) matches (5, 5).
      const uint32_t fx = x < 2 ? x + 4 : x, fy = y < 2 ? y + 4 : y;
      for (int c = 0; c < 4; ++c) EXPECT_EQ(small.at(x, y)[c], full.at(fx, fy)[c]) << x << "," << y;
    }
  EXPECT_TRUE(small.guardIntact());
}

TEST(TextureBlocks, PvrtcModulationMixesAndPunchThroughClearsAlpha) {
  // A opaque black, B opaque white; every texel modulation m.
  const uint32_t a = 0x8000, b = 0xFFFFu;
  for (int punch = 0; punch < 2; ++punch)
    for (uint32_t m = 0; m < 4; ++m) {
      std::vector<uint8_t> data(32);
      uint32_t mod = 0;
      for (int t = 0; t < 16; ++t) mod |= m << (2 * t);
      // Bit 0 of the colour word is the mode bit, which is why colour A has one blue bit less than
      // B.
      for (uint32_t i = 0; i < 4; ++i) putPvrtcBlock(data, i, mod, a | b << 16 | uint32_t(punch));
      Pixels p(8, 8);
      ASSERT_TRUE(decompressPvrtcBlocks(data.data(), data.size(), p.data(), 8, 8, BlockPass::Colour));
      // The weights are eighths of B. Plain modulation gives 0, 95, 159 and 255 over black;
      // punch-through gives 127 for both middle values and clears alpha only for the value 2.
      const int weight = punch ? (int[]){0, 4, 4, 8}[m] : (int[]){0, 3, 5, 8}[m];
      const uint8_t* px = p.at(3, 5);
      EXPECT_EQ(px[2], 255 * weight / 8) << "m " << m << " punch " << punch;
      EXPECT_EQ(px[3], punch && m == 2 ? 0 : 255) << "m " << m << " punch " << punch;
    }
}

TEST(TextureBlocks, PvrtcTranslucentColoursAndAlphaPass) {
  // A translucent: alpha 3 bits = 7, R 4 bits = 15, G = 0, B 3 bits = 7.
  const uint32_t a = (7u << 12 | 15u << 8 | 0u << 4 | 7u << 1);
  std::vector<uint8_t> data(32);
  // Modulation 0 takes colour A alone, so the upper half of the word does not affect the result.
  for (uint32_t i = 0; i < 4; ++i) putPvrtcBlock(data, i, 0, a | a << 16);
  Pixels p(8, 8, 0);
  std::fill(p.bytes.begin(), p.bytes.end(), 0);
  ASSERT_TRUE(decompressPvrtcBlocks(data.data(), data.size(), p.data(), 8, 8, BlockPass::Colour));
  // Alpha 7 -> 14 on the 4-bit scale -> 14 * 16 + 14 = 238; red 15 -> 31 -> 255.
  EXPECT_EQ(p.at(2, 2)[3], 238);
  EXPECT_EQ(p.at(2, 2)[2], 255);
  EXPECT_EQ(p.at(2, 2)[0], 255);
  Pixels q(8, 8, 0);
  std::fill(q.bytes.begin(), q.bytes.end(), 0);
  ASSERT_TRUE(decompressPvrtcBlocks(data.data(), data.size(), q.data(), 8, 8, BlockPass::Alpha));
  EXPECT_EQ(q.at(2, 2)[3], p.at(2, 2)[1]);
  // The same blocks gave red 255 in the colour pass, so a 0 here shows that the alpha pass leaves
  // the red byte alone.
  EXPECT_EQ(q.at(2, 2)[2], 0);
}

TEST(TextureBlocks, YCoCgConversion) {
  // B, G, R, A bytes holding chroma in R and G, alpha in B, luma in A.
  uint8_t px[8] = {77, 128, 128, 200, 9, 100, 200, 100};
  // The conversion works in place and gives each byte a new role, so a pixel's inputs must be read
  // before its outputs are stored. Chroma is centred on 128, which is why the first pixel turns
  // into plain grey at its luma of 200.
  convertYCoCgPixels(px, 2, 1);
  EXPECT_EQ(px[2], 200);
  EXPECT_EQ(px[1], 200);
  EXPECT_EQ(px[0], 200);
  EXPECT_EQ(px[3], 77);
  // co = 72, cg = -28: red 100 + 72 + 28, green 100 - 28, blue 100 - 72 + 28.
  EXPECT_EQ(px[6], 200);
  EXPECT_EQ(px[5], 72);
  EXPECT_EQ(px[4], 56);
  EXPECT_EQ(px[7], 9);
}

}  // namespace
}  // namespace qz

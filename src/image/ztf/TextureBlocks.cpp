/*
 * Turns compressed GPU texture blocks into 32-bit pixels on the CPU. For DXT and ETC,
 * rowOrderBlocks checks the input size and walks the blocks; a decoder fills a 4x4 scratch block
 * and storeBlock copies the part that lies inside the level. PVRTC mixes colours of four
 * neighbouring blocks for each pixel, so it has its own loop and finds blocks through
 * pvrtcTwiddleIndex. Where alpha comes from a second block set, the colour pass has to run first,
 * because it writes A as well.
 */
#include "image/ztf/TextureBlocks.h"

#include <algorithm>
#include <mutex>

namespace qz {

namespace {

// A decoded 4x4 block: B, G, R, A per pixel, pixel (x, y) at 4 * (4y + x).
using BlockPixels = uint8_t[64];

uint8_t clamp255(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
// Widening repeats the top bits in the freed low bits, so the range keeps its ends: 31 gives 248 |
// 7 = 255 and 0 stays 0.
int ext5(int v) { return v << 3 | v >> 2; }
int ext6(int v) { return v << 2 | v >> 4; }
int ext7(int v) { return v << 1 | v >> 6; }
int ext4(int v) { return v * 17; }
int signed3(int v) { return v >= 4 ? v - 8 : v; }

/// Writes the visible part of a decoded block at block (bx, by). Which bytes
/// are written is chosen by `byteMask` (bit i: byte i of the pixel); the
/// alpha pass instead stores the block's green into A.
void storeBlock(const BlockPixels px, uint8_t* out, uint32_t w, uint32_t h, uint32_t bx, uint32_t by,
                unsigned byteMask, BlockPass pass = BlockPass::Colour) {
  const uint32_t x0 = bx * 4, y0 = by * 4;
  for (uint32_t y = 0; y < 4 && y0 + y < h; ++y)
    for (uint32_t x = 0; x < 4 && x0 + x < w; ++x) {
      const uint8_t* s = px + 4 * (4 * y + x);
      uint8_t* d = out + 4 * (size_t(y0 + y) * w + (x0 + x));
      if (pass == BlockPass::Alpha) {
        d[3] = s[1];
        continue;
      }
      for (int i = 0; i < 4; ++i)
        if (byteMask & (1u << i)) d[i] = s[i];
    }
}

void setPixel(BlockPixels px, int x, int y, int r, int g, int b, int a) {
  uint8_t* p = px + 4 * (4 * y + x);
  p[0] = uint8_t(b);
  p[1] = uint8_t(g);
  p[2] = uint8_t(r);
  p[3] = uint8_t(a);
}

// ---- DXT ------------------------------------------------------------------

void decodeDxtColour(const uint8_t* b, BlockPixels px) {
  const int c0 = b[0] | b[1] << 8, c1 = b[2] | b[3] << 8;
  int rgb[4][3];
  rgb[0][0] = ext5(c0 >> 11), rgb[0][1] = ext6((c0 >> 5) & 63), rgb[0][2] = ext5(c0 & 31);
  rgb[1][0] = ext5(c1 >> 11), rgb[1][1] = ext6((c1 >> 5) & 63), rgb[1][2] = ext5(c1 & 31);
  for (int i = 0; i < 3; ++i) {
    // The order of the end points selects the palette. With c0 above c1 the extra colours lie at
    // one and two thirds, so 255 and 0 give 170 and 85; otherwise there is one midpoint and black.
    if (c0 > c1) {
      rgb[2][i] = (2 * rgb[0][i] + rgb[1][i] + 1) / 3;
      rgb[3][i] = (rgb[0][i] + 2 * rgb[1][i] + 1) / 3;
    } else {
      rgb[2][i] = (rgb[0][i] + rgb[1][i]) / 2;
      rgb[3][i] = 0;
    }
  }
  const uint32_t indices = le32(b + 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const int* c = rgb[(indices >> (8 * y + 2 * x)) & 3];
      setPixel(px, x, y, c[0], c[1], c[2], 255);
    }
}

void decodeDxt5Alpha(const uint8_t* b, BlockPixels px) {
  const int a0 = b[0], a1 = b[1];
  int alpha[8] = {a0, a1};
  // With a0 above a1 there are six steps between the end points, otherwise four plus the fixed
  // values 0 and 255. The + 3 and + 2 round to nearest: for 255 and 0, entry 2 is (6 * 255 + 3) /
  // 7 = 219.
  if (a0 > a1) {
    for (int i = 2; i < 8; ++i) alpha[i] = ((8 - i) * a0 + (i - 1) * a1 + 3) / 7;
  } else {
    for (int i = 2; i < 6; ++i) alpha[i] = ((6 - i) * a0 + (i - 1) * a1 + 2) / 5;
    alpha[6] = 0;
    alpha[7] = 255;
  }
  uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits |= uint64_t(b[2 + i]) << (8 * i);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) px[4 * (4 * y + x) + 3] = uint8_t(alpha[(bits >> (12 * y + 3 * x)) & 7]);
}

// Calls decodeAndStore once per block, left to right and top to bottom. The whole block area is
// checked against size first, so a short input is refused before anything is written. An empty
// level succeeds even with null blocks.
template <typename DecodeFn>
bool rowOrderBlocks(const uint8_t* blocks, size_t size, uint32_t w, uint32_t h, uint32_t blockBytes,
                    DecodeFn decodeAndStore) {
  if (w == 0 || h == 0) return true;
  if (!blocks || size < rowOrderBlockBytes(w, h, blockBytes)) return false;
  const uint32_t bw = std::max(w / 4, 1u), bh = std::max(h / 4, 1u);
  const uint8_t* b = blocks;
  for (uint32_t by = 0; by < bh; ++by)
    for (uint32_t bx = 0; bx < bw; ++bx, b += blockBytes) decodeAndStore(b, bx, by);
  return true;
}

// ---- ETC ------------------------------------------------------------------

constexpr int kEtc1Modifiers[8][2] = {{2, 8}, {5, 17}, {9, 29}, {13, 42}, {18, 60}, {24, 80}, {33, 106}, {47, 183}};
constexpr int kEtc2Distances[8] = {3, 6, 11, 16, 23, 32, 41, 64};
constexpr int kEacModifiers[16][8] = {
    {-3, -6, -9, -15, 2, 5, 8, 14}, {-3, -7, -10, -13, 2, 6, 9, 12}, {-2, -5, -8, -13, 1, 4, 7, 12},
    {-2, -4, -6, -13, 1, 3, 5, 12}, {-3, -6, -8, -12, 2, 5, 7, 11}, {-3, -7, -9, -11, 2, 6, 8, 10},
    {-4, -7, -8, -11, 3, 6, 7, 10}, {-3, -5, -8, -11, 2, 4, 7, 10}, {-2, -6, -8, -10, 1, 5, 7, 9},
    {-2, -5, -8, -10, 1, 4, 7, 9},  {-2, -4, -8, -10, 1, 3, 7, 9},  {-2, -5, -7, -10, 1, 4, 6, 9},
    {-3, -4, -7, -10, 2, 3, 6, 9},  {-1, -2, -3, -10, 0, 1, 2, 9},  {-4, -6, -8, -9, 3, 5, 7, 8},
    {-3, -5, -7, -9, 2, 4, 6, 8}};

/// Products multiplier * modifier for every value of the EAC block's second
/// byte (multiplier in the high nibble, table in the low), built on first use.
const int16_t (&eacProducts())[256][8] {
  // Products run from 15 * -15 = -225 to 15 * 14 = 210, hence 16-bit entries. call_once lets
  // several threads ask for the table at the same time.
  static int16_t table[256][8];
  static std::once_flag once;
  std::call_once(once, [] {
    for (int v = 0; v < 256; ++v)
      for (int i = 0; i < 8; ++i) table[v][i] = int16_t((v >> 4) * kEacModifiers[v & 15][i]);
  });
  return table;
}

// Pixels are numbered down the columns. The high index bit lies 16 places above the low one: pixel
// (1, 2) takes bits 6 and 22.
int etcIndex(uint32_t word, int x, int y) {
  const int bit = 4 * x + y;
  return int((word >> bit) & 1) | int((word >> (16 + bit)) & 1) << 1;
}

/// ETC1 individual or differential block (also ETC2's plain modes).
void decodeEtc1(const uint8_t* b, BlockPixels px) {
  int base[2][3];
  // Bit 1 of byte 3 selects the differential form, a 5-bit base and a signed 3-bit step to the
  // second base. Without it each half of the block has its own 4-bit base.
  if (b[3] & 2) {
    for (int c = 0; c < 3; ++c) {
      const int v = b[c] >> 3;
      base[0][c] = ext5(v);
      // The sum wraps in five bits: 30 + 3 becomes 1. Blocks that come through decodeEtc2Colour do
      // not wrap here, since it sends overflowing sums to other modes.
      base[1][c] = ext5((v + signed3(b[c] & 7)) & 31);
    }
  } else {
    for (int c = 0; c < 3; ++c) {
      base[0][c] = ext4(b[c] >> 4);
      base[1][c] = ext4(b[c] & 15);
    }
  }
  const int table[2] = {b[3] >> 5, (b[3] >> 2) & 7};
  const bool flip = b[3] & 1;
  const uint32_t word = be32(b + 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const int sub = flip ? (y >= 2) : (x >= 2);
      const int idx = etcIndex(word, x, y);
      // The low index bit picks the smaller or larger modifier and the high bit its sign. Table 0
      // with index 3 gives -8, added to all three channels alike.
      const int m = kEtc1Modifiers[table[sub]][idx & 1];
      const int d = idx & 2 ? -m : m;
      setPixel(px, x, y, clamp255(base[sub][0] + d), clamp255(base[sub][1] + d), clamp255(base[sub][2] + d), 255);
    }
}

void decodePaintBlock(const uint8_t* b, const int paint[4][3], BlockPixels px) {
  const uint32_t word = be32(b + 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const int* c = paint[etcIndex(word, x, y)];
      setPixel(px, x, y, c[0], c[1], c[2], 255);
    }
}

// The first colour is used as it is; the second also appears lighter and darker by d. The first
// red is stored in two pieces because the bits around them are needed to make the red sum
// overflow, which signals this mode.
void decodeEtc2T(const uint8_t* b, BlockPixels px) {
  const int r1 = ((b[0] >> 3) & 3) << 2 | (b[0] & 3), g1 = b[1] >> 4, b1 = b[1] & 15;
  const int r2 = b[2] >> 4, g2 = b[2] & 15, b2 = b[3] >> 4;
  const int d = kEtc2Distances[((b[3] >> 2) & 3) << 1 | (b[3] & 1)];
  const int c1[3] = {ext4(r1), ext4(g1), ext4(b1)}, c2[3] = {ext4(r2), ext4(g2), ext4(b2)};
  int paint[4][3];
  for (int c = 0; c < 3; ++c) {
    paint[0][c] = c1[c];
    paint[1][c] = clamp255(c2[c] + d);
    paint[2][c] = c2[c];
    paint[3][c] = clamp255(c2[c] - d);
  }
  decodePaintBlock(b, paint, px);
}

void decodeEtc2H(const uint8_t* b, BlockPixels px) {
  const int r1 = (b[0] >> 3) & 15, g1 = (b[0] & 7) << 1 | ((b[1] >> 4) & 1);
  const int b1 = (b[1] & 8) | (b[1] & 3) << 1 | b[2] >> 7;
  const int r2 = (b[2] >> 3) & 15, g2 = (b[2] & 7) << 1 | b[3] >> 7, b2 = (b[3] >> 3) & 15;
  const int first = r1 << 8 | g1 << 4 | b1, second = r2 << 8 | g2 << 4 | b2;
  // The lowest bit of the distance index is not stored but taken from the order of the two colours
  // as 12-bit numbers. Stored bits 1 and 0 with the first colour not smaller give index 5,
  // distance 32.
  const int d = kEtc2Distances[((b[3] >> 2) & 1) << 2 | (b[3] & 1) << 1 | (first >= second ? 1 : 0)];
  const int c1[3] = {ext4(r1), ext4(g1), ext4(b1)}, c2[3] = {ext4(r2), ext4(g2), ext4(b2)};
  int paint[4][3];
  for (int c = 0; c < 3; ++c) {
    paint[0][c] = clamp255(c1[c] + d);
    paint[1][c] = clamp255(c1[c] - d);
    paint[2][c] = clamp255(c2[c] + d);
    paint[3][c] = clamp255(c2[c] - d);
  }
  decodePaintBlock(b, paint, px);
}

void decodeEtc2Planar(const uint8_t* b, BlockPixels px) {
  const int ro = (b[0] >> 1) & 63, go = (b[0] & 1) << 6 | ((b[1] >> 1) & 63);
  const int bo = (b[1] & 1) << 5 | ((b[2] >> 3) & 3) << 3 | (b[2] & 3) << 1 | b[3] >> 7;
  const int rh = ((b[3] >> 2) & 31) << 1 | (b[3] & 1), gh = b[4] >> 1, bh = (b[4] & 1) << 5 | b[5] >> 3;
  const int rv = (b[5] & 7) << 3 | b[6] >> 5, gv = (b[6] & 31) << 2 | b[7] >> 6, bv = b[7] & 63;
  const int o[3] = {ext6(ro), ext7(go), ext6(bo)};
  const int hz[3] = {ext6(rh), ext7(gh), ext6(bh)};
  const int vt[3] = {ext6(rv), ext7(gv), ext6(bv)};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      int c[3];
      // o, hz and vt are the colours at (0, 0), (4, 0) and (0, 4), so the plane is computed in
      // quarters and + 2 rounds. With o = 0 and hz = 255, pixel (3, 0) gets (765 + 2) >> 2 = 191.
      // The plane can leave the byte range at either end, hence the clamp.
      for (int i = 0; i < 3; ++i) c[i] = clamp255((x * (hz[i] - o[i]) + y * (vt[i] - o[i]) + 4 * o[i] + 2) >> 2);
      setPixel(px, x, y, c[0], c[1], c[2], 255);
    }
}

void decodeEtc2Colour(const uint8_t* b, BlockPixels px) {
  // A differential sum outside 0 to 31 marks one of the added modes. The order of the tests is
  // part of the format: once red overflows, green and blue are not looked at.
  if (b[3] & 2) {
    auto overflows = [&](int c) {
      const int v = (b[c] >> 3) + signed3(b[c] & 7);
      return v < 0 || v > 31;
    };
    if (overflows(0)) return decodeEtc2T(b, px);
    if (overflows(1)) return decodeEtc2H(b, px);
    if (overflows(2)) return decodeEtc2Planar(b, px);
  }
  decodeEtc1(b, px);
}

void decodeEacAlpha(const uint8_t* b, BlockPixels px) {
  const int16_t* products = eacProducts()[b[1]];
  uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits = bits << 8 | b[2 + i];
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y) {
      // The indices form one big-endian 48-bit number in column order: pixel (0, 0) has the top
      // three bits, at 45, and pixel (3, 3) the lowest, at 0.
      const int idx = int((bits >> (45 - 3 * (4 * x + y))) & 7);
      px[4 * (4 * y + x) + 3] = clamp255(b[0] + products[idx]);
    }
}

// ---- PVRTC ----------------------------------------------------------------

struct PvrtcColour {
  int r, g, b, a;  // 5-bit channels, 4-bit alpha
};

struct PvrtcBlock {
  PvrtcColour a, b;
};

int widen4to5(int v) { return v << 1 | v >> 3; }
int widen3to5(int v) { return v << 2 | v >> 1; }

// In the block's second word bit 0 is the modulation flag, bits 1-15 are colour a and bits 16-31
// colour b. The top bit of each colour chooses between opaque and three alpha bits; those are
// doubled, so a translucent colour reaches at most 14 of 15.
PvrtcBlock unpackPvrtc(const uint8_t* block) {
  const uint32_t word = le32(block + 4);
  PvrtcBlock out;
  const uint32_t a = (word >> 1) & 0x7FFF;  // bits 1-15; bit 15 of the word is bit 14 here
  if (word & 0x8000) {
    out.a = {int((a >> 9) & 31), int((a >> 4) & 31), widen4to5(int(a & 15)), 15};
  } else {
    out.a = {widen4to5(int((a >> 7) & 15)), widen4to5(int((a >> 3) & 15)), widen3to5(int(a & 7)),
             int((a >> 11) & 7) * 2};
  }
  const uint32_t b = word >> 16;
  if (b & 0x8000) {
    out.b = {int((b >> 10) & 31), int((b >> 5) & 31), int(b & 31), 15};
  } else {
    out.b = {widen4to5(int((b >> 8) & 15)), widen4to5(int((b >> 4) & 15)), widen4to5(int(b & 15)),
             int((b >> 12) & 7) * 2};
  }
  return out;
}

/// Bilinear mix of four unpacked colours with weights wx, wy in quarters,
/// widened to 8 bits.
PvrtcColour pvrtcInterpolateColours(const PvrtcColour& p00, const PvrtcColour& p10, const PvrtcColour& p01,
                                    const PvrtcColour& p11, int wx, int wy) {
  auto mix = [&](int v00, int v10, int v01, int v11) {
    return (v00 * (4 - wx) + v10 * wx) * (4 - wy) + (v01 * (4 - wx) + v11 * wx) * wy;  // sixteenths
  };
  auto colour = [](int v) {
    // A 5-bit channel in sixteenths peaks at 31 * 16 = 496; half of it is 248, and 248 / 32 = 7
    // brings it to 255.
    const int half = v / 2;
    return half + half / 32;
  };
  const int a = mix(p00.a, p10.a, p01.a, p11.a);
  return {colour(mix(p00.r, p10.r, p01.r, p11.r)), colour(mix(p00.g, p10.g, p01.g, p11.g)),
          colour(mix(p00.b, p10.b, p01.b, p11.b)), a + a / 16};
}

}  // namespace

size_t rowOrderBlockBytes(uint32_t w, uint32_t h, uint32_t blockBytes) {
  return size_t(std::max(w / 4, 1u)) * std::max(h / 4, 1u) * blockBytes;
}

uint32_t pvrtcTwiddleIndex(uint32_t x, uint32_t y, uint32_t bw, uint32_t bh) {
  const uint32_t shorter = std::min(bw, bh);
  uint32_t m = 0;
  int k = 0;
  // k ends as the number of bits the shorter side needs. For block (5, 1) in an 8 by 2 grid k is 1
  // and the low bits make 3; the rest, 5 >> 1 = 2, moves up two places, giving 8 + 3 = 11.
  for (; k < 32 && (uint32_t{1} << k) < shorter; ++k) {
    m |= ((y >> k) & 1) << (2 * k);
    m |= ((x >> k) & 1) << (2 * k + 1);
  }
  const uint32_t rest = (bh < bw ? x : y) >> k;
  return m | (2 * k < 32 ? rest << (2 * k) : 0);
}

size_t pvrtcBlockBytes(uint32_t w, uint32_t h) {
  const uint32_t bw = std::max(w, 8u) / 4, bh = std::max(h, 8u) / 4;
  // Twiddled indices of grids that are not powers of two run past bw * bh.
  uint32_t highest = 0;
  // A 12 by 12 level has 3 by 3 blocks, but block (2, 2) has index 12, so 13 blocks or 104 bytes
  // are needed instead of 72.
  for (uint32_t y = 0; y < bh; ++y)
    for (uint32_t x = 0; x < bw; ++x) highest = std::max(highest, pvrtcTwiddleIndex(x, y, bw, bh));
  return (size_t(highest) + 1) * 8;
}

bool decompressDxt1Blocks(const uint8_t* blocks, size_t size, uint8_t* out, uint32_t w, uint32_t h) {
  return rowOrderBlocks(blocks, size, w, h, 8, [&](const uint8_t* b, uint32_t bx, uint32_t by) {
    BlockPixels px;
    decodeDxtColour(b, px);
    storeBlock(px, out, w, h, bx, by, 0xF);
  });
}

bool decompressDxt5Blocks(const uint8_t* blocks, size_t size, uint8_t* out, uint32_t w, uint32_t h) {
  return rowOrderBlocks(blocks, size, w, h, 16, [&](const uint8_t* b, uint32_t bx, uint32_t by) {
    BlockPixels px;
    // The colour half is decoded first because it sets A to 255; the alpha half then overwrites
    // those bytes.
    decodeDxtColour(b + 8, px);
    decodeDxt5Alpha(b, px);
    storeBlock(px, out, w, h, bx, by, 0xF);
  });
}

bool decompressEtc1Blocks(const uint8_t* blocks, size_t size, uint8_t* out, uint32_t w, uint32_t h,
                          BlockPass pass) {
  return rowOrderBlocks(blocks, size, w, h, 8, [&](const uint8_t* b, uint32_t bx, uint32_t by) {
    BlockPixels px;
    decodeEtc1(b, px);
    storeBlock(px, out, w, h, bx, by, 0xF, pass);
  });
}

bool decompressEtc2Blocks(const uint8_t* blocks, size_t size, uint8_t* out, uint32_t w, uint32_t h,
                          Etc2Alpha alpha) {
  const bool eac = alpha == Etc2Alpha::Eac;
  return rowOrderBlocks(blocks, size, w, h, eac ? 16 : 8, [&](const uint8_t* b, uint32_t bx, uint32_t by) {
    BlockPixels px;
    if (eac) {
      decodeEtc2Colour(b + 8, px);
      decodeEacAlpha(b, px);
    } else {
      decodeEtc2Colour(b, px);
    }
    storeBlock(px, out, w, h, bx, by, eac ? 0xF : 0x7);
  });
}

bool decompressPvrtcBlocks(const uint8_t* blocks, size_t size, uint8_t* out, uint32_t w, uint32_t h,
                           BlockPass pass) {
  if (w == 0 || h == 0) return true;
  if (!blocks || size < pvrtcBlockBytes(w, h)) return false;
  const uint32_t bw = std::max(w, 8u) / 4, bh = std::max(h, 8u) / 4;
  auto block = [&](uint32_t x, uint32_t y) { return blocks + 8 * size_t(pvrtcTwiddleIndex(x, y, bw, bh)); };
  static constexpr int kWeights[2][4] = {{0, 3, 5, 8}, {0, 4, 4, 8}};

  PvrtcBlock near[4];
  uint32_t cachedX = UINT32_MAX, cachedY = UINT32_MAX;
  for (uint32_t y = 0; y < h; ++y) {
    // Block colours belong to the block's centre, two texels in, so distances are taken from
    // there. The + 4 keeps the unsigned Y - 2 from wrapping in the first two rows.
    const uint32_t Y = y >= 2 ? y : y + 4;
    // Beyond the last centre the neighbour is the last block itself, so the edge colour is held
    // instead of wrapping to the far side.
    const uint32_t cy = (Y - 2) / 4, cy1 = std::min(cy + 1, bh - 1);
    const int wy = int((Y - 2) % 4);
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t X = x >= 2 ? x : x + 4;
      const uint32_t cx = (X - 2) / 4, cx1 = std::min(cx + 1, bw - 1);
      if (cx != cachedX || cy != cachedY) {
        near[0] = unpackPvrtc(block(cx, cy));
        near[1] = unpackPvrtc(block(cx1, cy));
        near[2] = unpackPvrtc(block(cx, cy1));
        near[3] = unpackPvrtc(block(cx1, cy1));
        cachedX = cx;
        cachedY = cy;
      }
      const int wx = int((X - 2) % 4);
      const PvrtcColour ca = pvrtcInterpolateColours(near[0].a, near[1].a, near[2].a, near[3].a, wx, wy);
      const PvrtcColour cb = pvrtcInterpolateColours(near[0].b, near[1].b, near[2].b, near[3].b, wx, wy);
      // Modulation of texel (X, Y); X and Y stay inside the grid since the
      // grid is at least 8 texels on each side and covers the level.
      const uint8_t* mb = block(std::min(X / 4, bw - 1), std::min(Y / 4, bh - 1));
      const int m = int((le32(mb) >> (2 * ((Y % 4) * 4 + X % 4))) & 3);
      const bool punchThrough = le32(mb + 4) & 1;
      // f is the share of colour b in eighths. Code 1 normally means 3, so 255 against 0 gives 255
      // * 5 / 8 = 159; with punch-through it means one half.
      const int f = kWeights[punchThrough][m];
      int r = (ca.r * (8 - f) + cb.r * f) / 8, g = (ca.g * (8 - f) + cb.g * f) / 8;
      int b = (ca.b * (8 - f) + cb.b * f) / 8, a = (ca.a * (8 - f) + cb.a * f) / 8;
      // With punch-through, code 2 has the same mix as code 1 but is fully transparent.
      if (punchThrough && m == 2) a = 0;
      uint8_t* d = out + 4 * (size_t(y) * w + x);
      if (pass == BlockPass::Alpha) {
        d[3] = uint8_t(g);
      } else {
        d[0] = uint8_t(b);
        d[1] = uint8_t(g);
        d[2] = uint8_t(r);
        d[3] = uint8_t(a);
      }
    }
  }
  return true;
}

void convertYCoCgPixels(uint8_t* pixels, uint32_t w, uint32_t h) {
  const size_t n = size_t(w) * h;
  for (size_t i = 0; i < n; ++i) {
    uint8_t* p = pixels + 4 * i;
    // A holds luma, G and R the chroma offset by 128, and B the alpha. They are read before any is
    // overwritten, since the outputs share them. A = 100, G = 138 and R = 158 mean chroma 10 and
    // 30, giving B = 60, G = 110 and R = 120.
    const int b = p[0], g = p[1] - 128, r = p[2] - 128, a = p[3];
    p[0] = clamp255(a - r - g);
    p[1] = clamp255(a + g);
    p[2] = clamp255(a + r - g);
    p[3] = uint8_t(b);
  }
}

}  // namespace qz

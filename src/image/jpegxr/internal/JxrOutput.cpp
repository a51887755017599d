#include "image/jpegxr/internal/JxrOutput.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "image/jpegxr/JxrContainer.h"
#include "image/jpegxr/JxrImage.h"
#include "image/jpegxr/JxrStream.h"
#include "image/jpegxr/JxrAdaptive.h"
#include "image/jpegxr/internal/JxrAlloc.h"
#include "image/jpegxr/internal/JxrDecoder.h"
#include "image/jpegxr/internal/JxrFlags.h"
#include "image/jpegxr/internal/JxrReconstruct.h"
#include "image/jpegxr/internal/JxrTransforms.h"

namespace qz {

namespace {

struct DepthRange {
  int32_t offset;
  int64_t low, high;
};

bool depthRange(uint32_t depth, DepthRange* out) {
  switch (depth) {
    case 0: case 15: *out = {0, 0, 1}; return true;
    case 1: *out = {128, 0, 255}; return true;
    case 2: *out = {32768, 0, 65535}; return true;
    case 3: *out = {0, -32768, 32767}; return true;
    case 6: *out = {0, INT32_MIN, INT32_MAX}; return true;
    case 8: *out = {16, 0, 31}; return true;
    case 9: *out = {512, 0, 1023}; return true;
    default: return false;
  }
}

int32_t clampTo(int64_t v, int64_t lo, int64_t hi) { return int32_t(v < lo ? lo : (v > hi ? hi : v)); }

// jxrFormatSamples' narrow form, four lanes at a time (the plain loop stays
// scalar at -O2), with the usual shifts as constants.
typedef int32_t Lanes __attribute__((vector_size(16)));

inline Lanes clampLanes(Lanes x, Lanes low, Lanes high) {
  const Lanes under = x < low, over = x > high;
  x = (x & ~under) | (low & under);
  return (x & ~over) | (high & over);
}

template <int kShift>
void formatNarrow(int32_t add, int32_t low, int32_t high, const int32_t* in, int32_t* out, uint32_t stride) {
  constexpr int32_t kHold = int32_t(1) << 24;
  const Lanes holdLow = {-kHold, -kHold, -kHold, -kHold}, holdHigh = {kHold, kHold, kHold, kHold};
  const Lanes adds = {add, add, add, add}, lows = {low, low, low, low}, highs = {high, high, high, high};
  int32_t gathered[256];
  int32_t* to = stride == 1 ? out : gathered;
  for (uint32_t i = 0; i < 256; i += 4) {
    Lanes x;
    std::memcpy(&x, in + i, sizeof x);
    x = clampLanes((clampLanes(x, holdLow, holdHigh) + adds) >> kShift, lows, highs);
    std::memcpy(to + i, &x, sizeof x);
  }
  if (stride != 1)
    for (uint32_t i = 0; i < 256; ++i) out[stride * i] = gathered[i];
}

}  // namespace

JxrFormatParams jxrFormatParams(bool scaled, uint32_t depth, uint32_t shiftBits) {
  JxrFormatParams p;
  p.shift = scaled ? 3 : 0;
  p.bias = !scaled ? 0 : (depth == 0 || depth == 15 || depth == 2) ? 4 : 3;
  p.depth = depth;
  p.shiftBits = shiftBits;
  return p;
}

bool jxrIntegerDepth(uint32_t depth) {
  DepthRange r;
  return depthRange(depth, &r);
}

JxrIntegerFormat jxrIntegerFormat(const JxrFormatParams& p, int cmykSign) {
  JxrIntegerFormat f{};
  DepthRange range;
  if (!depthRange(p.depth, &range)) {
    f.low = f.high = 0;  // no such depth: every sample formats to 0
    return f;
  }
  // 64-bit: a 32-bit signed sample plus its bias must not wrap.
  const uint32_t offsetShift = std::min<uint32_t>(p.shiftBits + (cmykSign != 0 ? 1 : 0), 31);
  int64_t offsetTerm = int64_t(range.offset >> offsetShift) << p.shift;
  if (cmykSign < 0) offsetTerm = -offsetTerm;
  f.add = p.bias + offsetTerm;
  f.shift = p.shift;
  // SHIFT_BITS comes from the file (8 bits): a shift that would overflow
  // saturates instead.
  f.saturate = p.shiftBits > 30;
  f.shiftBits = f.saturate ? 0 : int(p.shiftBits);
  f.low = range.low;
  f.high = range.high;
  return f;
}

// The usual depths (a small range, no SHIFT_BITS, small bias) go
// through 32-bit steps: samples are first held within +-2^24, which changes
// no result, as every sample beyond that already formats to the range's end
// and the steps stay far from overflow there.
void jxrFormatSamples(const JxrIntegerFormat& f, const int32_t* in, int32_t* out, uint32_t stride) {
  constexpr int64_t kNarrow = int64_t(1) << 20;
  const bool narrow = !f.saturate && f.shiftBits == 0 && f.add >= -kNarrow && f.add <= kNarrow &&
                      f.low >= -kNarrow && f.high <= kNarrow;
  const int32_t add = int32_t(f.add), low = int32_t(f.low), high = int32_t(f.high);
  if (narrow && f.shift == 0) {
    formatNarrow<0>(add, low, high, in, out, stride);
  } else if (narrow && f.shift == 3) {
    formatNarrow<3>(add, low, high, in, out, stride);
  } else {
    for (uint32_t i = 0; i < 256; ++i) out[stride * i] = f(in[i]);
  }
}

int32_t formatIntegerSample(int32_t x, const JxrFormatParams& p, int cmykSign) {
  return jxrIntegerFormat(p, cmykSign)(x);
}

void format565(const int32_t rgb[3], const JxrFormatParams& p, int32_t out[3]) {
  for (int c = 0; c < 3; ++c) {
    const int64_t v = int64_t(rgb[c]) + p.bias + (int64_t(32) << p.shift);
    out[c] = c == 1 ? clampTo(v >> p.shift, 0, 63) : clampTo(v >> (p.shift + 1), 0, 31);
  }
}

int32_t formatHalf(int32_t x, const JxrFormatParams& p) {
  const int64_t y = (int64_t(x) + p.bias) >> p.shift;
  const int64_t magnitude = std::min<int64_t>(y < 0 ? -y : y, 0x7FFF);
  return int32_t((y < 0 ? 0x8000 : 0) | magnitude);
}

void formatRgbe(const int32_t rgb[3], const JxrFormatParams& p, int32_t out[4]) {
  int32_t mantissa[3], exponent[3];
  int32_t shared = 0;
  for (int c = 0; c < 3; ++c) {
    const int64_t y = (int64_t(rgb[c]) + p.bias) >> p.shift;
    if (y < 1) {
      mantissa[c] = 0;
      exponent[c] = 0;
    } else if (y < 256) {
      mantissa[c] = int32_t(y);
      exponent[c] = 1;
    } else {
      // Exponents stay small for 32-bit input: y >> 7 fits.
      exponent[c] = int32_t(std::min<int64_t>(y >> 7, INT32_MAX));
      mantissa[c] = int32_t(128 + (y % 128));
    }
    shared = std::max(shared, exponent[c]);
  }
  for (int c = 0; c < 3; ++c) {
    if (exponent[c] < shared) {
      const int32_t drop = shared - exponent[c] + 1;
      out[c] = drop >= 31 ? 0 : ((2 * mantissa[c] + 1) >> drop) % 256;
    } else {
      out[c] = mantissa[c];
    }
  }
  out[3] = shared;
}

namespace {

// NOTE: chroma interpolation is done in 32 bits when every input lies within
// 2^27 (no weighted sum can then reach 2^31), which lets the loops vectorise;
// a hostile file's larger samples take the 64-bit form. Both give the same
// values. The centring is a template argument so that no loop carries a
// switch.
template <uint32_t kCentring, typename T>
[[gnu::always_inline]] inline void interpolatePair(T left, T here, T right, int32_t* even, int32_t* odd) {
  // Each division by 8 adds 4 first; the shift is arithmetic.
  auto mix = [](T a, T wa, T b, T wb) { return int32_t((wa * a + wb * b + 4) >> 3); };
  switch (kCentring) {
    case 1: *even = mix(left, 1, here, 7); *odd = mix(here, 5, right, 3); break;
    case 2: *even = mix(left, 2, here, 6); *odd = mix(here, 6, right, 2); break;
    case 3: *even = mix(left, 3, here, 5); *odd = mix(here, 7, right, 1); break;
    case 4: *even = mix(left, 4, here, 4); *odd = int32_t(here); break;
    default: *even = int32_t(here); *odd = mix(here, 4, right, 4); break;
  }
}

template <uint32_t kCentring, typename T>
void interpolateLine(const int32_t v[10], int32_t out[16]) {
  for (int k = 0; k < 8; ++k) interpolatePair<kCentring, T>(v[k], v[k + 1], v[k + 2], &out[2 * k], &out[2 * k + 1]);
}

template <uint32_t kCentring, typename T>
void interpolateColumns(const int32_t window[100], int32_t out[160]) {
  for (int k = 0; k < 8; ++k) {
    const int32_t* left = window + 10 * k;
    int32_t* even = out + 20 * k;
    for (int x = 0; x < 10; ++x)
      interpolatePair<kCentring, T>(left[x], left[x + 10], left[x + 20], &even[x], &even[x + 10]);
  }
}

bool narrowSamples(const int32_t* v, int count) {
  uint32_t outside = 0;
  for (int i = 0; i < count; ++i) outside |= (uint32_t(v[i]) + (1u << 27)) >> 28;
  return outside == 0;
}

template <typename T>
void interpolateLineAs(const int32_t v[10], uint32_t centring, int32_t out[16]) {
  switch (centring) {
    case 1: return interpolateLine<1, T>(v, out);
    case 2: return interpolateLine<2, T>(v, out);
    case 3: return interpolateLine<3, T>(v, out);
    case 4: return interpolateLine<4, T>(v, out);
    default: return interpolateLine<0, T>(v, out);
  }
}

template <typename T>
void interpolateColumnsAs(const int32_t window[100], uint32_t centring, int32_t out[160]) {
  switch (centring) {
    case 1: return interpolateColumns<1, T>(window, out);
    case 2: return interpolateColumns<2, T>(window, out);
    case 3: return interpolateColumns<3, T>(window, out);
    case 4: return interpolateColumns<4, T>(window, out);
    default: return interpolateColumns<0, T>(window, out);
  }
}

}  // namespace

void interpolateChromaLine(const int32_t v[10], uint32_t centring, int32_t out[16]) {
  if (narrowSamples(v, 10)) interpolateLineAs<int32_t>(v, centring, out);
  else interpolateLineAs<int64_t>(v, centring, out);
}

void interpolateChromaColumns(const int32_t window[100], uint32_t centring, int32_t out[160]) {
  if (narrowSamples(window, 100)) interpolateColumnsAs<int32_t>(window, centring, out);
  else interpolateColumnsAs<int64_t>(window, centring, out);
}

void decodeBlockFlexbits(JxrBitReader& reader, int32_t coefficients[15], uint32_t trim, uint32_t modelBits) {
  if (trim >= modelBits) return;
  static constexpr uint8_t kOrder[15] = {3, 7, 11, 0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14};
  const int bits = int(modelBits - trim);
  if (modelBits <= 15) {
    // The model bits never pass 15, so each step fits 32 bits: the refinement
    // and the sign bit a new non-zero value takes are peeked together, and
    // the sign picks the direction without a branch (signs of a block are
    // unpredictable).
    JxrBitReader::Cursor cursor(reader);
    for (uint8_t i : kOrder) {
      const uint32_t next = cursor.peekBits(bits + 1);
      const uint32_t b = next >> 1;
      int32_t& c = coefficients[i];
      const uint32_t fresh = c == 0;
      cursor.skipBits(bits + int(fresh & (b != 0)));
      // -1 for a negative value, or a fresh one whose sign bit is set.
      const int64_t negative = int64_t(c >> 31) | -int64_t(next & fresh);
      const int64_t step = int64_t(b << trim);
      c = clampTo(int64_t(c) + ((step ^ negative) - negative), INT32_MIN, INT32_MAX);
    }
    return;
  }
  for (uint8_t i : kOrder) {
    const int32_t b = int32_t(reader.readBits(bits));
    int32_t& c = coefficients[i];
    const int64_t step = int64_t(b) << trim;
    if (c > 0) {
      c = clampTo(c + step, INT32_MIN, INT32_MAX);
    } else if (c < 0) {
      c = clampTo(c - step, INT32_MIN, INT32_MAX);
    } else if (b != 0) {
      c = int32_t(reader.readBit() ? -step : step);
    }
  }
}

// ---- The lagged output pipeline ------------------------------------------------

namespace {

enum : uint32_t { kIn420 = 1, kIn422 = 2, kIn444 = 3, kInYuvk = 4 };
enum : uint32_t { kOut420 = 1, kOut422 = 2, kOut444 = 3, kOutCmyk = 4, kOutCmykDirect = 5, kOutRgbe = 8 };

// Work block of a plane's output stage: conversion planes, alpha, the
// callback buffer and a chroma window.
constexpr size_t kPlanesAt = 0, kAlphaAt = 256 * 16, kOutAt = kAlphaAt + 256, kWindowAt = kOutAt + 256 * 17;
constexpr size_t kWorkSize = kWindowAt + 192;

// 4 x 4 blocks of a component's macroblock across and down.
struct BlockShape {
  uint32_t wide, high;
};

bool subsampledFormat(uint32_t format) { return format == kIn420 || format == kIn422; }

BlockShape shapeOf(uint32_t format, uint32_t component) {
  if (component == 0 || !subsampledFormat(format)) return {4, 4};
  return format == kIn422 ? BlockShape{2, 4} : BlockShape{2, 2};
}

int32_t saturated(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return int32_t(v);
}

// Which tile (in an array of sizes followed by starts) holds macroblock `at`.
uint32_t tileHolding(const uint32_t* sizesAndStarts, uint32_t count, uint32_t at) {
  uint32_t low = 0, high = count;
  while (high - low > 1) {
    const uint32_t mid = low + (high - low) / 2;
    if (sizesAndStarts[count + mid] <= at) low = mid;
    else high = mid;
  }
  return low;
}

// Sample (x, y) of a macroblock's samples in block order (block k's 16
// samples at 16 k, raster within the block).
int32_t& sampleOf(int32_t* samples, BlockShape s, uint32_t x, uint32_t y) {
  return samples[16 * (s.wide * (y / 4) + x / 4) + 4 * (y % 4) + x % 4];
}

// The second-stage inverse of a YUV420 chroma component: DC and lowpass
// 1-3 into the DC values of its 2 x 2 blocks.
void inverseChroma420(int32_t* v) {
  hadamard2x2(&v[0], &v[1], &v[2], &v[3]);
  swapValues(&v[1], &v[2]);
}

// YUV422 chroma: DC and lowpass 1-7 into the DC values of its 2 x 4
// blocks; a two-point step between the halves, then the 2 x 2 step on each.
void inverseChroma422(int32_t* v) {
  liftPairInverse(&v[0], &v[4]);
  hadamard2x2(&v[0], &v[1], &v[2], &v[3]);
  hadamard2x2(&v[4], &v[5], &v[6], &v[7]);
  swapValues(&v[1], &v[2]);
  swapValues(&v[5], &v[6]);
}

// The four-value filter across a block edge next to a region edge (and on
// a region's corner samples): the one with the scaling steps. The filter
// with the rotation alone serves the 2 x 2 corners of subsampled chroma.
void edgeFilter4(int32_t* a, int32_t* b, int32_t* c, int32_t* d) { overlap2x2Inverse(a, b, c, d); }
void cornerFilter2x2(int32_t* a, int32_t* b, int32_t* c, int32_t* d) { overlapEdge4Inverse(a, b, c, d); }

}  // namespace

int32_t formatFloatSample(int32_t x, const JxrFormatParams& p, uint32_t mantissaBits, uint32_t expBias) {
  if (expBias >= 128) return 0;
  const int64_t y = (int64_t(x) + p.bias) >> p.shift;
  if (y == 0) return 0;
  const uint32_t sign = y < 0 ? 0x80000000u : 0;
  const uint64_t a = uint64_t(y < 0 ? -y : y);
  int length = 0;
  while (length < 64 && (a >> length) != 0) ++length;
  int64_t exponent;
  uint64_t fraction;  // its `bits` low bits
  int bits;
  if (mantissaBits < 64 && (a >> mantissaBits) != 0) {
    exponent = int64_t(a >> mantissaBits) + 127 - int64_t(expBias);
    fraction = a & ((uint64_t(1) << mantissaBits) - 1);
    bits = int(mantissaBits);
  } else {
    // Below one unit of the exponent: normalised by its leading bit.
    exponent = int64_t(length) - int64_t(mantissaBits) + 127 - int64_t(expBias);
    fraction = a - (uint64_t(1) << (length - 1));
    bits = length - 1;
  }
  if (exponent <= 0) return int32_t(sign);
  if (exponent >= 255) return int32_t(sign | 0x7F800000u);
  const uint64_t aligned = bits <= 23 ? fraction << (23 - bits) : (bits - 23 >= 64 ? 0 : fraction >> (bits - 23));
  return int32_t(sign | uint32_t(exponent) << 23 | uint32_t(aligned & 0x7FFFFF));
}

// The output stage's access to the plane state.
struct JxrOutputStage {
  struct Span {
    uint32_t first, end;  // macroblock rows [first, end) that are output
  };

  static Span outputRows(const JxrImage& p) {
    const uint32_t height = p.paddedHeight_ / 16;
    const int32_t selected = p.selectedTileRow_;
    if (selected < 0) return {0, height};
    if (uint32_t(selected) >= p.tileRows_) return {0, 0};
    const uint32_t start = p.rowHeights_[p.tileRows_ + selected];
    return {start, start + p.rowHeights_[selected]};
  }

  // A row's place among the row buffers during the step for row `r`.
  static JxrRecordArray* rowAt(JxrImage& p, int c, uint32_t r, uint32_t y) { return p.rows_[c][4 - (r - 1 - y)]; }

  static bool hardTiles(const JxrImage& p) { return p.hardTiling_ != 0; }

  static bool regionTop(const JxrImage& p, const Span& s, uint32_t y) {
    if (y == s.first) return true;
    if (!hardTiles(p)) return false;
    return p.rowHeights_[p.tileRows_ + tileHolding(p.rowHeights_, p.tileRows_, y)] == y;
  }

  static bool regionBottom(const JxrImage& p, const Span& s, uint32_t y) {
    if (y + 1 >= s.end) return true;
    if (!hardTiles(p)) return false;
    const uint32_t t = tileHolding(p.rowHeights_, p.tileRows_, y);
    return p.rowHeights_[p.tileRows_ + t] + p.rowHeights_[t] == y + 1;
  }

  // Column regions that the overlap filter treats as separate images.
  template <class F>
  static void forEachColumnRegion(const JxrImage& p, F&& f) {
    if (!hardTiles(p)) {
      f(0u, p.paddedWidth_ / 16);
      return;
    }
    for (uint32_t t = 0; t < p.tileColumns_; ++t) {
      const uint32_t start = p.columnWidths_[p.tileColumns_ + t], width = p.columnWidths_[t];
      if (width) f(start, start + width);
    }
  }

  // The overlap operations of macroblock row y at one level: `unitsWide` x
  // `unitsHigh` values per macroblock, addressed through `at`; the windows
  // centred inside the row and on its lower edge (unless that is a region
  // edge), the edge lines along region borders.
  template <class At>
  static void overlapRow(const JxrImage& p, const Span& span, uint32_t y, uint32_t unitsWide, uint32_t unitsHigh,
                         At&& at) {
    overlapRow(p, span, y, unitsWide, unitsHigh, at, [&](uint32_t cx, uint32_t cy) {
      int32_t* window[16];
      for (uint32_t i = 0; i < 16; ++i) window[i] = &at(cx - 2 + i % 4, cy - 2 + i / 4);
      overlapFilter4x4Inverse(window);
    });
  }

  // The same with the 4 x 4 window around (cx, cy) filtered by `window`.
  template <class At, class Window>
  static void overlapRow(const JxrImage& p, const Span& span, uint32_t y, uint32_t unitsWide, uint32_t unitsHigh,
                         At&& at, Window&& window) {
    const uint32_t y0 = unitsHigh * y, y1 = y0 + unitsHigh;
    const bool top = regionTop(p, span, y), bottom = regionBottom(p, span, y);
    forEachColumnRegion(p, [&](uint32_t first, uint32_t end) {
      const uint32_t xa = unitsWide * first, xb = unitsWide * end;
      for (uint32_t cy = y0 + 4; cy <= y1; cy += 4) {
        if (cy == y1 && bottom) break;
        for (uint32_t cx = xa + 4; cx + 4 <= xb; cx += 4) window(cx, cy);
        for (uint32_t cx : {xa, xa + 1, xb - 2, xb - 1})
          edgeFilter4(&at(cx, cy - 2), &at(cx, cy - 1), &at(cx, cy), &at(cx, cy + 1));
      }
      auto edgeLine = [&](uint32_t row) {
        for (uint32_t cx = xa + 4; cx + 4 <= xb; cx += 4)
          edgeFilter4(&at(cx - 2, row), &at(cx - 1, row), &at(cx, row), &at(cx + 1, row));
      };
      // The 2 x 2 samples at a region's corners take the four-value filter.
      auto corners = [&](uint32_t row) {
        for (uint32_t cx : {xa, xb - 2})
          edgeFilter4(&at(cx, row), &at(cx + 1, row), &at(cx, row + 1), &at(cx + 1, row + 1));
      };
      if (top) {
        edgeLine(y0);
        edgeLine(y0 + 1);
        corners(y0);
      }
      if (bottom) {
        edgeLine(y1 - 2);
        edgeLine(y1 - 1);
        corners(y1 - 2);
      }
    });
  }

  // Steps 2 and 4: dequantisation and the two inverse transform stages.
  static int32_t quantizerSteps(JxrImage& p, uint32_t x, uint32_t y, int c, const JxrMacroblockRecord& rec,
                                int32_t* dc, int32_t* lowpass) {
    const bool scaled = p.planeFlags_ & kScaled;
    const JxrTileRecord* tile = nullptr;
    if ((p.planeFlags_ & (kDcUniform | kLpUniform)) != (kDcUniform | kLpUniform)) {
      if (!p.tileRecords_) return kJxrMalformed;
      tile = &p.tileRecords_[size_t(tileHolding(p.rowHeights_, p.tileRows_, y)) * p.tileColumns_ +
                             tileHolding(p.columnWidths_, p.tileColumns_, x)];
    }
    const uint32_t index = rec.lowpassIndex & 15;
    const uint8_t dq = (p.planeFlags_ & kDcUniform) ? p.dcQuant_[c] : tile->dc[c];
    const uint8_t lq = (p.planeFlags_ & kLpUniform) ? p.lpQuant_[c][index] : tile->lowpass[c][index];
    *dc = quantizerStep(dq, c == 0 ? 1 : 0, scaled);
    *lowpass = quantizerStep(lq, c == 0 ? 1 : 0, scaled);
    return 0;
  }

  static int32_t secondStage(JxrImage& p, uint32_t r, uint32_t y) {
    const bool scaled = p.planeFlags_ & kScaled;
    for (int c = 0; c < p.componentCount_; ++c) {
      const BlockShape s = shapeOf(p.internalColorFormat_, uint32_t(c));
      const uint32_t n = s.wide * s.high;
      JxrRecordArray* row = rowAt(p, c, r, y);
      for (uint32_t x = 0; x < p.paddedWidth_ / 16; ++x) {
        JxrMacroblockRecord& rec = row->records[x];
        int32_t dcStep, lowpassStep;
        if (quantizerSteps(p, x, y, c, rec, &dcStep, &lowpassStep) != 0) return p.fail(kJxrMalformed);
        int32_t* v = rec.samples;
        v[0] = saturated(int64_t(v[0]) * dcStep);
        for (uint32_t i = 1; i < n; ++i) v[i] = saturated(int64_t(v[i]) * lowpassStep);
        if (n == 16) coreTransform4x4Inverse(v);
        else if (n == 8) inverseChroma422(v);
        else inverseChroma420(v);
        if (scaled && c != 0)
          for (uint32_t i = 0; i < n; ++i) v[i] = saturated(int64_t(v[i]) * 2);
      }
    }
    return 0;
  }

  static void firstStage(JxrImage& p, uint32_t r, uint32_t y) {
    const bool scaled = p.planeFlags_ & kScaled;
    for (int c = 0; c < p.componentCount_; ++c) {
      const BlockShape s = shapeOf(p.internalColorFormat_, uint32_t(c));
      const uint32_t n = s.wide * s.high;
      JxrRecordArray* row = rowAt(p, c, r, y);
      for (uint32_t x = 0; x < p.paddedWidth_ / 16; ++x) {
        JxrMacroblockRecord& rec = row->records[x];
        int32_t* v = rec.samples;
        const int32_t step = quantizerStep(rec.highpassQuant, 1, scaled);
        int32_t dc[16];
        std::copy(v, v + n, dc);
        // Block k's samples land on 16 k, never on a later block's input.
        for (uint32_t k = 0; k < n; ++k) {
          int32_t block[16];
          block[0] = dc[k];
          const int32_t* hp = v + 16 + 15 * k;
          // Saturation only where some product could leave 32 bits: each
          // |value| is at most its bit pattern's (or its complement's) OR.
          uint32_t bound = 0;
          for (int i = 0; i < 15; ++i) bound |= uint32_t(hp[i] ^ (hp[i] >> 31));
          if ((uint64_t(bound) + 1) * uint64_t(step) <= uint64_t(INT32_MAX)) {
            for (int i = 0; i < 15; ++i) block[1 + i] = hp[i] * step;
          } else {
            for (int i = 0; i < 15; ++i) block[1 + i] = saturated(int64_t(hp[i]) * step);
          }
          coreTransform4x4Inverse(block);
          std::copy(block, block + 16, v + 16 * k);
        }
      }
    }
  }

  // Step 3, between rows y and y + 1 and along row y. The filters of a row
  // reach into the next row only.
  static int32_t lowpassOverlap(JxrImage& p, const Span& span, uint32_t r, uint32_t y, int c) {
    const BlockShape s = shapeOf(p.internalColorFormat_, uint32_t(c));
    if (s.wide != 4) return kJxrMalformed;
    JxrMacroblockRecord* rows[2] = {rowAt(p, c, r, y)->records, rowAt(p, c, r, y + 1)->records};
    const uint32_t first = 4 * y;
    auto at = [&](uint32_t gx, uint32_t gy) -> int32_t& {
      return rows[(gy - first) >> 2][gx >> 2].samples[4 * (gy & 3) + (gx & 3)];
    };
    overlapRow(p, span, y, 4, 4, at);
    return 0;
  }

  // Step 5, the same on samples.
  static int32_t pixelOverlap(JxrImage& p, const Span& span, uint32_t r, uint32_t y, int c) {
    const BlockShape s = shapeOf(p.internalColorFormat_, uint32_t(c));
    JxrMacroblockRecord* rows[2] = {rowAt(p, c, r, y)->records, rowAt(p, c, r, y + 1)->records};
    // Samples lie in 4 x 4 blocks: a window is the inner corner of four.
    if (s.wide == 4 && s.high == 4) {
      const uint32_t first = 16 * y;
      auto block = [&](uint32_t bx, uint32_t by) {
        const uint32_t ly = by - first / 4;
        return rows[ly >> 2][bx >> 2].samples + 16 * (4 * (ly & 3) + (bx & 3));
      };
      auto at = [&](uint32_t sx, uint32_t sy) -> int32_t& { return block(sx >> 2, sy >> 2)[4 * (sy & 3) + (sx & 3)]; };
      overlapRow(p, span, y, 16, 16, at, [&](uint32_t cx, uint32_t cy) {
        const uint32_t bx = cx / 4, by = cy / 4;
        overlapFilter4x4InverseBlocks(block(bx - 1, by - 1), block(bx, by - 1), block(bx - 1, by), block(bx, by));
      });
      return 0;
    }
    const uint32_t w = 4 * s.wide, h = 4 * s.high, first = h * y;
    auto block = [&](uint32_t bx, uint32_t by) {
      const uint32_t ly = by - first / 4;
      return rows[ly / s.high][bx / s.wide].samples + 16 * (s.wide * (ly % s.high) + bx % s.wide);
    };
    auto at = [&](uint32_t sx, uint32_t sy) -> int32_t& { return block(sx / 4, sy / 4)[4 * (sy % 4) + sx % 4]; };
    overlapRow(p, span, y, w, h, at, [&](uint32_t cx, uint32_t cy) {
      const uint32_t bx = cx / 4, by = cy / 4;
      overlapFilter4x4InverseBlocks(block(bx - 1, by - 1), block(bx, by - 1), block(bx - 1, by), block(bx, by));
    });
    return 0;
  }

  // The chroma forms of the lowpass overlap, on a grid two values wide per
  // macroblock: 2 x 2 windows every two values, two-value steps across the
  // block edges on a region's outer lines.
  static void chromaLowpassOverlap(JxrImage& p, const Span& span, uint32_t r, uint32_t y, int c) {
    const BlockShape s = shapeOf(p.internalColorFormat_, uint32_t(c));
    auto at = [&](uint32_t gx, uint32_t gy) -> int32_t& {
      return rowAt(p, c, r, gy / s.high)->records[gx / 2].samples[2 * (gy % s.high) + gx % 2];
    };
    const uint32_t y0 = s.high * y, y1 = y0 + s.high;
    const bool bottom = regionBottom(p, span, y), top = regionTop(p, span, y);
    forEachColumnRegion(p, [&](uint32_t first, uint32_t end) {
      const uint32_t xa = 2 * first, xb = 2 * end;
      for (uint32_t cy = y0 + 2; cy <= y1; cy += 2) {
        if (cy == y1 && bottom) break;
        for (uint32_t cx = xa + 2; cx + 2 <= xb; cx += 2)
          cornerFilter2x2(&at(cx - 1, cy - 1), &at(cx, cy - 1), &at(cx - 1, cy), &at(cx, cy));
        for (uint32_t cx : {xa, xb - 1}) overlapRotateInverse(&at(cx, cy - 1), &at(cx, cy));
      }
      // A region's corner values take the change of the value beside them.
      auto edgeLine = [&](uint32_t row) {
        for (uint32_t cx = xa + 2; cx + 2 <= xb; cx += 2) {
          int32_t &p = at(cx - 1, row), &q = at(cx, row);
          const int32_t p0 = p, q0 = q;
          overlapRotateInverse(&p, &q);
          if (cx == xa + 2) at(xa, row) = saturated(int64_t(at(xa, row)) + p - p0);
          if (cx + 2 == xb) at(xb - 1, row) = saturated(int64_t(at(xb - 1, row)) + q - q0);
        }
      };
      if (top) edgeLine(y0);
      if (bottom) edgeLine(y1 - 1);
    });
  }

  // One component of macroblock x of a row in raster order: 16 x 16, or
  // the chroma's coded size.
  static void rasterise(JxrImage& p, const JxrRecordArray* row, uint32_t x, int c, int32_t* out) {
    const BlockShape s = shapeOf(p.internalColorFormat_, uint32_t(c));
    const int32_t* v = row->records[x].samples;
    const uint32_t w = 4 * s.wide;
    for (uint32_t k = 0; k < s.wide * s.high; ++k)
      for (uint32_t yy = 0; yy < 4; ++yy)
        std::memcpy(out + w * (4 * (k / s.wide) + yy) + 4 * (k % s.wide), v + 16 * k + 4 * yy, 4 * sizeof(int32_t));
  }

  // The chroma sample window around macroblock x of row y (step r): the
  // row above from the saved line, the row below from the next row, edges
  // repeated at the image and output borders.
  static void chromaWindow(JxrImage& p, const Span& span, uint32_t r, uint32_t y, uint32_t x, int c,
                           int32_t* window) {
    const BlockShape s = shapeOf(p.internalColorFormat_, uint32_t(c));
    const uint32_t w = 4 * s.wide, h = 4 * s.high, columns = p.paddedWidth_ / 16;
    const bool vertical = p.internalColorFormat_ == kIn420;
    const int64_t planeWidth = int64_t(w) * columns;
    // Where each window column comes from, worked out once per window
    // rather than per sample: the plane column, its macroblock and its
    // offset within that macroblock's samples (block order).
    constexpr uint32_t kMaxWidth = 4 * 4 + 2;
    int64_t planeColumn[kMaxWidth];
    uint32_t macroblock[kMaxWidth], offset[kMaxWidth];
    for (uint32_t wx = 0; wx < w + 2; ++wx) {
      int64_t gx = int64_t(w) * x + wx - 1;
      if (gx < 0) gx = 0;
      if (gx >= planeWidth) gx = planeWidth - 1;
      const uint32_t lx = uint32_t(gx % w);
      planeColumn[wx] = gx;
      macroblock[wx] = uint32_t(gx / w);
      offset[wx] = 16 * (lx / 4) + lx % 4;
    }
    const int64_t lowest = int64_t(h) * span.first, highest = int64_t(h) * span.end - 1;
    for (uint32_t wy = 0; wy < h + 2; ++wy) {
      int64_t gy = int64_t(h) * y + wy - 1;
      if (gy < lowest) gy = lowest;
      if (gy > highest) gy = highest;
      int32_t* out = window + (w + 2) * wy;
      if (gy < int64_t(h) * y) {
        for (uint32_t wx = 0; wx < w + 2; ++wx) out[wx] = vertical ? p.chroma_[c][1][planeColumn[wx]] : 0;
        continue;
      }
      const uint32_t ly = uint32_t(gy % h);
      const JxrMacroblockRecord* records = rowAt(p, c, r, uint32_t(gy / h))->records;
      const uint32_t rowOffset = 16 * s.wide * (ly / 4) + 4 * (ly % 4);
      if (w == 8 && x > 0 && x + 1 < columns) {
        // Away from the plane's sides: the last column of the macroblock
        // to the left, this one's two block rows, the first to the right.
        const int32_t* here = records[x].samples + rowOffset;
        out[0] = records[x - 1].samples[rowOffset + 19];
        std::memcpy(out + 1, here, 4 * sizeof(int32_t));
        std::memcpy(out + 5, here + 16, 4 * sizeof(int32_t));
        out[9] = records[x + 1].samples[rowOffset];
        continue;
      }
      for (uint32_t wx = 0; wx < w + 2; ++wx) out[wx] = records[macroblock[wx]].samples[rowOffset + offset[wx]];
    }
  }

  // Three planes (and alpha) into pixels of three (four) values.
  template <bool kAlpha>
  static void interleaveThree(int32_t* const* planes, const int32_t* alpha, int32_t* out) {
    constexpr uint32_t kStride = kAlpha ? 4 : 3;
    const int32_t* __restrict first = planes[0];
    const int32_t* __restrict second = planes[1];
    const int32_t* __restrict third = planes[2];
    const int32_t* __restrict fourth = alpha;
    int32_t* __restrict to = out;
    for (uint32_t i = 0; i < 256; ++i) {
      to[kStride * i] = first[i];
      to[kStride * i + 1] = second[i];
      to[kStride * i + 2] = third[i];
      if constexpr (kAlpha) to[kStride * i + 3] = fourth[i];
    }
  }

  // Formats the converted planes of one macroblock into the callback buffer.
  static int32_t formatMacroblock(JxrImage& p, int32_t* const* planes, uint32_t n, const int32_t* alpha, int32_t* out,
                                  bool planar, uint32_t chromaSlots) {
    const uint32_t external = p.outputFormat_ >> 4, depth = p.outputFormat_ & 15;
    const JxrFormatParams params = jxrFormatParams(p.planeFlags_ & kScaled, depth, p.shiftBits_);
    const bool cmyk = p.internalColorFormat_ == kInYuvk && external == kOutCmyk;
    auto one = [&](int32_t v, int sign) -> int32_t {
      if (jxrIntegerDepth(depth)) return formatIntegerSample(v, params, sign);
      if (depth == 4) return formatHalf(v, params);
      return formatFloatSample(v, params, p.mantissa_, p.expBias_);
    };
    const bool scalar = jxrIntegerDepth(depth) || depth == 4 || depth == 7;
    if (planar) {
      if (!scalar) return kJxrMalformed;
      for (uint32_t c = 0; c < n; ++c) {
        const uint32_t slots = (c == 1 || c == 2) ? chromaSlots : 256;
        for (uint32_t i = 0; i < slots; ++i) out[256 * c + i] = one(planes[c][i], 0);
      }
      if (alpha) std::copy(alpha, alpha + 256, out + 256 * n);
      return 0;
    }
    const bool rgbe = external == kOutRgbe;
    const uint32_t values = rgbe ? 4 : n, stride = values + (alpha ? 1 : 0);
    if (rgbe || depth == 10) {
      if (n != 3) return kJxrMalformed;
      for (uint32_t i = 0; i < 256; ++i) {
        const int32_t rgb[3] = {planes[0][i], planes[1][i], planes[2][i]};
        if (rgbe) formatRgbe(rgb, params, out + stride * i);
        else format565(rgb, params, out + stride * i);
      }
    } else if (jxrIntegerDepth(depth)) {
      // Each plane is formatted in place, four lanes at a time, and the
      // planes are then interleaved in one pass: a strided store per value
      // cost more than the formatting.
      if (stride == 1) {
        // One plane alone: straight into the buffer.
        jxrFormatSamples(jxrIntegerFormat(params, cmyk ? 1 : 0), planes[0], out, 1);
        return 0;
      }
      for (uint32_t c = 0; c < n; ++c)
        jxrFormatSamples(jxrIntegerFormat(params, cmyk ? (c == 3 ? -1 : 1) : 0), planes[c], planes[c], 1);
      if (n == 3 && stride == 3) {
        interleaveThree<false>(planes, nullptr, out);
      } else if (n == 3 && stride == 4 && alpha) {
        interleaveThree<true>(planes, alpha, out);
        return 0;
      } else {
        for (uint32_t c = 0; c < n; ++c)
          for (uint32_t i = 0; i < 256; ++i) out[stride * i + c] = planes[c][i];
      }
    } else if (scalar) {
      for (uint32_t c = 0; c < n; ++c)
        for (uint32_t i = 0; i < 256; ++i) out[stride * i + c] = one(planes[c][i], 0);
    } else {
      return kJxrMalformed;
    }
    if (alpha)
      for (uint32_t i = 0; i < 256; ++i) out[stride * i + values] = alpha[i];
    return 0;
  }

  // Step 6: row y to the callback, macroblock by macroblock.
  static int32_t emitRow(JxrImage& p, const Span& span, uint32_t r, uint32_t y) {
    if (!p.primary_) return 0;  // the image's step gathers the alpha samples
    const uint32_t n = p.componentCount_, internal = p.internalColorFormat_, external = p.outputFormat_ >> 4;
    const bool planar = external == kOut420 || external == kOut422 || external == kOut444 || external == kOutCmykDirect;
    const bool sub = subsampledFormat(internal);
    const uint32_t chromaSlots = internal == kIn420 ? 64 : internal == kIn422 ? 128 : 256;
    int32_t* work = p.outputWork_;
    int32_t* planes[JxrImage::kMaxComponents];
    for (uint32_t c = 0; c < JxrImage::kMaxComponents; ++c) planes[c] = work + kPlanesAt + 256 * c;
    JxrImage* alpha = p.alpha_;
    JxrFormatParams alphaParams{};
    if (alpha)
      alphaParams = jxrFormatParams(alpha->planeFlags_ & kScaled, alpha->outputFormat_ & 15, alpha->shiftBits_);
    // NOTE: an alpha image plane's samples round half up (bias 4) at every
    // depth; with the colour planes' 3 a scaled, quantised alpha plane came
    // out one lower in about one sample in eight.
    if (alpha && alphaParams.bias == 3) alphaParams.bias = 4;
    const uint32_t depth = p.outputFormat_ & 15;
    for (uint32_t x = 0; x < p.paddedWidth_ / 16; ++x) {
      for (uint32_t c = 0; c < n; ++c) {
        if (sub && c > 0 && !planar) {
          int32_t* window = work + kWindowAt;
          chromaWindow(p, span, r, y, x, int(c), window);
          if (internal == kIn420) upsampleChroma420(window, p.chromaCentringX_, p.chromaCentringY_, planes[c]);
          else upsampleChroma422(window, p.chromaCentringX_, planes[c]);
        } else {
          rasterise(p, rowAt(p, int(c), r, y), x, int(c), planes[c]);
        }
      }
      if (!planar) {
        if ((internal == kIn420 || internal == kIn422 || internal == kIn444) && n >= 3) {
          // The planes are apart: said so, the loop vectorises.
          int32_t* __restrict first = planes[0];
          int32_t* __restrict second = planes[1];
          int32_t* __restrict third = planes[2];
          for (int i = 0; i < 256; ++i) jxrYuvToRgb(&first[i], &second[i], &third[i]);
        } else if (internal == kInYuvk && n == 4) {
          for (int i = 0; i < 256; ++i) jxrYuvkToCmyk(&planes[0][i], &planes[1][i], &planes[2][i], &planes[3][i]);
        }
      }
      int32_t* alphaSamples = nullptr;
      if (alpha) {
        alphaSamples = work + kAlphaAt;
        rasterise(*alpha, rowAt(*alpha, 0, r, y), x, 0, alphaSamples);
        if (jxrIntegerDepth(depth)) {
          jxrFormatSamples(jxrIntegerFormat(alphaParams, 0), alphaSamples, alphaSamples, 1);
        } else {
          for (int i = 0; i < 256; ++i) {
            if (depth == 4) alphaSamples[i] = formatHalf(alphaSamples[i], alphaParams);
            else alphaSamples[i] = formatFloatSample(alphaSamples[i], alphaParams, alpha->mantissa_, alpha->expBias_);
          }
        }
      }
      if (formatMacroblock(p, planes, n, alphaSamples, work + kOutAt, planar, chromaSlots) != 0) {
        return p.fail(kJxrMalformed);
      }
      p.deliverMacroblock(x, y, work + kOutAt);
    }
    if (internal == kIn420)
      for (uint32_t c = 1; c < 3; ++c)
        for (uint32_t x = 0; x < p.paddedWidth_ / 16; ++x)
          for (uint32_t i = 0; i < 8; ++i)
            p.chroma_[c][1][8 * x + i] = sampleOf(rowAt(p, int(c), r, y)->records[x].samples, {2, 2}, i, 7);
    return 0;
  }

  // Moves row `row` of the current tile row between the current row buffer
  // and the first store: the macroblock columns [first, end), or all but them.
  static void moveTileRow(JxrImage& p, uint32_t row, uint32_t first, uint32_t end, bool save, bool others) {
    const uint32_t columns = p.paddedWidth_ / 16;
    for (int c = 0; c < p.componentCount_; ++c) {
      JxrRecordArray* current = p.rows_[c][4];
      JxrRecordArray* store = p.stores_[0][c];
      const uint32_t samples = p.chromaSamples(c);
      for (uint32_t x = 0; x < columns; ++x) {
        if ((x >= first && x < end) == others) continue;
        JxrMacroblockRecord& stored = store->records[size_t(row) * columns + x];
        if (save) copyMacroblockRecord(current->records[x], stored, samples);
        else copyMacroblockRecord(stored, current->records[x], samples);
      }
    }
  }

  // Keeps the four pipeline rows of every column across the decoding of
  // the next tile row's other tile columns.
  static void movePipeline(JxrImage& p, bool save) {
    const uint32_t columns = p.paddedWidth_ / 16;
    for (int c = 0; c < p.componentCount_; ++c) {
      const uint32_t samples = p.chromaSamples(c);
      for (int slot = 0; slot < 4; ++slot)
        for (uint32_t x = 0; x < columns; ++x) {
          JxrMacroblockRecord& stored = p.stores_[1][c]->records[size_t(slot) * columns + x];
          JxrMacroblockRecord& row = p.rows_[c][1 + slot]->records[x];
          if (save) copyMacroblockRecord(row, stored, samples);
          else copyMacroblockRecord(stored, row, samples);
        }
    }
  }

  // A finished tile column's part of the row, into the store.
  static void saveTileColumnRow(JxrImage& p, uint32_t row, uint32_t first, uint32_t end) {
    moveTileRow(p, row, first, end, true, false);
  }
  // Every column of the row but the last tile column's, from the store.
  static void restoreTileColumnRows(JxrImage& p, uint32_t row, uint32_t first, uint32_t end) {
    moveTileRow(p, row, first, end, false, true);
  }
  static void saveTileRowPipeline(JxrImage& p) { movePipeline(p, true); }
  static void restoreTileRowPipeline(JxrImage& p) { movePipeline(p, false); }

  // Step 1 for several tile columns in the spatial order. Answers whether
  // the stages run in this step.
  static int32_t tileColumns(JxrImage& p, uint32_t tileColumn, uint32_t tileRow, uint32_t row, bool* run) {
    const uint32_t count = p.tileColumns_, last = count - 1;
    for (int c = 0; c < p.componentCount_; ++c)
      if (!p.stores_[0][c] || !p.stores_[1][c]) return p.fail(kJxrMalformed);
    const int32_t finishedColumn = p.finishedTileColumn_, finishedRow = p.finishedRow_;
    *run = true;
    if (finishedColumn >= 0 && uint32_t(finishedColumn) != last && finishedRow >= 0) {
      const uint32_t first = p.columnWidths_[count + finishedColumn];
      saveTileColumnRow(p, uint32_t(finishedRow), first, first + p.columnWidths_[finishedColumn]);
      *run = false;
    } else if (uint32_t(finishedColumn) == last && finishedRow >= 0) {
      const uint32_t first = p.columnWidths_[count + last];
      restoreTileColumnRows(p, uint32_t(finishedRow), first, first + p.columnWidths_[last]);
    }
    (void)tileRow;
    if (tileColumn == last && row == 0 && finishedColumn >= 0 && uint32_t(finishedColumn) != last &&
        p.pipelineSaved_) {
      restoreTileRowPipeline(p);
      p.pipelineSaved_ = false;
    }
    return 0;
  }

  // The oldest of the four rows becomes the current one, cleared; for the
  // image and its alpha plane at once.
  static int32_t advance(JxrImage& image) {
    if (image.error_) return image.error_;
    if (!image.primary_) return 0;
    for (JxrImage* plane : {&image, image.alpha_}) {
      if (!plane) continue;
      if (plane->error_) return image.fail(plane->error_);
      if (plane->componentCount_ < 1 || plane->componentCount_ > 15) return image.fail(plane->fail(kJxrMalformed));
      // With every band coded in the spatial order each macroblock's values
      // are written over in full, so the clearing can be left out.
      const bool overwritten = !(plane->tilingFlags_ & kFrequencyMode) && plane->bandsCoded_ <= 1;
      for (int c = 0; c < plane->componentCount_; ++c) {
        JxrRecordArray** rows = plane->rows_[c];
        if (!rows[1] || !rows[2] || !rows[3] || !rows[4]) return image.fail(plane->fail(kJxrMalformed));
        JxrRecordArray* oldest = rows[1];
        rows[1] = rows[2];
        rows[2] = rows[3];
        rows[3] = rows[4];
        rows[4] = oldest;
        if (!overwritten) std::memset(oldest->sampleBlock, 0, sizeof(int32_t) * 256 * size_t(oldest->count));
        std::memset(oldest->predictorBlock, 0, sizeof(int32_t) * 7 * size_t(oldest->count));
        for (uint32_t x = 0; x < oldest->count; ++x) {
          JxrMacroblockRecord& rec = oldest->records[x];
          rec.cbp = 0;
          rec.lowpassIndex = rec.highpassQuant = rec.highpassMode = 0;
          rec.modelBits[0] = rec.modelBits[1] = 0;
        }
      }
    }
    return 0;
  }

  // One overlap level of one full-resolution component for the step of row r.
  static int32_t layer(JxrImage& p, int32_t r, int c, bool pixels) {
    if (p.error_) return p.error_;
    if (c < 0 || c >= p.componentCount_ || r < 0 || !p.rows_[c][1] || !p.rowHeights_ || !p.columnWidths_ ||
        p.tileRows_ == 0 || p.tileColumns_ == 0) {
      return p.fail(kJxrMalformed);
    }
    if (shapeOf(p.internalColorFormat_, uint32_t(c)).wide != 4) return p.fail(kJxrMalformed);
    const Span span = outputRows(p);
    const int64_t y = int64_t(r) - (pixels ? 4 : 3);
    if (y < int64_t(span.first) || y >= int64_t(span.end)) return 0;
    if (pixels) return pixelOverlap(p, span, uint32_t(r), uint32_t(y), c);
    return lowpassOverlap(p, span, uint32_t(r), uint32_t(y), c);
  }

  static int32_t step(JxrImage& p, int32_t tileColumn, int32_t tileRow, int32_t row) {
    if (p.error_) return p.error_;
    if (row < 0 || !p.rowHeights_ || !p.columnWidths_ || p.tileRows_ == 0 || p.tileColumns_ == 0) {
      return p.fail(kJxrMalformed);
    }
    for (int c = 0; c < p.componentCount_; ++c)
      if (!p.rows_[c][1] || !p.rows_[c][4]) return p.fail(kJxrMalformed);
    if (!p.outputWork_) {
      p.outputWork_ = static_cast<int32_t*>(jxrAlloc(sizeof(int32_t) * kWorkSize));
      if (!p.outputWork_) return p.fail(kJxrNoMemory);
    }
    const bool spatial = tileColumn >= 0;
    if (spatial && (uint32_t(tileColumn) >= p.tileColumns_ || uint32_t(tileRow) >= p.tileRows_)) {
      return p.fail(kJxrMalformed);
    }
    const uint32_t r = spatial ? p.rowHeights_[p.tileRows_ + tileRow] + uint32_t(row) : uint32_t(row);
    bool run = true;
    const bool columnsKept = spatial && p.tileColumns_ > 1;
    if (columnsKept && tileColumns(p, uint32_t(tileColumn), uint32_t(tileRow), uint32_t(row), &run) != 0) {
      return p.error_;
    }
    if (run) {
      const Span span = outputRows(p);
      auto inside = [&](int64_t y) { return y >= int64_t(span.first) && y < int64_t(span.end); };
      const uint32_t overlap = p.tilingFlags_ & 3;
      const bool sub = subsampledFormat(p.internalColorFormat_);
      if (inside(int64_t(r) - 2) && secondStage(p, r, r - 2) != 0) return p.error_;
      if (overlap >= 2 && inside(int64_t(r) - 3)) {
        for (int c = 0; c < p.componentCount_; ++c) {
          if (sub && c > 0) chromaLowpassOverlap(p, span, r, r - 3, c);
          else lowpassOverlap(p, span, r, r - 3, c);
        }
      }
      if (inside(int64_t(r) - 3)) firstStage(p, r, r - 3);
      if (overlap >= 1 && inside(int64_t(r) - 4))
        for (int c = 0; c < p.componentCount_; ++c) pixelOverlap(p, span, r, r - 4, c);
      if (inside(int64_t(r) - 4) && emitRow(p, span, r, r - 4) != 0) return p.error_;
      if (columnsKept && tileColumn == 0 && row == 0 && p.finishedTileColumn_ >= 0) {
        saveTileRowPipeline(p);
        p.pipelineSaved_ = true;
      }
    }
    if (spatial) {
      const bool decodes = uint32_t(row) < p.rowHeights_[tileRow];
      p.finishedTileColumn_ = tileColumn;
      p.finishedTileRow_ = tileRow;
      p.finishedRow_ = decodes ? row : -1;
    }
    p.currentMacroblockRow_ = row;
    return 0;
  }
};

int32_t outputMacroblockRow(JxrImage& plane, int32_t tileColumn, int32_t tileRow, int32_t row) {
  if (JxrOutputStage::step(plane, tileColumn, tileRow, row) != 0) return plane.error();
  // The image's step turns the rows of both planes.
  return plane.isPrimary() ? advanceMacroblockRow(plane) : 0;
}

int32_t advanceMacroblockRow(JxrImage& image) { return JxrOutputStage::advance(image); }

int32_t overlapFilterLowpassLayer(JxrImage& plane, int32_t row, int component) {
  return JxrOutputStage::layer(plane, row, component, false);
}

int32_t overlapFilterPixelLayer(JxrImage& plane, int32_t row, int component) {
  return JxrOutputStage::layer(plane, row, component, true);
}

}  // namespace qz

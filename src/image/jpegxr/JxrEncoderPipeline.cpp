#include "image/jpegxr/JxrEncoderPipeline.h"

#include "image/jpegxr/JxrTransforms.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace qz {

namespace {

// Arithmetic halving rounded down and up, for negative values too.
int32_t floorHalf(int32_t v) { return v >> 1; }
int32_t ceilHalf(int32_t v) { return -((-v) >> 1); }

}  // namespace

int32_t jxrSampleOffset(uint32_t bitDepth, uint32_t externalColorFormat) {
  if (externalColorFormat == 8) return 0;  // RGBE carries no offset
  switch (bitDepth) {
    case 1:
      return 128;
    case 2:
      return 32768;
    case 8:
      return 16;
    case 9:
      return 512;
    case 10:
      return 32;
    case 0:
    case 3:
    case 4:
    case 6:
    case 7:
    case 15:
      return 0;
    default:
      std::fprintf(stderr, "XXXX Don't know how to scale bit depth %d?\n", int(bitDepth));
      return 0;
  }
}

void jxrPadMacroblock(int32_t* s, uint32_t n, uint32_t validColumns, uint32_t validRows) {
  if (validColumns == 0 || validRows == 0) return;
  if (validColumns > 16) validColumns = 16;
  if (validRows > 16) validRows = 16;
  // 1. Columns right of the image repeat its last column, in every valid row.
  for (uint32_t y = 0; y < validRows; ++y) {
    const int32_t* last = s + n * (16 * y + validColumns - 1);
    for (uint32_t x = validColumns; x < 16; ++x) std::memcpy(s + n * (16 * y + x), last, n * sizeof(int32_t));
  }
  // 2. Rows below repeat the last row, its padded right part included.
  const int32_t* lastRow = s + n * 16 * (validRows - 1);
  for (uint32_t y = validRows; y < 16; ++y) std::memcpy(s + n * 16 * y, lastRow, n * 16 * sizeof(int32_t));
}

void jxrOffsetSamples(int32_t* s, uint32_t count, int32_t offset, uint32_t shift) {
  for (uint32_t i = 0; i < count; ++i) s[i] = int32_t(uint32_t(s[i] - offset) << shift);
}

void jxrRgbToYuv(int32_t* c0, int32_t* c1, int32_t* c2) {
  const int32_t r = *c0, g = *c1, b = *c2;
  const int32_t v = b - r;
  const int32_t t = r - g + ceilHalf(v);
  *c0 = g + floorHalf(t);  // Y
  *c1 = -t;                // U
  *c2 = v;                 // V
}

void jxrCmykToYuvk(int32_t* c0, int32_t* c1, int32_t* c2, int32_t* c3) {
  const int32_t d = *c0 - *c2;
  const int32_t c = *c0 - *c1 - floorHalf(d);
  const int32_t y = *c3 - *c1 - floorHalf(c);
  const int32_t k = *c3 - floorHalf(y);
  *c0 = y;
  *c1 = c;
  *c2 = d;
  *c3 = k;
}

void jxrDownsampleLine(const int32_t* x, uint32_t n, int32_t* out) {
  auto at = [&](int64_t i) -> int32_t {
    if (i < 0) i = -i;                        // x[-1] = x[1], x[-2] = x[2]
    if (i >= int64_t(n)) i = 2 * (int64_t(n) - 1) - i;  // x[n] = x[n - 2]
    return x[i];
  };
  for (uint32_t m = 0; m < n / 2; ++m) {
    const int64_t c = 2 * int64_t(m);
    out[m] = (at(c - 2) + 4 * at(c - 1) + 6 * at(c) + 4 * at(c + 1) + at(c + 2) + 8) >> 4;
  }
}

int32_t jxrQuantizeDc(int32_t x, int32_t step) {
  const int64_t a = x < 0 ? -int64_t(x) : x;
  const int32_t q = int32_t((a + step / 2) / step);
  return x < 0 ? -q : q;
}

int32_t jxrQuantizeAc(int32_t x, int32_t step) {
  const int64_t a = x < 0 ? -int64_t(x) : x;
  const int32_t q = int32_t((a + (3 * int64_t(step) + 1) / 8) / step);
  return x < 0 ? -q : q;
}

void jxrToBlockOrder(const int32_t* raster, int32_t* blocks) {
  for (int by = 0; by < 4; ++by)
    for (int bx = 0; bx < 4; ++bx)
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) blocks[16 * (4 * by + bx) + 4 * y + x] = raster[16 * (4 * by + y) + 4 * bx + x];
}

void jxrForwardMacroblock(const int32_t* blocks, int32_t* record, bool firstComponent, bool scaled) {
  // 1. First stage: every block on its own; its DC goes in front, its 15
  //    highpass coefficients behind.
  int32_t dc[16];
  for (int k = 0; k < 16; ++k) {
    int32_t b[16];
    std::memcpy(b, blocks + 16 * k, sizeof b);
    coreTransform4x4Forward(b);
    dc[k] = b[0];
    std::memcpy(record + 16 + 15 * k, b + 1, 15 * sizeof(int32_t));
  }
  // 2. Second stage over the 16 block DC values (4 x 4 in block raster order).
  if (!firstComponent && scaled) {
    for (int32_t& v : dc) v = floorHalf(v);
  }
  coreTransform4x4Forward(dc);
  std::memcpy(record, dc, sizeof dc);
}

void jxrQuantizeMacroblock(int32_t* record, int32_t dcStep, int32_t lowpassStep, int32_t highpassStep) {
  record[0] = jxrQuantizeDc(record[0], dcStep);
  for (int i = 1; i < 16; ++i) record[i] = jxrQuantizeAc(record[i], lowpassStep);
  for (int i = 16; i < 256; ++i) record[i] = jxrQuantizeAc(record[i], highpassStep);
}

uint32_t jxrBlockPattern(const int32_t* record, uint32_t modelBits, int32_t* nonZero) {
  static constexpr int kCodingOrder[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};
  uint32_t pattern = 0;
  int32_t count = 0;
  for (int i = 0; i < 16; ++i) {
    const int32_t* hp = record + 16 + 15 * kCodingOrder[i];
    bool any = false;
    for (int j = 0; j < 15; ++j) {
      const int64_t a = hp[j] < 0 ? -int64_t(hp[j]) : hp[j];
      if ((a >> modelBits) != 0) any = true, ++count;
    }
    if (any) pattern |= 1u << i;
  }
  if (nonZero) *nonZero = count;
  return pattern;
}

int jxrPredictDcLowpass(int32_t* const* records, const JxrDcNeighbours* nb, uint32_t components, bool chromaFormat,
                        bool sameLowpassIndex[2]) {
  // 1. DC mode: none without neighbours, the only one at a tile edge,
  //    otherwise from the gradients around the top-left corner.
  int mode;
  if (nb[0].left == nullptr && nb[0].top == nullptr) {
    mode = kJxrPredictNone;
  } else if (nb[0].left == nullptr) {
    mode = kJxrPredictTop;
  } else if (nb[0].top == nullptr) {
    mode = kJxrPredictLeft;
  } else {
    auto absDiff = [](int32_t a, int32_t b) { return a > b ? int64_t(a) - b : int64_t(b) - a; };
    int64_t dt = absDiff(nb[0].topLeft[0], nb[0].top[0]), dl = absDiff(nb[0].topLeft[0], nb[0].left[0]);
    if (chromaFormat && components >= 3) {
      dt *= 2, dl *= 2;
      for (int c = 1; c < 3; ++c) {
        dt += absDiff(nb[c].topLeft[0], nb[c].top[0]);
        dl += absDiff(nb[c].topLeft[0], nb[c].left[0]);
      }
    }
    mode = jxrDcPredictionMode(dt, dl);
  }
  // 2. Subtract the predictions; the lowpass follows a one-sided DC mode
  //    when that neighbour has the same lowpass quantiser index.
  for (uint32_t c = 0; c < components; ++c) {
    int32_t* r = records[c];
    switch (mode) {
      case kJxrPredictLeft:
        r[0] -= nb[c].left[0];
        if (sameLowpassIndex[0]) {
          for (int i : {4, 8, 12}) r[i] -= nb[c].left[i];
        }
        break;
      case kJxrPredictTop:
        r[0] -= nb[c].top[0];
        if (sameLowpassIndex[1]) {
          for (int i : {1, 2, 3}) r[i] -= nb[c].top[i];
        }
        break;
      case kJxrPredictBoth:
        r[0] -= (nb[c].left[0] + nb[c].top[0]) >> 1;
        break;
      default:
        break;
    }
  }
  return mode;
}

int jxrDcPredictionMode(int64_t topDifference, int64_t leftDifference) {
  if (4 * leftDifference < topDifference) return kJxrPredictTop;
  if (4 * topDifference < leftDifference) return kJxrPredictLeft;
  return kJxrPredictBoth;
}

int jxrHighpassPredictionMode(int64_t rowMagnitude, int64_t columnMagnitude) {
  if (4 * rowMagnitude < columnMagnitude) return kJxrPredictLeft;
  if (4 * columnMagnitude < rowMagnitude) return kJxrPredictTop;
  return kJxrPredictNone;
}

}  // namespace qz

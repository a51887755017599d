#include "image/jpegxr/internal/JxrEncoderPipeline.h"

#include "image/jpegxr/JxrContainer.h"
#include "image/jpegxr/JxrImage.h"
#include "image/jpegxr/JxrAdaptive.h"
#include "image/jpegxr/internal/JxrEncoder.h"
#include "image/jpegxr/internal/JxrTransforms.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

namespace qz {

namespace {

// Arithmetic halving rounded down and up, for negative values too.
int32_t floorHalf(int32_t v) { return v >> 1; }
int32_t ceilHalf(int32_t v) { return wrappedDifference(0, wrappedDifference(0, v) >> 1); }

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
  for (uint32_t i = 0; i < count; ++i) s[i] = int32_t((uint32_t(s[i]) - uint32_t(offset)) << shift);
}

// The colour steps wrap modulo 2^32 as the decoder's inverse steps do, so
// extreme 32-bit samples still come back exactly.
void rgbToYuv(int32_t* c0, int32_t* c1, int32_t* c2) {
  const int32_t r = *c0, g = *c1, b = *c2;
  const int32_t v = wrappedDifference(b, r);
  const int32_t t = wrappedSum(wrappedDifference(r, g), ceilHalf(v));
  *c0 = wrappedSum(g, floorHalf(t));  // Y
  *c1 = wrappedDifference(0, t);      // U
  *c2 = v;                            // V
}

void cmykToYuvk(int32_t* c0, int32_t* c1, int32_t* c2, int32_t* c3) {
  const int32_t d = wrappedDifference(*c0, *c2);
  const int32_t c = wrappedDifference(wrappedDifference(*c0, *c1), floorHalf(d));
  const int32_t y = wrappedDifference(wrappedDifference(*c3, *c1), floorHalf(c));
  const int32_t k = wrappedDifference(*c3, floorHalf(y));
  *c0 = y;
  *c1 = c;
  *c2 = d;
  *c3 = k;
}

void downsampleChromaHorizontally(const int32_t* x, uint32_t n, int32_t* out) {
  auto at = [&](int64_t i) -> int64_t {
    if (i < 0) i = -i;                                  // x[-1] = x[1], x[-2] = x[2]
    if (i >= int64_t(n)) i = 2 * (int64_t(n) - 1) - i;  // x[n] = x[n - 2]
    return x[i];
  };
  for (uint32_t m = 0; m < n / 2; ++m) {
    const int64_t c = 2 * int64_t(m);
    out[m] = (at(c - 2) + 4 * at(c - 1) + 6 * at(c) + 4 * at(c + 1) + at(c + 2) + 8) >> 4;
  }
}

// -2^31 at step 1 stays -2^31 (the level wraps as the coefficient did).
int32_t jxrQuantizeDc(int32_t x, int32_t step) {
  const int64_t a = x < 0 ? -int64_t(x) : x;
  const int64_t q = (a + step / 2) / step;
  return int32_t(uint32_t(x < 0 ? -q : q));
}

int32_t jxrQuantizeAc(int32_t x, int32_t step) {
  const int64_t a = x < 0 ? -int64_t(x) : x;
  const int64_t q = (a + (3 * int64_t(step) + 1) / 8) / step;
  return int32_t(uint32_t(x < 0 ? -q : q));
}

void toBlockOrder(const int32_t* raster, int32_t* blocks) {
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

namespace {

struct Shape {
  uint32_t width, height;  // samples per macroblock
  uint32_t blocksWide, blocksHigh;
};

Shape shapeOf(JxrComponentKind kind) {
  switch (kind) {
    case JxrComponentKind::Chroma422:
      return {8, 16, 2, 4};
    case JxrComponentKind::Chroma420:
      return {8, 8, 2, 2};
    default:
      return {16, 16, 4, 4};
  }
}

}  // namespace

uint32_t jxrBlockPattern(const int32_t* record, uint32_t modelBits, int32_t* nonZero, JxrComponentKind kind) {
  static constexpr int kCodingOrder[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};
  const Shape shape = shapeOf(kind);
  const int blocks = int(shape.blocksWide * shape.blocksHigh);
  uint32_t pattern = 0;
  int32_t count = 0;
  for (int i = 0; i < blocks; ++i) {
    const int32_t* hp = record + 16 + 15 * (blocks == 16 ? kCodingOrder[i] : i);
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

namespace {

// The lowpass prediction of one component: the first column from the left
// neighbour, or the first row from the one above, when the DC mode is that
// one-sided mode and the neighbour has the same lowpass set.
void predictLowpass(int32_t* r, const JxrDcNeighbours& nb, uint32_t internalFormat, bool chroma, int mode,
                    const bool sameLowpassIndex[2]) {
  auto sub = [](int32_t& v, int32_t prediction) { v = wrappedDifference(v, prediction); };
  if (mode == kJxrPredictLeft && sameLowpassIndex[0]) {
    if (!chroma) {
      for (int i : {4, 8, 12}) sub(r[i], nb.left[i]);
    } else if (internalFormat == 1) {
      sub(r[2], nb.left[2]);
    } else {
      for (int i : {2, 4, 6}) sub(r[i], nb.left[i]);
    }
  } else if (mode == kJxrPredictTop) {
    // YUV422 chroma: the lower half follows the macroblock's own upper
    // half, whatever the neighbour's lowpass set.
    if (chroma && internalFormat == 2) sub(r[5], r[1]);
    if (!sameLowpassIndex[1]) return;
    if (!chroma) {
      for (int i : {1, 2, 3}) sub(r[i], nb.top[i]);
    } else {
      // The upper neighbour's nearest half: its lower one for YUV422; the
      // difference between halves follows the one above.
      if (internalFormat == 2) sub(r[4], nb.top[4]);
      sub(r[1], nb.top[internalFormat == 1 ? 1 : 5]);
    }
  }
}

}  // namespace

int jxrPredictDcLowpass(int32_t* const* records, const JxrDcNeighbours* nb, uint32_t internalFormat,
                        uint32_t components, const bool sameLowpassIndex[2]) {
  const bool subsampled = internalFormat == 1 || internalFormat == 2;
  const bool chromaFormat = internalFormat >= 1 && internalFormat <= 4 && components >= 3;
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
    if (chromaFormat) {
      const int64_t weight = internalFormat == 1 ? 8 : internalFormat == 2 ? 4 : 2;
      dt *= weight, dl *= weight;
      for (int c = 1; c < 3; ++c) {
        dt += absDiff(nb[c].topLeft[0], nb[c].top[0]);
        dl += absDiff(nb[c].topLeft[0], nb[c].left[0]);
      }
    }
    mode = jxrDcPredictionMode(dt, dl);
  }
  // 2. Subtract the predictions: DC by its mode, the lowpass following a
  //    one-sided DC mode. Modulo 2^32, as the transforms that made the
  //    values wrap.
  for (uint32_t c = 0; c < components; ++c) {
    int32_t* r = records[c];
    const bool chroma = subsampled && c > 0;
    switch (mode) {
      case kJxrPredictLeft: r[0] = wrappedDifference(r[0], nb[c].left[0]); break;
      case kJxrPredictTop: r[0] = wrappedDifference(r[0], nb[c].top[0]); break;
      case kJxrPredictBoth:
        r[0] = wrappedDifference(r[0], int32_t((int64_t(nb[c].left[0]) + nb[c].top[0] + (chroma ? 1 : 0)) >> 1));
        break;
      default: break;
    }
    predictLowpass(r, nb[c], internalFormat, chroma, mode, sameLowpassIndex);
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

void jxrPredictHighpass(int32_t* record, int mode, JxrComponentKind kind) {
  const Shape shape = shapeOf(kind);
  const int wide = int(shape.blocksWide), high = int(shape.blocksHigh);
  auto hp = [&](int block, int position) -> int32_t& { return record[16 + 15 * block + position - 1]; };
  if (mode == kJxrPredictLeft) {
    // Right to left, so every block loses its neighbour's own coefficients.
    for (int by = 0; by < high; ++by)
      for (int bx = wide - 1; bx >= 1; --bx)
        for (int p : {4, 8, 12}) {
          int32_t& v = hp(wide * by + bx, p);
          v = wrappedDifference(v, hp(wide * by + bx - 1, p));
        }
  } else if (mode == kJxrPredictTop) {
    for (int by = high - 1; by >= 1; --by)
      for (int bx = 0; bx < wide; ++bx)
        for (int p : {1, 2, 3}) {
          int32_t& v = hp(wide * by + bx, p);
          v = wrappedDifference(v, hp(wide * (by - 1) + bx, p));
        }
  }
}

void jxrForwardChroma420Dc(int32_t dc[4], bool scaled) {
  if (scaled) {
    for (int i = 0; i < 4; ++i) dc[i] = floorHalf(dc[i]);
  }
  swapValues(&dc[1], &dc[2]);
  hadamard2x2(&dc[0], &dc[1], &dc[2], &dc[3]);
}

void jxrForwardChroma422Dc(int32_t dc[8], bool scaled) {
  if (scaled) {
    for (int i = 0; i < 8; ++i) dc[i] = floorHalf(dc[i]);
  }
  swapValues(&dc[1], &dc[2]);
  swapValues(&dc[5], &dc[6]);
  hadamard2x2(&dc[0], &dc[1], &dc[2], &dc[3]);
  hadamard2x2(&dc[4], &dc[5], &dc[6], &dc[7]);
  liftPairForward(&dc[0], &dc[4]);
}

namespace {

// Where the overlap filter may act: the region whose borders are edges
// (the image, or a tile with hard tiling), the part of it that is held, and
// the first line held; all in the units of the grid filtered.
struct OverlapArea {
  int64_t top, bottom, left, right;  // region
  int64_t heldLeft, heldRight;       // held columns, inside the region
  int64_t firstLine;                 // lines above it are not held
};

int32_t saturateCorner(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }

// The overlap filter units whose centres lie on the lines (rowTop, rowEnd]
// of `area` and that do not reach outside what is held: windows around inner
// corners every `period` values, the edge filters across block edges on the
// region's outer lines (period / 2 of them); the 4 x 4 form filters the
// region's 2 x 2 corners, the two-value form moves a corner value with its
// neighbour's edge filter. `at` (x, y) gives the value's address. Units are
// disjoint, so their order is free.
template <class At>
void overlapLines(At at, uint32_t period, int64_t rowTop, int64_t rowEnd, const OverlapArea& area) {
  const int64_t p = period, half = p / 2;
  int64_t ys[16];  // centres of the band's lines
  int ny = 0;
  for (int64_t y = (rowTop / p + 1) * p; y <= rowEnd && ny < 16; y += p) {
    if (y > area.top && y < area.bottom && y - half >= area.firstLine) ys[ny++] = y;
  }
  auto forX = [&](auto fn) {
    for (int64_t x = area.heldLeft + p; x + half <= area.heldRight; x += p) {
      if (x > area.left && x < area.right) fn(x);
    }
  };
  for (int j = 0; j < ny; ++j) {
    const int64_t y = ys[j];
    forX([&](int64_t x) {
      if (period == 4) {
        int32_t* w[16];
        for (int i = 0; i < 16; ++i) w[i] = at(x - 2 + i % 4, y - 2 + i / 4);
        overlapFilter4x4Forward(w);
      } else {
        overlapEdge4Forward(at(x - 1, y - 1), at(x, y - 1), at(x - 1, y), at(x, y));
      }
    });
  }
  auto acrossX = [&](int64_t y) {
    forX([&](int64_t x) {
      if (period == 4) {
        overlap2x2Forward(at(x - 2, y), at(x - 1, y), at(x, y), at(x + 1, y));
      } else {
        // The region's corner values take the change of the value beside them.
        int32_t *a = at(x - 1, y), *b = at(x, y);
        const int32_t a0 = *a, b0 = *b;
        overlapRotateForward(a, b);
        if (x - 2 == area.left) *at(area.left, y) = saturateCorner(int64_t(*at(area.left, y)) + *a - a0);
        if (x + 2 == area.right) *at(area.right - 1, y) = saturateCorner(int64_t(*at(area.right - 1, y)) + *b - b0);
      }
    });
  };
  auto acrossY = [&](int64_t x) {
    for (int j = 0; j < ny; ++j) {
      const int64_t y = ys[j];
      if (period == 4) {
        overlap2x2Forward(at(x, y - 2), at(x, y - 1), at(x, y), at(x, y + 1));
      } else {
        overlapRotateForward(at(x, y - 1), at(x, y));
      }
    }
  };
  if (rowTop == area.top) {
    for (int64_t y = area.top; y < area.top + half; ++y) acrossX(y);
  }
  if (rowEnd == area.bottom) {
    for (int64_t y = area.bottom - half; y < area.bottom; ++y) acrossX(y);
  }
  // The 4 x 4 form also filters the 2 x 2 samples at the region's corners.
  auto corners = [&](int64_t y) {
    if (period != 4) return;
    if (area.heldLeft == area.left)
      overlap2x2Forward(at(area.left, y), at(area.left + 1, y), at(area.left, y + 1), at(area.left + 1, y + 1));
    if (area.heldRight == area.right) {
      overlap2x2Forward(at(area.right - 2, y), at(area.right - 1, y), at(area.right - 2, y + 1),
                        at(area.right - 1, y + 1));
    }
  };
  if (rowTop == area.top) corners(area.top);
  if (rowEnd == area.bottom) corners(area.bottom - 2);
  if (area.heldLeft == area.left) {
    for (int64_t x = area.left; x < area.left + half; ++x) acrossY(x);
  }
  if (area.heldRight == area.right) {
    for (int64_t x = area.right - half; x < area.right; ++x) acrossY(x);
  }
}

}  // namespace

void jxrOverlapForwardRegion(int32_t* values, uint32_t stride, uint32_t width, uint32_t height, uint32_t period) {
  if ((period != 2 && period != 4) || width < period || height < period) return;
  const OverlapArea area{0, int64_t(height), 0, int64_t(width), 0, int64_t(width), 0};
  auto at = [&](int64_t x, int64_t y) { return values + size_t(stride) * size_t(y) + size_t(x); };
  // One band of at most 16 lines at a time (the centre list's length).
  for (int64_t top = 0; top < int64_t(height); top += 16) {
    const int64_t end = top + 16 < int64_t(height) ? top + 16 : int64_t(height);
    overlapLines(at, period, top, end, area);
  }
}

// ---- The row pipeline ---------------------------------------------------------------

namespace {

// Four macroblock rows of one grid (samples, block DC values or highpass
// values of a component), each `lines` lines of `width` values whose first
// column is grid column `x0`. Row r lives in slot r mod 4.
struct RowRing {
  uint32_t lines = 0, width = 0;
  int64_t x0 = 0;
  std::vector<int32_t> data[4];
  int64_t row[4] = {-1, -1, -1, -1};

  void reset(uint32_t l, uint32_t w, int64_t x) {
    lines = l, width = w, x0 = x;
    for (int i = 0; i < 4; ++i) {
      data[i].assign(size_t(l) * w, 0);
      row[i] = -1;
    }
  }
  // Every value of a claimed row is written before it is read.
  int32_t* claim(int64_t r) {
    row[r & 3] = r;
    return data[r & 3].data();
  }
  int32_t* rowData(int64_t r) { return row[r & 3] == r ? data[r & 3].data() : nullptr; }
  int32_t* at(int64_t x, int64_t y) {
    const int64_t r = y / lines;
    return data[r & 3].data() + size_t(y - r * lines) * width + size_t(x - x0);
  }
};

}  // namespace

// Fetch, colour conversion, chroma halving, both transform stages with
// their overlap filters, and quantisation, streaming over the macroblock
// rows of one tile (or of the held columns of the whole image around it).
struct JxrEncoderRows::Transform {
  struct Channel {
    JxrComponentKind kind = JxrComponentKind::Full;
    Shape shape{};
    uint32_t value = 0;  // its value within a fetched pixel
    bool first = false;  // component 0 of its plane
    // Quantiser steps per tile (raster order): DC, then the lowpass and
    // the highpass step of each set.
    struct Steps {
      int32_t dc = 1;
      int32_t lowpass[16] = {}, highpass[16] = {};
    };
    std::vector<Steps> steps;
    RowRing samples, halved, dc, highpass;  // halved: YUV420 chroma before its vertical halving
    std::vector<int32_t> wide;              // full-resolution chroma lines of the fetched columns
    std::vector<int32_t> out;               // quantised records of the held columns, 256 each
  };

  JxrImage& image;
  const JxrEncoderLayout* layout = nullptr;
  std::vector<uint32_t> tileColumnOf, tileRowOf;  // per macroblock column and row
  uint32_t columns = 0, rows = 0;            // image, in macroblocks
  uint32_t validRight = 0, validBottom = 0;  // pixels inside the image, margins included
  uint32_t valuesPerPixel = 0;
  int32_t offset = 0;
  uint32_t shift = 0;
  bool scaled = false;
  bool rgb = false, cmyk = false;
  bool halvedRows = false;  // a YUV420 plane, whose chroma lags a row
  bool subsampled = false;
  uint32_t overlap = 0;
  bool hardTiling = false;
  std::vector<Channel> channels;
  std::vector<int32_t> samples;

  // The current run.
  OverlapArea area{};                   // in macroblocks
  int64_t heldLeft = 0, heldRight = 0;  // held macroblock columns
  int64_t fetchLeft = 0, fetchRight = 0;
  int64_t firstRow = 0;
  int64_t fetched = -1, ready = -1, firstStage = -1, secondStage = -1;

  explicit Transform(JxrImage& i) : image(i) {}

  OverlapArea scaledArea(uint32_t perWide, uint32_t perHigh) const {
    return {area.top * perHigh, area.bottom * perHigh, area.left * perWide, area.right * perWide,
            heldLeft * perWide, heldRight * perWide,   firstRow * perHigh};
  }

  // Starts over at macroblock row `start` of the region `region` (macroblock
  // units, rows and columns), holding the columns [left, right).
  void begin(const OverlapArea& region, int64_t left, int64_t right, int64_t start) {
    area = region;
    heldLeft = left, heldRight = right;
    fetchLeft = subsampled && left > 0 ? left - 1 : left;
    fetchRight = subsampled && right < int64_t(columns) ? right + 1 : right;
    // Rows above the first one wanted feed its overlap filters; the row
    // above that (only its last lines matter) feeds YUV420 chroma halving.
    firstRow = overlap > 0 && start > area.top ? start - 1 : start;
    fetched = halvedRows && firstRow > 0 ? firstRow - 2 : firstRow - 1;
    ready = firstStage = secondStage = firstRow - 1;
    const int64_t held = right - left, fetchedWidth = fetchRight - fetchLeft;
    for (Channel& ch : channels) {
      const uint32_t blocks = ch.shape.blocksWide * ch.shape.blocksHigh;
      ch.samples.reset(ch.shape.height, uint32_t(held * ch.shape.width), left * ch.shape.width);
      if (ch.kind == JxrComponentKind::Chroma420) ch.halved.reset(16, uint32_t(held * 8), left * 8);
      ch.dc.reset(ch.shape.blocksHigh, uint32_t(held * ch.shape.blocksWide), left * ch.shape.blocksWide);
      ch.highpass.reset(1, uint32_t(held * blocks * 15), 0);
      if (ch.kind != JxrComponentKind::Full) ch.wide.assign(size_t(fetchedWidth) * 256, 0);
      ch.out.assign(size_t(held) * 256, 0);
    }
  }

  // Macroblock row `row` of the held columns, into each channel's `out`.
  int32_t produce(int64_t row) {
    while (secondStage < row && image.error() == 0) {
      const int64_t r = secondStage + 1;
      if (!firstStageThrough(overlap == 2 && r + 1 < area.bottom ? r + 1 : r)) break;
      secondStageOf(r);
      secondStage = r;
    }
    return image.error();
  }

  bool firstStageThrough(int64_t row) {
    while (firstStage < row && image.error() == 0) {
      const int64_t r = firstStage + 1;
      if (!readyThrough(overlap > 0 && r + 1 < area.bottom ? r + 1 : r)) return false;
      firstStageOf(r);
      firstStage = r;
    }
    return image.error() == 0;
  }

  bool readyThrough(int64_t row) {
    while (ready < row && image.error() == 0) {
      const int64_t r = ready + 1;
      // YUV420 chroma halves over the first line of the row below.
      const int64_t need = halvedRows && r + 1 < int64_t(rows) ? r + 1 : r;
      while (fetched < need && image.error() == 0) fetchRow(++fetched);
      if (halvedRows) halveRows(r);
      ready = r;
    }
    return image.error() == 0;
  }

  void fetchRow(int64_t row) {
    const uint32_t n = valuesPerPixel;
    for (Channel& ch : channels) {
      if (ch.kind != JxrComponentKind::Chroma420) ch.samples.claim(row);
    }
    for (int64_t col = fetchLeft; col < fetchRight; ++col) {
      std::fill(samples.begin(), samples.end(), 0);
      image.fetchMacroblock(uint32_t(col), uint32_t(row), samples.data());
      const int64_t right = int64_t(validRight) - 16 * col, bottom = int64_t(validBottom) - 16 * row;
      jxrPadMacroblock(samples.data(), n, uint32_t(std::clamp<int64_t>(right, 1, 16)),
                       uint32_t(std::clamp<int64_t>(bottom, 1, 16)));
      if (cmyk) {
        // C, M, Y and K straddle the offset's middle; a fifth value (alpha)
        // takes the whole offset.
        for (size_t p = 0; p < 256; ++p)
          for (uint32_t v = 0; v < n; ++v) {
            int32_t& x = samples[n * p + v];
            const int32_t o = v < 3 ? offset / 2 : v == 3 ? -(offset / 2) : offset;
            x = int32_t((uint32_t(x) - uint32_t(o)) << shift);
          }
        for (size_t p = 0; p < 256; ++p) {
          int32_t* v = &samples[n * p];
          cmykToYuvk(&v[0], &v[1], &v[2], &v[3]);
        }
      } else {
        jxrOffsetSamples(samples.data(), uint32_t(samples.size()), offset, shift);
        if (rgb) {
          for (size_t p = 0; p < 256; ++p) {
            int32_t* v = &samples[n * p];
            rgbToYuv(&v[0], &v[1], &v[2]);
          }
        }
      }
      // Full-resolution components go straight to their rows; chroma to
      // be halved collects the fetched width first.
      for (Channel& ch : channels) {
        if (ch.kind == JxrComponentKind::Full) {
          if (col < heldLeft || col >= heldRight) continue;
          for (uint32_t y = 0; y < 16; ++y) {
            int32_t* line = ch.samples.at(16 * col, 16 * row + y);
            for (uint32_t x = 0; x < 16; ++x) line[x] = samples[n * (16 * y + x) + ch.value];
          }
        } else {
          const size_t width = size_t(fetchRight - fetchLeft) * 16;
          for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x)
              ch.wide[width * y + size_t(col - fetchLeft) * 16 + x] = samples[n * (16 * y + x) + ch.value];
        }
      }
    }
    // Chroma halving across: mirrored at the fetched ends, which are the
    // image's edges wherever the held columns need them.
    const uint32_t width = uint32_t(fetchRight - fetchLeft) * 16;
    std::vector<int32_t> half(width / 2);
    for (Channel& ch : channels) {
      if (ch.kind == JxrComponentKind::Full) continue;
      int32_t* target = ch.kind == JxrComponentKind::Chroma420 ? ch.halved.claim(row) : ch.samples.rowData(row);
      const size_t skip = size_t(heldLeft - fetchLeft) * 8, keep = size_t(heldRight - heldLeft) * 8;
      for (uint32_t y = 0; y < 16; ++y) {
        downsampleChromaHorizontally(&ch.wide[size_t(width) * y], width, half.data());
        std::copy(half.begin() + ptrdiff_t(skip), half.begin() + ptrdiff_t(skip + keep), target + keep * y);
      }
    }
  }

  // YUV420 chroma of row `row`: its 16 halved lines become 8, over the last
  // two lines of the row above and the first of the row below, mirrored at
  // the image's top and bottom.
  void halveRows(int64_t row) {
    for (Channel& ch : channels) {
      if (ch.kind != JxrComponentKind::Chroma420) continue;
      const int32_t* above = row > 0 ? ch.halved.rowData(row - 1) : nullptr;
      const int32_t* here = ch.halved.rowData(row);
      const int32_t* below = row + 1 < int64_t(rows) ? ch.halved.rowData(row + 1) : nullptr;
      int32_t* out = ch.samples.claim(row);
      if (here == nullptr) {
        image.latchError(kJxrMalformed);
        return;
      }
      const uint32_t w = ch.halved.width;
      auto line = [&](int y) -> const int32_t* {
        if (y < 0) return above ? above + size_t(16 + y) * w : here + size_t(-y) * w;
        if (y >= 16) return below ? below : here + size_t(14) * w;
        return here + size_t(y) * w;
      };
      for (int m = 0; m < 8; ++m) {
        const int32_t* a = line(2 * m - 2);
        const int32_t* b = line(2 * m - 1);
        const int32_t* c = line(2 * m);
        const int32_t* d = line(2 * m + 1);
        const int32_t* e = line(2 * m + 2);
        int32_t* o = out + size_t(m) * w;
        for (uint32_t x = 0; x < w; ++x) {
          o[x] = int32_t((int64_t(a[x]) + 4 * int64_t(b[x]) + 6 * int64_t(c[x]) + 4 * int64_t(d[x]) + e[x] + 8) >> 4);
        }
      }
    }
  }

  // The steps of macroblock (col, row) and its lowpass and highpass sets.
  const Channel::Steps& stepsAt(const Channel& ch, int64_t col, int64_t row, uint32_t* lowpassSet,
                                uint32_t* highpassSet) const {
    const uint32_t tc = tileColumnOf[size_t(col)], tr = tileRowOf[size_t(row)];
    const uint32_t x = uint32_t(col) - layout->columnStarts[tc], y = uint32_t(row) - layout->rowStarts[tr];
    *lowpassSet = lowpassQpIndexOf(image, *layout, tc, tr, x, y);
    *highpassSet = highpassQpIndexOf(image, *layout, tc, tr, x, y);
    return ch.steps[layout->tileIndex(tc, tr)];
  }

  // First stage of row `row`: overlap filter of the samples, then the
  // core transform of every block, DC values to the grid and quantised
  // highpass values behind.
  void firstStageOf(int64_t row) {
    for (Channel& ch : channels) {
      const Shape& s = ch.shape;
      if (overlap > 0) {
        const OverlapArea a = scaledArea(s.width, s.height);
        overlapLines([&](int64_t x, int64_t y) { return ch.samples.at(x, y); }, 4, row * s.height, (row + 1) * s.height,
                     a);
      }
      ch.dc.claim(row);
      int32_t* hp = ch.highpass.claim(row);
      const uint32_t blocks = s.blocksWide * s.blocksHigh;
      for (int64_t col = heldLeft; col < heldRight; ++col) {
        uint32_t lowpassSet = 0, highpassSet = 0;
        const int32_t step = stepsAt(ch, col, row, &lowpassSet, &highpassSet).highpass[highpassSet];
        for (uint32_t by = 0; by < s.blocksHigh; ++by)
          for (uint32_t bx = 0; bx < s.blocksWide; ++bx) {
            int32_t b[16];
            for (uint32_t y = 0; y < 4; ++y) {
              const int32_t* src = ch.samples.at(col * s.width + 4 * bx, row * s.height + 4 * by + y);
              std::memcpy(b + 4 * y, src, 4 * sizeof(int32_t));
            }
            coreTransform4x4Forward(b);
            *ch.dc.at(col * s.blocksWide + bx, row * s.blocksHigh + by) = b[0];
            int32_t* h = hp + (size_t(col - heldLeft) * blocks + by * s.blocksWide + bx) * 15;
            if (step == 1) {
              std::memcpy(h, b + 1, 15 * sizeof(int32_t));  // lossless: nothing to divide
            } else {
              for (int i = 0; i < 15; ++i) h[i] = jxrQuantizeAc(b[i + 1], step);
            }
          }
      }
    }
  }

  // Second stage of row `row`: overlap filter of the DC grid, then the
  // second transform of each macroblock's DC values and their quantisation.
  void secondStageOf(int64_t row) {
    for (Channel& ch : channels) {
      const Shape& s = ch.shape;
      const bool full = ch.kind == JxrComponentKind::Full;
      if (overlap == 2) {
        const OverlapArea a = scaledArea(s.blocksWide, s.blocksHigh);
        overlapLines([&](int64_t x, int64_t y) { return ch.dc.at(x, y); }, full ? 4 : 2, row * s.blocksHigh,
                     (row + 1) * s.blocksHigh, a);
      }
      const int32_t* hp = ch.highpass.rowData(row);
      const uint32_t blocks = s.blocksWide * s.blocksHigh;
      for (int64_t col = heldLeft; col < heldRight; ++col) {
        int32_t* record = &ch.out[size_t(col - heldLeft) * 256];
        std::fill(record, record + 256, 0);
        int32_t dc[16];
        for (uint32_t by = 0; by < s.blocksHigh; ++by)
          for (uint32_t bx = 0; bx < s.blocksWide; ++bx)
            dc[by * s.blocksWide + bx] = *ch.dc.at(col * s.blocksWide + bx, row * s.blocksHigh + by);
        if (full) {
          if (!ch.first && scaled) {
            for (int32_t& v : dc) v = floorHalf(v);
          }
          coreTransform4x4Forward(dc);
        } else if (ch.kind == JxrComponentKind::Chroma422) {
          jxrForwardChroma422Dc(dc, scaled);
        } else {
          jxrForwardChroma420Dc(dc, scaled);
        }
        uint32_t lowpassSet = 0, highpassSet = 0;
        const Channel::Steps& steps = stepsAt(ch, col, row, &lowpassSet, &highpassSet);
        record[0] = jxrQuantizeDc(dc[0], steps.dc);
        for (uint32_t i = 1; i < blocks; ++i) record[i] = jxrQuantizeAc(dc[i], steps.lowpass[lowpassSet]);
        if (hp) std::memcpy(record + 16, hp + size_t(col - heldLeft) * blocks * 15, blocks * 15 * sizeof(int32_t));
      }
    }
  }
};

namespace {

// A macroblock's set of `band` (1 lowpass, 2 highpass) from its tile's map.
uint32_t qpIndexOf(const JxrImage& image, const JxrEncoderLayout& layout, int band, uint32_t tileColumn,
                   uint32_t tileRow, uint32_t column, uint32_t row) {
  if (layout.frameUniform & (1u << band)) return 0;
  const JxrTileQuantizers* q = image.tileQuantizers(layout.tileIndex(tileColumn, tileRow));
  const uint8_t* map = q == nullptr ? nullptr : band == 1 ? q->lowpassIndex : q->highpassIndex;
  return map == nullptr ? 0 : map[size_t(row) * layout.columnWidths[tileColumn] + column];
}

}  // namespace

uint32_t lowpassQpIndexOf(const JxrImage& image, const JxrEncoderLayout& layout, uint32_t tileColumn,
                          uint32_t tileRow, uint32_t column, uint32_t row) {
  return qpIndexOf(image, layout, 1, tileColumn, tileRow, column, row);
}

uint32_t highpassQpIndexOf(const JxrImage& image, const JxrEncoderLayout& layout, uint32_t tileColumn,
                           uint32_t tileRow, uint32_t column, uint32_t row) {
  return qpIndexOf(image, layout, 2, tileColumn, tileRow, column, row);
}

JxrEncoderRows::JxrEncoderRows(JxrImage& image, const JxrEncoderLayout& layout, JxrImage* alpha)
    : image_(image), layout_(layout) {
  const uint32_t internal = image.internalColorFormat();
  const uint32_t external = image.externalColorFormat();
  const uint32_t components = image.componentCount();
  const bool subsampled = internal == 1 || internal == 2;
  // Subsampled chroma is made from RGB sources only; other sources of a
  // subsampled plane would have to bring their own halved chroma. The width
  // limit is the plane buffers' (a row of macroblocks stays below 2^32
  // samples).
  if (internal == 5 || internal > 6 || components < 1 || components > 15 || (subsampled && external != 7) ||
      layout.columnStarts.empty() || layout.rowStarts.empty() || layout.paddedWidth < 16 || layout.paddedHeight < 16 ||
      layout.paddedWidth > (1u << 28) - 17) {
    image.latchError(kJxrMalformed);
    return;
  }
  // Memory that runs out is the codec's -6, never an abort.
  try {
    setUp(layout, alpha);
  } catch (const std::bad_alloc&) {
    image.latchError(kJxrNoMemory);
  }
}

void JxrEncoderRows::setUp(const JxrEncoderLayout& layout, JxrImage* alpha) {
  JxrImage& image = image_;
  const uint32_t internal = image.internalColorFormat();
  const uint32_t external = image.externalColorFormat();
  const uint32_t components = image.componentCount();
  const bool subsampled = internal == 1 || internal == 2;
  columnStarts_ = layout.columnStarts;
  columnWidths_ = layout.columnWidths;
  rowStarts_ = layout.rowStarts;
  rowHeights_ = layout.rowHeights;
  hasAlpha_ = alpha != nullptr;
  setUpPlane(imagePlane_, image, components, internal);
  if (hasAlpha_) setUpPlane(alphaPlane_, *alpha, 1, 0);

  auto* t = new Transform(image);
  transform_ = t;
  t->columns = layout.paddedWidth / 16;
  t->rows = layout.paddedHeight / 16;
  t->layout = &layout;
  for (uint32_t tc = 0; tc < layout.columnWidths.size(); ++tc) t->tileColumnOf.insert(t->tileColumnOf.end(), layout.columnWidths[tc], tc);
  for (uint32_t tr = 0; tr < layout.rowHeights.size(); ++tr) t->tileRowOf.insert(t->tileRowOf.end(), layout.rowHeights[tr], tr);
  t->tileColumnOf.resize(t->columns, uint32_t(layout.columnWidths.size() - 1));
  t->tileRowOf.resize(t->rows, uint32_t(layout.rowHeights.size() - 1));
  t->validRight = layout.marginLeft + layout.width;
  t->validBottom = layout.marginTop + layout.height;
  t->valuesPerPixel = components + (hasAlpha_ ? 1 : 0);
  t->offset = jxrSampleOffset(layout.outputFormat & 15, external);
  t->shift = layout.scaled ? 3 : 0;
  t->scaled = layout.scaled;
  t->rgb = (internal >= 1 && internal <= 3) && external == 7;
  t->cmyk = internal == 4 && external == 4;
  t->halvedRows = internal == 1;
  t->subsampled = subsampled;
  t->overlap = layout.overlapMode();
  t->hardTiling = layout.hardTiling;
  t->samples.assign(256 * size_t(t->valuesPerPixel), 0);
  if (t->overlap == 3) {
    image.latchError(kJxrMalformed);
    return;
  }
  // Channels: the image plane's components, then alpha. The alpha plane
  // codes with the image plane's first quantisers.
  auto addChannel = [&](JxrComponentKind kind, uint32_t value, uint32_t c, bool alphaChannel) {
    Transform::Channel ch;
    ch.kind = kind;
    ch.shape = shapeOf(kind);
    ch.value = value;
    ch.first = c == 0;
    const int luma = c == 0 ? 1 : 0;
    // The byte a quantiser set gives the component under its band's mode:
    // component 0's for all (uniform), component 1's for all chroma
    // (separate), or its own (independent). Frame-uniform bands take the
    // plane header's, the others their tile's record.
    const uint32_t tiles = uint32_t(layout.columnWidths.size() * layout.rowHeights.size());
    ch.steps.resize(tiles);
    for (uint32_t tile = 0; tile < tiles; ++tile) {
      const JxrTileQuantizers* q = image.tileQuantizers(tile);
      auto fromTile = [&](int band) { return !(layout.frameUniform & (1u << band)) && q != nullptr; };
      auto byteOf = [&](int band) {
        const int mode = alphaChannel ? 0 : fromTile(band) ? q->modes[band] : image.componentMode(band);
        return mode == 0 || c == 0 ? 0 : mode == 1 ? 1 : int(c);
      };
      Transform::Channel::Steps& st = ch.steps[tile];
      st.dc = quantizerStep(fromTile(0) ? q->dc[byteOf(0)] : image.dcQuantizer(byteOf(0)), luma, layout.scaled);
      bool usable = st.dc >= 1;
      for (int k = 0; k < 16; ++k) {
        const bool lowpassSet = fromTile(1) ? k < q->lowpassCount : k == 0;
        const bool highpassSet = fromTile(2) ? k < q->highpassCount : k == 0;
        const uint8_t lp = fromTile(1) ? q->lowpass[byteOf(1)][k] : image.lpQuantizer(byteOf(1), k);
        const uint8_t hp = fromTile(2) ? q->highpass[byteOf(2)][k] : image.hpQuantizer(byteOf(2), k);
        st.lowpass[k] = lowpassSet ? quantizerStep(lp, luma, layout.scaled) : 1;
        st.highpass[k] = highpassSet ? quantizerStep(hp, 1, layout.scaled) : 1;
        usable = usable && st.lowpass[k] >= 1 && st.highpass[k] >= 1;
      }
      if (!usable) image.latchError(kJxrMalformed);
    }
    t->channels.push_back(std::move(ch));
  };
  for (uint32_t c = 0; c < components; ++c) {
    JxrComponentKind kind = JxrComponentKind::Full;
    if (c > 0 && c < 3 && subsampled) kind = internal == 1 ? JxrComponentKind::Chroma420 : JxrComponentKind::Chroma422;
    addChannel(kind, c, c, false);
  }
  if (hasAlpha_) addChannel(JxrComponentKind::Full, components, 0, true);
}

JxrEncoderRows::~JxrEncoderRows() { delete transform_; }

void JxrEncoderRows::setUpPlane(Plane& plane, JxrImage& state, uint32_t components, uint32_t internal) {
  plane.state = &state;
  plane.components = components;
  plane.internal = internal;
  const size_t columns = columnStarts_.back() + columnWidths_.back();
  plane.previous.assign(columns * components * 16, 0);
  plane.current = plane.previous;
  plane.previousPatterns.assign(columns * components, -1);
  plane.currentPatterns = plane.previousPatterns;
}

int32_t JxrEncoderRows::encodeRow(uint32_t row, std::vector<JxrCodedMacroblock>* out,
                                  std::vector<JxrCodedMacroblock>* alphaOut) {
  if (columnStarts_.size() != 1 || rowStarts_.size() != 1) return image_.latchError(kJxrMalformed);
  return processMacroblockRow(0, 0, row, out, alphaOut);
}

int32_t JxrEncoderRows::processMacroblockRow(uint32_t tileColumn, uint32_t tileRow, uint32_t rowInTile,
                                             std::vector<JxrCodedMacroblock>* out,
                                             std::vector<JxrCodedMacroblock>* alphaOut) {
  if (image_.error()) return image_.error();
  if (transform_ == nullptr || out == nullptr) return image_.latchError(kJxrMalformed);
  if (hasAlpha_ && (alphaOut == nullptr || alphaPlane_.state->error())) return image_.latchError(kJxrMalformed);
  if (tileColumn >= columnStarts_.size() || tileRow >= rowStarts_.size() || rowInTile >= rowHeights_[tileRow]) {
    return image_.latchError(kJxrMalformed);
  }
  Transform& t = *transform_;
  const uint32_t firstCol = columnStarts_[tileColumn], cols = columnWidths_[tileColumn];
  const uint32_t firstRow = rowStarts_[tileRow], row = firstRow + rowInTile;
  // 1. Transform the row, starting over for another tile or a row out of
  //    turn. Without hard tiling the overlap filters reach across tiles:
  //    one macroblock around the tile is held too.
  if (tileColumn != lastTileColumn_ || tileRow != lastTileRow_ || rowInTile != lastRow_ + 1) {
    OverlapArea region{firstRow, int64_t(firstRow) + rowHeights_[tileRow], firstCol, int64_t(firstCol) + cols, 0, 0, 0};
    int64_t left = firstCol, right = int64_t(firstCol) + cols;
    if (t.overlap > 0 && !t.hardTiling) {
      region.top = 0, region.bottom = t.rows, region.left = 0, region.right = t.columns;
      left = left > 0 ? left - 1 : 0;
      right = right < int64_t(t.columns) ? right + 1 : right;
    }
    try {
      t.begin(region, left, right, row);
    } catch (const std::bad_alloc&) {
      return image_.latchError(kJxrNoMemory);
    }
  }
  lastTileColumn_ = tileColumn, lastTileRow_ = tileRow, lastRow_ = rowInTile;
  try {
    if (t.produce(row)) return image_.error();
  } catch (const std::bad_alloc&) {
    return image_.latchError(kJxrNoMemory);
  }
  // 2. Predict, plane by plane.
  out->assign(cols, JxrCodedMacroblock{});
  if (hasAlpha_) alphaOut->assign(cols, JxrCodedMacroblock{});
  for (uint32_t i = 0; i < cols; ++i) {
    const size_t at = size_t(firstCol + i - t.heldLeft) * 256;
    JxrCodedMacroblock& mb = (*out)[i];
    mb.components.resize(imagePlane_.components);
    for (uint32_t c = 0; c < imagePlane_.components; ++c)
      std::memcpy(mb.components[c].values, &t.channels[c].out[at], 256 * sizeof(int32_t));
    if (predictMacroblock(imagePlane_, row, firstCol + i, firstRow, firstCol, &mb)) return image_.error();
    if (hasAlpha_) {
      JxrCodedMacroblock& amb = (*alphaOut)[i];
      amb.components.resize(1);
      std::memcpy(amb.components[0].values, &t.channels.back().out[at], 256 * sizeof(int32_t));
      if (predictMacroblock(alphaPlane_, row, firstCol + i, firstRow, firstCol, &amb)) {
        return image_.latchError(alphaPlane_.state->error() ? alphaPlane_.state->error() : kJxrMalformed);
      }
    }
  }
  // This row becomes the tile's row above; other tiles' columns stay.
  for (Plane* plane : {&imagePlane_, &alphaPlane_}) {
    const size_t per = plane->components;
    if (per == 0) continue;
    std::copy(plane->current.begin() + ptrdiff_t(firstCol * per * 16),
              plane->current.begin() + ptrdiff_t((firstCol + cols) * per * 16),
              plane->previous.begin() + ptrdiff_t(firstCol * per * 16));
    std::copy(plane->currentPatterns.begin() + ptrdiff_t(firstCol * per),
              plane->currentPatterns.begin() + ptrdiff_t((firstCol + cols) * per),
              plane->previousPatterns.begin() + ptrdiff_t(firstCol * per));
  }
  return image_.error();
}

int32_t JxrEncoderRows::predictMacroblock(Plane& plane, uint32_t row, uint32_t col, uint32_t firstRow,
                                          uint32_t firstCol, JxrCodedMacroblock* mb) {
  const bool hasLeft = col > firstCol, hasTop = row > firstRow;
  JxrImage& state = *plane.state;
  JxrAdaptiveState& adaptive = state.adaptive();
  const uint32_t n = plane.components, internal = plane.internal;
  const bool subsampled = internal == 1 || internal == 2;
  auto kindOf = [&](uint32_t c) {
    if (!subsampled || c == 0 || c > 2) return JxrComponentKind::Full;
    return internal == 1 ? JxrComponentKind::Chroma420 : JxrComponentKind::Chroma422;
  };
  for (uint32_t c = 0; c < n; ++c) {
    const int32_t* v = mb->components[c].values;
    std::copy(v, v + 16, plane.current.begin() + ptrdiff_t((size_t(col) * n + c) * 16));
  }
  // 1. Highpass mode from the unpredicted lowpass values, with the chroma
  //    terms of the formats that have chroma.
  auto absv = [](int32_t x) { return x < 0 ? -int64_t(x) : int64_t(x); };
  const int32_t* y = mb->components[0].values;
  int64_t rowSum = absv(y[1]) + absv(y[2]) + absv(y[3]), colSum = absv(y[4]) + absv(y[8]) + absv(y[12]);
  if (n >= 3 && internal >= 1 && internal <= 4) {
    for (uint32_t c = 1; c < 3; ++c) {
      const int32_t* u = mb->components[c].values;
      rowSum += absv(u[1]);
      colSum += absv(u[subsampled ? 2 : 4]);
      if (internal == 2) {  // YUV422's lower half as well
        rowSum += absv(u[5]);
        colSum += absv(u[6]);
      }
    }
  }
  mb->highpassMode = jxrHighpassPredictionMode(rowSum, colSum);
  // 2. DC and lowpass prediction from the neighbours.
  JxrDcNeighbours nb[16];
  int32_t* records[16];
  for (uint32_t c = 0; c < n; ++c) {
    nb[c].left = hasLeft ? &plane.current[(size_t(col - 1) * n + c) * 16] : nullptr;
    nb[c].top = hasTop ? &plane.previous[(size_t(col) * n + c) * 16] : nullptr;
    nb[c].topLeft = hasTop && hasLeft ? &plane.previous[(size_t(col - 1) * n + c) * 16] : nullptr;
    records[c] = mb->components[c].values;
  }
  // The lowpass follows a neighbour only with the same lowpass set.
  const uint32_t tc = transform_->tileColumnOf[col], tr = transform_->tileRowOf[row];
  const uint32_t inTileX = col - firstCol, inTileY = row - firstRow;
  const uint32_t set = lowpassQpIndexOf(image_, layout_, tc, tr, inTileX, inTileY);
  const bool sameIndex[2] = {hasLeft && lowpassQpIndexOf(image_, layout_, tc, tr, inTileX - 1, inTileY) == set,
                             hasTop && lowpassQpIndexOf(image_, layout_, tc, tr, inTileX, inTileY - 1) == set};
  mb->dcMode = jxrPredictDcLowpass(records, nb, internal, n, sameIndex);
  // 3. Highpass prediction, then patterns and model bits as the decoder
  //    will see them.
  if (!hasTop && !hasLeft) {  // the tile's first macroblock
    resetModelBits(adaptive, kJxrBandHighpass);
    resetCbpPrediction(adaptive);
  }
  mb->highpassModelBits[0] = adaptive.model[kJxrBandHighpass].bits[0];
  mb->highpassModelBits[1] = adaptive.model[kJxrBandHighpass].bits[1];
  int32_t counts[2] = {0, 0};
  for (uint32_t c = 0; c < n; ++c) {
    JxrCodedComponent& comp = mb->components[c];
    const JxrComponentKind kind = kindOf(c);
    jxrPredictHighpass(comp.values, mb->highpassMode, kind);
    int32_t nonZero = 0;
    comp.pattern = jxrBlockPattern(comp.values, mb->highpassModelBits[c == 0 ? 0 : 1], &nonZero, kind);
    counts[c == 0 ? 0 : 1] += nonZero;
    const int32_t left = hasLeft ? plane.currentPatterns[size_t(col - 1) * n + c] : -1;
    const int32_t top = hasTop ? plane.previousPatterns[size_t(col) * n + c] : -1;
    const int32_t bits = int32_t(__builtin_popcount(comp.pattern));
    if (kind == JxrComponentKind::Chroma420) {
      comp.patternDifference = cbpDifferenceChroma420(adaptive, comp.pattern, left, top);
      updateCbpModel(adaptive, 1, 4 * bits);
    } else if (kind == JxrComponentKind::Chroma422) {
      comp.patternDifference = cbpDifferenceChroma422(adaptive, comp.pattern, left, top);
      updateCbpModel(adaptive, 1, 2 * bits);
    } else {
      comp.patternDifference = cbpDifferenceFull(adaptive, comp.pattern, int(c), left, top);
      updateCbpModel(adaptive, c == 0 ? 0 : 1, bits);
    }
    plane.currentPatterns[size_t(col) * n + c] = int32_t(comp.pattern);
  }
  if (updateModelBits(adaptive, counts, kJxrBandHighpass, internal, n) != 0) return state.latchError(kJxrMalformed);
  return 0;
}

}  // namespace qz

/*
 * Turns fetched pixels into quantised, predicted macroblock records with block patterns, ready for
 * entropy coding. JxrFullResolutionRows drives the work one macroblock row at a time; the free
 * functions are the arithmetic steps it applies: pad, offset, colour conversion, transform,
 * quantisation, prediction. Each plane keeps the unpredicted DC, lowpass and pattern values of the
 * row above and of the current row, and its JxrImage holds the adaptive state, so macroblocks must
 * go through in coding order. Failures are latched in the image, and encodeTileRow checks that
 * latch before it touches a plane.
 */
#include "image/jpegxr/JxrEncoderPipeline.h"

#include "image/jpegxr/JxrAdaptive.h"
#include "image/jpegxr/JxrContainer.h"
#include "image/jpegxr/JxrEncoder.h"
#include "image/jpegxr/JxrImage.h"
#include "image/jpegxr/JxrTransforms.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace qz {

namespace {

// Arithmetic halving rounded down and up, for negative values too.
int32_t floorHalf(int32_t v) { return v >> 1; }
// Negating before and after the shift turns rounding down into rounding up: 3 gives 2 and -3 gives
// -1.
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
    // An unlisted depth is reported on stderr only; no error is latched, and encoding goes on with
    // offset 0.
    default:
      std::fprintf(stderr, "XXXX Don't know how to scale bit depth %d?\n", int(bitDepth));
      return 0;
  }
}

void jxrPadMacroblock(int32_t* s, uint32_t n, uint32_t validColumns, uint32_t validRows) {
  // With no valid column or row there is nothing to repeat, and the pointers below would land
  // before the buffer, so the samples stay as they are.
  if (validColumns == 0 || validRows == 0) return;
  if (validColumns > 16) validColumns = 16;
  if (validRows > 16) validRows = 16;
  // 1. Columns right of the image repeat its last column, in every valid row.
  for (uint32_t y = 0; y < validRows; ++y) {
    // Points at a whole pixel of n values, so interleaved components are padded together.
    const int32_t* last = s + n * (16 * y + validColumns - 1);
    for (uint32_t x = validColumns; x < 16; ++x) std::memcpy(s + n * (16 * y + x), last, n * sizeof(int32_t));
  }
  // 2. Rows below repeat the last row, its padded right part included.
  const int32_t* lastRow = s + n * 16 * (validRows - 1);
  for (uint32_t y = validRows; y < 16; ++y) std::memcpy(s + n * 16 * y, lastRow, n * 16 * sizeof(int32_t));
}

void jxrOffsetSamples(int32_t* s, uint32_t count, int32_t offset, uint32_t shift) {
  // The shift is done on the unsigned value because the difference can be negative: 100 with
  // offset 128 and shift 3 becomes -28 * 8 = -224.
  for (uint32_t i = 0; i < count; ++i) s[i] = int32_t(uint32_t(s[i] - offset) << shift);
}

// Lifting steps that lose nothing despite the halvings, since each rounded term can be recomputed
// from the outputs. R, G, B = 10, 20, 35 give v = 25, t = 10 - 20 + 13 = 3 and so Y, U, V = 21,
// -3, 25; going back, G = 21 - 1, R = 3 + 20 - 13 and B = 25 + 10.
void jxrRgbToYuv(int32_t* c0, int32_t* c1, int32_t* c2) {
  const int32_t r = *c0, g = *c1, b = *c2;
  const int32_t v = b - r;
  const int32_t t = r - g + ceilHalf(v);
  *c0 = g + floorHalf(t);  // Y
  *c1 = -t;                // U
  *c2 = v;                 // V
}

// All four results are computed before the first store, as inputs and outputs share the same
// memory. C, M, Y, K = 100, 50, 20, 10 give d = 80, c = 100 - 50 - 40 = 10, y = 10 - 50 - 5 = -45
// and k = 10 + 23 = 33. The steps can be undone exactly in reverse order, K first.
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

// The output must not overlap the input: out[0] would replace x[0], which the next output still
// reads.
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
  // The magnitude is taken in 64 bits, where even the smallest int32_t can be negated. Rounding
  // the magnitude keeps the result symmetric: with step 10, 14 gives 1, 15 gives 2 and -15 gives
  // -2.
  const int64_t a = x < 0 ? -int64_t(x) : x;
  const int32_t q = int32_t((a + step / 2) / step);
  return x < 0 ? -q : q;
}

int32_t jxrQuantizeAc(int32_t x, int32_t step) {
  const int64_t a = x < 0 ? -int64_t(x) : x;
  // Adds about three eighths of a step instead of half, so more small values fall to 0. With step
  // 10 the addend is 31 / 8 = 3: 6 gives 0 and 7 gives 1. With step 1 the addend is 0 and values
  // pass unchanged.
  const int32_t q = int32_t((a + (3 * int64_t(step) + 1) / 8) / step);
  return x < 0 ? -q : q;
}

void jxrToBlockOrder(const int32_t* raster, int32_t* blocks) {
  // Example: the sample at column 5, row 2 is raster[37]; it lies in block 1 at column 1, row 2
  // and goes to blocks[16 + 8 + 1] = blocks[25].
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
    // The transform works in place, so a copy keeps the input intact. The record must not share
    // memory with the blocks, because it is written while later blocks are still to be read.
    std::memcpy(b, blocks + 16 * k, sizeof b);
    coreTransform4x4Forward(b);
    dc[k] = b[0];
    std::memcpy(record + 16 + 15 * k, b + 1, 15 * sizeof(int32_t));
  }
  // 2. Second stage over the 16 block DC values (4 x 4 in block raster order).
  if (!firstComponent && scaled) {
    // The highpass coefficients are already stored at this point, so the halving reaches only the
    // DC and lowpass values.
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
  // Maps a pattern bit to a block in raster order: bit 4 stands for block 2, the third block of
  // the top row.
  static constexpr int kCodingOrder[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};
  uint32_t pattern = 0;
  int32_t count = 0;
  for (int i = 0; i < 16; ++i) {
    const int32_t* hp = record + 16 + 15 * kCodingOrder[i];
    bool any = false;
    for (int j = 0; j < 15; ++j) {
      // The magnitude is shifted, not the signed value, because a negative number shifted right
      // never reaches 0. With modelBits 2, -5 counts (5 >> 2 = 1) and -3 does not.
      const int64_t a = hp[j] < 0 ? -int64_t(hp[j]) : hp[j];
      // Counts every such coefficient, not just the first in a block; the total later feeds the
      // model bits update.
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
  // Only component 0 is asked which neighbours exist, so the pointers of all components must be
  // null or set alike. When both left and top are set, topLeft must be set too.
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
      // With chroma the first component weighs double against components 1 and 2; a fourth
      // component has no say in the mode.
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
    // The neighbour values must be unpredicted, as the decoder has them restored when it adds the
    // prediction back.
    int32_t* r = records[c];
    switch (mode) {
      case kJxrPredictLeft:
        r[0] -= nb[c].left[0];
        if (sameLowpassIndex[0]) {
          // Positions 4, 8 and 12 are the first column of the 4 x 4 lowpass array; 1, 2 and 3,
          // used for the top mode, are its first row.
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
        // The average rounds down for negative sums as well: left 5 and top -8 give -3 >> 1 = -2.
        // Lowpass values stay unpredicted in this mode.
        r[0] -= (nb[c].left[0] + nb[c].top[0]) >> 1;
        break;
      default:
        break;
    }
  }
  return mode;
}

// A small left difference means values change little down the column, so the value above predicts
// well. With a top difference of 40, a left difference of 9 gives top (36 < 40), while 10 gives
// both, since the comparison is strict.
int jxrDcPredictionMode(int64_t topDifference, int64_t leftDifference) {
  if (4 * leftDifference < topDifference) return kJxrPredictTop;
  if (4 * topDifference < leftDifference) return kJxrPredictLeft;
  return kJxrPredictBoth;
}

// With a row magnitude of 10, a column magnitude of 41 gives left and 40 gives none. Two zero sums
// also give none.
int jxrHighpassPredictionMode(int64_t rowMagnitude, int64_t columnMagnitude) {
  if (4 * rowMagnitude < columnMagnitude) return kJxrPredictLeft;
  if (4 * columnMagnitude < rowMagnitude) return kJxrPredictTop;
  return kJxrPredictNone;
}

void jxrPredictHighpass(int32_t* record, int mode) {
  // Position runs from 1 to 15, since a block's DC is not kept with its highpass values: block 2,
  // position 4 is record[16 + 30 + 3] = record[49].
  auto hp = [&](int block, int position) -> int32_t& { return record[16 + 15 * block + position - 1]; };
  if (mode == kJxrPredictLeft) {
    // Right to left, so every block loses its neighbour's own coefficients.
    for (int by = 0; by < 4; ++by)
      for (int bx = 3; bx >= 1; --bx)
        for (int p : {4, 8, 12}) hp(4 * by + bx, p) -= hp(4 * by + bx - 1, p);
  } else if (mode == kJxrPredictTop) {
    // Goes from the bottom row up, so the block above still holds its own coefficients when they
    // are subtracted.
    for (int by = 3; by >= 1; --by)
      for (int bx = 0; bx < 4; ++bx)
        for (int p : {1, 2, 3}) hp(4 * by + bx, p) -= hp(4 * (by - 1) + bx, p);
  }
}

JxrFullResolutionRows::JxrFullResolutionRows(JxrImage& image, const JxrEncoderLayout& layout, JxrImage* alpha)
    : image_(image),
      width_(layout.width),
      height_(layout.height),
      columns_(layout.paddedWidth / 16),
      valuesPerPixel_(0),
      offset_(jxrSampleOffset(layout.outputFormat & 15, image.externalColorFormat())),
      shift_(layout.scaled ? 3 : 0) {
  const uint32_t internal = image.internalColorFormat();
  const uint32_t components = image.componentCount();
  // FIXME: overlap filtering, subsampled chroma and windows are not handled
  // by this pipeline yet.
  if ((internal != 0 && internal != 3 && internal != 4 && internal != 6) || layout.overlapMode() != 0 || layout.marginTop != 0 ||
      layout.marginLeft != 0 || components < 1 || components > 15 || layout.columnStarts.empty() ||
      layout.rowStarts.empty()) {
    // Leaves the tile lists empty and the planes unsized; the row methods return an error before
    // using them.
    image.latchError(kJxrMalformed);
    return;
  }
  columnStarts_ = layout.columnStarts;
  columnWidths_ = layout.columnWidths;
  rowStarts_ = layout.rowStarts;
  rowHeights_ = layout.rowHeights;
  cmykOffsets_ = internal == 4 && image.externalColorFormat() == 4;
  hasAlpha_ = alpha != nullptr;
  valuesPerPixel_ = components + (hasAlpha_ ? 1 : 0);
  setUpPlane(imagePlane_, image, layout, components, 0, false);
  // Alpha's first value has the index `components`, right behind the image's values in each
  // fetched pixel.
  if (hasAlpha_) setUpPlane(alphaPlane_, *alpha, layout, 1, components, true);
}

// Fixes a plane's conversion, quantiser steps and neighbour buffers. The buffers span all
// macroblock columns of the image, so tiles side by side use separate parts of them.
void JxrFullResolutionRows::setUpPlane(Plane& plane, JxrImage& state, const JxrEncoderLayout& layout,
                                       uint32_t components, uint32_t firstValue, bool alphaPlane) {
  plane.state = &state;
  plane.components = components;
  plane.firstValue = firstValue;
  const uint32_t internal = alphaPlane ? 0 : image_.internalColorFormat();
  plane.rgb = internal == 3 && image_.externalColorFormat() == 7;
  plane.cmyk = internal == 4 && image_.externalColorFormat() == 4;
  plane.chroma = internal == 3 || internal == 4;
  // The alpha plane codes with the image plane's first quantisers.
  for (uint32_t c = 0; c < components; ++c) {
    const int luma = c == 0 ? 1 : 0;
    plane.steps[c][0] = quantizerStep(image_.dcQuantizer(int(c)), luma, layout.scaled);
    plane.steps[c][1] = quantizerStep(image_.lpQuantizer(int(c), 0), luma, layout.scaled);
    // The luma argument is 1 for every component here, unlike for DC and lowpass. This matches
    // jxrForwardMacroblock, where the halving of the later components never touches the highpass
    // values.
    plane.steps[c][2] = quantizerStep(image_.hpQuantizer(int(c), 0), 1, layout.scaled);
    // The quantisers divide by these steps, so a step below 1 must stop the encoder before any row
    // is coded.
    for (int b = 0; b < 3; ++b)
      if (plane.steps[c][b] < 1) image_.latchError(kJxrMalformed);
  }
  plane.previous.assign(size_t(columns_) * components * 16, 0);
  plane.current = plane.previous;
  // -1 stands for no pattern; real patterns use only the low 16 bits and cannot be mistaken for
  // it.
  plane.previousPatterns.assign(size_t(columns_) * components, -1);
  plane.currentPatterns = plane.previousPatterns;
}

int32_t JxrFullResolutionRows::encodeRow(uint32_t row, std::vector<JxrCodedMacroblock>* out,
                                         std::vector<JxrCodedMacroblock>* alphaOut) {
  // Without tile coordinates a row number is clear only when the image is a single tile.
  if (columnStarts_.size() != 1 || rowStarts_.size() != 1) return image_.latchError(kJxrMalformed);
  return encodeTileRow(0, 0, row, out, alphaOut);
}

// Rows of a tile must come in order from 0, because prediction uses whatever row was stored last
// as the row above. `out` is required, and `alphaOut` too when there is an alpha plane.
int32_t JxrFullResolutionRows::encodeTileRow(uint32_t tileColumn, uint32_t tileRow, uint32_t rowInTile,
                                             std::vector<JxrCodedMacroblock>* out,
                                             std::vector<JxrCodedMacroblock>* alphaOut) {
  if (image_.error()) return image_.error();
  if (hasAlpha_ && (alphaOut == nullptr || alphaPlane_.state->error())) return image_.latchError(kJxrMalformed);
  if (tileColumn >= columnStarts_.size() || tileRow >= rowStarts_.size() || rowInTile >= rowHeights_[tileRow]) {
    return image_.latchError(kJxrMalformed);
  }
  const uint32_t firstCol = columnStarts_[tileColumn], cols = columnWidths_[tileColumn];
  const uint32_t firstRow = rowStarts_[tileRow], row = firstRow + rowInTile;
  const uint32_t n = valuesPerPixel_;
  std::vector<int32_t> samples(256 * size_t(n));
  out->assign(cols, JxrCodedMacroblock{});
  if (hasAlpha_) alphaOut->assign(cols, JxrCodedMacroblock{});
  for (uint32_t i = 0; i < cols; ++i) {
    const uint32_t col = firstCol + i;
    // 1. Fetch, pad and offset every value of the pixels once.
    std::fill(samples.begin(), samples.end(), 0);
    image_.fetchMacroblock(col, row, samples.data());
    // An image 40 wide has 40 - 32 = 8 valid columns in macroblock column 2; full macroblocks are
    // capped at 16.
    const uint32_t validColumns = width_ - 16 * col < 16 ? width_ - 16 * col : 16;
    const uint32_t validRows = height_ - 16 * row < 16 ? height_ - 16 * row : 16;
    jxrPadMacroblock(samples.data(), n, validColumns, validRows);
    if (cmykOffsets_) {
      // C, M, Y and K straddle the offset's middle; a fifth value (alpha)
      // takes the whole offset.
      for (size_t p = 0; p < 256; ++p)
        for (uint32_t v = 0; v < n; ++v) {
          int32_t& x = samples[n * p + v];
          // With an offset of 128, C, M and Y lose 64, K gains 64 and a fifth value loses 128.
          const int32_t o = v < 3 ? offset_ / 2 : v == 3 ? -(offset_ / 2) : offset_;
          x = int32_t(uint32_t(x - o) << shift_);
        }
    } else {
      jxrOffsetSamples(samples.data(), uint32_t(samples.size()), offset_, shift_);
    }
    // Colour conversion overwrites the image's values in `samples` but not the alpha value behind
    // them, so the alpha plane can read the same buffer afterwards.
    if (encodePlaneMacroblock(imagePlane_, row, col, firstRow, firstCol, samples.data(), &(*out)[i])) {
      return image_.error();
    }
    if (hasAlpha_ &&
        encodePlaneMacroblock(alphaPlane_, row, col, firstRow, firstCol, samples.data(), &(*alphaOut)[i])) {
      // Carries the alpha plane's error over to the image, whose latch stops later calls.
      return image_.latchError(alphaPlane_.state->error() ? alphaPlane_.state->error() : kJxrMalformed);
    }
  }
  // This row becomes the tile's row above; other tiles' columns stay.
  for (Plane* plane : {&imagePlane_, &alphaPlane_}) {
    // Copied only once the row is complete: the macroblock to the right still needs the old values
    // of this column as its top-left neighbour. Without alpha, alphaPlane_ has 0 components and
    // the ranges are empty.
    const size_t per = plane->components;
    std::copy(plane->current.begin() + ptrdiff_t(firstCol * per * 16),
              plane->current.begin() + ptrdiff_t((firstCol + cols) * per * 16),
              plane->previous.begin() + ptrdiff_t(firstCol * per * 16));
    std::copy(plane->currentPatterns.begin() + ptrdiff_t(firstCol * per),
              plane->currentPatterns.begin() + ptrdiff_t((firstCol + cols) * per),
              plane->previousPatterns.begin() + ptrdiff_t(firstCol * per));
  }
  return image_.error();
}

// Codes one macroblock of one plane and moves that plane's adaptive state on. The steps depend on
// their order: neighbour values are saved and the highpass mode is chosen before prediction
// changes the record in place.
int32_t JxrFullResolutionRows::encodePlaneMacroblock(Plane& plane, uint32_t row, uint32_t col, uint32_t firstRow,
                                                     uint32_t firstCol, int32_t* samples, JxrCodedMacroblock* mb) {
  const bool hasLeft = col > firstCol, hasTop = row > firstRow;
  JxrImage& state = *plane.state;
  JxrAdaptiveState& adaptive = state.adaptive();
  const uint32_t n = plane.components, stride = valuesPerPixel_;
  int32_t raster[256], blocks[256];
  mb->components.resize(n);
  // 1. Colour conversion of this plane's values.
  if (plane.rgb) {
    for (size_t p = 0; p < 256; ++p) {
      int32_t* v = samples + stride * p + plane.firstValue;
      jxrRgbToYuv(&v[0], &v[1], &v[2]);
    }
  } else if (plane.cmyk) {
    for (size_t p = 0; p < 256; ++p) {
      int32_t* v = samples + stride * p + plane.firstValue;
      jxrCmykToYuvk(&v[0], &v[1], &v[2], &v[3]);
    }
  }
  // 2. Transform and quantise each component; keep the unpredicted values.
  for (uint32_t c = 0; c < n; ++c) {
    for (size_t p = 0; p < 256; ++p) raster[p] = samples[stride * p + plane.firstValue + c];
    jxrToBlockOrder(raster, blocks);
    int32_t* v = mb->components[c].values;
    jxrForwardMacroblock(blocks, v, c == 0, shift_ != 0);
    jxrQuantizeMacroblock(v, plane.steps[c][0], plane.steps[c][1], plane.steps[c][2]);
    // Saved before prediction, because the macroblocks to the right and below predict from
    // unpredicted values.
    std::copy(v, v + 16, plane.current.begin() + ptrdiff_t((size_t(col) * n + c) * 16));
  }
  // 3. Highpass mode from the unpredicted lowpass values.
  auto absv = [](int32_t x) { return x < 0 ? -int64_t(x) : int64_t(x); };
  const int32_t* y = mb->components[0].values;
  int64_t rowSum = absv(y[1]) + absv(y[2]) + absv(y[3]), colSum = absv(y[4]) + absv(y[8]) + absv(y[12]);
  if (plane.chroma) {
    for (uint32_t c = 1; c < 3; ++c) {
      // Components 1 and 2 add just one coefficient per direction, the first component three.
      rowSum += absv(mb->components[c].values[1]);
      colSum += absv(mb->components[c].values[4]);
    }
  }
  mb->highpassMode = jxrHighpassPredictionMode(rowSum, colSum);
  // 4. DC and lowpass prediction from the neighbours.
  std::vector<JxrDcNeighbours> nb(n);
  std::vector<int32_t*> records(n);
  for (uint32_t c = 0; c < n; ++c) {
    // Left comes from the row being coded, top and top-left from the finished row above. With 3
    // components, column 2 and c = 1, left starts at (1 * 3 + 1) * 16 = 64.
    nb[c].left = hasLeft ? &plane.current[(size_t(col - 1) * n + c) * 16] : nullptr;
    nb[c].top = hasTop ? &plane.previous[(size_t(col) * n + c) * 16] : nullptr;
    nb[c].topLeft = hasTop && hasLeft ? &plane.previous[(size_t(col - 1) * n + c) * 16] : nullptr;
    records[c] = mb->components[c].values;
  }
  bool sameIndex[2] = {true, true};  // one lowpass quantiser set
  mb->dcMode = jxrPredictDcLowpass(records.data(), nb.data(), n, plane.chroma, sameIndex);
  // 5. Highpass prediction, then patterns and model bits as the decoder
  //    will see them.
  if (!hasTop && !hasLeft) {  // the tile's first macroblock
    resetModelBits(adaptive, kJxrBandHighpass);
    resetCbpPrediction(adaptive);
  }
  // Read after a possible reset and before the update at the end, so these are the bits this
  // macroblock is coded with; the update takes effect from the next one.
  mb->highpassModelBits[0] = adaptive.model[kJxrBandHighpass].bits[0];
  mb->highpassModelBits[1] = adaptive.model[kJxrBandHighpass].bits[1];
  int32_t counts[2] = {0, 0};
  for (uint32_t c = 0; c < n; ++c) {
    JxrCodedComponent& comp = mb->components[c];
    jxrPredictHighpass(comp.values, mb->highpassMode);
    int32_t nonZero = 0;
    comp.pattern = jxrBlockPattern(comp.values, mb->highpassModelBits[c == 0 ? 0 : 1], &nonZero);
    // Slot 0 holds the first component's count, slot 1 the sum over all others.
    counts[c == 0 ? 0 : 1] += nonZero;
    const int32_t left = hasLeft ? plane.currentPatterns[size_t(col - 1) * n + c] : -1;
    const int32_t top = hasTop ? plane.previousPatterns[size_t(col) * n + c] : -1;
    // The difference must be taken before updateCbpModel moves the state on, and components must
    // run in order, since each one sees the model left by the one before.
    comp.patternDifference = cbpDifferenceFull(adaptive, comp.pattern, int(c), left, top);
    updateCbpModel(adaptive, c == 0 ? 0 : 1, int32_t(__builtin_popcount(comp.pattern)));
    plane.currentPatterns[size_t(col) * n + c] = int32_t(comp.pattern);
  }
  // Only the image plane starts at value 0; the alpha plane is treated as format 0, a single
  // component.
  const uint32_t internal = plane.firstValue == 0 ? image_.internalColorFormat() : 0;
  // The error goes to the plane's own state; for alpha, encodeTileRow passes it on to the image.
  if (updateModelBits(adaptive, counts, kJxrBandHighpass, internal, n) != 0) return state.latchError(kJxrMalformed);
  return 0;
}

}  // namespace qz

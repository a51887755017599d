/*
 * Turns the decoded coefficients of one macroblock into output samples, in steps that the caller
 * chains over its own buffers; nothing is kept between calls. Prediction comes first: the DC mode
 * is chosen from neighbouring DC values, applied to DC and lowpass, and handed on for the lowpass
 * of subsampled chroma. Dequantisation then scales a record in place, and the inverse transform
 * spreads it into a 16 x 16 raster. Subsampled chroma is widened through a bordered window before
 * colour conversion, and the samples are finally formatted or gathered into the callback layout.
 * Prediction and dequantisation saturate, while the colour step wraps.
 */
#include "image/jpegxr/internal/JxrReconstruct.h"

#include <cstring>

#include "image/jpegxr/JxrContainer.h"
#include "image/jpegxr/internal/JxrTransforms.h"

namespace qz {

namespace {

// Only the formats treated specially are named; another value counts as full-resolution chroma and
// gets weight 2 in jxrDcMode.
enum : uint32_t { kYOnly = 0, kYuv420 = 1, kYuv422 = 2, kNComponent = 6 };

int32_t saturate(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return int32_t(v);
}

int32_t addSaturated(int32_t a, int32_t b) { return saturate(int64_t(a) + b); }

// The difference is taken in 64 bits because two int32_t values can lie almost 2^32 apart.
int64_t absDiff(int32_t a, int32_t b) { return a > b ? int64_t(a) - b : int64_t(b) - a; }

}  // namespace

// Only component 0's pointers are tested for null, so components 1 and 2 must have the same
// neighbours present whenever their gradients are read.
int32_t jxrDcMode(const JxrPredictorNeighbours* nb, uint32_t format, uint32_t components) {
  if (!nb[0].left && !nb[0].top) return kJxrDcNone;
  if (!nb[0].left) return kJxrDcFromTop;
  if (!nb[0].top) return kJxrDcFromLeft;
  if (!nb[0].topLeft) return kJxrDcFromBoth;
  int64_t dt = absDiff(nb[0].topLeft[0], nb[0].top[0]);
  int64_t dl = absDiff(nb[0].topLeft[0], nb[0].left[0]);
  if (format != kYOnly && format != kNComponent && components >= 3) {
    const int64_t weight = format == kYuv420 ? 8 : format == kYuv422 ? 4 : 2;
    dt *= weight;
    dl *= weight;
    for (int c = 1; c < 3; ++c) {
      dt += absDiff(nb[c].topLeft[0], nb[c].top[0]);
      dl += absDiff(nb[c].topLeft[0], nb[c].left[0]);
    }
  }
  // A large dt means the DC changes along the row above, so the left neighbour predicts badly and
  // the top one is used. With topLeft 10, top 50 and left 12, dt is 40 and dl is 2; 40 > 8 selects
  // the top. Equal gradients, zeros included, select both.
  if (dt > 4 * dl) return kJxrDcFromTop;
  if (dl > 4 * dt) return kJxrDcFromLeft;
  return kJxrDcFromBoth;
}

int32_t jxrRestoreDcLowpass(int32_t* const* records, const JxrPredictorNeighbours* nb, uint32_t format,
                            uint32_t components, bool sameLeft, bool sameTop) {
  const int32_t mode = jxrDcMode(nb, format, components);
  const bool sub = format == kYuv420 || format == kYuv422;
  for (uint32_t c = 0; c < components; ++c) {
    int32_t* r = records[c];
    const bool chroma = sub && c > 0;
    switch (mode) {
      case kJxrDcFromLeft:
        r[0] = addSaturated(r[0], nb[c].left[0]);
        // Values 4, 8 and 12 are the first column of the 4 x 4 lowpass block, and 1, 2 and 3 its
        // first row. They are added unscaled, hence the demand for an equal quantiser index.
        if (sameLeft && !chroma)
          for (int i : {4, 8, 12}) r[i] = addSaturated(r[i], nb[c].left[i]);
        break;
      case kJxrDcFromTop:
        r[0] = addSaturated(r[0], nb[c].top[0]);
        if (sameTop && !chroma)
          for (int i : {1, 2, 3}) r[i] = addSaturated(r[i], nb[c].top[i]);
        break;
      case kJxrDcFromBoth:
        // Full-resolution components round down and subsampled chroma rounds up: left 3 and top 4
        // give 3 and 4 respectively.
        r[0] = addSaturated(r[0], saturate((int64_t(nb[c].left[0]) + nb[c].top[0] + (chroma ? 1 : 0)) >> 1));
        break;
      default:
        break;
    }
  }
  return mode;
}

void jxrRestoreChromaLowpass(int32_t* const* records, const JxrPredictorNeighbours* nb, uint32_t format,
                             int32_t mode, bool sameLeft, bool sameTop) {
  if (format != kYuv420 && format != kYuv422) return;
  for (int c = 1; c < 3; ++c) {
    int32_t* r = records[c];
    if (mode == kJxrDcFromLeft && sameLeft) {
      // The first column's values only.
      if (format == kYuv420) r[2] = addSaturated(r[2], nb[c].left[2]);
      else
        for (int i : {2, 4, 6}) r[i] = addSaturated(r[i], nb[c].left[i]);
    } else if (mode == kJxrDcFromTop) {
      // From the upper neighbour's nearest half (its lower one for YUV422)
      // when it has the same lowpass set; YUV422's lower half follows the
      // macroblock's own upper one either way, and the difference between
      // halves follows the one above.
      if (sameTop) r[1] = addSaturated(r[1], nb[c].top[format == kYuv420 ? 1 : 5]);
      if (format == kYuv422) {
        // r[1] must already hold its own prediction here: with r[1] = 3, top[5] = 4 and r[5] = 2,
        // r[1] becomes 7 and r[5] becomes 9.
        r[5] = addSaturated(r[5], r[1]);
        if (sameTop) r[4] = addSaturated(r[4], nb[c].top[4]);
      }
    }
  }
}

void jxrDequantizeMacroblock(int32_t* record, int32_t dcStep, int32_t lowpassStep, int32_t highpassStep) {
  record[0] = saturate(int64_t(record[0]) * dcStep);
  for (int i = 1; i < 16; ++i) record[i] = saturate(int64_t(record[i]) * lowpassStep);
  for (int i = 16; i < 256; ++i) record[i] = saturate(int64_t(record[i]) * highpassStep);
}

// `raster` must not overlap `record`, because blocks are written out while later highpass values
// are still unread.
void jxrInverseMacroblock(const int32_t* record, int32_t* raster, bool firstComponent, bool scaled) {
  // Second stage: the 16 block DC values, in block raster order.
  int32_t dc[16];
  std::memcpy(dc, record, sizeof dc);
  coreTransform4x4Inverse(dc);
  if (!firstComponent && scaled)
    for (int32_t& v : dc) v = saturate(int64_t(v) * 2);
  // First stage: each block with its DC in front of its highpass values.
  for (int k = 0; k < 16; ++k) {
    int32_t block[16];
    block[0] = dc[k];
    // Each block owns 15 consecutive highpass values after the 16 leading ones, so block 15 ends
    // exactly at 256.
    std::memcpy(block + 1, record + 16 + 15 * k, 15 * sizeof(int32_t));
    coreTransform4x4Inverse(block);
    // Block 6, for example, lands at row 4, column 8.
    const int top = 4 * (k / 4), left = 4 * (k % 4);
    for (int y = 0; y < 4; ++y) std::memcpy(raster + 16 * (top + y) + left, block + 4 * y, 4 * sizeof(int32_t));
  }
}

// The colour steps wrap modulo 2^32 on the arbitrary values of damaged
// files; the arithmetic halving of a wrapped value.
static uint32_t halfOf(uint32_t v) { return uint32_t(int32_t(v) >> 1); }

void jxrYuvkToCmyk(int32_t* c0, int32_t* c1, int32_t* c2, int32_t* c3) {
  // All four inputs are read before any output is stored, since the results overwrite them. Y 10,
  // U 4, V 6, K 1 give last 6, second -6, first 1 and a third value of -5.
  const uint32_t y = uint32_t(*c0), c = uint32_t(*c1), d = uint32_t(*c2), k = uint32_t(*c3);
  const uint32_t last = k + halfOf(y);
  const uint32_t second = last - y - halfOf(c);
  const uint32_t first = c + second + halfOf(d);
  *c0 = int32_t(first);
  *c1 = int32_t(second);
  *c2 = int32_t(first - d);
  *c3 = int32_t(last);
}

int32_t jxrFormatMacroblock(int32_t* const* planes, uint32_t components, const JxrFormatParams& params, bool cmyk,
                            int32_t* out, uint32_t stride, uint32_t first) {
  // The depth is checked before the loop, so a refused call leaves `out` untouched.
  if (!jxrIntegerDepth(params.depth)) return kJxrMalformed;
  for (uint32_t p = 0; p < 256; ++p)
    for (uint32_t c = 0; c < components; ++c) {
      const int sign = cmyk ? (c == 3 ? -1 : 1) : 0;
      out[stride * p + first + c] = formatIntegerSample(planes[c][p], params, sign);
    }
  return 0;
}

void jxrChromaWindow(const int32_t* plane, uint32_t stride, uint32_t width, uint32_t height, uint32_t x0, uint32_t y0,
                     uint32_t wide, uint32_t high, int32_t* window) {
  // Signed 64-bit positions let the border left of or above sample 0 become -1 and clamp to 0;
  // unsigned arithmetic would wrap and pick the far edge. `size` must be at least 1. With width
  // 20, x0 16 and wide 8, columns 15 to 24 are wanted and 20 to 24 repeat column 19.
  auto clampTo = [](int64_t v, uint32_t size) -> uint32_t {
    if (v < 0) return 0;
    return v >= int64_t(size) ? size - 1 : uint32_t(v);
  };
  for (uint32_t y = 0; y < high + 2; ++y) {
    const uint32_t py = clampTo(int64_t(y0) + y - 1, height);
    for (uint32_t x = 0; x < wide + 2; ++x)
      window[(wide + 2) * y + x] = plane[size_t(stride) * py + clampTo(int64_t(x0) + x - 1, width)];
  }
}

void upsampleChroma420(const int32_t window[100], uint32_t centringX, uint32_t centringY, int32_t out[256]) {
  // Columns first: the ten window columns (borders included, so the
  // horizontal pass has its neighbours) become sixteen rows.
  int32_t tall[160];
  interpolateChromaColumns(window, centringY, tall);
  for (int y = 0; y < 16; ++y) interpolateChromaLine(tall + 10 * y, centringX, out + 16 * y);
}

void upsampleChroma422(const int32_t window[180], uint32_t centringX, int32_t out[256]) {
  // Row y + 1 skips the window's top border; without vertical interpolation, rows 0 and 17 go
  // unused.
  for (int y = 0; y < 16; ++y) interpolateChromaLine(window + 10 * (y + 1), centringX, out + 16 * y);
}

void jxrGatherMacroblock(int32_t* const* planes, uint32_t components, const int32_t* alpha, bool planar,
                         uint32_t chromaSlots, int32_t* out) {
  if (planar) {
    for (uint32_t c = 0; c < components; ++c) {
      const uint32_t slots = c == 1 || c == 2 ? chromaSlots : 256;
      // Components start 256 slots apart even when chroma is shorter, so the slots behind short
      // chroma keep their former contents.
      std::memcpy(out + 256 * c, planes[c], slots * sizeof(int32_t));
    }
    if (alpha) std::memcpy(out + 256 * components, alpha, 256 * sizeof(int32_t));
    return;
  }
  // Interleaving reads 256 samples from each plane and ignores `chromaSlots`, so chroma must
  // already be full size. With three components and alpha, pixel 2 fills slots 8 to 11.
  const uint32_t n = components + (alpha ? 1 : 0);
  for (uint32_t p = 0; p < 256; ++p) {
    for (uint32_t c = 0; c < components; ++c) out[n * p + c] = planes[c][p];
    if (alpha) out[n * p + components] = alpha[p];
  }
}

}  // namespace qz

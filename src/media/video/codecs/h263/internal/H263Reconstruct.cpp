// Samples from coefficients and vectors: the accurate integer inverse DCT
// (13-bit constants, two extra bits between the passes), half-sample
// prediction with residual, the copy of chroma vectors, the borders the
// prediction reads, and the deblocking filter of output pictures.

#include <cstdlib>

#include "media/video/codecs/h263/internal/H263Engine.h"

namespace qz::media {

namespace {

inline uint8_t clampByte(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// One 8-point pass over in[0], in[step], ... into out[0], out[ostep], ...
template <int Shift, typename In, typename Out, typename Store>
inline void idctPass(const In* in, int step, Out* out, int ostep, Store store) {
  // All eight inputs are loaded before anything is stored. The constants are scaled by 8192, so a
  // shift of 11 leaves the two extra bits, and 18 removes 13 + 2 plus the 3 bits of the
  // transform's own division by 8.
  const int32_t i0 = in[0], i1 = in[step], i2 = in[2 * step], i3 = in[3 * step];
  const int32_t i4 = in[4 * step], i5 = in[5 * step], i6 = in[6 * step], i7 = in[7 * step];
  int32_t z1 = (i2 + i6) * 4433;
  const int32_t tmp2 = z1 - i6 * 15137, tmp3 = z1 + i2 * 6270;
  // Multiplied rather than shifted left, as the operands may be negative.
  const int32_t tmp0 = (i0 + i4) * 8192, tmp1 = (i0 - i4) * 8192;
  const int32_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3, tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
  // The odd inputs, last first. The sums z1 to z4 must be formed from the plain values before t0
  // to t3 are scaled in place.
  int32_t t0 = i7, t1 = i5, t2 = i3, t3 = i1;
  z1 = t0 + t3;
  int32_t z2 = t1 + t2, z3 = t0 + t2, z4 = t1 + t3;
  const int32_t z5 = (z3 + z4) * 9633;
  t0 *= 2446;
  t1 *= 16819;
  t2 *= 25172;
  t3 *= 12299;
  z1 *= -7373;
  z2 *= -20995;
  z3 *= -16069;
  z4 *= -3196;
  z3 += z5;
  z4 += z5;
  t0 += z1 + z3;
  t1 += z2 + z4;
  t2 += z2 + z3;
  t3 += z1 + z4;
  constexpr int32_t round = 1 << (Shift - 1);
  // Outputs k and 7 - k share one even and one odd part, added for the first and subtracted for
  // the second.
  store(out[0], (tmp10 + t3 + round) >> Shift);
  store(out[7 * ostep], (tmp10 - t3 + round) >> Shift);
  store(out[ostep], (tmp11 + t2 + round) >> Shift);
  store(out[6 * ostep], (tmp11 - t2 + round) >> Shift);
  store(out[2 * ostep], (tmp12 + t1 + round) >> Shift);
  store(out[5 * ostep], (tmp12 - t1 + round) >> Shift);
  store(out[3 * ostep], (tmp13 + t0 + round) >> Shift);
  store(out[4 * ostep], (tmp13 - t0 + round) >> Shift);
}

// Column pass into a workspace (raster order); answers whether only the DC is set.
inline bool columnPass(const int32_t* c, int32_t* ws) {
  bool onlyDc = true;
  for (int col = 0; col < 8; col++) {
    const int32_t* in = c + col;
    if ((in[8] | in[16] | in[24] | in[32] | in[40] | in[48] | in[56]) == 0) {
      // What idctPass<11> gives for a lone first input: (DC x 8192 + 1024) >> 11 is DC x 4.
      const int32_t dc = in[0] * 4;
      for (int r = 0; r < 8; r++) ws[r * 8 + col] = dc;
      // A coefficient in the first row beyond column 0 takes this short path too, yet it varies
      // along the row, so the block is not flat. An all-zero block still answers true.
      if (col && in[0]) onlyDc = false;
      continue;
    }
    onlyDc = false;
    idctPass<11>(in, 8, ws + col, 8, [](int32_t& o, int32_t v) { o = v; });
  }
  return onlyDc;
}

template <typename Emit>
inline void rowPass(const int32_t* ws, Emit emit) {
  for (int r = 0; r < 8; r++) {
    const int32_t* e = ws + r * 8;
    int32_t out[8];
    if ((e[1] | e[2] | e[3] | e[4] | e[5] | e[6] | e[7]) == 0) {
      // Equals idctPass<18> for a lone first value, since 8192 divides out of both the rounding
      // term and the shift.
      const int32_t v = (e[0] + 16) >> 5;
      for (int i = 0; i < 8; i++) out[i] = v;
    } else {
      idctPass<18>(e, 1, out, 1, [](int32_t& o, int32_t v) { o = v; });
    }
    // `out` is reused for the next row, so `emit` must consume it before returning.
    emit(r, out);
  }
}

}  // namespace

void inverseDctIntraStore(const int32_t* coefficients, uint8_t* dst, int32_t stride) {
  int32_t ws[64];
  // The answer is not needed: rowPass already takes its short path for rows without AC terms.
  columnPass(coefficients, ws);
  rowPass(ws, [&](int r, const int32_t* out) {
    uint8_t* d = dst + int64_t(r) * stride;
    for (int i = 0; i < 8; i++) d[i] = clampByte(out[i]);
  });
}

void inverseDctToResidual(const int32_t* coefficients, int16_t* dst, int32_t stride) {
  int32_t ws[64];
  if (columnPass(coefficients, ws)) {
    // The DC alone: (DC + 4) >> 3 everywhere, as the two passes give.
    const int16_t v = int16_t((coefficients[0] + 4) >> 3);
    for (int r = 0; r < 8; r++)
      for (int i = 0; i < 8; i++) dst[r * stride + i] = v;
    return;
  }
  rowPass(ws, [&](int r, const int32_t* out) {
    int16_t* d = dst + r * stride;
    // Kept signed and not clamped to a byte, because the clamp belongs after the prediction is
    // added, in predictBlock().
    for (int i = 0; i < 8; i++) d[i] = int16_t(out[i]);
  });
}

void fillBlock(uint8_t* dst, int32_t stride, uint8_t value) {
  for (int r = 0; r < 8; r++) std::memset(dst + int64_t(r) * stride, value, 8);
}

namespace {

// One 8x8 block predicted from `ref` (the block's own position) by a
// half-sample vector, with the residual added when given.
void predictBlock(const uint8_t* ref, int32_t stride, int32_t vx, int32_t vy, uint8_t* dst, const int16_t* residual,
                  int32_t residualStride) {
  // The shift rounds down and the low bit is the half step, for negative vectors too: -3 gives
  // offset -2 plus a half, that is -1.5 samples. Nothing is clamped here, so the vector must keep
  // the block, with one more column or row for a half step, inside the picture and its border.
  const uint8_t* s = ref + int64_t(vy >> 1) * stride + (vx >> 1);
  const int hx = vx & 1, hy = vy & 1;
  uint8_t p[8];
  for (int r = 0; r < 8; r++, s += stride, dst += stride) {
    const uint8_t* s1 = s + stride;
    if (!hx && !hy) {
      for (int i = 0; i < 8; i++) p[i] = s[i];
    } else if (hx && !hy) {
      for (int i = 0; i < 8; i++) p[i] = uint8_t((s[i] + s[i + 1] + 1) >> 1);
    } else if (!hx) {
      for (int i = 0; i < 8; i++) p[i] = uint8_t((s[i] + s1[i] + 1) >> 1);
    } else {
      for (int i = 0; i < 8; i++) p[i] = uint8_t((s[i] + s[i + 1] + s1[i] + s1[i + 1] + 2) >> 2);
    }
    if (residual) {
      const int16_t* res = residual + r * residualStride;
      for (int i = 0; i < 8; i++) dst[i] = clampByte(p[i] + res[i]);
    } else {
      std::memcpy(dst, p, 8);
    }
  }
}

// Indexed by the sixteenths left over from a sum of four vectors: 0-2 round to 0, 3-13 to a half
// sample, 14-15 to a whole one.
constexpr int32_t kFourVectorRounding[16] = {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2};
// Indexed by the macroblock's quantiser; coarser quantisers allow a stronger correction, and entry
// 0 turns the filter off.
constexpr int32_t kDeblockStrength[32] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 7,
                                          7, 8, 8, 8, 9, 9, 9, 10, 10, 10, 11, 11, 11, 12, 12, 12};

}  // namespace

int32_t chromaVector(int32_t v) {
  if (v == 0) return 0;
  const int32_t a = std::abs(v);
  // Chroma has half the resolution, so a luma half step is a quarter chroma sample, and quarters
  // go to the half position: 4 gives 2, 5 gives 3, and 1, 2 and 3 all give 1. Working on the
  // magnitude keeps both directions symmetric: -5 gives -3.
  const int32_t c = (a >> 1) | ((a & 3) ? 1 : 0);
  return v < 0 ? -c : c;
}

int32_t chromaVectorOfSum(int32_t s) {
  const int32_t a = std::abs(s);
  // Whole samples count as 2 half steps. A sum of 21 is 1 whole and 5 sixteenths, so 2 + 1 = 3; a
  // sum of 30 gives 2 + 2 = 4.
  const int32_t c = 2 * (a >> 4) + kFourVectorRounding[a & 15];
  return s < 0 ? -c : c;
}

void H263DecodeEngine::predictInterMacroblock(int32_t mb, int32_t x, int32_t y, const H263Picture& ref,
                                              H263Picture& cur, int32_t coded) {
  // Eight values a macroblock: x and y for each luma block. Luma reads all four pairs whatever the
  // type, so a macroblock with a single vector must have it stored in every pair.
  const int32_t* v = vectors_ + mb * 8;
  static const int32_t kBlockX[4] = {0, 8, 0, 8}, kBlockY[4] = {0, 0, 8, 8};
  // Luma residuals lie in a 16-wide square, so the lower blocks start at 8 x 16 = 128. The two
  // 8-wide chroma blocks follow at 256 and 320.
  static const int32_t kResidual[4] = {0, 8, 128, 136};
  for (int b = 0; b < 4; b++) {
    const int64_t at = int64_t(y + kBlockY[b]) * lumaStride_ + x + kBlockX[b];
    predictBlock(ref.plane[0] + at, lumaStride_, v[b * 2], v[b * 2 + 1], cur.plane[0] + at,
                 (coded & (8 >> b)) ? residual_ + kResidual[b] : nullptr, 16);
  }
  int32_t cx, cy;
  if (types_[mb] == 2) {
    cx = chromaVectorOfSum(v[0] + v[2] + v[4] + v[6]);
    cy = chromaVectorOfSum(v[1] + v[3] + v[5] + v[7]);
  } else {
    cx = chromaVector(v[0]);
    cy = chromaVector(v[1]);
  }
  const int64_t c = int64_t(y / 2) * chromaStride_ + x / 2;
  predictBlock(ref.plane[1] + c, chromaStride_, cx, cy, cur.plane[1] + c, (coded & 0x20) ? residual_ + 256 : nullptr,
               8);
  predictBlock(ref.plane[2] + c, chromaStride_, cx, cy, cur.plane[2] + c, (coded & 0x10) ? residual_ + 320 : nullptr,
               8);
}

// The plane needs kBorder writable samples on all four sides. The side borders come first, because
// the rows copied above and below include them and so fill the corners.
void extendPlaneEdges(uint8_t* plane, int32_t width, int32_t height, int32_t stride) {
  constexpr int32_t b = H263DecodeEngine::kBorder;
  for (int32_t r = 0; r < height; r++) {
    uint8_t* row = plane + int64_t(r) * stride;
    std::memset(row - b, row[0], b);
    std::memset(row + width, row[width - 1], b);
  }
  const uint8_t* first = plane - b;
  const uint8_t* last = plane + int64_t(height - 1) * stride - b;
  for (int32_t r = 1; r <= b; r++) {
    std::memcpy(plane - int64_t(r) * stride - b, first, size_t(width + 2 * b));
    std::memcpy(plane + int64_t(height - 1 + r) * stride - b, last, size_t(width + 2 * b));
  }
}

// Works from the aligned size, so the border continues the whole coded area and not just the
// visible part. It has to run before prediction reads outside that area.
void H263DecodeEngine::extendReferenceEdges(H263Picture& ref) {
  extendPlaneEdges(ref.plane[0], alignedWidth_, alignedHeight_, lumaStride_);
  extendPlaneEdges(ref.plane[1], alignedWidth_ / 2, alignedHeight_ / 2, chromaStride_);
  extendPlaneEdges(ref.plane[2], alignedWidth_ / 2, alignedHeight_ / 2, chromaStride_);
}

// Smooths a step across the edge between b and c. At strength 4, the samples 100, 100, 108, 108
// give dd = 3 and become 101, 103, 105, 107.
void filterEdgePixels(int32_t strength, uint8_t& a, uint8_t& b, uint8_t& c, uint8_t& d) {
  const int32_t A = a, B = b, C = c, D = d;
  const int32_t dd = (A - 4 * B + 4 * C - D) / 8;
  const int32_t ad = std::abs(dd);
  // The correction grows with the step up to `strength`, then falls to 0 at twice that, so large
  // steps, likely real picture edges, stay untouched. At strength 4, a dd of 6 gives 6 - 2 x 2 = 2
  // and a dd of 8 gives 0.
  int32_t m = ad - 2 * (ad - strength > 0 ? ad - strength : 0);
  if (m < 0) m = 0;
  const int32_t d1 = dd < 0 ? -m : m;
  b = clampByte(B + d1);
  c = clampByte(C - d1);
  const int32_t ad2 = std::abs(A - D) / 4, ad1 = std::abs(d1) / 2;
  const int32_t mag = ad2 < ad1 ? ad2 : ad1;
  const int32_t d2 = A - D < 0 ? -mag : A - D > 0 ? mag : 0;
  // No clamp is needed: a and d move towards each other by at most a quarter of their difference.
  a = uint8_t(A - d2);
  d = uint8_t(D + d2);
}

void H263DecodeEngine::deblockPicture(const H263Picture& source, H263Picture& destination) {
  // With two pictures the filter works on a copy and the source keeps its unfiltered samples;
  // passing the same picture twice filters in place.
  if (&source != &destination) {
    for (int32_t r = 0; r < alignedHeight_; r++)
      std::memcpy(destination.plane[0] + int64_t(r) * lumaStride_, source.plane[0] + int64_t(r) * lumaStride_,
                  size_t(alignedWidth_));
    for (int p = 1; p < 3; p++)
      for (int32_t r = 0; r < alignedHeight_ / 2; r++)
        std::memcpy(destination.plane[p] + int64_t(r) * chromaStride_, source.plane[p] + int64_t(r) * chromaStride_,
                    size_t(alignedWidth_ / 2));
  }
  // The mask keeps the index inside the 32 entries.
  auto strengthOf = [&](int32_t mbRow, int32_t mbCol) { return kDeblockStrength[quantisers_[mbRow * mbWidth_ + mbCol] & 31]; };
  // Horizontal edges: A, B above, C, D below, in one column.
  auto horizontal = [](uint8_t* plane, int32_t stride, int32_t line, int32_t x, int32_t n, int32_t s) {
    if (!s) return;
    uint8_t* c = plane + int64_t(line) * stride + x;
    for (int32_t i = 0; i < n; i++) filterEdgePixels(s, c[i - 2 * stride], c[i - stride], c[i], c[i + stride]);
  };
  auto vertical = [](uint8_t* plane, int32_t stride, int32_t column, int32_t y, int32_t n, int32_t s) {
    if (!s) return;
    uint8_t* c = plane + int64_t(y) * stride + column;
    for (int32_t i = 0; i < n; i++, c += stride) filterEdgePixels(s, c[-2], c[-1], c[0], c[1]);
  };
  // All horizontal edges of the picture are filtered before any vertical one. The two passes
  // overlap around block corners, so swapping or interleaving them changes the output.
  for (int32_t r = 0; r < mbHeight_; r++) {
    for (int32_t c = 0; c < mbWidth_; c++) {
      // The edge inside the macroblock is luma only, since its chroma is a single 8x8 block per
      // plane.
      horizontal(destination.plane[0], lumaStride_, 16 * r + 8, 16 * c, 16, strengthOf(r, c));
      if (r + 1 < mbHeight_) {
        // An edge between two macroblocks takes the strength of the lower one, or of the right one
        // in the vertical pass. The outer edges of the picture are not filtered.
        const int32_t s = strengthOf(r + 1, c);
        horizontal(destination.plane[0], lumaStride_, 16 * r + 16, 16 * c, 16, s);
        horizontal(destination.plane[1], chromaStride_, 8 * r + 8, 8 * c, 8, s);
        horizontal(destination.plane[2], chromaStride_, 8 * r + 8, 8 * c, 8, s);
      }
    }
  }
  for (int32_t c = 0; c < mbWidth_; c++) {
    for (int32_t r = 0; r < mbHeight_; r++) {
      vertical(destination.plane[0], lumaStride_, 16 * c + 8, 16 * r, 16, strengthOf(r, c));
      if (c + 1 < mbWidth_) {
        const int32_t s = strengthOf(r, c + 1);
        vertical(destination.plane[0], lumaStride_, 16 * c + 16, 16 * r, 16, s);
        vertical(destination.plane[1], chromaStride_, 8 * c + 8, 8 * r, 8, s);
        vertical(destination.plane[2], chromaStride_, 8 * c + 8, 8 * r, 8, s);
      }
    }
  }
}

}  // namespace qz::media

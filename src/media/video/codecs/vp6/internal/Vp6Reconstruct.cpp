// Inverse transform, motion-compensated prediction and reconstruction of
// one macroblock, and the border extension of finished pictures.
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "media/video/codecs/vp6/internal/Vp6Engine.h"

namespace qz::media {

namespace {

// Turns the modes, vectors and coefficients of one macroblock into pixels, and readies finished
// pictures as references. reconstructMacroblock forms the residual of each block, gets a
// prediction from the previous or golden picture, and writes the clamped sum into current_.
// predictBlock chooses between a copy, the bilinear and the bicubic filter, working in the
// engine's work_ window when the vector leaves the bordered picture or block edges need smoothing.
// A picture must have passed through extendBorders before it serves as a reference, because
// prediction reads its border samples.
constexpr int32_t kC1 = 64277, kC2 = 60547, kC3 = 54491, kC4 = 46341, kC5 = 36410, kC6 = 25080, kC7 = 12785;

// The product in 32 bits, wrapping as the format's reference arithmetic does.
inline int32_t mul(int32_t c, int32_t x) { return int32_t(uint32_t(c) * uint32_t(x)) >> 16; }

inline uint8_t clamp255(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// One pass over eight values spaced kStep apart: 1 walks a row, 8 a column. The outputs are 32-bit
// and unrounded; the callers narrow them.
template <int kStep>
inline void transform1d(const int16_t* in, int32_t out[8]) {
  const int32_t x0 = in[0], x1 = in[kStep], x2 = in[2 * kStep], x3 = in[3 * kStep], x4 = in[4 * kStep],
                x5 = in[5 * kStep], x6 = in[6 * kStep], x7 = in[7 * kStep];
  // The odd inputs are rotated in pairs, 1 with 7 and 3 with 5. Each product is shifted down by
  // itself inside mul, so regrouping the terms would change the low bits.
  const int32_t a = mul(kC1, x1) + mul(kC7, x7);
  const int32_t b = mul(kC7, x1) - mul(kC1, x7);
  const int32_t c = mul(kC3, x3) + mul(kC5, x5);
  const int32_t d = mul(kC3, x5) - mul(kC5, x3);
  const int32_t ad = mul(kC4, a - c);
  const int32_t bd = mul(kC4, b - d);
  const int32_t cd = a + c;
  const int32_t dd = b + d;
  const int32_t e = mul(kC4, x0 + x4);
  const int32_t f = mul(kC4, x0 - x4);
  const int32_t g = mul(kC2, x2) + mul(kC6, x6);
  const int32_t h = mul(kC6, x2) - mul(kC2, x6);
  const int32_t ed = e - g;
  const int32_t gd = e + g;
  const int32_t add = f + ad;
  const int32_t bdd = bd - h;
  const int32_t fd = f - ad;
  const int32_t hd = bd + h;
  // Each pair of outputs is a sum and difference of one even and one odd term. With only x0 set,
  // all eight equal mul(kC4, x0).
  out[0] = gd + cd;
  out[1] = add + hd;
  out[2] = add - hd;
  out[3] = ed + dd;
  out[4] = ed - dd;
  out[5] = fd + bdd;
  out[6] = fd - bdd;
  out[7] = gd - cd;
}

// The same with x4 … x7 zero (their products vanish).
template <int kStep>
inline void transform1dLow(const int16_t* in, int32_t out[8]) {
  const int32_t x0 = in[0], x1 = in[kStep], x2 = in[2 * kStep], x3 = in[3 * kStep];
  const int32_t a = mul(kC1, x1);
  const int32_t b = mul(kC7, x1);
  const int32_t c = mul(kC3, x3);
  // The minus stays outside mul, as in the full form. The shift rounds down, so negating x3
  // instead could give a result one lower.
  const int32_t d = -mul(kC5, x3);
  const int32_t ad = mul(kC4, a - c);
  const int32_t bd = mul(kC4, b - d);
  const int32_t cd = a + c;
  const int32_t dd = b + d;
  // With x4 zero, e and f of the full form are equal, so e serves for both.
  const int32_t e = mul(kC4, x0);
  const int32_t g = mul(kC2, x2);
  const int32_t h = mul(kC6, x2);
  const int32_t ed = e - g;
  const int32_t gd = e + g;
  const int32_t add = e + ad;
  const int32_t bdd = bd - h;
  const int32_t fd = e - ad;
  const int32_t hd = bd + h;
  out[0] = gd + cd;
  out[1] = add + hd;
  out[2] = add - hd;
  out[3] = ed + dd;
  out[4] = ed - dd;
  out[5] = fd + bdd;
  out[6] = fd - bdd;
  out[7] = gd - cd;
}

/// The inverse transform of raster input whose non-zero values all lie in its top-left 4 x 4.
void inverseTransformLow(int16_t in[64], int16_t out[64]) {
  // Must start zeroed: rows 4 to 7 are not computed, and an empty row among the first four is
  // skipped without being written.
  int16_t rows[64] = {};
  int32_t t[8];
  for (int r = 0; r < 4; r++) {
    const int16_t* ip = in + r * 8;
    if (!(ip[0] | ip[1] | ip[2] | ip[3])) continue;
    transform1dLow<1>(ip, t);
    for (int i = 0; i < 8; i++) rows[r * 8 + i] = int16_t(t[i]);
  }
  for (int c = 0; c < 8; c++) {
    const int16_t* ip = rows + c;
    // Four rows are enough to test, as the lower four are zero.
    if (!(ip[0] | ip[8] | ip[16] | ip[24])) {
      for (int i = 0; i < 8; i++) out[i * 8 + c] = 0;
      continue;
    }
    transform1dLow<8>(ip, t);
    // The shift by 4 belongs to the second pass only and rounds to nearest. Two passes of kC4
    // halve a lone DC, so the whole transform divides it by about 32.
    for (int i = 0; i < 8; i++) out[i * 8 + c] = int16_t((t[i] + 8) >> 4);
  }
}

/// dst = clamp(base + residual) over an 8 x 8 block; `base` null means 128.
inline void addResidual(const uint8_t* base, int32_t baseStride, const int16_t* residual, uint8_t* dst,
                        int32_t dstStride) {
#if defined(__SSE2__)
  // The saturating add and the unsigned pack together clamp to 0 to 255, which matches clamp255 in
  // the scalar form.
  const __m128i zero = _mm_setzero_si128();
  for (int r = 0; r < 8; r++) {
    const __m128i res = _mm_loadu_si128(reinterpret_cast<const __m128i*>(residual + r * 8));
    const __m128i b = base ? _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + r * baseStride)),
                                               zero)
                           : _mm_set1_epi16(128);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + r * dstStride), _mm_packus_epi16(_mm_adds_epi16(b, res), zero));
  }
#else
  for (int r = 0; r < 8; r++)
    for (int c = 0; c < 8; c++)
      dst[r * dstStride + c] = clamp255((base ? base[r * baseStride + c] : 128) + residual[r * 8 + c]);
#endif
}

// A view of one plane that owns nothing. The border is the number of extra samples readable on
// each side beyond width and height.
struct Plane {
  const uint8_t* base;  ///< First visible sample.
  int32_t stride, width, height, border;
};

Plane planeOf(const Vp6FrameBuffer& f, int32_t plane) {
  // The borders 48 and 24 must agree with those extendBorders fills, since predictBlock reads that
  // far without clamping.
  if (plane == 0) return {f.y, f.lumaStride, f.width, f.height, 48};
  return {plane == 1 ? f.cb : f.cr, f.chromaStride, f.chromaWidth, f.chromaHeight, 24};
}

// Smooths a block edge lying between p[-across] and p[0], for the 12 samples along the window. The
// correction grows with the step up to t, then falls back to nothing at 2 * t, so strong steps are
// kept as picture detail. For samples 100, 100, 110, 110 and t of at least 3, v is 24 and s is 3,
// which gives 103 and 107 at the edge. A t of 0 changes nothing.
inline void edgeFilter(uint8_t* p, int32_t across, int32_t along, int32_t t) {
  for (int i = 0; i < 12; i++, p += along) {
    const int32_t v = p[-2 * across] - p[across] + 3 * (p[0] - p[-across]) + 4;
    const int32_t s = v >> 3;
    const int32_t a = std::abs(s);
    if (a >= 2 * t) continue;
    const int32_t mag = t - std::abs(a - t);
    const int32_t f = s < 0 ? -mag : mag;
    p[-across] = clamp255(p[-across] + f);
    p[0] = clamp255(p[0] - f);
  }
}

/// Variance of the 16 samples at even rows and columns.
int32_t blockVariance(const uint8_t* s, int32_t stride) {
  int32_t sum = 0, squares = 0;
  for (int y = 0; y < 8; y += 2, s += 2 * stride)
    for (int x = 0; x < 8; x += 2) {
      sum += s[x];
      squares += s[x] * s[x];
    }
  // This is (16 * squares - sum * sum) / 256, the variance in whole numbers. Eight samples of 100
  // and eight of 120 give a sum of 1760 and squares of 195200, so 25600 >> 8 = 100.
  return (16 * squares - sum * sum) >> 8;
}

#if defined(__SSE2__)
/// Eight outputs of (a s0 + b s1 + 64) >> 7; the sum stays below 32768.
inline __m128i tap2x8(const uint8_t* s0, const uint8_t* s1, __m128i a, __m128i b) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i v0 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s0)), zero);
  const __m128i v1 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s1)), zero);
  const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(v0, a), _mm_mullo_epi16(v1, b)), _mm_set1_epi16(64));
  const __m128i words = _mm_srli_epi16(sum, 7);
  return _mm_packus_epi16(words, words);
}
#endif

// Fractions are in eighths, and the two weights add up to 128. With fx = 3 they are 80 and 48, so
// neighbours 100 and 200 give (8000 + 9600 + 64) >> 7 = 138. An axis with fraction zero is
// skipped, so no sample beyond the block is read along it.
void bilinear(const uint8_t* src, int32_t stride, int32_t fx, int32_t fy, uint8_t* dst, int32_t dstStride) {
#if defined(__SSE2__)
  const __m128i ax = _mm_set1_epi16(int16_t(128 - 16 * fx)), bx = _mm_set1_epi16(int16_t(16 * fx));
  const __m128i ay = _mm_set1_epi16(int16_t(128 - 16 * fy)), by = _mm_set1_epi16(int16_t(16 * fy));
  if (!fy) {
    for (int y = 0; y < 8; y++, src += stride, dst += dstStride)
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), tap2x8(src, src + 1, ax, bx));
    return;
  }
  if (!fx) {
    for (int y = 0; y < 8; y++, src += stride, dst += dstStride)
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), tap2x8(src, src + stride, ay, by));
    return;
  }
  // Nine rows, because the vertical pass needs the row below the last one. The first pass already
  // rounds to bytes; keeping more precision here would change the output.
  alignas(16) uint8_t rows[9 * 8];
  for (int y = 0; y < 9; y++, src += stride)
    _mm_storel_epi64(reinterpret_cast<__m128i*>(rows + y * 8), tap2x8(src, src + 1, ax, bx));
  for (int y = 0; y < 8; y++, dst += dstStride)
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), tap2x8(rows + y * 8, rows + y * 8 + 8, ay, by));
  return;
#endif
  if (!fy) {
    const int32_t a = 128 - 16 * fx, b = 16 * fx;
    for (int y = 0; y < 8; y++, src += stride, dst += dstStride)
      for (int x = 0; x < 8; x++) dst[x] = uint8_t((a * src[x] + b * src[x + 1] + 64) >> 7);
    return;
  }
  if (!fx) {
    const int32_t a = 128 - 16 * fy, b = 16 * fy;
    for (int y = 0; y < 8; y++, src += stride, dst += dstStride)
      for (int x = 0; x < 8; x++) dst[x] = uint8_t((a * src[x] + b * src[x + stride] + 64) >> 7);
    return;
  }
  uint8_t tmp[9 * 8];
  const int32_t a = 128 - 16 * fx, b = 16 * fx;
  for (int y = 0; y < 9; y++, src += stride)
    for (int x = 0; x < 8; x++) tmp[y * 8 + x] = uint8_t((a * src[x] + b * src[x + 1] + 64) >> 7);
  const int32_t c = 128 - 16 * fy, d = 16 * fy;
  for (int y = 0; y < 8; y++, dst += dstStride)
    for (int x = 0; x < 8; x++) dst[x] = uint8_t((c * tmp[y * 8 + x] + d * tmp[y * 8 + 8 + x] + 64) >> 7);
}

// Filters around the gap between s[0] and s[step], reading one sample before it and two from
// s[step] on. Clamping follows the rounding shift.
inline uint8_t tap4(const uint8_t* s, int32_t step, const int16_t* t) {
  return clamp255((t[0] * s[-step] + t[1] * s[0] + t[2] * s[step] + t[3] * s[2 * step] + 64) >> 7);
}

#if defined(__SSE2__)
/// Eight outputs of the four-tap filter over samples a, b, c, d (8 each, as 16-bit lanes): clamp((t0 a + t1 b +
/// t2 c + t3 d + 64) >> 7), in 32-bit sums as the scalar form.
inline __m128i tap4x8(__m128i a, __m128i b, __m128i c, __m128i d, __m128i t01, __m128i t23) {
  // madd multiplies 16-bit neighbours and adds each pair to 32 bits, so a is interleaved with b
  // and c with d to meet the tap pairs. The two packs at the end saturate, which does the
  // clamping.
  const __m128i round = _mm_set1_epi32(64);
  const __m128i lo = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), t01),
                                                 _mm_madd_epi16(_mm_unpacklo_epi16(c, d), t23)),
                                   round);
  const __m128i hi = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), t01),
                                                 _mm_madd_epi16(_mm_unpackhi_epi16(c, d), t23)),
                                   round);
  const __m128i words = _mm_packs_epi32(_mm_srai_epi32(lo, 7), _mm_srai_epi32(hi, 7));
  return _mm_packus_epi16(words, words);
}

inline __m128i load8(const uint8_t* p) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

// Puts t[i] in the low half and t[i + 1] in the high half of each 32-bit lane, the order in which
// tap4x8 interleaves its samples. The casts to uint16_t stop a negative low tap from spreading its
// sign over the high one.
inline __m128i tapPair(const int16_t* t, int i) {
  return _mm_set1_epi32(int32_t(uint16_t(t[i])) | int32_t(uint32_t(uint16_t(t[i + 1])) << 16));
}

/// One row of eight horizontal four-tap outputs at `s` (samples s[-1] … s[9]).
inline __m128i tapRowH(const uint8_t* s, __m128i t01, __m128i t23) {
  return tap4x8(load8(s - 1), load8(s), load8(s + 1), load8(s + 2), t01, t23);
}
#endif

// Horizontal pass first, then vertical, each left out when its flag is false. tx and ty are rows
// of four taps, picked by the fraction on that axis. The caller deals with the case where both
// flags are false by copying.
void bicubic(const uint8_t* src, int32_t stride, const int16_t* tx, const int16_t* ty, bool hx, bool hy, uint8_t* dst,
             int32_t dstStride) {
#if defined(__SSE2__)
  const __m128i x01 = tapPair(tx, 0), x23 = tapPair(tx, 2), y01 = tapPair(ty, 0), y23 = tapPair(ty, 2);
  if (!hy) {
    for (int y = 0; y < 8; y++, src += stride, dst += dstStride)
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), tapRowH(src, x01, x23));
    return;
  }
  if (!hx) {
    for (int y = 0; y < 8; y++, src += stride, dst += dstStride)
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), tap4x8(load8(src - stride), load8(src), load8(src + stride),
                                                               load8(src + 2 * stride), y01, y23));
    return;
  }
  // The vertical taps reach one row up and two down, so eight output rows need eleven filtered
  // ones. src steps back a row first.
  alignas(16) uint8_t rows[11 * 8];
  src -= stride;
  for (int y = 0; y < 11; y++, src += stride)
    _mm_storel_epi64(reinterpret_cast<__m128i*>(rows + y * 8), tapRowH(src, x01, x23));
  for (int y = 0; y < 8; y++, dst += dstStride) {
    // The block's own first row is the second one stored, hence the offset of 8.
    const uint8_t* t = rows + 8 + y * 8;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), tap4x8(load8(t - 8), load8(t), load8(t + 8), load8(t + 16), y01, y23));
  }
  return;
#endif
  if (!hy) {
    for (int y = 0; y < 8; y++, src += stride, dst += dstStride)
      for (int x = 0; x < 8; x++) dst[x] = tap4(src + x, 1, tx);
    return;
  }
  if (!hx) {
    for (int y = 0; y < 8; y++, src += stride, dst += dstStride)
      for (int x = 0; x < 8; x++) dst[x] = tap4(src + x, stride, ty);
    return;
  }
  uint8_t tmp[11 * 8];
  src -= stride;
  for (int y = 0; y < 11; y++, src += stride)
    for (int x = 0; x < 8; x++) tmp[y * 8 + x] = tap4(src + x, 1, tx);
  for (int y = 0; y < 8; y++, dst += dstStride)
    for (int x = 0; x < 8; x++) dst[x] = tap4(tmp + 8 + y * 8 + x, 8, ty);
}

}  // namespace

// Writes the 8 x 8 prediction for the block at x, y to dst. Vectors are in quarter samples for
// luma and eighths for chroma, so the same vector moves chroma half as many samples. The work_
// window is overwritten by each call that needs it.
void Vp6Reconstruct::predictBlock(Vp6DecodeEngine& e, const Vp6FrameBuffer& ref, int32_t plane, int32_t x, int32_t y,
                                  int32_t vx, int32_t vy, uint8_t* dst, int32_t dstStride) {
  const int32_t shift = plane ? 3 : 2, mask = plane ? 7 : 3;
  // The whole part is rounded toward zero while the fraction is a plain mask, and the step back
  // before filtering reconciles them. For luma vx = -5, ix is -1 and fx is 3; starting one sample
  // earlier gives -2 + 3/4 = -1.25.
  const int32_t ix = vx >= 0 ? vx >> shift : -((-vx) >> shift);
  const int32_t iy = vy >= 0 ? vy >> shift : -((-vy) >> shift);
  int32_t fx = vx & mask, fy = vy & mask;
  const Plane p = planeOf(ref, plane);
  const int32_t sx = x + ix, sy = y + iy;
  const uint8_t* src = p.base + sy * p.stride + sx;
  int32_t stride = p.stride;
  const bool filterEdges = e.profile_ != 0 && e.edgeFilter_ != 0;
  // The 12 x 12 window around the block must lie inside the bordered
  // picture; outside it the picture's edge samples stand in (as the borders
  // do), so vectors far beyond the edge never read outside the plane.
  const bool outside = sx - 2 < -p.border || sx + 10 > p.width + p.border || sy - 2 < -p.border ||
                       sy + 10 > p.height + p.border;
  // The window holds two samples before the block and two after it on each axis. The four-tap
  // filter needs exactly that: it reaches from -1 to 9 for a positive vector and from -2 to 8 for
  // a negative one.
  if (outside || filterEdges) {
    uint8_t* w = e.work_;
    if (outside) {
      for (int r = 0; r < 12; r++) {
        int32_t yy = sy - 2 + r;
        yy = yy < 0 ? 0 : yy >= p.height ? p.height - 1 : yy;
        const uint8_t* row = p.base + yy * p.stride;
        for (int c = 0; c < 12; c++) {
          int32_t xx = sx - 2 + c;
          xx = xx < 0 ? 0 : xx >= p.width ? p.width - 1 : xx;
          w[r * 16 + c] = row[xx];
        }
      }
    } else {
      // Reached only for edge filtering. The copy is needed because the filter writes in place,
      // and the reference picture must stay unchanged for other blocks.
      const uint8_t* row = src - 2 * p.stride - 2;
      for (int r = 0; r < 12; r++, row += p.stride) std::memcpy(w + r * 16, row, 12);
    }
    if (filterEdges) {
      // The mask keeps the index within 0 to 63.
      const int32_t t = kVp6EdgeLimit[e.quantiser_ & 63];
      // Finds where the reference's 8-sample block edge crosses the window, given that x and y are
      // multiples of 8. For ix = 3 the next edge lies 5 samples into the block, at column 7. When
      // ix is a multiple of 8 the block lines up with the grid and has no edge inside.
      if (ix & 7) edgeFilter(w + 2 + ((-ix) & 7), 1, 16, t);
      if (iy & 7) edgeFilter(w + (2 + ((-iy) & 7)) * 16, 16, 1, t);
    }
    src = w + 2 * 16 + 2;
    stride = 16;
  }
  // Comes after the window step, so a whole-sample vector still gets its edges filtered.
  if (!fx && !fy) {
    for (int r = 0; r < 8; r++) std::memcpy(dst + r * dstStride, src + r * stride, 8);
    return;
  }
  // Chroma and profile 0 stay bilinear. For luma in other profiles, filterMode_ 1 forces the
  // four-tap filter, 2 decides block by block, and other values stay bilinear.
  bool cubic = false;
  if (plane == 0) {
    // Quarter samples become eighths, the unit both filters use.
    fx *= 2;
    fy *= 2;
    if (e.profile_ != 0) {
      if (e.filterMode_ == 1) {
        cubic = true;
      } else if (e.filterMode_ == 2) {
        // Code 0 limits too (to 2 quarter samples), as the streams' decoders read it.
        const int32_t limit = 2 << e.maxVectorCode_;
        if (std::abs(vx) > limit || std::abs(vy) > limit)
          cubic = false;
        else if (e.varianceThreshold_ != 0)
          cubic = blockVariance(src, stride) >= e.varianceThreshold_;
        else
          cubic = true;
      }
    }
  }
  // The filter starts at the top-left of the two positions.
  const uint8_t* base = src;
  if (fx && vx < 0) base -= 1;
  if (fy && vy < 0) base -= stride;
  if (cubic) {
    // Selections above 16 share the last row used, so the table is not read past it.
    const int16_t(*taps)[4] = kVp6BicubicTaps[e.filterSelection_ > 16 ? 16 : e.filterSelection_];
    bicubic(base, stride, taps[fx], taps[fy], fx != 0, fy != 0, dst, dstStride);
  } else {
    bilinear(base, stride, fx, fy, dst, dstStride);
  }
}

// The full 8 x 8 form, rows then columns. It also clears the input, whereas inverseTransformLow
// leaves that to its caller.
void Vp6Reconstruct::inverseTransform(int16_t in[64], int16_t out[64]) {
  int16_t rows[64];
  int32_t t[8];
  for (int r = 0; r < 8; r++) {
    const int16_t* ip = in + r * 8;
    if (!(ip[0] | ip[1] | ip[2] | ip[3] | ip[4] | ip[5] | ip[6] | ip[7])) {
      // Unlike the reduced form, rows starts uninitialised here, so an empty row has to be written
      // as zeros: 16 bytes are its eight values.
      std::memset(rows + r * 8, 0, 16);
      continue;
    }
    transform1d<1>(ip, t);
    for (int i = 0; i < 8; i++) rows[r * 8 + i] = int16_t(t[i]);
  }
  for (int c = 0; c < 8; c++) {
    const int16_t* ip = rows + c;
    if (!(ip[0] | ip[8] | ip[16] | ip[24] | ip[32] | ip[40] | ip[48] | ip[56])) {
      for (int i = 0; i < 8; i++) out[i * 8 + c] = 0;
      continue;
    }
    transform1d<8>(ip, t);
    for (int i = 0; i < 8; i++) out[i * 8 + c] = int16_t((t[i] + 8) >> 4);
  }
  std::memset(in, 0, 64 * sizeof(int16_t));
}

// Expects the blocks' modes, vectors and coefficients to be set already. It leaves the
// coefficients it consumed at zero, ready for the next macroblock.
void Vp6Reconstruct::reconstructMacroblock(Vp6DecodeEngine& e, int32_t mbRow, int32_t mbCol) {
  const int32_t count = e.lumaOnly() ? 4 : 6;
  Vp6FrameBuffer& cur = e.current_;
  // A luma-only engine reads the chroma tokens too; they must not pile up.
  for (int b = count; b < 6; b++) {
    Vp6BlockContext& bc = e.blocks_[b];
    for (int32_t j = 0; j < bc.end; j++) bc.coefficients[e.scanRaster_[j]] = 0;
  }
  for (int b = 0; b < count; b++) {
    Vp6BlockContext& bc = e.blocks_[b];
    const int32_t plane = bc.plane;
    // Luma blocks 0 to 3 run left to right, then down: block 3 of the macroblock at column 2, row
    // 1 starts at x = 40, y = 24.
    const int32_t x = plane ? 8 * mbCol : 16 * mbCol + 8 * (b & 1);
    const int32_t y = plane ? 8 * mbRow : 16 * mbRow + 8 * (b >> 1);
    const Plane dp = planeOf(cur, plane);
    uint8_t* dst = const_cast<uint8_t*>(dp.base) + y * dp.stride + x;
    const int32_t mode = bc.mode;
    int16_t* residual = bc.residual;
    bool flat = false;  ///< The residual is one value everywhere (`flatValue`).
    int16_t flatValue = 0;
    // The form of the transform by the selector, as the streams' decoders
    // pick it: the full one above 10 (and for intra blocks at 1), the DC alone
    // for inter blocks at 0 or 1, else the reduced one over the top-left
    // 4 x 4 coefficients; what a form leaves out is dropped with the block.
    const int32_t selector = bc.selector;
    const bool intra = mode == 1;
    const bool full = selector > 10 || (intra && selector == 1);
    const bool dcAlone = !intra && selector <= 1;
    int16_t* raster = bc.coefficients;
    // Only the DC is scaled here; the other coefficients enter the transform as stored.
    const int32_t dcValue = int16_t(raster[0] * bc.dequant[0]);
    if (dcAlone || bc.end <= 1) {
      flat = true;
      // The two DC forms round differently and cannot be merged. For a DC of 113 the first gives
      // 128 >> 5 = 4, while the second goes through 79 and 55 to 63 >> 4 = 3, as the transform
      // itself would.
      if (dcAlone)
        flatValue = int16_t((dcValue + 15) >> 5);
      else
        flatValue = dcValue ? int16_t((mul(kC4, int16_t(mul(kC4, dcValue))) + 8) >> 4) : int16_t(0);
      // Clears every coded position, including those a DC-only block ignores, or they would leak
      // into the next block decoded here.
      for (int32_t j = 0; j < bc.end; j++) raster[e.scanRaster_[j]] = 0;
    } else if (full) {
      raster[0] = int16_t(dcValue);
      inverseTransform(raster, residual);
    } else {
      raster[0] = int16_t(dcValue);
      inverseTransformLow(raster, residual);
      for (int32_t j = 0; j < bc.end; j++) raster[e.scanRaster_[j]] = 0;
    }
    if (flat)
      for (int i = 0; i < 64; i++) residual[i] = flatValue;
    // Intra blocks have no prediction, so the residual is added to a constant 128.
    if (mode == 1) {
      addResidual(nullptr, 0, residual, dst, dp.stride);
      continue;
    }
    const bool noResidual = flat && flatValue == 0;
    const Vp6FrameBuffer& ref = vp6ModeReference(mode) == 2 ? e.golden_ : e.previous_;
    uint8_t pred[64];
    // Modes 0 and 5 have a zero vector, so the block is read at its own position without a window
    // or filter.
    if (mode == 0 || mode == 5) {
      const Plane rp = planeOf(ref, plane);
      const uint8_t* s = rp.base + y * rp.stride + x;
      if (noResidual) {
        for (int r = 0; r < 8; r++) std::memcpy(dst + r * dp.stride, s + r * rp.stride, 8);
        continue;
      }
      for (int r = 0; r < 8; r++) std::memcpy(pred + r * 8, s + r * rp.stride, 8);
    } else if (noResidual) {
      // With nothing to add, the prediction goes straight into the picture instead of through
      // pred.
      Vp6Reconstruct::predictBlock(e, ref, plane, x, y, bc.vx, bc.vy, dst, dp.stride);
      continue;
    } else {
      Vp6Reconstruct::predictBlock(e, ref, plane, x, y, bc.vx, bc.vy, pred, 8);
    }
    addResidual(pred, 8, residual, dst, dp.stride);
  }
}

namespace {
void extendPlane(uint8_t* base, int32_t stride, int32_t width, int32_t height, int32_t border) {
  // The sides come first, because the rows above and below are copied at full bordered width and
  // take their corners from them.
  for (int32_t r = 0; r < height; r++) {
    uint8_t* row = base + r * stride;
    std::memset(row - border, row[0], size_t(border));
    std::memset(row + width, row[width - 1], size_t(border));
  }
  const uint8_t* first = base - border;
  const uint8_t* last = base + (height - 1) * stride - border;
  for (int32_t r = 1; r <= border; r++) {
    std::memcpy(base - r * stride - border, first, size_t(width + 2 * border));
    std::memcpy(base + (height - 1 + r) * stride - border, last, size_t(width + 2 * border));
  }
}
}  // namespace

void Vp6Reconstruct::extendBorders(Vp6FrameBuffer& f, bool lumaOnly) {
  if (!f.y || f.width <= 0 || f.height <= 0) return;
  extendPlane(f.y, f.lumaStride, f.width, f.height, 48);
  // Only cb is tested; cr must exist whenever cb does.
  if (lumaOnly || !f.cb) return;
  extendPlane(f.cb, f.chromaStride, f.chromaWidth, f.chromaHeight, 24);
  extendPlane(f.cr, f.chromaStride, f.chromaWidth, f.chromaHeight, 24);
}

// Sizes come from the source, so the target must be at least as large, though its strides may
// differ. The pictures must not overlap. Only visible samples are copied, and the target's borders
// are rebuilt from them at the end.
void Vp6Reconstruct::copyPicture(const Vp6FrameBuffer& from, Vp6FrameBuffer& to, bool lumaOnly) {
  if (!from.y || !to.y) return;
  for (int32_t r = 0; r < from.height; r++)
    std::memcpy(to.y + r * to.lumaStride, from.y + r * from.lumaStride, size_t(from.width));
  if (!lumaOnly && from.cb && to.cb)
    for (int32_t r = 0; r < from.chromaHeight; r++) {
      std::memcpy(to.cb + r * to.chromaStride, from.cb + r * from.chromaStride, size_t(from.chromaWidth));
      std::memcpy(to.cr + r * to.chromaStride, from.cr + r * from.chromaStride, size_t(from.chromaWidth));
    }
  extendBorders(to, lumaOnly);
}

}  // namespace qz::media

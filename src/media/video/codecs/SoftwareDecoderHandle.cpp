/*
 * Converts pictures between 4:2:0 YUV and RGB in both directions, and reads single pixels or spans
 * out of a decoded YUV picture. The encoding direction, convertRgbToYuv420, stands alone on one
 * set of constant tables. The decoding direction runs through a YuvToRgbConverter: setColorSpace
 * fills its per-byte tables, then convertRows turns whole rows into ARGB with vector or scalar
 * code, while the read methods go pixel by pixel through pixelAt. Both routes take their numbers
 * from the same converter, so a change to one table or rounding step must keep the vector and
 * scalar results equal. setColorSpace rewrites those tables in place, so it must not run while
 * another thread is converting with the same object.
 */
#include "media/video/codecs/SoftwareDecoderHandle.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qz::media {

namespace {

// Shares of red and blue in luma; green's share is what remains of 1, computed in setColorSpace.
struct Weights {
  double kr, kb;
};

// Any value other than 1, 2 or 3 gets the default weights, so an unknown colour space still
// converts.
Weights weightsOf(int32_t colorSpace) {
  switch (colorSpace) {
    case 1:
      return {0.2126, 0.0722};
    case 2:
      return {0.212, 0.087};
    case 3:
      return {0.30, 0.11};
    default:
      return {0.299, 0.114};
  }
}

// floor(T / 256) of T = 128 + v x 256, T truncated towards zero.
int32_t term(double v) {
  // Adding 128 before the shift rounds to nearest. The cast drops the fraction towards zero first,
  // which matters just below zero: v = -0.502 gives -0.512, cast to 0, result 0, where a floor
  // would have given -1.
  const int32_t t = int32_t(128.0 + v * 256.0);
  return t >> 8;
}

// Halves go upwards for negative values too: -2.5 becomes -2, unlike std::round, which gives -3.
int32_t roundHalfUp(double v) { return int32_t(std::floor(v + 0.5)); }

// Does not multiply: the colour channels are capped at the alpha, which keeps the premultiplied
// rule that no channel exceeds it. With a = 0x80, a red of 0xFF becomes 0x80 and a red of 0x40
// stays. The alpha already in argb is dropped.
inline uint32_t premultiplied(uint32_t argb, uint8_t a) {
  if (a == 0) return 0;
  uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  if (r > a) r = a;
  if (g > a) g = a;
  if (b > a) b = a;
  return uint32_t(a) << 24 | r << 16 | g << 8 | b;
}

// Green keeps five bits in both layouts. Outside kRgb555 it is shifted by 6, leaving bit 5 at
// zero, so white packs as 0xFFDF.
inline uint16_t toRgb16(uint32_t argb, int32_t format) {
  const uint32_t r = (argb >> 19) & 0x1F, g = (argb >> 11) & 0x1F, b = (argb >> 3) & 0x1F;
  if (format == kRgb555) return uint16_t(r << 10 | g << 5 | b);
  return uint16_t(r << 11 | g << 6 | b);
}

// The nine RGB-to-YUV tables, k x i rounded half away from zero: made once
// (a table rewritten at every converter creation would be written while
// another thread reads it).
struct RgbToYuvTables {
  // Rows 0 to 2 are the red, green and blue parts of Y, 3 to 5 those of Cb, 6 to 8 those of Cr,
  // all scaled by 256. White gives 16763 + 32910 + 6391 = 56064, shifted to 219, and 235 once the
  // caller adds 16.
  int32_t t[9][256];
  RgbToYuvTables() {
    static const double k[9] = {65.738, 129.057, 25.064, -37.945, -74.494, 112.439, 112.439, -94.154, -18.285};
    for (int j = 0; j < 9; j++)
      for (int i = 0; i < 256; i++) t[j][i] = int32_t(std::round(k[j] * i));
  }
};

// The language makes the first call's initialisation of a local static thread-safe; afterwards the
// tables are only read.
const RgbToYuvTables& rgbToYuvTables() {
  static const RgbToYuvTables tables;
  return tables;
}

#if defined(__x86_64__)
// Sixteen pixels of each row a step on processors with 256-bit integer
// vectors: the same arithmetic as the 128-bit path, each 128-bit half
// holding eight pixels. Answers the pixels done.
#define QZ_AVX2 __attribute__((target("avx2")))

// Computes ((Y - 16) x a + c) >> 14, plus d, for sixteen pixels, with Y first clamped to 16..235.
// The constants come from the search in setColorSpace, which makes the result equal the luma
// table.
QZ_AVX2 inline __m256i avx2Luma(const uint8_t* yp, __m256i ac, __m256i low, __m256i high, __m256i d, __m256i one) {
  __m256i v = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(yp)));
  v = _mm256_sub_epi16(_mm256_min_epi16(_mm256_max_epi16(v, low), high), low);
  // Each 32-bit lane pairs v with 1 and a with c, so one multiply-add yields v x a + c. Unpack and
  // pack both work within 128-bit halves, so the pixel order comes back intact.
  const __m256i lo = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(v, one), ac), 14);
  const __m256i hi = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(v, one), ac), 14);
  return _mm256_add_epi16(_mm256_packs_epi32(lo, hi), d);
}

// Repeats each luma into four 16-bit lanes and adds the chroma terms. The alpha lane becomes luma
// + 255, which the unsigned saturating pack brings back to 255, so no separate step sets alpha.
QZ_AVX2 inline void avx2Store(uint32_t* out, __m256i l, const __m256i* terms) {
  const __m256i l2 = _mm256_unpacklo_epi16(l, l), l2h = _mm256_unpackhi_epi16(l, l);
  const __m256i p0 = _mm256_add_epi16(_mm256_unpacklo_epi32(l2, l2), terms[0]);
  const __m256i p1 = _mm256_add_epi16(_mm256_unpackhi_epi32(l2, l2), terms[1]);
  const __m256i p2 = _mm256_add_epi16(_mm256_unpacklo_epi32(l2h, l2h), terms[2]);
  const __m256i p3 = _mm256_add_epi16(_mm256_unpackhi_epi32(l2h, l2h), terms[3]);
  const __m256i a = _mm256_packus_epi16(p0, p1), b = _mm256_packus_epi16(p2, p3);
  // After packing, a holds pixels 0-3 and 8-11, b holds 4-7 and 12-15. Selector 0x20 joins the low
  // halves into pixels 0-7, and 0x31 the high halves into 8-15.
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(a, b, 0x20));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8), _mm256_permute2x128_si256(a, b, 0x31));
}

// Needs planar chroma, one sample for two pixels. The result is a multiple of 16, and the caller
// finishes the rest of the row. A null o1 means a single row, and y1 is then not read.
QZ_AVX2 int32_t convertRowsAvx2(const YuvToRgbConverter& c, int32_t la, int32_t lc, int32_t ld, const uint8_t* y0,
                                const uint8_t* y1, const uint8_t* cb, const uint8_t* cr, uint32_t* o0, uint32_t* o1,
                                int32_t width) {
  const __m256i ac = _mm256_set1_epi32(int32_t(uint32_t(uint16_t(lc)) << 16 | uint16_t(la)));
  const __m256i low = _mm256_set1_epi16(16), high = _mm256_set1_epi16(235), d = _mm256_set1_epi16(int16_t(ld));
  const __m256i one = _mm256_set1_epi16(1);
  int32_t x = 0;
  for (int32_t k = 0; x + 16 <= width; x += 16, k += 8) {
    // Register j holds pixels 2j, 2j + 1 in its low half and 8 + 2j, 9 + 2j in its high half.
    __m256i terms[4];
    for (int j = 0; j < 4; j++) {
      // An aligned load: the converter's lane tables must stay on 16-byte boundaries.
      auto lanes = [](const int16_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); };
      terms[j] = _mm256_add_epi16(_mm256_set_m128i(lanes(c.crLanes(cr[k + 4 + j])), lanes(c.crLanes(cr[k + j]))),
                                  _mm256_set_m128i(lanes(c.cbLanes(cb[k + 4 + j])), lanes(c.cbLanes(cb[k + j]))));
    }
    avx2Store(o0 + x, avx2Luma(y0 + x, ac, low, high, d, one), terms);
    if (o1) avx2Store(o1 + x, avx2Luma(y1 + x, ac, low, high, d, one), terms);
  }
  return x;
}
#endif

}  // namespace

// Fills planes of alignedWidth x alignedHeight luma bytes and a quarter of that for each chroma
// plane, repeating the edge pixels into the padding. A refused argument returns false before
// anything is written.
bool convertRgbToYuv420(const PixelTarget& source, int32_t alignedWidth, int32_t alignedHeight, uint8_t* yPlane,
                        uint8_t* cbPlane, uint8_t* crPlane) {
  const int32_t w = source.width, h = source.height;
  if ((source.format != kRgb24 && source.format != PixelTarget::kArgb32) || !source.pixels || w <= 0 || h <= 0)
    return false;
  // The aligned size must be even and hold the picture rounded up to even, because each chroma
  // sample covers a 2 x 2 block.
  if (alignedWidth < w + (w & 1) || alignedHeight < h + (h & 1) || (alignedWidth & 1) || (alignedHeight & 1))
    return false;
  const auto& T = rgbToYuvTables().t;
  const int32_t bpp = source.format == kRgb24 ? 3 : 4;
  auto pixel = [&](int32_t x, int32_t row) {
    // An odd last column or row stands for two.
    x = x < w ? x : w - 1;
    row = row < h ? row : h - 1;
    const int32_t memoryRow = source.bottomUp ? h - 1 - row : row;
    return source.pixels + int64_t(memoryRow) * source.stride + int64_t(x) * bpp;
  };
  // For w = 5 and alignedWidth = 16, pw is 6 and cw is 8: column 5 repeats column 4, columns 6 to
  // 15 copy column 5, and three chroma samples are computed, then extended to eight.
  const int32_t pw = w + (w & 1), ph = h + (h & 1), cw = alignedWidth / 2;
  for (int32_t row = 0; row < ph; row++) {
    uint8_t* out = yPlane + int64_t(row) * alignedWidth;
    for (int32_t x = 0; x < pw; x++) {
      const uint8_t* p = pixel(x, row);
      // Source bytes run blue, green, red, so p[2] pairs with the red table.
      out[x] = uint8_t(((T[0][p[2]] + T[1][p[1]] + T[2][p[0]]) >> 8) + 16);
    }
    for (int32_t x = pw; x < alignedWidth; x++) out[x] = out[pw - 1];
  }
  for (int32_t row = 0; row < ph / 2; row++) {
    uint8_t* ob = cbPlane + int64_t(row) * cw;
    uint8_t* orr = crPlane + int64_t(row) * cw;
    for (int32_t x = 0; x < pw / 2; x++) {
      const uint8_t* q[4] = {pixel(2 * x, 2 * row), pixel(2 * x + 1, 2 * row), pixel(2 * x, 2 * row + 1),
                             pixel(2 * x + 1, 2 * row + 1)};
      // The four pixels are averaged in RGB, dropping the remainder, before conversion. At an odd
      // edge pixel() returns the last column or row twice, so the divisor stays 4.
      const int32_t b = (q[0][0] + q[1][0] + q[2][0] + q[3][0]) / 4, g = (q[0][1] + q[1][1] + q[2][1] + q[3][1]) / 4,
                    r = (q[0][2] + q[1][2] + q[2][2] + q[3][2]) / 4;
      ob[x] = uint8_t(((T[3][r] + T[4][g] + T[5][b]) >> 8) + 128);
      orr[x] = uint8_t(((T[6][r] + T[7][g] + T[8][b]) >> 8) + 128);
    }
    for (int32_t x = pw / 2; x < cw; x++) ob[x] = ob[pw / 2 - 1], orr[x] = orr[pw / 2 - 1];
  }
  // The rows below are copies of the last finished row, side padding included, so this has to
  // follow the loops above.
  for (int32_t row = ph; row < alignedHeight; row++)
    std::memcpy(yPlane + int64_t(row) * alignedWidth, yPlane + int64_t(ph - 1) * alignedWidth, size_t(alignedWidth));
  for (int32_t row = ph / 2; row < alignedHeight / 2; row++) {
    std::memcpy(cbPlane + int64_t(row) * cw, cbPlane + int64_t(ph / 2 - 1) * cw, size_t(cw));
    std::memcpy(crPlane + int64_t(row) * cw, crPlane + int64_t(ph / 2 - 1) * cw, size_t(cw));
  }
  return true;
}

// Returns null when memory runs out; otherwise the caller owns the converter.
YuvToRgbConverter* YuvToRgbConverter::create(int32_t colorSpace, bool fullRange) {
  YuvToRgbConverter* c = new (std::nothrow) YuvToRgbConverter;
  if (!c) return nullptr;
  c->setColorSpace(colorSpace, fullRange);
  return c;
}

void YuvToRgbConverter::setColorSpace(int32_t colorSpace, bool fullRange) {
  // An unchanged setting keeps the existing tables and skips the rebuild.
  if (colorSpace == colorSpace_ && fullRange == fullRange_) return;
  const Weights w = weightsOf(colorSpace);
  const double kg = 1 - w.kr - w.kb;
  const int32_t offset = fullRange ? 0 : 16;
  // Limited range stretches 219 luma steps and 224 chroma steps to 255; full range leaves the
  // scale at 1.
  const double ys = fullRange ? 1.0 : 255.0 / 219.0, cs = fullRange ? 1.0 : 255.0 / 224.0;
  const double kR = (2 - 2 * w.kr) * cs, kB = (2 - 2 * w.kb) * cs;
  const double kGr = w.kr * (2 - 2 * w.kr) * cs / kg, kGb = w.kb * (2 - 2 * w.kb) * cs / kg;
  for (int32_t i = 0; i < 256; i++) {
    // Luma is clamped to 16..235, and chroma below to 112 either side of 128, whichever range is
    // set. The vector code clamps luma the same way, so both must change together.
    const int32_t l = i < 16 ? 16 : i > 235 ? 235 : i;
    luma_[i] = term((l - offset) * ys);
    const int32_t c = i - 128 < -112 ? -112 : i - 128 > 112 ? 112 : i - 128;
    crR_[i] = term(c * kR);
    crG_[i] = term(c * -kGr);
    cbG_[i] = term(c * -kGb);
    cbB_[i] = term(c * kB);
  }
  // The same factors as rounded fixed-point integers: luma scaled by 128, chroma by 64. Limited
  // range with the default weights gives 16, 149, 102, 129, 52, 25, 128.
  const int32_t k[7] = {offset,           roundHalfUp(ys * 128), roundHalfUp(kR * 64), roundHalfUp(kB * 64),
                        roundHalfUp(kGr * 64), roundHalfUp(kGb * 64), 128};
  for (int i = 0; i < 7; i++) coefficients_[i] = k[i];
  colorSpace_ = colorSpace;
  fullRange_ = fullRange;
  for (int32_t i = 0; i < 256; i++) {
    // Lanes run blue, green, red, alpha, written twice because one chroma sample serves two
    // neighbouring pixels. Only the Cr row carries the 255 for alpha, so adding a Cr and a Cb row
    // gives 255 once.
    const int16_t cr[8] = {0, int16_t(crG_[i]), int16_t(crR_[i]), 255, 0, int16_t(crG_[i]), int16_t(crR_[i]), 255};
    const int16_t cb[8] = {int16_t(cbB_[i]), int16_t(cbG_[i]), 0, 0, int16_t(cbB_[i]), int16_t(cbG_[i]), 0, 0};
    std::memcpy(crLanes_[i], cr, sizeof cr);
    std::memcpy(cbLanes_[i], cb, sizeof cb);
  }
  // The vector path computes luma with 16-bit multipliers: look for the
  // multiplier and offset that give every table entry exactly.
  lumaAffine_ = false;
  lumaD_ = luma_[16];
  const int32_t centre = int32_t(std::lround(ys * 16384));
  // Tries nine multipliers around the ideal one, 19077 for limited range. For each, every table
  // entry t at x demands t x 16384 <= x x a + c < (t + 1) x 16384; lo and hi gather the tightest
  // bounds on c over all 220 inputs.
  for (int32_t a = centre - 4; a <= centre + 4 && !lumaAffine_; a++) {
    int64_t lo = INT64_MIN, hi = INT64_MAX;
    for (int32_t x = 0; x <= 219; x++) {
      const int64_t t = luma_[x + 16] - lumaD_;
      lo = std::max<int64_t>(lo, t * 16384 - int64_t(x) * a);
      hi = std::min<int64_t>(hi, (t + 1) * 16384 - int64_t(x) * a);
    }
    // A non-empty interval means c = lo reproduces the whole table. Both a and c must also fit
    // signed 16-bit lanes, since the multiply-add reads them as such. If no candidate passes,
    // lumaAffine_ stays false.
    if (lo < hi && lo >= 0 && lo < 32768 && a > 0 && a < 32768) {
      lumaAffine_ = true;
      lumaA_ = a;
      lumaC_ = int32_t(lo);
    }
  }
}

// The handle owns its converter, so the same converter must not be shared with a second handle.
SoftwareDecoderHandle::~SoftwareDecoderHandle() { YuvToRgbConverter::destroy(converter_); }

// Zero also comes back for a null target or when there is no picture yet, so it does not prove
// that pixels were written. A target smaller than the picture is likewise left untouched by
// convertRows.
int32_t SoftwareDecoderHandle::convertToArgb(const PixelTarget* target) const {
  if (!target || !planes_.y) return 0;
  if (target->format != PixelTarget::kArgb32) return kBadTargetFormat;
  convertRows(width_, height_, planes_, alpha_, alphaStride_, *target);
  return 0;
}

void SoftwareDecoderHandle::convertRows(int32_t width, int32_t rows, const YuvPlanes& p, const uint8_t* alpha,
                                        int32_t alphaStride, const PixelTarget& target) const {
  if (!converter_ || !p.y || !p.u || !p.v || !target.pixels || width <= 0 || rows <= 0) return;
  if (target.width < width || target.height < rows) return;
  const YuvToRgbConverter& c = *converter_;
  // Cb lying one byte after Cr means both share one plane in Cr, Cb order. Pixel 5 then reads
  // offset 4 from each pointer, where separate planes would use offset 2.
  const bool interleaved = p.u == p.v + 1;
  auto rowOut = [&](int32_t r) {
    // A bottom-up target is counted from its own height, so a picture shorter than the target
    // still starts at the visual top.
    const int32_t t = target.bottomUp ? target.height - 1 - r : r;
    return reinterpret_cast<uint32_t*>(target.pixels + int64_t(t) * target.stride);
  };
  // Two luma rows share one chroma row. With an odd row count the last pass has no second row, and
  // y1 and o1 must not be used there.
  for (int32_t r = 0; r < rows; r += 2) {
    const bool pair = r + 1 < rows;
    const uint8_t* y0 = p.y + int64_t(r) * p.yStride;
    const uint8_t* y1 = y0 + p.yStride;
    const uint8_t* cb = p.u + int64_t(r / 2) * p.chromaStride;
    const uint8_t* cr = p.v + int64_t(r / 2) * p.chromaStride;
    uint32_t* o0 = rowOut(r);
    uint32_t* o1 = pair ? rowOut(r + 1) : nullptr;
    // Pictures with an alpha plane take this scalar loop for the whole row pair and skip the
    // vector code.
    if (alpha) {
      const uint8_t* a0 = alpha + int64_t(r) * alphaStride;
      const uint8_t* a1 = a0 + alphaStride;
      for (int32_t x = 0; x < width; x++) {
        const int32_t k = interleaved ? (x / 2) * 2 : x / 2;
        const uint8_t u = cb[k], v = cr[k];
        o0[x] = premultiplied(c.convert(y0[x], u, v), a0[x]);
        if (pair) o1[x] = premultiplied(c.convert(y1[x], u, v), a1[x]);
      }
      continue;
    }
    const int32_t step = interleaved ? 2 : 1;
    int32_t x = 0, k = 0;
#if defined(__SSE2__)
    int32_t la, lc, ld;
    // The vector code reads consecutive chroma bytes, so interleaved chroma goes to the scalar
    // loop below.
    if (!interleaved && c.lumaAffine(la, lc, ld)) {
      // Eight pixels of each row a step: luma by multiply-add, the chroma
      // terms from the table, sums clamped by the saturating packs.
      const __m128i ac = _mm_set1_epi32(int32_t(uint32_t(uint16_t(lc)) << 16 | uint16_t(la)));
      const __m128i lumaLow = _mm_set1_epi16(16), lumaHigh = _mm_set1_epi16(235), d = _mm_set1_epi16(int16_t(ld));
      const __m128i one = _mm_set1_epi16(1), zero = _mm_setzero_si128();
      auto lumaOf = [&](const uint8_t* yp) {
        __m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(yp)), zero);
        v = _mm_sub_epi16(_mm_min_epi16(_mm_max_epi16(v, lumaLow), lumaHigh), lumaLow);
        const __m128i lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(v, one), ac), 14);
        const __m128i hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(v, one), ac), 14);
        return _mm_add_epi16(_mm_packs_epi32(lo, hi), d);
      };
      // Pixels as four 16-bit lanes (blue, green, red, alpha), two to a register.
      auto pairs = [&](uint32_t* out, __m128i l, const __m128i* terms) {
        const __m128i l2 = _mm_unpacklo_epi16(l, l), l2h = _mm_unpackhi_epi16(l, l);
        const __m128i p0 = _mm_add_epi16(_mm_unpacklo_epi32(l2, l2), terms[0]);
        const __m128i p1 = _mm_add_epi16(_mm_unpackhi_epi32(l2, l2), terms[1]);
        const __m128i p2 = _mm_add_epi16(_mm_unpacklo_epi32(l2h, l2h), terms[2]);
        const __m128i p3 = _mm_add_epi16(_mm_unpackhi_epi32(l2h, l2h), terms[3]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(p0, p1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_packus_epi16(p2, p3));
      };
#if defined(__x86_64__)
      // The processor is asked once per process, since the answer cannot change between rows.
      static const bool avx2 = __builtin_cpu_supports("avx2");
      if (avx2) {
        x = convertRowsAvx2(c, la, lc, ld, y0, pair ? y1 : nullptr, cb, cr, o0, pair ? o1 : nullptr, width);
        k = x / 2;
      }
#endif
      // Takes up where the wider path stopped. For a width of 47 that path does 32 pixels, this
      // loop 8, the scalar loop 6, and the last pixel is done alone.
      for (; x + 8 <= width; x += 8, k += 4) {
        __m128i terms[4];
        for (int i = 0; i < 4; i++) {
          terms[i] = _mm_add_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(c.crLanes(cr[k + i]))),
                                   _mm_load_si128(reinterpret_cast<const __m128i*>(c.cbLanes(cb[k + i]))));
        }
        pairs(o0 + x, lumaOf(y0 + x), terms);
        if (pair) pairs(o1 + x, lumaOf(y1 + x), terms);
      }
    }
#endif
    for (; x + 1 < width; x += 2, k += step) {
      // These three sums serve up to four pixels, two in each row; only luma differs between them.
      const int32_t red = c.redTerm(cr[k]), green = c.greenTerm(cb[k], cr[k]), blue = c.blueTerm(cb[k]);
      auto px = [&](uint8_t yy) {
        const int32_t l = c.luma(yy);
        return 0xFF000000u | uint32_t(YuvToRgbConverter::clamp(l + red)) << 16 |
               uint32_t(YuvToRgbConverter::clamp(l + green)) << 8 | uint32_t(YuvToRgbConverter::clamp(l + blue));
      };
      o0[x] = px(y0[x]);
      o0[x + 1] = px(y0[x + 1]);
      if (pair) {
        o1[x] = px(y1[x]);
        o1[x + 1] = px(y1[x + 1]);
      }
    }
    // An odd width leaves one pixel, and k already points at its chroma sample.
    if (x < width) {
      o0[x] = c.convert(y0[x], cb[k], cr[k]);
      if (pair) o1[x] = c.convert(y1[x], cb[k], cr[k]);
    }
  }
}

// Checks no bounds and needs planes_.y and converter_ to be set; the read methods test both before
// calling. It picks chroma the way convertRows does, so both give the same colour.
uint32_t SoftwareDecoderHandle::pixelAt(int32_t x, int32_t y) const {
  const int32_t k = planes_.u == planes_.v + 1 ? (x / 2) * 2 : x / 2;
  const int64_t c = int64_t(y / 2) * planes_.chromaStride + k;
  const uint32_t argb = converter_->convert(planes_.y[int64_t(y) * planes_.yStride + x], planes_.u[c], planes_.v[c]);
  return alpha_ ? premultiplied(argb, alpha_[int64_t(y) * alphaStride_ + x]) : argb;
}

// x and y are 16.16 fixed point: 0x28000 is 2.5 and starts at column 2. The span then advances one
// whole pixel per output.
void SoftwareDecoderHandle::readArgbSpan(int32_t x, int32_t y, int32_t count, uint32_t* out) const {
  const int32_t x0 = x >> 16, y0 = y >> 16;
  if (count <= 0) return;
  // The sum is taken in 64 bits so that a large count cannot overflow. A span that leaves the
  // picture at any point is filled entirely with opaque black, including the part that lies
  // inside.
  if (planes_.y && converter_ && x0 >= 0 && y0 >= 0 && int64_t(x0) + count <= width_ && y0 < height_) {
    for (int32_t i = 0; i < count; i++) out[i] = pixelAt(x0 + i, y0);
    return;
  }
  for (int32_t i = 0; i < count; i++) out[i] = 0xFF000000u;
}

// Takes whole pixel coordinates, unlike the span method; outside the picture the result is opaque
// black.
void SoftwareDecoderHandle::readArgbPixel(int32_t x, int32_t y, uint32_t* out) const {
  *out = planes_.y && converter_ && x >= 0 && y >= 0 && x < width_ && y < height_ ? pixelAt(x, y) : 0xFF000000u;
}

// Same fixed-point start and all-or-nothing rule as readArgbSpan, with 0 as the fill.
void SoftwareDecoderHandle::readRgb16Span(int32_t x, int32_t y, int32_t count, uint16_t* out, int32_t format) const {
  const int32_t x0 = x >> 16, y0 = y >> 16;
  if (count <= 0) return;
  if (planes_.y && converter_ && x0 >= 0 && y0 >= 0 && int64_t(x0) + count <= width_ && y0 < height_) {
    for (int32_t i = 0; i < count; i++) out[i] = toRgb16(pixelAt(x0 + i, y0), format);
    return;
  }
  for (int32_t i = 0; i < count; i++) out[i] = 0;
}

// Whole pixel coordinates again, with 0 outside the picture or before one is present.
void SoftwareDecoderHandle::readRgb16Pixel(int32_t x, int32_t y, uint16_t* out, int32_t format) const {
  *out = planes_.y && converter_ && x >= 0 && y >= 0 && x < width_ && y < height_ ? toRgb16(pixelAt(x, y), format) : 0;
}

}  // namespace qz::media

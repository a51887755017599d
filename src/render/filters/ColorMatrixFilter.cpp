/*
 * Maps each pixel's channels through a matrix, independently of its neighbours, so the image keeps
 * its size. prepareMatrix chooses between three paths by setting two flags, and applyBand only
 * follows them; apply does not call it, so it has to run beforehand. apply locks both surfaces,
 * hands one band to applyInBands and unlocks when that returns.
 */
#include "render/filters/ColorMatrixFilter.h"

#include <algorithm>
#include <cmath>

#include "render/bitmap/BitmapSurface.h"
#include "render/bitmap/PremultipliedPixels.h"

namespace qz::filters {

using bitmap::kFormatOpaque;
using bitmap::kFormatPremultiplied;
using bitmap::scalePixel;
using bitmap::unpremultiplyPixel;

// Rows are five entries long, so these indices form the diagonal and the matrix starts as the
// identity. Both flags start false, which selects the float path until prepareMatrix runs.
ColorMatrixFilterRecord::ColorMatrixFilterRecord() { matrix[0] = matrix[6] = matrix[12] = matrix[18] = 1; }

void ColorMatrixFilterRecord::prepareMatrix() {
  // Cleared first, so that the return from the range test below leaves the float path selected.
  fixedReady = alphaOnly = false;
  const auto& m = matrix;
  bool others = false;
  for (int i = 0; i < 20; i++)
    if (i != 0 && i != 6 && i != 12 && i != 18 && m[i] != 0) others = true;
  if (m[0] == 1 && m[6] == 1 && m[12] == 1 && m[18] >= 0 && m[18] <= 1 && !others) {
    alphaOnly = true;
    return;
  }
  // Bounds each row's extreme sums. 255 * pos + 2048 * offset is at most 512 * (pos + 4 * offset),
  // so the limit of 32000 keeps sums near 16.4 million, well within 32 bits. Positive multipliers
  // adding up to 15.625 just fit without an offset; 16 gives 32768 and stays in float.
  for (int r = 0; r < 4; r++) {
    float pos = 0, neg = 0;
    for (int i = 0; i < 4; i++) {
      float v = m[5 * r + i] * 2048.0f;
      if (v > 0) pos += v;
      else neg += v;
    }
    float o = m[5 * r + 4];
    // NaN fails both tests' negations: keep the float path for it too.
    if (!(pos + 4 * std::max(o, 0.0f) <= 32000) || !(neg + 4 * std::min(o, 0.0f) >= -32000)) return;
  }
  for (int i = 0; i < 20; i++) fixedMatrix[i] = int32_t(std::nearbyint(m[i] * 2048.0f));
  fixedReady = true;
}

bool ColorMatrixFilterRecord::filterRect(const SRECT&, const SRECT& in, SRECT* out, int32_t, const FilterScale&) {
  *out = in;
  return true;
}

bool ColorMatrixFilterRecord::apply(BitmapSurface* source, const SRECT& sourceRect, BitmapSurface* dest,
                                    const SRECT& destRect, const SRECT& sourceBounds, const FilterScale& scale) {
  if (!source || !dest) return false;
  if (!source->lock(&sourceRect)) return false;
  if (!dest->lock(&destRect)) {
    source->unlock(true);
    return false;
  }
  FilterBand band{source, sourceRect, dest, destRect, sourceBounds, &scale, nullptr, SRECT{0, 0, 0, 0}};
  bool ok = applyInBands(*this, band, 4000);
  dest->unlock(false);
  source->unlock(true);
  return ok;
}

namespace {
// NaN (from NaN or infinite matrix values) counts as 0, never an undefined conversion.
uint32_t clampByte(double v) { return v > 0 ? uint32_t(std::min(v, 255.0)) : 0; }
}  // namespace

bool ColorMatrixFilterRecord::applyBand(const FilterBand& band) {
  BitmapSurface* src = band.source;
  BitmapSurface* dst = band.dest;
  if (!src || !dst) return false;
  SRECT s = band.sourceRect, d = band.destRect;
  if (!clipSurfaceRectPair(src, &s, dst, &d)) return true;
  const int32_t sf = src->format(), df = dst->format();
  if ((sf != kFormatOpaque && sf != kFormatPremultiplied) || (df != kFormatOpaque && df != kFormatPremultiplied))
    return false;
  const auto& m = matrix;
  auto zc = [](float v) { return clampByte(std::nearbyint(double(v))); };
  uint32_t zr = zc(m[4]), zg = zc(m[9]), zb = zc(m[14]), za = zc(m[19]);
  uint32_t zOpaque = 0xFF000000u | zr << 16 | zg << 8 | zb;
  // The answer for pixels that are all zero, where only the offsets remain. It rounds to nearest
  // on both matrix paths: an offset of 10.6 gives 11 here, where a fixed-point sum would cut it to
  // 10.
  const uint32_t Z = df == kFormatPremultiplied ? scalePixel(zOpaque, za) : zOpaque;
  if (!src->pixels() || !dst->pixels()) return true;
  const int32_t w = s.xmax - s.xmin;
  // 0.5 gives 128, and a channel of 200 becomes 200 * 128 >> 8 = 100. 1 gives 256, which leaves
  // channels unchanged.
  const int32_t k = alphaOnly ? int32_t(m[18] * 256) : 0;  // m18 lies in 0..1 on that path
  const auto& f = fixedMatrix;
  for (int32_t row = 0; row < s.ymax - s.ymin; row++) {
    const uint32_t* sr = src->row32(s.ymin + row) + s.xmin;
    uint32_t* dr = dst->row32(d.ymin + row) + d.xmin;
    for (int32_t x = 0; x < w; x++) {
      uint32_t p = sr[x];
      if (alphaOnly) {
        uint32_t out = 0;
        for (int sh = 0; sh < 32; sh += 8) out |= ((((p >> sh) & 255) * uint32_t(k)) >> 8) << sh;
        dr[x] = out;
        continue;
      }
      uint32_t u = sf == kFormatPremultiplied ? unpremultiplyPixel(p) : p;
      if (u == 0) {
        dr[x] = Z;
        continue;
      }
      int32_t R = (u >> 16) & 255, G = (u >> 8) & 255, B = u & 255, A = u >> 24;
      uint32_t red, green, blue, alpha;
      bool translucent;
      if (fixedReady) {
        // 522240 is 255 * 2048. The shift cuts fractions off while the float path rounds: red 10
        // times 0.3 is 6140 >> 11 = 2 here and 3 there.
        auto ch = [](int32_t v) -> uint32_t { return v < 0 ? 0 : v < 522240 ? uint32_t(v >> 11) : 255; };
        int32_t av = R * f[15] + G * f[16] + B * f[17] + A * f[18] + f[19];
        red = ch(R * f[0] + G * f[1] + B * f[2] + A * f[3] + f[4]);
        green = ch(R * f[5] + G * f[6] + B * f[7] + A * f[8] + f[9]);
        blue = ch(R * f[10] + G * f[11] + B * f[12] + A * f[13] + f[14]);
        alpha = ch(av);
        translucent = av < 522240;
      } else {
        auto ch = [&](int r) {
          double v = std::fma(double(A), m[5 * r + 3],
                              std::fma(double(B), m[5 * r + 2], std::fma(double(R), m[5 * r], double(G) * m[5 * r + 1])));
          return clampByte(std::nearbyint(v + m[5 * r + 4]));
        };
        red = ch(0);
        green = ch(1);
        blue = ch(2);
        alpha = ch(3);
        translucent = alpha < 255;
      }
      uint32_t opaque = 0xFF000000u | red << 16 | green << 8 | blue;
      // An opaque destination drops the computed alpha, and full alpha needs no scaling.
      dr[x] = translucent && df == kFormatPremultiplied ? scalePixel(opaque, alpha) : opaque;
    }
  }
  return true;
}

std::unique_ptr<FilterRecord> ColorMatrixFilterRecord::clone() const {
  auto r = std::make_unique<ColorMatrixFilterRecord>(*this);
  // The copy constructor takes the links along; left in place, they would point into the
  // original's chain.
  r->nextFilter = r->previousFilter = nullptr;
  return r;
}

bool ColorMatrixFilterRecord::equals(const FilterRecord& other) const {
  if (other.filterKind() != kColorMatrix) return false;
  auto& o = static_cast<const ColorMatrixFilterRecord&>(other);
  // The flags and the fixed copy derive from the matrix and are not compared. A matrix holding NaN
  // equals nothing, itself included.
  for (int i = 0; i < 20; i++)
    if (!(matrix[i] == o.matrix[i])) return false;
  return true;
}

}  // namespace qz::filters

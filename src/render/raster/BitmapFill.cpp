#include "render/raster/BitmapFill.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "render/raster/BlendModes.h"
#include "render/raster/Rgb555.h"

namespace qz {

namespace {
constexpr uint64_t kLaneMask = 0x00FF00FF00FF00FFull;

inline uint32_t texel(const BitmapSource& b, int32_t x, int32_t y) {
  if (b.rgb555) return rgb555::toArgb(reinterpret_cast<const uint16_t*>(b.pixels + int64_t(y) * b.stride)[x]);
  return reinterpret_cast<const uint32_t*>(b.pixels + int64_t(y) * b.stride)[x];
}

// 16.16 coordinate kept in range, whatever the mapping made of it.
inline int64_t fixedCoord(double v) { return v == v ? int64_t(std::clamp(v * 65536.0, -4e18, 4e18)) : 0; }

inline int32_t wrap(int64_t v, int32_t size) {
  int64_t p = int64_t(size) << 16;
  // Most coordinates already lie in the first repeat: no division for them.
  if (uint64_t(v) < uint64_t(p)) return int32_t(v);
  int64_t r = v % p;
  return int32_t(r < 0 ? r + p : r);
}
}  // namespace

namespace {
bool usable(const BitmapSource* source) {
  return source && source->pixels && source->width > 0 && source->height > 0 && source->stride >= int64_t(source->width) * (source->rgb555 ? 2 : 4);
}

// Opaque bitmaps let the rasteriser stop at them when stacking fills.
void setTransparency(FillStyle& fill, const BitmapSource* source) {
  const ColorTransformRecord& ct = fill.colorTransform;
  fill.transparent = (ct.flags && (ct.alphaMultiplier < 256 || ct.alphaOffset < 0)) || hasTranslucentTexels(*source);
}
}  // namespace

bool hasTranslucentTexels(const BitmapSource& source) {
  if (source.translucent == BitmapSource::kUnscanned) {
    source.translucent = 0;
    if (!source.rgb555 && source.pixels)
      for (int32_t y = 0; y < source.height && !source.translucent; y++) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(source.pixels + int64_t(y) * source.stride);
        for (int32_t x = 0; x < source.width; x++)
          if ((row[x] >> 24) != 255) {
            source.translucent = 1;
            break;
          }
      }
  }
  return source.translucent != 0;
}

bool preparePerspectiveBitmapFill(FillStyle& fill, const BitmapSource* source, const double p[6], const double uvt[9],
                                  bool pixelCentre) {
  fill.bitmapSource = nullptr;
  fill.bitmapExact = false;
  if (!usable(source)) return false;
  // Each of U, V and T is the plane a x + b y + c through the three corners.
  const double det = (p[2] - p[0]) * (p[5] - p[1]) - (p[4] - p[0]) * (p[3] - p[1]);
  if (!std::isfinite(det) || det == 0) return false;
  double* planes = fill.texturePlanes;
  for (int k = 0; k < 3; k++) {
    const double f0 = uvt[k], f1 = uvt[3 + k], f2 = uvt[6 + k];
    const double a = ((f1 - f0) * (p[5] - p[1]) - (f2 - f0) * (p[3] - p[1])) / det;
    const double b = ((f2 - f0) * (p[2] - p[0]) - (f1 - f0) * (p[4] - p[0])) / det;
    planes[3 * k] = a, planes[3 * k + 1] = b, planes[3 * k + 2] = f0 - a * p[0] - b * p[1];
  }
  for (int i = 0; i < 9; i++)
    if (!std::isfinite(planes[i])) return false;
  fill.bitmapPixelCentre = pixelCentre;
  fill.bitmapSource = source;
  setTransparency(fill, source);
  return true;
}

namespace {

// The 2 x 2 mean of `from` (an odd last column or row stands alone).
BitmapSource halve(const BitmapSource& from, BitmapMipChain& chain) {
  const int32_t w = (from.width + 1) / 2, h = (from.height + 1) / 2;
  chain.pixels.emplace_back(size_t(w) * size_t(h));
  std::vector<uint32_t>& out = chain.pixels.back();
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++) {
      const int32_t x0 = 2 * x, y0 = 2 * y, x1 = std::min(x0 + 1, from.width - 1), y1 = std::min(y0 + 1, from.height - 1);
      const uint64_t sum = expandPixel(texel(from, x0, y0)) + expandPixel(texel(from, x1, y0)) +
                           expandPixel(texel(from, x0, y1)) + expandPixel(texel(from, x1, y1));
      out[size_t(y) * size_t(w) + size_t(x)] = packPixel(((sum + 0x0002000200020002ull) >> 2) & kLaneMask);
    }
  chain.levels.push_back(BitmapSource{reinterpret_cast<const uint8_t*>(out.data()), w, h, w * 4});
  return chain.levels.back();
}

}  // namespace

bool prepareBitmapFill(FillStyle& fill, const BitmapSource* source, const double m[6], bool pixelCentre) {
  fill.bitmapSource = nullptr;
  fill.bitmapMips.reset();
  fill.bitmapExact = false;
  if (!usable(source)) return false;
  double det = m[0] * m[3] - m[1] * m[2];
  if (!std::isfinite(det) || det == 0 || !std::isfinite(m[4]) || !std::isfinite(m[5])) return false;
  double* g = fill.bitmapInverse;
  g[0] = m[3] / det, g[1] = -m[1] / det, g[2] = -m[2] / det, g[3] = m[0] / det;
  g[4] = -(g[0] * m[4] + g[2] * m[5]), g[5] = -(g[1] * m[4] + g[3] * m[5]);
  for (int i = 0; i < 6; i++)
    if (!std::isfinite(g[i])) return false;
  fill.bitmapPixelCentre = pixelCentre;
  setTransparency(fill, source);
  // More than two texels a pixel every way: the half-size copies, each
  // level halving the mapping, until at most two remain.
  const BitmapSource* sampled = source;
  double v = std::sqrt(std::min({g[0] * g[0] + g[2] * g[2], g[1] * g[1] + g[3] * g[3], g[2] * g[2] + g[3] * g[3],
                                 g[0] * g[0] + g[1] * g[1]}));
  if (v > 2) {
    auto chain = std::make_shared<BitmapMipChain>();
    while (v > 2 && (sampled->width > 1 || sampled->height > 1)) {
      halve(*sampled, *chain);
      sampled = &chain->levels.back();
      for (int i = 0; i < 6; i++) g[i] /= 2;
      v /= 2;
    }
    fill.bitmapMips = std::move(chain);
  }
  fill.bitmapSource = sampled;
  // Pixel for texel at a whole-texel offset: every sample lands on a texel's centre (or corner), where the
  // bilinear weights are 1, 0, 0, 0 and the box is one texel, so a texel read stands for every sampling.
  fill.bitmapExact = false;
  const double ox = g[4] + (pixelCentre ? 0.5 : 0), oy = g[5] + (pixelCentre ? 0.5 : 0);
  if (g[0] == 1 && g[1] == 0 && g[2] == 0 && g[3] == 1 && std::fabs(ox) < 1e9 && std::fabs(oy) < 1e9) {
    const double fx = std::floor(ox), fy = std::floor(oy);
    // The centre sits half a texel in: exact only where the offset lands the centre there.
    const double want = pixelCentre ? 0.5 : 0;
    if (ox - fx == want && oy - fy == want) {
      fill.bitmapExact = true;
      fill.bitmapOffsetX = int32_t(fx);
      fill.bitmapOffsetY = int32_t(fy);
    }
  }
  return true;
}

namespace {

uint64_t sampleRaw(const FillStyle& fill, int32_t x, int32_t y);

// The fill's colour transform on a premultiplied sample: an alpha-only one
// scales every lane; any other works on the straight colour.
uint64_t transformSample(const ColorTransformRecord& ct, uint64_t e) {
  const bool alphaOnly = ct.redMultiplier == 256 && ct.greenMultiplier == 256 && ct.blueMultiplier == 256 &&
                         ct.redOffset == 0 && ct.greenOffset == 0 && ct.blueOffset == 0 && ct.alphaOffset == 0;
  if (alphaOnly) {
    const uint64_t m = uint64_t(std::clamp<int32_t>(ct.alphaMultiplier, 0, 256));
    return ((e * m) >> 8) & kLaneMask;
  }
  uint32_t p = packPixel(e), a = p >> 24;
  uint32_t r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
  if (a == 0) {
    r = g = b = 0;
  } else if (a != 255) {
    r = std::min(255u, (r * 255 + a / 2) / a);
    g = std::min(255u, (g * 255 + a / 2) / a);
    b = std::min(255u, (b * 255 + a / 2) / a);
  }
  uint32_t t = ColorTransformRecord::applyToColor(ct, a << 24 | r << 16 | g << 8 | b);
  uint32_t na = t >> 24;
  auto pm = [na](uint32_t c) { return (c * na + 127) / 255; };
  return expandPixel(na << 24 | pm((t >> 16) & 255) << 16 | pm((t >> 8) & 255) << 8 | pm(t & 255));
}

}  // namespace

uint64_t transformExpanded(const ColorTransformRecord& ct, uint64_t e) { return transformSample(ct, e); }

uint64_t sampleBitmap(const FillStyle& fill, int32_t x, int32_t y) {
  const uint64_t e = sampleRaw(fill, x, y);
  return fill.colorTransform.flags ? transformSample(fill.colorTransform, e) : e;
}

namespace {
// expandPixel over n words: each byte of a word widened to a 16-bit lane, two words a step where SSE2 is there.
void expandRow(const uint32_t* from, int32_t n, uint64_t* to) {
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 2 <= n; i += 2) {
    const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_unpacklo_epi8(two, zero));
  }
#endif
  for (; i < n; i++) to[i] = expandPixel(from[i]);
}
}  // namespace

void sampleBitmapRow(const FillStyle& fill, int32_t x0, int32_t x1, int32_t y, uint64_t* out) {
  const BitmapSource* b = fill.bitmapSource;
  const double* g = fill.bitmapInverse;
  const bool smooth = !(fill.type & kBitmapNotSmoothed) && (fill.bitmapQuality & 1);
  if (b && !fill.bitmapExact && fill.kind == FillStyle::Kind::Bitmap && !b->rgb555 && !smooth && g[1] == 0 &&
      g[2] == 0) {
    // Nearest texels of an upright bitmap, any scale: one texel row, each column as sampleRaw finds it.
    const double py = y + (fill.bitmapPixelCentre ? 0.5 : 0);
    const double centre = fill.bitmapPixelCentre ? 0.5 : 0;
    const bool clamp = fill.type & kBitmapClipped;
    const int32_t w = b->width, h = b->height;
    const int64_t v = fixedCoord(g[1] * (x0 + centre) + g[3] * py + g[5]);
    const int32_t ty = clamp ? int32_t(std::clamp<int64_t>(v >> 16, 0, h - 1)) : wrap(v, h) >> 16;
    const uint32_t* row = reinterpret_cast<const uint32_t*>(b->pixels + int64_t(ty) * b->stride);
    for (int32_t x = x0; x < x1; x++) {
      const double px = x + centre;
      const int64_t u = fixedCoord(g[0] * px + g[2] * py + g[4]);
      const int32_t tx = clamp ? int32_t(std::clamp<int64_t>(u >> 16, 0, w - 1)) : wrap(u, w) >> 16;
      out[x - x0] = expandPixel(row[tx]);
    }
    if (fill.colorTransform.flags)
      for (int32_t i = 0, n = x1 - x0; i < n; i++) out[i] = transformSample(fill.colorTransform, out[i]);
    return;
  }
  const bool box = smooth && fill.bitmapPixelCentre && (fill.bitmapQuality & 4) &&
                   std::max({std::fabs(g[0]), std::fabs(g[1]), std::fabs(g[2]), std::fabs(g[3])}) > 1;
  if (b && !fill.bitmapExact && fill.kind == FillStyle::Kind::Bitmap && !b->rgb555 && smooth && !box && g[1] == 0 &&
      g[2] == 0) {
    // Bilinear texels of an upright bitmap: the two texel rows and their weight once, then each column's pair
    // and weights as sampleRaw finds them.
    const double centre = fill.bitmapPixelCentre ? 0.5 : 0;
    const double py = y + centre;
    const bool clamp = fill.type & kBitmapClipped;
    const int32_t w = b->width, h = b->height;
    int64_t v = fixedCoord(g[1] * (x0 + centre) + g[3] * py + g[5]);
    if (fill.bitmapPixelCentre) v -= 0x8000;
    int32_t ty0, ty1, fy;
    if (clamp) {
      const int64_t cv = std::clamp<int64_t>(v, 0, (int64_t(h - 1) << 16));
      ty0 = int32_t(cv >> 16), fy = int32_t(cv >> 8) & 0xff, ty1 = std::min(ty0 + 1, h - 1);
    } else {
      const int32_t wv = wrap(v, h);
      ty0 = wv >> 16, fy = (wv >> 8) & 0xff, ty1 = ty0 + 1 == h ? 0 : ty0 + 1;
    }
    const uint32_t* r0 = reinterpret_cast<const uint32_t*>(b->pixels + int64_t(ty0) * b->stride);
    const uint32_t* r1 = reinterpret_cast<const uint32_t*>(b->pixels + int64_t(ty1) * b->stride);
    for (int32_t x = x0; x < x1; x++) {
      int64_t u = fixedCoord(g[0] * (x + centre) + g[2] * py + g[4]);
      if (fill.bitmapPixelCentre) u -= 0x8000;
      int32_t tx0, tx1, fx;
      if (clamp) {
        const int64_t cu = std::clamp<int64_t>(u, 0, (int64_t(w - 1) << 16));
        tx0 = int32_t(cu >> 16), fx = int32_t(cu >> 8) & 0xff, tx1 = std::min(tx0 + 1, w - 1);
      } else {
        const int32_t wu = wrap(u, w);
        tx0 = wu >> 16, fx = (wu >> 8) & 0xff, tx1 = tx0 + 1 == w ? 0 : tx0 + 1;
      }
      const uint64_t w00 = uint64_t(((256 - fx) * (256 - fy)) >> 8), w10 = uint64_t((fx * (256 - fy)) >> 8);
      const uint64_t w01 = uint64_t(((256 - fx) * fy) >> 8), w11 = 256 - w00 - w10 - w01;
#if defined(__SSE2__)
      // The weights sum to 256, so no lane's sum passes 255 x 256: 16-bit lanes give what the 64-bit word gives.
      const __m128i zero = _mm_setzero_si128();
      const __m128i top = _mm_unpacklo_epi8(
          _mm_unpacklo_epi32(_mm_cvtsi32_si128(int32_t(r0[tx0])), _mm_cvtsi32_si128(int32_t(r0[tx1]))), zero);
      const __m128i below = _mm_unpacklo_epi8(
          _mm_unpacklo_epi32(_mm_cvtsi32_si128(int32_t(r1[tx0])), _mm_cvtsi32_si128(int32_t(r1[tx1]))), zero);
      const __m128i wTop = _mm_unpacklo_epi64(_mm_set1_epi16(int16_t(w00)), _mm_set1_epi16(int16_t(w10)));
      const __m128i wBelow = _mm_unpacklo_epi64(_mm_set1_epi16(int16_t(w01)), _mm_set1_epi16(int16_t(w11)));
      __m128i sum = _mm_add_epi16(_mm_mullo_epi16(top, wTop), _mm_mullo_epi16(below, wBelow));
      sum = _mm_srli_epi16(_mm_add_epi16(sum, _mm_srli_si128(sum, 8)), 8);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + (x - x0)), sum);
#else
      const uint64_t sum = expandPixel(r0[tx0]) * w00 + expandPixel(r0[tx1]) * w10 + expandPixel(r1[tx0]) * w01 +
                           expandPixel(r1[tx1]) * w11;
      out[x - x0] = (sum >> 8) & kLaneMask;
#endif
    }
    if (fill.colorTransform.flags)
      for (int32_t i = 0, n = x1 - x0; i < n; i++) out[i] = transformSample(fill.colorTransform, out[i]);
    return;
  }
  if (!b || !fill.bitmapExact || fill.kind != FillStyle::Kind::Bitmap || b->rgb555) {
    for (int32_t x = x0; x < x1; x++) out[x - x0] = sampleBitmap(fill, x, y);
    return;
  }
  // A texel row read in order: clamped, the columns left and right of the bitmap repeat its edge texels.
  const int32_t w = b->width, h = b->height;
  const int64_t v = int64_t(y) + fill.bitmapOffsetY;
  const bool clamp = fill.type & kBitmapClipped;
  const int32_t ty = clamp ? int32_t(std::clamp<int64_t>(v, 0, h - 1)) : int32_t(((v % h) + h) % h);
  const uint32_t* row = reinterpret_cast<const uint32_t*>(b->pixels + int64_t(ty) * b->stride);
  int64_t u = int64_t(x0) + fill.bitmapOffsetX;
  if (clamp) {
    // Left of the bitmap its first column, inside it the texels in order, right of it its last column.
    const int32_t n = x1 - x0;
    int32_t i = 0;
    for (; i < n && u < 0; i++, u++) out[i] = expandPixel(row[0]);
    const int32_t inside = int32_t(std::clamp<int64_t>(int64_t(w) - u, 0, n - i));
    expandRow(row + (inside ? u : 0), inside, out + i);
    i += inside;
    for (; i < n; i++) out[i] = expandPixel(row[w - 1]);
  } else {
    int32_t tx = int32_t(((u % w) + w) % w);
    for (int32_t i = 0, n = x1 - x0; i < n; i++) {
      out[i] = expandPixel(row[tx]);
      if (++tx == w) tx = 0;
    }
  }
  if (fill.colorTransform.flags)
    for (int32_t i = 0, n = x1 - x0; i < n; i++) out[i] = transformSample(fill.colorTransform, out[i]);
}

namespace {

// The box of texels a pixel covers, centred on its centre at (u, v) (16.16
// texels) and as wide and high as the pixel's steps through the bitmap:
// each texel weighted by how much of it the box covers, edge texels by
// their covered fraction.
uint64_t sampleBox(const FillStyle& fill, int64_t u, int64_t v) {
  const BitmapSource& b = *fill.bitmapSource;
  const double* g = fill.bitmapInverse;
  const int64_t bw = fixedCoord(std::max(std::fabs(g[0]), std::fabs(g[2])));
  const int64_t bh = fixedCoord(std::max(std::fabs(g[1]), std::fabs(g[3])));
  u -= bw / 2, v -= bh / 2;
  const bool clamp = fill.type & kBitmapClipped;
  const int64_t c0 = u >> 16, c1 = (u + bw) >> 16, r0 = v >> 16, r1 = (v + bh) >> 16;
  // A box this large is not worth summing texel by texel: its centre stands for it.
  if ((c1 - c0 + 1) * (r1 - r0 + 1) > 4096) {
    const int32_t cx = clamp ? int32_t(std::clamp<int64_t>((u + bw / 2) >> 16, 0, b.width - 1))
                             : wrap(u + bw / 2, b.width) >> 16;
    const int32_t cy = clamp ? int32_t(std::clamp<int64_t>((v + bh / 2) >> 16, 0, b.height - 1))
                             : wrap(v + bh / 2, b.height) >> 16;
    return expandPixel(texel(b, cx, cy));
  }
  auto weight = [](int64_t i, int64_t first, int64_t last, int64_t start, int64_t end) -> uint64_t {
    if (first == last) return uint64_t(std::max<int64_t>((end - start) >> 8, 1));
    if (i == first) return uint64_t(256 - ((start >> 8) & 0xff));
    if (i == last) return uint64_t((end >> 8) & 0xff);
    return 256;
  };
  auto column = [&](int64_t c) {
    return clamp ? int32_t(std::clamp<int64_t>(c, 0, b.width - 1)) : wrap(c << 16, b.width) >> 16;
  };
  auto row = [&](int64_t r) {
    return clamp ? int32_t(std::clamp<int64_t>(r, 0, b.height - 1)) : wrap(r << 16, b.height) >> 16;
  };
  uint64_t lanes[4] = {0, 0, 0, 0}, total = 0;
  for (int64_t r = r0; r <= r1; r++) {
    const uint64_t wy = weight(r, r0, r1, v, v + bh);
    if (!wy) continue;
    const int32_t y = row(r);
    for (int64_t c = c0; c <= c1; c++) {
      const uint64_t w = wy * weight(c, c0, c1, u, u + bw);
      if (!w) continue;
      const uint64_t e = expandPixel(texel(b, column(c), y));
      for (int k = 0; k < 4; k++) lanes[k] += ((e >> (16 * k)) & 0xffff) * w;
      total += w;
    }
  }
  if (!total) return expandPixel(texel(b, column(c0), row(r0)));
  uint64_t out = 0;
  for (int k = 0; k < 4; k++) out |= ((lanes[k] + total / 2) / total) << (16 * k);
  return out;
}

uint64_t sampleRaw(const FillStyle& fill, int32_t x, int32_t y) {
  const BitmapSource* b = fill.bitmapSource;
  if (!b) return 0;
  if (fill.bitmapExact && fill.kind == FillStyle::Kind::Bitmap) {
    const int64_t u = int64_t(x) + fill.bitmapOffsetX, v = int64_t(y) + fill.bitmapOffsetY;
    if (fill.type & kBitmapClipped)
      return expandPixel(texel(*b, int32_t(std::clamp<int64_t>(u, 0, b->width - 1)),
                               int32_t(std::clamp<int64_t>(v, 0, b->height - 1))));
    auto wrapIndex = [](int64_t i, int32_t n) { return int32_t(((i % n) + n) % n); };
    return expandPixel(texel(*b, wrapIndex(u, b->width), wrapIndex(v, b->height)));
  }
  const double* g = fill.bitmapInverse;
  const bool smooth = !(fill.type & kBitmapNotSmoothed) && (fill.bitmapQuality & 1),
             clamp = fill.type & kBitmapClipped;
  double px = x, py = y;
  if (fill.bitmapPixelCentre) px += 0.5, py += 0.5;
  const int32_t w = b->width, h = b->height;
  int64_t u, v;
  if (fill.kind == FillStyle::Kind::PerspectiveBitmap) {
    // Divided through by the t plane; behind the eye (t <= 0) nothing shows.
    const double* q = fill.texturePlanes;
    const double t = q[6] * px + q[7] * py + q[8];
    if (!(t > 0)) return 0;
    // Bitmap units to texels; the edges are clamped or wrapped below as for any bitmap fill.
    u = fixedCoord((q[0] * px + q[1] * py + q[2]) / t * w), v = fixedCoord((q[3] * px + q[4] * py + q[5]) / t * h);
  } else {
    u = fixedCoord(g[0] * px + g[2] * py + g[4]), v = fixedCoord(g[1] * px + g[3] * py + g[5]);
  }
  // Shrunk by more than a texel a pixel: the texels under the pixel are averaged.
  if (smooth && fill.kind == FillStyle::Kind::Bitmap && fill.bitmapPixelCentre && (fill.bitmapQuality & 4) &&
      std::max({std::fabs(g[0]), std::fabs(g[1]), std::fabs(g[2]), std::fabs(g[3])}) > 1)
    return sampleBox(fill, u, v);
  if (!smooth) {
    int32_t tx, ty;
    if (clamp) {
      tx = int32_t(std::clamp<int64_t>(u >> 16, 0, w - 1));
      ty = int32_t(std::clamp<int64_t>(v >> 16, 0, h - 1));
    } else {
      tx = wrap(u, w) >> 16;
      ty = wrap(v, h) >> 16;
    }
    return expandPixel(texel(*b, tx, ty));
  }
  // Texel centres lie half a texel in: step back so the weights are centred.
  if (fill.bitmapPixelCentre) u -= 0x8000, v -= 0x8000;
  int32_t x0, y0, x1, y1, fx, fy;
  if (clamp) {
    int64_t cu = std::clamp<int64_t>(u, 0, (int64_t(w - 1) << 16));
    int64_t cv = std::clamp<int64_t>(v, 0, (int64_t(h - 1) << 16));
    x0 = int32_t(cu >> 16), y0 = int32_t(cv >> 16);
    fx = int32_t(cu >> 8) & 0xff, fy = int32_t(cv >> 8) & 0xff;
    x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
  } else {
    int32_t wu = wrap(u, w), wv = wrap(v, h);
    x0 = wu >> 16, y0 = wv >> 16;
    fx = (wu >> 8) & 0xff, fy = (wv >> 8) & 0xff;
    x1 = x0 + 1 == w ? 0 : x0 + 1;
    y1 = y0 + 1 == h ? 0 : y0 + 1;
  }
  uint64_t w00 = uint64_t(((256 - fx) * (256 - fy)) >> 8), w10 = uint64_t((fx * (256 - fy)) >> 8);
  uint64_t w01 = uint64_t(((256 - fx) * fy) >> 8), w11 = 256 - w00 - w10 - w01;
  uint64_t sum = expandPixel(texel(*b, x0, y0)) * w00 + expandPixel(texel(*b, x1, y0)) * w10 +
                 expandPixel(texel(*b, x0, y1)) * w01 + expandPixel(texel(*b, x1, y1)) * w11;
  return (sum >> 8) & kLaneMask;
}

}  // namespace

}  // namespace qz

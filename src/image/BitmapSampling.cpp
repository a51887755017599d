/*
 * Samples bitmaps with filtering and keeps a chain of half-size levels for drawing them reduced.
 * halfSizeLevel links an empty level to its parent. Pixels come later, when buildLevel runs
 * directly or through MipLevelSource::fetch, and are averaged down from the nearest ancestor that
 * holds some or decoded from the top's tag at reduced scale. After a change to the large bitmap,
 * updateMipChain refreshes the levels that hold pixels, larger ones first, because each may be the
 * source of the next. Pixel locks are paired by hand on each path, so an early return has to
 * release what it took.
 */
#include "image/BitmapSampling.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "image/BitmapTagDecoder.h"

namespace qz {

namespace {

// Reads one pixel of format 3, 4 or 5 into separate channels. An index beyond the colour table, or
// a missing table, gives the all-zero pixel.
inline WidePixel wideAt(const uint8_t* row, int32_t format, int32_t x, const PaletteBlock* palette) {
  uint32_t p = 0;
  if (format == 3) {
    const uint8_t i = row[x];
    p = palette && i < palette->count ? palette->entries[i] : 0;
  } else if (format == 4) {
    // memcpy keeps the read valid when the row address is not aligned for the pixel type.
    uint16_t v;
    std::memcpy(&v, row + 2 * size_t(x), 2);
    return WidePixel{kExpand5[v & 31], kExpand5[(v >> 5) & 31], kExpand5[(v >> 10) & 31], 255};
  } else {
    std::memcpy(&p, row + 4 * size_t(x), 4);
  }
  return WidePixel{uint16_t(p & 0xFF), uint16_t((p >> 8) & 0xFF), uint16_t((p >> 16) & 0xFF), uint16_t(p >> 24)};
}

// Keeps a caller's lock count across a step that re-describes the level.
struct KeepLocks {
  BitmapCharacter& c;
  int32_t saved;
  explicit KeepLocks(BitmapCharacter& ch) : c(ch), saved(ch.lockCount()) {}
  // Running in the destructor puts the count back on every return path of the enclosing function.
  ~KeepLocks() { c.restoreLockCount(saved); }
};

}  // namespace

void boxDownsample(const uint8_t* src, int32_t srcRowBytes, int32_t format, uint8_t* dst, int32_t x0, int32_t x1,
                   const PaletteBlock* palette) {
  if (format < 3 || format > 5) return;
  const uint8_t* below = src + srcRowBytes;
  // On 32-bit rows the output may overwrite the source: pixel x is written at byte 4x after bytes
  // 8x to 8x+7 were read, and later pixels read further on. The mean truncates: alphas 255, 255,
  // 0, 0 give 510 >> 2 = 127.
  for (int32_t x = x0; x < x1; ++x) {
    const WidePixel a = wideAt(src, format, 2 * x, palette), b = wideAt(src, format, 2 * x + 1, palette);
    const WidePixel c = wideAt(below, format, 2 * x, palette), d = wideAt(below, format, 2 * x + 1, palette);
    const uint32_t p = uint32_t((a.a + b.a + c.a + d.a) >> 2) << 24 | uint32_t((a.r + b.r + c.r + d.r) >> 2) << 16 |
                       uint32_t((a.g + b.g + c.g + d.g) >> 2) << 8 | uint32_t((a.b + b.b + c.b + d.b) >> 2);
    std::memcpy(dst + 4 * size_t(x), &p, 4);
  }
}

WidePixel sampleFiltered(BitmapCharacter& c, int32_t x, int32_t y, const BitmapSampler& s) {
  if (!c.holdsPixels()) c.ensurePixels();
  const int32_t w = c.width(), h = c.height();
  if (w <= 0 || h <= 0) return WidePixel{0, 0, 0, 255};
  const int32_t format = c.format();
  if (format < 3 || format > 5) return WidePixel{};
  // The footprint is reduced to a box: the longer of the two steps on each axis, in 16.16 units.
  const int64_t fx = std::max(std::llabs(int64_t(s.step1x)), std::llabs(int64_t(s.step2x)));
  const int64_t fy = std::max(std::llabs(int64_t(s.step1y)), std::llabs(int64_t(s.step2y)));
  // Bilinear when the box is at most one source pixel each way, or at any reduction when a
  // transparent border was found and transparent samples count.
  if ((s.includeTransparent && c.transparentBorder) || (fx <= 0x10000 && fy <= 0x10000)) {
    int32_t cx = x < 0 ? 0 : x >> 16, cy = y < 0 ? 0 : y >> 16;
    cx = cx > w - 1 ? w - 1 : cx;
    cy = cy > h - 1 ? h - 1 : cy;
    // Left of or above the image, and in the last column or row, the neighbour is the pixel
    // itself, so edges repeat instead of blending with something outside.
    const int32_t right = x >= 0 && cx < w - 1 ? cx + 1 : cx;
    const int32_t lower = y >= 0 && cy < h - 1 ? cy + 1 : cy;
    const uint32_t ax = (uint32_t(x) >> 8) & 0xFF, ay = (uint32_t(y) >> 8) & 0xFF;
    // Weights are in 256ths. Fractions of 0.5 across and 0.25 down give ax = 128 and ay = 64, so
    // 96, 96, 32 and a remainder of 32. Taking the last as the remainder keeps the sum at exactly
    // 256 despite truncation.
    const uint32_t wtl = (256 - ay) * (256 - ax) >> 8, wtr = (256 - ay) * ax >> 8, wbl = (256 - ax) * ay >> 8;
    const uint32_t wbr = 256 - wtl - wtr - wbl;
    const WidePixel p[4] = {c.readPixel(cx, cy), c.readPixel(right, cy), c.readPixel(cx, lower),
                            c.readPixel(right, lower)};
    const uint32_t wt[4] = {wtl, wtr, wbl, wbr};
    // Two channels per multiply: blue with green, red with alpha.
    uint32_t bg = 0, ra = 0;
    for (int i = 0; i < 4; ++i) {
      // With 8-bit channels the lower sum reaches at most 255 * 256 = 65280, so it cannot carry
      // into the channel packed above it.
      bg += wt[i] * (uint32_t(p[i].b) | uint32_t(p[i].g) << 16);
      ra += wt[i] * (uint32_t(p[i].r) | uint32_t(p[i].a) << 16);
    }
    bg = (bg >> 8) & 0x00FF00FF;
    ra = (ra >> 8) & 0x00FF00FF;
    return WidePixel{uint16_t(bg & 0xFF), uint16_t(bg >> 16), uint16_t(ra & 0xFF), uint16_t(ra >> 16)};
  }
  // Area average over the footprint.
  const int64_t xe = int64_t(x) + fx, ye = int64_t(y) + fy;
  const int64_t c0 = x >> 16, c1 = xe >> 16, r0 = y >> 16, r1 = ye >> 16;
  // Coverage of the first and last column and row. From x = 1.5 with a box 2 wide, columns 1, 2
  // and 3 weigh 127, 256 and 128.
  const uint32_t fx0 = 255 - ((uint32_t(x) >> 8) & 0xFF), fx1 = uint32_t(xe >> 8) & 0xFF;
  const uint32_t fy0 = 255 - ((uint32_t(y) >> 8) & 0xFF), fy1 = uint32_t(ye >> 8) & 0xFF;
  uint64_t sw = 0, sb = 0, sg = 0, sr = 0, sa = 0;
  for (int64_t r = std::max<int64_t>(r0, 0); r <= r1 && r < h; ++r) {
    for (int64_t col = std::max<int64_t>(c0, 0); col <= std::max(c0, c1) && col < w; ++col) {
      uint32_t wgt = col == c0 ? fx0 : col == c1 ? fx1 : 256;
      if (r == r0) {
        wgt = wgt * fy0 >> 8;
      } else if (r == r1) {
        wgt = wgt * fy1 >> 8;
      }
      const WidePixel p = c.readPixel(int32_t(col), int32_t(r));
      // Skipped before its weight is added, so a transparent neighbour does not dilute the
      // average.
      if (!s.includeTransparent && p.a == 0) continue;
      sw += wgt;
      sb += uint64_t(wgt) * p.b;
      sg += uint64_t(wgt) * p.g;
      sr += uint64_t(wgt) * p.r;
      sa += uint64_t(wgt) * p.a;
    }
  }
  if (sa != 0) {
    if (sw >= 65536) return WidePixel{uint16_t(sb / sw), uint16_t(sg / sw), uint16_t(sr / sw), uint16_t(sa / sw)};
    // A 24-bit reciprocal replaces four divisions. A nonzero sa implies a nonzero sw, so the
    // divisor is valid.
    const uint64_t inv = 0x1000000 / sw;
    return WidePixel{uint16_t((sb * inv) >> 24), uint16_t((sg * inv) >> 24), uint16_t((sr * inv) >> 24),
                     uint16_t((sa * inv) >> 24)};
  }
  if (s.includeTransparent && sw != 0) return WidePixel{};
  // Reached when no sample gained weight, or when transparent samples are excluded and the rest
  // summed to zero alpha: the pixel under the start point is used.
  return c.readPixel(x >> 16, y >> 16);
}

void analyseTransparentBorder(BitmapCharacter& c) {
  if (c.borderAnalysed) return;
  c.transparentBorder = false;
  const int32_t w = c.width(), h = c.height();
  // Leaving here or for want of pixels keeps borderAnalysed false, so a later call tries again.
  if (c.format() != kBitmapArgb32 || int64_t(w) * h > 0x40000 || w <= 0 || h <= 0) return;
  c.lockPixels(false);
  const uint8_t* px = c.guardedPixels();
  if (!px) {
    c.unlockPixels();
    return;
  }
  const int32_t rb = c.rowBytes();
  auto alpha = [&](int32_t xx, int32_t yy) { return px[size_t(yy) * uint32_t(rb) + 4 * size_t(xx) + 3]; };
  bool clear = true;
  for (int32_t x = 0; x < w && clear; ++x) clear = alpha(x, 0) == 0 && alpha(x, h - 1) == 0;
  for (int32_t y = 0; y < h && clear; ++y) clear = alpha(0, y) == 0 && alpha(w - 1, y) == 0;
  c.transparentBorder = clear;
  c.borderAnalysed = true;
  c.unlockPixels();
}

BitmapCharacter* halfSizeLevel(BitmapCharacter& c, BitmapDecodeHost* host) {
  if (c.noMipChain) return nullptr;
  if (c.halfSize) return c.halfSize;
  const int32_t w = c.width(), h = c.height();
  // Both sides must be even, so that 2x2 blocks cover the parent exactly: 6x4 gives 3x2, where the
  // chain ends.
  if (w < 2 || h < 2 || (w & 1) || (h & 1)) return nullptr;
  auto* level = new BitmapCharacter;
  level->describe(kBitmapArgb32, w / 2, h / 2, nullptr, false, false);
  level->parentLevel = &c;
  level->hasAlpha = c.hasAlpha;
  // Both border fields are inherited, so a level of an analysed bitmap is not scanned again.
  level->transparentBorder = c.transparentBorder;
  level->borderAnalysed = c.borderAnalysed;
  level->setPixelSource(new MipLevelSource(host ? host->pixelCache() : nullptr, level, host));
  c.halfSize = level;
  return level;
}

void buildLevel(BitmapCharacter& level, const LevelRect* rect) {
  const int32_t lw = level.width(), lh = level.height();
  const LevelRect whole{0, lw - 1, 0, lh - 1};
  const LevelRect& rc = rect ? *rect : whole;
  const int32_t x0 = std::max(rc.xmin, 0), x1 = std::min(lw, rc.xmax + 1);
  const int32_t y0 = std::max(rc.ymin, 0), y1 = std::min(lh, rc.ymax + 1);
  BitmapCacheItem* source = level.pixelSource();
  if (x0 >= x1 || y0 >= y1) {
    if (source) source->registerWithCache();
    return;
  }
  KeepLocks keep(level);
  // The nearest ancestor that holds pixels, and how much larger it is.
  BitmapCharacter* ancestor = level.parentLevel;
  int scale = 2;
  if (!ancestor) return;
  // Each step up doubles the ratio. The walk ends at a level with pixels, a proxy or the top of
  // the chain.
  while (!ancestor->holdsPixels() && !ancestor->isProxy && ancestor->parentLevel) {
    ancestor = ancestor->parentLevel;
    scale *= 2;
  }
  if (!ancestor->holdsPixels() && !ancestor->isProxy) {
    // Nothing holds pixels: from the tag at reduced scale, never a full decode.
    if (scale <= 8) {
      if (decodeReducedFromTag(level, *ancestor, scale)) {
        if (source) source->registerWithCache();
        return;
      }
    } else {
      // For ratios of 16 and more the 1/8 level is built first, which recurses only once since its
      // own ratio is 8. A 1/32 level then continues from it with scale 32 / 8 = 4.
      BitmapCharacter* eighth = ancestor->halfSize ? ancestor->halfSize->halfSize : nullptr;
      eighth = eighth ? eighth->halfSize : nullptr;
      if (eighth) {
        buildLevel(*eighth, nullptr);
        if (eighth->holdsPixels()) {
          ancestor = eighth;
          scale /= 8;
        }
      }
    }
  }
  ancestor->lockPixels(false);
  const uint8_t* src = ancestor->guardedPixels();
  if (!src) {
    ancestor->unlockPixels();
    return;
  }
  if (!level.holdsPixels()) {
    const bool alpha = ancestor->hasAlpha;
    if (!level.allocatePixels(kBitmapArgb32, lw, lh, nullptr, false, false)) {
      ancestor->unlockPixels();
      return;
    }
    level.hasAlpha = alpha;
  }
  level.lockPixels(true);
  uint8_t* dst = level.guardedPixels();
  const int32_t srcRowBytes = ancestor->rowBytes(), srcFormat = ancestor->format();
  const int32_t dstRowBytes = level.rowBytes();
  // Limits the loop to output rows whose `scale` source rows all exist.
  const int32_t rowsAvailable = ancestor->height() / scale;
  std::vector<uint8_t> work;
  const int32_t workRow = (ancestor->width() / 2) * 4;
  if (scale > 2) {
    try {
      work.assign(size_t(workRow) * size_t(scale / 2), 0);
    } catch (const std::bad_alloc&) {
      // A null dst skips the row loop but still lets both unlocks below run.
      dst = nullptr;
    }
  }
  for (int32_t y = y0; dst && y < y1 && y < rowsAvailable; ++y) {
    uint8_t* out = dst + size_t(y) * uint32_t(dstRowBytes);
    const uint8_t* rows = src + size_t(y) * uint32_t(scale) * uint32_t(srcRowBytes);
    if (scale == 2) {
      boxDownsample(rows, srcRowBytes, srcFormat, out, x0, x1, ancestor->palette());
      continue;
    }
    const int32_t half = scale / 2;
    // At scale 8, eight source rows become four work rows, then two, then the output row. Column
    // ranges shrink alike: x0 * 4, x0 * 2, x0. Work row k is made from rows 2k and 2k + 1, so
    // nothing is overwritten before it is read.
    for (int k = 0; k < half; ++k)
      boxDownsample(rows + size_t(2 * k) * uint32_t(srcRowBytes), srcRowBytes, srcFormat,
                    work.data() + size_t(workRow) * uint32_t(k), x0 * half, x1 * half, ancestor->palette());
    for (int n = half; n > 1; n /= 2)
      for (int k = 0; k < n / 2; ++k)
        boxDownsample(work.data() + size_t(workRow) * uint32_t(2 * k), workRow, kBitmapArgb32,
                      n == 2 ? out : work.data() + size_t(workRow) * uint32_t(k), x0 * (n / 2), x1 * (n / 2),
                      nullptr);
  }
  level.unlockPixels();
  ancestor->unlockPixels();
  if (source) source->registerWithCache();
}

void updateMipChain(BitmapCharacter& c, const LevelRect& rect) {
  LevelRect r = rect;
  for (BitmapCharacter* level = c.halfSize; level; level = level->halfSize) {
    // Halved even for levels without pixels, so the rectangle stays in step with the level:
    // columns 5 to 9 become 2 to 4, then 1 to 2.
    r = LevelRect{r.xmin / 2, r.xmax / 2, r.ymin / 2, r.ymax / 2};
    if (level->holdsPixels()) buildLevel(*level, &r);
  }
}

void releaseMipChain(BitmapCharacter& c) {
  BitmapCharacter* level = c.halfSize;
  // Unlinked before the delete, so the bitmap never points at a dying level. Pointers obtained
  // from halfSizeLevel are invalid afterwards.
  c.halfSize = nullptr;
  delete level;  // each level deletes the smaller ones first
}

WidePixel srgbToLinear(WidePixel p) {
  if (p.a == 0) return p;
  const float a = float(p.a);
  auto lin = [a](uint16_t c) {
    // The curve applies to plain colour, so alpha is divided out and multiplied back; zero alpha
    // returned earlier to avoid the division. With alpha 255, 128 becomes 55.
    const float v = float(c) / a;
    const float l = v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
    return uint16_t(std::rint(a * l));
  };
  return WidePixel{lin(p.b), lin(p.g), lin(p.r), p.a};
}

WidePixel linearToSrgb(WidePixel p, int shift) {
  p.a = uint16_t((p.a >> shift) & 0xFF);
  if (p.a == 0) return p;
  // Inputs may be sums scaled by 1 << shift. With shift 2, alpha 1020 and colour 220 give alpha
  // 255 and colour 128.
  const float a = float(p.a), scale = float(1 << shift) * a;
  auto enc = [&](uint16_t c) {
    const float v = float(c) / scale;
    const float s = v <= 0.003130805f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
    return uint16_t(int32_t(std::rint(a * s)) & 0xFF);
  };
  return WidePixel{enc(p.b), enc(p.g), enc(p.r), p.a};
}

bool decodeReducedFromTag(BitmapCharacter& level, BitmapCharacter& top, int scale) {
  ArgbImage image;
  if (!decodeBitmapTagReduced(top.tagCode(), top.tagBody(), top.tagLength(), scale, &image)) return false;
  // The decode went into a separate image, so up to here a failure has left the level untouched.
  KeepLocks keep(level);
  return level.adoptPixels(std::move(image));
}

uint64_t MipLevelSource::byteSize() const {
  // Computed from the dimensions, so the answer is the same whether or not pixels are present.
  return uint64_t(uint32_t(BitmapCharacter::rowBytes(kBitmapArgb32, level_->width()))) *
         uint32_t(std::max(level_->height(), 0));
}

bool MipLevelSource::isPurgeable() const {
  // With several processors only the lock count decides; otherwise, or without a host, a proxy
  // always qualifies and other levels must also hold pixels.
  if (host_ && host_->cpuCount() > 1) return level_->lockCount() == 0;
  if (level_->isProxy) return true;
  return level_->holdsPixels() && level_->lockCount() == 0;
}

void MipLevelSource::purge() { level_->purgePixels(false); }

void MipLevelSource::fetch() {
  // A nested call during the build returns at once instead of recursing.
  if (inFetch_) return;
  inFetch_ = true;
  buildLevel(*level_, nullptr);
  inFetch_ = false;
}

}  // namespace qz

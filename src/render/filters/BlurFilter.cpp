/*
 * Blurs pixels and masks with an integer box window that slides along rows, and wraps that as a
 * filter. blurRect handles an image with two boxBlurPixels calls, into a scratch buffer and back,
 * so the second transposition undoes the first. Above it, apply works out where the result lands,
 * then either copies the source into the destination and blurs there, or blurs a padded temporary
 * and copies its middle out. filterRect, placementShift and apply all take their offsets from
 * growth, so a change there moves all three together.
 */
#include "render/filters/BlurFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "render/bitmap/BitmapSurface.h"
#include "render/driver/RenderWorkerPool.h"
#include "render/filters/internal/RowBands.h"

namespace qz::filters {

using bitmap::BitmapSurface;
using bitmap::intersectRect;
using bitmap::MemoryBitmapSurface;
using bitmap::rectEmpty;

// Splits a window of width m into 2c + 1 full taps and two partial ones. Blur 4 on a row of 100
// gives m 4, weight 16 and h 1.5, so c is 1, the end weight 8, the total 16 * 3 + 2 * 8 = 64 and
// the multiplier 262145.
std::optional<BoxKernel> boxKernelFor(int32_t rowLength, double blur) {
  double x = std::min(blur, 254.0);
  double m = std::min(x, rowLength * 0.5);
  if (!(m > 1)) return std::nullopt;  // also NaN
  // The weight shrinks as the window widens, which bounds a * m. From 64 up it is 1, so endWeight
  // floors to 0 and the partial taps vanish: width 100 becomes 99 full taps.
  uint32_t a = m < 2 ? 64 : m < 4 ? 32 : m < 8 ? 16 : m < 16 ? 8 : m < 32 ? 4 : m < 64 ? 2 : 1;
  double h = m * 0.5 - 0.5;
  BoxKernel k;
  k.tapWeight = a;
  k.fullTaps = uint32_t(std::floor(h));
  k.endWeight = uint32_t(std::floor(a * (h - k.fullTaps)));
  k.totalWeight = a * (2 * k.fullTaps + 1) + 2 * k.endWeight;
  // Rounding the reciprocal up keeps flat areas flat: rounded down, a row of 255 would come out as
  // 254 whenever the total does not divide 2^24.
  k.multiplier = uint32_t((1u << 24) / k.totalWeight) + 1;
  return k;
}

namespace {

// One pass over `n` lanes-wide pixels: in and out hold `lanes` values per
// pixel (1 for masks, 4 for ARGB). The row's end pixels repeat outward.
template <int Lanes>
void blurRow(const uint32_t* in, uint32_t* out, int32_t len, const BoxKernel& k) {
  const int32_t c = int32_t(k.fullTaps);
  const uint32_t a = k.tapWeight, d = k.endWeight;
  const uint64_t M = k.multiplier;
  auto at = [&](int32_t i, int lane) { return in[size_t(std::clamp(i, 0, len - 1)) * Lanes + lane]; };
  uint32_t w[Lanes];
  // The running sum starts with 2c + 2 taps: the full taps of pixel 0 plus the one to their left,
  // which the loop below expects to find in it.
  for (int l = 0; l < Lanes; l++) {
    w[l] = 0;
    for (int32_t i = -c - 1; i <= c; i++) w[l] += at(i, l);
  }
  for (int32_t i = 0; i < len; i++) {
    for (int l = 0; l < Lanes; l++) {
      uint32_t left = at(i - c - 1, l), right = at(i + c + 1, l);
      // w holds the left end at full weight, so a - d of it is taken off; the right end is not in
      // w yet and is added at d. With c 1, a 16 and d 8, a lone 64 in a long row of zeros spreads
      // as 8, 16, 16, 16, 8.
      uint32_t s = a * w[l] - (a - d) * left + d * right;
      out[size_t(i) * Lanes + l] = uint32_t((uint64_t(s) * M) >> 24);
      // The difference may wrap when right is below left; the unsigned addition wraps back, as the
      // true sum is never negative.
      w[l] += right - left;
    }
  }
}

// load widens a row into 32-bit lanes and store writes it out transposed. A row without a kernel
// still passes through both, because blurRect relies on the transposition even where nothing is
// blurred.
template <int Lanes, class Load, class Store>
void boxBlurRows(int32_t rowLength, int32_t rowCount, int32_t passes, double blur, Load load, Store store) {
  if (passes <= 0 || rowLength <= 0 || rowCount <= 0) return;
  std::optional<BoxKernel> k = boxKernelFor(rowLength, blur);
  auto band = [&](int32_t from, int32_t to) {
    // Allocated inside the band call, so bands running at the same time share no scratch memory.
    std::vector<uint32_t> bufA(size_t(rowLength) * Lanes), bufB(size_t(rowLength) * Lanes);
    for (int32_t r = from; r < to; r++) {
      load(r, bufA.data());
      if (k) {
        uint32_t* in = bufA.data();
        uint32_t* out = bufB.data();
        for (int32_t p = 0; p < passes; p++) {
          blurRow<Lanes>(in, out, rowLength, *k);
          std::swap(in, out);
        }
        // After the last swap, in points at the newest result for odd and even pass counts alike.
        store(r, in);
      } else {
        store(r, bufA.data());
      }
    }
  };
  // Each row is blurred on its own: the result does not depend on the band split.
  inRowBands(rowCount, rowLength, band);
}

}  // namespace

// source and dest must not overlap: storing row 0 fills a column that crosses rows still to be
// loaded.
void boxBlurMask(const uint8_t* source, int64_t sourceRowStride, uint8_t* dest, int64_t destColumnStride,
                 int32_t rowLength, int32_t rowCount, int32_t passes, double blur) {
  boxBlurRows<1>(
      rowLength, rowCount, passes, blur,
      [&](int32_t r, uint32_t* buf) {
        const uint8_t* s = source + r * sourceRowStride;
        for (int32_t i = 0; i < rowLength; i++) buf[i] = s[i];
      },
      [&](int32_t r, const uint32_t* buf) {
        for (int32_t i = 0; i < rowLength; i++) dest[r + i * destColumnStride] = uint8_t(buf[i]);
      });
}

void boxBlurPixels(const uint8_t* source, int64_t sourceRowStride, uint8_t* dest, int64_t destColumnStride,
                   int32_t rowLength, int32_t rowCount, int32_t passes, double blur) {
  boxBlurRows<4>(
      rowLength, rowCount, passes, blur,
      [&](int32_t r, uint32_t* buf) {
        const uint8_t* s = source + r * sourceRowStride;
        for (int32_t i = 0; i < rowLength; i++) {
          uint32_t p;
          std::memcpy(&p, s + size_t(i) * 4, 4);
          // Alpha takes lane 0, where the store step tests it. The lanes get equal weights, so a
          // colour no larger than its alpha stays that way.
          buf[4 * i] = p >> 24;
          buf[4 * i + 1] = (p >> 16) & 255;
          buf[4 * i + 2] = (p >> 8) & 255;
          buf[4 * i + 3] = p & 255;
        }
      },
      [&](int32_t r, const uint32_t* buf) {
        for (int32_t i = 0; i < rowLength; i++) {
          uint32_t p = buf[4 * i] == 0 ? 0 : buf[4 * i] << 24 | buf[4 * i + 1] << 16 | buf[4 * i + 2] << 8 | buf[4 * i + 3];
          std::memcpy(dest + int64_t(r) * 4 + i * destColumnStride, &p, 4);
        }
      });
}

// Half the blurred extent for each side, in pixels. A scaled size of 4 with a factor of 1 gives 5,
// and floor(5 / 2) is 2. Sizes that are not finite count as 0, and the clamp keeps the conversion
// to int64_t defined.
void BlurFilterRecord::growth(const FilterScale& scale, int64_t* gx, int64_t* gy) const {
  double f = qualityExtentFactor(quality);
  double bx = scaledBlurSize(blurX, scale.x), by = scaledBlurSize(blurY, scale.y);
  auto g = [](double v) -> int64_t {
    double r = std::floor(std::nearbyint(v) / 2);
    return std::isfinite(r) ? int64_t(std::clamp(r, -4e18, 4e18)) : 0;
  };
  *gx = g(bx * f + 1);
  *gy = g(by * f + 1);
}

// unit turns pixels into the rectangle's coordinates: growth 2 at unit 20 moves an xmin of 100 to
// 60.
bool BlurFilterRecord::filterRect(const SRECT&, const SRECT& in, SRECT* out, int32_t unit, const FilterScale& scale) {
  int64_t gx, gy;
  growth(scale, &gx, &gy);
  // Always succeeds: an edge past 32 bits saturates.
  int64_t e[4] = {int64_t(in.xmin) - gx * unit, int64_t(in.xmax) + gx * unit, int64_t(in.ymin) - gy * unit,
                  int64_t(in.ymax) + gy * unit};
  auto c = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  *out = SRECT{c(e[0]), c(e[1]), c(e[2]), c(e[3])};
  return true;
}

// The whole source area is read into the buffer before the destination is written, which is what
// lets both be one surface. Nothing is returned, so callers cannot see a failed lock or
// allocation.
void blurRect(const BlurFilterRecord& record, BitmapSurface* source, const SRECT& sourceRect, BitmapSurface* dest,
              int32_t x, int32_t y, const FilterScale& scale) {
  SRECT s = sourceRect;
  SRECT d{x, int32_t(std::min<int64_t>(int64_t(x) + (int64_t(s.xmax) - s.xmin), INT32_MAX)), y,
          int32_t(std::min<int64_t>(int64_t(y) + (int64_t(s.ymax) - s.ymin), INT32_MAX))};
  if (!clipSurfaceRectPair(source, &s, dest, &d)) return;
  if (dest->format() != bitmap::kFormatOpaque && dest->format() != bitmap::kFormatPremultiplied) return;
  double bx = scaledBlurSize(record.blurX, scale.x), by = scaledBlurSize(record.blurY, scale.y);
  if (record.quality == 0 || (bx <= 1.00001 && by <= 1.00001)) {
    copySurfaceRect(source, s, dest, d.xmin, d.ymin);
    return;
  }
  std::unique_ptr<MemoryBitmapSurface> temp;
  // The passes move channels without converting formats, so the source is first brought to the
  // destination's format. s then restarts at 0, 0 to address the temporary.
  if (source->format() != dest->format()) {
    temp = MemoryBitmapSurface::create(s.xmax - s.xmin, s.ymax - s.ymin, dest->format(), 0x100);
    if (!temp || !copySurfaceRect(source, s, temp.get(), 0, 0)) return;
    source = temp.get();
    s = SRECT{0, s.xmax - s.xmin, 0, s.ymax - s.ymin};
  }
  if (!source->lock(&s)) return;
  if (!dest->lock(&d)) {
    source->unlock(true);
    return;
  }
  const int32_t w = s.xmax - s.xmin, h = s.ymax - s.ymin;
  // Not zeroed: the first pass writes every byte of it before the second reads any. Without the memory
  // the destination keeps the copy steps' result.
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size_t(w) * size_t(h) * 4]);
  if (buffer) {
    // Rows of the source into the buffer's columns, then the buffer's rows
    // (the image's columns) back into the destination's columns.
    const uint8_t* src = reinterpret_cast<const uint8_t*>(source->row32(s.ymin) + s.xmin);
    // An area 100 wide and 50 high becomes 100 buffer rows of 50 pixels, 200 bytes each. A size
    // below 1 is raised to 1, which has no kernel, so that direction is only transposed.
    boxBlurPixels(src, source->stride(), buffer.get(), int64_t(h) * 4, w, h, record.quality, std::max(bx, 1.0));
    uint8_t* dst = reinterpret_cast<uint8_t*>(dest->row32(d.ymin) + d.xmin);
    boxBlurPixels(buffer.get(), int64_t(h) * 4, dst, dest->stride(), h, w, record.quality, std::max(by, 1.0));
  }
  dest->unlock(false);
  source->unlock(true);
}

// band.scale must be set. The result is true whatever blurRect managed to do.
bool BlurFilterRecord::applyBand(const FilterBand& band) {
  blurRect(*this, band.source, band.sourceRect, band.dest, band.destRect.xmin, band.destRect.ymin, *band.scale);
  return true;
}

void BlurFilterRecord::placementShift(const SRECT&, const FilterScale& scale, int64_t* dx, int64_t* dy) {
  growth(scale, dx, dy);
}

bool BlurFilterRecord::apply(BitmapSurface* source, const SRECT& sourceRect, BitmapSurface* dest, const SRECT& destRect,
                             const SRECT& sourceBounds, const FilterScale& scale) {
  if (!source || !dest) return false;
  int64_t gx, gy;
  growth(scale, &gx, &gy);
  // The placement: the destination rectangle moved by the growth.
  int64_t px0 = int64_t(destRect.xmin) + gx, py0 = int64_t(destRect.ymin) + gy;
  int64_t pw = int64_t(destRect.xmax) - destRect.xmin, ph = int64_t(destRect.ymax) - destRect.ymin;
  if (px0 < INT32_MIN || py0 < INT32_MIN || px0 + pw > INT32_MAX || py0 + ph > INT32_MAX) return false;
  SRECT placement = SRECT{int32_t(px0), int32_t(px0 + pw), int32_t(py0), int32_t(py0 + ph)};
  SRECT clipped = intersectRect(placement, SRECT{0, dest->width(), 0, dest->height()});
  if (rectEmpty(clipped)) return false;
  // area is the source region that maps onto the placement, pixel for pixel. With growth 2,
  // sourceRect.xmin 10 and destRect.xmin 0, area starts at 8 and the placement at 2.
  int64_t ax = int64_t(sourceRect.xmin) - gx, ay = int64_t(sourceRect.ymin) - gy;
  if (ax < INT32_MIN || ay < INT32_MIN || ax + pw > INT32_MAX || ay + ph > INT32_MAX) return false;
  SRECT area{int32_t(ax), int32_t(ax + pw), int32_t(ay), int32_t(ay + ph)};

  // Blurring in place is considered only when the placement covers the whole destination, for
  // versions below 10 as well.
  bool whole = clipped == SRECT{0, dest->width(), 0, dest->height()};
  bool inPlace = false;
  if (whole) {
    if (effectiveSwfVersion < 10) {
      inPlace = true;
    } else {
      // Parallel rendering is always on: a pool without workers (one processor) counts none idle instead
      // of turning the split off, so the strategy, and with it the edges, stay the same on one core.
      RenderWorkerPool& pool = workerPool ? *workerPool : RenderWorkerPool::shared();
      int idle = pool.acquireWorkers(15, nullptr, false);
      bool clippedAway = clipped != placement;
      int64_t srcPixels = (int64_t(sourceRect.xmax) - sourceRect.xmin) * (int64_t(sourceRect.ymax) - sourceRect.ymin);
      // With a 100 by 100 source, 3 idle workers and a scaled blurY of 4, 10000 pixels pass the
      // limit and 100 / 4 = 25 rows per share reach 4, so the temporary is chosen.
      bool wouldSplit = srcPixels > 4000 && !clippedAway &&
                        (int64_t(sourceRect.ymax) - sourceRect.ymin) / (idle + 1) >= blurY * scale.y;
      // The scaled window may span at most half the placement: blurX 4 at scale 2 gives 7 and
      // needs a width of 14.
      inPlace = (blurX - 1) * scale.x + 1 <= pw * 0.5 && (blurY - 1) * scale.y + 1 <= ph * 0.5 && !wouldSplit;
    }
  }
  lastApplyInPlace = inPlace;
  SRECT parts[4];
  if (inPlace) {
    // Where area leaves the source there is nothing to copy. Those parts are cleared before the
    // blur, which would otherwise smear the destination's old contents into the result.
    int n = rectPartsOutside(sourceBounds, area, parts);
    for (int i = 0; i < n; i++) {
      SRECT p = parts[i];
      SRECT moved{int32_t(p.xmin - ax + px0), int32_t(p.xmax - ax + px0), int32_t(p.ymin - ay + py0),
                  int32_t(p.ymax - ay + py0)};
      (void)dest->fillRect(&moved, 0);
    }
    if (!copySurfaceRect(source, intersectRect(area, sourceBounds), dest,
                         int32_t(px0 + (std::max(area.xmin, sourceBounds.xmin) - ax)),
                         int32_t(py0 + (std::max(area.ymin, sourceBounds.ymin) - ay))))
      return false;
    // Row ends repeat at the destination's own border here, while the temporary's border lies gx +
    // 1 and gy + 1 pixels further out, so the two strategies can differ near the edges.
    blurRect(*this, dest, clipped, dest, clipped.xmin, clipped.ymin, scale);
    return true;
  }
  // Temporary strategy: blur a padded copy, then take its inner part.
  SRECT padded;
  if (!growRect(area, gx + 1, gy + 1, &padded)) return false;
  auto temp = MemoryBitmapSurface::create(padded.xmax - padded.xmin, padded.ymax - padded.ymin, dest->format(), 0x100);
  if (!temp) return false;
  temp->clearRect(nullptr);
  SRECT inside = intersectRect(padded, sourceBounds);
  if (!rectEmpty(inside) &&
      !copySurfaceRect(source, inside, temp.get(), inside.xmin - padded.xmin, inside.ymin - padded.ymin))
    return false;
  blurRect(*this, temp.get(), SRECT{0, temp->width(), 0, temp->height()}, temp.get(), 0, 0, scale);
  // Skips the padding: growth 2 pads by 3, so the columns from 3 up to 3 + pw are taken.
  SRECT inner{int32_t(gx + 1), int32_t(gx + 1 + pw), int32_t(gy + 1), int32_t(gy + 1 + ph)};
  return copySurfaceRect(temp.get(), inner, dest, placement.xmin, placement.ymin);
}

// workerPool is not carried over, so the clone counts the shared pool's workers until one is set.
std::unique_ptr<FilterRecord> BlurFilterRecord::clone() const {
  auto r = std::make_unique<BlurFilterRecord>();
  r->blurX = blurX;
  r->blurY = blurY;
  r->quality = quality;
  r->effectiveSwfVersion = effectiveSwfVersion;
  return r;
}

// Only sizes and passes count; records that differ just in effectiveSwfVersion are equal.
bool BlurFilterRecord::equals(const FilterRecord& other) const {
  if (other.filterKind() != kBlur) return false;
  auto& o = static_cast<const BlurFilterRecord&>(other);
  return blurX == o.blurX && blurY == o.blurY && quality == o.quality;
}

}  // namespace qz::filters

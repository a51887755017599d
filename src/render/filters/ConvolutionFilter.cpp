#include "render/filters/ConvolutionFilter.h"

#include <algorithm>
#include <cmath>

#include "render/bitmap/BitmapSurface.h"
#include "render/bitmap/PremultipliedPixels.h"

namespace qz::filters {

using bitmap::intersectRect;
using bitmap::kFormatOpaque;
using bitmap::kFormatPremultiplied;
using bitmap::MemoryBitmapSurface;
using bitmap::rectEmpty;
using bitmap::scalePixel;
using bitmap::unpremultiplyPixel;

bool ConvolutionFilterRecord::resizeMatrix(int32_t columns, int32_t rows) {
  int64_t count = int64_t(columns) * rows;
  if (columns < 0 || rows < 0 || count > 0x3fffffff) return false;
  matrixX = columns;
  matrixY = rows;
  if (count > int64_t(matrix.size())) matrix.resize(size_t(count), 0.0f);
  return true;
}

bool ConvolutionFilterRecord::filterRect(const SRECT&, const SRECT& in, SRECT* out, int32_t unit, const FilterScale&) {
  return growRect(in, int64_t(unit) * (matrixX >> 1), int64_t(unit) * (matrixY >> 1), out);
}

bool ConvolutionFilterRecord::apply(BitmapSurface* source, const SRECT& sourceRect, BitmapSurface* dest,
                                    const SRECT& destRect, const SRECT& sourceBounds, const FilterScale& scale) {
  if (!source || !dest) return false;
  auto ok = [](int32_t f) { return f == kFormatOpaque || f == kFormatPremultiplied; };
  if (!ok(source->format()) || !ok(dest->format())) return false;
  std::unique_ptr<MemoryBitmapSurface> copy;
  if (source == dest) {
    // The kernel reads neighbours: filtering into itself reads a copy.
    int32_t ws = sourceBounds.xmax - sourceBounds.xmin, hs = sourceBounds.ymax - sourceBounds.ymin;
    copy = MemoryBitmapSurface::create(std::max(ws, 1), std::max(hs, 1), dest->format(), 0x100);
    if (!copy || !copySurfaceRect(source, SRECT{0, ws, 0, hs}, copy.get(), 0, 0)) return false;
    source = copy.get();
  }
  const int32_t hx = matrixX >> 1, hy = matrixY >> 1;
  // The placement: the destination rectangle moved by (hx, hy).
  int64_t px0 = int64_t(destRect.xmin) + hx, py0 = int64_t(destRect.ymin) + hy;
  int64_t w = int64_t(destRect.xmax) - destRect.xmin, h = int64_t(destRect.ymax) - destRect.ymin;
  if (px0 + w > INT32_MAX || py0 + h > INT32_MAX) return false;
  SRECT placement = SRECT{int32_t(px0), int32_t(px0 + w), int32_t(py0), int32_t(py0 + h)};
  SRECT clipped = intersectRect(placement, SRECT{0, dest->width(), 0, dest->height()});
  if (rectEmpty(clipped)) return true;
  int64_t sx0 = sourceRect.xmin, sy0 = sourceRect.ymin;
  if (sx0 + w > INT32_MAX || sy0 + h > INT32_MAX || sx0 - hx < INT32_MIN || sy0 - hy < INT32_MIN) return false;
  SRECT work{int32_t(sx0), int32_t(sx0 + w), int32_t(sy0), int32_t(sy0 + h)};
  if (matrixX == 0 || matrixY == 0) return copySurfaceRect(source, work, dest, clipped.xmin, clipped.ymin);
  // Follow the clip onto the source rectangle, then move it to the kernels' corner.
  work.xmin += clipped.xmin - placement.xmin;
  work.ymin += clipped.ymin - placement.ymin;
  work.xmax = work.xmin + (clipped.xmax - clipped.xmin);
  work.ymax = work.ymin + (clipped.ymax - clipped.ymin);
  work.xmin -= hx;
  work.xmax -= hx;
  work.ymin -= hy;
  work.ymax -= hy;
  SRECT lockSrc = SRECT{0, source->width(), 0, source->height()};
  if (!source->lock(&lockSrc)) return false;
  if (!dest->lock(&clipped)) {
    source->unlock(true);
    return false;
  }
  FilterBand band{source, work, dest, clipped, sourceBounds, &scale, nullptr, SRECT{0, 0, 0, 0}};
  bool result = applyInBands(*this, band, 4000);
  dest->unlock(false);
  source->unlock(true);
  return result;
}

bool ConvolutionFilterRecord::applyBand(const FilterBand& band) {
  BitmapSurface* src = band.source;
  BitmapSurface* dst = band.dest;
  if (!src || !dst || !src->pixels() || !dst->pixels()) return false;
  const SRECT& S = band.sourceRect;
  const SRECT& D = band.destRect;
  const int32_t ws = std::min(band.sourceBounds.xmax - band.sourceBounds.xmin, src->width());
  const int32_t hs = std::min(band.sourceBounds.ymax - band.sourceBounds.ymin, src->height());
  if (ws <= 0 || hs <= 0) return true;
  const bool srcPremul = src->format() == kFormatPremultiplied;
  const bool dstPremul = dst->format() == kFormatPremultiplied;
  const float q = divisor == 0 ? 1.0f : 1.0f / divisor;
  const float e = bias - 0.499f;
  const int32_t count = matrixX * matrixY;
  auto fetch = [&](int64_t x, int64_t y) -> uint32_t {
    if (clamp) {
      x = std::clamp<int64_t>(x, 0, ws - 1);
      y = std::clamp<int64_t>(y, 0, hs - 1);
    } else if (x < 0 || y < 0 || x >= ws || y >= hs) {
      return edgeColor;
    }
    uint32_t p = src->row32(int32_t(y))[x];
    return srcPremul ? unpremultiplyPixel(p) : p;
  };
  auto channel = [&](float sum) {
    float v = std::nearbyintf(std::fmaf(sum, q, e));
    return v > 0 ? uint32_t(std::min(v, 255.0f)) : 0u;  // NaN gives 0
  };
  for (int32_t i = 0; i < D.ymax - D.ymin; i++) {
    uint32_t* dr = dst->row32(D.ymin + i) + D.xmin;
    for (int32_t k = 0; k < D.xmax - D.xmin; k++) {
      int64_t cx = int64_t(S.xmin) + k, cy = int64_t(S.ymin) + i;
      int64_t x0 = cx - matrixX / 2, y0 = cy - matrixY / 2;
      float sa = 0, sr = 0, sg = 0, sb = 0;
      for (int32_t r = 0; r < matrixY; r++) {
        for (int32_t c = 0; c < matrixX; c++) {
          int32_t idx = r * matrixX + c;
          float wgt = idx < count ? matrix[size_t(idx)] : 0;
          if (wgt == 0) continue;
          uint32_t p = fetch(x0 + c, y0 + r);
          sa += wgt * float(p >> 24);
          sr += wgt * float((p >> 16) & 255);
          sg += wgt * float((p >> 8) & 255);
          sb += wgt * float(p & 255);
        }
      }
      uint32_t opaque = 0xFF000000u | channel(sr) << 16 | channel(sg) << 8 | channel(sb);
      if (!dstPremul) {
        dr[k] = opaque;
        continue;
      }
      uint32_t alpha = preserveAlpha ? fetch(cx, cy) >> 24 : channel(sa);
      dr[k] = alpha == 255 ? opaque : scalePixel(opaque, alpha);
    }
  }
  return true;
}

std::unique_ptr<FilterRecord> ConvolutionFilterRecord::clone() const {
  auto r = std::make_unique<ConvolutionFilterRecord>(*this);
  r->nextFilter = r->previousFilter = nullptr;
  return r;
}

bool ConvolutionFilterRecord::equals(const FilterRecord& other) const {
  if (other.filterKind() != kConvolution) return false;
  auto& o = static_cast<const ConvolutionFilterRecord&>(other);
  if (matrixX != o.matrixX || matrixY != o.matrixY || matrix.size() != o.matrix.size() || divisor != o.divisor ||
      bias != o.bias || preserveAlpha != o.preserveAlpha || clamp != o.clamp || edgeColor != o.edgeColor)
    return false;
  for (size_t i = 0; i < matrix.size(); i++)
    if (!(matrix[i] == o.matrix[i])) return false;
  return true;
}

}  // namespace qz::filters

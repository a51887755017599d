/*
 * Replaces each pixel by a weighted sum of the pixels around it, scaled and offset. apply does the
 * geometry: it clips the destination, moves the matching source rectangle by half a kernel, locks
 * both surfaces and passes one band to applyInBands. applyBand computes the pixels from a ring of
 * converted rows and hands kernels too large for it to applyBandPlain. Both must yield equal
 * pixels, so a change to rounding, edges or summing order in one belongs in the other too.
 */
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

// Storage only grows, and weights keep their index rather than their place: going from 3 columns
// to 2, entry 3 moves from row 1, column 0 to row 1, column 1. A refused size changes nothing.
bool ConvolutionFilterRecord::resizeMatrix(int32_t columns, int32_t rows) {
  int64_t count = int64_t(columns) * rows;
  if (columns < 0 || rows < 0 || count > 0x3fffffff) return false;
  matrixX = columns;
  matrixY = rows;
  if (count > int64_t(matrix.size())) matrix.resize(size_t(count), 0.0f);
  return true;
}

// Each side grows by half the kernel, rounded down: 3 columns add 1 pixel, 4 or 5 add 2, each
// multiplied by unit.
bool ConvolutionFilterRecord::filterRect(const SRECT&, const SRECT& in, SRECT* out, int32_t unit, const FilterScale&) {
  return growRect(in, int64_t(unit) * (matrixX >> 1), int64_t(unit) * (matrixY >> 1), out);
}

// The same shift apply uses as hx and hy, in pixels, so no unit enters.
void ConvolutionFilterRecord::placementShift(const SRECT&, const FilterScale&, int64_t* dx, int64_t* dy) {
  *dx = matrixX >> 1;
  *dy = matrixY >> 1;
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
    // Copied from 0, 0, so coordinates in sourceRect mean the same in the copy. Empty bounds still
    // ask for a surface of 1 by 1.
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
  // A result wholly outside the destination counts as done, not as a failure.
  if (rectEmpty(clipped)) return true;
  int64_t sx0 = sourceRect.xmin, sy0 = sourceRect.ymin;
  // Checked before narrowing: work starts at sx0, sy0 and later moves back by hx, hy, so both
  // positions have to fit in 32 bits.
  if (sx0 + w > INT32_MAX || sy0 + h > INT32_MAX || sx0 - hx < INT32_MIN || sy0 - hy < INT32_MIN) return false;
  SRECT work{int32_t(sx0), int32_t(sx0 + w), int32_t(sy0), int32_t(sy0 + h)};
  // Without columns or rows there are no weights to sum, so the pixels are copied instead.
  if (matrixX == 0 || matrixY == 0) return copySurfaceRect(source, work, dest, clipped.xmin, clipped.ymin);
  // Follow the clip onto the source rectangle, then move it to the kernels' corner.
  work.xmin += clipped.xmin - placement.xmin;
  work.ymin += clipped.ymin - placement.ymin;
  work.xmax = work.xmin + (clipped.xmax - clipped.xmin);
  work.ymax = work.ymin + (clipped.ymax - clipped.ymin);
  // With sourceRect.xmin 10, destRect.xmin 0 and 3 columns, the placement starts at 1 and work at
  // 9, so destination column 1 is centred on source column 9.
  work.xmin -= hx;
  work.xmax -= hx;
  work.ymin -= hy;
  work.ymax -= hy;
  // The whole source is locked, not just work, because taps reach past work's edges.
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

namespace {

// Four lanes of one straight pixel (A, R, G, B) as floats: the same four sums
// the plain path keeps in scalars, so each lane does its exact operations.
typedef float Lanes __attribute__((vector_size(16)));

// Applies to each band's own ring: 32 MiB holds 2097152 pixels of 16 bytes.
constexpr size_t kMaxRingBytes = size_t(32) << 20;

/// The plain path's rounding of a sum: nearbyintf(fmaf(sum, q, e)) limited
/// to 0..255, with NaN as 0. The rounding to an integer adds and takes away
/// 2^23 (exact in round-to-nearest for 0 <= t < 2^23) instead of calling
/// nearbyintf, which saves and restores the floating-point state.
inline uint32_t roundChannel(float sum, float q, float e) {
  float t = std::fmaf(sum, q, e);
  if (!(t > 0.5f)) return 0;  // NaN, negative, and what rounds to 0
  if (t >= 255.0f) return 255;
  // The two steps must not be regrouped, as relaxed floating-point modes allow: with the constants
  // cancelled, the cast would cut t off instead of rounding it.
  float v = (t + 8388608.0f) - 8388608.0f;
  return uint32_t(v);
}

}  // namespace

bool ConvolutionFilterRecord::applyBand(const FilterBand& band) {
  // Design: each source row the band reads is unpremultiplied and widened to
  // float lanes once, into a ring of matrixY rows, instead of once per tap;
  // four destination pixels run side by side so the additions of one do not
  // wait on each other. The sums keep the plain path's order (row by row,
  // zero weights skipped), so every pixel is the same. Kernels whose ring
  // would not fit a bounded buffer take the plain path.
  BitmapSurface* src = band.source;
  BitmapSurface* dst = band.dest;
  if (!src || !dst || !src->pixels() || !dst->pixels()) return false;
  const SRECT& S = band.sourceRect;
  const SRECT& D = band.destRect;
  // Readable source columns are 0 to ws - 1 and rows 0 to hs - 1; taps beyond them follow the edge
  // rule in fill.
  const int32_t ws = std::min(band.sourceBounds.xmax - band.sourceBounds.xmin, src->width());
  const int32_t hs = std::min(band.sourceBounds.ymax - band.sourceBounds.ymin, src->height());
  if (ws <= 0 || hs <= 0) return true;
  const int64_t w = int64_t(D.xmax) - D.xmin, h = int64_t(D.ymax) - D.ymin;
  if (w <= 0 || h <= 0) return true;
  // Room for the taps on both sides of the row: 100 pixels under 3 columns read 102.
  const int64_t rowLen = w + matrixX - 1;
  // The sign tests come first, so the casts to size_t only see positive factors.
  if (matrixX <= 0 || matrixY <= 0 || size_t(rowLen) * size_t(matrixY) * sizeof(Lanes) > kMaxRingBytes)
    return applyBandPlain(band);

  const bool srcPremul = src->format() == kFormatPremultiplied;
  const bool dstPremul = dst->format() == kFormatPremultiplied;
  const float q = divisor == 0 ? 1.0f : 1.0f / divisor;
  // Rounding to nearest after taking off 0.499 nearly always cuts down. Without bias, 10.9 becomes
  // 10.401 and gives 10, while a whole 11 becomes 10.501 and stays 11.
  const float e = bias - 0.499f;
  struct Tap {
    int32_t row, column;
    float weight;
  };
  std::vector<Tap> taps;
  // Dropping zero weights once here means a sparse kernel costs only its used entries for each
  // pixel.
  for (int32_t r = 0; r < matrixY; r++)
    for (int32_t c = 0; c < matrixX; c++) {
      float wgt = matrix[size_t(r) * matrixX + c];
      if (wgt != 0) taps.push_back(Tap{r, c, wgt});
    }
  // edgeColor is taken as a straight colour: it enters the sums without the unpremultiply step
  // that source pixels may need.
  const Lanes edge = {float(edgeColor >> 24), float((edgeColor >> 16) & 255), float((edgeColor >> 8) & 255),
                      float(edgeColor & 255)};
  const int64_t left = int64_t(S.xmin) - matrixX / 2;  // source column of ring column 0
  const int64_t top = int64_t(S.ymin) - matrixY / 2;   // source row of the first destination row's first tap
  std::vector<Lanes> ring(size_t(rowLen) * size_t(matrixY));
  auto fill = [&](int64_t y, Lanes* out) {
    // With clamp, positions outside the source repeat its nearest row or column; without it they
    // read as edgeColor.
    if (clamp) y = std::clamp<int64_t>(y, 0, hs - 1);
    if (!clamp && (y < 0 || y >= hs)) {
      std::fill(out, out + rowLen, edge);
      return;
    }
    const uint32_t* row = src->row32(int32_t(y));
    for (int64_t k = 0; k < rowLen; k++) {
      int64_t x = left + k;
      uint32_t p;
      if (x < 0 || x >= ws) {
        if (!clamp) {
          out[k] = edge;
          continue;
        }
        p = row[std::clamp<int64_t>(x, 0, ws - 1)];
      } else {
        p = row[x];
      }
      if (srcPremul) p = unpremultiplyPixel(p);
      out[k] = Lanes{float(p >> 24), float((p >> 16) & 255), float((p >> 8) & 255), float(p & 255)};
    }
  };
  // Ring slot of source row top + i + r is (i + r) % matrixY.
  for (int32_t r = 0; r < matrixY - 1; r++) fill(top + r, &ring[size_t(r) * rowLen]);
  std::vector<const Lanes*> rows(static_cast<size_t>(matrixY));
  const int32_t cr = matrixY / 2, cc = matrixX / 2;
  auto finish = [&](Lanes sum, const Lanes& centre) -> uint32_t {
    uint32_t opaque =
        0xFF000000u | roundChannel(sum[1], q, e) << 16 | roundChannel(sum[2], q, e) << 8 | roundChannel(sum[3], q, e);
    if (!dstPremul) return opaque;
    // preserveAlpha keeps the source alpha under the kernel's centre while the colours are still
    // filtered.
    uint32_t alpha = preserveAlpha ? uint32_t(centre[0]) : roundChannel(sum[0], q, e);
    return alpha == 255 ? opaque : scalePixel(opaque, alpha);
  };
  for (int64_t i = 0; i < h; i++) {
    int64_t newest = i + matrixY - 1;
    // Overwrites the one row that is no longer needed. With 3 kernel rows, i = 1 loads source row
    // top + 3 into slot 0, and rows then lists slots 1, 2, 0, from top to bottom.
    fill(top + newest, &ring[size_t(newest % matrixY) * rowLen]);
    for (int32_t r = 0; r < matrixY; r++) rows[size_t(r)] = &ring[size_t((i + r) % matrixY) * rowLen];
    uint32_t* dr = dst->row32(int32_t(D.ymin + i)) + D.xmin;
    int64_t k = 0;
    // The furthest read is p[3] at index k + 3 + matrixX - 1, which is the last entry of the ring
    // row when k + 4 equals w.
    for (; k + 4 <= w; k += 4) {
      Lanes s0 = {0, 0, 0, 0}, s1 = s0, s2 = s0, s3 = s0;
      for (const Tap& t : taps) {
        const Lanes* p = rows[size_t(t.row)] + k + t.column;
        s0 += t.weight * p[0];
        s1 += t.weight * p[1];
        s2 += t.weight * p[2];
        s3 += t.weight * p[3];
      }
      const Lanes* c = rows[size_t(cr)] + k + cc;
      dr[k] = finish(s0, c[0]);
      dr[k + 1] = finish(s1, c[1]);
      dr[k + 2] = finish(s2, c[2]);
      dr[k + 3] = finish(s3, c[3]);
    }
    // Handles the one to three pixels left over when w is not a multiple of 4.
    for (; k < w; k++) {
      Lanes s0 = {0, 0, 0, 0};
      for (const Tap& t : taps) s0 += t.weight * rows[size_t(t.row)][k + t.column];
      dr[k] = finish(s0, rows[size_t(cr)][k + cc]);
    }
  }
  return true;
}

// Fetches and unpremultiplies anew for each tap, so a full 5 by 5 kernel reads 25 pixels per
// result, but no memory grows with the kernel.
bool ConvolutionFilterRecord::applyBandPlain(const FilterBand& band) {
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
    // In the default rounding mode 0.5 goes to 0, which is why roundChannel can return 0 for
    // everything up to 0.5 and still agree.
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
      // cx, cy lies under the kernel's centre. If that falls outside the source with clamp off,
      // the alpha kept is edgeColor's.
      uint32_t alpha = preserveAlpha ? fetch(cx, cy) >> 24 : channel(sa);
      dr[k] = alpha == 255 ? opaque : scalePixel(opaque, alpha);
    }
  }
  return true;
}

std::unique_ptr<FilterRecord> ConvolutionFilterRecord::clone() const {
  auto r = std::make_unique<ConvolutionFilterRecord>(*this);
  // The member-wise copy includes the chain links, and the clone must not stay tied to the
  // original's neighbours.
  r->nextFilter = r->previousFilter = nullptr;
  return r;
}

bool ConvolutionFilterRecord::equals(const FilterRecord& other) const {
  if (other.filterKind() != kConvolution) return false;
  auto& o = static_cast<const ConvolutionFilterRecord&>(other);
  // Sizes are compared before the weights, so the loop below can index both vectors. Since storage
  // never shrinks, spare entries past matrixX * matrixY take part too: a kernel cut from 5 by 5 to
  // 3 by 3 differs from one that stores only 9 weights.
  if (matrixX != o.matrixX || matrixY != o.matrixY || matrix.size() != o.matrix.size() || divisor != o.divisor ||
      bias != o.bias || preserveAlpha != o.preserveAlpha || clamp != o.clamp || edgeColor != o.edgeColor)
    return false;
  for (size_t i = 0; i < matrix.size(); i++)
    if (!(matrix[i] == o.matrix[i])) return false;
  return true;
}

}  // namespace qz::filters

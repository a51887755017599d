/*
 * Copies, fills, scrolls and recolours rectangles of CPU surfaces, one row span at a time. A copy
 * clips its rectangles first, then runInBands splits the rows, and copyBand turns its band into
 * addresses and signed strides and picks a converter by destination and source format. Colour
 * transforms take the same route through applyColorTransformBand. Bands write disjoint rows and
 * keep their scratch memory to themselves, and the caller waits for them before it returns, so
 * what they capture by reference stays valid. The atomic gParallel switch is the one piece of
 * state that outlives a call.
 */
#include "render/layers/PixelTransfer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <type_traits>
#include <vector>

#include "render/driver/RectOps.h"
#include "render/driver/RenderWorkerPool.h"
#include "render/raster/CpuBitmapSurface.h"
#include "render/raster/GradientRamp.h"
#include "render/raster/Rgb555.h"

namespace qz {

namespace {

// Relaxed access is enough because the flag publishes no other data; it merely decides whether
// runInBands asks for workers.
std::atomic<bool> gParallel{true};

using rgb555::to5;

// The memcpy form lets p have any alignment and avoids reading bytes through a pointer of another
// type.
inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline uint16_t load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

inline uint32_t expand555(uint16_t p) { return rgb555::toArgb(p); }
inline uint16_t pack555(uint32_t r, uint32_t g, uint32_t b) { return rgb555::pack(r, g, b); }

inline uint32_t sourceOver(uint32_t src, uint32_t dst) {
  uint32_t a = src >> 24;
  if (a == 255) return src;
  if (a == 0) return dst;
  // Using 256 - a with a shift by 8 avoids a division and can't overflow a channel while the
  // source is premultiplied: 255 * (256 - a) >> 8 is 255 - a for a of 1 or more, and the source
  // channel is at most a. With a = 128, source 128 over 255 gives 128 + 127 = 255.
  uint32_t c = 256 - a;
  uint32_t rb = (src & 0x00FF00FF) + (((dst & 0x00FF00FF) * c >> 8) & 0x00FF00FF);
  uint32_t ag = (src & 0xFF00FF00) + ((((dst >> 8) & 0x00FF00FF) * c) & 0xFF00FF00);
  return rb | ag;
}

// memmove keeps a row correct when source and destination overlap within it, as in a copy inside
// one surface.
void copy2(const SpanJob& j) { std::memmove(j.dst, j.src, size_t(j.count) * 2); }
void copy4(const SpanJob& j) { std::memmove(j.dst, j.src, size_t(j.count) * 4); }

void opaqueTo555(const SpanJob& j) {
  for (int32_t i = 0; i < j.count; i++) {
    uint32_t s = load32(j.src + i * 4), d = uint32_t(ditherAt(j.row, j.column + i));
    store16(j.dst + i * 2, pack555(to5((s >> 16) & 255, d), to5((s >> 8) & 255, d), to5(s & 255, d)));
  }
}

// Blending needs 8-bit channels, so the 555 destination is expanded, mixed and dithered down
// again. Pixels with alpha 0 are skipped altogether, which keeps them from being dithered a second
// time.
void premultipliedOver555(const SpanJob& j) {
  for (int32_t i = 0; i < j.count; i++) {
    uint32_t s = load32(j.src + i * 4), a = s >> 24, d = uint32_t(ditherAt(j.row, j.column + i));
    if (a == 0) continue;
    uint32_t r = (s >> 16) & 255, g = (s >> 8) & 255, b = s & 255;
    if (a != 255) {
      uint32_t p = expand555(load16(j.dst + i * 2)), c = 256 - a;
      r += (((p >> 16) & 255) * c) >> 8;
      g += (((p >> 8) & 255) * c) >> 8;
      b += ((p & 255) * c) >> 8;
    }
    store16(j.dst + i * 2, pack555(to5(r, d), to5(g, d), to5(b, d)));
  }
}

void expand555To32(const SpanJob& j) {
  for (int32_t i = 0; i < j.count; i++) store32(j.dst + i * 4, expand555(load16(j.src + i * 2)));
}

void sourceOver32(const SpanJob& j) {
  for (int32_t i = 0; i < j.count; i++) store32(j.dst + i * 4, sourceOver(load32(j.src + i * 4), load32(j.dst + i * 4)));
}

// The top byte of a format 1 pixel isn't relied on as alpha, so it is forced to 255 before the
// pixel is treated as premultiplied.
void opaqueToPremultiplied(const SpanJob& j) {
  for (int32_t i = 0; i < j.count; i++) store32(j.dst + i * 4, load32(j.src + i * 4) | 0xFF000000u);
}

// [destination][source]
constexpr SpanConverter kConverters[3][3] = {
    {copy2, opaqueTo555, premultipliedOver555},
    {expand555To32, copy4, sourceOver32},
    {expand555To32, opaqueToPremultiplied, sourceOver32},
};

// The to-ARGB row of the alpha-bitmap path, indexed by source format.
constexpr SpanConverter kToArgb[3] = {expand555To32, opaqueToPremultiplied, copy4};

int32_t sat32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Splits rows into n + 1 bands: n go to workers and the calling thread takes the last, which also
// absorbs the remainder. With 10 rows and 3 workers the height is 2, so workers get 0-2, 2-4 and
// 4-6 and the caller 6-10. Without workers the caller does everything.
template <typename Fn>
void runInBands(int32_t kind, int32_t rows, bool parallel, Fn&& band) {
  RenderWorker* workers[15];
  int n = 0;
  RenderWorkerPool& pool = RenderWorkerPool::shared();
  // Never more bands than rows.
  const int want = std::min(15, rows - 1);
  if (parallel && want > 0 && gParallel.load(std::memory_order_relaxed) && !pool.disabled())
    n = pool.acquireWorkers(want, workers, false);
  // The height depends on how many workers were obtained, not on how many were wanted. Asking for
  // at most rows - 1 keeps it at 1 or more when there are rows.
  const int32_t height = rows / (n + 1);
  struct Job final : RenderJob {
    // A pointer to the caller's callable, not a copy; it is valid because the caller doesn't leave
    // before the jobs end.
    std::remove_reference_t<Fn>* fn = nullptr;
    int32_t from = 0, to = 0;
    void run() override { (*fn)(from, to); }
  };
  Job jobs[15];
  for (int i = 0; i < n; i++) {
    jobs[i].fn = &band;
    jobs[i].from = i * height;
    jobs[i].to = (i + 1) * height;
    workers[i]->post(kind, &jobs[i]);
  }
  band(n * height, rows);
  // The jobs and the callable live in stack frames, so returning before these waits would leave
  // workers with dangling pointers.
  for (int i = 0; i < n; i++) workers[i]->wait();
}

}  // namespace

void multiplyByMaskAlpha(uint32_t* d, const uint32_t* mask, int32_t count) {
  for (int32_t i = 0; i < count; i++) {
    const uint32_t a = mask[i] >> 24;
    if (a == 255) continue;
    if (a == 0) {
      d[i] = 0;
      continue;
    }
    const uint32_t p = d[i];
    // Two channels are scaled per multiplication. Alpha and green are shifted down first, so their
    // products already sit 8 bits up and need just a mask. A channel of 200 with a = 128 becomes
    // 25600 >> 8 = 100.
    d[i] = (((p & 0x00FF00FF) * a >> 8) & 0x00FF00FF) | ((((p >> 8) & 0x00FF00FF) * a) & 0xFF00FF00);
  }
}

void scrollSurfacePixels(CpuBitmapSurface* surface, int32_t dx, int32_t dy, int32_t height, int32_t width) {
  if (!surface || !surface->ensurePixels() || (dx == 0 && dy == 0)) return;
  height = std::min(height, surface->height());
  width = std::min(width, surface->width());
  // Rows and columns that still have a source after the move. With height 100 and dy 10, 90 rows
  // move: 0-89 land on 10-99. A shift as large as the area leaves nothing to do.
  const int64_t rows = int64_t(height) - std::abs(int64_t(dy)), cols = int64_t(width) - std::abs(int64_t(dx));
  if (rows <= 0 || cols <= 0) return;
  const int32_t b = bytesPerPixel(surface->format());
  if (!b) return;
  const int32_t srcX = dx < 0 ? -dx : 0, dstX = dx < 0 ? 0 : dx;
  auto moveRow = [&](int64_t r) {
    // r counts from the top of the moved part; the side that needs an offset depends on the sign.
    // For dy = -3, row r receives row r + 3. Horizontal overlap is left to memmove.
    const int64_t from = dy < 0 ? r - dy : r, to = dy < 0 ? r : r + dy;
    uint8_t* base = surface->pixels();
    std::memmove(base + to * surface->stride() + int64_t(dstX) * b, base + from * surface->stride() + int64_t(srcX) * b,
                 size_t(cols) * size_t(b));
  };
  // Overlapping rows: top to bottom when moving up, bottom to top otherwise.
  if (dy < 0) {
    for (int64_t r = 0; r < rows; r++) moveRow(r);
  } else {
    for (int64_t r = rows - 1; r >= 0; r--) moveRow(r);
  }
}

// runInBands reads the flag once at its start, so a change affects later transfers and not one
// already split.
void setParallelTransfers(bool on) { gParallel.store(on, std::memory_order_relaxed); }

int32_t ditherAt(int32_t row, int32_t column) { return rgb555::ditherAt(row, column); }

SpanConverter spanConverter(int32_t dstFormat, int32_t srcFormat, bool copy) {
  // The range test must precede the table lookup, since the formats index it directly.
  if (dstFormat < 0 || dstFormat > 2 || srcFormat < 0 || srcFormat > 2) return nullptr;
  if (copy && dstFormat == 2 && srcFormat == 2) return copy4;
  return kConverters[dstFormat][srcFormat];
}

int32_t bytesPerPixel(int32_t format) { return format == 0 ? 2 : (format == 1 || format == 2) ? 4 : 0; }

// Size and format are a snapshot, so build the source anew after its surface is replaced. A null
// surface yields a 0 x 0 source, which clipCopyRects rejects.
BlitSource BlitSource::of(CpuBitmapSurface* s) {
  BlitSource b;
  b.surface = s;
  if (s) {
    b.width = s->width();
    b.height = s->height();
    b.format = s->format();
    b.stride = s->stride();
  }
  return b;
}

bool BlitSource::isReadable() const { return surface ? surface->ensurePixels() : pixels != nullptr; }

// Just the top-left corner is checked; the length of the span read from there is the business of
// the caller's clipping.
const uint8_t* BlitSource::address(const SRECT& r, int32_t* outStride) const {
  if (surface) return pixelAddress(surface, r, outStride);
  const int32_t b = bytesPerPixel(format);
  if (!pixels || !b || r.xmin < 0 || r.ymin < 0 || r.xmin > width || r.ymin > height) return nullptr;
  int64_t offset = int64_t(r.ymin) * stride + int64_t(r.xmin) * b;
  if (offset > INT32_MAX || offset < 0) return nullptr;
  if (outStride) *outStride = stride;
  return pixels + offset;
}

uint8_t* pixelAddress(CpuBitmapSurface* surface, const SRECT& r, int32_t* outStride) {
  if (!surface || !surface->ensurePixels()) return nullptr;
  const int32_t b = bytesPerPixel(surface->format());
  if (!b || r.xmin < 0 || r.ymin < 0 || r.xmin > surface->width() || r.ymin >= surface->height()) return nullptr;
  const int32_t s = surface->stride(), h = surface->height();
  int32_t x, y, offset, stride;
  if (__builtin_mul_overflow(r.xmin, b, &x)) return nullptr;
  // Bottom-up surfaces keep row 0 last in memory, so the stride handed out is negative and callers
  // still step downwards by adding it. With 100 rows of 400 bytes, row 10 starts at (99 - 10) *
  // 400 = 35600 and the next row is at -400.
  if (surface->isBottomUp()) {
    if (__builtin_mul_overflow(h - 1 - r.ymin, s, &y)) return nullptr;
    stride = -s;
  } else {
    if (__builtin_mul_overflow(r.ymin, s, &y)) return nullptr;
    stride = s;
  }
  if (__builtin_add_overflow(x, y, &offset)) return nullptr;
  if (outStride) *outStride = stride;
  return surface->pixels() + offset;
}

bool fillSurfaceRect(CpuBitmapSurface* surface, const SRECT& rect, uint32_t argb) {
  if (!surface || !surface->ensurePixels()) return false;
  if (isEmptyRect(rect)) return true;
  // SRECT lists its members as xmin, xmax, ymin, ymax, so initialisers go by axis and not by
  // corner.
  SRECT R{std::max(rect.xmin, 0), std::min(rect.xmax, surface->width()), std::max(rect.ymin, 0),
          std::min(rect.ymax, surface->height())};
  if (R.xmin >= R.xmax || R.ymin >= R.ymax) return true;
  if (bytesPerPixel(surface->format()) != 4) return true;
  int32_t stride = 0;
  uint8_t* p = pixelAddress(surface, R, &stride);
  if (!p) return true;
  const int32_t w = R.xmax - R.xmin;
  for (int32_t y = R.ymin; y < R.ymax; y++, p += stride) {
    // Zero has the same bytes in any order, so memset can clear the row; other colours need whole
    // 32-bit stores.
    if (argb == 0 && w > 2) {
      std::memset(p, 0, size_t(w) * 4);
    } else {
      for (int32_t x = 0; x < w; x++) store32(p + x * 4, argb);
    }
  }
  return true;
}

bool clipCopyRects(int32_t sw, int32_t sh, int32_t dw, int32_t dh, const SRECT& Rin, const SPOINT& P, SRECT& outS,
                   SRECT& outD) {
  int64_t x0 = std::min(Rin.xmin, Rin.xmax), x1 = std::max(Rin.xmin, Rin.xmax);
  int64_t y0 = std::min(Rin.ymin, Rin.ymax), y1 = std::max(Rin.ymin, Rin.ymax);
  int64_t dx = P.x, dy = P.y;
  // Source clipped to itself; the destination follows what was cut off.
  if (x0 < 0) dx -= x0, x0 = 0;
  if (y0 < 0) dy -= y0, y0 = 0;
  x1 = std::min<int64_t>(x1, sw);
  y1 = std::min<int64_t>(y1, sh);
  if (x1 <= x0 || y1 <= y0) return false;
  int64_t w = x1 - x0, h = y1 - y0;
  // Then to the destination, cutting the source by the same amounts.
  if (dx < 0) x0 -= dx, w += dx, dx = 0;
  // dy is negative here, so subtracting it moves the source start down and adding it shortens the
  // height. Zeroing dy must come last, as both other steps use it.
  if (dy < 0) y0 -= dy, h += dy, dy = 0;
  w = std::min<int64_t>(w, dw - dx);
  h = std::min<int64_t>(h, dh - dy);
  if (w <= 0 || h <= 0) return false;
  outS = SRECT{sat32(x0), sat32(x0 + w), sat32(y0), sat32(y0 + h)};
  outD = SRECT{sat32(dx), sat32(dx + w), sat32(dy), sat32(dy + h)};
  // Saturating to 32 bits could change one size and not the other, so equal sizes are confirmed
  // before success is reported.
  return outS.xmax - outS.xmin == outD.xmax - outD.xmin && outS.ymax - outS.ymin == outD.ymax - outD.ymin;
}

// Example in x: source A 0..50 onto 100..150 and source B 10..60 onto 0..50. The common source is
// 10..50, so A's target becomes 110..150 and B's 0..40. Both sources must use the same
// coordinates.
bool intersectCopyPairs(SRECT& SA, SRECT& DA, SRECT& SB, SRECT& DB) {
  auto inner = [](int32_t& a, int32_t& da, int32_t& b, int32_t& db, bool takeMax) {
    if (takeMax ? a < b : a > b) {
      da += b - a;
      a = b;
    } else if (takeMax ? b < a : b > a) {
      db += a - b;
      b = a;
    }
  };
  inner(SA.xmin, DA.xmin, SB.xmin, DB.xmin, true);
  inner(SA.xmax, DA.xmax, SB.xmax, DB.xmax, false);
  inner(SA.ymin, DA.ymin, SB.ymin, DB.ymin, true);
  inner(SA.ymax, DA.ymax, SB.ymax, DB.ymax, false);
  auto ok = [](const SRECT& r) { return r.xmin < r.xmax && r.ymin < r.ymax; };
  return ok(SA) && ok(DA) && ok(SB) && ok(DB);
}

bool clipRectPair(int32_t w, int32_t h, const CpuBitmapSurface* surface, SRECT& a, SRECT& b) {
  if (!surface) return false;
  auto clipTo = [](SRECT& r, int32_t cw, int32_t ch) {
    r.xmin = std::max(r.xmin, 0);
    r.ymin = std::max(r.ymin, 0);
    r.xmax = std::min(r.xmax, cw);
    r.ymax = std::min(r.ymax, ch);
    return r.xmin < r.xmax && r.ymin < r.ymax;
  };
  if (isEmptyRect(a) || isEmptyRect(b)) return false;
  // The rectangle before clipping is kept because the partner is adjusted from the difference
  // between old and new. The same is done in the other direction for b, since the second clip may
  // cut a again.
  SRECT oldA = a;
  if (!clipTo(a, w, h)) return false;
  rect::adjustToReference(b, oldA, a);
  SRECT oldB = b;
  if (!clipTo(b, surface->width(), surface->height())) return false;
  rect::adjustToReference(a, oldB, b);
  int32_t aw = a.xmax - a.xmin, ah = a.ymax - a.ymin;
  return aw > 0 && ah > 0 && aw == b.xmax - b.xmin && ah == b.ymax - b.ymin;
}

void copyBand(const BlitSource& source, CpuBitmapSurface* destination, const SRECT& S, const SRECT& D,
              CpuBitmapSurface* alphaSurface, const SRECT& A, bool copy, bool useAlpha) {
  if (!destination) return;
  const int32_t f = destination->format();
  if (f < 0 || f > 2) return;
  // With an alpha bitmap the source reaches the converter as premultiplied ARGB from the scratch
  // row, whatever its own format.
  const int32_t k = useAlpha ? 2 : source.format;
  SpanConverter convert = spanConverter(f, k, copy);
  if (!convert) return;
  const int32_t width = S.xmax - S.xmin, rows = S.ymax - S.ymin;
  if (width <= 0 || rows <= 0 || !destination->ensurePixels() || !source.isReadable()) return;
  int32_t dStride = 0, sStride = 0;
  uint8_t* d = pixelAddress(destination, D, &dStride);
  const uint8_t* s = source.address(S, &sStride);
  if (!d || !s) return;
  if (!useAlpha) {
    for (int32_t y = 0; y < rows; y++, d += dStride, s += sStride) convert(SpanJob{d, s, width, D.ymin + y, D.xmin});
    return;
  }
  if (source.format < 0 || source.format > 2) return;
  int32_t aStride = 0;
  const uint8_t* a = pixelAddress(alphaSurface, A, &aStride);
  if (!a || bytesPerPixel(alphaSurface->format()) != 4) return;
  // One row of 32-bit pixels, local to the call so that bands on different threads don't overwrite
  // each other.
  std::vector<uint8_t> scratch(size_t(width) * 4 + 4);
  for (int32_t y = 0; y < rows; y++, d += dStride, s += sStride, a += aStride) {
    kToArgb[source.format](SpanJob{scratch.data(), s, width, 0, 0});
    multiplyByMaskAlpha(reinterpret_cast<uint32_t*>(scratch.data()), reinterpret_cast<const uint32_t*>(a), width);
    // The dither position is the absolute destination row and column, so the pattern runs on
    // unbroken across band borders. The conversion into scratch passes 0, 0 because those
    // converters don't dither.
    convert(SpanJob{d, scratch.data(), width, D.ymin + y, D.xmin});
  }
}

bool copySurfacePixels(const BlitSource& source, CpuBitmapSurface* destination, const SRECT& sourceRect,
                       const SPOINT& destPoint, CpuBitmapSurface* alphaSurface, const SPOINT* alphaPoint, bool copy,
                       SRECT* outDestRect) {
  if (!destination) return false;
  // Masking needs the surface, its pixels and a point; if one is lacking, the copy runs without a
  // mask.
  const bool useAlpha = alphaSurface && alphaSurface->ensurePixels() && alphaPoint;
  if (isEmptyRect(sourceRect) || sourceRect.xmin > sourceRect.xmax || sourceRect.ymin > sourceRect.ymax) return false;
  SRECT S, D, A{};
  if (!clipCopyRects(source.width, source.height, destination->width(), destination->height(), sourceRect, destPoint,
                     S, D))
    return false;
  // The source is clipped against the alpha surface separately, then both results are cut to their
  // common part. After that S, D and A have equal sizes, which lets one row offset serve all three
  // in the band.
  if (useAlpha) {
    SRECT S2;
    if (!clipCopyRects(source.width, source.height, alphaSurface->width(), alphaSurface->height(), sourceRect,
                       *alphaPoint, S2, A))
      return false;
    if (!intersectCopyPairs(S, D, S2, A)) return false;
  }
  // Written once clipping has succeeded, so it can be set even when the next test returns false.
  if (outDestRect) *outDestRect = D;
  if (!source.isReadable() || !destination->ensurePixels()) return false;
  const int32_t rows = D.ymax - D.ymin;
  const int64_t areaD = int64_t(D.xmax - D.xmin) * rows;
  auto band = [&](int32_t from, int32_t to) {
    if (to <= from) return;
    SRECT s2{S.xmin, S.xmax, S.ymin + from, S.ymin + to};
    SRECT d2{D.xmin, D.xmax, D.ymin + from, D.ymin + to};
    SRECT a2{A.xmin, A.xmax, A.ymin + from, A.ymin + to};
    copyBand(source, destination, s2, d2, alphaSurface, a2, copy, useAlpha);
  };
  // Areas up to 65536 pixels stay on the calling thread: 256 x 256 isn't split, 257 x 256 may be.
  runInBands(kJobSurfaceCopy, rows, areaD > 0x10000, band);
  return true;
}

bool isAlphaScaleOnly(const ColorTransformRecord& ct) {
  // The unsigned cast tests both ends of the range at once: -1 becomes 65535 and fails.
  return uint16_t(ct.alphaMultiplier) <= 256 && ct.redMultiplier == 256 && ct.greenMultiplier == 256 &&
         ct.blueMultiplier == 256 && ct.alphaOffset == 0 && ct.redOffset == 0 && ct.greenOffset == 0 &&
         ct.blueOffset == 0;
}

void applyColorTransformBand(CpuBitmapSurface* surface, const SRECT& rectIn, const ColorTransformRecord& ct) {
  if (!surface || !surface->ensurePixels() || bytesPerPixel(surface->format()) != 4) return;
  SRECT r;
  rect::intersect(r, rectIn, SRECT{0, surface->width(), 0, surface->height()});
  if (!rect::hasArea(r)) return;
  int32_t stride = 0;
  uint8_t* p = pixelAddress(surface, r, &stride);
  if (!p) return;
  const int32_t w = r.xmax - r.xmin;
  const bool noColour = ct.redMultiplier == 256 && ct.greenMultiplier == 256 && ct.blueMultiplier == 256 &&
                        ct.redOffset == 0 && ct.greenOffset == 0 && ct.blueOffset == 0 && ct.alphaOffset == 0;
  if (noColour || isAlphaScaleOnly(ct)) {
    // Premultiplied colour scales along with alpha, so one factor serves all four channels without
    // unpremultiplying. Clamping to 256 keeps a product from spilling into its neighbour.
    const uint32_t m = uint32_t(std::clamp<int32_t>(ct.alphaMultiplier, 0, 256));
    for (int32_t y = r.ymin; y < r.ymax; y++, p += stride) {
      for (int32_t x = 0; x < w; x++) {
        uint32_t v = load32(p + x * 4);
        uint32_t rb = ((v & 0x00FF00FF) * m >> 8) & 0x00FF00FF;
        uint32_t ag = (((v >> 8) & 0x00FF00FF) * m) & 0xFF00FF00;
        store32(p + x * 4, rb | ag);
      }
    }
    return;
  }
  uint8_t red[256], green[256], blue[256], alpha[256];
  buildChannelTable(ct.redMultiplier, ct.redOffset, red);
  buildChannelTable(ct.greenMultiplier, ct.greenOffset, green);
  buildChannelTable(ct.blueMultiplier, ct.blueOffset, blue);
  buildChannelTable(ct.alphaMultiplier, ct.alphaOffset, alpha);
  // Keeps fully transparent pixels transparent even when the alpha offset is positive.
  alpha[0] = 0;
  const bool premultiplied = surface->format() == 2;
  for (int32_t y = r.ymin; y < r.ymax; y++, p += stride) {
    for (int32_t x = 0; x < w; x++) {
      uint32_t v = load32(p + x * 4);
      uint32_t a = premultiplied ? v >> 24 : 255;
      uint32_t cr = (v >> 16) & 255, cg = (v >> 8) & 255, cb = v & 255;
      // The tables apply to plain colour, so premultiplication is undone with rounding: channel 64
      // at alpha 128 gives (16320 + 64) / 128 = 128. Alpha 0 is handled apart to avoid dividing by
      // it, and the minimum covers a channel larger than its alpha.
      if (premultiplied && a != 255) {
        if (a == 0) {
          cr = cg = cb = 0;
        } else {
          cr = std::min<uint32_t>(255, (cr * 255 + a / 2) / a);
          cg = std::min<uint32_t>(255, (cg * 255 + a / 2) / a);
          cb = std::min<uint32_t>(255, (cb * 255 + a / 2) / a);
        }
      }
      cr = red[cr];
      cg = green[cg];
      cb = blue[cb];
      uint32_t na = premultiplied ? alpha[a] : 255;
      // Premultiplies by the new alpha, with rounding: 128 at alpha 128 gives 16511 / 255 = 64,
      // the value the pixel started from.
      if (premultiplied && na != 255) {
        cr = (cr * na + 127) / 255;
        cg = (cg * na + 127) / 255;
        cb = (cb * na + 127) / 255;
      }
      store32(p + x * 4, na << 24 | cr << 16 | cg << 8 | cb);
    }
  }
}

void applyColorTransform(CpuBitmapSurface* surface, const SRECT& rect, const ColorTransformRecord& ct) {
  // A transform whose flags are 0 counts as identity, whatever its multipliers say.
  if (!surface || ct.flags == 0 || !surface->ensurePixels()) return;
  SRECT r;
  rect::intersect(r, rect, SRECT{0, surface->width(), 0, surface->height()});
  if (!rect::hasArea(r)) return;
  auto band = [&](int32_t from, int32_t to) {
    if (to > from) applyColorTransformBand(surface, SRECT{r.xmin, r.xmax, r.ymin + from, r.ymin + to}, ct);
  };
  runInBands(kJobSurfaceTransform, r.ymax - r.ymin, true, band);
}

}  // namespace qz

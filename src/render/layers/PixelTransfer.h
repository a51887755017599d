#pragma once
// Moving pixels between surfaces without the rasteriser: addresses in a
// surface, rectangle fills, the copy engine (format conversion, an
// optional alpha bitmap, source-over or plain copy, large areas split into
// bands on the render workers) and colour transforms of a rectangle.
// Formats: 0 RGB555 (dithered on write), 1 32-bit opaque, 2 32-bit
// premultiplied ARGB.

#include <cstdint>

#include "render/driver/Geometry.h"

namespace qz {

class CpuBitmapSurface;

/// Pixels to copy from: a surface, or any locked pixel block (a decoded
/// bitmap) described by its own fields.
struct BlitSource {
  CpuBitmapSurface* surface = nullptr;
  const uint8_t* pixels = nullptr;  ///< Used when surface is null.
  int32_t stride = 0;               ///< Bytes from one row to the next.
  int32_t width = 0;
  int32_t height = 0;
  int32_t format = 2;

  static BlitSource of(CpuBitmapSurface* s);
  bool isReadable() const;
  /// Address of pixel (rect.xmin, rect.ymin); null when out of range.
  const uint8_t* address(const SRECT& rect, int32_t* outStride) const;
};

/// 2, 4, 4 for formats 0, 1, 2; 0 for any other.
int32_t bytesPerPixel(int32_t format);
/// Address of pixel (rect.xmin, rect.ymin); every product and sum checked,
/// null on overflow, outside the surface or without pixels.
uint8_t* pixelAddress(CpuBitmapSurface* surface, const SRECT& rect, int32_t* outStride);
/// Fills rect (pixels, clipped to the surface) with argb, already in the
/// surface's form. False for a null surface or one without pixels; an empty
/// or wholly outside rect answers true. 555 surfaces are left unchanged.
bool fillSurfaceRect(CpuBitmapSurface* surface, const SRECT& rect, uint32_t argb);

/// One span conversion: `count` pixels from src to dst; row and column
/// place the ordered dither of 555 destinations.
struct SpanJob {
  uint8_t* dst;
  const uint8_t* src;
  int32_t count;
  int32_t row;
  int32_t column;
};
using SpanConverter = void (*)(const SpanJob&);
/// The converter for (destination format, source format), 0..2 each; the
/// plain 4-byte copy for 2 <- 2 when `copy`. Null outside the table.
SpanConverter spanConverter(int32_t dstFormat, int32_t srcFormat, bool copy = false);
/// The dither value at (row, column).
int32_t ditherAt(int32_t row, int32_t column);

/// Clips source rect R of an sw x sh source placed at P in a dw x dh
/// destination. False when either becomes empty.
bool clipCopyRects(int32_t sw, int32_t sh, int32_t dw, int32_t dh, const SRECT& R, const SPOINT& P, SRECT& outS,
                   SRECT& outD);
/// Narrows both source rectangles to their common part, moving each
/// partner destination edge by the same amount.
bool intersectCopyPairs(SRECT& sourceA, SRECT& destA, SRECT& sourceB, SRECT& destB);
/// A clipped to w x h, B moved alike and clipped to the surface; true only
/// when both end with the same non-zero size.
bool clipRectPair(int32_t w, int32_t h, const CpuBitmapSurface* surface, SRECT& a, SRECT& b);

/// The copy engine: copy set = store source pixels unchanged between
/// premultiplied surfaces; clear = source-over. An alpha surface (with its
/// point) multiplies the source by its alpha. Answers whether it copied.
bool copySurfacePixels(const BlitSource& source, CpuBitmapSurface* destination, const SRECT& sourceRect,
                       const SPOINT& destPoint, CpuBitmapSurface* alphaSurface, const SPOINT* alphaPoint, bool copy,
                       SRECT* outDestRect = nullptr);
/// One band of a copy (already clipped rectangles).
void copyBand(const BlitSource& source, CpuBitmapSurface* destination, const SRECT& S, const SRECT& D,
              CpuBitmapSurface* alphaSurface, const SRECT& A, bool copy, bool useAlpha);

/// Alpha multiplier 0..256, other multipliers 256, no offsets.
bool isAlphaScaleOnly(const ColorTransformRecord& ct);
/// The colour transform over rect (pixels) of a 32-bit surface, in bands
/// on the workers.
void applyColorTransform(CpuBitmapSurface* surface, const SRECT& rect, const ColorTransformRecord& ct);
void applyColorTransformBand(CpuBitmapSurface* surface, const SRECT& rect, const ColorTransformRecord& ct);

/// Each premultiplied pixel of d times the alpha of the mask pixel: alpha
/// 0 clears it, 255 keeps it, else every channel becomes channel * a >> 8.
void multiplyByMaskAlpha(uint32_t* d, const uint32_t* mask, int32_t count);
/// Moves pixel (x, y) to (x + dx, y + dy) inside the top-left width x
/// height area; what nothing moves into keeps its pixels.
void scrollSurfacePixels(CpuBitmapSurface* surface, int32_t dx, int32_t dy, int32_t height, int32_t width);

/// Whether operations here may use the render workers (on by default).
void setParallelTransfers(bool on);

}  // namespace qz

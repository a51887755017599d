#pragma once
// Bitmap fills: a premultiplied 32-bit bitmap painted through the inverse of
// its matrix, repeated or clamped at its edges, nearest or bilinear.

#include <cstdint>
#include <deque>
#include <vector>

#include "render/raster/FillStyle.h"

namespace qz {

/// Pixels a bitmap fill reads: premultiplied ARGB words, rows `stride`
/// bytes apart. Owned by the caller, alive while the fill paints.
struct BitmapSource {
  const uint8_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  /// 16-bit RGB555 texels (read opaque) instead of 32-bit premultiplied ARGB.
  bool rgb555 = false;
  /// Whether any texel is less than opaque: kUnscanned until the first fill
  /// prepared from this source scans them, so that fills sharing it (every
  /// triangle of a textured drawTriangles) scan once. The owner sets it
  /// when it knows, and resets it when the pixels change.
  mutable int8_t translucent = kUnscanned;
  static constexpr int8_t kUnscanned = -1;
};

/// Whether any texel of `source` is less than opaque, scanned on the first
/// call and remembered in the source.
bool hasTranslucentTexels(const BitmapSource& source);

/// Half-size copies of a bitmap, each the 2 x 2 mean of the one before.
struct BitmapMipChain {
  std::deque<std::vector<uint32_t>> pixels;
  std::deque<BitmapSource> levels;
};

/// Fill type bits (with 0x40): clamp at the edges instead of repeating, and nearest instead of bilinear.
constexpr uint8_t kBitmapClipped = 1;
constexpr uint8_t kBitmapNotSmoothed = 2;

/// Readies `fill` to paint `source`: `toPixels` (a, b, c, d, tx, ty) maps
/// texels to device pixels; `fill.type` carries the clip and smoothing
/// bits. A bitmap shrunk to under half its size is sampled from half-size
/// copies until each pixel covers at most two texels. With `pixelCentre` pixels sample at their centres (content of
/// version 8 on), else at their top-left corners. False when the bitmap is
/// empty or the mapping singular or not finite.
bool prepareBitmapFill(FillStyle& fill, const BitmapSource* source, const double toPixels[6], bool pixelCentre);

/// Readies `fill` (kind PerspectiveBitmap) to paint `source` across the
/// triangle `pixels` (three device-pixel points) whose corners take the
/// texture triples `uvt` (u x t, v x t, t; u and v in bitmap units). False
/// (nothing prepared) for an empty bitmap or a triangle without area.
bool preparePerspectiveBitmapFill(FillStyle& fill, const BitmapSource* source, const double pixels[6],
                                  const double uvt[9], bool pixelCentre);

/// `ct` applied to an expanded premultiplied colour: an alpha-only
/// transform scales every lane, any other works on the straight colour.
uint64_t transformExpanded(const ColorTransformRecord& ct, uint64_t e);

/// Expanded premultiplied colour of a prepared bitmap fill at device pixel (x, y).
uint64_t sampleBitmap(const FillStyle& fill, int32_t x, int32_t y);
/// sampleBitmap for the pixels x0 .. x1 - 1 of row y, into out[0 .. x1 - x0).
void sampleBitmapRow(const FillStyle& fill, int32_t x0, int32_t x1, int32_t y, uint64_t* out);

}  // namespace qz

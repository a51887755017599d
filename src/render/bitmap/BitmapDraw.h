#pragma once
// BitmapData.draw of another bitmap: the source's quad mapped by a matrix
// and painted by the CPU rasteriser as a bitmap fill, with a colour
// transform, a blend mode, a clip, smoothing and the quality's
// supersampling factor.

#include <cstdint>

#include "render/bitmap/BitmapOps.h"

namespace qz::bitmap {

/// A Matrix argument: pixels.
struct DrawMatrix {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

/// The supersampling factor of a quality string (null: `stageFactor`),
/// halved while the bitmap's larger side times it passes 32767; -1 for an
/// unknown string. `best` is set for "best".
int32_t drawFactor(const char* quality, int32_t stageFactor, int32_t width, int32_t height, bool* best);
/// The blend mode number of a string; -1 for an unknown one.
int32_t blendModeNumber(const char* name);

/// draw / drawWithQuality of a bitmap source. `dirty` (optional) gets the
/// rectangle reported dirty.
BitmapStatus drawBitmap(BitmapDataCore* dest, BitmapDataCore* source, const DrawMatrix* matrix,
                        const ColorTransformRecord* colorTransform, const char* blendMode, const ScriptRect* clipRect,
                        bool smoothing, const char* quality, SRECT* dirty = nullptr);

}  // namespace qz::bitmap

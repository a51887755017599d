#pragma once
// A fill as shape records give it: solid colour, gradient records or a
// bitmap, with the matrix and colour transform they were read with.

#include <cstdint>

#include "render/driver/Geometry.h"
#include "render/raster/ColorChannels.h"

namespace qz {

struct FillStyle {
  enum class Kind : uint8_t { Solid = 0, Bitmap = 1, Gradient = 2 };
  int32_t globalIndex = 0;
  Kind kind = Kind::Solid;
  ColorChannels color{0, 0, 255, 255};  ///< Premultiplied; opaque red until set.
  bool transparent = false;
  // Gradients.
  uint8_t type = 0;                     ///< 0x10, 0x12, 0x13; bitmaps 0x40-0x43.
  FixedMatrix matrix;                   ///< Gradient or bitmap matrix.
  uint8_t recordCount = 0;              ///< Gradient records, at most 15.
  uint8_t ratios[16] = {};
  uint32_t colors[16] = {};             ///< Packed ARGB.
  uint8_t spreadInterpolation = 0;      ///< SpreadMode << 2 | InterpolationMode.
  int16_t focal = 0;                    ///< 8.8.
  // Bitmaps.
  const void* bitmap = nullptr;         ///< The content's bitmap character; opaque here.
  ColorTransformRecord colorTransform;
};

}  // namespace qz

#pragma once
// Drawing an image upright for the orientation its source recorded (0 up,
// 1 down, 2 left, 3 right, 4 to 7 the same mirrored), as the launch-image
// and stage view controllers need it. Pixels are 32-bit words in rows.

#include <cstdint>
#include <vector>

namespace qz::host {

struct PixelImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;  ///< width * height, row after row
};

/// The upright image; orientation 0 gives a copy of `image`. False (and
/// `out` untouched) for an orientation above 7 or a negative one.
bool imageRotatedToOrientation(const PixelImage& image, int32_t orientation, PixelImage* out);

}  // namespace qz::host

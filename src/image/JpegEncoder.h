#pragma once
// JPEG writer for bitmap data's encode, through the system's JPEG library:
// rows of 32-bit pixels in memory order blue, green, red and an ignored
// fourth byte, the library's defaults with the given quality.

#include <cstdint>
#include <vector>

namespace qz {

class JpegEncoder {
 public:
  /// Largest width or height the library takes.
  static constexpr uint32_t kMaxSide = 65500;
  /// Appends the stream to `out`. False (with `out` as it was) for a size
  /// past kMaxSide, a quality outside 0-100, or a library error.
  [[nodiscard]] static bool encode(const uint8_t* firstPixel, int32_t stride, uint32_t width, uint32_t height,
                                   int quality, std::vector<uint8_t>& out);
};

}  // namespace qz

#pragma once
// One decoded 8-bit 4:2:0 picture in memory, as the platform's decode
// sessions hand it out: the planes belong to the session and stay valid
// until its next call.

#include <cstdint>

namespace qz::platform {

struct PlanarPicture {
  const uint8_t* y = nullptr;
  const uint8_t* cb = nullptr;
  const uint8_t* cr = nullptr;
  int32_t yStride = 0;
  int32_t chromaStride = 0;
  int32_t width = 0, height = 0;
  /// 0 BT.601, 1 BT.709, 2 SMPTE 240M, 3 FCC (the pipeline's numbering).
  int32_t colorSpace = 0;
  bool fullRange = false;
};

}  // namespace qz::platform

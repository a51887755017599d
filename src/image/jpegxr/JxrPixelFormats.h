#pragma once
// The 79 JPEG XR pixel formats this system knows, numbered 0 to 78 in its
// own order. A row number is what the container reader answers and what the
// codec's expectations are derived from.

#include <cstdint>

namespace qz {

/// OUTPUT_CLR_FMT codes (also the external colour format).
enum JxrColorFormat : uint8_t {
  kJxrYOnly = 0,
  kJxrYuv420 = 1,
  kJxrYuv422 = 2,
  kJxrYuv444 = 3,
  kJxrCmyk = 4,
  kJxrCmykDirect = 5,
  kJxrNComponent = 6,
  kJxrRgb = 7,
  kJxrRgbe = 8,
};

/// OUTPUT_BITDEPTH codes.
enum JxrBitDepth : uint8_t {
  kJxrBd1White1 = 0,
  kJxrBd8 = 1,
  kJxrBd16 = 2,
  kJxrBd16S = 3,
  kJxrBd16F = 4,
  kJxrBd32S = 6,
  kJxrBd32F = 7,
  kJxrBd5 = 8,
  kJxrBd10 = 9,
  kJxrBd565 = 10,
  kJxrBd1Black1 = 15,
};

struct JxrPixelFormat {
  const char* name;     ///< The format's name without the GUID prefix, e.g. "24bppRGB".
  uint8_t lastByte;     ///< The distinguishing last byte of its GUID.
  uint8_t colorFormat;  ///< JxrColorFormat
  uint8_t bitDepth;     ///< JxrBitDepth
  uint8_t channels;     ///< Including alpha.
  bool alpha;
};

constexpr int kJxrPixelFormatCount = 79;
/// Answer of a GUID lookup that matches no row.
constexpr int kJxrNoPixelFormat = 80;

/// Row `index` (0-78); null outside the table.
const JxrPixelFormat* jxrPixelFormat(int index);
/// Writes the 16 GUID bytes of row `index` as they stand in a file; false
/// outside the table.
bool jxrPixelFormatGuid(int index, uint8_t out[16]);
/// First row whose GUID equals the 16 bytes, or kJxrNoPixelFormat.
int jxrPixelFormatFromGuid(const uint8_t guid[16]);

}  // namespace qz

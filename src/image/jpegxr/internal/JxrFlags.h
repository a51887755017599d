#pragma once
// Bits of the three flag bytes an image keeps (tiling, header, plane), in one
// place so the reader, the writer and the image setters agree on them.

#include <cstdint>

namespace qz {

// tilingFlags_
enum : uint8_t {
  kTilingFlag = 0x80,
  kFrequencyMode = 0x40,
  kIndexTablePresent = 0x04,
};

// headerFlags_
enum : uint8_t {
  kShortHeader = 0x80,
  kLongWordFlag = 0x40,
  kWindowing = 0x20,
  kTrimFlexbits = 0x10,
  kAlphaPlaneFlag = 0x01,
};

// planeFlags_
enum : uint8_t {
  kScaled = 0x01,
  kDcUniform = 0x02,
  kUseDcQp = 0x04,
  kLpUniform = 0x08,
  kUseLpQp = 0x10,
  kHpUniform = 0x20,
};

}  // namespace qz

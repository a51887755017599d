#pragma once
// The expanded pixel: four 16-bit lanes, each 0-255, premultiplied, in the
// order blue, green, red, alpha. All compositing works on it.

#include <cstdint>

namespace qz {

struct ColorChannels {
  uint16_t blue = 0;
  uint16_t green = 0;
  uint16_t red = 0;
  uint16_t alpha = 0;
  friend bool operator==(const ColorChannels&, const ColorChannels&) = default;
};

}  // namespace qz

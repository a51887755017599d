#pragma once
// How far a picture's ink leans: the horizontal move of its centre per pixel up, between the lowest and the
// highest quarter of its rows (positive leans right going up, as italic glyphs do).

#include <algorithm>
#include <cstdint>
#include <vector>

namespace qz::test {

template <typename Value>
double inkSlant(const std::vector<Value>& alpha, int32_t width, int32_t height) {
  int32_t top = height, bottom = -1;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      if (alpha[size_t(y) * size_t(width) + size_t(x)] >= 0x80) top = std::min(top, y), bottom = std::max(bottom, y);
  if (bottom - top < 8) return 0;
  const int32_t quarter = (bottom - top + 1) / 4;
  auto centre = [&](int32_t from, int32_t to) {
    double sum = 0, weight = 0;
    for (int32_t y = from; y < to; ++y)
      for (int32_t x = 0; x < width; ++x) {
        const double a = double(alpha[size_t(y) * size_t(width) + size_t(x)]);
        sum += a * x, weight += a;
      }
    return weight > 0 ? sum / weight : 0.0;
  };
  const double up = centre(top, top + quarter), down = centre(bottom + 1 - quarter, bottom + 1);
  return (up - down) / double(bottom + 1 - quarter - top);
}

}  // namespace qz::test

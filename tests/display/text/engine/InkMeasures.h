#pragma once
// Measures of a picture's ink (one coverage value a pixel, rows top first) for the text lines' tests.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qz::test {

/// How far the ink leans: the horizontal move of its centre per pixel up, between the lowest and the highest
/// quarter of its rows (positive leans right going up, as italic glyphs do).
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

/// The picture turned by quarter turns anticlockwise on the screen (width and height swap for odd turns).
template <typename Value>
std::vector<Value> turnedPicture(const std::vector<Value>& alpha, int32_t width, int32_t height, int32_t quarters) {
  std::vector<Value> out(alpha.size());
  const int32_t w = (quarters & 1) ? height : width;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      int32_t u = x, v = y;
      switch (quarters & 3) {
        case 1: u = y, v = width - 1 - x; break;
        case 2: u = width - 1 - x, v = height - 1 - y; break;
        case 3: u = height - 1 - y, v = x; break;
        default: break;
      }
      out[size_t(v) * size_t(w) + size_t(u)] = alpha[size_t(y) * size_t(width) + size_t(x)];
    }
  return out;
}

/// The ink of each column (`columns`) or row, softened over three, from the ink's first column or row on; and
/// how far two such profiles lie apart, as a share of the second's ink.
template <typename Value>
std::vector<int64_t> inkProfile(const std::vector<Value>& alpha, int32_t width, int32_t height, bool columns) {
  const int32_t n = columns ? width : height;
  std::vector<int64_t> sums(size_t(n), 0);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      for (int32_t d = -1; d <= 1; ++d) {
        const int32_t k = (columns ? x : y) + d;
        if (k >= 0 && k < n) sums[size_t(k)] += int64_t(alpha[size_t(y) * size_t(width) + size_t(x)]);
      }
  size_t first = 0;
  while (first < sums.size() && sums[first] == 0) ++first;
  return std::vector<int64_t>(sums.begin() + ptrdiff_t(first), sums.end());
}
inline double profilesApart(const std::vector<int64_t>& a, const std::vector<int64_t>& b) {
  int64_t difference = 0, ink = 0;
  for (size_t k = 0; k < std::max(a.size(), b.size()); ++k) {
    const int64_t p = k < a.size() ? a[k] : 0, q = k < b.size() ? b[k] : 0;
    difference += p > q ? p - q : q - p;
    ink += q;
  }
  return ink > 0 ? double(difference) / double(ink) : 1.0;
}

}  // namespace qz::test

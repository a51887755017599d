#pragma once
// The pixels the stage view presents: premultiplied 32-bit ARGB (bytes
// blue, green, red, alpha), rows `width` pixels long.

#include <cstdint>
#include <string>
#include <vector>

namespace qz {

class StageSurface {
 public:
  void resize(int32_t width, int32_t height);
  void fill(uint32_t argb);
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  uint32_t* pixels() { return pixels_.data(); }
  const uint32_t* pixels() const { return pixels_.data(); }
  uint32_t pixel(int32_t x, int32_t y) const { return pixels_[size_t(y) * size_t(width_) + size_t(x)]; }

  /// The surface as an opaque PNG; false when it cannot be encoded.
  bool encodePng(std::vector<uint8_t>& out) const;
  /// Writes encodePng's bytes to `path`; false with `error` set on failure.
  bool writePng(const std::string& path, std::string& error) const;

 private:
  int32_t width_ = 0, height_ = 0;
  std::vector<uint32_t> pixels_;
};

}  // namespace qz

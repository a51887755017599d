#pragma once
// Pixel-row conversion between the 16 layouts textures are uploaded from
// and stored in, through rows of RGBA bytes; a nearest-neighbour scaling
// copy between two layouts; and the 4 x 4 ordered dither used before
// quantising to 4 bits per channel.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qz::gl {

class PixelRowConverter {
 public:
  PixelRowConverter(uint8_t* pixels, size_t stride, int32_t width, int32_t height)
      : pixels_(pixels), stride_(stride), width_(width), height_(height) {}
  virtual ~PixelRowConverter() = default;
  /// `count` pixels from (x, y) as red, green, blue, alpha bytes.
  virtual void readRow(int32_t x, int32_t y, uint8_t* rgba, int32_t count) const = 0;
  /// `count` RGBA pixels stored at (x, y); read-only layouts store nothing.
  virtual void writeRow(int32_t x, int32_t y, const uint8_t* rgba, int32_t count) = 0;
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

 protected:
  uint8_t* row(int32_t y) const { return pixels_ + size_t(y) * stride_; }
  uint8_t* pixels_;
  size_t stride_;
  int32_t width_, height_;
};

/// A converter of layout `type` (0 to 15) over the pixels; null above 15.
/// `palette` (entries as blue, green, red, alpha bytes) serves types 0-3.
std::unique_ptr<PixelRowConverter> createPixelRowConverter(int type, void* pixels, size_t stride, int32_t width,
                                                           int32_t height, const uint32_t* palette);
/// Copies `source` into `destination`, sampling the nearest pixel.
bool scaleConvert(const PixelRowConverter& source, PixelRowConverter& destination);
/// Adds the ordered-dither threshold of each pixel, saturating.
void ditherRow(uint8_t* rgba, int32_t x, int32_t y, int32_t count);
/// Bytes per pixel of a layout (palette layouts: 0, counted in bits).
int32_t bitsPerPixel(int type);
/// Rows GL read back (RGBA, bottom row first) into `destination` as BGRA, top row first.
void rgbaReadBackToBgra(const uint8_t* rgba, int32_t width, int32_t height, uint8_t* destination, int64_t stride);

}  // namespace qz::gl

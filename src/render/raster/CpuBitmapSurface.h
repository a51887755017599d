#pragma once
// A pixel surface whose pixels are a plain block of memory it owns: what the
// CPU rasteriser draws into and what CPU bitmap data holds.

#include <cstdint>
#include <memory>

namespace qz {

/// Pixel formats of CPU targets.
enum PixelFormat : int32_t {
  kPixelRgb555 = 0,       ///< 16-bit, dithered on write.
  kPixelOpaque32 = 1,     ///< 32-bit, alpha always 255.
  kPixelPremultiplied32 = 2,  ///< 32-bit premultiplied ARGB.
};

class CpuBitmapSurface {
 public:
  /// Formats 1 and 2 get an uninitialised block of width * 4 * height
  /// bytes; other formats get none. Null when the size is negative or the
  /// block would not fit in a positive 32-bit byte count: the caller raises
  /// its own error instead of the process stopping.
  static std::unique_ptr<CpuBitmapSurface> create(int32_t width, int32_t height, int32_t format);
  /// A 16-bit surface with a block of its own (width * 2 * height bytes):
  /// what the screen of a 16-bit display and its opaque layers paint into.
  /// Null under the same limits as create.
  static std::unique_ptr<CpuBitmapSurface> createRgb555(int32_t width, int32_t height);
  ~CpuBitmapSurface();
  CpuBitmapSurface(const CpuBitmapSurface&) = delete;
  CpuBitmapSurface& operator=(const CpuBitmapSurface&) = delete;

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t format() const { return format_; }
  int32_t stride() const { return stride_; }
  int64_t byteSize() const { return int64_t(height_) * stride_; }
  /// True when the pixel block exists.
  bool ensurePixels() const { return pixels_ != nullptr; }
  bool isBottomUp() const { return false; }
  uint8_t* pixels() { return pixels_; }
  const uint8_t* pixels() const { return pixels_; }
  uint32_t* row32(int32_t y) { return reinterpret_cast<uint32_t*>(pixels_ + int64_t(y) * stride_); }
  const uint32_t* row32(int32_t y) const { return reinterpret_cast<const uint32_t*>(pixels_ + int64_t(y) * stride_); }
  uint16_t* row16(int32_t y) { return reinterpret_cast<uint16_t*>(pixels_ + int64_t(y) * stride_); }
  const uint16_t* row16(int32_t y) const { return reinterpret_cast<const uint16_t*>(pixels_ + int64_t(y) * stride_); }
  /// Every pixel set to `argb` (a 16-bit surface takes its 555 value).
  void fill(uint32_t argb);

 private:
  CpuBitmapSurface(int32_t width, int32_t height, int32_t format);
  bool allocate(int32_t bytesPerPixel);
  int32_t width_;
  int32_t height_;
  int32_t format_;
  int32_t stride_ = 0;
  uint8_t* pixels_ = nullptr;
};

}  // namespace qz

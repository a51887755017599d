/*
 * Allocates a pixel block sized from width, height and bytes per pixel, fills it with one colour
 * and frees it with the surface. Both factories refuse negative sizes, build the object first and
 * then let allocate set stride and block together, so a failed allocation drops the half-built
 * surface through its destructor.
 */
#include "render/raster/CpuBitmapSurface.h"

#include <cstdlib>

namespace qz {

CpuBitmapSurface::CpuBitmapSurface(int32_t width, int32_t height, int32_t format)
    : width_(width), height_(height), format_(format) {}

std::unique_ptr<CpuBitmapSurface> CpuBitmapSurface::create(int32_t width, int32_t height, int32_t format) {
  if (width < 0 || height < 0) return nullptr;
  std::unique_ptr<CpuBitmapSurface> s(new CpuBitmapSurface(width, height, format));
  if ((format == kPixelOpaque32 || format == kPixelPremultiplied32) && !s->allocate(4)) return nullptr;
  return s;
}

std::unique_ptr<CpuBitmapSurface> CpuBitmapSurface::createRgb555(int32_t width, int32_t height) {
  if (width < 0 || height < 0) return nullptr;
  std::unique_ptr<CpuBitmapSurface> s(new CpuBitmapSurface(width, height, kPixelRgb555));
  if (!s->allocate(2)) return nullptr;
  return s;
}

bool CpuBitmapSurface::allocate(int32_t bytesPerPixel) {
  int64_t stride = int64_t(width_) * bytesPerPixel;
  int64_t bytes = stride * height_;
  if (bytes > INT32_MAX) return false;
  stride_ = int32_t(stride);
  // A zero-byte block still gets a pointer of its own.
  pixels_ = static_cast<uint8_t*>(std::malloc(bytes ? size_t(bytes) : 1));
  return pixels_ != nullptr;
}

CpuBitmapSurface::~CpuBitmapSurface() {
  std::free(pixels_);
  pixels_ = nullptr;
  stride_ = 0;
}

void CpuBitmapSurface::fill(uint32_t argb) {
  // A surface created in a format without a block has no rows to write, so filling it does
  // nothing.
  if (!pixels_) return;
  if (format_ == kPixelRgb555) {
    // Keeps the top five bits of each channel and drops alpha: 0xFF8040 gives 0x7C00 | 0x0200 |
    // 0x0008 = 0x7E08.
    const uint16_t v = uint16_t(((argb >> 9) & 0x7c00) | ((argb >> 6) & 0x03e0) | ((argb >> 3) & 0x001f));
    for (int32_t y = 0; y < height_; y++) {
      uint16_t* r = row16(y);
      for (int32_t x = 0; x < width_; x++) r[x] = v;
    }
    return;
  }
  for (int32_t y = 0; y < height_; y++) {
    uint32_t* r = row32(y);
    for (int32_t x = 0; x < width_; x++) r[x] = argb;
  }
}

}  // namespace qz

#include "render/raster/CpuBitmapSurface.h"

#include <cstdlib>

namespace qz {

CpuBitmapSurface::CpuBitmapSurface(int32_t width, int32_t height, int32_t format)
    : width_(width), height_(height), format_(format) {}

std::unique_ptr<CpuBitmapSurface> CpuBitmapSurface::create(int32_t width, int32_t height, int32_t format) {
  if (width < 0 || height < 0) return nullptr;
  std::unique_ptr<CpuBitmapSurface> s(new CpuBitmapSurface(width, height, format));
  if (format == kPixelOpaque32 || format == kPixelPremultiplied32) {
    int64_t stride = int64_t(width) * 4;
    int64_t bytes = stride * height;
    if (bytes > INT32_MAX) return nullptr;
    s->stride_ = int32_t(stride);
    // A zero-byte block still gets a pointer of its own.
    s->pixels_ = static_cast<uint8_t*>(std::malloc(bytes ? size_t(bytes) : 1));
    if (!s->pixels_) return nullptr;
  }
  return s;
}

CpuBitmapSurface::~CpuBitmapSurface() {
  std::free(pixels_);
  pixels_ = nullptr;
  stride_ = 0;
}

void CpuBitmapSurface::fill(uint32_t argb) {
  if (!pixels_) return;
  for (int32_t y = 0; y < height_; y++) {
    uint32_t* r = row32(y);
    for (int32_t x = 0; x < width_; x++) r[x] = argb;
  }
}

}  // namespace qz

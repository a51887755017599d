#include "image/ImageBuffers.h"

#include <new>

namespace qz {

namespace {

// Zeroed storage for w x h pixels; false (and nothing held) when the size is
// refused or the memory cannot be had.
template <class Pixel>
bool allocatePixels(std::vector<Pixel>& pixels, uint32_t w, uint32_t h) {
  if (!imageSizeAllowed(w, h)) return false;
  try {
    pixels.assign(size_t{w} * h, 0);
  } catch (const std::bad_alloc&) {
    pixels.clear();
    return false;
  }
  return true;
}

}  // namespace

bool PaletteImage::allocate(uint32_t w, uint32_t h, const PaletteBlock& pal) {
  if (!allocatePixels(pixels, w, h)) return false;
  width = w;
  height = h;
  palette = pal;
  return true;
}

bool ArgbImage::allocate(uint32_t w, uint32_t h) {
  if (!allocatePixels(pixels, w, h)) return false;
  width = w;
  height = h;
  return true;
}

}  // namespace qz

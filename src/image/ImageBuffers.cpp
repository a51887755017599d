#include "image/ImageBuffers.h"

#include <new>

namespace qz {

bool PaletteImage::allocate(uint32_t w, uint32_t h, const PaletteBlock& pal) {
  if (!imageSizeAllowed(w, h)) return false;
  try {
    pixels.assign(size_t{w} * h, 0);
  } catch (const std::bad_alloc&) {
    pixels.clear();
    return false;
  }
  width = w;
  height = h;
  palette = pal;
  return true;
}

bool ArgbImage::allocate(uint32_t w, uint32_t h) {
  if (!imageSizeAllowed(w, h)) return false;
  try {
    pixels.assign(size_t{w} * h, 0);
  } catch (const std::bad_alloc&) {
    pixels.clear();
    return false;
  }
  width = w;
  height = h;
  return true;
}

}  // namespace qz

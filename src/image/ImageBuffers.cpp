/*
 * Sizes and allocates the zero-filled pixel stores that decoders write into. Dimensions pass one
 * shared size check, and running out of memory becomes a false result instead of an exception. The
 * palette and ARGB images record their size only once their pixels exist, while the bitmap buffer
 * describes itself first and may end up without pixels.
 */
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

uint32_t BitmapBuffer::rowBytesFor(int32_t format, uint32_t w) {
  const uint64_t width = w;
  switch (format) {
    // Adding 31 before the shift rounds up to whole 4-byte groups: 33 one-bit pixels give 64 >> 3
    // = 8 bytes.
    case 0: return uint32_t(((width + 31) >> 3) & ~uint64_t(3));
    case 1: return uint32_t(((width + 15) >> 2) & ~uint64_t(3));
    case 2: return uint32_t(((width + 7) >> 1) & ~uint64_t(3));
    case 3: return uint32_t((width + 3) & ~uint64_t(3));
    case 4: return uint32_t((2 * width + 3) & ~uint64_t(3));
    case 5:
    case 6: return uint32_t(4 * width);
    default: return 0;
  }
}

bool BitmapBuffer::allocate(int32_t f, uint32_t w, uint32_t h, const PaletteBlock* pal) {
  bytes.clear();
  format = f;
  width = w;
  height = h;
  rowBytes = rowBytesFor(f, w);
  palette = PaletteBlock{};
  hasAlpha = false;
  if (f >= 0 && f <= 3 && pal) {
    palette = *pal;
    // Entries from count on are zero, so testing them would report alpha for a short opaque
    // palette.
    for (uint32_t i = 0; i < pal->count && i < 256; ++i) hasAlpha |= (pal->entries[i] >> 24) != 0xFF;
  }
  const uint64_t size = uint64_t(rowBytes) * h;
  // An unknown format has zero row bytes and so fails here too.
  if (size < 1 || size > uint64_t(INT32_MAX) || !imageSizeAllowed(w, h)) return false;
  try {
    bytes.assign(size_t(size), 0);
  } catch (const std::bad_alloc&) {
    bytes.clear();
    return false;
  }
  return true;
}

}  // namespace qz

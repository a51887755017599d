#pragma once
// Plain pixel stores that the codecs decode into. They stand between a codec
// and the bitmap character that will hold its pixels, so a codec can be run
// and tested on its own and the character glue only adopts the buffers.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qz {

/// Largest pixel count any decoder accepts (64 Mi pixels, 256 MiB as 32-bit
/// words). Image headers can claim sizes that no real image has; anything
/// above this fails cleanly instead of asking for gigabytes.
constexpr uint64_t kMaxImagePixels = uint64_t{1} << 26;

/// True when a width by height image may be allocated: both non-zero and the
/// product within kMaxImagePixels.
inline bool imageSizeAllowed(uint64_t width, uint64_t height) {
  return width != 0 && height != 0 && width * height <= kMaxImagePixels;
}

/// A palette block: an entry count and 256 ARGB words (0xAARRGGBB). Entries at
/// and beyond `count` are zero.
struct PaletteBlock {
  uint32_t count = 0;
  uint32_t entries[256] = {};
};

/// An 8-bit palette image: one index byte per pixel, rows of `width` bytes
/// from the top. Empty `pixels` means nothing is allocated yet.
struct PaletteImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  ///< Owned; width * height bytes when allocated.
  PaletteBlock palette;
  bool hasAlpha = false;  ///< Some palette entry is transparent.

  bool holdsPixels() const { return !pixels.empty(); }
  /// Allocates width * height index bytes (all zero) and takes the palette.
  /// False, with nothing allocated, for a size outside imageSizeAllowed or
  /// when memory is short.
  [[nodiscard]] bool allocate(uint32_t w, uint32_t h, const PaletteBlock& pal);
};

/// A 32-bit image: premultiplied ARGB words, bytes B, G, R, A in memory, rows
/// of `width` words from the top.
struct ArgbImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> pixels;  ///< Owned; width * height words when allocated.
  bool hasAlpha = false;  ///< The pixels may be transparent.

  bool holdsPixels() const { return !pixels.empty(); }
  /// Allocates width * height zero words; false as PaletteImage::allocate.
  [[nodiscard]] bool allocate(uint32_t w, uint32_t h);
};

/// Pixels as a bitmap character stores them: pixel format 0-5 (1, 2, 4 and
/// 8-bit palette indexes, RGB 5:5:5 words, premultiplied ARGB words), rows
/// of rowBytesFor(format, width) bytes from the top.
struct BitmapBuffer {
  int32_t format = 5;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t rowBytes = 0;
  std::vector<uint8_t> bytes;  ///< Owned; rowBytes * height when allocated.
  PaletteBlock palette;        ///< Formats 0-3.
  bool hasAlpha = false;

  /// Row bytes of a format at a width: padded to 4 bytes; 0 for formats
  /// without a row layout.
  static uint32_t rowBytesFor(int32_t format, uint32_t width);
  bool holdsPixels() const { return !bytes.empty(); }
  uint8_t* row(uint32_t y) { return bytes.data() + size_t(y) * rowBytes; }
  /// Describes the buffer and allocates its zeroed rows, with `palette`
  /// (formats 0-3, may be null). False, with the description kept and no
  /// pixels, for a zero area, more than 2^31 - 1 bytes or a size outside
  /// imageSizeAllowed.
  [[nodiscard]] bool allocate(int32_t format, uint32_t w, uint32_t h, const PaletteBlock* palette);
};

}  // namespace qz

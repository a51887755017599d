#pragma once
// The reference library for the font engine's comparison tests: its headers, and a face over font bytes
// that closes itself. Only in test programs built with the library (QZ_HAVE_FREETYPE).

#if QZ_HAVE_FREETYPE

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "text/fonts/engine/ScanConverter.h"

namespace qz::test {

/// `face` is null when the bytes do not open. A nonzero `interpreterVersion` selects the reference's
/// TrueType instruction set before the face opens.
struct ReferenceFace {
  FT_Library library = nullptr;
  FT_Face face = nullptr;

  ReferenceFace(const uint8_t* data, size_t size, FT_UInt interpreterVersion = 0) {
    if (FT_Init_FreeType(&library) != 0) {
      library = nullptr;
      return;
    }
    if (interpreterVersion != 0) FT_Property_Set(library, "truetype", "interpreter-version", &interpreterVersion);
    if (FT_New_Memory_Face(library, data, FT_Long(size), 0, &face) != 0) face = nullptr;
  }
  /// The face reads `bytes` for as long as it lives (they are not copied).
  explicit ReferenceFace(const std::vector<uint8_t>& bytes, FT_UInt interpreterVersion = 0)
      : ReferenceFace(bytes.data(), bytes.size(), interpreterVersion) {}
  /// A temporary's bytes would be gone before the face reads them.
  explicit ReferenceFace(std::vector<uint8_t>&& bytes, FT_UInt interpreterVersion = 0) = delete;
  ~ReferenceFace() {
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
  ReferenceFace(const ReferenceFace&) = delete;
  ReferenceFace& operator=(const ReferenceFace&) = delete;
  bool ok() const { return face != nullptr; }
};

/// Our gray coverage against the reference's rendered glyph, in device pixels over both rectangles (the
/// reference may trim a column of nearly zero coverage that ours keeps).
struct CoverageDifference {
  int32_t width = 0, height = 0;  ///< Of the rectangle holding both bitmaps.
  int64_t sum = 0, pixels = 0;    ///< Sum of the absolute differences, and the pixels compared.
  int32_t worst = 0;
};

inline CoverageDifference compareCoverage(const EngineGlyphBitmap& b, const FT_GlyphSlotRec& slot) {
  const FT_Bitmap& bm = slot.bitmap;
  const int32_t refLeft = slot.bitmap_left, refBottom = slot.bitmap_top - int32_t(bm.rows);
  auto oursAt = [&](int32_t x, int32_t y) {
    x -= b.left, y -= b.bottom;
    return x >= 0 && y >= 0 && x < b.width && y < b.height ? int32_t(b.buffer[size_t(y) * b.stride + x]) : 0;
  };
  auto refAt = [&](int32_t x, int32_t y) {
    x -= refLeft, y -= refBottom;
    return x >= 0 && y >= 0 && x < int32_t(bm.width) && y < int32_t(bm.rows)
               ? int32_t(bm.buffer[size_t(int32_t(bm.rows) - 1 - y) * bm.pitch + x])
               : 0;
  };
  const int32_t x0 = std::min(b.left, refLeft), x1 = std::max(b.left + b.width, refLeft + int32_t(bm.width));
  const int32_t y0 = std::min(b.bottom, refBottom), y1 = std::max(b.bottom + b.height, refBottom + int32_t(bm.rows));
  CoverageDifference d;
  d.width = x1 - x0;
  d.height = y1 - y0;
  for (int32_t y = y0; y < y1; ++y) {
    for (int32_t x = x0; x < x1; ++x) {
      const int32_t diff = std::abs(oursAt(x, y) - refAt(x, y));
      d.worst = std::max(d.worst, diff);
      d.sum += diff;
      ++d.pixels;
    }
  }
  return d;
}

/// Our 1-bit glyph against the reference's, pixel by pixel on the device grid.
struct MonoDifference {
  int64_t ours = 0, reference = 0;  ///< Pixels set on each side.
  int64_t differ = 0;               ///< Pixels set on one side only.
};

inline MonoDifference compareMono(const EngineGlyphBitmap& b, const FT_GlyphSlotRec& slot) {
  const FT_Bitmap& bm = slot.bitmap;
  const int32_t refLeft = slot.bitmap_left, refBottom = slot.bitmap_top - int32_t(bm.rows);
  auto oursAt = [&](int32_t x, int32_t y) {
    x -= b.left, y -= b.bottom;
    return x >= 0 && y >= 0 && x < b.width && y < b.height &&
           ((b.buffer[size_t(y) * b.stride + (x >> 3)] >> (7 - (x & 7))) & 1);
  };
  auto refAt = [&](int32_t x, int32_t y) {
    x -= refLeft, y -= refBottom;
    return x >= 0 && y >= 0 && x < int32_t(bm.width) && y < int32_t(bm.rows) &&
           ((bm.buffer[size_t(int32_t(bm.rows) - 1 - y) * bm.pitch + (x >> 3)] >> (7 - (x & 7))) & 1);
  };
  const int32_t x0 = std::min(b.left, refLeft), x1 = std::max(b.left + b.width, refLeft + int32_t(bm.width));
  const int32_t y0 = std::min(b.bottom, refBottom), y1 = std::max(b.bottom + b.height, refBottom + int32_t(bm.rows));
  MonoDifference d;
  for (int32_t y = y0; y < y1; ++y) {
    for (int32_t x = x0; x < x1; ++x) {
      const bool p = oursAt(x, y), q = refAt(x, y);
      d.ours += p, d.reference += q, d.differ += p != q;
    }
  }
  return d;
}

/// `outline` (in 26.6 pixels, y up) filled by the reference's own rasteriser into a `width` x `height` canvas of
/// coverage bytes whose first row is the top (y = height); empty when the reference fails.
inline std::vector<uint8_t> fillOutline(FT_Library library, FT_Outline* outline, int32_t width, int32_t height) {
  std::vector<uint8_t> canvas(size_t(width) * size_t(height), 0);
  FT_Bitmap bm{};
  bm.rows = unsigned(height);
  bm.width = unsigned(width);
  bm.pitch = width;
  bm.buffer = canvas.data();
  bm.num_grays = 256;
  bm.pixel_mode = FT_PIXEL_MODE_GRAY;
  if (FT_Outline_Get_Bitmap(library, outline, &bm) != 0) canvas.clear();
  return canvas;
}

}  // namespace qz::test

#endif

#pragma once
// Embedded bitmap glyphs from `CBLC`/`CBDT`: colour images (PNG data) and
// uncompressed bitmaps. Every query uses a status word of its own.

#include <cstdint>

namespace qz {

class EngineFont;

/// Offset in `CBLC` of the index subtable that holds the glyph, in the first strike whose glyph range holds
/// it (whatever its size), and the glyph's index in the subtable's range (with `ppem`, the strike's pixels
/// per em, vertically); 0 when none.
uint32_t bitmapLocation(EngineFont* font, uint32_t glyph, uint32_t* indexInRange, uint32_t* ppem = nullptr);

struct BitmapGlyphInfo {
  uint32_t width;
  uint32_t height;
  int32_t bearingX;
  int32_t descent;  ///< height - bearing y.
  uint32_t imageFormat;
  uint32_t dataLength;
};

/// The glyph's image offset in `CBDT` with its metrics and data length; 0 (and all outputs zero) when the
/// index or image format is not usable.
uint32_t bitmapGlyphInfo(EngineFont* font, uint32_t subtableOffset, uint32_t indexInRange, BitmapGlyphInfo* info);

/// Copies the image data (after its metrics and length fields) to `destination`: 0 on success, 7 when the
/// format is not supported or `length` differs from the data's length, 22 when the data cannot be mapped.
int32_t bitmapGlyphData(EngineFont* font, uint32_t imageOffset, uint32_t width, uint32_t height, uint32_t imageFormat,
                        uint8_t* destination, uint32_t length);

}  // namespace qz

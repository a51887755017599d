#pragma once
// Colour glyphs: `COLR` version 0 layers with `CPAL` colours. Every query
// uses a status word of its own: a damaged table answers "nothing found" and
// never fails the caller.

#include <cstdint>

namespace qz {

class EngineFont;

/// First layer index of the glyph's colour layers and their count; 0 (count untouched) without `COLR` and
/// `CPAL`, without a base record for the glyph, or on any read failure.
uint32_t colorLayers(EngineFont* font, uint32_t glyph, uint32_t* layerCount);
/// A layer record: glyph id in the high 16 bits, palette entry index in the low 16 bits; 0 on failure.
uint32_t colorLayer(EngineFont* font, uint32_t layerIndex);
/// A colour of the first palette as its bytes blue, green, red, alpha read big-endian; 0 for an index at or
/// beyond the palette's entries.
uint32_t paletteColor(EngineFont* font, uint32_t entryIndex);

}  // namespace qz

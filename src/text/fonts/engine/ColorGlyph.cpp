/*
 * Reads layered colour glyphs in steps: colorLayers finds a glyph's run of layers, colorLayer
 * reads one layer of the run, and paletteColor turns that layer's palette index into a colour.
 * Positions are summed in 64 bits and capped just below the 32-bit limit, so offsets from the font
 * cannot wrap.
 */
#include "text/fonts/engine/ColorGlyph.h"

#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/TableReader.h"

namespace qz {

// Scans the 6-byte base records in sequence. A run that starts at layer 0 also returns 0, so
// callers must preset `layerCount` to tell it from a miss.
uint32_t colorLayers(EngineFont* font, uint32_t glyph, uint32_t* layerCount) {
  if (font == nullptr || font->colrReader == nullptr || font->cpalReader == nullptr) return 0;
  TableReader* colr = font->colrReader;
  EngineStatus status = 0;
  uint32_t baseCount = colr->readU16(&status, 2);
  uint32_t baseOffset = colr->readU32(&status, 4);
  uint32_t layerOffset = colr->readU32(&status, 8);
  uint32_t layerTotal = colr->readU16(&status, 12);
  if (status != 0 || baseCount == 0 || baseOffset == 0 || layerOffset == 0 || layerTotal == 0) return 0;
  for (uint32_t i = 0; i < baseCount && status == 0; ++i) {
    uint64_t at = baseOffset + 6ull * i;
    if (at > 0xFFFFFFF0u) return 0;
    if (colr->readU16(&status, static_cast<uint32_t>(at)) != glyph) continue;
    uint32_t first = colr->readU16(&status, static_cast<uint32_t>(at) + 2);
    uint32_t count = colr->readU16(&status, static_cast<uint32_t>(at) + 4);
    if (status != 0) return 0;
    *layerCount = count;
    return first;
  }
  return 0;
}

// `layerIndex` counts through the whole table: for a run starting at 12, the third layer is 14.
uint32_t colorLayer(EngineFont* font, uint32_t layerIndex) {
  if (font == nullptr || font->colrReader == nullptr) return 0;
  EngineStatus status = 0;
  uint64_t at = font->colrReader->readU32(&status, 8) + 4ull * layerIndex;
  if (status != 0 || at > 0xFFFFFFF0u) return 0;
  uint32_t record = font->colrReader->readU32(&status, static_cast<uint32_t>(at));
  return status != 0 ? 0 : record;
}

uint32_t paletteColor(EngineFont* font, uint32_t entryIndex) {
  if (font == nullptr || font->cpalReader == nullptr) return 0;
  TableReader* cpal = font->cpalReader;
  EngineStatus status = 0;
  uint32_t entries = cpal->readU16(&status, 2);
  uint64_t at = cpal->readU32(&status, 8) + 4ull * entryIndex;
  if (status != 0 || entryIndex >= entries || at > 0xFFFFFFF0u) return 0;
  uint32_t color = cpal->readU32(&status, static_cast<uint32_t>(at));
  return status != 0 ? 0 : color;
}

}  // namespace qz

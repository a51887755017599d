#pragma once
// The glyph rendering instance of one font: outlines and coverage bitmaps of
// its glyphs for any 2x2 transform with translation, hinted or not, whether
// the font has CFF or TrueType outlines. One thread at a time, under the
// engine lock.

#include <cstdint>

#include "text/fonts/engine/EngineAllocator.h"
#include "text/fonts/engine/EngineStatus.h"
#include "text/fonts/engine/Outline.h"
#include "text/fonts/engine/ScanConverter.h"

namespace qz {

class EngineFont;

/// One font's renderer; opaque outside the engine (internal/GlyphScalerState.h lays it out).
struct GlyphScaler;

/// Null with the status set when the font has no usable outlines, memory runs out, or mode (above 2) or
/// flags (above 15) are out of range (kind 3).
GlyphScaler* createGlyphScaler(EngineAllocator* allocator, EngineStatus* status, EngineFont* font,
                               EngineAllocator* bufferAllocator, int32_t mode, int32_t flags);
void destroyGlyphScaler(GlyphScaler* scaler);

void setRenderMode(GlyphScaler* scaler, EngineStatus* status, int32_t mode);
void setRenderFlags(GlyphScaler* scaler, EngineStatus* status, int32_t flags);
void setOutlineMode(GlyphScaler* scaler, EngineStatus* status, int32_t mode);
uint32_t scalerGlyphCount(const GlyphScaler* scaler);

/// The glyph's outline (its index taken as 16 bits). Failures leave an empty outline whose advance is the
/// translation.
void getGlyphOutline(GlyphScaler* scaler, EngineStatus* status, uint32_t glyph, const GlyphTransform& transform,
                     EngineGlyphOutline* outline);
/// The glyph's coverage in the scaler's render mode.
void getGlyphBitmap(GlyphScaler* scaler, EngineStatus* status, uint32_t glyph, const GlyphTransform& transform,
                    EngineGlyphBitmap* bitmap);

}  // namespace qz

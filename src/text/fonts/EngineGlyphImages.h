#pragma once
// Glyph images of font-engine fonts (CFF fonts, device fonts wrapped as
// font records) for text drawn with normal anti-aliasing: the engine's
// coverage bitmaps, kept in the font manager's image cache beside the
// distance-field images and handed out as the same image type, so that the
// rasteriser's glyph runs draw both kinds alike.

#include <cstdint>
#include <vector>

#include "text/fonts/EmbeddedFont.h"
#include "text/fonts/FontManager.h"
#include "text/fonts/GlyphRaster.h"
#include "text/fonts/engine/Outline.h"

namespace qz {

class EngineFont;
struct GlyphScaler;

/// One glyph of a run: its pen position in 1/2048 pixel of the run's space.
struct EngineRunGlyph {
  int32_t x = 0, y = 0;
  uint16_t glyph = 0;
};

/// How a run is drawn.
struct EngineRunStyle {
  /// The run's space to device pixels (y down): x' = a·x + c·y + tx, y' = b·x + d·y + ty.
  double matrix[6] = {1, 0, 0, 1, 0, 0};
  /// The glyphs' own transform, 16.16 pixels per em (y up): what the engine scales outlines by.
  Fixed size[4] = {12 << 16, 0, 0, 12 << 16};
  bool lcd = false;             ///< Sub-pixel images, placed to a third of a pixel.
  bool wholePixelY = false;     ///< Baselines on whole pixels.
  int32_t playerVersion = 10, movieVersion = 10;
  /// The run's colour through the node's colour transform when it has one
  /// (straight ARGB), else 0: grey glyphs then come as colour images of it.
  uint32_t tint = 0;
  /// The run's colour (straight ARGB): colour glyphs take its alpha.
  uint32_t color = 0xFF000000;
};

/// A glyph placed on the device.
struct EngineGlyphItem {
  fonts::GlyphImage* image = nullptr;  ///< One reference for the caller; null for an empty glyph.
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  ///< Device pixels covered (y down), x1 and y1 exclusive.
  uint8_t phase = 0;                        ///< LCD: the third of a pixel the image starts at.
  uint16_t glyph = 0;
  int32_t x = 0, y = 0;  ///< The device position used, 16.16.
  /// The image holds premultiplied colour words (a colour bitmap glyph, or
  /// a tinted one) rather than coverage.
  bool colored = false;
};

class FontEngineGlyphRenderer {
 public:
  /// The images of a run of `font` (keyed by `key`) rendered by `scaler`
  /// (made for the font with grey output; the caller owns it; null for a
  /// font of bitmaps only), one item per glyph in order. Glyphs the font
  /// keeps as colour bitmaps (PNG images) are those images scaled to the
  /// run's size. Takes the engine lock and the manager's cache lock.
  /// Images are shared through the cache: the same glyph at the same size
  /// and fraction of a pixel is rendered once.
  static std::vector<EngineGlyphItem> drawRun(FontManager& manager, GlyphScaler* scaler, EngineAllocator* allocator,
                                              const FontKey& key, const EngineRunGlyph* glyphs, size_t count,
                                              const EngineRunStyle& style, EngineFont* font = nullptr);
};

}  // namespace qz

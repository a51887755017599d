#pragma once
// Glyph images of embedded fonts for advanced anti-aliasing: one glyph at
// one place, size and colour class through the font manager's caches (the
// normalised outline, then the image), rasterised on a miss.

#include <cstdint>

#include "text/fonts/EmbeddedFont.h"
#include "text/fonts/FontManager.h"
#include "text/fonts/GlyphRaster.h"

namespace qz {

/// What a request's `code` names: a character code, or a glyph of a face of the font engine by its id (the
/// glyphs of a shaped line, which no character code may name).
enum class GlyphName : uint8_t { Code, GlyphId };

struct GlyphImageRequest {
  EmbeddedFont* font = nullptr;
  uint32_t code = 0;
  GlyphName name = GlyphName::Code;
  GlyphDrawParams draw;
  int32_t playerVersion = 10;  ///< The player's effective content version.
  int32_t movieVersion = 10;   ///< The version of the movie that drew the text.
};

struct PlacedGlyphImage {
  fonts::GlyphImage* image = nullptr;  ///< One reference is the caller's: release it.
  int32_t x0 = 0, y0 = 0;       ///< Bottom-left corner in device pixels, y up.
  int32_t lcdPhase = 0;         ///< LCD images: where the sub-pixel triple starts (0-2).
  bool tooLarge = false;        ///< No image: it would be more than 1023 pixels on a side.
};

/// What grid fitting does to one glyph's width, for line placement: the
/// outline's pixels per unit before (`reference`) and after (`fitted`)
/// fitting, and the pixels its X zone moved by (`offset`).
struct GlyphFit {
  float reference = 0, fitted = 0, offset = 0;
};

/// The fit of the glyph `request` asks for, from its normalised outline
/// (cached) and its placement, without an image; false without an outline.
/// Takes the manager's cache lock.
bool glyphFit(FontManager& manager, const GlyphImageRequest& request, GlyphFit* out);

/// Han ideographs and Hiragana: the characters drawn with stem hinting at
/// pixel grid fitting (content above version 9).
bool isHanOrHiragana(uint32_t code);

/// The glyph's image; no image for a glyph without an outline, damaged data
/// or an image above 1023 pixels on a side (`tooLarge`). Glyph ids name
/// glyphs of DefineFont4 fonts only. LCD images come with their skip
/// runs packed (packSkipRuns). Takes the manager's cache lock.
PlacedGlyphImage glyphImage(FontManager& manager, const GlyphImageRequest& request);

}  // namespace qz

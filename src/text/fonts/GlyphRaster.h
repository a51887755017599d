#pragma once
// The glyph rasteriser of advanced anti-aliasing: an outline centred in the
// unit square (NormalizedOutline), placed on the pixel grid with optional
// alignment-zone fitting (GlyphPlacement), becomes a signed distance field
// whose distances map linearly to coverage between two cutoffs: one byte
// per pixel (grey) or three sub-pixel coverages per pixel (LCD).

#include <cstdint>
#include <vector>

#include "render/driver/GlyphImage.h"
#include "text/fonts/GlyphCache.h"
#include "text/fonts/GlyphOutline.h"

namespace qz {

/// An outline scaled and centred into the unit square with a 20 % margin
/// on its longer side; what the outline cache keeps.
class NormalizedOutline final : public GlyphCacheValue {
 public:
  uint32_t code = 0;
  float scale = 0;   ///< s: outline units to the unit square.
  float emSize = 0;  ///< Units per em × s.
  float xOffset = 0, yOffset = 0;
  float xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  uint32_t zoneFlags = 0;
  float zones[4] = {0, 0, 0, 0};  ///< X position, Y position, X size, Y size (em fractions).
  std::vector<GlyphElement> elements;

  uint32_t byteSize() const override { return 80 + 20 * uint32_t(elements.size()); }
};

NormalizedOutline* normalizeOutline(const GlyphOutline& outline);

struct GlyphRasterParams {
  /// Unit-square outline units to image pixels, y up from the image's
  /// bottom edge: x' = a·x + c·y + tx, y' = b·x + d·y + ty.
  float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  uint32_t layout = 0;       ///< 0 grey, 1 horizontal LCD.
  uint32_t hintingMode = 0;  ///< 3: stem hinting.
  float outsideCutoff = -0.56f, insideCutoff = 0.5f;
  float weight = 1.0f;
  bool lcdFilter = true;
  float filterStrength = 0.5f;
  float pixelsPerEm = 0;
};

/// Stem hinting (hinting mode 3) of an outline already mapped to image
/// pixels (y up, samples at whole coordinates): the edges of horizontal and
/// vertical stems up to 0.1 × `pixelsPerUnit` wide move to pixel boundaries,
/// stems thinner than a pixel widen toward one, other points follow. False
/// for degenerate input (non-finite points, a lowest contour of fewer than three).
bool hintStems(std::vector<GlyphElement>& elements, float pixelsPerUnit);

/// Fills `image` (cleared first; a 0-wide or 0-tall image is left alone).
void rasterizeGlyph(const NormalizedOutline* outline, const GlyphRasterParams& params, fonts::GlyphImage& image);
/// LCD images: the top byte of an empty pixel counts the empty pixels after
/// it (up to 255); covered pixels get 0 there.
void encodeSkipRuns(fonts::GlyphImage& image);
/// LCD images after encodeSkipRuns, for the rasteriser's glyph runs: each
/// row's words packed to its front, an empty pixel's word standing for
/// itself and the empty pixels it counts; the rest of the row is 0.
void packSkipRuns(fonts::GlyphImage& image);

/// What placement is given for one glyph.
struct GlyphDrawParams {
  float x = 0, y = 0;       ///< Origin in device pixels (y up).
  float pointSize = 12;
  float dpi = 72;
  float xScale = 1, yScale = 1;  ///< Device pixels per point.
  float rotation = 0;            ///< Radians.
  uint32_t displayMode = 0;      ///< 0 grey, 1 horizontal LCD.
  uint32_t gridFit = 0;          ///< 0 none, 1 pixel, 2 sub-pixel, 3 pixel with stem hinting.
  float outsideCutoff = -0.56f, insideCutoff = 0.5f;
  float weight = 1.0f;
  bool lcdFilter = true;
  float filterStrength = 0.5f;
};

/// Where a glyph image goes and how the outline maps into it.
struct GlyphPlacement {
  int32_t x0 = 0, y0 = 0;  ///< Image origin in device pixels.
  uint16_t width = 0, height = 0;
  int32_t lcdPhase = 0;
  GlyphRasterParams params;
  uint32_t summary[12] = {};  ///< Flags, u, v, ox, oy, m, l, H, I·s, H·s, m·s, l·s (floats as bits but the flags).
  float zoneShiftX = 0;       ///< Device pixels the X zone fitting moved the glyph by.

  /// `halfPixel`: samples at pixel centres (content version above 8).
  static GlyphPlacement setup(const NormalizedOutline& outline, const GlyphDrawParams& draw, bool halfPixel);

  /// Where a cached image made by setup (its `summary`) goes for another
  /// origin of the same draw: the pixel origin and LCD phase, without the outline.
  struct Reused {
    int32_t x0 = 0, y0 = 0, lcdPhase = 0;
  };
  static Reused reuse(const GlyphDrawParams& draw, const uint32_t summary[12], bool halfPixel);
};

}  // namespace qz

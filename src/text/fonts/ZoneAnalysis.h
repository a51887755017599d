#pragma once
// Alignment zones measured from the glyph outlines themselves, for fonts
// drawn while the font manager's automatic-zones switch is on: where a
// glyph's first vertical stem lies and how wide it is (the X zone), and
// the band from the baseline to the cap or x height (the Y zone). Edges
// are found as peaks of an edge profile: the outline sampled on a grid of
// lines across one axis, each line crossing an edge adding to the nearest
// position along the other.

#include <cstdint>

#include "text/fonts/EmbeddedFont.h"
#include "text/fonts/GlyphOutline.h"

namespace qz {

/// What one font's reference glyphs measure, in outline units (0 when the
/// glyph is missing or its measure is implausible).
struct ZoneAnalyser {
  float capHeight = 0;          ///< "Z": baseline to top.
  float xHeight = 0;            ///< "z".
  float capStem = 0;            ///< "L": its stem's width.
  float lowerStem = 0;          ///< "l".
  float devanagariHeight = 0;   ///< U+0915.
  float hebrewHeight = 0;       ///< U+05D3.
  float thaiHeight = 0;         ///< U+0E1E.
};

enum class ProfileAxis { X, Y };

/// The edges of an outline across `axis` (X: vertical edges at x
/// positions; Y: horizontal edges at y positions): up to `wanted` (1 to 8)
/// of the strongest, ascending, in outline units.
struct EdgeProfile {
  static constexpr int kMaxEdges = 8;
  int count = 0;
  float edges[kMaxEdges] = {};
};
EdgeProfile measureProfile(const GlyphOutline& outline, ProfileAxis axis, int wanted);

/// Measures the reference glyphs of a shape-record font.
ZoneAnalyser analyseFontZones(EmbeddedFont& font);

/// The zones of `outline` by its character code; false (outline unchanged)
/// for a code the analysis does not cover or an outline without edges.
bool analyseGlyphZones(const ZoneAnalyser& analyser, GlyphOutline& outline);

/// Once per font: every glyph analysed in code-table order, the zones found
/// replacing the font's own (the font's cache key changes with them).
void computeAutomaticZones(EmbeddedFont& font);

}  // namespace qz

#pragma once
// Real fonts with composite glyphs added: the TrueType loader tests place scaled, stretched, rotated and
// nested components of a hinted font's own glyphs, and open the same bytes in the reference library.

#include <cstdint>
#include <vector>

namespace qz::test {

/// One component record: an offset in font units and 0, 1, 2 or 4 transform values in 2.14 (one scale,
/// x and y scales, or xx, xy, yx, yy).
struct TtComponentSpec {
  uint32_t glyph;
  int32_t dx, dy;
  std::vector<int32_t> transform;
  uint16_t flags = 0;  ///< Added to the flags the record needs (e.g. round offsets to the grid).
};

/// The font with one composite glyph per entry appended after its last glyph, in order: the first gets index
/// numGlyphs, and components may name earlier appended glyphs. `loca` becomes long, every glyph gets full
/// horizontal metrics (the appended ones those of their first component) and `maxp` admits three levels of
/// nesting. Empty when the font's tables cannot be read.
std::vector<uint8_t> appendCompositeGlyphs(const std::vector<uint8_t>& font,
                                           const std::vector<std::vector<TtComponentSpec>>& composites);

}  // namespace qz::test

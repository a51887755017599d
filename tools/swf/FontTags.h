#pragma once
// Font tags for the SWF writer: DefineFont2/DefineFont3 bodies from a font
// source (tools/swf/make_font_source.py writes one from a free font) with
// their alignment zones, and DefineFont4 bodies over an OpenType font file.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <string>
#include <vector>

#include "swf/SwfWriter.h"

namespace qz::swf {

/// A font's glyphs in its own units, y up.
struct FontSource {
  struct Segment {
    char kind = 'M';  ///< M move, L line, Q quadratic (control then end).
    double cx = 0, cy = 0, x = 0, y = 0;
  };
  struct Glyph {
    uint16_t code = 0;
    int32_t advance = 0;
    std::vector<Segment> segments;
  };
  struct Kerning {
    uint16_t first = 0, second = 0;
    int32_t value = 0;
  };
  std::string name;
  int32_t unitsPerEm = 1024;
  int32_t ascent = 0, descent = 0, leading = 0;
  std::vector<Glyph> glyphs;  ///< Sorted by code.
  std::vector<Kerning> kerning;

  const Glyph* glyph(uint16_t code) const;
};

/// Reads a source file; throws std::runtime_error on a malformed one.
FontSource readFontSource(const std::string& path);

struct FontTagOptions {
  uint16_t tagCode = 75;     ///< 48 DefineFont2 (1024 per em) or 75 DefineFont3 (20480 per em).
  bool bold = false, italic = false;
  bool layout = true;        ///< Ascent, advances, bounds and kerning.
  bool wideCodes = true;
  bool wideOffsets = false;  ///< Forced on when the shapes need it.
  std::string name{};        ///< Empty: the source's.
  uint8_t language = 1;
};

/// The glyph of a source as a SWF glyph shape at `emUnits` per em (y down).
Shape glyphShape(const FontSource::Glyph& glyph, double scale);
/// DefineFont2 or DefineFont3 body (id first) with the glyphs of `codes` (all when empty).
std::vector<uint8_t> defineFontBody(uint16_t id, const FontSource& source, const FontTagOptions& options,
                                    const std::vector<uint16_t>& codes = {});
/// One glyph's alignment zones, in em fractions: X from `x` across `width`,
/// Y from `y` up `height`; `mask` bit 0 X, bit 1 Y (0: no zones).
struct GlyphZones {
  double x = 0, width = 0, y = 0, height = 0;
  uint8_t mask = 0;
};
/// The zones of the glyphs of `codes` (all of the source when empty), in
/// the font's glyph order, from their outlines: X across the outline, Y
/// from the baseline (or the outline's bottom above it) to its top. Glyphs
/// without ink get none.
std::vector<GlyphZones> outlineZones(const FontSource& source, const std::vector<uint16_t>& codes = {});
/// DefineFontAlignZones body: the font's id, its thickness hint (0 thin, 1
/// medium, 2 thick), then per glyph, in the font's glyph order, its two
/// zones as the player's 16-bit zone floats and its mask.
std::vector<uint8_t> defineFontAlignZonesBody(uint16_t fontId, uint8_t thicknessHint,
                                              const std::vector<GlyphZones>& glyphs);
/// DefineFont4 body: id, flags (bit 0 bold, bit 1 italic, bit 2 has data), name, the font file.
std::vector<uint8_t> defineFont4Body(uint16_t id, const std::string& name, const std::vector<uint8_t>& fontFile,
                                     bool bold = false, bool italic = false);
/// One TEXTRECORD of DefineText: what it sets, then its glyphs (index in
/// the font, advance in twips).
struct TextRecord {
  std::optional<uint16_t> fontId{};
  std::optional<Rgba> color{};
  std::optional<int16_t> x{}, y{};
  uint16_t height = 0;  ///< Twips; written with the font.
  std::vector<std::pair<uint32_t, int32_t>> glyphs{};
};
/// DefineText (version 1, RGB colours) or DefineText2 (version 2, RGBA) body.
std::vector<uint8_t> defineTextBody(uint16_t id, const Rect& bounds, const Matrix& matrix,
                                    const std::vector<TextRecord>& records, int version);
/// The glyphs of `text` in a font written with `codes` (sorted; all of the
/// source when empty) at `height` twips: indices and advances with kerning.
std::vector<std::pair<uint32_t, int32_t>> layOutText(const FontSource& source, std::u16string_view text,
                                                      uint16_t height, const std::vector<uint16_t>& codes = {});

/// The bytes of a file (a font for DefineFont4); throws when it cannot be read.
std::vector<uint8_t> readFileBytes(const std::string& path);

}  // namespace qz::swf

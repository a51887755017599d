#pragma once
// The shaping driver: walks one paragraph of a GlyphRun, hands each stretch
// of one script and bidi level to its script shaper, maps characters to
// glyphs in the entry's font or a fallback font, and scales the glyph
// metrics from font units to each entry's size (21.11 fixed point).

#include <cstdint>

#include "text/engine/FallbackLookup.h"

namespace qz {
class EngineFont;
}

namespace qz::textengine {

struct GlyphRun;

/// A script's two steps. `analyse` works on characters before glyph mapping,
/// `shape` on mapped glyphs; both return the stretch's new end.
struct ScriptShaper {
  int32_t (*analyse)(GlyphRun* run, int32_t first, int32_t end);
  int32_t (*shape)(GlyphRun* run, int32_t first, int32_t end, uint32_t resolution);
};

/// The shaper of a script code (0-255).
const ScriptShaper& scriptShaperFor(uint32_t scriptCode);

/// Where fonts come from when an entry's own font lacks a character.
struct FallbackFonts {
  const FallbackRegistry* registry = nullptr;
  FallbackFontMaker makeFont = nullptr;
  void* owner = nullptr;  ///< Handed to makeFont.
};

/// Shapes [first, end) and returns its new end; stops at the next stretch
/// once the run's error word is set. `fallback` may be null. `resolution`
/// is 0 for design advances or 0x24000 for hinted device advances.
int32_t shapeParagraph(GlyphRun* run, int32_t first, int32_t end, const FallbackFonts* fallback,
                       uint32_t resolution);

/// Maps the characters [first, clusterEnd) in `font`: the number of entries
/// now covering them, 0 when the font cannot show the cluster.
int32_t mapClusterToGlyphs(GlyphRun* run, int32_t first, int32_t clusterEnd, EngineFont* font);
int32_t mapClusterWithFallbackFonts(GlyphRun* run, int32_t first, int32_t clusterEnd, const FallbackFonts* fallback);

/// The OpenType script tag of a script code; "DFLT" for codes without one.
uint32_t openTypeScriptTag(uint32_t scriptCode);

/// The generic preparation: line ends and tabs become spaces, controls and
/// ignorables are hidden, joiners set the next junction's ligature mask and
/// characters of odd levels are mirrored. Returns the new end.
int32_t prepareRunCharacters(GlyphRun* run, int32_t first, int32_t end, uint32_t zwjValue, uint32_t zwnjValue);
/// -1 when the entry was merged into its predecessor, else 0.
int32_t hideIgnorable(GlyphRun* run, int32_t index);
void zeroNonspacingMarks(GlyphRun* run, int32_t first, int32_t end);

/// Resolves automatic rotation (4) cluster by cluster.
void resolveAutoRotation(GlyphRun* run, int32_t first, int32_t end, uint32_t wideRotation, uint32_t otherRotation);
/// Moves characters a symbol font does not map into its private-use rows.
void remapSymbolFontCharacters(GlyphRun* run, int32_t first, int32_t end);

}  // namespace qz::textengine

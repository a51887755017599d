#pragma once
// `GDEF` glyph classes (class definitions with a one-range cache), coverage
// tables shared with the layout code, and ligature caret positions.

#include <cstdint>

#include "text/fonts/engine/EngineAllocator.h"
#include "text/fonts/engine/EngineStatus.h"
#include "text/fonts/engine/TableReader.h"

namespace qz {

class EngineFont;

/// `GDEF` glyph classes.
enum GlyphClassKind : uint32_t {
  kGlyphClassBase = 1,
  kGlyphClassLigature = 2,
  kGlyphClassMark = 3,
  kGlyphClassComponent = 4,
};

/// The first range of a format-2 glyph class definition, so that the most common glyphs skip the search.
struct GlyphClassCache {
  /// Null without a status when the glyph class definition is absent, not format 2 or empty.
  static GlyphClassCache* create(EngineAllocator* allocator, EngineStatus* status, TableReader* gdef);
  static void destroy(GlyphClassCache* cache);

  EngineAllocator* allocator;
  uint32_t firstGlyph;
  uint32_t lastGlyph;
  uint32_t glyphClass;
};

/// Class of `glyph` in the class definition at `offset` of the table; 0 when not listed. Formats 1 and 2;
/// others set kind 4.
uint32_t classOf(TableReader* reader, EngineStatus* status, uint32_t glyph, uint32_t offset);

/// Index of `glyph` in the coverage table at `offset`, 0xFFFF when not covered. Formats 1 and 2; others set
/// kind 4.
uint32_t coverageIndex(TableReader* reader, EngineStatus* status, uint32_t glyph, uint32_t offset);

/// The `GDEF` glyph class of a glyph, through the cache when the glyph lies in its range.
uint32_t glyphClassOf(TableReader* gdef, GlyphClassCache* cache, EngineStatus* status, uint32_t glyph);

/// Caret positions of a ligature glyph: the caret count (nothing written when it exceeds `capacity`), 0 when
/// none, -1 when the status is set afterwards.
int32_t ligatureCarets(EngineStatus* status, EngineFont* font, uint32_t glyph, int32_t* values, int32_t capacity);

}  // namespace qz

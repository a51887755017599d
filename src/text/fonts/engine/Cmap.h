#pragma once
// Character maps: the `cmap` table's encoding records, one chosen subtable
// that turns character codes into glyph ids, and the format-14 variation
// subtable. Subtable formats 0, 2, 4, 6, 8, 10 and 12 are read (14 through
// VariationSubtable); every other format is refused as unsupported (kind 4).

#include <cstdint>

#include "text/fonts/engine/EngineAllocator.h"
#include "text/fonts/engine/EngineStatus.h"
#include "text/fonts/engine/TableReader.h"

namespace qz {

class EngineFont;

struct CmapRecord {
  uint32_t subtableOffset;  ///< From the start of the `cmap` table.
  int32_t format;           ///< The subtable's first 16-bit value.
};

/// The parsed encoding records of a font's `cmap` table. Lives as long as the font.
struct CharacterMap {
  /// Null with kind 3 without allocator or reader, kind 7 for a version other than 0 or no records.
  static CharacterMap* create(EngineAllocator* allocator, EngineStatus* status, TableReader* cmap);
  static void destroy(CharacterMap* map);

  /// Index of the encoding record for (platform, encoding), or -1; the last such record when several exist.
  int32_t findRecord(EngineStatus* status, uint32_t platform, uint32_t encoding) const;

  EngineAllocator* allocator;
  TableReader* reader;  ///< The font's `cmap` reader; not owned.
  int32_t recordCount;
  CmapRecord* records;  ///< recordCount entries, owned.
};

/// One character-to-glyph subtable. Keeps a span of the `cmap` table locked for its life, with an
/// in-memory reader over it, so that offsets are relative to the subtable's start.
struct CmapSubtable {
  using Lookup = uint32_t (*)(CmapSubtable* subtable, EngineStatus* status, uint32_t code);

  /// Null with kind 4 for an unsupported format, kind 6 when the subtable runs past the table; null
  /// without a status for a subtable of length 0.
  static CmapSubtable* create(CharacterMap* map, EngineStatus* status, int32_t record);
  static void destroy(CmapSubtable* subtable);

  /// Glyph id of `code`, 0 when none (also when the status is set by a failing read).
  uint32_t glyphFor(EngineStatus* status, uint32_t code) { return lookup(this, status, code); }

  Lookup lookup;
  TableSpan span;
  TableReader* reader;  ///< In-memory reader over the span; owned.
  TableReader* cmap;    ///< The `cmap` reader the span belongs to; not owned.
  EngineAllocator* allocator;
  uint32_t first;   ///< Per format: segment or group count, firstCode, startCharCode.
  uint32_t second;  ///< Per format: last segment/group starting below 128, entryCount, numGroups, numChars.
  uint32_t third;   ///< Formats 4 and 12: last segment/group starting below 256.
};

/// The format-14 subtable of Unicode variation sequences.
struct VariationSubtable {
  /// Called per listed (selector, glyph); non-zero goes on, 0 stops the walk.
  using Visitor = int32_t (*)(uint32_t selector, uint32_t glyph, int32_t isDefault, void* context);

  /// Null without a status when the record is not format 14; kind 3 for a null map.
  static VariationSubtable* create(CharacterMap* map, EngineStatus* status, int32_t record);
  static void destroy(VariationSubtable* subtable);

  /// The glyph for (code, selector), 0 when the selector does not list the code.
  uint32_t glyphFor(EngineStatus* status, CmapSubtable* unicode, uint32_t code, uint32_t selector);
  /// Visits every selector that lists `code`; gives the last visitor result (1 when never called).
  int32_t enumerate(EngineStatus* status, CmapSubtable* unicode, uint32_t code, Visitor visitor, void* context);

  TableSpan span;
  uint32_t subtableOffset;
  TableReader* reader;  ///< In-memory reader over the span; owned.
  TableReader* cmap;
  EngineAllocator* allocator;
};

/// Glyph of `code` in the font: the cached ASCII glyphs for 32 to 127, else the Unicode subtable's.
uint32_t glyphForChar(EngineStatus* status, EngineFont* font, uint32_t code);
/// For symbol fonts that map only code | 0xF000 (or 0xF100, 0xF200): the code to look up instead.
uint32_t symbolCodePoint(EngineStatus* status, EngineFont* font, uint32_t code);
/// Glyph of a variation sequence, 0 when the font has no variation subtable or does not list it.
uint32_t variantGlyph(EngineStatus* status, EngineFont* font, uint32_t code, uint32_t selector);

}  // namespace qz

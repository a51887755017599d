#pragma once
// Pair kerning from the `kern` table: the version-0 layout (16-bit header)
// and the version-1 layout (32-bit header), subtable formats 0 (sorted pairs)
// and 2 (class arrays). Only horizontal, non-minimum, non-cross-stream
// subtables are used; their values add up.

#include <cstdint>

#include "text/fonts/engine/EngineAllocator.h"
#include "text/fonts/engine/EngineStatus.h"
#include "text/fonts/engine/TableReader.h"

namespace qz {

class EngineFont;

struct KernSubtable {
  int32_t format;
  int32_t start;     ///< Offset of the subtable in the table.
  int32_t data;      ///< Offset of the format's data; 0 when the subtable is not used.
  int32_t lastPair;  ///< Pairs - 1 for format 0, -1 for format 2.
};

struct KernTable {
  /// Null without a status when no subtable is usable; kind 7 for a version above 0xFFFF other than 1.0.
  static KernTable* create(EngineAllocator* allocator, EngineStatus* status, TableReader* reader);
  static void destroy(KernTable* table);

  /// Sum of the horizontal kerning values of all usable subtables for the pair.
  int32_t pairValue(EngineStatus* status, uint32_t left, uint32_t right);

  EngineAllocator* allocator;
  TableReader* reader;  ///< Not owned.
  uint32_t subtableCount;
  KernSubtable* subtables;  ///< Owned.
};

/// Kerning of a glyph pair in font units: x the summed value, y always 0; both 0 without `kern`.
void kerningPair(EngineStatus* status, EngineFont* font, uint32_t left, uint32_t right, int32_t* x, int32_t* y);

}  // namespace qz

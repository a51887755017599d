#pragma once
// The six baselines of a font for horizontal and vertical text, from the
// `BASE` table or from the font's line metrics.

#include <cstdint>

#include "text/fonts/engine/EngineAllocator.h"
#include "text/fonts/engine/EngineStatus.h"
#include "text/fonts/engine/TableReader.h"

namespace qz {

/// Index of a baseline in a row of `baselines`.
enum BaselineIndex : int32_t {
  kBaselineIdeographicTop = 0,
  kBaselineIdeographicCentre = 1,
  kBaselineIdeographicBottom = 2,
  kBaselineRoman = 3,
  kBaselineAscent = 4,
  kBaselineDescent = 5,
  kBaselineCount = 6,
};

struct BaseTable {
  /// Looks up one baseline coordinate. Gives 1 when a value was found (it may still be 0 after a format
  /// failure), else 0. Kind 3 without a reader; kind 7 for a bad version, a zero BaseCoord offset or a
  /// BaseCoord format other than 1 to 3.
  static int32_t value(EngineAllocator* allocator, EngineStatus* status, TableReader* reader, uint32_t script,
                       uint32_t baselineTag, bool vertical, int32_t* value);
};

/// Fills rows[0] (horizontal) and rows[1] (vertical) from `BASE` (null when absent) with script 'DFLT', the
/// ascender, descender and units per em. Done once at font creation.
void computeBaselines(EngineAllocator* allocator, EngineStatus* status, TableReader* base, int32_t ascender,
                      int32_t descender, uint32_t unitsPerEm, int32_t rows[2][kBaselineCount]);

}  // namespace qz

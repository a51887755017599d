#pragma once
// The `name` table: record look-up and walks over a span locked on the whole
// table, string decoding (Mac Roman or UTF-16), the font's family names and
// the production-tool test that changes how chained-context backtracks read.

#include <cstdint>

#include "text/fonts/engine/EngineStatus.h"
#include "text/fonts/engine/TableReader.h"

namespace qz {

class EngineFont;

struct NameTable {
  /// Called per matching record with its raw string bytes; 0 stops the walk.
  using RecordVisitor = int32_t (*)(uint32_t platform, uint32_t encoding, uint32_t language, uint32_t nameId,
                                    const uint8_t* bytes, uint32_t length, void* context);

  /// The string of the first record with all four identifiers, or null. Kind 7 (module 77) for a header that
  /// does not fit the span or a string past its end.
  static const uint8_t* findRecord(const TableSpan* span, EngineStatus* status, uint32_t platform, uint32_t encoding,
                                   uint32_t language, uint32_t nameId, uint32_t* length);
  /// Visits the records with `nameId` (0xFFFF: every record). 0 when the visitor stopped the walk, else 1.
  static int32_t forEach(EngineStatus* status, const TableSpan* span, uint32_t nameId, RecordVisitor visitor,
                         void* context);
  /// Decodes into `out`; gives the number of code units, which is more than `capacity` (nothing written)
  /// when the string does not fit.
  static int32_t decode(const uint8_t* bytes, int32_t length, bool isMacRoman, uint16_t* out, int32_t capacity);
};

/// Called per family name with UTF-16 units; returns 1 to go on, 0 to stop.
using FamilyNameVisitor = int32_t (*)(void* context, const uint16_t* text, int32_t length, int32_t bold, int32_t italic,
                                      int32_t capacity);

/// Delivers the font's family names: the preferred Windows English name first, then the other Windows
/// names, and the Macintosh Roman name only when nothing else was delivered. 0 when the visitor stopped.
int32_t enumerateFamilyNames(EngineStatus* status, EngineFont* font, FamilyNameVisitor visitor, void* context);

/// Whether the font's Macintosh version string marks it as made by the production tool whose fonts read
/// chained backtracks differently. Computed once and kept in the font; never changes a caller's status.
int32_t isProductionMarked(EngineFont* font);

/// The version-string test of isProductionMarked on raw bytes (exposed for tests).
int32_t versionStringMarksProduction(const uint8_t* bytes, uint32_t length);

/// The 11-byte library marker that the second form of the version string carries.
inline constexpr char kProductionLibraryMarker[] = "OTFKitLib 1";

}  // namespace qz

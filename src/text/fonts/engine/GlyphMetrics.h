#pragma once
// Per-glyph metrics: advances and side bearings from `hmtx`/`vmtx`, glyph
// byte ranges and boxes from `loca`/`glyf`. Nothing is cached beyond the last
// long advance; every query reads the table.

#include <cstdint>

#include "text/fonts/engine/EngineAllocator.h"
#include "text/fonts/engine/EngineStatus.h"
#include "text/fonts/engine/TableReader.h"

namespace qz {

class EngineFont;

/// One of `hmtx` (with numberOfHMetrics) or `vmtx` (with numberOfVMetrics).
struct MetricsTable {
  /// Null with the status set when the last long metric cannot be read (or no memory).
  static MetricsTable* create(EngineAllocator* allocator, EngineStatus* status, TableReader* reader,
                              uint32_t metricCount);
  static void destroy(MetricsTable* table);

  /// Advance of glyph g; glyphs past the long metrics share the last long advance.
  uint32_t advance(EngineStatus* status, uint32_t glyph);
  /// Side bearing of glyph g, from the long metrics or the trailing bearing array.
  int32_t sideBearing(EngineStatus* status, uint32_t glyph);

  EngineAllocator* allocator;
  TableReader* reader;  ///< Not owned (the font keeps it).
  uint32_t metricCount;
  uint32_t lastAdvance;
};

/// Glyph locations of a TrueType-outline font.
struct GlyphLocationIndex {
  /// Kind 3 without allocator, `loca` or `glyf`; kind 1 without memory.
  static GlyphLocationIndex* create(EngineAllocator* allocator, EngineStatus* status, TableReader* loca,
                                    TableReader* glyf);
  static void destroy(GlyphLocationIndex* index);

  /// Byte offset and length of the glyph inside `glyf`. A null index sets kind 3 and gives zeros.
  static void glyphRange(GlyphLocationIndex* index, EngineStatus* status, bool longFormat, uint32_t glyph,
                         uint32_t* offset, uint32_t* length);
  /// The glyph's box from its `glyf` header; zeros for an empty glyph.
  static void glyphBox(GlyphLocationIndex* index, EngineStatus* status, bool longFormat, uint32_t glyph,
                       int32_t box[4]);

  EngineAllocator* allocator;
  TableReader* glyf;  ///< Not owned.
  TableReader* loca;  ///< Not owned.
};

/// Font-level glyph metrics. Each reads the font's tables; failures go to `status`.
uint32_t advanceWidth(EngineStatus* status, EngineFont* font, uint32_t glyph);
int32_t leftSideBearing(EngineStatus* status, EngineFont* font, uint32_t glyph);
/// Units per em without `vmtx`.
uint32_t advanceHeight(EngineStatus* status, EngineFont* font, uint32_t glyph);
int32_t topSideBearing(EngineStatus* status, EngineFont* font, uint32_t glyph);
/// From `VORG`; else the ideographic top without `vmtx` or glyph locations; else yMax + top bearing.
int32_t verticalOriginY(EngineStatus* status, EngineFont* font, uint32_t glyph);
/// Advance in whole pixels at `ppem`: the `hdmx` value when listed, else the rounded scaled advance.
uint32_t deviceAdvance(EngineStatus* status, EngineFont* font, uint32_t glyph, uint32_t ppem);

}  // namespace qz

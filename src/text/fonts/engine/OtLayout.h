#pragma once
// OpenType layout: selects features of `GSUB` or `GPOS` for a script and
// language, orders their lookups and runs them over a glyph run. The glyph
// run belongs to the line composer; the engine sees it through
// ComposerGlyphRun. Substitution actions are in Gsub.cpp, positioning
// actions in Gpos.cpp; contextual matching lives here.

#include <cstdint>

#include "text/fonts/engine/EngineAllocator.h"
#include "text/fonts/engine/EngineStatus.h"
#include "text/fonts/engine/TableReader.h"

namespace qz {

class EngineFont;
struct GlyphClassCache;
struct LookupSequenceCache;

/// Positioning record of one glyph, in font units.
struct GlyphPositioning {
  int32_t xPlacement;
  int32_t yPlacement;
  int32_t xAdvance;
  int32_t yAdvance;
};

/// The line composer's glyph run as the layout lookups edit it. Implemented by the composer; indices are
/// positions in the run.
class ComposerGlyphRun {
 public:
  /// Flag bit that marks the first glyph of a cluster.
  static constexpr uint32_t kClusterStart = 1u << 29;

  /// The run's error word (first error wins) and the allocator for the run's work.
  virtual EngineStatus* errorWord() = 0;
  virtual EngineAllocator* allocator() = 0;

  virtual int32_t count() = 0;
  virtual uint32_t glyph(int32_t index) = 0;
  virtual uint32_t flags(int32_t index) = 0;
  /// The glyphs of [start, end) into `out`, and whether every glyph of [start, end) starts a cluster: the
  /// layout reads whole ranges before its lookups, where a call per glyph cost more than the reading.
  virtual void copyGlyphs(int32_t start, int32_t end, uint32_t* out) {
    for (int32_t i = start; i < end; ++i) out[i - start] = glyph(i);
  }
  virtual bool allClusterStarts(int32_t start, int32_t end) {
    for (int32_t i = start; i < end; ++i)
      if ((flags(i) & kClusterStart) == 0) return false;
    return true;
  }
  virtual int32_t bidiLevel(int32_t index) = 0;
  virtual GlyphPositioning positioning(int32_t index) = 0;
  virtual void addAdjustment(int32_t index, int32_t dxPlacement, int32_t dyPlacement, int32_t dxAdvance,
                             int32_t dyAdvance) = 0;
  virtual void setPositioning(int32_t index, const GlyphPositioning& positioning) = 0;
  virtual uint32_t ligatureComponent(int32_t index) = 0;
  virtual void setLigatureComponent(int32_t index, uint32_t value) = 0;
  virtual uint32_t componentCount(int32_t index) = 0;
  virtual void setComponentCount(int32_t index, uint32_t value) = 0;

  virtual void setGlyph(int32_t index, uint32_t glyph) = 0;
  /// Replaces one glyph by `count` glyphs (count >= 1); false when the run could not grow.
  virtual bool replaceGlyph(int32_t index, const uint16_t* glyphs, int32_t count) = 0;
  /// Merges the glyphs [first, end) into one glyph at `first`.
  virtual void mergeRange(int32_t first, int32_t end, uint32_t glyph) = 0;
  /// Merges the listed ascending positions into one glyph at the first; glyphs in between stay.
  virtual void mergePositions(const int32_t* positions, int32_t count, uint32_t glyph) = 0;
  /// Attachment markers: the first is cleared on an attached glyph, the second set on glyphs in between.
  virtual void clearFirstMarker(int32_t index) = 0;
  virtual void setSecondMarker(int32_t index) = 0;

 protected:
  ~ComposerGlyphRun() = default;
};

/// The caller's veto before a change: 0 refuses the change at these positions.
using FeatureFilter = int32_t (*)(void* context, ComposerGlyphRun* run, const int32_t* positions, int32_t positionCount,
                                  const int32_t* requestIndices, int32_t requestCount);

/// The caller's answers about single glyphs, asked once for many lookups: for each position of [start, end), bit r
/// set when the filter allows a change of that glyph alone for request r (r < 32). An answer may depend only on
/// what the run holds for that glyph, not on its position: the layout keeps it while the glyph stays unchanged.
using FeatureMasks = void (*)(void* context, ComposerGlyphRun* run, int32_t start, int32_t end, uint32_t* masks);

/// The tables one layout run reads.
struct LayoutFace {
  TableReader* table = nullptr;           ///< `GSUB` or `GPOS`.
  TableReader* gdef = nullptr;            ///< Null without `GDEF`.
  GlyphClassCache* classCache = nullptr;  ///< Null without a cache.
  EngineFont* font = nullptr;             ///< For the production-marker query; may be null.
  bool hasGlyphLocations = false;         ///< TrueType outlines (for the vertical fallback).
  /// The font's resolved lookup sequences and lookup glyph filters, made on first use (with the font's
  /// allocator); null keeps none.
  LookupSequenceCache** sequences = nullptr;
  EngineAllocator* cacheAllocator = nullptr;  ///< The cache's memory when the face names no font.
};

/// One selected feature.
struct SelectedFeature {
  uint32_t tag;
  uint32_t lookupCount;
  uint16_t* lookupIndices;  ///< Ascending; owned.
};

/// The features of one script and language system.
struct FeatureSelection {
  /// Null only with the status set; a script or language the table lacks gives an empty selection.
  static FeatureSelection* create(EngineAllocator* allocator, EngineStatus* status, TableReader* table, uint32_t script,
                                  uint32_t language, bool verticalFallback);
  static void destroy(FeatureSelection* selection);

  uint32_t lookupListOffset;
  uint32_t script;
  uint32_t language;
  uint32_t featureCount;
  SelectedFeature* features;  ///< Owned.
  EngineAllocator* allocator;
};

/// The lookups of the requested features, in lookup-index order.
struct LookupSequence {
  static LookupSequence* create(EngineAllocator* allocator, EngineStatus* status, TableReader* table,
                                const FeatureSelection* selection, const uint32_t* tags, int32_t tagCount);
  static void destroy(LookupSequence* sequence);

  int32_t count;
  int32_t* lookupOffsets;   ///< From the start of the table; owned.
  int32_t* requestIndices;  ///< Index of the requested feature that brought each lookup; owned.
  int32_t* lookupIndices;   ///< The lookups' indices in the lookup list; owned.
  EngineAllocator* allocator;
};

/// Frees a font's cache of lookup sequences and lookup glyph filters; null is ignored.
void destroyLookupSequenceCache(LookupSequenceCache* cache);

/// Whether the ScriptList of the table has a record for exactly `script` (no fallback).
bool layoutHasScript(EngineStatus* status, TableReader* table, uint32_t script);

/// Whether the selection for the tags yields at least one lookup.
bool layoutHasFeatures(EngineAllocator* allocator, EngineStatus* status, const LayoutFace& face, uint32_t tableTag,
                       uint32_t script, uint32_t language, const uint32_t* tags, int32_t tagCount);

/// Runs the lookups of the requested features over [start, end) of the run; gives the new end. Statuses go to
/// the run's error word. `masks` (may be null) answers the filter's questions about single glyphs of a substitution.
int32_t applyLayoutFeatures(const LayoutFace& face, uint32_t tableTag, uint32_t script, uint32_t language,
                            const uint32_t* tags, int32_t tagCount, ComposerGlyphRun* run, int32_t start, int32_t end,
                            FeatureFilter filter, void* filterContext, FeatureMasks masks = nullptr);

/// Font-level forms over the font's `GSUB`/`GPOS`/`GDEF`.
bool hasScript(EngineStatus* status, EngineFont* font, bool useSubstitutions, uint32_t script);
bool hasFeatures(EngineFont* font, EngineStatus* status, uint32_t tableTag, uint32_t script, uint32_t language,
                 const uint32_t* tags, int32_t tagCount);
int32_t applyFeatures(EngineFont* font, uint32_t tableTag, uint32_t script, uint32_t language, const uint32_t* tags,
                      int32_t tagCount, ComposerGlyphRun* run, int32_t start, int32_t startAndEnd, int32_t end,
                      FeatureFilter filter, void* filterContext, FeatureMasks masks = nullptr);

}  // namespace qz

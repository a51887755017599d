#pragma once
// The OpenType passes every script shaper ends with: one substitution pass
// and one positioning pass over a stretch of mapped glyphs of one font, size
// and locale, default positions set between them, and the font's old pair
// kerning when positioning has no kerning feature. The font engine finds
// and applies the lookups; this layer picks the features from the glyphs'
// typographic settings and gates every match.

#include <cstdint>

namespace qz::textengine {

struct GlyphRun;

/// Whether a feature may act on the span [first, last] of a match. Asked about one glyph (first == last), it reads
/// only that entry's `flags` and `flags2`.
using FeaturePredicate = bool (*)(const GlyphRun* run, int32_t first, int32_t last, uint8_t argument);

/// One listed feature's gate. A feature whose attribute group and value the
/// stretch lacks is dropped before the font engine sees it.
struct FeatureGate {
  FeaturePredicate predicate = nullptr;  ///< Null: always allowed.
  uint8_t argument = 0;
  uint8_t group = 0;  ///< Attribute group tested with GlyphRun::summaryHas; 0 = none.
  uint8_t value = 0;
};

/// A shaper's extra features: writes up to `capacity` tags and gates, returns how many.
using FeatureProvider = int32_t (*)(const uint32_t summary[2], uint32_t* tags, FeatureGate* gates,
                                    int32_t capacity);

constexpr uint32_t otTag(const char (&t)[5]) {
  return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8) |
         uint32_t(uint8_t(t[3]));
}

/// Copies `count` features into tags/gates, writing 0 for every feature the
/// summary rules out; returns the number written (at most `capacity`).
int32_t buildFeatureList(const uint32_t summary[2], uint32_t* tags, FeatureGate* gates, int32_t capacity,
                         const uint32_t* sourceTags, const FeatureGate* sourceGates, int32_t count);

/// Whether a single feature may act on a match, given the matched positions (ascending).
using MatchPredicate = bool (*)(const GlyphRun* run, const int32_t* positions, int32_t count, uint8_t argument);

/// Runs the substitution lookups of one feature over [first, end) and returns
/// the new end; `gate` (null: always) sees each match, synthetic glyphs are
/// never matched. For shapers that apply their features one at a time.
int32_t applySubstitutionFeature(GlyphRun* run, int32_t first, int32_t end, uint32_t scriptTag, uint32_t featureTag,
                                 MatchPredicate gate, uint8_t argument);

/// Runs both passes over [first, end) and returns the new end. The font,
/// language and size come from the first entry; errors go to the run.
int32_t applyOpenTypeFeatures(GlyphRun* run, int32_t first, int32_t end, uint32_t resolution, uint32_t scriptTag,
                              FeatureProvider extraGsub, int32_t extraGsubCount, FeatureProvider extraGpos,
                              int32_t extraGposCount);

}  // namespace qz::textengine

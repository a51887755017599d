#pragma once
// The case transforms of a glyph run's characters (an element format's
// typographic case): upper, lower and small capitals from lower case, with
// full mappings that may turn one character into several entries.

#include <cstdint>

namespace qz::textengine {

struct GlyphRun;

enum class CaseTransform : int32_t { None = 0, Upper = 1, Lower = 2, SmallCapitals = 3 };

/// Transforms the character entries of [first, end) and writes their case
/// feature; returns the new end. Turkic casing follows each entry's locale.
int32_t transformRunCase(GlyphRun* run, int32_t first, int32_t end, int32_t transform);

/// Case feature of an entry (flags2 bits 2-4): 1 title, 2 caps, 3 small caps, 0 none.
uint32_t caseFeature(const GlyphRun* run, int32_t index);

}  // namespace qz::textengine

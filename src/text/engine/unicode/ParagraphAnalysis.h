#pragma once
// Paragraph analysis of a filled glyph run, before shaping: bidi embedding
// levels (the bidirectional algorithm with embeddings, overrides, isolates
// and bracket pairs), grapheme-cluster and word starts in the character
// map, a script per character and automatic kerning resolved. Shaping, line
// composition and the visual line walk read these marks.

#include <cstdint>

namespace qz::textengine {

struct GlyphRun;

/// The whole analysis of [first, end); errors go to the run's error word.
void analyseParagraphs(GlyphRun* run, int32_t first, int32_t end);
/// The index after the paragraph separator that ends the paragraph at start, or end.
int32_t findParagraphEnd(const GlyphRun* run, int32_t start, int32_t end);
/// Bidi levels and the direction bit of one paragraph.
void resolveBidiLevels(GlyphRun* run, int32_t start, int32_t end);
/// Cluster-start bits; returns the number of clusters plus one, nested runs counted with theirs.
int32_t markGraphemeClusters(GlyphRun* run, int32_t first, int32_t end);
/// Word-start bits at the word breaks that fall on cluster starts.
void markWordStarts(GlyphRun* run, int32_t first, int32_t end);
/// A script per cluster; Common and Inherited take their neighbours'.
void resolveScripts(GlyphRun* run, int32_t first, int32_t end);
/// Automatic kerning becomes on where both sides of a junction allow it, else off.
void resolveAutoKerning(GlyphRun* run, int32_t first, int32_t end);

/// Script code of an entry (flags2 bits 12-19).
uint32_t entryScript(const GlyphRun* run, int32_t index);
/// Bidi level of an entry (flags bits 4-10).
uint32_t entryLevel(const GlyphRun* run, int32_t index);

}  // namespace qz::textengine

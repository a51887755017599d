#pragma once
// The complex-script rows of the shaper table: Arabic joining, Thai and Lao,
// Tibetan, and the Indic scripts with Khmer. Each `analyse` works on the
// characters of one stretch before glyph mapping and writes its per-entry
// class into the entry's shaping class (flags2 bits 20-27); each `shape`
// gates the script's OpenType features by those classes and ends in the
// common OpenType passes. Every operation returns the stretch's new end.

#include <cstdint>

namespace qz::textengine {

struct GlyphRun;

/// Arabic positional forms, as the joining analysis stores them.
enum ArabicForm : uint8_t { kFormIsolated = 0, kFormInitial = 1, kFormMedial = 2, kFormFinal = 3, kFormTransparent = 4 };

int32_t analyseArabicJoining(GlyphRun* run, int32_t first, int32_t end);
int32_t shapeArabic(GlyphRun* run, int32_t first, int32_t end, uint32_t resolution);

int32_t analyseThaiLao(GlyphRun* run, int32_t first, int32_t end);
int32_t shapeThaiLao(GlyphRun* run, int32_t first, int32_t end, uint32_t resolution);

int32_t analyseTibetan(GlyphRun* run, int32_t first, int32_t end);
int32_t shapeTibetan(GlyphRun* run, int32_t first, int32_t end, uint32_t resolution);

/// The Indic class of a character: type in bits 0-2 (0 other, 1 consonant,
/// 2 halant, 3 independent vowel, 4 matra, 5 nukta or register shifter,
/// 6 modifier), bit 3 split vowel, bits 4-7 position and consonant forms.
uint8_t indicCharClass(uint32_t codePoint);

int32_t analyseIndicSyllables(GlyphRun* run, int32_t first, int32_t end);
/// Inserts U+17C1 before each Khmer split vowel, then analyses the syllables.
int32_t analyseKhmerSyllables(GlyphRun* run, int32_t first, int32_t end);
int32_t shapeIndic(GlyphRun* run, int32_t first, int32_t end, uint32_t resolution);
/// Replaces the character entry at `index` by the parts of its split vowel;
/// the number of entries added (0 when the character is not one).
int32_t decomposeSplitVowel(GlyphRun* run, int32_t index, uint32_t character);
/// Moves the entries of one shaped syllable [start, end) into visual order.
void reorderIndicSyllable(GlyphRun* run, int32_t start, int32_t end);

}  // namespace qz::textengine

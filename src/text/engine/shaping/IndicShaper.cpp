/*
 * Turns stretches of Indic and Khmer characters into positioned glyphs. The analysis functions
 * come first: they split two-part vowels, remove joiners, and leave two results on each syllable's
 * entries, a shaping class and a joiner state in the low four bits of charFlags. shapeIndic
 * depends on both, because its feature gates and the reordering read these stored values rather
 * than the characters, which substitution replaces with other glyphs. It runs the basic features
 * one by one, puts each syllable into visual order, runs the presentation features, and ends with
 * the common OpenType passes. Steps that add or drop entries pass the changed end of the stretch
 * on, and the next step must use that value.
 */
#include <cstdint>
#include <utility>

#include "text/engine/GlyphRun.h"
#include "text/engine/shaping/FeaturePasses.h"
#include "text/engine/shaping/Shaper.h"
#include "text/engine/shaping/ScriptShapers.h"
#include "text/engine/shaping/internal/EntryFields.h"
#include "text/engine/unicode/UnicodeData.h"
#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/OtLayout.h"

namespace qz::textengine {

namespace {

using namespace GlyphBits;
using namespace shaping;

// Indic classes by offset inside each block: the nine blocks from U+0900 in
// steps of 0x80 (Devanagari to Sinhala), then Khmer at U+1780.
constexpr uint8_t kIndicClasses[11][128] = {
    // Devanagari
    {
      0x26, 0x26, 0x26, 0x16, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03,
      0x03, 0x03, 0x03, 0x03, 0x03, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
      0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
      0x71, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x26, 0x16, 0x35, 0x00, 0x14, 0x04,
      0x14, 0x34, 0x34, 0x34, 0x34, 0x24, 0x24, 0x24, 0x24, 0x14, 0x14, 0x14, 0x14, 0x02, 0x04, 0x14,
      0x00, 0x26, 0x36, 0x26, 0x26, 0x26, 0x36, 0x36, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
      0x01, 0x01, 0x34, 0x34, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x00, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    },
    // Bengali
    {
      0x00, 0x26, 0x16, 0x16, 0x00, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x00, 0x00, 0x03,
      0x03, 0x00, 0x00, 0x03, 0x03, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
      0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x01, 0x01, 0x41, 0x01, 0x01, 0x81,
      0x51, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x35, 0x00, 0x14, 0x04,
      0x14, 0x34, 0x34, 0x34, 0x34, 0x00, 0x00, 0x04, 0x04, 0x00, 0x00, 0x0C, 0x0C, 0x02, 0x01, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x01,
      0x01, 0x01, 0x34, 0x34, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x51, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    },
    // Gurmukhi
    {
      0x00, 0x26, 0x26, 0x16, 0x00, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x00, 0x00, 0x00, 0x00, 0x03,
      0x03, 0x00, 0x00, 0x03, 0x03, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
      0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x01, 0x01, 0x01, 0x01, 0x01, 0x81,
      0x41, 0x00, 0x01, 0x01, 0x00, 0x41, 0x01, 0x00, 0x01, 0x41, 0x00, 0x00, 0x35, 0x00, 0x14, 0x04,
      0x14, 0x34, 0x34, 0x00, 0x00, 0x00, 0x00, 0x24, 0x24, 0x00, 0x00, 0x24, 0x24, 0x02, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x01, 0x00, 0x01, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x26, 0x26, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    },
    // Gujarati
    {
      0x00, 0x26, 0x26, 0x16, 0x00, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x00, 0x03,
      0x03, 0x03, 0x00, 0x03, 0x03, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
      0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
      0x71, 0x00, 0x01, 0x01, 0x00, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x35, 0x00, 0x14, 0x04,
      0x14, 0x34, 0x34, 0x34, 0x34, 0x24, 0x00, 0x24, 0x24, 0x14, 0x00, 0x14, 0x14, 0x02, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x03, 0x03, 0x34, 0x34, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    },
    // Oriya
    {
      0x00, 0x26, 0x26, 0x16, 0x00, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x00, 0x00, 0x03,
      0x03, 0x00, 0x00, 0x03, 0x03, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41,
      0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x00, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41,
      0x51, 0x00, 0x41, 0x41, 0x00, 0x41, 0x41, 0x41, 0x41, 0x41, 0x00, 0x00, 0x35, 0x00, 0x14, 0x24,
      0x14, 0x34, 0x34, 0x34, 0x00, 0x00, 0x00, 0x04, 0x0C, 0x00, 0x00, 0x0C, 0x0C, 0x02, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x24, 0x14, 0x00, 0x00, 0x00, 0x00, 0x41, 0x41, 0x00, 0x81,
      0x03, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    },
    // Tamil
    {
      0x00, 0x00, 0x26, 0x00, 0x00, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x00, 0x00, 0x00, 0x03, 0x03,
      0x03, 0x00, 0x03, 0x03, 0x03, 0x01, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x01, 0x00, 0x01, 0x01,
      0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x01, 0x01,
      0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x14, 0x14,
      0x24, 0x34, 0x34, 0x00, 0x00, 0x00, 0x04, 0x04, 0x04, 0x00, 0x0C, 0x0C, 0x0C, 0x02, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    },
    // Telugu
    {
      0x00, 0x16, 0x16, 0x16, 0x00, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x00, 0x03, 0x03,
      0x03, 0x00, 0x03, 0x03, 0x03, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41,
      0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x00, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41,
      0x41, 0x41, 0x41, 0x41, 0x00, 0x41, 0x41, 0x41, 0x41, 0x41, 0x00, 0x00, 0x00, 0x00, 0x64, 0x64,
      0x64, 0x54, 0x54, 0x14, 0x14, 0x00, 0x64, 0x64, 0x0C, 0x00, 0x64, 0x64, 0x64, 0x02, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x64, 0x74, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x03, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    },
    // Kannada
    {
      0x00, 0x00, 0x16, 0x16, 0x00, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x00, 0x03, 0x03,
      0x03, 0x00, 0x03, 0x03, 0x03, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41,
      0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x00, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41,
      0x71, 0x41, 0x41, 0x41, 0x00, 0x41, 0x41, 0x41, 0x41, 0x41, 0x00, 0x00, 0x35, 0x00, 0x54, 0x64,
      0x0C, 0x54, 0x54, 0x54, 0x54, 0x00, 0x64, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x64, 0x02, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x54, 0x54, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x41, 0x00,
      0x03, 0x03, 0x74, 0x74, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    },
    // Malayalam
    {
      0x00, 0x00, 0x16, 0x16, 0x00, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x00, 0x03, 0x03,
      0x03, 0x00, 0x03, 0x03, 0x03, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
      0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x81,
      0xC1, 0x01, 0x41, 0x01, 0x01, 0x81, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x14, 0x14,
      0x14, 0x14, 0x14, 0x14, 0x00, 0x00, 0x04, 0x04, 0x04, 0x00, 0x0C, 0x0C, 0x0C, 0x02, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x03, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    },
    // Sinhala
    {
      0x00, 0x00, 0x16, 0x16, 0x00, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03,
      0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
      0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
      0x01, 0x01, 0x00, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x01, 0x00, 0x00,
      0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x14,
      0x14, 0x14, 0x24, 0x24, 0x34, 0x00, 0x34, 0x00, 0x14, 0x04, 0x0C, 0x04, 0x0C, 0x0C, 0x0C, 0x14,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x14, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    },
    // Khmer
    {
      0x41, 0x41, 0x41, 0x81, 0x41, 0x41, 0x41, 0x41, 0x81, 0x41, 0x41, 0x41, 0x41, 0x81, 0x41, 0x41,
      0x41, 0x41, 0x41, 0x41, 0x81, 0x41, 0x41, 0x41, 0x41, 0x81, 0xC1, 0x41, 0x41, 0x41, 0x81, 0x81,
      0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41,
      0x41, 0x41, 0x41, 0x41, 0x01, 0x01, 0x14, 0x24, 0x24, 0x24, 0x24, 0x34, 0x34, 0x34, 0x24, 0x14,
      0x14, 0x04, 0x04, 0x04, 0x14, 0x14, 0x24, 0x14, 0x14, 0x65, 0x65, 0x26, 0x26, 0x26, 0x26, 0x26,
      0x26, 0x26, 0x02, 0x26, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    },
};

// The low three bits of a class byte. The other bits are read through the masks below: 0x08 marks
// a split vowel, 0x30 gives a position, and 0x40 and 0x80 give a consonant's form or a matra's
// attachment to the base. For example 0x64 & 7 is 4, a matra.
enum IndicType : uint8_t {
  kTypeOther = 0,
  kTypeConsonant = 1,
  kTypeHalant = 2,
  kTypeVowel = 3,
  kTypeMatra = 4,
  kTypeNukta = 5,
  kTypeModifier = 6,
};

constexpr uint32_t kZwnj = 0x200C, kZwj = 0x200D;
// States of the junction in front of an entry. The values double as ligature permission bits,
// since everyJunctionLigates tests the same bits of charFlags in the final passes: 3 satisfies the
// gates of rlig (1), liga and clig (2), 1 satisfies rlig alone, and 0 satisfies none of them.
// Changing these numbers changes which ligatures form.
constexpr uint32_t kNoJoiner = 3, kAfterZwj = 1, kAfterZwnj = 0;

uint32_t typeOf(uint32_t cls) { return cls & 7; }
// Tests type 1 together with bit 0x10 and ignores the rest: 0x71 and 0x51 both give 0x11 and pass,
// while 0xC1 gives 0x01 and fails.
bool isRephClass(uint32_t cls) { return (cls & 0x17) == 0x11; }
uint32_t consonantForm(uint32_t cls) { return cls & 0xC7; }  // 0x41 below, 0x81 post, 0xC1 pre
// Drops 0x40, so an attached matra counts with the plain one of its position: 0x64 becomes 0x24.
// Use matraKind where the two must differ.
uint32_t markPosition(uint32_t cls) { return cls & 0x37; }  // type with position
uint32_t matraKind(uint32_t cls) { return cls & 0x77; }     // type, position and base attachment
bool isSplitVowel(uint32_t cls) { return (cls & 0x08) != 0; }

uint32_t joinerState(const GlyphRun* run, int32_t i) { return run->charMap[i].charFlags & 0xFu; }
// Replaces all four low bits and keeps the rest, among them the kerning bits 7 and 8. Bits 4 and 8
// by value, which the dlig and hlig gates test, end up clear for each of the three states.
void setJoinerState(GlyphRun* run, int32_t i, uint32_t state) {
  uint16_t& junction = run->charMap[i].charFlags;
  junction = static_cast<uint16_t>((junction & ~0xFu) | (state & 0xFu));
}

bool isJoiner(uint32_t c) { return c == kZwj || c == kZwnj; }
bool isLineEndOrTabCode(uint32_t c) {
  return c == 0x09 || c == 0x0A || c == 0x0D || c == 0x2028 || c == 0x2029 || c == 0x85;
}

// A zero third part means the vowel has two parts.
struct SplitVowel {
  uint16_t vowel;
  uint16_t parts[3];
};
constexpr SplitVowel kSplitVowels[] = {
    {0x09CB, {0x09C7, 0x09BE, 0}}, {0x09CC, {0x09C7, 0x09D7, 0}}, {0x0B48, {0x0B47, 0x0B56, 0}},
    {0x0B4B, {0x0B47, 0x0B3E, 0}}, {0x0B4C, {0x0B47, 0x0B57, 0}}, {0x0BCA, {0x0BC6, 0x0BBE, 0}},
    {0x0BCB, {0x0BC7, 0x0BBE, 0}}, {0x0BCC, {0x0BC6, 0x0BD7, 0}}, {0x0C48, {0x0C46, 0x0C56, 0}},
    {0x0CC0, {0x0CBF, 0x0CD5, 0}}, {0x0CC7, {0x0CC6, 0x0CD5, 0}}, {0x0CC8, {0x0CC6, 0x0CD6, 0}},
    {0x0CCA, {0x0CC6, 0x0CC2, 0}}, {0x0CCB, {0x0CC6, 0x0CC2, 0x0CD5}}, {0x0D4A, {0x0D46, 0x0D3E, 0}},
    {0x0D4B, {0x0D47, 0x0D3E, 0}}, {0x0D4C, {0x0D46, 0x0D57, 0}}, {0x0DDA, {0x0DD9, 0x0DCA, 0}},
    {0x0DDC, {0x0DD9, 0x0DCF, 0}}, {0x0DDD, {0x0DD9, 0x0DCF, 0x0DCA}}, {0x0DDE, {0x0DD9, 0x0DDF, 0}},
};

// The table class of a character entry, its split vowel decomposed first;
// `end` and `clusterEnd` move by the entries added.
uint32_t classDecomposing(GlyphRun* run, int32_t i, int32_t& clusterEnd, int32_t& end) {
  // An entry that is not a character has no table class. The 0 returned here reads as kTypeOther,
  // which ends the consonant part of a cluster.
  if (GlyphRun::kind(run, i) != kKindCharacter) return 0;
  uint32_t cls = indicCharClass(run->entries[i].glyph);
  if (isSplitVowel(cls)) {
    const int32_t added = decomposeSplitVowel(run, i, run->entries[i].glyph);
    clusterEnd += added;
    end += added;
    // Entry i now holds the first part, so its class is looked up again. The other parts lie
    // behind it, and the caller reaches them in its normal walk because clusterEnd has grown to
    // include them.
    cls = indicCharClass(run->entries[i].glyph);
  }
  return cls;
}

// The class by character, whatever class is stored on the entry. The analysis looks ahead with
// this, since the entries in front of it have not been given a shaping class yet.
uint32_t tableClassOf(const GlyphRun* run, int32_t i) {
  return GlyphRun::kind(run, i) == kKindCharacter ? indicCharClass(run->entries[i].glyph) : 0;
}

// Deletes the joiner at i when there is one: its state (1 ZWJ, 0 ZWNJ), or 3.
uint32_t takeJoiner(GlyphRun* run, int32_t i, int32_t& clusterEnd, int32_t& end) {
  if (i >= clusterEnd || GlyphRun::kind(run, i) != kKindCharacter || !isJoiner(run->entries[i].glyph)) return kNoJoiner;
  // The state must be read before the removal: afterwards index i holds the entry that followed
  // the joiner, and the caller records the state there or on a neighbour.
  const uint32_t state = run->entries[i].glyph == kZwj ? kAfterZwj : kAfterZwnj;
  GlyphRun::removeGlyph(run, i);
  --clusterEnd;
  --end;
  return state;
}

// Analyses one cluster [start, clusterEnd) of characters; the new cluster end.
int32_t analyseIndicCluster(GlyphRun* run, int32_t start, int32_t clusterEnd, int32_t& end) {
  // 2. The consonant part.
  int32_t shifter = -1;
  int32_t j = start;
  // Each turn takes one letter with an optional joiner and nukta and an optional halant with its
  // joiner, then moves j past them. Both clusterEnd and end shrink as joiners go, so they are
  // tested again at each step.
  while (j < clusterEnd && run->error == 0) {
    const uint32_t cls = classDecomposing(run, j, clusterEnd, end);
    const uint32_t type = typeOf(cls);
    if (type == kTypeOther || type == kTypeMatra || type == kTypeModifier) break;
    // A plain letter for now. Steps 4 and 5 overwrite this with the reph or form class once the
    // whole consonant part is known.
    setShapingClass(run->entries[j], 0x01);
    int32_t k = j + 1;
    const uint32_t joiner = takeJoiner(run, k, clusterEnd, end);
    if (k < clusterEnd && typeOf(tableClassOf(run, k)) == kTypeNukta) {
      const uint32_t nukta = tableClassOf(run, k);
      // The joiner stood between letter and nukta. That junction is set to 3 and the joiner's
      // state goes to the entry behind the nukta, so the nukta stays joined to its letter.
      setJoinerState(run, k, kNoJoiner);
      // After a ZWNJ the nukta is stored as 0x25 instead of its own class. gateBlwf accepts 0x35
      // but not 0x25, so blwf leaves such a nukta alone.
      setShapingClass(run->entries[k], joiner == kAfterZwnj ? 0x25 : nukta);
      // Only a nukta class with bit 0x40 counts as a shifter: 0x65 & 0x47 is 0x45, whereas 0x35 &
      // 0x47 is 0x05. If there are several, the last one is remembered.
      if ((nukta & 0x47) == 0x45) shifter = k;
      ++k;
    }
    // The bound is end and not clusterEnd, because k may be the first entry of the next cluster,
    // whose junction then records the joiner removed in front of it.
    if (k < end) setJoinerState(run, k, joiner);
    if (k < clusterEnd && typeOf(tableClassOf(run, k)) == kTypeHalant) {
      setShapingClass(run->entries[k], 0x02);
      const int32_t halant = k;
      const uint32_t after = takeJoiner(run, halant + 1, clusterEnd, end);
      // A joiner behind the halant is recorded in front of it, and the junction behind becomes 0.
      // For letter, halant, ZWJ, letter the halant gets 1 and the next letter 0: gateNoZwnj still
      // allows half on the first pair, but no gate that tests junctions lets a match reach the
      // second letter. With ZWNJ the halant gets 0 and half is refused too.
      if (after != kNoJoiner) {
        setJoinerState(run, halant, after);
        if (halant + 1 < end) setJoinerState(run, halant + 1, kAfterZwnj);
      } else if (halant + 1 < end) {
        setJoinerState(run, halant + 1, kNoJoiner);
      }
      j = halant + 1;
    } else {
      j = k;
    }
  }
  const int32_t partEnd = j;
  // For the step that follows: state 0 in front of the final halant makes gateNoZwnj refuse half,
  // while haln has no gate and may still act. A halant that had a ZWJ behind it holds 1 by now, so
  // it is left as it is and can take its half form.
  const int32_t partLength = partEnd - start;
  // 3. A syllable-final halant makes no half form.
  if (partLength > 1 && typeOf(shapingClassOf(run->entries[partEnd - 1])) == kTypeHalant &&
      joinerState(run, partEnd - 1) == kNoJoiner && (partEnd >= end || joinerState(run, partEnd) == kNoJoiner))
    setJoinerState(run, partEnd - 1, kAfterZwnj);
  // 4. The reph.
  int32_t formsFrom = start;
  // This must come after step 3. A part made of just a letter and a halant already had its
  // junction set to 0 there, so it fails the test for 3 and does not become a reph. A joiner next
  // to the halant fails it in the same way.
  if (partLength > 1 && isRephClass(tableClassOf(run, start)) &&
      shapingClassOf(run->entries[start + 1]) == 0x02 && joinerState(run, start + 1) == kNoJoiner) {
    const uint32_t reph = tableClassOf(run, start);
    setShapingClass(run->entries[start], reph);
    // Both entries carry the reph class, so that gateRphf accepts the pair and
    // reorderIndicSyllable recognises it even if rphf did not replace it.
    setShapingClass(run->entries[start + 1], reph);
    formsFrom = start + 2;
  }
  // 5. Below-, post- and pre-base forms, pair by pair from the end. NOTE: a nukta or register shifter behind a
  //    pair's consonant is passed over (it goes with the pair when reordered); stopping at it would leave the
  //    halant visible and the consonant without its form, as in Khmer HA COENG VO TRIISAP.
  //    Likewise a syllable-final halant: stopping at it left every consonant of a Telugu or Kannada conjunct
  //    without its below-base form whenever the conjunct ends the syllable dead.
  int32_t last = partEnd - 1;
  if (last - 2 >= formsFrom && typeOf(shapingClassOf(run->entries[last])) == kTypeHalant) --last;
  // A pair is a halant at last - 1 and a consonant at last. The bound keeps the first letter after
  // the reph out of the search, so one letter is always left as the base.
  for (; last - 1 >= formsFrom; last -= 2) {
    if (typeOf(shapingClassOf(run->entries[last])) == kTypeNukta && last - 2 >= formsFrom) --last;
    const uint32_t cls = tableClassOf(run, last);
    const bool takesForm = typeOf(cls) == kTypeConsonant && ((cls & 0x40) != 0 || consonantForm(cls) == 0x81);
    // The first pair that takes no form ends the search, and everything before it belongs to the
    // base part. The junction test also stops at a joiner behind the halant, which left state 0 on
    // the consonant.
    if (!takesForm || shapingClassOf(run->entries[last - 1]) != 0x02 || joinerState(run, last) != kNoJoiner) break;
    // Halant and consonant get the same class, which marks them as a pair for the gates, for the
    // slots and for the glyph swap in shapeIndic. Clearing 0x10 keeps a form from passing as a
    // reph: 0x51 becomes 0x41, which isRephClass rejects.
    setShapingClass(run->entries[last - 1], cls & ~0x10u);
    setShapingClass(run->entries[last], cls & ~0x10u);
  }
  // 6.
  const bool shifterMoved = shifter >= 0;
  if (shifterMoved && shifter + 1 < partEnd) {
    // Moves the one shifter entry to the end of the consonant part, directly before the marks. The
    // others close up, so it ends at partEnd - 1, the index used in step 7.
    GlyphRun::moveGlyphs(run, shifter, shifter + 1, partEnd);
    shifter = partEnd - 1;
  }
  // 7. The mark part.
  uint32_t state = kNoJoiner;
  // Here state is the joiner met since the previous mark. It is stored on the next mark, the one
  // whose junction the joiner interrupted.
  for (int32_t m = partEnd; m < clusterEnd && run->error == 0;) {
    // NOTE: a joiner the steps above left (one opening the mark part) goes too, rather than reaching the font as
    // a character it has no glyph for.
    if (GlyphRun::kind(run, m) == kKindCharacter && isJoiner(run->entries[m].glyph)) {
      state = takeJoiner(run, m, clusterEnd, end);
      if (m < end) setJoinerState(run, m, state);
      // No step forward: the removal has brought the next entry to m. That entry may be another
      // joiner, whose state then replaces this one.
      continue;
    }
    const uint32_t cls = classDecomposing(run, m, clusterEnd, end);
    setShapingClass(run->entries[m], cls);
    setJoinerState(run, m, state);
    // When the first mark is an above-base matra, attached or not, the shifter is stored as 0x35,
    // the class that gateBlwf accepts, so the font can give it its below-base shape.
    if (shifterMoved && m == partEnd && markPosition(cls) == 0x24) setShapingClass(run->entries[shifter], 0x35);
    state = takeJoiner(run, m + 1, clusterEnd, end);
    // A joiner that closed the cluster has no mark left to carry its state, so the first entry of
    // the next cluster takes it.
    if (state != kNoJoiner && m + 1 >= clusterEnd && m + 1 < end) setJoinerState(run, m + 1, state);
    ++m;
  }
  return clusterEnd;
}

// ---- gates ----

bool everyJunctionHas(const GlyphRun* run, const int32_t* p, int32_t n, uint32_t state) {
  // Checks each junction from the first matched entry to the last, including those of entries the
  // lookup skipped: a match of 4, 5 and 7 tests 5, 6 and 7. The junction in front of the match is
  // not part of it. n is at least 1, since matchGate answers an empty match itself.
  for (int32_t i = p[0] + 1; i <= p[n - 1]; ++i)
    if (joinerState(run, i) != state) return false;
  return true;
}
bool noJunctionIsZwnj(const GlyphRun* run, const int32_t* p, int32_t n) {
  for (int32_t i = p[0] + 1; i <= p[n - 1]; ++i)
    if (joinerState(run, i) == kAfterZwnj) return false;
  return true;
}
// Unlike the junction tests, this reads the matched entries alone; skipped entries between them
// have no say.
template <typename Test>
bool everyMatched(const GlyphRun* run, const int32_t* p, int32_t n, Test test) {
  for (int32_t k = 0; k < n; ++k)
    if (!test(shapingClassOf(run->entries[p[k]]))) return false;
  return true;
}

bool gateAkhn(const GlyphRun* run, const int32_t* p, int32_t n, uint8_t) {
  return everyMatched(run, p, n, [](uint32_t c) { return typeOf(c) == kTypeConsonant || typeOf(c) == kTypeHalant; }) &&
         everyJunctionHas(run, p, n, kNoJoiner);
}
// No junction test is needed: step 4 of the analysis gives a letter and halant this class only
// when the junction between them is 3.
bool gateRphf(const GlyphRun* run, const int32_t* p, int32_t n, uint8_t) {
  return everyMatched(run, p, n, isRephClass);
}
bool gateNoJoiner(const GlyphRun* run, const int32_t* p, int32_t n, uint8_t) {
  return everyJunctionHas(run, p, n, kNoJoiner);
}
bool gatePref(const GlyphRun* run, const int32_t* p, int32_t n, uint8_t) {
  return everyMatched(run, p, n, [](uint32_t c) { return consonantForm(c) == 0xC1; });
}
// The argument is 1 with a first-version script tag.
bool gateBlwf(const GlyphRun* run, const int32_t* p, int32_t n, uint8_t firstVersion) {
  // Step 5 tested the junction between halant and consonant, but a joiner in front of the halant
  // may still be recorded there. Only with a first-version tag does that refuse the match. The
  // 0x35 case lets through a nukta, or a shifter reclassified in step 7.
  return everyMatched(run, p, n, [](uint32_t c) { return consonantForm(c) == 0x41 || markPosition(c) == 0x35; }) &&
         (firstVersion == 0 || everyJunctionHas(run, p, n, kNoJoiner));
}
bool gateAbvf(const GlyphRun* run, const int32_t* p, int32_t n, uint8_t) {
  return everyMatched(run, p, n, [](uint32_t c) { return markPosition(c) == 0x24; });
}
bool gatePstf(const GlyphRun* run, const int32_t* p, int32_t n, uint8_t) {
  return everyMatched(run, p, n, [](uint32_t c) { return consonantForm(c) == 0x81 || markPosition(c) == 0x14; });
}
bool gateNoZwnj(const GlyphRun* run, const int32_t* p, int32_t n, uint8_t) { return noJunctionIsZwnj(run, p, n); }
bool gateWordStart(const GlyphRun* run, const int32_t* p, int32_t n, uint8_t) {
  // Each matched entry must stand at a word boundary, not just the first, so a match reaching into
  // the word is refused.
  for (int32_t k = 0; k < n; ++k)
    if ((run->charMap[p[k]].position & kWordBoundary) == 0) return false;
  return true;
}

struct IndicFeature {
  uint32_t tag;
  MatchPredicate gate;
};
// Applied in row order, each feature over the result of the ones before it, so the order decides
// who gets a sequence first: letters joined by akhn are no longer there for half. A null gate
// still refuses synthetic spaces, through matchGate.
const IndicFeature kBasicFeatures[] = {
    {otTag("ccmp"), nullptr},      {otTag("locl"), nullptr},   {otTag("nukt"), nullptr},
    {otTag("akhn"), gateAkhn},     {otTag("rphf"), gateRphf},  {otTag("rkrf"), gateNoJoiner},
    {otTag("pref"), gatePref},     {otTag("blwf"), gateBlwf},  {otTag("abvf"), gateAbvf},
    {otTag("pstf"), gatePstf},     {otTag("half"), gateNoZwnj}, {otTag("vatu"), nullptr},
    {otTag("cjct"), gateNoJoiner},
};
// These run after the reordering, so their lookups match glyphs in visual order.
const IndicFeature kPresentationFeatures[] = {
    {otTag("init"), gateWordStart}, {otTag("pres"), gateNoJoiner}, {otTag("clig"), gateNoJoiner},
    {otTag("abvs"), gateNoZwnj},    {otTag("blws"), gateNoZwnj},   {otTag("psts"), gateNoZwnj},
    {otTag("haln"), nullptr},
};

constexpr uint32_t kIndicGposTags[] = {otTag("abvm"), otTag("blwm"), otTag("dist")};
const FeatureGate kIndicGposGates[] = {{nullptr, 0, 0, 0}, {nullptr, 0, 0, 0}, {nullptr, 0, 0, 0}};
// All three gates have group 0, so buildFeatureList keeps each tag whatever the summary says, as
// far as capacity allows.
int32_t indicGpos(const uint32_t summary[2], uint32_t* tags, FeatureGate* gates, int32_t capacity) {
  return buildFeatureList(summary, tags, gates, capacity, kIndicGposTags, kIndicGposGates, 3);
}

uint32_t firstVersionTag(uint32_t tag) {
  struct Row {
    char second[5], first[5];
  };
  static constexpr Row kRows[] = {{"dev2", "deva"}, {"bng2", "beng"}, {"gjr2", "gujr"}, {"gur2", "guru"},
                                  {"knd2", "knda"}, {"mlm2", "mlym"}, {"ory2", "orya"}, {"tel2", "telu"},
                                  {"tml2", "taml"}};
  for (const Row& row : kRows)
    if (otTag(row.second) == tag) return otTag(row.first);
  // A tag without a row comes back unchanged. shapeIndic compares the result with its argument to
  // learn whether a first-version tag exists.
  return tag;
}

// ---- reordering ----

// Visual slots of the entries after the base part; 0 stays with the entry before it.
enum Slot : uint8_t {
  // From 1 upwards the numeric order is the visual order, because the syllable is sorted by these
  // values; a new slot has to be numbered by its place.
  kSlotFollow = 0,
  kSlotPreMatra = 1,
  kSlotPreForm = 2,
  kSlotBase = 3,
  kSlotAttachedAbove = 4,
  kSlotAttachedBelow = 5,
  kSlotAttachedPost = 6,
  kSlotBelowForm = 7,
  kSlotBelowMatra = 8,
  kSlotBelowModifier = 9,
  kSlotAboveMatra = 10,
  // One of two places for the reph, in front of or behind the post-base forms and matras (12 and
  // 13). Bit 0x20 of the reph's class picks between them.
  kSlotRephBeforePost = 11,
  kSlotPostForm = 12,
  kSlotPostMatra = 13,
  kSlotRephAfterPost = 14,
  kSlotAboveModifier = 15,
  kSlotPostModifier = 16,
};

uint8_t slotOf(uint32_t cls) {
  // The three masks all keep the type bits, so a class can match in one switch at most. This one
  // also keeps 0x40, which separates an attached matra from a free one: 0x64 gives slot 4, 0x24
  // gives slot 10.
  switch (matraKind(cls)) {
    case 0x04: return kSlotPreMatra;
    case 0x64: return kSlotAttachedAbove;
    case 0x74: return kSlotAttachedBelow;
    case 0x54: return kSlotAttachedPost;
    case 0x34: return kSlotBelowMatra;
    case 0x24: return kSlotAboveMatra;
    case 0x14: return kSlotPostMatra;
    default: break;
  }
  switch (consonantForm(cls)) {
    case 0xC1: return kSlotPreForm;
    case 0x41: return kSlotBelowForm;
    case 0x81: return kSlotPostForm;
    default: break;
  }
  switch (markPosition(cls)) {
    case 0x36: return kSlotBelowModifier;
    case 0x26: return kSlotAboveModifier;
    case 0x16: return kSlotPostModifier;
    default: return kSlotFollow;
  }
}

bool inBasePart(uint32_t cls) {
  // The comparison with 0x01 is exact: a consonant marked 0x41, 0x81 or 0xC1 in step 5 ends the
  // base part.
  return cls == 0x01 || typeOf(cls) == kTypeHalant || typeOf(cls) == kTypeNukta || typeOf(cls) == kTypeOther;
}

}  // namespace

uint8_t indicCharClass(uint32_t c) {
  // Each block spans 0x80 code points, so the row is the distance from U+0900 divided by 128.
  // U+0995 gives 0x95 >> 7 = 1 and column 0x15; U+0DFF gives row 9, the last one before Khmer.
  if (c >= 0x0900 && c <= 0x0DFF) return kIndicClasses[(c - 0x0900) >> 7][c & 0x7F];
  if (c >= 0x1780 && c <= 0x17FF) return kIndicClasses[10][c - 0x1780];
  // Space, no-break space and the dotted circle count as plain consonants, so marks can be shaped
  // on them as on a letter.
  if (c == 0x20 || c == 0xA0 || c == 0x25CC) return 0x01;
  return 0;
}

int32_t decomposeSplitVowel(GlyphRun* run, int32_t index, uint32_t character) {
  for (const SplitVowel& v : kSplitVowels) {
    if (v.vowel != character) continue;
    const uint32_t parts[3] = {v.parts[0], v.parts[1], v.parts[2]};
    const int32_t n = parts[2] != 0 ? 3 : 2;
    const int32_t before = run->count;
    GlyphRun::substituteMany(run, index, parts, n);
    // The growth is measured and not assumed, so a substitution that added nothing returns 0 and
    // the callers' ends stay right. U+0CCB becomes three entries and returns 2.
    return run->count - before;
  }
  return 0;
}

namespace {

// substituteSeveral over the listed entries: the indexes, 3 parts each and their counts, on the stack for a few
// and in the run's allocator for more; false when that memory could not be had (nothing changes then).
class Splits {
 public:
  Splits(GlyphRun* run, int32_t capacity) : run_(run) {
    if (capacity > kInline) {
      // One block holds all three lists: per entry one index, one count and three parts, that is 5
      // values of 4 bytes. If it cannot be had, ready_ stays false and the caller must not add
      // anything.
      indexes_ = static_cast<int32_t*>(engineAllocateArray(run->allocator, static_cast<size_t>(capacity), 5 * 4));
      if (indexes_ == nullptr) return;
      counts_ = indexes_ + capacity;
      parts_ = reinterpret_cast<uint32_t*>(counts_ + capacity);
    }
    ready_ = true;
  }
  ~Splits() {
    // The pointer tells who owns the memory: only a list moved away from the inline arrays was
    // allocated.
    if (indexes_ != inlineIndexes_) engineRelease(run_->allocator, indexes_);
  }
  Splits(const Splits&) = delete;
  Splits& operator=(const Splits&) = delete;
  bool ready() const { return ready_; }
  void add(int32_t index, const uint32_t* parts, int32_t count) {
    // There is no bounds check: the caller must add at most as many entries as the capacity it
    // constructed with. Both users count with the same test they later add with.
    indexes_[size_] = index;
    counts_[size_] = count;
    for (int32_t k = 0; k < 3; ++k) parts_[3 * size_ + k] = k < count ? parts[k] : 0;
    ++size_;
  }
  /// The entries added.
  int32_t apply() { return GlyphRun::substituteSeveral(run_, indexes_, size_, parts_, counts_); }

 private:
  static constexpr int32_t kInline = 32;
  GlyphRun* run_;
  int32_t inlineIndexes_[kInline], inlineCounts_[kInline];
  uint32_t inlineParts_[3 * kInline];
  int32_t* indexes_ = inlineIndexes_;
  int32_t* counts_ = inlineCounts_;
  uint32_t* parts_ = inlineParts_;
  int32_t size_ = 0;
  bool ready_ = false;
};

const SplitVowel* splitVowelOf(const GlyphRun* run, int32_t i) {
  if (GlyphRun::kind(run, i) != kKindCharacter || !isSplitVowel(indicCharClass(run->entries[i].glyph))) return nullptr;
  for (const SplitVowel& v : kSplitVowels)
    if (v.vowel == run->entries[i].glyph) return &v;
  return nullptr;
}

// The split vowels the syllable walk below decomposes one at a time (each moving every entry after it), all
// decomposed first: those of the clusters the walk analyses, which are the clusters that do not start with a
// line end, a tab or something other than a character, an ignorable standing alone. Memory for the list that
// cannot be had leaves them to the walk. The new end.
int32_t splitVowelsAtOnce(GlyphRun* run, int32_t first, int32_t end) {
  // Walked twice, once to count and once to fill the list, with the run unchanged in between, so
  // both passes find the same entries. The rules for skipping clusters follow
  // analyseIndicSyllables and have to change together with it.
  auto eachSplit = [&](auto&& take) {
    for (int32_t i = first; i < end;) {
      const int32_t clusterEnd = GlyphRun::clusterEnd(run, i, end);
      const uint32_t c = run->entries[i].glyph;
      if (GlyphRun::kind(run, i) != kKindCharacter || isLineEndOrTabCode(c)) {
        i = clusterEnd;
        continue;
      }
      if (c < 0x20 || isIgnorable(static_cast<int32_t>(c))) {
        ++i;
        continue;
      }
      for (int32_t k = i; k < clusterEnd; ++k)
        if (const SplitVowel* v = splitVowelOf(run, k)) take(k, *v);
      i = clusterEnd;
    }
  };
  // Most stretches have none: a glance at the classes first.
  bool any = false;
  for (int32_t i = first; i < end && !any; ++i) any = splitVowelOf(run, i) != nullptr;
  if (!any || run->error != 0) return end;
  int32_t count = 0;
  eachSplit([&](int32_t, const SplitVowel&) { ++count; });
  // The glance above covers the whole stretch, so the split vowels it saw may all lie in clusters
  // that the walk passes over.
  if (count == 0) return end;
  Splits splits(run, count);
  if (!splits.ready()) return end;
  eachSplit([&](int32_t k, const SplitVowel& v) {
    const uint32_t parts[3] = {v.parts[0], v.parts[1], v.parts[2]};
    splits.add(k, parts, parts[2] != 0 ? 3 : 2);
  });
  // The indices collected are those before any split, which is why the entries are replaced in one
  // call and the end grows by the total.
  return end + splits.apply();
}

}  // namespace

int32_t analyseIndicSyllables(GlyphRun* run, int32_t first, int32_t end) {
  end = splitVowelsAtOnce(run, first, end);
  int32_t i = first;
  while (i < end && run->error == 0) {
    int32_t clusterEnd = GlyphRun::clusterEnd(run, i, end);
    if (GlyphRun::kind(run, i) != kKindCharacter) {
      i = clusterEnd;
      continue;
    }
    const uint32_t c = run->entries[i].glyph;
    // 1. Line ends become spaces; controls and ignorables are hidden.
    if (isLineEndOrTabCode(c)) {
      for (int32_t k = i; k < clusterEnd; ++k) {
        run->entries[k].glyph = 0x20;
        // Only the first entry of the cluster keeps its width, so a CR and LF in one cluster take
        // up a single space.
        if (k > i) run->entries[k].flags |= kZeroWidth;
      }
      i = clusterEnd;
      continue;
    }
    if (c < 0x20 || isIgnorable(static_cast<int32_t>(c))) {
      // A negative result means the entry is gone: the end shrinks and i already stands on the
      // next entry, so it must not advance.
      if (hideIgnorable(run, i) < 0) {
        --end;
        continue;
      }
      ++i;
      continue;
    }
    // The cluster may grow or shrink during its analysis. The returned index is its new end, and
    // the stretch's end is adjusted through the reference.
    i = analyseIndicCluster(run, i, clusterEnd, end);
  }
  return end;
}

int32_t analyseKhmerSyllables(GlyphRun* run, int32_t first, int32_t end) {
  // All at once (one at a time, each moved every entry after it); one at a time when the list's memory cannot
  // be had.
  auto splits = [run](int32_t i) {
    const uint32_t c = run->entries[i].glyph;
    // These vowels get U+17C1 put in front and stay themselves as the second part, so they still
    // pass this test after being split.
    return GlyphRun::kind(run, i) == kKindCharacter && ((c >= 0x17BE && c <= 0x17C0) || c == 0x17C4 || c == 0x17C5);
  };
  int32_t count = 0;
  for (int32_t i = first; i < end; ++i) count += splits(i) ? 1 : 0;
  Splits list(run, count);
  if (count > 0 && run->error == 0 && list.ready()) {
    for (int32_t i = first; i < end; ++i) {
      const uint32_t parts[2] = {0x17C1, run->entries[i].glyph};
      if (splits(i)) list.add(i, parts, 2);
    }
    end += list.apply();
    return analyseIndicSyllables(run, first, end);
  }
  for (int32_t i = first; i < end && run->error == 0; ++i) {
    if (!splits(i)) continue;
    const uint32_t parts[2] = {0x17C1, run->entries[i].glyph};
    const int32_t before = run->count;
    GlyphRun::substituteMany(run, i, parts, 2);
    if (run->count == before) break;
    ++end;
    // Steps over the second part. It is the same character as before, so without this the next
    // turn would split it again.
    ++i;
  }
  return analyseIndicSyllables(run, first, end);
}

void reorderIndicSyllable(GlyphRun* run, int32_t start, int32_t end) {
  const int32_t n = end - start;
  // NOTE: a syllable of more than 64 entries (only runs of stacked marks get there) keeps its logical order.
  if (n < 2 || n > 64) return;
  uint8_t slots[64];
  // 1. The leading reph: one entry after "rphf", two without it.
  int32_t reph = 0;
  while (reph < 2 && reph < n && isRephClass(shapingClassOf(run->entries[start + reph]))) ++reph;
  // Nothing but reph entries: there is no base to move them around.
  if (reph == n) return;
  // 2. The base part, and whether a dead consonant stays in it.
  int32_t baseEnd = reph;
  int32_t lastHalant = -1;
  // Relies on the classes being those left after the basic features. A halant found here was not
  // absorbed into a half form or conjunct, so it will be visible.
  while (baseEnd < n && inBasePart(shapingClassOf(run->entries[start + baseEnd]))) {
    if (typeOf(shapingClassOf(run->entries[start + baseEnd])) == kTypeHalant) lastHalant = baseEnd;
    ++baseEnd;
  }
  const bool explicitHalant = lastHalant >= 0;
  // With a visible halant the reph keeps this slot, which rank turns into 0, the very front.
  // Otherwise its class decides: 0x71 has bit 0x20 and goes to slot 14, 0x51 lacks it and goes to
  // slot 11.
  uint8_t rephSlot = kSlotBase;
  if (reph > 0 && !explicitHalant)
    rephSlot = (shapingClassOf(run->entries[start]) & 0x20) != 0 ? kSlotRephAfterPost : kSlotRephBeforePost;
  for (int32_t k = 0; k < n; ++k) {
    if (k < reph) {
      slots[k] = rephSlot;
    } else if (k < baseEnd) {
      slots[k] = kSlotBase;
    } else {
      const uint8_t slot = slotOf(shapingClassOf(run->entries[start + k]));
      // An entry without a place of its own stays behind the one before it, or with the base when that one
      // goes in front of the base.
      const bool behindPreBase = k == 0 || slots[k - 1] == kSlotPreMatra || slots[k - 1] == kSlotPreForm;
      slots[k] = slot != kSlotFollow ? slot : behindPreBase ? static_cast<uint8_t>(kSlotBase) : slots[k - 1];
    }
  }
  // With a dead consonant in the base part the pre-base entries go right
  // behind its halant (forms first), and the reph stays in front.
  auto rank = [&](int32_t k) -> int32_t {
    const uint8_t s = slots[k];
    if (k < reph && rephSlot == kSlotBase) return 0;
    if (!explicitHalant) return s;
    // With a visible halant the ranks are: base up to the last halant 6, pre-base form 7, pre-base
    // matra 8, rest of the base 9, and everything else 9 plus its slot, so a below-base form gets
    // 16.
    if (s == kSlotPreForm || s == kSlotPreMatra) return 2 * kSlotBase + (s == kSlotPreForm ? 1 : 2);
    if (k < reph) return 0;
    if (k < baseEnd) return k <= lastHalant ? 2 * kSlotBase : 2 * kSlotBase + 3;
    return 2 * kSlotBase + 3 + s;
  };
  // 3. A stable order by slot, made with single moves.
  int32_t order[64], at[64];
  for (int32_t k = 0; k < n; ++k) order[k] = k;
  // An insertion sort that swaps only on a strictly greater rank. Entries of equal rank keep their
  // order, which holds a halant and its consonant, or a mark and its follower, together.
  for (int32_t a = 1; a < n; ++a)
    for (int32_t b = a; b > 0 && rank(order[b - 1]) > rank(order[b]); --b) std::swap(order[b - 1], order[b]);
  for (int32_t k = 0; k < n; ++k) at[k] = k;  // at[slot] = original index now there
  // For classes 0x71, 0x01, 0x04 the slots are 14, 3, 1 and order is 2, 1, 0. The first turn moves
  // entry 2 to the front, making at 2, 0, 1; the second moves entry 1 to place 1, making at 2, 1,
  // 0; the third finds entry 0 in place.
  for (int32_t target = 0; target < n; ++target) {
    int32_t current = target;
    while (at[current] != order[target]) ++current;
    if (current == target) continue;
    GlyphRun::moveGlyphs(run, start + current, start + current + 1, start + target);
    const int32_t moved = at[current];
    // Repeats on the index list what moveGlyphs did to the run. If the two drifted apart, later
    // turns would move the wrong entries.
    for (int32_t k = current; k > target; --k) at[k] = at[k - 1];
    at[target] = moved;
  }
}

int32_t shapeIndic(GlyphRun* run, int32_t first, int32_t end, uint32_t resolution) {
  EngineFont* font = fontOf(run->entries[first]);
  // 1. The second-version tag, else the first with halant and consonant swapped in every form pair.
  uint32_t tag = openTypeScriptTag(scriptCodeOf(run->entries[first]));
  EngineStatus status = 0;
  const bool gsub = hasSubstitutions(font);
  const bool secondVersion = gsub && hasScript(&status, font, true, tag) && status == 0;
  // True only when a different, first-version tag exists. It reaches the gates as their argument,
  // and gateBlwf is the one that reads it.
  const bool firstVersion = !secondVersion && firstVersionTag(tag) != tag;
  if (!secondVersion) {
    tag = firstVersionTag(tag);
    for (int32_t i = first; i + 1 < end; ++i) {
      const uint32_t cls = shapingClassOf(run->entries[i]);
      const uint32_t form = consonantForm(cls);
      // Two neighbours with the same form class are a halant and consonant marked in step 5. A
      // reph class such as 0x51 also reads as form 0x41, so it is excluded by name and keeps its
      // letter first.
      if ((form != 0x41 && form != 0x81 && form != 0xC1) || isRephClass(cls) ||
          shapingClassOf(run->entries[i + 1]) != cls)
        continue;
      // Swapping the glyphs is enough, as the two entries have equal classes.
      std::swap(run->entries[i].glyph, run->entries[i + 1].glyph);
      // Skips the second entry of the pair. With two below-base pairs in a row all four classes
      // are equal, and without this the next swap would mix glyphs of different pairs.
      ++i;
    }
  }
  // The reordering belongs to this branch, so a font without substitutions keeps the syllables in
  // logical order.
  if (gsub) {
    // 2. The basic features, one at a time.
    for (const IndicFeature& f : kBasicFeatures)
      end = applySubstitutionFeature(run, first, end, tag, f.tag, f.gate, firstVersion ? 1 : 0);
    // 3.
    for (int32_t s = first; s < end && run->error == 0;) {
      // Taken afresh, since the basic features have changed the number of entries. The reordering
      // only moves entries, so this end is still valid after it.
      const int32_t syllableEnd = GlyphRun::clusterEnd(run, s, end);
      reorderIndicSyllable(run, s, syllableEnd);
      s = syllableEnd;
    }
    // 4. The presentation features.
    for (const IndicFeature& f : kPresentationFeatures)
      end = applySubstitutionFeature(run, first, end, tag, f.tag, f.gate, 0);
  }
  // 5.
  return applyOpenTypeFeatures(run, first, end, resolution, tag, nullptr, 0, indicGpos, 3);
}

}  // namespace qz::textengine

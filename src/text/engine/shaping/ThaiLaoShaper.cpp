/*
 * Shapes Thai and Lao text in two stages that meet in the entries' shaping class. Analysis works
 * on characters: it splits the AM vowels, moves the nikhahit and records each Thai character as
 * its offset from 0x0E00. Shaping reads those offsets back when the font has no substitutions,
 * swaps marks and bases for private-use forms, and then applies the OpenType features. Analysis
 * has to run first, while the glyph field still holds characters.
 */
#include <cstdint>

#include "text/engine/GlyphRun.h"
#include "text/engine/shaping/FeaturePasses.h"
#include "text/engine/shaping/Shaper.h"
#include "text/engine/shaping/ScriptShapers.h"
#include "text/engine/shaping/internal/EntryFields.h"
#include "text/fonts/engine/Cmap.h"
#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/OtLayout.h"

namespace qz::textengine {

namespace {

using namespace GlyphBits;
using namespace shaping;

enum ThaiClass : uint8_t {
  kThaiOther = 0,
  kThaiConsonant = 1,
  kThaiAscender = 2,
  kThaiDescender = 3,
  kThaiRemovableDescender = 4,
  kThaiUpperVowel = 5,
  kThaiLowerVowel = 6,
  kThaiToneMark = 7,
};

uint8_t thaiFallbackClass(uint32_t c) {
  // These letters lie inside the consonant range tested further down, so they must be picked out
  // first: 0x0E1B gives kThaiAscender, its neighbour 0x0E1A kThaiConsonant.
  switch (c) {
    case 0x0E1B: case 0x0E1D: case 0x0E1F: case 0x0E2C: return kThaiAscender;
    case 0x0E0E: case 0x0E0F: case 0x0E24: case 0x0E26: return kThaiDescender;
    case 0x0E0D: case 0x0E10: return kThaiRemovableDescender;
    case 0x0E31: case 0x0E47: case 0x0E4D: return kThaiUpperVowel;
    case 0x0E4E: return kThaiToneMark;
    default: break;
  }
  if (c >= 0x0E01 && c <= 0x0E2E) return kThaiConsonant;
  if (c >= 0x0E34 && c <= 0x0E37) return kThaiUpperVowel;
  if (c >= 0x0E38 && c <= 0x0E3A) return kThaiLowerVowel;
  if (c >= 0x0E48 && c <= 0x0E4C) return kThaiToneMark;
  return kThaiOther;
}

// The private-use forms that fonts without substitutions carry; 0 keeps the character.
uint32_t thaiLeftShifted(uint32_t c) {
  switch (c) {
    case 0x0E31: return 0xF710;
    case 0x0E47: return 0xF712;
    case 0x0E4D: return 0xF711;
    default: break;
  }
  // Each block keeps the order of the characters it replaces, so the distance carries over: 0x0E36
  // gives 0xF701 + 2 = 0xF703.
  if (c >= 0x0E34 && c <= 0x0E37) return 0xF701 + (c - 0x0E34);
  if (c >= 0x0E48 && c <= 0x0E4C) return 0xF713 + (c - 0x0E48);
  return 0;
}
uint32_t thaiLowered(uint32_t c) { return c >= 0x0E48 && c <= 0x0E4C ? 0xF70A + (c - 0x0E48) : 0; }
uint32_t thaiLeftShiftedLow(uint32_t c) { return c >= 0x0E48 && c <= 0x0E4C ? 0xF705 + (c - 0x0E48) : 0; }
uint32_t thaiLoweredBelowVowel(uint32_t c) { return c >= 0x0E38 && c <= 0x0E3A ? 0xF718 + (c - 0x0E38) : 0; }
uint32_t thaiDescenderRemoved(uint32_t c) { return c == 0x0E0D ? 0xF70F : c == 0x0E10 ? 0xF700 : 0; }

void useSubstitute(GlyphRun* run, int32_t index, EngineFont* font, uint32_t code) {
  if (code == 0) return;
  EngineStatus status = 0;
  const uint32_t glyph = glyphForChar(&status, font, code);
  run->entries[index].glyph = status == 0 ? glyph : 0;
}

bool isThaiLaoToneMark(uint32_t c) { return (c >= 0x0E48 && c <= 0x0E4B) || (c >= 0x0EC8 && c <= 0x0ECB); }

// Moves the marks of fonts without GSUB out of each other's way, by the
// character each entry stood for (its Thai offset).
void placeThaiMarksWithoutSubstitutions(GlyphRun* run, int32_t first, int32_t end, EngineFont* font) {
  uint8_t base = kThaiOther;
  int32_t basePosition = -1;
  bool upperVowel = false;
  for (int32_t i = first; i < end; ++i) {
    const uint32_t offset = shapingClassOf(run->entries[i]);
    // Offset 0 becomes character 0 and so kThaiOther, which clears the base; marks after such an
    // entry stay untouched.
    const uint32_t c = offset != 0 ? 0x0E00 + offset : 0;
    const uint8_t cls = thaiFallbackClass(c);
    switch (cls) {
      case kThaiUpperVowel:
        if (base == kThaiAscender) useSubstitute(run, i, font, thaiLeftShifted(c));
        upperVowel = true;
        break;
      case kThaiToneMark:
        // The form depends on the base and on any upper vowel since it. For 0x0E48, the ascender
        // 0x0E1B gives 0xF705, or 0xF713 with 0x0E34 in between; a plain 0x0E01 gives 0xF70A, or
        // no change after an upper vowel.
        if (base == kThaiAscender)
          useSubstitute(run, i, font, upperVowel ? thaiLeftShifted(c) : thaiLeftShiftedLow(c));
        else if (base != kThaiOther && !upperVowel)
          useSubstitute(run, i, font, thaiLowered(c));
        break;
      case kThaiLowerVowel:
        if (base == kThaiDescender) {
          useSubstitute(run, i, font, thaiLoweredBelowVowel(c));
        } else if (base == kThaiRemovableDescender && basePosition >= 0) {
          // The base changes here, not the vowel: 0x0E0D before 0x0E38 takes the form 0xF70F. Its
          // character comes from the class because the glyph field may no longer hold it. Counting
          // it as a plain consonant afterwards keeps a second lower vowel from replacing it again.
          useSubstitute(run, basePosition, font, thaiDescenderRemoved(0x0E00 + shapingClassOf(run->entries[basePosition])));
          base = kThaiConsonant;
        }
        break;
      default:
        base = cls;
        basePosition = i;
        upperVowel = false;
        break;
    }
  }
}

}  // namespace

int32_t analyseThaiLao(GlyphRun* run, int32_t first, int32_t end) {
  // 1. SARA AM and LAO AM split into NIKHAHIT (NIGGAHITA) and AA; the
  //    nikhahit goes before the tone marks it followed.
  for (int32_t i = first; i < end && run->error == 0; ++i) {
    if (GlyphRun::kind(run, i) != kKindCharacter) continue;
    const uint32_t c = run->entries[i].glyph;
    if (c != 0x0E33 && c != 0x0EB3) continue;
    const uint32_t parts[2] = {c == 0x0E33 ? 0x0E4Du : 0x0ECDu, c == 0x0E33 ? 0x0E32u : 0x0EB2u};
    const int32_t before = run->count;
    GlyphRun::substituteMany(run, i, parts, 2);
    if (run->count == before) break;
    ++end;
    int32_t to = i;
    while (to > first && GlyphRun::kind(run, to - 1) == kKindCharacter && isThaiLaoToneMark(run->entries[to - 1].glyph))
      --to;
    // With first = 0, 0x0E01 0x0E49 0x0E33 splits into 0x0E01 0x0E49 0x0E4D 0x0E32, where i = 2
    // and to = 1; the move yields 0x0E01 0x0E4D 0x0E49 0x0E32. The ++i below then lands on the AA.
    if (to < i) GlyphRun::moveGlyphs(run, i, i + 1, to);
    ++i;
  }
  // 2.
  for (int32_t i = first; i < end; ++i) {
    const uint32_t c = run->entries[i].glyph;
    // Lao characters get class 0 too, so the fallback placement leaves them alone. Offsets run
    // from 1 to 0x4F, which fits the eight-bit field and keeps 0 free for none.
    const bool thai = GlyphRun::kind(run, i) == kKindCharacter && c >= 0x0E01 && c <= 0x0E4F;
    setShapingClass(run->entries[i], thai ? c - 0x0E00 : 0);
  }
  // 3.
  return prepareRunCharacters(run, first, end, 15, 0);
}

int32_t shapeThaiLao(GlyphRun* run, int32_t first, int32_t end, uint32_t resolution) {
  // The first entry supplies font and script for the whole range, so the range must not be empty.
  EngineFont* font = fontOf(run->entries[first]);
  if (!hasSubstitutions(font)) placeThaiMarksWithoutSubstitutions(run, first, end, font);
  const uint32_t tag = openTypeScriptTag(scriptCodeOf(run->entries[first]));
  return applyOpenTypeFeatures(run, first, end, resolution, tag, nullptr, 0, nullptr, 0);
}

}  // namespace qz::textengine

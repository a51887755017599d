/*
 * Prepares Tibetan text for OpenType shaping and then applies its features. Analysis splits
 * composite vowels into their parts, then walks the clusters to turn line ends into spaces, drop
 * control and ignorable characters, and sort the marks behind each base. Splitting comes first so
 * that the parts take part in the sort. Shaping hands the feature pass two builders, which list
 * the substitution and positioning tags.
 */
#include <cstdint>

#include "text/engine/GlyphRun.h"
#include "text/engine/shaping/FeaturePasses.h"
#include "text/engine/shaping/Shaper.h"
#include "text/engine/shaping/ScriptShapers.h"
#include "text/engine/shaping/internal/EntryFields.h"
#include "text/engine/unicode/UnicodeData.h"

namespace qz::textengine {

namespace {

using namespace GlyphBits;
using namespace shaping;

struct TibetanDecomposition {
  uint32_t vowel;
  uint32_t parts[3];
};
constexpr TibetanDecomposition kTibetanDecompositions[] = {
    {0x0F73, {0x0F71, 0x0F72, 0}},      {0x0F75, {0x0F71, 0x0F74, 0}},      {0x0F76, {0x0FB2, 0x0F80, 0}},
    {0x0F77, {0x0FB2, 0x0F71, 0x0F80}}, {0x0F78, {0x0FB3, 0x0F80, 0}},      {0x0F79, {0x0FB3, 0x0F71, 0x0F80}},
    {0x0F81, {0x0F71, 0x0F80, 0}},
};

// Marks stack outwards from the base in this order; 0 for every other character.
uint8_t tibetanMarkOrder(uint32_t c) {
  if (c >= 0x0F90 && c <= 0x0FBC) return 2;
  if (c >= 0x0F7A && c <= 0x0F7E) return 6;
  switch (c) {
    case 0x0F39: return 1;
    case 0x0F71: return 3;
    case 0x0F74: return 4;
    case 0x0F84: return 5;
    case 0x0F72: case 0x0F80: return 6;
    case 0x0F82: case 0x0F83: return 7;
    case 0x0F86: case 0x0F87: return 8;
    case 0x0F18: case 0x0F35: case 0x0F37: case 0x0F7F: case 0x0FC6: return 9;
    default: return 0;
  }
}

bool isTibetanLineEnd(uint32_t c) {
  return c == 0x09 || c == 0x0A || c == 0x0D || c == 0x2028 || c == 0x2029 || c == 0x85;
}

constexpr uint32_t kTibetanGsubTags[] = {otTag("abvs"), otTag("blws")};
constexpr uint32_t kTibetanGposTags[] = {otTag("abvm"), otTag("blwm")};
const FeatureGate kTibetanGates[] = {{nullptr, 0, 0, 0}, {nullptr, 0, 0, 0}};

int32_t tibetanGsub(const uint32_t summary[2], uint32_t* tags, FeatureGate* gates, int32_t capacity) {
  return buildFeatureList(summary, tags, gates, capacity, kTibetanGsubTags, kTibetanGates, 2);
}
int32_t tibetanGpos(const uint32_t summary[2], uint32_t* tags, FeatureGate* gates, int32_t capacity) {
  return buildFeatureList(summary, tags, gates, capacity, kTibetanGposTags, kTibetanGates, 2);
}

}  // namespace

int32_t analyseTibetan(GlyphRun* run, int32_t first, int32_t end) {
  // 1. Composite vowels into their parts.
  for (int32_t i = first; i < end && run->error == 0; ++i) {
    if (GlyphRun::kind(run, i) != kKindCharacter) continue;
    for (const TibetanDecomposition& d : kTibetanDecompositions) {
      if (d.vowel != run->entries[i].glyph) continue;
      // A third part of 0 marks a two-part vowel. For 0x0F77 at i = 4 the parts fill entries 4 to
      // 6, end grows by 2 and i moves to 6, so no part is looked up again.
      const int32_t n = d.parts[2] != 0 ? 3 : 2;
      const int32_t before = run->count;
      GlyphRun::substituteMany(run, i, d.parts, n);
      if (run->count != before) {
        end += n - 1;
        i += n - 1;
      }
      break;
    }
  }
  // 2. Cluster by cluster.
  for (int32_t i = first; i < end && run->error == 0;) {
    int32_t clusterEnd = GlyphRun::clusterEnd(run, i, end);
    if (GlyphRun::kind(run, i) != kKindCharacter) {
      i = clusterEnd;
      continue;
    }
    const uint32_t c = run->entries[i].glyph;
    // Tested before the control check below, which would otherwise delete tab, LF and CR. A CR LF
    // cluster of two becomes one space: removed is 1, and end shrinks by that much.
    if (isTibetanLineEnd(c)) {
      const int32_t removed = clusterEnd - i - 1;
      GlyphRun::ligate(run, i, clusterEnd, 0x20);
      end -= removed;
      i = i + 1;
      continue;
    }
    if (c < 0x20 || isIgnorable(static_cast<int32_t>(c))) {
      // The index stays put because the next entry slides into its place; the cluster end is
      // worked out afresh on the next turn.
      GlyphRun::removeGlyph(run, i);
      --end;
      continue;
    }
    if (clusterEnd - i >= 3) {
      // A stable bubble sort of the marks after the base, smallest order first.
      for (int32_t sorted = i + 1; sorted < clusterEnd - 1; ++sorted) {
        // Orders 6, 2, 3 after the base become 2, 6, 3 in the first pass and 2, 3, 6 in the
        // second. Only a strictly greater order moves back, so marks of equal order keep their
        // sequence; a character of order 0 ends up right after the base.
        for (int32_t j = clusterEnd - 1; j > sorted; --j) {
          if (tibetanMarkOrder(run->entries[j - 1].glyph) > tibetanMarkOrder(run->entries[j].glyph))
            GlyphRun::moveGlyphs(run, j, j + 1, j - 1);
        }
      }
    }
    i = clusterEnd;
  }
  // 3.
  return prepareRunCharacters(run, first, end, 0, 0);
}

int32_t shapeTibetan(GlyphRun* run, int32_t first, int32_t end, uint32_t resolution) {
  // Taken from the first entry, so the range must not be empty.
  const uint32_t tag = openTypeScriptTag(scriptCodeOf(run->entries[first]));
  return applyOpenTypeFeatures(run, first, end, resolution, tag, tibetanGsub, 2, tibetanGpos, 2);
}

}  // namespace qz::textengine

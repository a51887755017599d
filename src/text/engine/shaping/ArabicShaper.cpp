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

bool everyArabicForm(const GlyphRun* run, int32_t first, int32_t last, uint8_t form) {
  for (int32_t i = first; i <= last; ++i)
    if (shapingClassOf(run->entries[i]) != form) return false;
  return true;
}

// The positional forms go after the default list, so "ccmp" and "locl" act
// on the plain letters first; the lookups still run in the font's order.
constexpr uint32_t kArabicGsubTags[] = {otTag("init"), otTag("medi"), otTag("fina"), otTag("isol"),
                                        otTag("calt"), otTag("cswh"), otTag("mset")};
const FeatureGate kArabicGsubGates[] = {
    {everyArabicForm, kFormInitial, 0, 0}, {everyArabicForm, kFormMedial, 0, 0}, {everyArabicForm, kFormFinal, 0, 0},
    {everyArabicForm, kFormIsolated, 0, 0}, {nullptr, 0, 0, 0},                  {nullptr, 0, 0, 0},
    {nullptr, 0, 0, 0}};
constexpr uint32_t kArabicGposTags[] = {otTag("curs")};
const FeatureGate kArabicGposGates[] = {{nullptr, 0, 0, 0}};

int32_t arabicGsub(const uint32_t summary[2], uint32_t* tags, FeatureGate* gates, int32_t capacity) {
  return buildFeatureList(summary, tags, gates, capacity, kArabicGsubTags, kArabicGsubGates, 7);
}
int32_t arabicGpos(const uint32_t summary[2], uint32_t* tags, FeatureGate* gates, int32_t capacity) {
  return buildFeatureList(summary, tags, gates, capacity, kArabicGposTags, kArabicGposGates, 1);
}

bool joinsForward(uint32_t type) { return type == kJoinD || type == kJoinL || type == kJoinC; }
bool joinsBackward(uint32_t type) { return type == kJoinD || type == kJoinR || type == kJoinC; }

}  // namespace

int32_t analyseArabicJoining(GlyphRun* run, int32_t first, int32_t end) {
  // 1. P is the previous joining entry; the extra step past the end closes the chain.
  int32_t previous = -1;
  uint32_t previousType = kJoinU;
  bool previousJoined = false;
  for (int32_t i = first; i <= end; ++i) {
    uint32_t type = kJoinU;
    if (i < end) {
      // Nonspacing marks take no width (as zeroNonspacingMarks does, in the same walk).
      GlyphEntry& e = run->entries[i];
      const bool character = GlyphRun::kind(run, i) == kKindCharacter;
      if (character && isNonspacingMark(static_cast<int32_t>(e.glyph)))
        e.flags |= kZeroWidth;
      else
        e.flags &= ~kZeroWidth;
      if (character) type = joiningType(static_cast<int32_t>(e.glyph));
    }
    // 2. Transparent characters keep the chain as it is.
    if (i < end && type == kJoinT) {
      setShapingClass(run->entries[i], kFormTransparent);
      continue;
    }
    // 3. P's form is decided by whether this entry joins it.
    const bool joins = previous >= 0 && joinsBackward(type) && joinsForward(previousType);
    if (previous >= 0) {
      const uint32_t form = joins ? (previousJoined ? kFormMedial : kFormInitial)
                                  : (previousJoined ? kFormFinal : kFormIsolated);
      setShapingClass(run->entries[previous], form);
    }
    previous = i < end ? i : -1;
    previousType = type;
    previousJoined = joins;
  }
  // 4.
  return prepareRunCharacters(run, first, end, 0, 0);
}

int32_t shapeArabic(GlyphRun* run, int32_t first, int32_t end, uint32_t resolution) {
  const uint32_t tag = openTypeScriptTag(scriptCodeOf(run->entries[first]));
  return applyOpenTypeFeatures(run, first, end, resolution, tag, arabicGsub, 7, arabicGpos, 1);
}

}  // namespace qz::textengine

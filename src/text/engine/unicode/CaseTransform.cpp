/*
 * Replaces the characters of a range by their upper, lower or small-capital mappings and notes in
 * flags2 which case feature each resulting entry takes. One character may become up to three
 * entries, so callers must go on with the returned end.
 */
#include "text/engine/unicode/CaseTransform.h"

#include "text/engine/GlyphRun.h"
#include "text/engine/unicode/Locale.h"
#include "text/engine/unicode/UnicodeData.h"

namespace qz::textengine {
namespace {

constexpr uint32_t kCaseShift = 2, kCaseMask = 0x7u << 2;

void setCaseFeature(GlyphRun* run, int32_t index, uint32_t value) {
  uint32_t& flags2 = run->entries[index].flags2;
  flags2 = (flags2 & ~kCaseMask) | ((value << kCaseShift) & kCaseMask);
}

}  // namespace

uint32_t caseFeature(const GlyphRun* run, int32_t index) {
  return (run->entries[index].flags2 & kCaseMask) >> kCaseShift;
}

int32_t transformRunCase(GlyphRun* run, int32_t first, int32_t end, int32_t transform) {
  if (transform == 0) return end;
  for (int32_t i = first; i < end && run->error == 0; ++i) {
    if (GlyphRun::kind(run, i) != GlyphBits::kKindCharacter) continue;
    auto* locale = static_cast<const LocaleRow*>(run->entries[i].attachment);
    uint32_t conditions = kCaseIotaSubscript | (locale != nullptr && isTurkicLocale(locale) ? kCaseTurkic : 0u);
    auto c = static_cast<int32_t>(run->entries[i].glyph);
    int32_t mapped[3] = {c, 0, 0};
    int32_t n = 1;
    uint32_t feature = 0;
    switch (transform) {
      case 1:
        n = toUpperFull(c, conditions, mapped);
        feature = 2;
        break;
      case 2:
        n = toLowerFull(c, conditions, mapped);
        break;
      case 3:
        n = toUpperFull(c, conditions, mapped);
        // Small capitals apply only where upper-casing changed something: a becomes A with feature
        // 3, while A itself keeps 0.
        feature = (n == 1 && mapped[0] == c) ? 0 : 3;
        break;
      default:
        break;
    }
    uint32_t glyphs[3] = {static_cast<uint32_t>(mapped[0]), static_cast<uint32_t>(mapped[1]),
                          static_cast<uint32_t>(mapped[2])};
    GlyphRun::substituteMany(run, i, glyphs, n);
    // After a failure the extra entries may not exist, so no feature is written for them and end
    // does not grow.
    if (run->error != 0) break;
    for (int32_t k = 0; k < n; ++k) setCaseFeature(run, i + k, feature);
    // A character mapped to two entries at i = 5 moves end by 1 and i to 6, so mapped text is not
    // mapped again.
    end += n - 1;
    i += n - 1;
  }
  return end;
}

}  // namespace qz::textengine

#include "text/fonts/engine/Justification.h"

#include <cstring>

namespace qz {

namespace {

enum : uint32_t { kLocSpaceAlloc = 1, kLocEastAsianAlloc = 2 };

// The end of the cluster that starts at `at` (exclusive), inside [at, end).
int32_t clusterEnd(const JustificationGlyph* run, int32_t at, int32_t end) {
  int32_t next = at + 1;
  while (next < end && (run[next].flags & kGlyphClusterStart) == 0) ++next;
  return next;
}

bool isLineBreakCharacter(uint32_t c) { return c == 0x0A || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029; }

bool localeIs(const char* locale, const char* language) {
  if (locale == nullptr) return false;
  size_t n = std::strlen(language);
  return std::strncmp(locale, language, n) == 0 && (locale[n] == 0 || locale[n] == '_' || locale[n] == '-');
}

}  // namespace

SpaceRules* SpaceRules::create(EngineAllocator* allocator, EngineStatus* status, const char* locale) {
  SpaceRules* rules = engineNew<SpaceRules>(allocator);
  if (rules == nullptr) {
    setEngineStatus(status, kLocSpaceAlloc, kModuleJustification, kEngineOutOfMemory);
    return nullptr;
  }
  rules->allocator = allocator;
  rules->ruleKind = 0;
  rules->lineJustification = 1;
  rules->frenchSpacing = localeIs(locale, "fr") ? 1 : 0;
  rules->groups[0] = SpacingGroup{1, 2048, 2048, 2048, 1, 1};
  rules->groups[1] = SpacingGroup{0, 1536, 2048, 3072, 0, 0};
  rules->groups[2] = SpacingGroup{1, 1024, 1024, 1024, 1, 1};
  // Thai and Lao have no spaces between words: their lines stretch between letters.
  int32_t letterMaximum = localeIs(locale, "th") || localeIs(locale, "lo") ? 2048 : 0;
  rules->groups[3] = SpacingGroup{2, 0, 0, letterMaximum, 2, 2};
  rules->frenchStretch = 1;
  return rules;
}

void SpaceRules::release() { engineRelease(allocator, this); }

void SpaceRules::setSpacingGroup(int32_t index, int32_t minimum, int32_t optimum, int32_t maximum) {
  if (index < 0 || index > 3) return;
  int32_t kind = index == 1 ? 0 : 1;
  groups[index] = SpacingGroup{kind, minimum, optimum, maximum, kind, kind};
}

void SpaceRules::setLetterSpacing(int32_t minimum, int32_t optimum, int32_t maximum) {
  groups[3] = SpacingGroup{2, minimum, optimum, maximum, 2, 2};
}

void SpaceRules::classify(const JustificationServices& services, JustificationGlyph* run, int32_t start,
                          int32_t end) const {
  for (int32_t at = start; at < end;) {
    int32_t stop = clusterEnd(run, at, end);
    uint32_t c = run[at].character;
    uint8_t cls = 0;
    bool noBreak = false;
    if (c == 0x09) {
      cls = 1;
    } else if (isLineBreakCharacter(c)) {
      cls = 2;
    } else if (stop - at > 1) {
      cls = 0;
    } else if (c == 0x20) {
      cls = 5;
      if (frenchSpacing != 0) {
        uint32_t before = at > start ? run[at - 1].character : 0;
        uint32_t after = stop < end ? run[stop].character : 0;
        if (before == 0xAB || after == 0xBB || after == ':') {
          cls = 6;
          noBreak = true;
        } else if (after == '!' || after == ';' || after == '?') {
          cls = 7;
          noBreak = true;
        }
      }
    } else if (services.isSpaceLike != nullptr && services.isSpaceLike(c)) {
      cls = 6;
    }
    for (int32_t g = at; g < stop; ++g) {
      run[g].justificationClass = cls & 0x7F;
      if (noBreak) run[g].flags |= kGlyphNoBreak;
    }
    at = stop;
  }
}

int32_t SpaceRules::isStretchable(uint32_t justificationClass) const {
  if (justificationClass == 6 || justificationClass == 7) return frenchStretch;
  return justificationClass == 2 || justificationClass == 5 ? 1 : 0;
}

EastAsianRules* EastAsianRules::create(EngineAllocator* allocator, EngineStatus* status, const char*) {
  EastAsianRules* rules = engineNew<EastAsianRules>(allocator);
  if (rules == nullptr) {
    setEngineStatus(status, kLocEastAsianAlloc, kModuleJustification, kEngineOutOfMemory);
    return nullptr;
  }
  rules->allocator = allocator;
  rules->ruleKind = 1;
  rules->lineJustification = 1;
  rules->justificationStyle = 0;
  rules->mode = allocator->switchValue != nullptr ? allocator->switchValue(allocator, 1) : 0;
  rules->spacingSet = 0;
  rules->trailingSpaceFlag = 1;
  return rules;
}

void EastAsianRules::release() { engineRelease(allocator, this); }

void EastAsianRules::classify(const JustificationServices& services, JustificationGlyph* run, int32_t start,
                              int32_t end) const {
  for (int32_t at = start; at < end;) {
    int32_t stop = clusterEnd(run, at, end);
    uint32_t c = run[at].character;
    bool odd = (run[at].layout & 1) != 0;
    uint32_t cls = 0;
    if (c == 0x09) {
      cls = 1;
    } else if (isLineBreakCharacter(c)) {
      cls = 2;
    } else if (c == 0x2013) {
      cls = mode == 1 ? (odd ? 30 : 37) : 17;
    } else {
      uint32_t property = services.unicodeProperty != nullptr ? services.unicodeProperty(c) : 0;
      uint32_t usable = odd ? (property >> 22) & 1 : (property >> 21) & 1;
      if (usable == 0) {
        cls = 30;
      } else {
        cls = (property >> 23) & 0xFF;
        if (cls == 38 && stop - at > 1) cls = 37;
      }
    }
    for (int32_t g = at; g < stop; ++g) run[g].justificationClass = static_cast<uint8_t>(cls & 0x7F);
    at = stop;
  }
}

int32_t EastAsianRules::isStretchable(uint32_t justificationClass) const {
  if (justificationClass == 2 || justificationClass == 38) return 1;
  return justificationClass == 24 ? trailingSpaceFlag : 0;
}

int32_t EastAsianRules::allowsBetween(uint32_t a, uint32_t b) const { return a != 1 && b != 1 && b != 2 ? 1 : 0; }

}  // namespace qz

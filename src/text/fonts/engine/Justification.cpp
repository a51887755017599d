#include "text/fonts/engine/Justification.h"

#include <array>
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

// ---- East Asian inter-class spacing ----
//
// Every class has glue of its own on each side; a gap takes the first character's trailing glue and the second's
// leading glue, trimmed by the pair rules of `gapGlue`. The packed tables the lookup reads are built from these two
// places at compile time, so the values live only here.

// Records in 1/2048 em: {kind, minimum, optimum, maximum, kind, kind}. Kind 0 closes up when a line is squeezed,
// kind 1 is fixed, kind 2 opens only when a line is stretched.
static_assert(sizeof(SpacingGroup) == 24);
constexpr SpacingGroup kNoSpacing{1, 0, 0, 0, 1, 1};
constexpr SpacingGroup kLeaderSpacing{2, 0, 0, 512, 2, 2};  // Beside a one-glyph dash or leader in mode 0.

enum Glue : uint8_t { kGlueNone, kGlueHalf, kGlueHalfStop, kGlueQuarter, kGlueWestern, kGlueCount };
constexpr std::array<SpacingGroup, kGlueCount> kGlueRecords{{
    kNoSpacing,
    {0, 0, 1024, 1024, 0, 0},    // Bracket and comma glue: may close up completely.
    {0, 512, 1024, 1024, 0, 0},  // After a full stop: closes up only halfway, the sentence end must stay visible.
    {0, 0, 512, 512, 0, 0},      // Each side of a middle dot or an operator.
    {0, 256, 512, 1024, 0, 0},   // Between kana or ideographs and Western text.
}};

struct SideGlue {
  Glue leading, trailing;
};
constexpr uint32_t kMode0Classes = 22;
constexpr uint32_t kMode1Classes = 17;
constexpr std::array<SideGlue, kMode0Classes> kSideGlue{{
    // Other text, tab, line break: nothing of their own.
    {kGlueNone, kGlueNone},
    {kGlueNone, kGlueNone},
    {kGlueNone, kGlueNone},
    // Punctuation, drawn on half an em: the other half is glue on the outer side of brackets, after full stops
    // and commas; a middle dot is centred in a quarter em on each side. Dividing marks are full width.
    {kGlueHalf, kGlueNone},        // opening bracket
    {kGlueQuarter, kGlueQuarter},  // middle dot
    {kGlueNone, kGlueHalf},        // closing bracket
    {kGlueNone, kGlueHalfStop},    // full stop
    {kGlueNone, kGlueHalf},        // comma
    {kGlueNone, kGlueNone},        // dividing mark
    // Kana and ideographs are set solid; Western text gets its glue from the pair rule in `gapGlue`.
    {kGlueNone, kGlueNone},  // prolonged sound mark
    {kGlueNone, kGlueNone},  // small kana
    {kGlueNone, kGlueNone},  // iteration mark
    {kGlueNone, kGlueNone},  // hiragana
    {kGlueNone, kGlueNone},  // katakana
    {kGlueNone, kGlueNone},  // ideograph
    {kGlueNone, kGlueNone},  // Western letter or digit
    {kGlueNone, kGlueNone},  // Western space
    // Mode 0 only: dashes, currency and unit signs and Hangul solid, operators a quarter em on each side.
    {kGlueNone, kGlueNone},        // dash
    {kGlueNone, kGlueNone},        // prefixed sign
    {kGlueNone, kGlueNone},        // postfixed sign
    {kGlueQuarter, kGlueQuarter},  // operator
    {kGlueNone, kGlueNone},        // Hangul
}};

constexpr bool isPunctuation(uint32_t cls) { return cls >= kEaOpeningBracket && cls <= kEaComma; }
constexpr bool isKanaOrIdeograph(uint32_t cls) { return cls >= kEaProlonged && cls <= kEaIdeograph; }

struct GapGlue {
  Glue after, before;
};

// The glue of the gap between `first` and `second`; `solidPunctuation` drops the punctuation glue (spacing set 1).
constexpr GapGlue gapGlue(uint32_t first, uint32_t second, bool solidPunctuation) {
  GapGlue gap{kSideGlue[first].trailing, kSideGlue[second].leading};
  // 1. No glue inside a run of brackets and stops: none after an opening bracket, none before a closing bracket,
  //    full stop or comma (the following mark brings its own).
  if (first == kEaOpeningBracket) gap.before = kGlueNone;
  if (second == kEaClosingBracket || second == kEaFullStop || second == kEaComma) gap.after = kGlueNone;
  // 2. Two glues meeting do not add up: the larger stays on its own side, the first's on a tie.
  if (gap.after != kGlueNone && gap.before != kGlueNone) {
    if (kGlueRecords[gap.before].optimum > kGlueRecords[gap.after].optimum) {
      gap.after = kGlueNone;
    } else {
      gap.before = kGlueNone;
    }
  }
  if (solidPunctuation) {
    if (isPunctuation(first)) gap.after = kGlueNone;
    if (isPunctuation(second)) gap.before = kGlueNone;
  }
  // 3. Western text keeps a quarter em from kana and ideographs, on the Western side.
  if (isKanaOrIdeograph(first) && second == kEaWestern) gap.before = kGlueWestern;
  if (first == kEaWestern && isKanaOrIdeograph(second)) gap.after = kGlueWestern;
  return gap;
}

// Mode 1: one byte per pair, the after-record index in the high nibble and the before-record in the low one.
static_assert(kGlueCount <= 16);
constexpr std::array<SpacingGroup, 16> kMode1Records = [] {
  std::array<SpacingGroup, 16> records{};
  records.fill(kNoSpacing);
  for (uint32_t i = 0; i < kGlueCount; ++i) records[i] = kGlueRecords[i];
  return records;
}();
constexpr std::array<std::array<uint8_t, kMode1Classes>, kMode1Classes> kMode1Table = [] {
  std::array<std::array<uint8_t, kMode1Classes>, kMode1Classes> table{};
  for (uint32_t a = 0; a < kMode1Classes; ++a) {
    for (uint32_t b = 0; b < kMode1Classes; ++b) {
      GapGlue gap = gapGlue(a, b, false);
      table[a][b] = static_cast<uint8_t>(gap.after << 4 | gap.before);
    }
  }
  return table;
}();

// Mode 0: one record for the whole gap, 5 bits per spacing set in a 15-bit word. Set 0 is the conventional
// setting, set 1 sets punctuation solid, set 2 keeps set 0's amounts but fixed. Records 1-4 are the glues,
// 5-8 their fixed forms.
constexpr int32_t kSpacingSets = 3;
constexpr uint32_t kFixedRecords = kGlueCount - 1;
constexpr std::array<SpacingGroup, 32> kMode0Records = [] {
  std::array<SpacingGroup, 32> records{};
  records.fill(kNoSpacing);
  for (uint32_t i = 1; i < kGlueCount; ++i) {
    int32_t amount = kGlueRecords[i].optimum;
    records[i] = kGlueRecords[i];
    records[i + kFixedRecords] = SpacingGroup{1, amount, amount, amount, 1, 1};
  }
  return records;
}();
static_assert(2 * kFixedRecords < 32);
constexpr std::array<std::array<uint16_t, kMode0Classes>, kMode0Classes> kMode0Table = [] {
  std::array<std::array<uint16_t, kMode0Classes>, kMode0Classes> table{};
  for (uint32_t a = 0; a < kMode0Classes; ++a) {
    for (uint32_t b = 0; b < kMode0Classes; ++b) {
      GapGlue conventional = gapGlue(a, b, false);
      GapGlue solid = gapGlue(a, b, true);
      // The pair rules leave glue on one side at most, so one record can carry the gap.
      uint32_t set0 = conventional.after != kGlueNone ? conventional.after : conventional.before;
      uint32_t set1 = solid.after != kGlueNone ? solid.after : solid.before;
      uint32_t set2 = set0 == kGlueNone ? 0 : set0 + kFixedRecords;
      table[a][b] = static_cast<uint16_t>(set0 | set1 << 5 | set2 << 10);
    }
  }
  return table;
}();
constexpr bool gapsHaveOneSide() {
  for (uint32_t a = 0; a < kMode0Classes; ++a) {
    for (uint32_t b = 0; b < kMode0Classes; ++b) {
      for (bool solid : {false, true}) {
        GapGlue gap = gapGlue(a, b, solid);
        if (gap.after != kGlueNone && gap.before != kGlueNone) return false;
      }
    }
  }
  return true;
}
static_assert(gapsHaveOneSide());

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

GapSpacing EastAsianRules::spacingBetween(uint32_t first, uint32_t second) const {
  if (mode == 1) {
    if (first >= kMode1Classes || second >= kMode1Classes) return {&kNoSpacing, &kNoSpacing};
    uint8_t entry = kMode1Table[first][second];
    return {&kMode1Records[entry >> 4], &kMode1Records[entry & 0xF]};
  }
  if (first == kEaStretchingLeader || second == kEaStretchingLeader) return {&kLeaderSpacing, &kNoSpacing};
  if (first >= kMode0Classes || second >= kMode0Classes || spacingSet < 0 || spacingSet >= kSpacingSets) {
    return {&kNoSpacing, &kNoSpacing};
  }
  uint32_t field = (kMode0Table[first][second] >> (5 * spacingSet)) & 0x1F;
  return {&kMode0Records[field], &kNoSpacing};
}

LineEndChoice EastAsianRules::chooseLineEnd(LineEndQueries& composer, int32_t first, int32_t second) const {
  LineEndChoice choice{first < second || mode == 1, false, 0};
  switch (justificationStyle) {
    case 0: {
      // Push in: when a closing mark or stop would start the next line, when the character before the other
      // break may end a line, or when the break splits two inseparables, the break moves to the other candidate
      // if the composer finds the line fits at the flagged one.
      int32_t flagged = choice.takeFirst ? first : second;
      int32_t other = choice.takeFirst ? second : first;
      uint32_t atFlagged = composer.classAt(flagged);
      uint32_t beforeOther = other > 0 ? composer.classAt(other - 1) : kEaOther;
      bool movable = (atFlagged >= 5 && atFlagged <= 7) || (beforeOther >= 5 && beforeOther <= 21) ||
                     (beforeOther >= 25 && beforeOther <= 27) ||
                     (atFlagged == kEaInseparable && beforeOther == kEaInseparable && mode != 1);
      if (movable && composer.fitsAt(flagged)) choice.takeFirst = !choice.takeFirst;
      break;
    }
    case 1:
      break;
    case 2: {
      LineEndMeasure one = composer.measureAt(first);
      LineEndMeasure two = composer.measureAt(second);
      choice.takeFirst = one.width < two.width || (one.width == two.width && two.shrink >= one.shrink);
      choice.measured = true;
      choice.width = one.width < two.width ? one.width : two.width;
      break;
    }
    default:
      choice.takeFirst = true;
      break;
  }
  return choice;
}

}  // namespace qz

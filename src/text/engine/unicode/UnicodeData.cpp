#include "text/engine/unicode/UnicodeData.h"

#include <cstddef>

namespace qz::textengine {
namespace {

// One character's full case mappings; a count of 0 leaves that direction to
// the next table (or the character itself).
struct CaseEntry {
  uint32_t codePoint;
  uint8_t upperCount, lowerCount;
  uint32_t upper[3], lower[3];
};

#include "text/engine/unicode/UnicodeTables.inc"

constexpr uint32_t kCodePointMask = 0x1FFFFF;

template <size_t N>
uint32_t valueOf(const uint32_t (&table)[N], int32_t codePoint) {
  return rangeTableLookup(table, static_cast<int32_t>(N), codePoint) >> 21;
}

}  // namespace

uint32_t rangeTableLookup(const uint32_t* table, int32_t count, int32_t codePoint) {
  if (codePoint < 0 || count < 2) return 0;
  auto c = static_cast<uint32_t>(codePoint);
  if (c < (table[0] & kCodePointMask) || c >= (table[count - 1] & kCodePointMask)) return 0;
  // The last word whose first code point is <= c.
  int32_t lo = 0, hi = count - 1;
  while (hi - lo > 1) {
    int32_t mid = lo + (hi - lo) / 2;
    if ((table[mid] & kCodePointMask) <= c) lo = mid;
    else hi = mid;
  }
  return table[lo];
}

uint32_t maskedBinarySearch(const uint32_t* words, int32_t count, uint32_t key, uint32_t mask, uint32_t fallback) {
  int32_t lo = 0, hi = count - 1;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    uint32_t k = words[mid] & mask;
    if (k == key) return words[mid];
    if (k < key) lo = mid + 1;
    else hi = mid - 1;
  }
  return fallback;
}

uint32_t generalCategory(int32_t codePoint) {
  uint32_t value = valueOf(kGeneralCategoryTable, codePoint);
  return value != 0 ? value : uint32_t{kCn};
}

bool isNonspacingMark(int32_t codePoint) { return generalCategory(codePoint) == kMn; }

uint32_t scriptOf(int32_t codePoint) { return valueOf(kScriptTable, codePoint); }

uint32_t lineBreakClass(int32_t codePoint) {
  uint32_t value = valueOf(kLineBreakTable, codePoint);
  // Hangul syllables are one range: LV every 28th code point, LVT between.
  if (value == kLbH2 && codePoint >= 0xAC00 && codePoint <= 0xD7A3) return (codePoint - 0xAC00) % 28 == 0 ? uint32_t{kLbH2} : uint32_t{kLbH3};
  return value;
}

uint32_t bidiClass(int32_t codePoint) { return valueOf(kBidiClassTable, codePoint); }
uint32_t eastAsianWidth(int32_t codePoint) { return valueOf(kEastAsianWidthTable, codePoint); }
uint32_t joiningType(int32_t codePoint) { return valueOf(kJoiningTypeTable, codePoint); }
bool isWhiteSpace(int32_t codePoint) { return valueOf(kWhiteSpaceTable, codePoint) != 0; }
bool isIgnorable(int32_t codePoint) { return valueOf(kIgnorableTable, codePoint) == 1; }
bool isVariationSelector(int32_t codePoint) { return (valueOf(kIgnorableTable, codePoint) & 2) != 0; }

namespace {

const CaseEntry* findCase(const CaseEntry* entries, size_t count, int32_t codePoint) {
  size_t lo = 0, hi = count;
  auto c = static_cast<uint32_t>(codePoint);
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (entries[mid].codePoint == c) return &entries[mid];
    if (entries[mid].codePoint < c) lo = mid + 1;
    else hi = mid;
  }
  return nullptr;
}

// The Turkic entry wins where it maps in that direction; otherwise the root one.
int32_t mapCase(int32_t codePoint, uint32_t conditions, int32_t* out, bool upper) {
  const CaseEntry* entries[2] = {
      (conditions & kCaseTurkic) != 0
          ? findCase(kTurkicCaseEntries, sizeof kTurkicCaseEntries / sizeof kTurkicCaseEntries[0], codePoint)
          : nullptr,
      findCase(kCaseEntries, sizeof kCaseEntries / sizeof kCaseEntries[0], codePoint)};
  for (const CaseEntry* entry : entries) {
    if (entry == nullptr) continue;
    uint8_t n = upper ? entry->upperCount : entry->lowerCount;
    if (n == 0) continue;
    const uint32_t* chars = upper ? entry->upper : entry->lower;
    for (uint8_t i = 0; i < n; ++i) out[i] = static_cast<int32_t>(chars[i]);
    return n;
  }
  out[0] = codePoint;
  return 1;
}

}  // namespace

int32_t toUpperFull(int32_t codePoint, uint32_t conditions, int32_t out[3]) {
  return mapCase(codePoint, conditions, out, true);
}

int32_t toLowerFull(int32_t codePoint, uint32_t conditions, int32_t out[3]) {
  return mapCase(codePoint, conditions, out, false);
}

}  // namespace qz::textengine

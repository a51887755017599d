#include "text/engine/unicode/UnicodeData.h"

#include <array>
#include <cstddef>
#include <map>
#include <string>

namespace qz::textengine {
namespace {

// One character's full case mappings; a count of 0 leaves that direction to
// the next table (or the character itself).
struct CaseEntry {
  uint32_t codePoint;
  uint8_t upperCount, lowerCount;
  uint32_t upper[3], lower[3];
};

// A primary composite under its full canonical decomposition (zero-padded).
struct CompositeEntry {
  uint32_t key[4];
  uint32_t composed;
};

#include "text/engine/unicode/UnicodeTables.inc"

constexpr uint32_t kCodePointMask = 0x1FFFFF;

// The index of the word of the range holding c, or -1.
int32_t rangeIndex(const uint32_t* table, int32_t count, int32_t codePoint);

// A table's values below U+10000 by blocks of 64 code points, equal blocks kept once: shaping asks a property
// of every character, and text in most scripts moves between ranges at nearly every character, each move a
// search of the table. The first 256 code points are read directly, with no block to find first. Trivially
// destructible, and its values are never freed: properties may be asked while other statics are destroyed.
class BmpValues {
 public:
  BmpValues(const uint32_t* table, int32_t count) {
    std::u16string all(0x10000, 0);
    for (int32_t k = 0; k + 1 < count; ++k) {
      const uint32_t start = table[k] & kCodePointMask, end = table[k + 1] & kCodePointMask;
      for (uint32_t c = start; c < end && c < 0x10000; ++c) all[c] = static_cast<char16_t>(table[k] >> 21);
    }
    for (uint32_t c = 0; c < kLow; ++c) low_[c] = all[c];
    std::map<std::u16string, uint16_t> kept;
    std::u16string values;
    for (uint32_t b = 0; b < kBlocks; ++b) {
      std::u16string block = all.substr(b * kBlockSize, kBlockSize);
      auto [it, added] = kept.try_emplace(block, static_cast<uint16_t>(kept.size()));
      if (added) values += block;
      blocks_[b] = it->second;
    }
    auto* kept16 = new uint16_t[values.size()];
    for (size_t k = 0; k < values.size(); ++k) kept16[k] = values[k];
    values_ = kept16;
  }
  uint32_t at(uint32_t c) const {
    if (c < kLow) return low_[c];
    return values_[size_t{blocks_[c / kBlockSize]} * kBlockSize + c % kBlockSize];
  }

 private:
  static constexpr uint32_t kBlockSize = 64, kBlocks = 0x10000 / kBlockSize, kLow = 256;
  uint16_t low_[kLow];
  uint16_t blocks_[kBlocks];
  const uint16_t* values_ = nullptr;
};

// Beyond the BMP text runs in one script for long stretches, so each table remembers the range it found last
// (per thread) and tries it first.
template <size_t N>
uint32_t valueOf(const uint32_t (&table)[N], int32_t codePoint) {
  auto c = static_cast<uint32_t>(codePoint);
  if (c < 0x10000) {
    static const BmpValues bmp(table, static_cast<int32_t>(N));
    return bmp.at(c);
  }
  static thread_local int32_t hint = 0;
  if (codePoint >= 0 && hint + 1 < static_cast<int32_t>(N) && (table[hint] & kCodePointMask) <= c &&
      c < (table[hint + 1] & kCodePointMask))
    return table[hint] >> 21;
  int32_t index = rangeIndex(table, static_cast<int32_t>(N), codePoint);
  if (index < 0) return 0;
  hint = index;
  return table[index] >> 21;
}

}  // namespace

namespace {

int32_t rangeIndex(const uint32_t* table, int32_t count, int32_t codePoint) {
  if (codePoint < 0 || count < 2) return -1;
  auto c = static_cast<uint32_t>(codePoint);
  if (c < (table[0] & kCodePointMask) || c >= (table[count - 1] & kCodePointMask)) return -1;
  // The last word whose first code point is <= c. Words start at distinct
  // code points from 0, so word k starts at k or later: for small code
  // points (the windows below U+0080 and U+0100) the search stays near the start.
  int32_t lo = 0, hi = count - 1;
  if (c < 0x100 && static_cast<int64_t>(c) + 1 < hi) hi = static_cast<int32_t>(c) + 1;
  while (hi - lo > 1) {
    int32_t mid = lo + (hi - lo) / 2;
    if ((table[mid] & kCodePointMask) <= c) lo = mid;
    else hi = mid;
  }
  return lo;
}

}  // namespace

uint32_t rangeTableLookup(const uint32_t* table, int32_t count, int32_t codePoint) {
  int32_t index = rangeIndex(table, count, codePoint);
  return index < 0 ? 0 : table[index];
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

namespace unicode_detail {
uint32_t scriptLookup(int32_t codePoint) { return valueOf(kScriptTable, codePoint); }
}  // namespace unicode_detail

uint32_t lineBreakClass(int32_t codePoint) {
  uint32_t value = valueOf(kLineWordBreakTable, codePoint) & 0x3F;
  // Hangul syllables are one range: LV every 28th code point, LVT between.
  if (value == kLbH2 && codePoint >= 0xAC00 && codePoint <= 0xD7A3) return (codePoint - 0xAC00) % 28 == 0 ? uint32_t{kLbH2} : uint32_t{kLbH3};
  return value;
}

uint32_t bidiClass(int32_t codePoint) { return valueOf(kBidiClassTable, codePoint); }

namespace unicode_detail {

uint32_t graphemeLookup(int32_t codePoint) {
  uint32_t value = valueOf(kGraphemeBreakTable, codePoint);
  if (value == kGcbLV && codePoint >= 0xAC00 && codePoint <= 0xD7A3)
    return (codePoint - 0xAC00) % 28 == 0 ? uint32_t{kGcbLV} : uint32_t{kGcbLVT};
  return value;
}

uint32_t wordLookup(int32_t codePoint) {
  if (codePoint < 0 || codePoint >= 0x110000) return kWbOther;
  return valueOf(kLineWordBreakTable, codePoint) >> 6;
}

// Set when the library loads; asked earlier, every value reads 0 and takes the lookup.
const LatinProperties kLatinProperties = [] {
  LatinProperties p{};
  for (int32_t c = 0; c < 256; ++c) {
    p.script[c] = static_cast<uint16_t>(scriptLookup(c) + 1);
    p.grapheme[c] = static_cast<uint16_t>(graphemeLookup(c) + 1);
    p.word[c] = static_cast<uint16_t>(wordLookup(c) + 1);
  }
  return p;
}();

}  // namespace unicode_detail

namespace unicode_detail {

// Set when the library loads; asked earlier, no bit is set and every character takes the lookup.
const std::array<uint64_t, 16> kBlocksWithoutMirrors = [] {
  std::array<uint64_t, 16> bits{};
  bits.fill(~uint64_t{0});
  auto mark = [&](uint32_t c) {
    if (c < 0x10000) bits[c >> 12] &= ~(uint64_t{1} << ((c >> 6) & 63));
  };
  for (uint32_t a : kAdjacentMirrors) mark(a), mark(a + 1);
  for (const auto& e : kExplicitMirrors) mark(e[0]);
  return bits;
}();

const std::array<uint64_t, 4> kLatinWithoutMirrors = [] {
  std::array<uint64_t, 4> bits{};
  for (int32_t c = 1; c < 256; ++c)
    if (mirrorLookup(c) == c) bits[c >> 6] |= uint64_t{1} << (c & 63);
  return bits;
}();

int32_t mirrorLookup(int32_t codePoint) {
  if (codePoint <= 0) return codePoint;
  auto c = static_cast<uint32_t>(codePoint);
  constexpr auto kAdjacent = static_cast<int32_t>(sizeof kAdjacentMirrors / sizeof kAdjacentMirrors[0]);
  // The fallbacks differ from every key searched for.
  if (maskedBinarySearch(kAdjacentMirrors, kAdjacent, c, ~0u, ~c) == c) return codePoint + 1;
  if (maskedBinarySearch(kAdjacentMirrors, kAdjacent, c - 1, ~0u, c) == c - 1) return codePoint - 1;
  size_t lo = 0, hi = sizeof kExplicitMirrors / sizeof kExplicitMirrors[0];
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (kExplicitMirrors[mid][0] == c) return kExplicitMirrors[mid][1] == 0xFFFF ? codePoint : static_cast<int32_t>(kExplicitMirrors[mid][1]);
    if (kExplicitMirrors[mid][0] < c) lo = mid + 1;
    else hi = mid;
  }
  return codePoint;
}

}  // namespace unicode_detail

uint32_t bidiBracket(int32_t codePoint) {
  if (codePoint < 0 || codePoint > 0xFFFFFF) return 0;
  constexpr auto kCount = static_cast<int32_t>(sizeof kBrackets / sizeof kBrackets[0]);
  return maskedBinarySearch(kBrackets, kCount, static_cast<uint32_t>(codePoint) << 8, 0xFFFFFF00u, 0) & 0xFF;
}

uint32_t combiningClass(int32_t codePoint) { return valueOf(kCombiningClassTable, codePoint); }

namespace {

constexpr int32_t kHangulFirst = 0xAC00, kHangulCount = 11172;
constexpr int32_t kJamoL = 0x1100, kJamoV = 0x1161, kJamoT = 0x11A7;
constexpr int32_t kJamoLCount = 19, kJamoVCount = 21, kJamoTCount = 28;

// Appends the full canonical decomposition of c; false when it would not fit.
bool decomposeInto(int32_t c, int32_t* out, int32_t* n, int32_t capacity) {
  if (c >= kHangulFirst && c < kHangulFirst + kHangulCount) {
    int32_t s = c - kHangulFirst;
    int32_t parts[3] = {kJamoL + s / (kJamoVCount * kJamoTCount), kJamoV + (s % (kJamoVCount * kJamoTCount)) / kJamoTCount,
                        kJamoT + s % kJamoTCount};
    int32_t k = parts[2] == kJamoT ? 2 : 3;
    for (int32_t i = 0; i < k; ++i) {
      if (*n >= capacity) return false;
      out[(*n)++] = parts[i];
    }
    return true;
  }
  size_t lo = 0, hi = sizeof kDecompositions / sizeof kDecompositions[0];
  auto u = static_cast<uint32_t>(c);
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (kDecompositions[mid][0] == u) {
      if (!decomposeInto(static_cast<int32_t>(kDecompositions[mid][1]), out, n, capacity)) return false;
      return kDecompositions[mid][2] == 0 || decomposeInto(static_cast<int32_t>(kDecompositions[mid][2]), out, n, capacity);
    }
    if (kDecompositions[mid][0] < u) lo = mid + 1;
    else hi = mid;
  }
  if (*n >= capacity) return false;
  out[(*n)++] = c;
  return true;
}

}  // namespace

int32_t composeSequence(const int32_t* codePoints, int32_t count) {
  if (codePoints == nullptr || count <= 0) return -1;
  // 1. Full canonical decomposition, then canonical order of the marks.
  int32_t chars[5];
  int32_t n = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (codePoints[i] < 0 || codePoints[i] >= 0x110000 || !decomposeInto(codePoints[i], chars, &n, 5)) return -1;
  }
  if (n > 4) return -1;
  for (int32_t i = 1; i < n; ++i)
    for (int32_t j = i; j > 0; --j) {
      uint32_t a = combiningClass(chars[j - 1]), b = combiningClass(chars[j]);
      if (a == 0 || b == 0 || a <= b) break;
      int32_t t = chars[j - 1];
      chars[j - 1] = chars[j];
      chars[j] = t;
    }
  // 2. A single character is its own equivalent (within the BMP).
  if (n == 1) return chars[0] <= 0xFFFF ? chars[0] : -1;
  // 3. Hangul by arithmetic: L V, or L V T.
  if ((n == 2 || n == 3) && chars[0] >= kJamoL && chars[0] < kJamoL + kJamoLCount && chars[1] >= kJamoV &&
      chars[1] < kJamoV + kJamoVCount) {
    int32_t t = 0;
    if (n == 3) {
      if (chars[2] <= kJamoT || chars[2] >= kJamoT + kJamoTCount) return -1;
      t = chars[2] - kJamoT;
    }
    return kHangulFirst + ((chars[0] - kJamoL) * kJamoVCount + (chars[1] - kJamoV)) * kJamoTCount + t;
  }
  // 4. The primary composites, sorted by their decompositions.
  uint32_t key[4] = {0, 0, 0, 0};
  for (int32_t i = 0; i < n; ++i) key[i] = static_cast<uint32_t>(chars[i]);
  size_t lo = 0, hi = sizeof kComposites / sizeof kComposites[0];
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    int order = 0;
    for (int i = 0; i < 4 && order == 0; ++i)
      order = kComposites[mid].key[i] < key[i] ? -1 : kComposites[mid].key[i] > key[i] ? 1 : 0;
    if (order == 0) return static_cast<int32_t>(kComposites[mid].composed);
    if (order < 0) lo = mid + 1;
    else hi = mid;
  }
  return -1;
}
uint32_t eastAsianWidth(int32_t codePoint) { return valueOf(kEastAsianWidthTable, codePoint); }
uint32_t joiningType(int32_t codePoint) { return valueOf(kJoiningTypeTable, codePoint); }
bool isWhiteSpace(int32_t codePoint) { return valueOf(kWhiteSpaceTable, codePoint) != 0; }

namespace unicode_detail {

// Set when the library loads; asked earlier, no bit is set and every character takes the lookup.
const std::array<uint64_t, 16> kBlocksWithoutIgnorables = [] {
  std::array<uint64_t, 16> bits{};
  bits.fill(~uint64_t{0});
  constexpr auto kCount = sizeof kIgnorableTable / sizeof kIgnorableTable[0];
  for (size_t k = 0; k + 1 < kCount; ++k) {
    if ((kIgnorableTable[k] >> 21) == 0) continue;
    const uint32_t start = kIgnorableTable[k] & kCodePointMask, end = kIgnorableTable[k + 1] & kCodePointMask;
    for (uint32_t c = start; c < end && c < 0x10000; c = (c | 63) + 1)
      bits[c >> 12] &= ~(uint64_t{1} << ((c >> 6) & 63));
  }
  return bits;
}();

bool ignorableLookup(int32_t codePoint) { return valueOf(kIgnorableTable, codePoint) == 1; }
bool variationSelectorLookup(int32_t codePoint) { return (valueOf(kIgnorableTable, codePoint) & 2) != 0; }

}  // namespace unicode_detail

uint32_t verticalOrientation(int32_t codePoint) { return valueOf(kVerticalOrientationTable, codePoint); }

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

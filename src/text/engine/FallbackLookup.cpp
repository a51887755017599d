/*
 * Walks a registry's fallback lists for one character, handing out one font per call. A binary
 * search over a block table gives the character's group when the lookup is created, and the walk
 * is then placed on its first value. After each value is taken the walk moves ahead at once, so
 * asking whether more remain needs no search. The walk's position is kept in the lookup itself:
 * the script phase, the next locale and the pending list with its index.
 */
#include "text/engine/FallbackLookup.h"

#include <algorithm>
#include <iterator>

#include "text/fonts/engine/Fallback.h"

namespace qz::textengine {

namespace {

// A row covers the code points from its start up to the next row's start, so no end is stored.
struct BlockGroupStart {
  uint32_t start;
  uint8_t group;
};

// Rows must stay in ascending order of start, because the lookup is a binary search. A group may
// occur in several rows: 0x600 and 0x750 both give 6, with 7 between them.
constexpr BlockGroupStart kBlockGroups[] = {
    {0x0, 0}, {0x370, 1}, {0x400, 2}, {0x530, 3}, {0x590, 5}, {0x600, 6}, {0x700, 7}, {0x750, 6}, {0x780, 8},
    {0x7C0, 9}, {0x900, 10}, {0x980, 11}, {0xA00, 12}, {0xA80, 13}, {0xB00, 14}, {0xB80, 15}, {0xC00, 16},
    {0xC80, 17}, {0xD00, 18}, {0xD80, 19}, {0xE00, 20}, {0xE80, 21}, {0xF00, 22}, {0x1000, 23}, {0x10A0, 4},
    {0x1100, 24}, {0x1200, 25}, {0x13A0, 26}, {0x1400, 27}, {0x1680, 28}, {0x16A0, 29}, {0x1700, 30}, {0x1720, 31},
    {0x1740, 32}, {0x1760, 33}, {0x1780, 34}, {0x1800, 35}, {0x1900, 36}, {0x1950, 37}, {0x1980, 38}, {0x19E0, 34},
    {0x1A00, 39}, {0x1B00, 40}, {0x1B80, 41}, {0x1C00, 42}, {0x1C50, 43}, {0x1D00, 0}, {0x1F00, 1}, {0x2000, 44},
    {0x2070, 45}, {0x20D0, 46}, {0x2100, 45}, {0x2190, 46}, {0x2200, 47}, {0x2300, 46}, {0x2440, 48}, {0x2460, 60},
    {0x2500, 46}, {0x27C0, 47}, {0x27F0, 46}, {0x2800, 49}, {0x2900, 46}, {0x2980, 47}, {0x2B00, 46}, {0x2C00, 50},
    {0x2C60, 0}, {0x2C80, 1}, {0x2D00, 4}, {0x2D30, 51}, {0x2D80, 25}, {0x2DE0, 2}, {0x2E00, 44}, {0x2E80, 52},
    {0x2F00, 53}, {0x2FF0, 54}, {0x3000, 55}, {0x3040, 56}, {0x3100, 57}, {0x3130, 24}, {0x3190, 58}, {0x31A0, 57},
    {0x31C0, 59}, {0x31F0, 56}, {0x3200, 24}, {0x3220, 60}, {0x3260, 24}, {0x3280, 60}, {0x3400, 61}, {0x4DC0, 62},
    {0x4E00, 61}, {0xA000, 63}, {0xA500, 64}, {0xA640, 2}, {0xA700, 65}, {0xA720, 0}, {0xA800, 66}, {0xA840, 67},
    {0xA880, 68}, {0xA900, 69}, {0xA930, 70}, {0xAA00, 71}, {0xAC00, 24}, {0xF900, 61}, {0xFB00, 0}, {0xFB10, 3},
    {0xFB1D, 5}, {0xFB50, 6}, {0xFE10, 72}, {0xFE20, 0}, {0xFE30, 55}, {0xFE70, 6}, {0xFF00, 55}, {0xFFA0, 24},
    {0xFFE0, 55}, {0xFFF0, 73}, {0x10000, 74}, {0x10100, 75}, {0x10190, 45}, {0x101D0, 76}, {0x10280, 77},
    {0x102A0, 78}, {0x10300, 79}, {0x10330, 80}, {0x10380, 81}, {0x103A0, 82}, {0x10400, 83}, {0x10450, 84},
    {0x10480, 85}, {0x10800, 86}, {0x10900, 87}, {0x10920, 88}, {0x10A00, 89}, {0x12000, 90}, {0x1D000, 91},
    {0x1D300, 92}, {0x1D360, 93}, {0x1D400, 47}, {0x1F000, 94}, {0x1F030, 95}, {0x1F300, 97}, {0x20000, 96},
};

// The three parts of the error code, site, module and kind, pack to 0x13601 here.
constexpr uint32_t kSiteLookupAlloc = 1;
constexpr uint32_t kModuleFallbackLookup = 54;
constexpr uint32_t kOutOfMemory = 1;

// Searches `bucket` from the lookup's current locale towards the root; the
// locale moves on whether or not it had a node. True when values were found.
bool searchChain(FallbackLookup* lookup, const FallbackLocaleEntry* bucket) {
  while (lookup->locale != nullptr) {
    const FallbackLocale* current = lookup->locale;
    // Stepping to the parent before the scan lets the next call resume there, so one locale yields
    // at most one node per bucket in a pass.
    lookup->locale = current->parent;
    for (const FallbackLocaleEntry* node = bucket; node != nullptr; node = node->next) {
      // A node without fonts does not end the search; a later node or a parent locale can still
      // match.
      if (node->locale == current && node->fontCount > 0) {
        lookup->pending = node;
        lookup->pendingIndex = 0;
        return true;
      }
    }
  }
  return false;
}

bool pendingLeft(const FallbackLookup* lookup) {
  return lookup->pending != nullptr && lookup->pendingIndex < lookup->pending->fontCount;
}

// Leaves the walk either on a value or with pending null, which is what hasMore tests. It does
// nothing while the current list still has values.
void advance(FallbackLookup* lookup) {
  if (pendingLeft(lookup)) return;
  lookup->pending = nullptr;
  const FallbackRegistry* registry = lookup->registry;
  if (registry == nullptr) return;
  if (lookup->scriptIndex >= 0 && lookup->scriptIndex < FallbackLookup::kScriptsDone) {
    if (searchChain(lookup, registry->classes[lookup->scriptIndex])) return;
    // The script lists are exhausted, so the phase is closed for good and the locale goes back to
    // the start; without the reset the group search would begin at the null end of the chain.
    lookup->scriptIndex = FallbackLookup::kScriptsDone;
    lookup->locale = lookup->startLocale;
  }
  // Once this chain is exhausted too, locale stays null, so further calls find nothing and the
  // lookup remains ended.
  if (lookup->groupIndex >= 0 && lookup->groupIndex < static_cast<int32_t>(FallbackRegistry::kScriptCount))
    searchChain(lookup, registry->scripts[lookup->groupIndex]);
}

}  // namespace

int32_t fallbackBlockGroup(uint32_t codePoint) {
  if (codePoint >= 0x110000) return 0;
  // Finds the first row that starts after the code point; the row before it holds the answer. For
  // 0x410 that is the 0x530 row, so the 0x400 row gives group 2. A code point equal to a start
  // belongs to that row.
  const BlockGroupStart* after = std::upper_bound(
      std::begin(kBlockGroups), std::end(kBlockGroups), codePoint,
      [](uint32_t c, const BlockGroupStart& row) { return c < row.start; });
  return after == std::begin(kBlockGroups) ? 0 : std::prev(after)->group;
}

FallbackLookup* FallbackLookup::create(EngineAllocator* allocator, const FallbackRegistry* registry,
                                       FallbackFontMaker makeFont, void* owner, int32_t scriptIndex,
                                       uint32_t codePoint, const FallbackLocale* locale, void* context,
                                       uint32_t* errorOut) {
  auto* lookup = engineNew<FallbackLookup>(allocator);
  if (lookup == nullptr) {
    if (errorOut != nullptr) *errorOut = (kSiteLookupAlloc << 16) | (kModuleFallbackLookup << 8) | kOutOfMemory;
    return nullptr;
  }
  *lookup = FallbackLookup{allocator, 0, registry, makeFont, owner,
                           scriptIndex > 125 || scriptIndex < 0 ? kScriptsDone : scriptIndex,
                           fallbackBlockGroup(codePoint), nullptr, 0, locale, locale, context};
  // Placing the walk now makes hasMore correct before the first call of next. A script index
  // outside 0 to 125 was stored as kScriptsDone, so such a lookup begins with the group lists.
  advance(lookup);
  return lookup;
}

bool FallbackLookup::hasMore(const FallbackLookup* lookup) { return lookup != nullptr && pendingLeft(lookup); }

EngineFont* FallbackLookup::next(FallbackLookup* lookup) {
  if (!hasMore(lookup)) return nullptr;
  const FontRequest& value = lookup->pending->fonts[lookup->pendingIndex++];
  // The maker may run after the walk moved on; `value` lives in the registry, which outlives the lookup.
  advance(lookup);
  // The value has already been consumed, so a loop on hasMore ends even without a maker.
  if (lookup->makeFont == nullptr) return nullptr;
  return lookup->makeFont(lookup->owner, lookup->allocator, &lookup->error, value, lookup->context);
}

void FallbackLookup::release(FallbackLookup* lookup) {
  if (lookup != nullptr) engineDelete(lookup->allocator, lookup);
}

}  // namespace qz::textengine

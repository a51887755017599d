// One-unit case mapping of the string primitives. Four steps, cheapest first:
// the Latin-1 table, fixed-offset ranges, alternating capital/small runs, and
// sorted exception tables searched by binary search. The tables come from
// the simple case mappings of the Unicode character database.
#include <algorithm>
#include <array>

#include "vm/core/String.h"
#include "vm/core/internal/StringCaseTables.h"

namespace qz {

namespace {

using casetables::Pair;
using casetables::Run;

// Units up to 254: letters differ by 0x20 (0xD7 and 0xF7 are signs).
struct Latin1Tables {
  std::array<uint8_t, 255> upper;
  std::array<uint8_t, 255> lower;
};

constexpr Latin1Tables makeLatin1Tables() {
  Latin1Tables t{};
  for (int u = 0; u < 255; ++u) {
    t.upper[u] = static_cast<uint8_t>(u);
    t.lower[u] = static_cast<uint8_t>(u);
    if ((u >= 'a' && u <= 'z') || (u >= 0xE0 && u <= 0xFE && u != 0xF7)) t.upper[u] = static_cast<uint8_t>(u - 0x20);
    if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7)) t.lower[u] = static_cast<uint8_t>(u + 0x20);
  }
  return t;
}

constexpr Latin1Tables kLatin1 = makeLatin1Tables();

struct OffsetRange {
  char16_t first, last;
  int delta;
};

// NOTE: final sigma (0x3C2) lies inside the small Greek range but its capital
// is 0x3A3, not the unassigned 0x3A2; it is left to the exception table.
constexpr OffsetRange kUpperRanges[] = {
    {0x450, 0x45F, -0x50}, {0x3B1, 0x3C1, -0x20}, {0x3C3, 0x3CB, -0x20}, {0x430, 0x44F, -0x20},
    {0xFF41, 0xFF5A, -0x20}, {0x561, 0x586, -0x30}, {0x24D0, 0x24E9, -0x1A}, {0x2170, 0x217F, -0x10},
    {0x1F10, 0x1F15, 8},
};
constexpr OffsetRange kLowerRanges[] = {
    {0x10A0, 0x10C5, 0x30}, {0x400, 0x40F, 0x50}, {0x391, 0x3AB, 0x20}, {0x410, 0x42F, 0x20},
    {0xFF21, 0xFF3A, 0x20}, {0x531, 0x556, 0x30}, {0x24B6, 0x24CF, 0x1A}, {0x2160, 0x216F, 0x10},
    {0x1F18, 0x1F1D, -8},
};

template <size_t N>
const Run* findRun(const Run (&runs)[N], char16_t u, char16_t bias) {
  const Run* r = std::upper_bound(runs, runs + N, u, [bias](char16_t v, const Run& x) { return v < x.first + bias; });
  if (r == runs) return nullptr;
  --r;
  return u <= r->last + bias ? r : nullptr;
}

template <size_t N>
char16_t findException(const Pair (&rows)[N], char16_t u) {
  const Pair* p = std::lower_bound(rows, rows + N, u, [](const Pair& x, char16_t v) { return x.from < v; });
  return p != rows + N && p->from == u ? p->to : u;
}

}  // namespace

char16_t toUpperUnit(char16_t u) {
  // 1. Latin-1.
  if (u < 255) return kLatin1.upper[u];
  // 2. Fixed offsets.
  for (const OffsetRange& r : kUpperRanges)
    if (u >= r.first && u <= r.last) return static_cast<char16_t>(u + r.delta);
  if (u >= 0x1F00 && u < 0x2000)
    if (findRun(casetables::kGreekRows, u, 0)) return static_cast<char16_t>(u + 8);
  // 3. Alternating pairs: the small letter is the odd one of its run.
  if (const Run* r = findRun(casetables::kAlternating, u, 0))
    return (u - r->first) & 1 ? static_cast<char16_t>(u - 1) : u;
  // 4. Exceptions.
  return findException(casetables::kUpperExceptions, u);
}

char16_t toLowerUnit(char16_t u) {
  if (u < 255) return kLatin1.lower[u];
  for (const OffsetRange& r : kLowerRanges)
    if (u >= r.first && u <= r.last) return static_cast<char16_t>(u + r.delta);
  if (u >= 0x1F08 && u < 0x2008)
    if (findRun(casetables::kGreekRows, u, 8)) return static_cast<char16_t>(u - 8);
  if (const Run* r = findRun(casetables::kAlternating, u, 0))
    return (u - r->first) & 1 ? u : static_cast<char16_t>(u + 1);
  return findException(casetables::kLowerExceptions, u);
}

}  // namespace qz

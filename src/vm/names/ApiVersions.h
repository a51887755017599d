#pragma once
// API versions. The same public namespace exists once per API version, so
// that code compiled against an older API does not see names added later.
// There are 83 version indexes (0..82); an index maps to the version a
// namespace records through the embedding's API series (0 for the player).
// In the names of an API pool, a final code unit in U+E294..U+E2E6 carries
// the version index of the name.

#include <cstdint>

namespace qz {

constexpr int32_t kApiVersionCount = 83;
/// Highest version index and highest recorded version.
constexpr int32_t kApiMaxVersion = 82;
/// Above every version in use: the initial version word of a binding slot.
constexpr int32_t kApiVersionNone = 83;

/// The two API series the version map knows.
constexpr int32_t kApiSeriesCount = 2;

/// Code units that mark the API version of a name (unit - first = index).
constexpr uint32_t kApiVersionMarkerFirst = 0xE294;
constexpr uint32_t kApiVersionMarkerLast = 0xE2E6;

/// The version a namespace records for version index `index` (0..82) under
/// `series` (0 or 1). Out-of-range arguments are programmer errors; release
/// builds answer the highest version so no name becomes visible by mistake.
int32_t apiVersionFor(int32_t index, int32_t series);

/// True when `unit` is a version marker; then `*index` gets its index.
inline bool apiVersionMarker(uint32_t unit, int32_t* index) {
  if (unit < kApiVersionMarkerFirst || unit > kApiVersionMarkerLast) return false;
  *index = static_cast<int32_t>(unit - kApiVersionMarkerFirst);
  return true;
}

}  // namespace qz

#pragma once
// API version numbers: the numbers library declarations mark names with
// (`[API("680")]`). The 83 version indexes are numbered consecutively, index
// 0 being the base version. Header-only and free of the runtime, so the
// build-time block generator shares it.

#include <cstdint>

#include "vm/names/ApiVersions.h"

namespace qz {

/// The number of version index 0, the base version.
constexpr int32_t kApiVersionNumberFirst = 660;
/// The number of the newest version index.
constexpr int32_t kApiVersionNumberLast = kApiVersionNumberFirst + kApiMaxVersion;

/// The version number of version index `index` (0..82).
constexpr int32_t apiVersionNumberOf(int32_t index) { return kApiVersionNumberFirst + index; }

/// The version index of version number `number`; -1 when no version has it.
constexpr int32_t apiVersionIndexOfNumber(int32_t number) {
  return number >= kApiVersionNumberFirst && number <= kApiVersionNumberLast ? number - kApiVersionNumberFirst : -1;
}

}  // namespace qz

#pragma once
// What the collector counts of the memory its objects hold outside it.

#include <cstdint>

namespace qz {

class GC;

/// The external bytes reported to `gc` under `kind` 0 or 1 (0 for any other
/// kind or no collector).
uint64_t collectorExternalBytes(const GC* gc, int kind);

}  // namespace qz

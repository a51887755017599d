#pragma once
// Test seam of the value hash tables' size limit.

#include <cstdint>

namespace qz {

/// Replaces the largest table size in entry words (0 restores the normal
/// limit), so that tests reach the limit without a gigabyte table.
void setTableWordLimitForTesting(uint32_t words);

}  // namespace qz

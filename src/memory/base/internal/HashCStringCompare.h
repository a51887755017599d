// Key comparison of the C-string hash table.
#pragma once

#include <cstring>

namespace qz::base_internal {

/// exact: strcmp equality; otherwise equality ignoring ASCII case.
/// False when either side is null.
inline bool hashKeysEqual(const char* a, const char* b, bool exact) {
  if (!a || !b) return false;
  if (exact) return std::strcmp(a, b) == 0;
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
    if (!x) return true;
  }
}

}  // namespace qz::base_internal

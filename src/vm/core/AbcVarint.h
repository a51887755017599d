#pragma once
// The variable-length integer of ABC records: 1 to 5 bytes, 7 data bits each,
// least significant group first, bit 7 set when another byte follows.

#include <cstdint>

namespace qz {

/// Decodes the integer at `p` into `*out` and advances `p` past it. False,
/// with `p` unchanged, when the encoding runs past `end`; no byte at or past
/// `end` is read.
inline bool readAbcVarint(const uint8_t*& p, const uint8_t* end, uint32_t* out) {
  const uint8_t* q = p;
  uint32_t v = 0;
  for (int shift = 0; shift < 35; shift += 7) {
    if (!q || q >= end) return false;
    uint8_t b = *q++;
    v |= static_cast<uint32_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) break;
  }
  *out = v;
  p = q;
  return true;
}

}  // namespace qz

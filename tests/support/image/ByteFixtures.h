#pragma once
// Byte helpers for hand-made image tags: a zlib stream and little-endian fields.

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace qz::test {

/// `raw` as one zlib stream.
inline std::vector<uint8_t> deflate(const std::vector<uint8_t>& raw) {
  uLongf n = compressBound(uLong(raw.size()));
  std::vector<uint8_t> z(n);
  compress(z.data(), &n, raw.data(), uLong(raw.size()));
  z.resize(n);
  return z;
}

/// Appends the low `bytes` bytes of `v`, least significant first.
inline void putLe(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace qz::test

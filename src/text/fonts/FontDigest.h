#pragma once
// SHA-256, for keys that must tell fonts apart: glyph caches are shared by
// every movie of a player, so two fonts whose keys collide would draw each
// other's glyphs.

#include <array>
#include <cstddef>
#include <cstdint>

namespace qz {

class Sha256 {
 public:
  Sha256();
  void update(const void* data, size_t length);
  /// The digest; the object must not be updated afterwards.
  std::array<uint8_t, 32> finish();

 private:
  void block(const uint8_t* p);

  uint32_t state_[8];
  uint8_t buffer_[64];
  uint64_t length_ = 0;  ///< Bytes hashed so far.
  size_t buffered_ = 0;
};

}  // namespace qz

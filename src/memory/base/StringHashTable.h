#pragma once

#include <cstdint>

#include "memory/base/HashTable.h"

namespace qz {

/// Hash of a C string with ASCII letters folded to upper case, so strings
/// that differ only in ASCII case hash alike. Null hashes to 0.
uint32_t hashCString(const char* text);

/// PointerHashTable keyed by C strings. Hashing always ignores ASCII case;
/// matching is exact or case-insensitive by flag. With kOwnsKeys the table
/// frees every key that leaves it (runtime allocator); values are never
/// freed.
class StringHashTable : public PointerHashTable {
 public:
  static constexpr uint8_t kExactMatch = 1;  ///< strcmp instead of ASCII case folding.
  static constexpr uint8_t kOwnsKeys = 2;    ///< Keys are runtime-allocated and owned.

  StringHashTable(int32_t bucketCount, uint8_t flags);
  ~StringHashTable() override;

  uint8_t flags() const { return flags_; }

 protected:
  uintptr_t hash(const void* key) const override;
  bool keysEqual(const void* storedKey, const void* key) const override;
  void disposeEntry(void* key, void* value) override;

 private:
  uint8_t flags_;  ///< kExactMatch | kOwnsKeys.
};

}  // namespace qz

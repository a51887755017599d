#pragma once
// The player's table of interned legacy names: open addressing over
// player strings, hashed over their UTF-16 units, probing with growing
// steps (7, 8, 9, ...). Slots do not keep their strings alive: before each
// sweep the entries whose strings died become tombstones. The table is
// rebuilt before a lookup once it is more than four fifths full, twice as
// large when more than half of it is live entries.

#include <cstdint>

namespace qz {

class PlayerString;

class LegacyNameTable {
 public:
  static constexpr uint32_t kInitialCapacity = 1024;

  LegacyNameTable();
  ~LegacyNameTable();
  LegacyNameTable(const LegacyNameTable&) = delete;
  LegacyNameTable& operator=(const LegacyNameTable&) = delete;

  /// The hash of the name's units with ASCII letters folded to lower case:
  /// h = c ^ (h << 4) ^ (h >> 28), arithmetic.
  static int32_t hashOf(PlayerString* s);
  /// The stored equal string, or `s` itself once entered. `ignoreCase`
  /// compares ASCII letters without case (content before SWF 6).
  PlayerString* intern(PlayerString* s, bool ignoreCase);
  /// Every entry whose string is not marked becomes a tombstone. Inside a
  /// presweep hook.
  void pruneUnmarked();

  uint32_t capacity() const { return capacity_; }
  uint32_t count() const { return count_; }
  uint32_t tombstones() const { return tombstones_; }

 private:
  void rebuild(uint32_t capacity);
  uintptr_t* slots_;  ///< Owned (runtimeAlloc): 0 empty, 1 tombstone, else a string (weak).
  uint32_t capacity_ = kInitialCapacity;
  uint32_t count_ = 0;
  uint32_t tombstones_ = 0;
};

}  // namespace qz

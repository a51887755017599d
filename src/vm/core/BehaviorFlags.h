#pragma once
// Behaviour flags: 24 bits that tell host and API code which behaviour a
// content version expects. One collected record per content version; the
// code of a frame finds its record through its code context.

#include <cstdint>

#include "memory/gc/GC.h"

namespace qz {

/// A collected record of 24 flag bits (a 16-bit word and a byte), zero at
/// creation; bits are only ever added while the record is being made.
struct BehaviorFlags : public CollectedObject {
  uint16_t low = 0;   ///< bits 0-15
  uint8_t high = 0;   ///< bits 16-23

  /// All 24 bits as one word.
  uint32_t bits() const { return uint32_t{low} | (uint32_t{high} << 16); }
  /// True when every bit of `mask` is set.
  bool has(uint32_t mask) const { return (bits() & mask) == mask; }
  /// ORs `mask` (bits above 23 ignored) into the record.
  void add(uint32_t mask) {
    low = static_cast<uint16_t>(low | (mask & 0xFFFF));
    high = static_cast<uint8_t>(high | ((mask >> 16) & 0xFF));
  }
  /// Allocates a zeroed record in `gc` (entered thread only).
  static BehaviorFlags* make(GC* gc);
};

/// The bits content of `version` expects, cumulative over the versions:
/// 2 and above 0x00EEDF, 4 0x01FFDF, 5 0x05FFDF, 6 0x07FFFF, 9 0x0FFFFF,
/// 12 0x3FFFFF; below 2 none.
uint32_t behaviorBitsForVersion(int32_t version);

/// Behaviour bit: error stack traces are captured from the call frames.
inline constexpr uint32_t kBehaviorStackTraces = 1u << 19;

}  // namespace qz

#pragma once
// The flag bytes of a behaviour record as the host and API code name them,
// and the flags they read by byte and bit: one reading for every reader.

#include <array>
#include <cstdint>

namespace qz {

/// Flag bytes of a behaviour record, numbered as the host and API code name
/// them: bytes 0-1 are the VM's 16-bit word (byte 0 its bits 0-7), byte 2
/// the VM's bits 16-23, byte 3 holds no flag, and bytes 4-11 are the
/// player's 64-bit word (byte 4 its bits 0-7). "The eighth byte" is byte 7.
inline constexpr int32_t kBehaviorFlagByteCount = 12;
inline constexpr int32_t kBehaviorPlayerWordByte = 4;
/// The record's flag bytes, in that numbering.
std::array<uint8_t, kBehaviorFlagByteCount> behaviorFlagBytes(uint32_t vmBits, uint64_t playerBits);
/// Bit `bit` (0-7) of flag byte `byte` of a record: the one reading every
/// reader of a byte and bit shares. False outside the record.
bool behaviorFlagByteBit(uint32_t vmBits, uint64_t playerBits, int32_t byte, int32_t bit);
/// The record's 32-bit word `word` (0-2): bytes 4 × word to 4 × word + 3,
/// the first of them its bits 0-7. Word 1, "the second 32-bit word", is
/// bytes 4-7: the player word's bits 0-31. 0 outside the record.
uint32_t behaviorFlagWord(uint32_t vmBits, uint64_t playerBits, int32_t word);

/// A flag of the record named by its byte and bit.
struct BehaviorFlagBit {
  int32_t byte, bit;
};
inline bool behaviorFlag(uint32_t vmBits, uint64_t playerBits, BehaviorFlagBit f) {
  return behaviorFlagByteBit(vmBits, playerBits, f.byte, f.bit);
}

// The flags the host's editors, the stage and the API read by byte and bit.
/// Edits that do not lengthen a StageText past maxChars are refused too.
inline constexpr BehaviorFlagBit kBehaviorStrictLength{6, 7};
/// A release raises the keyboard for the field captured after the button point.
inline constexpr BehaviorFlagBit kBehaviorKeyboardAfterButtonPoint{7, 0};
/// Leaving the stage empties its soft-keyboard rectangle when a deactivation is due.
inline constexpr BehaviorFlagBit kBehaviorKeyboardRect{7, 1};
/// A single line's whole range selects all of it in the native editor.
inline constexpr BehaviorFlagBit kBehaviorSelectAll{7, 3};
/// Every hide of the keyboard deactivates a StageText's.
inline constexpr BehaviorFlagBit kBehaviorAlwaysDeactivate{7, 7};
/// The descriptor's depthAndStencil must be the one a back buffer asks for.
inline constexpr BehaviorFlagBit kBehaviorDescriptorDepthCheck{8, 0};
/// The compatibility query's answer; Vector3D.angleBetween clamps its cosine.
inline constexpr BehaviorFlagBit kBehaviorWatson{8, 1};

}  // namespace qz

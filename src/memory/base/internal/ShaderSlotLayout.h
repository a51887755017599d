#pragma once
// Placement of an interpreter state inside its block. Kept apart as plain
// arithmetic so that every alignment case can be checked without an
// allocator that answers odd addresses.
//
// Block: [slack | registers (16 * n) | gap | state ...]
// The state sits 16 * (n + 1) bytes plus 0..15 bytes into the block, chosen
// so that state + 8 is a multiple of 16. The register file then ends on the
// 16-byte boundary 8 bytes below the state, which keeps it aligned; a file
// ending right at the state would sit 8 bytes off.

#include <cstddef>
#include <cstdint>

#include "memory/base/ShaderInterpreterState.h"

namespace qz::shader_layout {

/// Bytes of a block for a program of `registerCount` registers. 64-bit so
/// that a huge count is seen as too large instead of wrapping.
constexpr uint64_t blockBytes(uint32_t registerCount, size_t stateBytes) {
  return kShaderRegisterBytes * (uint64_t{registerCount} + 1) + stateBytes + 15;
}

/// Address of the state inside a block at `block`.
constexpr uintptr_t statePlacement(uintptr_t block, uint32_t registerCount) {
  const uintptr_t base = block + kShaderRegisterBytes * (uintptr_t{registerCount} + 1);
  return base + ((16 - ((base + 8) & 15)) & 15);
}

/// Start of the register file of a state at `state`.
constexpr uintptr_t registerFile(uintptr_t state, uint32_t registerCount) {
  return state - 8 - kShaderRegisterBytes * uintptr_t{registerCount};
}

}  // namespace qz::shader_layout

// Allocation and abort entry points used by the base containers, streams and
// the tag scanner. One choke point so the containers never depend on the
// exact spelling of the heap's headers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qz::base_internal {

/// Allocation flags of the runtime allocator: 1 zero-fill, 2 may fail.
inline constexpr uint32_t kAllocZero = 1;
inline constexpr uint32_t kAllocMayFail = 2;

/// System allocation with the runtime's out-of-memory handling. Without
/// kAllocMayFail it never returns null.
void* rtAlloc(size_t size, uint32_t flags);
/// Frees what rtAlloc gave; null is ignored.
void rtFree(void* p);
/// Ends in the too-large abort; never returns.
[[noreturn]] void rtAbortTooLarge();

}  // namespace qz::base_internal

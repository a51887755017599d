#pragma once
// The variable-size memory of the peer-to-peer library (byte buffers, bit
// vectors, list slot arrays, skip-list nodes, big-number limbs).
//
// NOTE: this is the system allocator, not the fixed-size heap: the library
// runs on a connection's transport thread, in tools and in tests that have
// no page heap, and its failure paths (an insert answering -1, a set-up
// failing) stay reachable instead of ending in the out-of-memory abort.

#include <cstddef>

namespace qz::net::rtmfp {

/// `size` zeroed bytes (0 counts as 1), or null.
void* baseAlloc(size_t size);
/// Resizes a block from baseAlloc to `size` bytes; null on failure, when the
/// old block is kept as it was. Bytes past the old size are not cleared.
void* baseRealloc(void* block, size_t size);
/// Frees a block from baseAlloc or baseRealloc; null is ignored.
void baseFree(void* block);
/// Zeroes `size` bytes the optimiser may not drop (keys, limbs, digests).
void secureZero(void* block, size_t size);

/// Tests: the allocations of this thread fail after `count` more have
/// succeeded; a negative count (the default) never fails.
void setBaseAllocFailureCountdown(int count);

}  // namespace qz::net::rtmfp

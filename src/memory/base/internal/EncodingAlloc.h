#pragma once
// Allocation choke point for the string and encoding code: every C string,
// unit string and string buffer made in memory/base goes through here, so
// the whole family agrees on one allocator and one pair of aborts.
#include <cstddef>

namespace qz::strmem {

/// Zero-filled block from the runtime allocator; never returns null
/// (exhaustion takes the out-of-memory abort).
void* allocZeroed(size_t bytes);
/// Returns a block from allocZeroed; null is ignored.
void release(void* block);
/// The too-large abort: a size that the allocator cannot represent.
[[noreturn]] void abortTooLarge();
/// The out-of-memory abort.
[[noreturn]] void abortOutOfMemory();

}  // namespace qz::strmem

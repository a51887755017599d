#pragma once
// The one allocation forwarder of the JPEG XR code: zero-filled blocks, null
// when memory is short (the caller latches -6 instead of aborting).

#include <cstddef>

namespace qz {

/// Zero-filled block of `bytes`, or null. Sizes above 2^31 answer null.
void* jxrAlloc(size_t bytes);
/// Releases a block from jxrAlloc; null is allowed.
void jxrFree(void* block);

}  // namespace qz

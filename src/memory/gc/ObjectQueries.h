#pragma once
// Questions about an arbitrary address that the debug checks of the layers
// above ask: safe for any word, since only the collector's own page map is
// read before the address itself.

namespace qz {

class GC;

/// True when `p` is the start of an object of `gc` that is not free.
bool gcIsLiveObject(GC* gc, const void* p);

}  // namespace qz

#pragma once
// What a finalizer may ask about other collected objects during a sweep.

namespace qz {

class GC;

/// True while `gc` is sweeping and `obj` dies in that sweep. A finalizer asks
/// before reading another collected object: what dies in the same sweep may
/// already have been finalized (its memory stays until the sweep ends).
bool gcIsDyingInSweep(GC* gc, const void* obj);

}  // namespace qz

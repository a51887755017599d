#pragma once
// What a finalizer or presweep hook may ask about the sweep under way.

namespace qz {

class GC;

/// True while `gc` is sweeping and `obj` dies in that sweep. A finalizer asks
/// before reading another collected object: what dies in the same sweep may
/// already have been finalized (its memory stays until the sweep ends).
bool gcIsDyingInSweep(GC* gc, const void* obj);

/// True only while `gc`'s presweep hooks run: code reached from a hook can
/// tell that what is not yet marked is about to die.
bool gcInPresweep(GC* gc);

}  // namespace qz

#pragma once
// Stores into ScriptValue slots of collected objects. A value slot counts as
// a reference for the referents of tags 1, 2 and 3 (objects, strings and
// namespaces are reference counted); boxed numbers (tags 4 and 7) are traced
// but not counted. Every store into a value slot goes through these, so the
// counts and the incremental marking invariant stay right.
//
// All of them run on the thread that has entered the slot's GC.

#include <cstdint>

#include "vm/core/ScriptValue.h"

namespace qz {

class GC;

/// Counted store with the marking barrier: releases the slot's old value,
/// retains `value` and re-queues a black `container` while `gc` is marking.
/// `slot` lies inside `container`.
void storeValueWithBarrier(GC* gc, const void* container, ScriptValue* slot, ScriptValue value);

/// The same without releasing the old value: for slots known to hold no
/// counted value (fresh or just released).
void storeValueInit(GC* gc, const void* container, ScriptValue* slot, ScriptValue value);
/// storeValueInit of each of `count` values into the slots from `slots` on, which hold zeros, in one call: a
/// new object's words laid out at once.
void storeValueRangeInit(GC* gc, const void* container, ScriptValue* slots, const ScriptValue* values, uint32_t count);

/// Releases the slot's value and stores 0.
void clearValueField(ScriptValue* slot);

/// Releases `count` consecutive slots and zeroes each.
void releaseValueRange(ScriptValue* first, uint32_t count);

/// Releases `count` consecutive slots and stores the null object (1) in each.
void releaseValueRangeToNull(ScriptValue* first, uint32_t count);

}  // namespace qz

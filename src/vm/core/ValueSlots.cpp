#include "vm/core/ValueSlots.h"

#include "memory/gc/GC.h"

namespace qz {

namespace {

// Drops the reference a slot word holds, if it holds a counted one.
inline void releaseWord(ScriptValue v) {
  if (!isCountedValue(v)) return;
  uintptr_t word = static_cast<uintptr_t>(v & ~kTagMask);
  releaseCountedRef(&word);
}

// Steps 2 and 3 of the store: retain, barrier, write.
inline void retainAndStore(GC* gc, const void* container, ScriptValue* slot, ScriptValue v) {
  if (v != kUndefinedValue) {
    if (isCountedValue(v)) {
      uintptr_t word = static_cast<uintptr_t>(v & ~kTagMask);
      retainCountedRef(&word);
    }
    // Tags 1, 2, 3, 4 and 7 carry pointers the marker must see. The value
    // is marked at the store, so a container already marked needs no
    // rescan for it: stores into a large array (a parsed document's
    // records) would otherwise rescan all of it each time it turns black.
    uint32_t tag = valueTag(v);
    bool pointerTag = (tag >= TAG_OBJECT && tag <= TAG_SPECIAL) || tag == TAG_DOUBLE;
    if (pointerTag && gc->isMarking() && container) gc->barrierStore(container, reinterpret_cast<const void*>(v));
  }
  *slot = v;
}

}  // namespace

void storeValueWithBarrier(GC* gc, const void* container, ScriptValue* slot, ScriptValue value) {
  // 1. Release the old value; 2. and 3. retain, barrier, write.
  ScriptValue old = *slot;
  releaseWord(old);
  retainAndStore(gc, container, slot, value);
}

void storeValueInit(GC* gc, const void* container, ScriptValue* slot, ScriptValue value) {
  retainAndStore(gc, container, slot, value);
}

void storeValueRangeInit(GC* gc, const void* container, ScriptValue* slots, const ScriptValue* values, uint32_t count) {
  if (gc->isMarking()) {
    for (uint32_t i = 0; i < count; ++i) retainAndStore(gc, container, slots + i, values[i]);
    return;
  }
  // Not marking: no barrier, only the retains; the slots hold zeros, which an empty word leaves.
  for (uint32_t i = 0; i < count; ++i) {
    const ScriptValue v = values[i];
    if (v == 0) continue;
    if (isCountedValue(v)) {
      uintptr_t word = static_cast<uintptr_t>(v & ~kTagMask);
      retainCountedRef(&word);
    }
    slots[i] = v;
  }
}

void clearValueField(ScriptValue* slot) {
  ScriptValue old = *slot;
  *slot = 0;
  releaseWord(old);
}

void releaseValueRange(ScriptValue* first, uint32_t count) {
  // Most words of a dying table or array are empty: they need neither a store nor a release.
  for (uint32_t i = 0; i < count; ++i) {
    ScriptValue old = first[i];
    if (old == 0) continue;
    first[i] = 0;
    releaseWord(old);
  }
}

void releaseValueRangeToNull(ScriptValue* first, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    ScriptValue old = first[i];
    first[i] = kNullObjectValue;
    releaseWord(old);
  }
}

}  // namespace qz

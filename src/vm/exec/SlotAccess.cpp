/*
 * Resolves declared slots to byte offsets through the object's Traits bindings, and hands
 * reference stores to the write barrier with the owning object.
 */
#include "vm/exec/SlotAccess.h"

#include "memory/gc/GC.h"
#include "vm/core/ValueSlots.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"
#include "vm/object/TraitsBindings.h"

namespace qz {

uint32_t slotByteOffsetOf(ScriptObject* object, uint32_t slot) {
  // The bindings are fetched on every call; typed handles keep the result in their layout.
  TraitsBindings* tb = object->traits()->getBindings(object->toplevel());
  return slotByteOffset(tb->slotBinding(slot));
}

void slotStorePointer(ScriptObject* object, void* field, const void* value) {
  GC::storeCountedPointer(object->gc(), object, field, value);
}

void slotStoreValue(ScriptObject* object, ScriptValue* field, ScriptValue value) {
  storeValueWithBarrier(object->gc(), object, field, value);
}

}  // namespace qz

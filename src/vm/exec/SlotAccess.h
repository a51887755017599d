#pragma once
// Typed access to the declared slots of a script object, for compiled code
// and the generated class headers. T is the slot's C++ form: int32_t,
// uint32_t, bool (stored as 4 bytes), double, float, ScriptValue, or a
// pointer (String*, Namespace*, ScriptObject* and its subclasses).
//
// The slot's byte offset comes from the object's Traits. Reference stores
// (ScriptValue and pointers) go through the counted write barrier; the
// caller has already coerced the value to the slot's declared type.

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"

namespace qz {

/// Byte offset of declared slot `slot` in `object` (its Traits' layout).
uint32_t slotByteOffsetOf(ScriptObject* object, uint32_t slot);
/// Counted store of a pointer into `field` of `object`, with the barrier.
void slotStorePointer(ScriptObject* object, void* field, const void* value);
/// Counted store of a ScriptValue into `field` of `object`, with the barrier.
void slotStoreValue(ScriptObject* object, ScriptValue* field, ScriptValue value);

/// The slot at `at` read as T (bool: a 4-byte word).
template <class T>
inline T slotLoadAt(const char* at) {
  if constexpr (std::is_same_v<T, bool>) {
    uint32_t v;
    std::memcpy(&v, at, 4);
    return v != 0;
  } else {
    static_assert(std::is_pointer_v<T> || std::is_arithmetic_v<T>, "unsupported slot type");
    T v;
    std::memcpy(&v, at, sizeof(T));
    return v;
  }
}

/// Stores `value` into the slot at `at` of `object`; references through the barrier.
template <class T>
inline void slotStoreAt(ScriptObject* object, char* at, T value) {
  if constexpr (std::is_same_v<T, bool>) {
    uint32_t v = value ? 1 : 0;
    std::memcpy(at, &v, 4);
  } else if constexpr (std::is_pointer_v<T>) {
    slotStorePointer(object, at, value);
  } else if constexpr (std::is_same_v<T, ScriptValue>) {
    slotStoreValue(object, reinterpret_cast<ScriptValue*>(at), value);
  } else {
    static_assert(std::is_arithmetic_v<T>, "unsupported slot type");
    std::memcpy(at, &value, sizeof(T));
  }
}

template <class T>
inline T slotGet(ScriptObject* object, uint32_t slot) {
  return slotLoadAt<T>(reinterpret_cast<const char*>(object) + slotByteOffsetOf(object, slot));
}

template <class T>
inline void slotSet(ScriptObject* object, uint32_t slot, T value) {
  slotStoreAt<T>(object, reinterpret_cast<char*>(object) + slotByteOffsetOf(object, slot), value);
}

}  // namespace qz

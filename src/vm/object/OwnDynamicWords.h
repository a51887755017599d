#pragma once
// The in-line steps of a dynamic object's own table under a table key (an interned, non-index public name, or
// any key as the table stores it): the read of its value and the store that replaces a value word in place.
// Shared by the object's own property paths and the Toplevel's reads and stores by name, which take them
// without a call once the type's binding cache has vouched for the name.

#include <cstdint>

#include "vm/containers/ValueHashTable.h"
#include "vm/containers/ValueHashTableObject.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"

namespace qz {

/// The table of `o` (whose type is `t`) if it has one with storage, else null; never makes one.
inline const ValueHashTable* ownDynamicTableIfStored(const ScriptObject* o, const Traits* t) {
  const uint32_t at = t->dynamicTablePosition();
  if (at == 0) return nullptr;
  const char* bytes = reinterpret_cast<const char*>(o) + at;
  const ValueHashTable* table;
  if (t->hasFlag(kTraitsTableByPointer)) {
    auto* holder = *reinterpret_cast<ValueHashTableObject* const*>(bytes);
    if (!holder) return nullptr;
    table = &holder->table();
  } else {
    table = reinterpret_cast<const ValueHashTable*>(bytes);
  }
  return table->capacity() != 0 ? table : nullptr;
}

/// The value `o` holds under `key`, or 0 when it holds none (an empty value word is no property, as for the
/// table's own lookup).
inline ScriptValue ownDynamicWord(const ScriptObject* o, const Traits* t, ScriptValue key) {
  const ValueHashTable* table = ownDynamicTableIfStored(o, t);
  if (!table) return 0;
  const ScriptValue* words = table->words();
  const bool marks = (table->flags() & ValueHashTable::kEnumerabilityMarks) != 0;
  const uint32_t i = ValueHashTable::find(key, words, table->capacity(), marks);
  // The key as stored, its mark bit cleared: one mask the probe made already, so no flag stays live past it.
  return (words[i] & ValueHashTable::keyMaskOf(marks)) == key ? words[i + 1] : 0;
}

/// Replaces the value under `key` by `value` where both hold no reference (an int, a flag) and the key is
/// there: the table's store would then release nothing, retain nothing and mark nothing. False when it did
/// not (the caller takes the table's store).
inline bool replaceOwnDynamicWord(ScriptObject* o, const Traits* t, ScriptValue key, ScriptValue value) {
  if (!isIntValue(value) && !isBooleanValue(value)) return false;
  const ValueHashTable* table = ownDynamicTableIfStored(o, t);
  if (!table) return false;
  ScriptValue* words = table->words();
  const bool marks = (table->flags() & ValueHashTable::kEnumerabilityMarks) != 0;
  const uint32_t i = ValueHashTable::find(key, words, table->capacity(), marks);
  if ((words[i] & ValueHashTable::keyMaskOf(marks)) != key || isCountedValue(words[i + 1])) return false;
  words[i + 1] = value;
  return true;
}

}  // namespace qz

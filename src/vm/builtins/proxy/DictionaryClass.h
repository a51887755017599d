#pragma once
// Dictionary (pryle.utils): a dynamic object whose keys may be objects,
// compared by identity, and whose keys may be held weakly.
//
// The storage is the object's own dynamic-property table, held by pointer
// (the class sets kTraitsTableByPointer on its instance type): a plain
// ValueHashTableObject, or a WeakKeyTable for weak keys. Object keys go into
// it as they are; every other name takes the ordinary dynamic-property key
// (interned String or small index), so d.a, d["a"] and a multiname access
// reach the same entry, while an object and its string form are two keys.
//
// Everything runs on the thread that owns the object's GC.

#include <cstdint>

#include "vm/object/ClassClosure.h"

namespace qz {

class ValueHashTableObject;

class DictionaryObject : public ScriptObject {
 public:
  /// The instance creator: a DictionaryObject with the class's prototype
  /// as delegate, without a table yet.
  static ScriptObject* create(ClassClosure* cls);
  DictionaryObject(DispatchTable* table, ScriptObject* delegate);

  /// The native `init`: makes the table (weak-key form when `weakKeys`),
  /// replacing any table made before.
  void init(bool weakKeys);
  /// Whether the keys are held weakly (false before init).
  bool hasWeakKeys();
  /// The table; a strong one is made when init has not run.
  ValueHashTableObject* storage();

  // Object keys by identity; any other name as an ordinary dynamic property.
  ScriptValue getByValue(ScriptValue name) override;
  void setByValue(ScriptValue name, ScriptValue value) override;
  /// True for object keys, present or not.
  bool deleteByValue(ScriptValue name) override;
  bool hasByValue(ScriptValue name) override;
  bool isEnumerableByValue(ScriptValue name) override;
  /// The key at `index`: a collected weak key reads undefined, an index past
  /// the end null.
  ScriptValue nextName(int32_t index) override;
  ScriptValue nextValue(int32_t index) override;
  /// Weak form: dead entries are skipped and removed on the way.
  int32_t nextNameIndex(int32_t index) override;
  bool getDynamicOwnProperty(ScriptValue key, ScriptValue* out) override;

 private:
  /// The stored key of `name`: an object as it is, else the dynamic key.
  ScriptValue keyOf(ScriptValue name);
  /// A stored key word back as a value (weak keys resolved; undefined when dead).
  ScriptValue keyValueOf(ScriptValue stored);
};

/// The class object of Dictionary (builtin class 46).
class DictionaryClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  /// A plain Object prototype; the instance type holds its table by pointer.
  explicit DictionaryClass(DispatchTable* classTable);
};

}  // namespace qz

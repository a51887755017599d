#pragma once
// Collected objects that own a ValueHashTable, for tables that must be
// shared, replaced or held by a pointer (pointer-held dynamic tables, the
// core's and the Toplevel's name tables, event dispatchers, object maps):
//
//  - ValueHashTableHolder: the table with only destruction and tracing;
//  - ValueHashTableObject: the table behind virtual map operations;
//  - WeakKeyTable / WeakValueTable: keys or values are held in their weak
//    form (a GCWeakRef cell with tag 7), so the map does not keep them
//    alive; entries of collected objects are dropped lazily: before
//    growing, while enumerating (weak keys) and when a dead value is read.
//
// The collector finalizes them; the destructor releases the table. Used on
// the thread that owns their GC.

#include <cstddef>
#include <cstdint>

#include "memory/gc/GC.h"
#include "vm/containers/ValueHashTable.h"
#include "vm/core/ScriptValue.h"

namespace qz {

class Toplevel;

/// The value a reference-counted scriptable object answers for itself
/// (a script object its object value, a String its string-tagged word).
/// Installed by the object model; weak-value tables use it to give back a
/// counted referent with its own tag.
using CountedReferentValueHook = ScriptValue (*)(void* referent);
void setCountedReferentValueHook(CountedReferentValueHook hook);

/// The weak form of `v`: a pointer-carrying word (not undefined, boolean or
/// integer, above 7) becomes its object's GCWeakRef cell with tag 7 (the cell
/// is made when missing); every other word stays as it is.
ScriptValue weakFormOf(GC* gc, ScriptValue v);

/// A table with destruction and tracing only.
class ValueHashTableHolder : public FinalizableObject {
 public:
  /// Allocates the holder with a table of at least `capacity` pairs.
  static ValueHashTableHolder* create(GC* gc, uint32_t capacity);
  ~ValueHashTableHolder() override;
  bool trace(GC* gc, size_t cursor) override;

  ValueHashTable& table() { return table_; }

 protected:
  ValueHashTableHolder() = default;
  ValueHashTable table_;  ///< owned; its block is shaded by trace()
};

/// A table behind virtual map operations.
class ValueHashTableObject : public FinalizableObject {
 public:
  /// Allocates the object with a table of at least `capacity` pairs (2 for
  /// most owners, 4 for event dispatchers).
  static ValueHashTableObject* create(GC* gc, uint32_t capacity);
  ~ValueHashTableObject() override;
  bool trace(GC* gc, size_t cursor) override;

  /// Next enumeration index, or 0 at the end.
  virtual uint32_t nextIndex(uint32_t index);
  /// Adds or replaces; too large: VM error 1000 through `toplevel`.
  virtual void add(ScriptValue key, ScriptValue value, Toplevel* toplevel);
  /// The value, or undefined when absent.
  virtual ScriptValue get(ScriptValue key);
  /// The old value, or undefined.
  virtual ScriptValue remove(ScriptValue key);
  virtual bool contains(ScriptValue key);
  virtual bool hasWeakKeys() const { return false; }
  virtual bool hasWeakValues() const { return false; }
  /// The object's own size plus the table's storage words.
  virtual size_t memorySize() const;

  /// Enumeration reads keyAt/valueAt here; a weak variant gives weak forms.
  ValueHashTable& table() { return table_; }

 protected:
  ValueHashTableObject() = default;
  template <class T>
  static T* make(GC* gc, uint32_t capacity);

  ValueHashTable table_;  ///< owned; its block is shaded by trace()
};

/// Keys held weakly. Integer, boolean and null keys are stored as they are
/// and never pruned.
class WeakKeyTable : public ValueHashTableObject {
 public:
  static WeakKeyTable* create(GC* gc, uint32_t capacity);
  /// Skips, and removes, the entries whose key object was collected.
  uint32_t nextIndex(uint32_t index) override;
  void add(ScriptValue key, ScriptValue value, Toplevel* toplevel) override;
  ScriptValue get(ScriptValue key) override;
  ScriptValue remove(ScriptValue key) override;
  bool contains(ScriptValue key) override;
  bool hasWeakKeys() const override { return true; }

 private:
  friend class ValueHashTableObject;
  WeakKeyTable() = default;
  void pruneDeadKeys();
};

/// Values held weakly. get and remove give back the live value (its own
/// tagged word), or undefined once its object was collected, in which case
/// the entry is removed.
class WeakValueTable : public ValueHashTableObject {
 public:
  static WeakValueTable* create(GC* gc, uint32_t capacity);
  void add(ScriptValue key, ScriptValue value, Toplevel* toplevel) override;
  ScriptValue get(ScriptValue key) override;
  ScriptValue remove(ScriptValue key) override;
  bool hasWeakValues() const override { return true; }

 private:
  friend class ValueHashTableObject;
  WeakValueTable() = default;
  void pruneDeadValues();
  ScriptValue readBack(ScriptValue key, ScriptValue stored);
};

}  // namespace qz

#pragma once
// The native object behind pryle.text:TextSnapshot: one snapshot record of
// a timeline's static texts, bound when the container's getter makes it
// (null for an object script made itself: every query then answers empty).

#include "memory/gc/GC.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/ScriptObject.h"

namespace qz {

class TextSnapshot;

class TextSnapshotObject : public ScriptObject {
 public:
  static ScriptObject* createInstance(ClassClosure* cls);
  TextSnapshotObject(DispatchTable* table, ScriptObject* delegate) : ScriptObject(table, delegate) {}
  bool trace(GC* gc, size_t cursor) override;

  TextSnapshot* record() const { return record_.get(); }
  /// Binds the record; the object is its only holder from then on.
  void bind(TextSnapshot* record);

 private:
  BarrierPointer<TextSnapshot> record_;
};

class TextSnapshotClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit TextSnapshotClass(DispatchTable* classTable);
};

}  // namespace qz

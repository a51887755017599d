#pragma once
// The native object behind pryle.display:Graphics: the target it draws
// into (its owner, held in a slot, keeps the target alive).

#include "render/api/GraphicsTarget.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/ScriptObject.h"

namespace qz {

class GraphicsObject : public ScriptObject {
 public:
  static ScriptObject* createInstance(ClassClosure* cls);
  GraphicsObject(DispatchTable* table, ScriptObject* delegate) : ScriptObject(table, delegate) {}

  GraphicsTarget* target = nullptr;
};

class GraphicsClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit GraphicsClass(DispatchTable* classTable);
};

}  // namespace qz

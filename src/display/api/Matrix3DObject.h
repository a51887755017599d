#pragma once
// The native object behind pryle.geom:Matrix3D: sixteen floats in rawData
// order (row vectors), the translation in pixels.

#include "display/geom/Matrix3D.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/ScriptObject.h"

namespace qz {

class Matrix3DObject : public ScriptObject {
 public:
  static ScriptObject* createInstance(ClassClosure* cls);
  Matrix3DObject(DispatchTable* table, ScriptObject* delegate) : ScriptObject(table, delegate) {}

  Matrix3D matrix;
};

class Matrix3DClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit Matrix3DClass(DispatchTable* classTable);
};

}  // namespace qz

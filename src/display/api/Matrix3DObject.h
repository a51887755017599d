#pragma once
// The native object behind pryle.geom:Matrix3D: sixteen floats in rawData
// order (row vectors), the translation in pixels. A Matrix3D given to a
// display object (Transform.matrix3D) is that object's node's 3D transform:
// what script changes in it is written through to the node, and the node's
// 3D properties set from script are read back into it.

#include "display/geom/Matrix3D.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/ScriptObject.h"

namespace qz {

class DisplayNode;

class Matrix3DObject : public ScriptObject {
 public:
  static ScriptObject* createInstance(ClassClosure* cls);
  Matrix3DObject(DispatchTable* table, ScriptObject* delegate) : ScriptObject(table, delegate) {}
  bool trace(GC* gc, size_t cursor) override;

  /// The node this matrix is the 3D transform of, or null.
  DisplayNode* owner() const { return owner_.get(); }
  void setOwner(DisplayNode* node) { owner_.set(gc(), this, node); }
  /// The matrix into the owner's local matrix (pixels to twips) and the
  /// owner invalidated; nothing without an owner or for a 2D owner.
  void pushToOwner();
  /// The owner's local matrix into this one (twips to pixels).
  void pullFromOwner();

  Matrix3D matrix;

 private:
  BarrierPointer<DisplayNode> owner_;
};

class Matrix3DClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit Matrix3DClass(DispatchTable* classTable);
};

}  // namespace qz

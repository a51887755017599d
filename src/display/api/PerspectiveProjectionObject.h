#pragma once
// The native object behind pryle.geom:PerspectiveProjection: a projection
// record of its own, or, once attached to a display node, the node's own
// record (which its getters read and its setters change, invalidating the
// node).

#include "display/render/Node3D.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/ScriptObject.h"

namespace qz {

class DisplayNode;

class PerspectiveProjectionObject : public ScriptObject {
 public:
  static ScriptObject* createInstance(ClassClosure* cls);
  PerspectiveProjectionObject(DispatchTable* table, ScriptObject* delegate) : ScriptObject(table, delegate) {}
  bool trace(GC* gc, size_t cursor) override;

  DisplayNode* owner() const { return owner_.get(); }
  /// Reads and writes `node`'s own projection from now on.
  void attach(DisplayNode* node);
  /// The owner's record when it has one, else the object's own; with
  /// `invalidate` the owner is invalidated when its record is used.
  ProjectionRecord& currentRecord(bool invalidate);
  /// Builds `record` again for its area: the owner's movie frame and
  /// render scale, or 500 x 500 pixels at scale 4 without owner; the own
  /// record follows the owner's.
  void rebuild(ProjectionRecord& record);

  ProjectionRecord own;

 private:
  BarrierPointer<DisplayNode> owner_;
};

class PerspectiveProjectionClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit PerspectiveProjectionClass(DispatchTable* classTable);
};

}  // namespace qz

#pragma once
// DisplayObject: the native object behind every display-object instance of
// script. It links one script object to one display node; the node links
// back. An object made by `new` makes its own node; an object the timeline
// asks for takes the node the timeline placed (the pending node).
//
// The events code sees display objects through three virtuals: events travel
// from the target through the script objects of its ancestor nodes.

#include <cstdint>

#include "display/events/EventDispatcherObject.h"

namespace qz {

class DisplayNode;

class DisplayObject : public events::EventDispatcherObject {
 public:
  /// Bits of `flags`.
  static constexpr uint32_t kFlagLinked = 0x1;
  static constexpr uint32_t kMouseChildren = 0x2;
  static constexpr uint32_t kButtonMode = 0x4;
  static constexpr uint32_t kChildrenConstructed = 0x8;
  static constexpr uint32_t kMovieClip = 0x10;
  static constexpr uint32_t kTimelinePlaced = 0x20;

  static ScriptObject* create(ClassClosure* cls);
  DisplayObject(DispatchTable* table, ScriptObject* delegate);
  ~DisplayObject() override;
  bool trace(GC* gc, size_t cursor) override;

  static DisplayObject* ofValue(ScriptValue value);
  /// The node's peer when it is a display object.
  static DisplayObject* ofNode(const DisplayNode* node);

  DisplayNode* node() const { return node_.get(); }
  /// Links `node` (with its peer link back to this object).
  void linkNode(DisplayNode* node);

  /// The next display object made takes `node` as its own, placed by the
  /// timeline, instead of making one. Cleared when taken.
  static void setPendingNode(DisplayNode* node);

  bool isDisplayObject() override { return true; }
  events::EventDispatcherObject* propagationParent() override;
  bool isStageObject() override { return isStage_; }
  void markAsStage() { isStage_ = true; }

  uint32_t flags = kFlagLinked | kMouseChildren;
  ScriptObject* hitArea() const { return hitArea_.get(); }
  void setHitArea(ScriptObject* o) { hitArea_.set(gc(), this, o); }
  ScriptObject* metaData() const { return metaData_.get(); }
  void setMetaData(ScriptObject* o) { metaData_.set(gc(), this, o); }

 private:
  /// This object itself while a node links it: the node's link is not
  /// counted, and a child only its parent holds must not be reaped at a zero
  /// count. The collector's marking still frees an unreachable pair. Never
  /// cleared: releasing it while the object is finalised would count it again.
  CountedBarrierPointer<ScriptObject> selfRef_;
  BarrierPointer<DisplayNode> node_;
  CountedBarrierPointer<ScriptObject> hitArea_;
  CountedBarrierPointer<ScriptObject> metaData_;
  bool isStage_ = false;
};

class DisplayObjectClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit DisplayObjectClass(DispatchTable* classTable);
};

}  // namespace qz

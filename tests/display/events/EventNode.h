#pragma once
// The event tests' stand-in for a display object: a dispatcher with a parent
// and a stage flag, so dispatch runs its capture and bubble phases.

#include <functional>

#include "display/events/EventDispatcherObject.h"
#include "display/events/EventMethods.h"
#include "display/events/EventObject.h"

namespace qz::test {

class EventNode : public events::EventDispatcherObject {
 public:
  static ScriptObject* create(ClassClosure* cls);
  EventNode(DispatchTable* table, ScriptObject* delegate) : EventDispatcherObject(table, delegate) {}
  ~EventNode() override { parent_.clear(); }
  bool trace(GC* gc, size_t cursor) override;

  bool isDisplayObject() override { return true; }
  bool isInteractiveObject() override { return true; }
  EventDispatcherObject* propagationParent() override { return parent_.get(); }
  bool isStageObject() override { return stage_; }
  void setParent(EventNode* p) { parent_.set(gc(), this, p); }

  bool stage_ = false;

 private:
  CountedBarrierPointer<EventNode> parent_;
};

class EventNodeClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit EventNodeClass(DispatchTable* classTable);
};

/// What a listener of the test block reports: its number (the Probe's
/// method reports -1), the probe's label for a method closure, the event.
using ListenerHook = std::function<void(int id, ScriptObject* receiver, events::EventObject* event)>;
void setListenerHook(ListenerHook hook);

}  // namespace qz::test

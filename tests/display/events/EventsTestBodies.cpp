// Bodies of the event tests' block: the event classes' typed bodies and
// forwarders to their natives (EventBlockGlue.inc); the tests' own classes
// are written here as a compiler would.

#include <cmath>

#include "EventNode.h"
#include "display/events/InputEvents.h"
#include "display/events/PointerEvents.h"
#include "display/events/TouchEvents.h"
#include "display/events/FocusEvents.h"
#include "evtest/AsyncErrorEvent.h"
#include "evtest/ErrorEvent.h"
#include "evtest/Event.h"
#include "evtest/EventDispatcher.h"
#include "evtest/EventPhase.h"
#include "evtest/IOErrorEvent.h"
#include "evtest/GesturePhase.h"
#include "evtest/KeyboardEvent.h"
#include "evtest/MouseEvent.h"
#include "evtest/SoftKeyboardTrigger.h"
#include "evtest/TouchEventIntent.h"
#include "evtest/TouchEvent.h"
#include "evtest/FocusEvent.h"
#include "evtest/SoftKeyboardEvent.h"
#include "evtest/ContextMenuEvent.h"
#include "evtest/GestureEvent.h"
#include "evtest/PressAndTapGestureEvent.h"
#include "evtest/TransformGestureEvent.h"
#include "evtest/NetStatusEvent.h"
#include "evtest/SecurityErrorEvent.h"
#include "evtest/StatusEvent.h"
#include "evtest/TextEvent.h"
#include "evtest/UncaughtErrorEvent.h"
#include "evtest/UncaughtErrorEvents.h"
#include "evtest/error_events_script.h"
#include "evtest/input_events_script.h"
#include "evtest/events_script.h"
#include "evtest/evtest_script.h"
#include "evtest/Listeners.h"
#include "evtest/Node.h"
#include "evtest/Probe.h"
#include "evtest/Tagged.h"
#include "evtest_block.h"
#include "vm/builtins/BuiltinSupport.h"
#include "player/PlayerToplevel.h"
#include "player/api/ApiScripts.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/error/ErrorObject.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotFrame.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/Traits.h"

namespace qz::test {

namespace {
// The hook lives in a function-local static, built on first use, so setListenerHook and the
// listener bodies below share one instance. It stays set until replaced; test hooks capture locals
// by reference, so it has to be emptied before those locals can be reached through a later
// dispatch.
ListenerHook& hook() {
  static ListenerHook h;
  return h;
}
}  // namespace

void setListenerHook(ListenerHook h) { hook() = std::move(h); }

ScriptObject* EventNode::create(ClassClosure* cls) {
  // The script class can ask for a larger instance than the C++ object, and the difference is
  // allocated behind it. With sizeof(EventNode) at 200 and an instance size of 216, extra is 16;
  // with no traits, or a smaller size, extra is 0.
  DispatchTable* ivt = cls->instanceTable();
  size_t size = ivt->traits() ? ivt->traits()->instanceSize() : 0;
  size_t extra = size > sizeof(EventNode) ? size - sizeof(EventNode) : 0;
  return new (ivt->gc(), kAllocFlags, extra) EventNode(ivt, cls->prototype());
}

bool EventNode::trace(GC* gc, size_t cursor) {
  bool more = EventDispatcherObject::trace(gc, cursor);
  // The base class decides whether tracing goes on, so this can run again with a later cursor. The
  // parent needs shading once, hence the test for the first step. Shading it keeps the ancestors
  // alive as long as a descendant is reachable.
  if (cursor == 0) gc->shadeObject(parent_.get());
  return more;
}

ClassClosure* EventNodeClass::create(DispatchTable* classTable) { return allocate<EventNodeClass>(classTable); }

EventNodeClass::EventNodeClass(DispatchTable* classTable) : ClassClosure(classTable, &EventNode::create) {
  // EventNode::create passes the class's prototype to each node as its delegate, so the prototype
  // is made here, before a node can be constructed.
  createPrototypeObject();
}

}  // namespace qz::test

namespace qz::abc_evtest {

#define QZ_EVENTS_BLOCK evtest
#include "display/events/EventBlockGlue.inc"
#undef QZ_EVENTS_BLOCK

// Defines the four test classes in script order. The braced list runs from Object down to the
// direct base, so Node ends in EventDispatcher and Tagged in Event, while Probe and Listeners have
// Object alone.
void evtest_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  ClassClosure* object = builtinBaseClass(env, BuiltinClass::Object);
  ClassClosure* event = apiBaseClass(env, kClass_Event);
  defineApiClass(self, env, kClass_Node, 0, {object, apiBaseClass(env, kClass_EventDispatcher)});
  defineApiClass(self, env, kClass_Probe, 1, {object});
  defineApiClass(self, env, kClass_Listeners, 2, {object});
  defineApiClass(self, env, kClass_Tagged, 3, {object, event});
}

void Listeners_ctor(ScriptObject*, MethodEnv* env) { AotFrame frame(env); }

void Node_ctor(test::EventNode* self, String* label_, test::EventNode* parent_, bool stage_, MethodEnv* env) {
  AotFrame frame(env);
  // The base constructor runs before the node's own fields are filled. Its null argument is the
  // aggregation target, so events dispatched to a node name the node itself as target.
  EventDispatcher::constructSuper(env, self, nullptr);
  Node_::set_label(self, label_);
  self->setParent(parent_);
  self->stage_ = stage_;
}

void Probe_ctor(ScriptObject* self, String* label_, MethodEnv* env) {
  AotFrame frame(env);
  Probe_::set_label(self, label_);
}

// Reports -1, which no numbered listener uses, and passes the probe as receiver so a hook can tell
// probes apart. With no hook set the event is ignored.
void Probe_handle(ScriptObject* self, events::EventObject* e_, MethodEnv*) {
  if (test::hook()) test::hook()(-1, self, e_);
}

void Tagged_ctor(events::EventObject* self, String* type_, String* tag_, MethodEnv* env) {
  AotFrame frame(env);
  // Both flags are fixed at false, so a Tagged event neither bubbles nor can be cancelled; only
  // its type and tag come from script.
  Event::constructSuper(env, self, type_, false, false);
  Tagged_::set_tag(self, tag_);
}

// The number is both pasted into the function name and passed to the hook: QZ_LISTENER(3) defines
// Listeners_static_listen3, which reports 3. The receiver is null because these are static
// methods, and the untyped argument is unwrapped before the hook sees it.
#define QZ_LISTENER(n)                                                                \
  void Listeners_static_listen##n(ClassClosure*, ScriptValue e_, MethodEnv*) {        \
    if (test::hook()) test::hook()(n, nullptr, events::EventObject::ofValue(e_));     \
  }
// EventsWorld::listener builds its property name from a number, so the numbers a test or a
// sequence table may use are 0 to 7.
QZ_LISTENER(0)
QZ_LISTENER(1)
QZ_LISTENER(2)
QZ_LISTENER(3)
QZ_LISTENER(4)
QZ_LISTENER(5)
QZ_LISTENER(6)
QZ_LISTENER(7)
#undef QZ_LISTENER

}  // namespace qz::abc_evtest

// Plain events the player raises: built only when somebody listens, their
// errors kept out of the player.

#include "display/events/EventDispatcherObject.h"
#include "display/events/EventHost.h"
#include "display/events/EventObject.h"
#include "vm/core/VmCore.h"
#include "vm/runtime/TryFrame.h"

namespace qz::events {

bool EventDispatcherObject::dispatchSimpleEvent(String* type, bool bubbles, bool cancelable) {
  VmCore* vm = core();
  EventHost* host = EventHost::of(vm);
  if (!host->canDispatch(vm)) return false;
  PropagationChain chain(gc());
  if (!willTriggerOnPath(type, chain)) return false;
  bool prevented = false;
  guardScript(
      vm, kTryFrameNative,
      [&] {
        EventObject* event = constructEvent(
            EventClassId::Event, {stringToValue(type), booleanToValue(bubbles), booleanToValue(cancelable)});
        prevented = dispatchEventObject(event, chain);
      },
      [&](ThrownValue* thrown) { host->listenerThrew(this, thrown); });
  return prevented;
}

void EventDispatcherObject::dispatchAtTarget(String* type, ScriptObject* targetOverride) {
  VmCore* vm = core();
  EventHost* host = EventHost::of(vm);
  if (!host->canDispatch(vm) || !willTrigger(type)) return;
  guardScript(
      vm, kTryFrameNative,
      [&] {
        EventObject* event = constructEvent(EventClassId::Event, {stringToValue(type), kFalseValue, kFalseValue});
        if (!event) return;
        ScriptObject* target = targetOverride ? targetOverride : eventTarget();
        event->setTarget(target);
        event->setCurrentTarget(target);
        event->eventPhase = kAtTarget;
        invokeListeners(event, false);
      },
      [&](ThrownValue* thrown) { host->listenerThrew(this, thrown); });
}

}  // namespace qz::events

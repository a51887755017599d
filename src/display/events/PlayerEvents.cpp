// Plain events the player raises: built only when somebody listens, their
// errors kept out of the player.

#include "display/events/EventDispatcherObject.h"
#include "display/events/EventHost.h"
#include "display/events/EventObject.h"
#include "vm/core/VmCore.h"
#include "vm/runtime/TryFrame.h"

namespace qz::events {

bool EventDispatcherObject::dispatchSimpleEvent(String* type, bool bubbles, bool cancelable) {
  return dispatchClassEvent(EventClassId::Event, type, bubbles, cancelable, {});
}

bool EventDispatcherObject::dispatchClassEvent(EventClassId id, String* type, bool bubbles, bool cancelable,
                                               std::initializer_list<ScriptValue> rest) {
  VmCore* vm = core();
  EventHost* host = EventHost::of(vm);
  if (!host->canDispatch(vm)) return false;
  PropagationChain chain(gc());
  if (!willTriggerOnPath(type, chain)) return false;
  ScriptValue args[8] = {stringToValue(type), booleanToValue(bubbles), booleanToValue(cancelable)};
  uint32_t argc = 3;
  for (ScriptValue v : rest) {
    if (argc < 8) args[argc++] = v;
  }
  bool prevented = false;
  guardScript(
      vm, kTryFrameNative,
      [&] {
        EventObject* event = constructEventArgs(id, args, argc);
        prevented = dispatchEventObject(event, chain);
      },
      [&](ThrownValue* thrown) { host->listenerThrew(this, thrown); });
  return prevented;
}

bool EventDispatcherObject::dispatchTimerEvent(String* type) {
  bool prevented = dispatchClassEvent(EventClassId::TimerEvent, type, false, false, {});
  EventHost::of(core())->setUpdateAfterEvent(core(), false);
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

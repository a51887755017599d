// Plain events the player raises: built only when somebody listens, their
// errors kept out of the player.

#include "display/events/EventDispatcherObject.h"
#include "display/events/EventHost.h"
#include "display/events/EventObject.h"
#include "display/events/InputRecords.h"
#include "display/events/PointerEvents.h"
#include "vm/core/ValueConversions.h"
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
  ScriptValue args[kMaxEventArgs] = {stringToValue(type), booleanToValue(bubbles), booleanToValue(cancelable)};
  uint32_t argc = 3;
  for (ScriptValue v : rest) {
    if (argc < kMaxEventArgs) args[argc++] = v;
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

bool EventDispatcherObject::dispatchKeyboardEvent(String* type, bool bubbles, bool cancelable, uint32_t charCode,
                                                  uint32_t keyCode, uint32_t keyLocation,
                                                  const KeyModifiers& m, bool* dispatched) {
  VmCore* vm = core();
  EventHost* host = EventHost::of(vm);
  if (!host->canDispatch(vm)) return false;
  PropagationChain chain(gc());
  if (!willTriggerOnPath(type, chain) || !isInteractiveObject()) return false;
  bool prevented = false;
  guardScript(
      vm, kTryFrameNative,
      [&] {
        const ScriptValue args[] = {stringToValue(type),
                                    booleanToValue(bubbles),
                                    booleanToValue(cancelable),
                                    uintToValue(charCode),
                                    uintToValue(keyCode),
                                    uintToValue(keyLocation),
                                    booleanToValue(m.control || m.command),
                                    booleanToValue(m.alternate),
                                    booleanToValue(m.shift),
                                    booleanToValue(m.control),
                                    booleanToValue(m.command),
                                    booleanToValue(m.function)};
        EventObject* event = constructEventArgs(EventClassId::KeyboardEvent, args, 12);
        if (!event) return;
        prevented = dispatchEventObject(event, chain);
        if (dispatched) *dispatched = true;
      },
      [&](ThrownValue* thrown) { host->listenerThrew(this, thrown); });
  host->setUpdateAfterEvent(vm, false);
  return prevented;
}

bool EventDispatcherObject::dispatchMouseEvent(String* type, bool bubbles, bool cancelable, ScriptObject* related,
                                               int32_t delta, int32_t clickCount, double stageX, double stageY,
                                               bool buttonDown, bool movement, bool* dispatched) {
  VmCore* vm = core();
  EventHost* host = EventHost::of(vm);
  if (!host->canDispatch(vm)) return false;
  PropagationChain chain(gc());
  if (!willTriggerOnPath(type, chain) || !isInteractiveObject()) return false;
  bool withheld = related && !host->mayAccessBothWays(this, related);
  double localX = stageX, localY = stageY;
  if (!stageToLocal(stageX, stageY, &localX, &localY)) {
    localX = stageX;
    localY = stageY;
  }
  bool prevented = false;
  guardScript(
      vm, kTryFrameNative,
      [&] {
        // The platform answers no modifier key as held.
        const ScriptValue args[] = {stringToValue(type),
                                    booleanToValue(bubbles),
                                    booleanToValue(cancelable),
                                    doubleToValue(vm, localX / 20),
                                    doubleToValue(vm, localY / 20),
                                    related && !withheld ? objectToValue(related) : kNullObjectValue,
                                    kFalseValue,
                                    kFalseValue,
                                    kFalseValue,
                                    booleanToValue(buttonDown),
                                    intToValue(delta),
                                    kFalseValue,
                                    kFalseValue,
                                    intToValue(clickCount)};
        auto* event = dynamic_cast<MouseEventObject*>(constructEventArgs(EventClassId::MouseEvent, args, 14));
        if (!event) return;
        if (withheld) event->isRelatedObjectInaccessible = true;
        event->movementX = movement ? stageX : 0;
        event->movementY = movement ? stageY : 0;
        prevented = dispatchEventObject(event, chain);
        if (dispatched) *dispatched = true;
      },
      [&](ThrownValue* thrown) { host->listenerThrew(this, thrown); });
  host->setUpdateAfterEvent(vm, false);
  return prevented;
}

}  // namespace qz::events

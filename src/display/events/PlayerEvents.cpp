// Plain events the player raises: built only when somebody listens, their
// errors kept out of the player.

#include "display/events/EventDispatcherObject.h"
#include "display/events/EventHost.h"
#include "display/events/ErrorEvents.h"
#include "display/events/EventObject.h"
#include "display/events/InputRecords.h"
#include "display/events/PointerEvents.h"
#include "display/events/TouchEvents.h"
#include "display/events/FocusEvents.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/runtime/StackTrace.h"
#include "vm/runtime/TryFrame.h"

namespace qz::events {

namespace {

// The stage point (twips) in the target's space, or the point itself.
void localPoint(EventDispatcherObject* target, double stageX, double stageY, double* x, double* y) {
  // When the target cannot convert the point, the stage point is used unchanged, so the outputs
  // are set in either case. Callers divide the result by 20 to get pixels: 250 twips become 12.5.
  if (!target->stageToLocal(stageX, stageY, x, y)) {
    *x = stageX;
    *y = stageY;
  }
}

// An input event's related object, withheld unless each content may access
// the other's.
struct RelatedObject {
  // A null related object is not counted as withheld and the host is not asked. A listener can so
  // tell "there was none" (null, accessible) from "there is one you may not see" (null,
  // inaccessible).
  RelatedObject(EventHost* host, EventDispatcherObject* self, ScriptObject* related)
      : object(related), withheld(related && !host->mayAccessBothWays(self, related)) {}
  // Gives null both for a missing and for a withheld object; the withheld flag carries the
  // difference.
  ScriptValue value() const { return object && !withheld ? objectToValue(object) : kNullObjectValue; }
  ScriptObject* object;
  bool withheld;
};

// The sampler's pseudo frame of a dispatch ("[keyboardEvent]"), linked
// only while the core has a sampler.
class PseudoFrame {
 public:
  PseudoFrame(VmCore* vm, const char* label) {
    // Without a label or a sampler the node is not entered and the label is not interned, so
    // ordinary dispatches skip that work.
    if (label && vm->sampler()) node_.enterName(vm, vm->internLatin1Chars(label));
  }
  ~PseudoFrame() { node_.exit(); }
  // Not copyable: the node is linked into the call stack by its address and has to leave it
  // exactly once.
  PseudoFrame(const PseudoFrame&) = delete;
  PseudoFrame& operator=(const PseudoFrame&) = delete;

 private:
  StackTraceNode node_;
};

}  // namespace

// The common path of most dispatch methods below. The rules bits select the checks and side
// effects; build makes the event and hands it to send. It runs only after a listener has been
// found, so costly arguments belong inside it. The result says whether the default was prevented,
// and false also covers the cases where nothing was sent.
template <class Build>
bool EventDispatcherObject::dispatchBuilt(String* type, unsigned rules, bool* dispatched, Build&& build) {
  VmCore* vm = core();
  EventHost* host = EventHost::of(vm);
  // Comes before the side effects: when the host cannot dispatch, not even user input is recorded.
  if (!host->canDispatch(vm)) return false;
  // One label at most is used; the tests run from focus to text. The frame lives until the method
  // returns and so covers the listeners.
  PseudoFrame frame(vm, (rules & kFocusLabel)          ? "[focusEvent]"
                        : (rules & kKeyboardLabel)     ? "[keyboardEvent]"
                        : (rules & kSoftKeyboardLabel) ? "[softKeyboardEvent]"
                        : (rules & kTextLabel)         ? "[textEvent]"
                                                       : nullptr);
  // Recorded before the search for listeners, so a click or key counts as user input even when
  // nobody listens for it.
  if (rules & kUserInput) host->recordUserInput(vm);
  PropagationChain chain(gc());
  // Fills the chain while it looks for listeners; the same chain then serves as the route of the
  // event in send.
  if (!willTriggerOnPath(type, chain)) return false;
  if ((rules & kInteractiveOnly) && !isInteractiveObject()) return false;
  bool prevented = false;
  // A null event, as from a failed construction, is not sent and gives false. When build sends
  // several events, prevented keeps the answer of the last one.
  auto send = [&](EventObject* event) {
    if (!event) return false;
    prevented = dispatchEventObject(event, chain);
    // Only ever set to true, and only after the dispatch has returned. The caller has to start it
    // at false.
    if (dispatched) *dispatched = true;
    return true;
  };
  // Construction and listeners both run inside the guard, so a script error in either goes to the
  // host instead of the caller.
  guardScript(
      vm, kTryFrameNative, [&] { build(vm, host, send); },
      [&](ThrownValue* thrown) { host->listenerThrew(this, thrown); });
  // Runs after a listener error too, but not on the early returns above, where no listener has
  // run.
  if (rules & kEndsUpdate) host->setUpdateAfterEvent(vm, false);
  return prevented;
}

bool EventDispatcherObject::dispatchSimpleEvent(String* type, bool bubbles, bool cancelable) {
  return dispatchClassEvent(EventClassId::Event, type, bubbles, cancelable, {});
}

bool EventDispatcherObject::dispatchClassEvent(EventClassId id, String* type, bool bubbles, bool cancelable,
                                               std::initializer_list<ScriptValue> rest) {
  // Without a finish function the event goes out just as its constructor left it.
  return dispatchClassEventFinished(id, type, bubbles, cancelable, rest, nullptr, nullptr);
}

bool EventDispatcherObject::dispatchClassEventFinished(EventClassId id, String* type, bool bubbles, bool cancelable,
                                                       std::initializer_list<ScriptValue> rest,
                                                       void (*finish)(EventObject*, void*), void* context) {
  return dispatchBuilt(type, kAnyTarget, nullptr, [&](VmCore*, EventHost*, auto& send) {
    // The first three arguments are the same for all events built here, so rest has room for
    // kMaxEventArgs minus 3 values. Further ones are dropped without an error.
    ScriptValue args[kMaxEventArgs] = {stringToValue(type), booleanToValue(bubbles), booleanToValue(cancelable)};
    uint32_t argc = 3;
    for (ScriptValue v : rest) {
      if (argc < kMaxEventArgs) args[argc++] = v;
    }
    EventObject* event = constructEventArgs(id, args, argc);
    // Runs between construction and dispatch, so fields that are no constructor arguments are set
    // before the first listener looks. It is not called when construction fails.
    if (event && finish) finish(event, context);
    send(event);
  });
}

bool EventDispatcherObject::dispatchTimerEvent(String* type) {
  bool prevented = dispatchClassEvent(EventClassId::TimerEvent, type, false, false, {});
  // Cleared here and not through a rule bit, so the flag is reset even when the dispatch ended
  // early for lack of a listener.
  EventHost::of(core())->setUpdateAfterEvent(core(), false);
  return prevented;
}

void EventDispatcherObject::dispatchAtTarget(String* type, ScriptObject* targetOverride) {
  VmCore* vm = core();
  EventHost* host = EventHost::of(vm);
  // Asks this object alone with willTrigger and builds no propagation chain, as the event never
  // leaves it.
  if (!host->canDispatch(vm) || !willTrigger(type)) return;
  guardScript(
      vm, kTryFrameNative,
      [&] {
        EventObject* event = constructEvent(EventClassId::Event, {stringToValue(type), kFalseValue, kFalseValue});
        if (!event) return;
        // With an override the listeners of this object run, but they see the other object as
        // target and currentTarget.
        ScriptObject* target = targetOverride ? targetOverride : eventTarget();
        event->setTarget(target);
        event->setCurrentTarget(target);
        // The normal route sets target and phase while it walks the chain. Here they are set by
        // hand, and must be set before the listeners are invoked.
        event->eventPhase = kAtTarget;
        invokeListeners(event, false);
      },
      [&](ThrownValue* thrown) { host->listenerThrew(this, thrown); });
}

bool EventDispatcherObject::dispatchKeyboardEvent(String* type, bool bubbles, bool cancelable, uint32_t charCode,
                                                  uint32_t keyCode, uint32_t keyLocation,
                                                  const KeyModifiers& m, bool* dispatched) {
  constexpr unsigned kRules = kKeyboardLabel | kUserInput | kInteractiveOnly | kEndsUpdate;
  return dispatchBuilt(type, kRules, dispatched, [&](VmCore*, EventHost*, auto& send) {
    // The order is that of the script constructor. The seventh value is the combined key, true for
    // control or command; the tenth and eleventh tell the two apart. With command alone held they
    // read true, false and true.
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
    // The count must equal the length of the array above.
    send(constructEventArgs(EventClassId::KeyboardEvent, args, 12));
  });
}

bool EventDispatcherObject::dispatchMouseEvent(String* type, bool bubbles, bool cancelable, ScriptObject* related,
                                               int32_t delta, int32_t clickCount, double stageX, double stageY,
                                               bool buttonDown, bool movement, bool* dispatched) {
  constexpr unsigned kRules = kUserInput | kInteractiveOnly | kEndsUpdate;
  return dispatchBuilt(type, kRules, dispatched, [&](VmCore* vm, EventHost* host, auto& send) {
    // Access is judged between this target and the related object, before the event exists; the
    // flag is copied onto the event below.
    RelatedObject rel(host, this, related);
    double localX, localY;
    localPoint(this, stageX, stageY, &localX, &localY);
    // The platform answers no modifier key as held.
    const ScriptValue args[] = {stringToValue(type),
                                booleanToValue(bubbles),
                                booleanToValue(cancelable),
                                doubleToValue(vm, localX / 20),
                                doubleToValue(vm, localY / 20),
                                rel.value(),
                                kFalseValue,
                                kFalseValue,
                                kFalseValue,
                                booleanToValue(buttonDown),
                                intToValue(delta),
                                kFalseValue,
                                kFalseValue,
                                intToValue(clickCount)};
    // A null event and one of another class both end here: nothing is sent, and dispatched stays
    // as it was.
    auto* event = dynamic_cast<MouseEventObject*>(constructEventArgs(EventClassId::MouseEvent, args, 14));
    if (!event) return;
    event->isRelatedObjectInaccessible = rel.withheld;
    // Only a movement event reports the incoming pair as movement, without the division by 20;
    // otherwise both fields are 0.
    event->movementX = movement ? stageX : 0;
    event->movementY = movement ? stageY : 0;
    send(event);
  });
}

bool EventDispatcherObject::dispatchTouchEvent(String* type, bool bubbles, bool cancelable,
                                               const TouchEventData& record, double stageX, double stageY,
                                               ScriptObject* related, std::vector<float>* samples, bool* dispatched) {
  constexpr unsigned kRules = kUserInput | kInteractiveOnly | kEndsUpdate;
  return dispatchBuilt(type, kRules, dispatched, [&](VmCore* vm, EventHost* host, auto& send) {
    RelatedObject rel(host, this, related);
    double localX, localY;
    localPoint(this, stageX, stageY, &localX, &localY);
    // The pen bit is tested first, so a record with both bits set is reported as "pen".
    const char* intent = (record.auxFlags & TouchEventData::kIntentPen)      ? "pen"
                         : (record.auxFlags & TouchEventData::kIntentEraser) ? "eraser"
                                                                             : "unknown";
    // The platform answers no modifier key as held.
    const ScriptValue args[] = {stringToValue(type),
                                booleanToValue(bubbles),
                                booleanToValue(cancelable),
                                intToValue(record.id),
                                booleanToValue(record.primaryPoint),
                                doubleToValue(vm, localX / 20),
                                doubleToValue(vm, localY / 20),
                                doubleToValue(vm, record.contactX),
                                doubleToValue(vm, record.contactY),
                                doubleToValue(vm, record.pressure),
                                rel.value(),
                                kFalseValue,
                                kFalseValue,
                                kFalseValue,
                                kFalseValue,
                                kFalseValue,
                                doubleToValue(vm, host->inputTimestamp(vm, record.timestamp)),
                                stringToValue(vm->internLatin1Chars(intent)),
                                kNullObjectValue,
                                booleanToValue((record.auxFlags & TouchEventData::kCancelled) != 0)};
    auto* event = dynamic_cast<TouchEventObject*>(constructEventArgs(EventClassId::TouchEvent, args, 20));
    if (!event) return;
    // The samples are moved, not copied, and the caller's vector is left empty. This happens only
    // once an event exists: without a listener the vector keeps its contents.
    if (samples) {
      event->samples = std::move(*samples);
      samples->clear();
    }
    event->buttonsDown = record.buttonsDown;
    event->isRelatedObjectInaccessible = rel.withheld;
    send(event);
  });
}

bool EventDispatcherObject::dispatchGestureEvent(String* type, bool bubbles, bool cancelable,
                                                 const GestureRecord& record, bool* dispatched) {
  // The type name alone selects the press-and-tap class, ahead of record.transform. The type must
  // not be null here.
  bool pressAndTap = type->equalsCString("gesturePressAndTap");
  constexpr unsigned kRules = kUserInput | kInteractiveOnly | kEndsUpdate;
  return dispatchBuilt(type, kRules, dispatched, [&](VmCore* vm, EventHost*, auto& send) {
    double localX, localY;
    // Converted once, before the loop, so a listener that moves the target during "begin" does not
    // shift the coordinates of the following events.
    localPoint(this, record.x, record.y, &localX, &localY);
    uint8_t bits = record.phase;
    String* phase = nullptr;
    // One record can send several events. With begin and end set, "begin" goes out first and "end"
    // second. With update and all set, a single event goes out, as "all" replaces "update". With
    // no bit set, one event goes out with a null phase.
    for (bool last = false; !last;) {
      // Each pass takes one of begin, update, end; once none of them is
      // left the phase becomes "all" when that bit is set (else stays) and
      // this pass is the last.
      constexpr uint8_t kSteps = GestureRecord::kBegin | GestureRecord::kUpdate | GestureRecord::kEnd;
      if (bits & GestureRecord::kBegin) {
        bits = uint8_t(bits & ~GestureRecord::kBegin);
        phase = vm->internLatin1Chars("begin");
      } else if (bits & GestureRecord::kUpdate) {
        bits = uint8_t(bits & ~GestureRecord::kUpdate);
        phase = vm->internLatin1Chars("update");
      } else if (bits & GestureRecord::kEnd) {
        bits = uint8_t(bits & ~GestureRecord::kEnd);
        phase = vm->internLatin1Chars("end");
      }
      if (!(bits & kSteps)) {
        if (bits & GestureRecord::kAll) phase = vm->internLatin1Chars("all");
        last = true;
      }
      // Built anew in each pass because the phase differs; the three classes below share these six
      // leading arguments.
      ScriptValue head[] = {stringToValue(type), booleanToValue(bubbles), booleanToValue(cancelable),
                            phase ? stringToValue(phase) : kNullObjectValue, doubleToValue(vm, localX / 20),
                            doubleToValue(vm, localY / 20)};
      EventObject* event = nullptr;
      // The platform answers no modifier key as held.
      if (pressAndTap) {
        // The tap point is passed on as it is, while the local point in head has already been
        // divided by 20.
        const ScriptValue args[] = {head[0], head[1], head[2], head[3], head[4], head[5],
                                    doubleToValue(vm, record.tapX), doubleToValue(vm, record.tapY),
                                    kFalseValue, kFalseValue, kFalseValue, kFalseValue, kFalseValue};
        event = constructEventArgs(EventClassId::PressAndTapGestureEvent, args, 13);
      } else if (record.transform) {
        const ScriptValue args[] = {head[0], head[1], head[2], head[3], head[4], head[5],
                                    doubleToValue(vm, record.scaleX), doubleToValue(vm, record.scaleY),
                                    doubleToValue(vm, record.rotation), doubleToValue(vm, record.offsetX),
                                    doubleToValue(vm, record.offsetY), kFalseValue, kFalseValue, kFalseValue,
                                    kFalseValue, kFalseValue, doubleToValue(vm, record.velocity)};
        event = constructEventArgs(EventClassId::TransformGestureEvent, args, 17);
      } else {
        const ScriptValue args[] = {head[0], head[1], head[2], head[3], head[4], head[5],
                                    kFalseValue, kFalseValue, kFalseValue, kFalseValue, kFalseValue};
        event = constructEventArgs(EventClassId::GestureEvent, args, 11);
      }
      // Ends the loop when an event could not be made, so the remaining phases are skipped as
      // well.
      if (!send(event)) return;
    }
  });
}

bool EventDispatcherObject::dispatchFocusEvent(String* type, bool bubbles, bool cancelable, ScriptObject* related,
                                               bool shiftKey, uint32_t keyCode, String* direction) {
  constexpr unsigned kRules = kFocusLabel | kInteractiveOnly;
  return dispatchBuilt(type, kRules, nullptr, [&](VmCore* vm, EventHost* host, auto& send) {
    RelatedObject rel(host, this, related);
    // A missing direction becomes the word "none", so listeners get a string and not null.
    auto* event = dynamic_cast<FocusEventObject*>(constructEvent(
        EventClassId::FocusEvent,
        {stringToValue(type), booleanToValue(bubbles), booleanToValue(cancelable), rel.value(),
         booleanToValue(shiftKey), uintToValue(keyCode),
         stringToValue(direction ? direction : vm->internLatin1Chars("none"))}));
    if (!event) return;
    event->isRelatedObjectInaccessible = rel.withheld;
    send(event);
  });
}

bool EventDispatcherObject::dispatchFocusChangeEvent(String* type, bool bubbles, bool cancelable, String* direction) {
  // The interactive check of dispatchFocusEvent is not asked for here, so other dispatchers can
  // receive this event too.
  return dispatchBuilt(type, kFocusLabel, nullptr, [&](VmCore* vm, EventHost*, auto& send) {
    auto* event = dynamic_cast<FocusEventObject*>(
        constructEvent(EventClassId::FocusEvent,
                       {stringToValue(type), booleanToValue(bubbles), booleanToValue(cancelable), kNullObjectValue,
                        kFalseValue, uintToValue(0),
                        stringToValue(direction ? direction : vm->internLatin1Chars("none"))}));
    if (!event) return;
    // Whoever gets the focus is not told.
    event->isRelatedObjectInaccessible = true;
    send(event);
  });
}

bool EventDispatcherObject::dispatchSoftKeyboardEvent(String* type, bool bubbles, bool cancelable,
                                                      ScriptObject* related, String* triggerType) {
  return dispatchBuilt(type, kSoftKeyboardLabel, nullptr, [&](VmCore*, EventHost*, auto& send) {
    // Both optional values become script null when missing. No user input is recorded for this
    // event and no update flag is touched.
    send(constructEvent(EventClassId::SoftKeyboardEvent,
                        {stringToValue(type), booleanToValue(bubbles), booleanToValue(cancelable),
                         related ? objectToValue(related) : kNullObjectValue,
                         triggerType ? stringToValue(triggerType) : kNullObjectValue}));
  });
}

bool EventDispatcherObject::dispatchTextEvent(String* type, bool bubbles, bool cancelable, String* text,
                                              bool* dispatched, const uint8_t* nativeData) {
  return dispatchBuilt(type, kTextLabel, dispatched, [&](VmCore*, EventHost*, auto& send) {
    EventObject* event = constructEvent(EventClassId::TextEvent, {stringToValue(type), booleanToValue(bubbles),
                                                                  booleanToValue(cancelable), stringToValue(text)});
    // Attached before the dispatch so that listeners can use it; a null pointer leaves the event's
    // own value in place. The cast also gives null for a failed construction, which send then
    // turns away.
    if (auto* t = dynamic_cast<TextEventObject*>(event); t && nativeData) t->setNativeData(nativeData);
    send(event);
  });
}

namespace {
// Null until a maker is installed, and media events are not dispatched while it is. A later call
// of the setter replaces the earlier maker.
MediaPromiseMaker gMediaPromiseMaker = nullptr;
}  // namespace

void setMediaPromiseMaker(MediaPromiseMaker maker) { gMediaPromiseMaker = maker; }

bool EventDispatcherObject::dispatchMediaEvent(String* type, bool bubbles, bool cancelable, String* uri,
                                               String* mediaType, String* relativePath) {
  // The fields stand in the order path, media type, URI, stream, which is not the order of the
  // parameters. Three of them are strings, so a mix-up would compile.
  return dispatchMediaEvent(type, bubbles, cancelable, MediaPromiseFields{relativePath, mediaType, uri, nullptr});
}

bool EventDispatcherObject::dispatchMediaEvent(String* type, bool bubbles, bool cancelable, ScriptObject* mediaStream,
                                               String* mediaType) {
  // A promise made from a stream has neither path nor URI.
  return dispatchMediaEvent(type, bubbles, cancelable, MediaPromiseFields{nullptr, mediaType, nullptr, mediaStream});
}

bool EventDispatcherObject::dispatchMediaEvent(String* type, bool bubbles, bool cancelable,
                                               const MediaPromiseFields& promise) {
  MediaPromiseMaker maker = gMediaPromiseMaker;
  if (!maker) return false;
  return dispatchBuilt(type, kAnyTarget, nullptr, [&](VmCore*, EventHost*, auto& send) {
    // Made inside the guarded build step, so a promise is created only when somebody listens, and
    // an error in the maker goes to the host. A null result cancels the event.
    ScriptObject* made = maker(toplevel(), promise);
    if (!made) return;
    send(constructEvent(EventClassId::MediaEvent, {stringToValue(type), booleanToValue(bubbles),
                                                   booleanToValue(cancelable), objectToValue(made)}));
  });
}

bool EventDispatcherObject::dispatchImeStartComposition() {
  // 1. One composition start at a time (the player's thread alone sets it).
  static bool starting = false;
  VmCore* vm = core();
  EventHost* host = EventHost::of(vm);
  // The flag is shared by all dispatchers, so a listener that triggers another start from within
  // gets false instead of a nested round.
  if (starting || !host->canDispatch(vm)) return false;
  // 2.-3.
  if (!host->hasDisplayContext(this)) return false;
  String* type = vm->internLatin1Chars("imeStartComposition");
  PropagationChain chain(gc());
  if (!willTriggerOnPath(type, chain)) return false;
  bool prevented = false;
  guardScript(
      vm, kTryFrameNative,
      [&] {
        // Starts with empty text and a null client; a listener supplies the client by assigning
        // imeClient.
        EventObject* event = constructEvent(EventClassId::IMEEvent, {stringToValue(type), kFalseValue, kFalseValue,
                                                                     stringToValue(vm->internLatin1Chars("")),
                                                                     kNullObjectValue});
        if (!event) return;
        // Sets the static flag and the host's flag together and clears both at the end of the
        // scope, so the two stay in step.
        struct Starting {
          EventDispatcherObject* self;
          EventHost* host;
          Starting(EventDispatcherObject* s, EventHost* h) : self(s), host(h) {
            starting = true;
            host->setImeCompositionStarting(self, true);
          }
          ~Starting() {
            starting = false;
            host->setImeCompositionStarting(self, false);
          }
        };
        {
          Starting scope(this, host);
          // Only the listeners run inside the scope. By the time the client is handed over below,
          // the start counts as finished.
          dispatchThroughPhases(event, chain);
        }
        // Read back from the event after the listeners are done, so the last assignment counts. If
        // none was made, the host gets null.
        host->setImeClient(this, objectRuntimeServices()->getPublicProperty(event, vm->internLatin1Chars("imeClient")));
        // Taken last: if a listener's error ends the block earlier, the method returns false.
        prevented = event->defaultPrevented;
      },
      [&](ThrownValue* thrown) { host->listenerThrew(this, thrown); });
  return prevented;
}

}  // namespace qz::events

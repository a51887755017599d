// Error and status events raised by the player, and the report of those
// that nobody hears.

#include "display/events/EventDispatcherObject.h"
#include "display/events/EventHost.h"
#include "display/events/EventObject.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/Traits.h"
#include "vm/runtime/StackTrace.h"
#include "vm/runtime/TryFrame.h"

namespace qz::events {

namespace {

String* latin1(VmCore* core, const char* text) { return core->internLatin1Chars(text); }
ScriptValue stringOrNull(String* s) { return s ? stringToValue(s) : kNullObjectValue; }
// A null b adds nothing and gives back a itself, so a label such as " text=" can stand with no
// value after it. Only b is checked for null.
String* concat(String* a, String* b) { return b ? String::concatenate(a, b) : a; }

// Gives the name inserted into the unheard report. An id outside the listed ones yields an empty
// string, so a further class reported through unhandledLine needs a case here.
const char* className(EventClassId id) {
  switch (id) {
    case EventClassId::Event: return "Event";
    case EventClassId::ErrorEvent: return "ErrorEvent";
    case EventClassId::IOErrorEvent: return "IOErrorEvent";
    case EventClassId::SecurityErrorEvent: return "SecurityErrorEvent";
    case EventClassId::AsyncErrorEvent: return "AsyncErrorEvent";
    case EventClassId::UncaughtErrorEvent: return "UncaughtErrorEvent";
    case EventClassId::StatusEvent: return "StatusEvent";
    case EventClassId::NetStatusEvent: return "NetStatusEvent";
    case EventClassId::TimerEvent: return "TimerEvent";
    case EventClassId::ThrottleEvent: return "ThrottleEvent";
    case EventClassId::FullScreenEvent: return "FullScreenEvent";
    case EventClassId::KeyboardEvent: return "KeyboardEvent";
    case EventClassId::MouseEvent: return "MouseEvent";
    case EventClassId::TouchEvent: return "TouchEvent";
    case EventClassId::GestureEvent: return "GestureEvent";
    case EventClassId::PressAndTapGestureEvent: return "PressAndTapGestureEvent";
    case EventClassId::TransformGestureEvent: return "TransformGestureEvent";
    case EventClassId::TextEvent: return "TextEvent";
    case EventClassId::FocusEvent: return "FocusEvent";
    case EventClassId::SoftKeyboardEvent: return "SoftKeyboardEvent";
    default: break;  // only the classes an unheard report names
  }
  return "";
}

}  // namespace

EventObject* EventDispatcherObject::constructEvent(EventClassId id, std::initializer_list<ScriptValue> args) {
  return constructEventArgs(id, args.begin(), static_cast<uint32_t>(args.size()));
}

EventObject* EventDispatcherObject::constructEventArgs(EventClassId id, const ScriptValue* args, uint32_t count) {
  ClassClosure* cls = EventHost::of(core())->eventClass(toplevel(), id);
  // The default host has no event classes, so null is an ordinary result here and callers must
  // expect it; dispatchEventObject does.
  if (!cls) return nullptr;
  // Slot 0 holds the class and the arguments start at slot 1, while argc counts the arguments
  // alone: two arguments fill argv[1] and argv[2] and leave argc at 2. Arguments past
  // kMaxEventArgs are dropped without an error, so the limit must cover the longest list passed.
  ScriptValue argv[kMaxEventArgs + 1] = {objectToValue(cls)};
  int32_t argc = 0;
  for (uint32_t i = 0; i < count && i < kMaxEventArgs; ++i) argv[++argc] = args[i];
  return EventObject::ofValue(cls->construct(argc, argv));
}

bool EventDispatcherObject::isEventOfClass(EventObject* event, EventClassId id) {
  ClassClosure* cls = EventHost::of(core())->eventClass(toplevel(), id);
  // Subclasses count as well, and a class the host does not know answers false.
  return event && cls && event->traits()->isSubclassOf(cls->instanceTraits());
}

bool EventDispatcherObject::dispatchEventObject(EventObject* event, PropagationChain& chain) {
  // A null event, as from a host without the class, is not dispatched and counts as not prevented.
  if (!event) return false;
  dispatchThroughPhases(event, chain);
  return event->defaultPrevented;
}

// Joins the message of error 2044, which takes the class name as its argument, with the detail,
// and adds the dispatcher's creation stack on a new line when there is one. Without a debugger or
// a stack, the detail " text=Error #2032" gives "Error #2044 text=Error #2032".
String* EventDispatcherObject::unhandledLine(EventClassId id, String* detail) {
  VmCore* vm = core();
  String* line = concat(EventHost::of(vm)->errorMessage(vm, 2044, latin1(vm, className(id))), detail);
  if (StackTrace* made = creationStack()) line = concat(concat(line, latin1(vm, "\n")), made->format(vm));
  return line;
}

// The host offers the event to uncaughtError listeners first, and the line is traced when none of
// them prevented it. With the default host a null event still gets its line, because
// reportUnhandledErrorEvent answers true for it.
void EventDispatcherObject::reportUnheard(String* line, EventObject* event) {
  EventHost* host = EventHost::of(core());
  if (host->reportUnhandledErrorEvent(this, event)) host->traceLine(core(), line);
}

// Every operation: the gate, the listener test before anything is built, and
// the work under a frame whose errors go where a listener's would.
template <class Heard, class Unheard>
bool EventDispatcherObject::raiseOrReport(String* type, Heard&& heard, Unheard&& unheard) {
  VmCore* vm = core();
  EventHost* host = EventHost::of(vm);
  // A closed gate returns before either callback runs: no event, no report, and false as if
  // nothing was prevented.
  if (!host->canDispatch(vm)) return false;
  // The chain handed to the listener test is the same one that heard dispatches along, so it must
  // outlive the guarded call below.
  PropagationChain chain(gc());
  bool listening = willTriggerOnPath(type, chain);
  bool prevented = false;
  // One of the callbacks runs in here before the function returns, so lambdas that capture the
  // caller's locals by reference stay valid. If heard throws, the assignment to prevented does not
  // happen and the result is false.
  guardScript(
      vm, kTryFrameNative,
      [&] {
        if (listening) {
          prevented = heard(chain);
        } else {
          unheard();
        }
      },
      [&](ThrownValue* thrown) { host->listenerThrew(this, thrown); });
  return prevented;
}

bool EventDispatcherObject::dispatchErrorEvent(String* type, bool bubbles, bool cancelable, String* text,
                                               int32_t errorID) {
  VmCore* vm = core();
  // An error event with a listener but without a text still reaches the
  // listener, with an empty text: dropping it would hide the failure.
  String* given = text ? text : latin1(vm, "");
  ScriptValue args[5] = {stringToValue(type), booleanToValue(bubbles), booleanToValue(cancelable),
                         stringToValue(given), intToValue(errorID)};
  return raiseOrReport(
      type,
      [&](PropagationChain& chain) {
        return dispatchEventObject(
            constructEvent(EventClassId::ErrorEvent, {args[0], args[1], args[2], args[3], args[4]}), chain);
      },
      [&] {
        // The line is built from text, not given, so a missing text leaves a bare " text=" in it,
        // while the event carries the empty string.
        String* line = unhandledLine(EventClassId::ErrorEvent, concat(latin1(vm, " text="), text));
        reportUnheard(line, constructEvent(EventClassId::ErrorEvent, {args[0], args[1], args[2], args[3], args[4]}));
      });
}

bool EventDispatcherObject::dispatchErrorEventForId(String* type, bool bubbles, bool cancelable, int32_t errorID) {
  VmCore* vm = core();
  return dispatchErrorEvent(type, bubbles, cancelable, EventHost::of(vm)->errorMessage(vm, errorID), errorID);
}

bool EventDispatcherObject::dispatchIOErrorEvent(String* type, bool bubbles, bool cancelable, int32_t errorID,
                                                 String* url) {
  return dispatchIOErrorWith(type, bubbles, cancelable, errorID, url, " URL: ");
}

bool EventDispatcherObject::dispatchFileIOErrorEvent(String* type, bool bubbles, bool cancelable, int32_t errorID,
                                                     String* path) {
  return dispatchIOErrorWith(type, bubbles, cancelable, errorID, path, " file: ");
}

bool EventDispatcherObject::dispatchIOErrorWith(String* type, bool bubbles, bool cancelable, int32_t errorID,
                                                String* where, const char* label) {
  VmCore* vm = core();
  EventHost* host = EventHost::of(vm);
  String* plain = host->errorMessage(vm, errorID);
  String* text = plain;
  String* url = where;
  // The location is appended when a debugger is attached, a location was given and there is a
  // message to extend. For message M and path "a.txt" the file variant gives "M file: a.txt";
  // without a debugger the event's text is just M. The short form stays in plain for the report.
  if (host->debuggerAttached(vm) && url && !url->isEmpty() && text) {
    text = String::concatenate(String::concatenate(text, latin1(vm, label)), url);
  }
  // Construction is deferred to this lambda so that it happens inside raiseOrReport's guard, where
  // an error from the event's constructor reaches listenerThrew, and not at all when the gate is
  // closed.
  auto make = [&] {
    return constructEvent(EventClassId::IOErrorEvent, {stringToValue(type), booleanToValue(bubbles),
                                                       booleanToValue(cancelable), stringOrNull(text),
                                                       intToValue(errorID)});
  };
  return raiseOrReport(
      type, [&](PropagationChain& chain) { return dispatchEventObject(make(), chain); },
      [&] {
        // The line leaves the URL out; the event offered to uncaughtError listeners keeps it.
        reportUnheard(unhandledLine(EventClassId::IOErrorEvent, concat(latin1(vm, " text="), plain)), make());
      });
}

// The type is fixed and both flags are false. As the event is not cancelable, a listener's
// preventDefault has no effect on the returned value.
bool EventDispatcherObject::dispatchSecurityErrorEvent(int32_t errorID, String* a1, String* a2, String* a3) {
  VmCore* vm = core();
  String* type = latin1(vm, "securityError");
  String* text = EventHost::of(vm)->errorMessage(vm, errorID, a1, a2, a3);
  auto make = [&] {
    return constructEvent(EventClassId::SecurityErrorEvent, {stringToValue(type), kFalseValue, kFalseValue,
                                                             stringOrNull(text), intToValue(errorID)});
  };
  return raiseOrReport(
      type, [&](PropagationChain& chain) { return dispatchEventObject(make(), chain); },
      [&] { reportUnheard(unhandledLine(EventClassId::SecurityErrorEvent, concat(latin1(vm, " text="), text)), make()); });
}

bool EventDispatcherObject::dispatchAsyncErrorEvent(String* type, bool bubbles, bool cancelable, int32_t errorID,
                                                    String* argument, ScriptValue error) {
  VmCore* vm = core();
  EventHost* host = EventHost::of(vm);
  // 1. The message: error 2095 names the dispatcher's class and the callback.
  String* text = errorID == 2095 ? host->errorMessage(vm, errorID, traits()->name(), argument)
                                 : host->errorMessage(vm, errorID, argument);
  // The value 0 stands for no error at all. Three cases follow: an object is carried in the event,
  // another value ends the content, and with 0 nothing is dispatched or traced.
  bool hasError = error != 0;
  bool errorIsObject = hasError && isObjectValue(error);
  auto make = [&] {
    return constructEvent(EventClassId::AsyncErrorEvent, {stringToValue(type), booleanToValue(bubbles),
                                                          booleanToValue(cancelable), stringOrNull(text), error});
  };
  // valueToString may run script when the error is an object, so the line is made inside the
  // callbacks, under the guard, and not up front.
  auto line = [&] {
    String* detail = text ? concat(latin1(vm, " text="), text) : latin1(vm, "");
    if (hasError) detail = concat(concat(detail, latin1(vm, " error=")), valueToString(vm, error));
    return unhandledLine(EventClassId::AsyncErrorEvent, detail);
  };
  return raiseOrReport(
      type,
      [&](PropagationChain& chain) {
        if (errorIsObject) return dispatchEventObject(make(), chain);
        if (hasError) {
          // An error that is no object cannot travel in the event: the content
          // ends, and the line says why instead of ending it without a word.
          host->traceLine(vm, line());
          host->abortContent(vm);
        }
        return false;
      },
      [&] {
        if (errorIsObject) {
          reportUnheard(line(), make());
        } else if (hasError) {
          // A non-object error ends the content here just as it does with a listener present, and
          // it skips the offer to uncaughtError listeners. The line is written before
          // abortContent, after which no scripts or events run.
          host->traceLine(vm, line());
          host->abortContent(vm);
        }
      });
}

bool EventDispatcherObject::dispatchStatusEvent(String* type, bool bubbles, bool cancelable, String* code,
                                                String* level) {
  VmCore* vm = core();
  auto make = [&] {
    return constructEvent(EventClassId::StatusEvent, {stringToValue(type), booleanToValue(bubbles),
                                                      booleanToValue(cancelable), stringOrNull(code),
                                                      stringOrNull(level)});
  };
  return raiseOrReport(
      type, [&](PropagationChain& chain) { return dispatchEventObject(make(), chain); },
      [&] {
        // A level other than "error", or a null one, ends here without a report. With code "X" the
        // detail reads " level=error, code=X".
        if (!level || !level->equals(latin1(vm, "error"))) return;
        reportUnheard(unhandledLine(EventClassId::StatusEvent, concat(latin1(vm, " level=error, code="), code)),
                      make());
      });
}

bool EventDispatcherObject::dispatchNetStatusEvent(String* type, bool bubbles, bool cancelable, ScriptObject* info) {
  VmCore* vm = core();
  ScriptValue infoValue = info ? objectToValue(info) : kNullObjectValue;
  auto make = [&] {
    return constructEvent(EventClassId::NetStatusEvent,
                          {stringToValue(type), booleanToValue(bubbles), booleanToValue(cancelable), infoValue});
  };
  return raiseOrReport(
      type, [&](PropagationChain& chain) { return dispatchEventObject(make(), chain); },
      [&] {
        // Stays null on each path that finds nothing to report, including a getter that throws,
        // and is the signal tested after the guard.
        String* line = nullptr;
        // Reading the info object runs script; its errors only cancel the report.
        guardScript(
            vm, kTryFrameNative,
            [&] {
              if (!info) return;
              ScriptValue level = objectRuntimeServices()->getPublicProperty(info, latin1(vm, "level"));
              // The level has to be a string already; no conversion is made, so an object whose
              // text is "error" does not match.
              if (!isStringValue(level) || !valueString(level)->equals(latin1(vm, "error"))) return;
              ScriptValue code = objectRuntimeServices()->getPublicProperty(info, latin1(vm, "code"));
              line = unhandledLine(EventClassId::NetStatusEvent,
                                   concat(latin1(vm, " level=error, code="),
                                          isStringValue(code) ? valueString(code) : nullptr));
            },
            [](ThrownValue*) {});
        // Placed outside the inner guard: an error from make() or the report goes to the outer
        // frame and so to listenerThrew instead of being swallowed.
        if (line) reportUnheard(line, make());
      });
}

// Works on an event that already exists, so it reads text, level, code and info back through
// public properties, which may run getters. The three class tests are independent, but an error
// thrown in one also skips those after it.
void EventDispatcherObject::reportUnheardDispatch(EventObject* event) {
  VmCore* vm = core();
  // Errors while the report is built are swallowed: the report is then not written.
  guardScript(
      vm, kTryFrameNative,
      [&] {
        const ObjectRuntimeServices* rt = objectRuntimeServices();
        // Subclasses pass this test too, so an IOErrorEvent that arrives here is reported under
        // the name ErrorEvent.
        if (isEventOfClass(event, EventClassId::ErrorEvent)) {
          ScriptValue text = rt->getPublicProperty(event, latin1(vm, "text"));
          if (isStringValue(text)) {
            reportUnheard(unhandledLine(EventClassId::ErrorEvent,
                                        concat(latin1(vm, " text="), valueString(text))), event);
          }
        }
        if (isEventOfClass(event, EventClassId::StatusEvent)) {
          ScriptValue level = rt->getPublicProperty(event, latin1(vm, "level"));
          if (isStringValue(level) && valueString(level)->equals(latin1(vm, "error"))) {
            ScriptValue code = rt->getPublicProperty(event, latin1(vm, "code"));
            reportUnheard(unhandledLine(EventClassId::StatusEvent,
                                        concat(latin1(vm, " level=error, code="),
                                               isStringValue(code) ? valueString(code) : nullptr)),
                          event);
          }
        }
        if (isEventOfClass(event, EventClassId::NetStatusEvent)) {
          ScriptValue info = rt->getPublicProperty(event, latin1(vm, "info"));
          // Guards the valueObject calls below, which need an object value. Leaving the lambda
          // skips nothing else, as this is the last class test.
          if (!isObjectValue(info)) return;
          ScriptValue level = rt->getPublicProperty(valueObject(info), latin1(vm, "level"));
          if (isStringValue(level) && valueString(level)->equals(latin1(vm, "error"))) {
            ScriptValue code = rt->getPublicProperty(valueObject(info), latin1(vm, "code"));
            reportUnheard(unhandledLine(EventClassId::NetStatusEvent,
                                        concat(latin1(vm, " level=error, code="),
                                               isStringValue(code) ? valueString(code) : nullptr)),
                          event);
          }
        }
      },
      [](ThrownValue*) {});
}

}  // namespace qz::events

#pragma once
// The natives and compiled bodies of Event and EventDispatcher, written once
// as the static members of EventMethods<instance>. A block declaring the
// classes (events.as, with family="EventMethods") forwards its native forms
// here: its body file declares the ids template, aliases EventMethods and
// includes the block's EventMethods.inc inside its namespace.

#include <cstdint>

#include "display/events/EventDispatcherObject.h"
#include "display/events/EventObject.h"
#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"

namespace qz::events {

template <class Obj>
struct EventMethods;

template <>
struct EventMethods<EventObject> {
  /// Event(type, bubbles, cancelable): the Object constructor, then the native.
  static void ctor(EventObject* self, String* type, bool bubbles, bool cancelable, MethodEnv* env);
  /// 2007 naming "type" for a null type; stores the interned type and the flags.
  static void method_ctor(EventObject* self, String* type, bool bubbles, bool cancelable, MethodEnv* env);
  static String* get_type(EventObject* self, MethodEnv* env);
  static bool get_bubbles(EventObject* self, MethodEnv*) { return self->bubbles; }
  static bool get_cancelable(EventObject* self, MethodEnv*) { return self->cancelable; }
  static ScriptValue get_target(EventObject* self, MethodEnv* env);
  static ScriptValue get_currentTarget(EventObject* self, MethodEnv* env);
  static uint32_t get_eventPhase(EventObject* self, MethodEnv*) { return self->eventPhase; }
  static void stopPropagation(EventObject* self, MethodEnv*) { self->stopPropagation = true; }
  static void stopImmediatePropagation(EventObject* self, MethodEnv*) { self->stopImmediatePropagation = true; }
  static void preventDefault(EventObject* self, MethodEnv*) { self->preventDefault(); }
  static bool isDefaultPrevented(EventObject* self, MethodEnv*) { return self->defaultPrevented; }
  /// A plain Event of the same type and flags, read through the getters.
  /// Runs script.
  static EventObject* clone(EventObject* self, MethodEnv* env);
  /// [Event type="x" bubbles=false cancelable=false eventPhase=2]. Runs script.
  static String* toString(EventObject* self, MethodEnv* env);
  /// "[" className, then ` name=value` per name (strings in double quotes),
  /// then "]". Reads the properties as script does (getters run).
  static String* formatToString(EventObject* self, String* className, const ScriptValue* names, uint32_t count,
                                MethodEnv* env);
};

template <>
struct EventMethods<EventDispatcherObject> {
  static void ctor(EventDispatcherObject* self, ScriptObject* target, MethodEnv* env);
  static void method_ctor(EventDispatcherObject* self, ScriptObject* target, MethodEnv* env);
  static void addEventListener(EventDispatcherObject* self, String* type, FunctionObject* listener, bool useCapture,
                               int32_t priority, bool useWeakReference, MethodEnv* env);
  static void removeEventListener(EventDispatcherObject* self, String* type, FunctionObject* listener,
                                  bool useCapture, MethodEnv* env);
  /// Runs listeners.
  static bool dispatchEvent(EventDispatcherObject* self, EventObject* event, MethodEnv* env);
  static bool hasEventListener(EventDispatcherObject* self, String* type, MethodEnv* env);
  static bool willTrigger(EventDispatcherObject* self, String* type, MethodEnv* env);
  static String* toString(EventDispatcherObject* self, MethodEnv* env);
  /// Runs listeners.
  static bool dispatchEventFunction(EventDispatcherObject* self, EventObject* event, MethodEnv* env);
  /// The "httpResponseStatus" event from a header block; nothing thrown
  /// leaves it. Runs listeners.
  static void dispatchHttpStatusEvent(EventDispatcherObject* self, uint32_t status, bool redirected,
                                      String* responseURL, String* headers, MethodEnv* env);
  /// `value` without leading and trailing blanks and tabs; 1009 for null.
  static String* static_trimHeaderValue(NativeClass<EventDispatcherObject>* self, String* value, MethodEnv* env);
};

}  // namespace qz::events

#pragma once
// The natives of Event and EventDispatcher, written once as the static
// members of EventMethods<instance>. A block declaring the classes
// (events.as, with family="EventMethods") forwards its native forms here:
// its body file declares the ids template, aliases EventMethods and includes
// the block's EventMethods.inc inside its namespace. The compiled bodies are
// typed, one copy per block (EventBodies.inc); EventDispatcher's constructor
// stays here too for the plain bodies of its subclasses in other files.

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
};

template <>
struct EventMethods<EventDispatcherObject> {
  /// EventDispatcher(target) for the plain bodies of subclasses.
  static void ctor(EventDispatcherObject* self, ScriptObject* target, MethodEnv* env);
  static void method_ctor(EventDispatcherObject* self, ScriptObject* target, MethodEnv* env);
  static void addEventListener(EventDispatcherObject* self, String* type, FunctionObject* listener, bool useCapture,
                               int32_t priority, bool useWeakReference, MethodEnv* env);
  static void removeEventListener(EventDispatcherObject* self, String* type, FunctionObject* listener,
                                  bool useCapture, MethodEnv* env);
  static bool hasEventListener(EventDispatcherObject* self, String* type, MethodEnv* env);
  static bool willTrigger(EventDispatcherObject* self, String* type, MethodEnv* env);
  /// Runs listeners.
  static bool dispatchEventFunction(EventDispatcherObject* self, EventObject* event, MethodEnv* env);
};

/// `this[name]` of formatToString: the public property of `self` named by
/// `name`'s text. Runs getters.
ScriptValue publicPropertyOf(ScriptObject* self, ScriptValue name);

}  // namespace qz::events

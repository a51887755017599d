#pragma once
// Helpers of the event classes' compiled bodies: reading a property as
// script does, constructing the class a body belongs to, and the family's
// clone and toString shapes.

#include <initializer_list>

#include "display/events/EventObject.h"
#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"
#include "vm/exec/AotFrame.h"

namespace qz::events::bodies {

ScriptValue stringOrNull(String* s);
/// The public property `name` of `self`, getters run.
ScriptValue prop(MethodEnv* env, ScriptObject* self, const char* name);
/// A new instance of the class whose method runs under `env` (not of the
/// receiver's class: a subclass without a clone of its own gets this class back).
EventObject* constructOwnClass(MethodEnv* env, std::initializer_list<ScriptValue> args);
/// Event's formatToString over the class name and the property names.
String* format(EventObject* self, MethodEnv* env, const char* className, std::initializer_list<const char*> names);

/// The type, bubbles and cancelable of `self`, read through the getters, then `rest`.
template <class... Rest>
EventObject* cloneWith(EventObject* self, MethodEnv* env, Rest... rest) {
  AotFrame frame(env);
  return constructOwnClass(env, {prop(env, self, "type"), prop(env, self, "bubbles"), prop(env, self, "cancelable"),
                                 rest...});
}

}  // namespace qz::events::bodies

namespace qz::events::bodies {

/// A clone of `self` as its class's own constructor takes it: type, bubbles
/// and cancelable, then the named properties in constructor order (read
/// through their getters). Runs script.
EventObject* cloneNamed(EventObject* self, MethodEnv* env, std::initializer_list<const char*> names);
/// Assigns the public property `name` of `self` (a setter runs). Runs script.
void setProp(MethodEnv* env, ScriptObject* self, const char* name, ScriptValue value);
/// The plain Event constructor of a family class whose base is Event.
void eventBaseCtor(EventObject* self, String* type, bool bubbles, bool cancelable, MethodEnv* env);

}  // namespace qz::events::bodies

// The accessors of a family class whose properties sit in typed slots: one
// line each. `Cls_` is the class's generated slot namespace.
#define QZ_SLOT_GET(Cls, prop, slot, T)                                              \
  T Cls##_get_##prop(::qz::events::EventObject* self, ::qz::MethodEnv*) {             \
    return Cls##_::get_##slot(self);                                                 \
  }
#define QZ_SLOT_SET(Cls, prop, slot, T)                                              \
  void Cls##_set_##prop(::qz::events::EventObject* self, T value, ::qz::MethodEnv*) { \
    Cls##_::set_##slot(self, value);                                                 \
  }
#define QZ_SLOT_RW(Cls, prop, slot, T) QZ_SLOT_GET(Cls, prop, slot, T) QZ_SLOT_SET(Cls, prop, slot, T)
/// clone: the class's constructor with the named properties after the three
/// Event arguments.
#define QZ_EVENT_CLONE(Cls, ...)                                                             \
  ::qz::events::EventObject* Cls##_clone(::qz::events::EventObject* self, ::qz::MethodEnv* env) { \
    return ::qz::events::bodies::cloneNamed(self, env, {__VA_ARGS__});                        \
  }
/// toString: the class name and the listed properties.
#define QZ_EVENT_TO_STRING(Cls, name, ...)                                              \
  ::qz::String* Cls##_toString(::qz::events::EventObject* self, ::qz::MethodEnv* env) { \
    return ::qz::events::bodies::format(self, env, name, {__VA_ARGS__});                \
  }

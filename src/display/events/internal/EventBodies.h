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

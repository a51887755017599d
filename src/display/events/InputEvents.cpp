#include "display/events/InputEvents.h"

#include "display/events/EventHost.h"
#include "display/events/EventMethods.h"
#include "display/events/internal/EventBodies.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/Traits.h"

namespace qz::events {

using namespace bodies;


void KeyboardEventMethods<KeyboardEventObject>::ctor(Self* self, String* type, bool bubbles, bool cancelable,
                                                     uint32_t charCode, uint32_t keyCode, uint32_t keyLocation,
                                                     bool ctrlKey, bool altKey, bool shiftKey, bool controlKey,
                                                     bool commandKey, bool functionKey, MethodEnv* env) {
  AotFrame frame(env);
  EventMethods<EventObject>::ctor(self, type, bubbles, cancelable, builtins::superConstructorEnv(env));
  VmCore* core = env->core();
  auto set = [&](const char* name, ScriptValue v) {
    objectRuntimeServices()->setPublicProperty(self, core->internLatin1Chars(name), v);
  };
  set("charCode", uintToValue(charCode));
  set("keyCode", uintToValue(keyCode));
  set("keyLocation", uintToValue(keyLocation));
  set("ctrlKey", booleanToValue(ctrlKey));
  set("altKey", booleanToValue(altKey));
  set("shiftKey", booleanToValue(shiftKey));
  set("controlKey", booleanToValue(controlKey));
  set("commandKey", booleanToValue(commandKey));
  set("functionKey", booleanToValue(functionKey));
}

void KeyboardEventMethods<KeyboardEventObject>::updateAfterEvent(Self*, MethodEnv* env) {
  EventHost::of(env->core())->setUpdateAfterEvent(env->core(), true);
}

EventObject* KeyboardEventMethods<KeyboardEventObject>::clone(Self* self, MethodEnv* env) {
  return cloneWith(self, env, prop(env, self, "charCode"), prop(env, self, "keyCode"), prop(env, self, "keyLocation"),
                   prop(env, self, "ctrlKey"), prop(env, self, "altKey"), prop(env, self, "shiftKey"),
                   prop(env, self, "controlKey"), prop(env, self, "commandKey"), prop(env, self, "functionKey"));
}

String* KeyboardEventMethods<KeyboardEventObject>::toString(Self* self, MethodEnv* env) {
  return format(self, env, "KeyboardEvent",
                {"type", "bubbles", "cancelable", "eventPhase", "charCode", "keyCode", "keyLocation", "ctrlKey",
                 "altKey", "shiftKey", "controlKey", "commandKey", "functionKey"});
}

}  // namespace qz::events

// The constant classes of input_constants.as (pryle.ui), in the API block.
#if __has_include("apilib_block.h")

#include "apilib/KeyLocation.h"
#include "apilib/KeyboardType.h"
#include "apilib/MouseCursor.h"
#include "apilib/MultitouchInputMode.h"
#include "apilib_block.h"

namespace qz::abc_apilib {
using namespace as;

// What the Object constructor does: nothing.
void KeyLocation_ctor(KeyLocation, MethodEnv*) {}
void KeyboardType_ctor(KeyboardType, MethodEnv*) {}
void MouseCursor_ctor(MouseCursor, MethodEnv*) {}
void MultitouchInputMode_ctor(MultitouchInputMode, MethodEnv*) {}

}  // namespace qz::abc_apilib

#endif

#pragma once
// The native part of KeyboardEvent and its natives and bodies, written once
// as the static members of KeyboardEventMethods<instance> for every block
// that declares the class (input_events.as, family="KeyboardEventMethods").
//
// Everything runs on the thread that has entered the object's GC.

#include <cstdint>

#include "display/events/EventObject.h"
#include "display/events/NativeClass.h"
#include "vm/core/VmFwd.h"

namespace qz::events {

class KeyboardEventObject : public EventObject {
 public:
  KeyboardEventObject(DispatchTable* table, ScriptObject* delegate) : EventObject(table, delegate) {}

  uint32_t charCode = 0;
  uint32_t keyCode = 0;
  uint32_t keyLocation = 0;
  bool ctrlKey = false;
  bool altKey = false;
  bool shiftKey = false;
  bool controlKey = false;
  bool commandKey = false;
  bool functionKey = false;
};

using KeyboardEventClass = NativeClass<KeyboardEventObject>;

template <class Obj>
struct KeyboardEventMethods;

template <>
struct KeyboardEventMethods<KeyboardEventObject> {
  using Self = KeyboardEventObject;
  static uint32_t get_charCode(Self* self, MethodEnv*) { return self->charCode; }
  static void set_charCode(Self* self, uint32_t v, MethodEnv*) { self->charCode = v; }
  static uint32_t get_keyCode(Self* self, MethodEnv*) { return self->keyCode; }
  static void set_keyCode(Self* self, uint32_t v, MethodEnv*) { self->keyCode = v; }
  static uint32_t get_keyLocation(Self* self, MethodEnv*) { return self->keyLocation; }
  static void set_keyLocation(Self* self, uint32_t v, MethodEnv*) { self->keyLocation = v; }
  static bool get_ctrlKey(Self* self, MethodEnv*) { return self->ctrlKey; }
  static void set_ctrlKey(Self* self, bool v, MethodEnv*) { self->ctrlKey = v; }
  static bool get_altKey(Self* self, MethodEnv*) { return self->altKey; }
  static void set_altKey(Self* self, bool v, MethodEnv*) { self->altKey = v; }
  static bool get_shiftKey(Self* self, MethodEnv*) { return self->shiftKey; }
  static void set_shiftKey(Self* self, bool v, MethodEnv*) { self->shiftKey = v; }
  static bool get_controlKey(Self* self, MethodEnv*) { return self->controlKey; }
  static void set_controlKey(Self* self, bool v, MethodEnv*) { self->controlKey = v; }
  static bool get_commandKey(Self* self, MethodEnv*) { return self->commandKey; }
  static void set_commandKey(Self* self, bool v, MethodEnv*) { self->commandKey = v; }
  static bool get_functionKey(Self* self, MethodEnv*) { return self->functionKey; }
  static void set_functionKey(Self* self, bool v, MethodEnv*) { self->functionKey = v; }
  /// Asks for a screen update once the event is handled.
  static void updateAfterEvent(Self* self, MethodEnv* env);
};

}  // namespace qz::events

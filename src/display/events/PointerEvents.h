/*
 * Keeps a mouse event's state in plain public fields plus one collector-managed reference, and
 * gives script access through static functions that take the instance and a MethodEnv. Most
 * accessors read or write their field directly, while the related object goes through a setter
 * that tells the collector about the write. Stage coordinates are not stored: they are computed on
 * each call from localX, localY and the event's target.
 */
#pragma once
// The native part of MouseEvent and its natives and bodies, written once as
// the static members of MouseEventMethods<instance> for every block that
// declares the class (input_events.as, family="MouseEventMethods").
//
// Everything runs on the thread that has entered the object's GC.

#include <cstdint>

#include "display/events/EventObject.h"
#include "display/events/NativeClass.h"
#include "vm/core/VmFwd.h"

namespace qz::events {

class MouseEventObject : public EventObject {
 public:
  MouseEventObject(DispatchTable* table, ScriptObject* delegate) : EventObject(table, delegate) {}
  ~MouseEventObject() override;
  bool trace(GC* gc, size_t cursor) override;

  ScriptObject* relatedObject() const { return related_.get(); }
  // The barrier pointer needs the collector and the owning event with each write, so a new
  // reference must be stored through here. Null drops the old one.
  void setRelatedObject(ScriptObject* o) { related_.set(gc(), this, o); }

  // In the target's own coordinate space, since the stage getters pass them to its localToStage.
  // Changing one changes what stageX and stageY answer next.
  double localX = 0, localY = 0;
  double movementX = 0, movementY = 0;
  int32_t delta = 0;
  int32_t clickCount = 0;
  // Independent flags: setting controlKey or commandKey leaves ctrlKey as it was.
  bool ctrlKey = false, altKey = false, shiftKey = false, buttonDown = false;
  bool isRelatedObjectInaccessible = false, commandKey = false, controlKey = false;

 private:
  // Counted and also traced: trace() must shade it, and the destructor clears it.
  CountedBarrierPointer<ScriptObject> related_;
};

using MouseEventClass = NativeClass<MouseEventObject>;

// Declared without a body, so using it with an instance type that has no specialization fails to
// compile.
template <class Obj>
struct MouseEventMethods;

template <>
struct MouseEventMethods<MouseEventObject> {
  using Self = MouseEventObject;
  static double get_localX(Self* self, MethodEnv*) { return self->localX; }
  // Stores the number unchecked, so NaN is kept as it is.
  static void set_localX(Self* self, double v, MethodEnv*) { self->localX = v; }
  static double get_localY(Self* self, MethodEnv*) { return self->localY; }
  static void set_localY(Self* self, double v, MethodEnv*) { self->localY = v; }
  static double get_movementX(Self* self, MethodEnv*) { return self->movementX; }
  static void set_movementX(Self* self, double v, MethodEnv*) { self->movementX = v; }
  static double get_movementY(Self* self, MethodEnv*) { return self->movementY; }
  static void set_movementY(Self* self, double v, MethodEnv*) { self->movementY = v; }
  static ScriptValue get_relatedObject(Self* self, MethodEnv*);
  static void set_relatedObject(Self* self, ScriptValue v, MethodEnv*);
  static bool get_ctrlKey(Self* self, MethodEnv*) { return self->ctrlKey; }
  static void set_ctrlKey(Self* self, bool v, MethodEnv*) { self->ctrlKey = v; }
  static bool get_altKey(Self* self, MethodEnv*) { return self->altKey; }
  static void set_altKey(Self* self, bool v, MethodEnv*) { self->altKey = v; }
  static bool get_shiftKey(Self* self, MethodEnv*) { return self->shiftKey; }
  static void set_shiftKey(Self* self, bool v, MethodEnv*) { self->shiftKey = v; }
  static bool get_buttonDown(Self* self, MethodEnv*) { return self->buttonDown; }
  static void set_buttonDown(Self* self, bool v, MethodEnv*) { self->buttonDown = v; }
  static int32_t get_delta(Self* self, MethodEnv*) { return self->delta; }
  static void set_delta(Self* self, int32_t v, MethodEnv*) { self->delta = v; }
  static bool get_isRelatedObjectInaccessible(Self* self, MethodEnv*) { return self->isRelatedObjectInaccessible; }
  static void set_isRelatedObjectInaccessible(Self* self, bool v, MethodEnv*) { self->isRelatedObjectInaccessible = v; }
  static bool get_commandKey(Self* self, MethodEnv*) { return self->commandKey; }
  static void set_commandKey(Self* self, bool v, MethodEnv*) { self->commandKey = v; }
  static bool get_controlKey(Self* self, MethodEnv*) { return self->controlKey; }
  static void set_controlKey(Self* self, bool v, MethodEnv*) { self->controlKey = v; }
  static int32_t get_clickCount(Self* self, MethodEnv*) { return self->clickCount; }
  // Each call maps both coordinates and returns one, so reading stageX and stageY runs the mapping
  // twice.
  static double getStageX(Self* self, MethodEnv*);
  static double getStageY(Self* self, MethodEnv*);
  static void updateAfterEvent(Self* self, MethodEnv* env);
};

}  // namespace qz::events

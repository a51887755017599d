#pragma once
// The native parts of TouchEvent, GestureEvent, PressAndTapGestureEvent and
// TransformGestureEvent, and their natives and bodies, written once as the
// static members of the class families for every block that declares them
// (input_events.as).
//
// Everything runs on the thread that has entered the object's GC.

#include <cstdint>
#include <vector>

#include "display/events/EventObject.h"
#include "display/events/NativeClass.h"
#include "vm/core/VmFwd.h"

namespace qz {
class ByteArrayObject;
}

namespace qz::events {

class TouchEventObject : public EventObject {
 public:
  TouchEventObject(DispatchTable* table, ScriptObject* delegate) : EventObject(table, delegate) {}
  ~TouchEventObject() override;
  bool trace(GC* gc, size_t cursor) override;

  ScriptObject* relatedObject() const { return related_.get(); }
  void setRelatedObject(ScriptObject* o) { related_.set(gc(), this, o); }
  String* touchIntent() const { return intent_.get(); }
  void setTouchIntent(String* s) { intent_.set(gc(), this, s); }

  double localX = 0, localY = 0;
  double sizeX = 0, sizeY = 0, pressure = 0;
  double timestamp = 0;
  int32_t touchPointID = 0;
  bool isPrimaryTouchPoint = false;
  bool ctrlKey = false, altKey = false, shiftKey = false, commandKey = false, controlKey = false;
  bool isRelatedObjectInaccessible = false, isTouchPointCanceled = false;
  /// Earlier positions, three floats each: x, y (stage pixels) and pressure.
  std::vector<float> samples;
  uint8_t buttonsDown = 0;

 private:
  CountedBarrierPointer<ScriptObject> related_;
  BarrierPointer<String> intent_;
};

using TouchEventClass = NativeClass<TouchEventObject>;

class GestureEventObject : public EventObject {
 public:
  GestureEventObject(DispatchTable* table, ScriptObject* delegate) : EventObject(table, delegate) {}
  ~GestureEventObject() override;
  bool trace(GC* gc, size_t cursor) override;

  String* phase() const { return phase_.get(); }
  void setPhase(String* s) { phase_.set(gc(), this, s); }

  double localX = 0, localY = 0;
  bool ctrlKey = false, altKey = false, shiftKey = false, commandKey = false, controlKey = false;

 private:
  BarrierPointer<String> phase_;
};

using GestureEventClass = NativeClass<GestureEventObject>;

class PressAndTapGestureEventObject : public GestureEventObject {
 public:
  PressAndTapGestureEventObject(DispatchTable* table, ScriptObject* delegate) : GestureEventObject(table, delegate) {}
  double tapLocalX = 0, tapLocalY = 0;
};

using PressAndTapGestureEventClass = NativeClass<PressAndTapGestureEventObject>;

class TransformGestureEventObject : public GestureEventObject {
 public:
  TransformGestureEventObject(DispatchTable* table, ScriptObject* delegate) : GestureEventObject(table, delegate) {}
  double scaleX = 1, scaleY = 1, rotation = 0, offsetX = 0, offsetY = 0, velocity = 0;
};

using TransformGestureEventClass = NativeClass<TransformGestureEventObject>;

/// A field accessor pair of a family.
#define QZ_EVENT_FIELD(T, name)                                          \
  static T get_##name(Self* self, MethodEnv*) { return self->name; }     \
  static void set_##name(Self* self, T v, MethodEnv*) { self->name = v; }

template <class Obj>
struct TouchEventMethods;

template <>
struct TouchEventMethods<TouchEventObject> {
  using Self = TouchEventObject;
  QZ_EVENT_FIELD(double, localX)
  QZ_EVENT_FIELD(double, localY)
  QZ_EVENT_FIELD(int32_t, touchPointID)
  QZ_EVENT_FIELD(bool, isPrimaryTouchPoint)
  QZ_EVENT_FIELD(double, sizeX)
  QZ_EVENT_FIELD(double, sizeY)
  QZ_EVENT_FIELD(double, pressure)
  QZ_EVENT_FIELD(bool, ctrlKey)
  QZ_EVENT_FIELD(bool, altKey)
  QZ_EVENT_FIELD(bool, shiftKey)
  QZ_EVENT_FIELD(bool, isRelatedObjectInaccessible)
  QZ_EVENT_FIELD(bool, commandKey)
  QZ_EVENT_FIELD(bool, controlKey)
  QZ_EVENT_FIELD(double, timestamp)
  QZ_EVENT_FIELD(bool, isTouchPointCanceled)
  static ScriptValue get_relatedObject(Self* self, MethodEnv*);
  static void set_relatedObject(Self* self, ScriptValue v, MethodEnv*);
  static String* get_touchIntent(Self* self, MethodEnv*) { return self->touchIntent(); }
  static void set_touchIntent(Self* self, String* v, MethodEnv*) { self->setTouchIntent(v); }
  /// The local point mapped through the target display object; 0 for a
  /// target that is no display object or is off the stage.
  static double getStageX(Self* self, MethodEnv*);
  static double getStageY(Self* self, MethodEnv*);
  static void updateAfterEvent(Self* self, MethodEnv* env);
  /// Bit `index` (modulo 32) of the tool buttons held.
  static bool isToolButtonDown(Self* self, int32_t index, MethodEnv*);
  /// Writes the samples (floats) into `buffer`, cleared first unless
  /// `append`; the number of samples. TypeError 2007 for a null buffer.
  static uint32_t getSamples(Self* self, ByteArrayObject* buffer, bool append, MethodEnv* env);
  static uint32_t privateGetSamples(Self* self, ByteArrayObject* buffer, MethodEnv* env);
  /// Length / 4 floats read from the buffer's position; nothing changes
  /// when they cannot all be read. TypeError 2007 for a null buffer.
  static void setSamples(Self* self, ByteArrayObject* buffer, MethodEnv* env);
};

template <class Obj>
struct GestureEventMethods;

template <>
struct GestureEventMethods<GestureEventObject> {
  using Self = GestureEventObject;
  QZ_EVENT_FIELD(double, localX)
  QZ_EVENT_FIELD(double, localY)
  QZ_EVENT_FIELD(bool, ctrlKey)
  QZ_EVENT_FIELD(bool, altKey)
  QZ_EVENT_FIELD(bool, shiftKey)
  QZ_EVENT_FIELD(bool, commandKey)
  QZ_EVENT_FIELD(bool, controlKey)
  static String* get_phase(Self* self, MethodEnv*) { return self->phase(); }
  static void set_phase(Self* self, String* v, MethodEnv*) { self->setPhase(v); }
  static double getStageX(Self* self, MethodEnv*);
  static double getStageY(Self* self, MethodEnv*);
  static void updateAfterEvent(Self* self, MethodEnv* env);
};

template <class Obj>
struct PressAndTapGestureEventMethods;

template <>
struct PressAndTapGestureEventMethods<PressAndTapGestureEventObject> {
  using Self = PressAndTapGestureEventObject;
  QZ_EVENT_FIELD(double, tapLocalX)
  QZ_EVENT_FIELD(double, tapLocalY)
  static double getTapStageX(Self* self, MethodEnv*);
  static double getTapStageY(Self* self, MethodEnv*);
};

template <class Obj>
struct TransformGestureEventMethods;

template <>
struct TransformGestureEventMethods<TransformGestureEventObject> {
  using Self = TransformGestureEventObject;
  QZ_EVENT_FIELD(double, scaleX)
  QZ_EVENT_FIELD(double, scaleY)
  QZ_EVENT_FIELD(double, rotation)
  QZ_EVENT_FIELD(double, offsetX)
  QZ_EVENT_FIELD(double, offsetY)
  QZ_EVENT_FIELD(double, velocity)
};

#undef QZ_EVENT_FIELD

}  // namespace qz::events

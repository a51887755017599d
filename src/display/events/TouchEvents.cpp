/*
 * Implements the parts of touch and gesture events that go beyond a plain field read or write.
 * Stage coordinates are worked out on each read from the event's local point and its present
 * target, so they are not stored anywhere. Samples stay on the touch event as one flat float list
 * and move to and from script byte arrays as copies. The trace overrides report the managed
 * references held here to the collector, so a new reference field needs a line there too.
 */
#include "display/events/TouchEvents.h"

#include <cmath>

#include "display/events/EventDispatcherObject.h"
#include "display/events/EventHost.h"
#include "display/events/EventMethods.h"
#include "memory/gc/GC.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/Traits.h"

namespace qz::events {

namespace {

// The point (pixels, local to the event's target) on the stage.
bool stagePoint(EventObject* event, double localX, double localY, double* x, double* y) {
  // A missing target, or one that is no display object, stops the chain before localToStage runs,
  // and x and y keep what the caller put in them.
  auto* target = dynamic_cast<EventDispatcherObject*>(event->target());
  return target && target->isDisplayObject() && target->localToStage(localX, localY, x, y);
}

// Both local coordinates go into the mapping even when one result is wanted, because under a
// rotated target stage x depends on local x and local y together. A failed mapping gives 0.
double stageCoordinate(EventObject* event, double localX, double localY, bool wantY) {
  double x = 0, y = 0;
  if (!stagePoint(event, localX, localY, &x, &y)) return 0;
  return wantY ? y : x;
}

// Callers dereference the result at once, so the null check has to come first.
ByteArrayObject* checkedBuffer(ScriptObject* self, ByteArrayObject* buffer) {
  if (!buffer) throwError(ErrorOrigin(self), ErrorId::NullParameter, "bytes");
  return buffer;
}

}  // namespace

// ---- TouchEvent ----

TouchEventObject::~TouchEventObject() {
  related_.clear();
}

bool TouchEventObject::trace(GC* gc, size_t cursor) {
  bool more = EventObject::trace(gc, cursor);
  // The references are shaded on the first step only; later steps, if the base class asks for
  // them, have nothing to add here.
  if (cursor == 0) {
    gc->shadeObject(related_.get());
    gc->shadeObject(intent_.get());
  }
  return more;
}



ScriptValue TouchEventMethods<TouchEventObject>::get_relatedObject(Self* self, MethodEnv*) {
  return self->relatedObject() ? objectToValue(self->relatedObject()) : kNullObjectValue;
}

void TouchEventMethods<TouchEventObject>::set_relatedObject(Self* self, ScriptValue v, MethodEnv*) {
  // A value that is not an object, such as undefined or a number, is stored as null and raises
  // nothing.
  self->setRelatedObject(isObjectValue(v) ? valueObject(v) : nullptr);
}

double TouchEventMethods<TouchEventObject>::getStageX(Self* self, MethodEnv*) {
  return stageCoordinate(self, self->localX, self->localY, false);
}
double TouchEventMethods<TouchEventObject>::getStageY(Self* self, MethodEnv*) {
  return stageCoordinate(self, self->localX, self->localY, true);
}

void TouchEventMethods<TouchEventObject>::updateAfterEvent(Self*, MethodEnv* env) {
  EventHost::of(env->core())->setUpdateAfterEvent(env->core(), true);
}

bool TouchEventMethods<TouchEventObject>::isToolButtonDown(Self* self, int32_t index, MethodEnv*) {
  // The mask keeps the shift below 32, where it is defined. With buttonsDown 5 (binary 101), index
  // 2 gives true, index 1 gives false, and index 34 wraps to 2. An index of -1 becomes 31, which
  // is false because the field has eight bits.
  return ((uint32_t{self->buttonsDown} >> (static_cast<uint32_t>(index) & 31)) & 1) != 0;
}

uint32_t TouchEventMethods<TouchEventObject>::getSamples(Self* self, ByteArrayObject* buffer, bool append,
                                                         MethodEnv* env) {
  AotFrame frame(env);
  ByteArrayCore& out = checkedBuffer(self, buffer)->core();
  if (!append) {
    out.clear();
    out.setPosition(0);
  }
  for (float f : self->samples) out.writeFloat(f);
  // Three floats make one sample, so 12 floats return 4. Samples already in an appended buffer are
  // not counted.
  return static_cast<uint32_t>(self->samples.size() / 3);
}

uint32_t TouchEventMethods<TouchEventObject>::privateGetSamples(Self* self, ByteArrayObject* buffer, MethodEnv* env) {
  return getSamples(self, buffer, false, env);
}

void TouchEventMethods<TouchEventObject>::setSamples(Self* self, ByteArrayObject* buffer, MethodEnv* env) {
  AotFrame frame(env);
  ByteArrayCore& in = checkedBuffer(self, buffer)->core();
  // Whole floats only: 26 bytes give 6 floats, or two samples, and the last 2 bytes are ignored.
  // The count uses the full length and not what lies after the position, so a buffer just filled
  // by writing must be rewound first.
  uint32_t count = in.length() / 4;
  std::vector<float> read;
  read.reserve(count);
  // Every float is read before any replaces the old samples: a short buffer raises and changes nothing.
  for (uint32_t i = 0; i < count; ++i) read.push_back(static_cast<float>(in.readFloat()));
  self->samples = std::move(read);
}



// ---- GestureEvent and its two subclasses ----

GestureEventObject::~GestureEventObject() = default;
bool GestureEventObject::trace(GC* gc, size_t cursor) {
  bool more = EventObject::trace(gc, cursor);
  if (cursor == 0) gc->shadeObject(phase_.get());
  return more;
}


double GestureEventMethods<GestureEventObject>::getStageX(Self* self, MethodEnv*) {
  return stageCoordinate(self, self->localX, self->localY, false);
}
double GestureEventMethods<GestureEventObject>::getStageY(Self* self, MethodEnv*) {
  return stageCoordinate(self, self->localX, self->localY, true);
}
void GestureEventMethods<GestureEventObject>::updateAfterEvent(Self*, MethodEnv* env) {
  EventHost::of(env->core())->setUpdateAfterEvent(env->core(), true);
}




double PressAndTapGestureEventMethods<PressAndTapGestureEventObject>::getTapStageX(Self* self, MethodEnv*) {
  return stageCoordinate(self, self->tapLocalX, self->tapLocalY, false);
}
double PressAndTapGestureEventMethods<PressAndTapGestureEventObject>::getTapStageY(Self* self, MethodEnv*) {
  return stageCoordinate(self, self->tapLocalX, self->tapLocalY, true);
}






}  // namespace qz::events

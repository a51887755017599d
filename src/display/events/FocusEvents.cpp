#include "display/events/FocusEvents.h"

#include "display/events/EventMethods.h"
#include "display/events/internal/EventBodies.h"
#include "memory/gc/GC.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/Traits.h"

namespace qz::events {

using namespace bodies;

namespace {

ScriptObject* objectOrNull(ScriptValue v) { return isObjectValue(v) ? valueObject(v) : nullptr; }
ScriptValue valueOrNull(ScriptObject* o) { return o ? objectToValue(o) : kNullObjectValue; }

}  // namespace

// ---- FocusEvent ----

FocusEventObject::~FocusEventObject() {
  related_.clear();
}
bool FocusEventObject::trace(GC* gc, size_t cursor) {
  bool more = EventObject::trace(gc, cursor);
  if (cursor == 0) {
    gc->shadeObject(related_.get());
    gc->shadeObject(direction_.get());
  }
  return more;
}

void FocusEventMethods<FocusEventObject>::ctor(Self* self, String* type, bool bubbles, bool cancelable,
                                               ScriptValue relatedObject, bool shiftKey, uint32_t keyCode,
                                               String* direction, MethodEnv* env) {
  AotFrame frame(env);
  EventMethods<EventObject>::ctor(self, type, bubbles, cancelable, builtins::superConstructorEnv(env));
  self->setRelatedObject(objectOrNull(relatedObject));
  self->shiftKey = shiftKey;
  self->keyCode = keyCode;
  self->setDirection(direction);
}

ScriptValue FocusEventMethods<FocusEventObject>::get_relatedObject(Self* self, MethodEnv*) {
  return valueOrNull(self->relatedObject());
}
void FocusEventMethods<FocusEventObject>::set_relatedObject(Self* self, ScriptValue v, MethodEnv*) {
  self->setRelatedObject(objectOrNull(v));
}

EventObject* FocusEventMethods<FocusEventObject>::clone(Self* self, MethodEnv* env) {
  return cloneWith(self, env, prop(env, self, "relatedObject"), prop(env, self, "shiftKey"),
                   prop(env, self, "keyCode"), prop(env, self, "direction"));
}

String* FocusEventMethods<FocusEventObject>::toString(Self* self, MethodEnv* env) {
  return format(self, env, "FocusEvent",
                {"type", "bubbles", "cancelable", "eventPhase", "relatedObject", "shiftKey", "keyCode", "direction"});
}

// ---- SoftKeyboardEvent ----

SoftKeyboardEventObject::~SoftKeyboardEventObject() {
  related_.clear();
}
bool SoftKeyboardEventObject::trace(GC* gc, size_t cursor) {
  bool more = EventObject::trace(gc, cursor);
  if (cursor == 0) {
    gc->shadeObject(related_.get());
    gc->shadeObject(trigger_.get());
  }
  return more;
}

void SoftKeyboardEventMethods<SoftKeyboardEventObject>::ctor(Self* self, String* type, bool bubbles, bool cancelable,
                                                             ScriptValue relatedObject, String* triggerType,
                                                             MethodEnv* env) {
  AotFrame frame(env);
  EventMethods<EventObject>::ctor(self, type, bubbles, cancelable, builtins::superConstructorEnv(env));
  VmCore* core = env->core();
  objectRuntimeServices()->setPublicProperty(self, core->internLatin1Chars("relatedObject"), relatedObject);
  self->setTriggerType(triggerType);
}

ScriptValue SoftKeyboardEventMethods<SoftKeyboardEventObject>::get_relatedObject(Self* self, MethodEnv*) {
  return valueOrNull(self->relatedObject());
}
void SoftKeyboardEventMethods<SoftKeyboardEventObject>::set_relatedObject(Self* self, ScriptValue v, MethodEnv*) {
  self->setRelatedObject(objectOrNull(v));
}

EventObject* SoftKeyboardEventMethods<SoftKeyboardEventObject>::clone(Self* self, MethodEnv* env) {
  return cloneWith(self, env, prop(env, self, "relatedObject"), prop(env, self, "triggerType"));
}

String* SoftKeyboardEventMethods<SoftKeyboardEventObject>::toString(Self* self, MethodEnv* env) {
  return format(self, env, "SoftKeyboardEvent", {"type", "bubbles", "cancelable", "relatedObject", "triggerType"});
}

// ---- ContextMenuEvent ----

ContextMenuEventObject::~ContextMenuEventObject() {
  mouseTarget_.clear();
  owner_.clear();
}
bool ContextMenuEventObject::trace(GC* gc, size_t cursor) {
  bool more = EventObject::trace(gc, cursor);
  if (cursor == 0) {
    gc->shadeObject(mouseTarget_.get());
    gc->shadeObject(owner_.get());
  }
  return more;
}

void ContextMenuEventMethods<ContextMenuEventObject>::ctor(Self* self, String* type, bool bubbles, bool cancelable,
                                                           ScriptValue mouseTarget, ScriptValue contextMenuOwner,
                                                           MethodEnv* env) {
  AotFrame frame(env);
  EventMethods<EventObject>::ctor(self, type, bubbles, cancelable, builtins::superConstructorEnv(env));
  self->setMouseTarget(objectOrNull(mouseTarget));
  self->setContextMenuOwner(objectOrNull(contextMenuOwner));
}

ScriptValue ContextMenuEventMethods<ContextMenuEventObject>::get_mouseTarget(Self* self, MethodEnv*) {
  return valueOrNull(self->mouseTarget());
}
void ContextMenuEventMethods<ContextMenuEventObject>::set_mouseTarget(Self* self, ScriptValue v, MethodEnv*) {
  self->setMouseTarget(objectOrNull(v));
}
ScriptValue ContextMenuEventMethods<ContextMenuEventObject>::get_contextMenuOwner(Self* self, MethodEnv*) {
  return valueOrNull(self->contextMenuOwner());
}
void ContextMenuEventMethods<ContextMenuEventObject>::set_contextMenuOwner(Self* self, ScriptValue v, MethodEnv*) {
  self->setContextMenuOwner(objectOrNull(v));
}

EventObject* ContextMenuEventMethods<ContextMenuEventObject>::clone(Self* self, MethodEnv* env) {
  return cloneWith(self, env, prop(env, self, "mouseTarget"), prop(env, self, "contextMenuOwner"));
}

String* ContextMenuEventMethods<ContextMenuEventObject>::toString(Self* self, MethodEnv* env) {
  return format(self, env, "ContextMenuEvent",
                {"type", "bubbles", "cancelable", "eventPhase", "mouseTarget", "contextMenuOwner"});
}

}  // namespace qz::events

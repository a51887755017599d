/*
 * Defines three event objects that store script references behind write barriers, and the static
 * accessors through which script reads and changes them. Simple accessors are inline and go
 * straight to a field or pointer; those that take or return a ScriptValue for an object are
 * defined in the .cpp, where values are converted. An object's references must go through its
 * setters and be shaded in its trace(), while flags and numbers are plain public fields.
 */
#pragma once
// The native parts of FocusEvent, SoftKeyboardEvent and ContextMenuEvent,
// and their natives and bodies, written once as the static members of the
// class families for every block that declares them (input_events.as).
//
// Everything runs on the thread that has entered the object's GC.

#include <cstdint>

#include "display/events/EventObject.h"
#include "display/events/NativeClass.h"
#include "vm/core/VmFwd.h"

namespace qz::events {

// Adds a related object, a direction string and key state to the base event. The constructor sets
// none of them, so a new event starts with key code 0, both flags false and whatever empty state
// the pointers default to.
class FocusEventObject : public EventObject {
 public:
  FocusEventObject(DispatchTable* table, ScriptObject* delegate) : EventObject(table, delegate) {}
  ~FocusEventObject() override;
  bool trace(GC* gc, size_t cursor) override;

  ScriptObject* relatedObject() const { return related_.get(); }
  // The collector and the owning event are passed along for the write barrier: an event that has
  // already been traced could otherwise receive an object the collector never sees in this cycle.
  void setRelatedObject(ScriptObject* o) { related_.set(gc(), this, o); }
  String* direction() const { return direction_.get(); }
  void setDirection(String* s) { direction_.set(gc(), this, s); }

  uint32_t keyCode = 0;
  bool shiftKey = false;
  // Stored apart from the reference: setRelatedObject() doesn't update it, so code that changes
  // one has to set the other itself.
  bool isRelatedObjectInaccessible = false;

 private:
  // Counted, unlike direction_, which is why the destructor clears this one by hand.
  CountedBarrierPointer<ScriptObject> related_;
  BarrierPointer<String> direction_;
};

using FocusEventClass = NativeClass<FocusEventObject>;

class SoftKeyboardEventObject : public EventObject {
 public:
  SoftKeyboardEventObject(DispatchTable* table, ScriptObject* delegate) : EventObject(table, delegate) {}
  ~SoftKeyboardEventObject() override;
  bool trace(GC* gc, size_t cursor) override;

  ScriptObject* relatedObject() const { return related_.get(); }
  void setRelatedObject(ScriptObject* o) { related_.set(gc(), this, o); }
  String* triggerType() const { return trigger_.get(); }
  // Called from native code; the accessors below give script a getter for this string but no
  // setter.
  void setTriggerType(String* s) { trigger_.set(gc(), this, s); }

 private:
  CountedBarrierPointer<ScriptObject> related_;
  BarrierPointer<String> trigger_;
};

using SoftKeyboardEventClass = NativeClass<SoftKeyboardEventObject>;

// Holds two independent object references, both counted and both shaded by trace(); setting one
// leaves the other as it is.
class ContextMenuEventObject : public EventObject {
 public:
  ContextMenuEventObject(DispatchTable* table, ScriptObject* delegate) : EventObject(table, delegate) {}
  ~ContextMenuEventObject() override;
  bool trace(GC* gc, size_t cursor) override;

  ScriptObject* mouseTarget() const { return mouseTarget_.get(); }
  void setMouseTarget(ScriptObject* o) { mouseTarget_.set(gc(), this, o); }
  ScriptObject* contextMenuOwner() const { return owner_.get(); }
  void setContextMenuOwner(ScriptObject* o) { owner_.set(gc(), this, o); }

  bool isMouseTargetInaccessible = false;

 private:
  CountedBarrierPointer<ScriptObject> mouseTarget_;
  CountedBarrierPointer<ScriptObject> owner_;
};

using ContextMenuEventClass = NativeClass<ContextMenuEventObject>;

// Declared without a body, so using the family with a class that has no specialization fails to
// compile instead of silently doing nothing.
template <class Obj>
struct FocusEventMethods;

template <>
struct FocusEventMethods<FocusEventObject> {
  using Self = FocusEventObject;
  static ScriptValue get_relatedObject(Self* self, MethodEnv*);
  // Takes a general ScriptValue rather than a typed pointer, so the conversion in the .cpp decides
  // what a non-object becomes.
  static void set_relatedObject(Self* self, ScriptValue v, MethodEnv*);
  static bool get_shiftKey(Self* self, MethodEnv*) { return self->shiftKey; }
  static void set_shiftKey(Self* self, bool v, MethodEnv*) { self->shiftKey = v; }
  static uint32_t get_keyCode(Self* self, MethodEnv*) { return self->keyCode; }
  static void set_keyCode(Self* self, uint32_t v, MethodEnv*) { self->keyCode = v; }
  static bool get_isRelatedObjectInaccessible(Self* self, MethodEnv*) { return self->isRelatedObjectInaccessible; }
  static void set_isRelatedObjectInaccessible(Self* self, bool v, MethodEnv*) { self->isRelatedObjectInaccessible = v; }
  static String* get_direction(Self* self, MethodEnv*) { return self->direction(); }
  // The string arrives already typed and needs no conversion, but still goes through the setter to
  // keep the write barrier.
  static void set_direction(Self* self, String* v, MethodEnv*) { self->setDirection(v); }
};

template <class Obj>
struct SoftKeyboardEventMethods;

template <>
struct SoftKeyboardEventMethods<SoftKeyboardEventObject> {
  using Self = SoftKeyboardEventObject;
  static ScriptValue get_relatedObject(Self* self, MethodEnv*);
  static void set_relatedObject(Self* self, ScriptValue v, MethodEnv*);
  static String* get_triggerType(Self* self, MethodEnv*) { return self->triggerType(); }
};

template <class Obj>
struct ContextMenuEventMethods;

template <>
struct ContextMenuEventMethods<ContextMenuEventObject> {
  using Self = ContextMenuEventObject;
  static ScriptValue get_mouseTarget(Self* self, MethodEnv*);
  static void set_mouseTarget(Self* self, ScriptValue v, MethodEnv*);
  static ScriptValue get_contextMenuOwner(Self* self, MethodEnv*);
  static void set_contextMenuOwner(Self* self, ScriptValue v, MethodEnv*);
  // Returns the stored flag only; it isn't worked out from whether mouseTarget is null.
  static bool get_isMouseTargetInaccessible(Self* self, MethodEnv*) { return self->isMouseTargetInaccessible; }
  static void set_isMouseTargetInaccessible(Self* self, bool v, MethodEnv*) { self->isMouseTargetInaccessible = v; }
};

}  // namespace qz::events

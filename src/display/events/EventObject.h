#pragma once
// EventObject: the native object behind every event class. Dispatch sets
// target, currentTarget and eventPhase; listeners set the stop flags and
// defaultPrevented, which dispatch never clears (a clone starts fresh).
//
// Everything runs on the thread that has entered the object's GC.

#include <cstdint>

#include "display/events/NativeClass.h"
#include "vm/object/ScriptObject.h"

namespace qz::events {

enum EventPhase : uint32_t { kCapturingPhase = 1, kAtTarget = 2, kBubblingPhase = 3 };

class EventObject : public ScriptObject {
 public:
  EventObject(DispatchTable* table, ScriptObject* delegate);
  /// Releases the type and both targets.
  ~EventObject() override;
  bool trace(GC* gc, size_t cursor) override;

  /// The event behind `value`, or null.
  static EventObject* ofValue(ScriptValue value);

  /// The interned type; null before the constructor ran.
  String* type() const { return type_.get(); }
  void setType(String* interned) { type_.set(gc(), this, interned); }
  ScriptObject* target() const { return target_.get(); }
  ScriptObject* currentTarget() const { return currentTarget_.get(); }
  void setTarget(ScriptObject* t) { target_.set(gc(), this, t); }
  void setCurrentTarget(ScriptObject* t) { currentTarget_.set(gc(), this, t); }

  uint32_t eventPhase = kAtTarget;
  bool bubbles = false;
  bool cancelable = false;
  bool stopPropagation = false;
  bool stopImmediatePropagation = false;
  bool defaultPrevented = false;

  /// Sets defaultPrevented only when the event is cancelable.
  void preventDefault() {
    if (cancelable) defaultPrevented = true;
  }
  /// Either stop flag: dispatch ends after the current object's listeners.
  bool stopped() const { return stopPropagation || stopImmediatePropagation; }

 private:
  CountedBarrierPointer<String> type_;
  CountedBarrierPointer<ScriptObject> target_;
  CountedBarrierPointer<ScriptObject> currentTarget_;
};

using EventClass = NativeClass<EventObject>;

}  // namespace qz::events

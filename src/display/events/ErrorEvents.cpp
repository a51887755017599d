/*
 * Keeps the properties of text, error and status events as script values in a small array on the
 * event object, with native getters and setters over it. Setters turn a null pointer into the
 * script null and write through setField, so the GC barrier sees the change; getters convert the
 * stored value back. A text event can also own a copy of an input record, which copyNativeData
 * passes from one event to another.
 */
#include "display/events/ErrorEvents.h"

#include <cstring>
#include <initializer_list>

#include "display/events/EventMethods.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/builtins/error/ErrorObject.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/ValueSlots.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/ScopeChain.h"
#include "vm/object/Traits.h"

namespace qz::events {

namespace {

ScriptValue stringOrNull(String* s) { return s ? stringToValue(s) : kNullObjectValue; }

}  // namespace

// ---- the native part -----------------------------------------------------------------------------

FieldEventObject::~FieldEventObject() {
  // The fields are counted values, so each gives up its reference here.
  for (ScriptValue& f : fields_) clearValueField(&f);
}

bool FieldEventObject::trace(GC* gc, size_t cursor) {
  bool more = EventObject::trace(gc, cursor);
  // The fields are shaded on the first step only; a later cursor just continues the base class's
  // work, whose result decides whether tracing goes on.
  if (cursor == 0) {
    for (ScriptValue f : fields_) gc->shadeValue(f);
  }
  return more;
}

void FieldEventObject::setField(int i, ScriptValue v) { storeValueWithBarrier(gc(), this, &fields_[i], v); }

String* FieldEventObject::stringField(int i) const {
  ScriptValue v = fields_[i];
  return isNullOrUndefined(v) ? nullptr : valueToString(core(), v);
}

FieldEventObject* FieldEventObject::ofValue(ScriptValue value) {
  if (!isObjectValue(value)) return nullptr;
  return dynamic_cast<FieldEventObject*>(valueObject(value));
}



// ---- TextEvent -----------------------------------------------------------------------------------


void TextEventMethods<TextEventObject>::set_text(TextEventObject* self, String* value, MethodEnv*) {
  self->setField(kTextField, stringOrNull(value));
}

void TextEventMethods<TextEventObject>::copyNativeData(TextEventObject* self, TextEventObject* source, MethodEnv*) {
  // A source without a record leaves this event's own record in place instead of dropping it.
  if (source && source->nativeData()) self->setNativeData(source->nativeData());
}

void TextEventObject::setNativeData(const uint8_t* record) {
  if (!record) {
    nativeData_.reset();
    return;
  }
  // The buffer takes 24 + 8 = 32 bytes: the record, then one zero word.
  nativeData_ = std::make_unique<uint8_t[]>(kNativeDataSize + sizeof(uint64_t));
  std::memcpy(nativeData_.get(), record, kNativeDataSize);
  std::memset(nativeData_.get() + kNativeDataSize, 0, sizeof(uint64_t));
}


// ---- ErrorEvent and the error events over it -------------------------------------------------------


int32_t ErrorEventMethods<TextEventObject>::get_errorID(TextEventObject* self, MethodEnv*) {
  ScriptValue v = self->field(kErrorIdField);
  // An ID that was never set is still the initial null and reads as 0.
  return isNullOrUndefined(v) ? 0 : valueToInt32(v);
}










// UncaughtErrorEvent's getter reads the same field but returns the raw value, not an ErrorObject.
ErrorObject* AsyncErrorEventMethods<TextEventObject>::get_error(TextEventObject* self, MethodEnv*) {
  return ErrorObject::ofValue(self->field(kErrorValueField));
}

void AsyncErrorEventMethods<TextEventObject>::set_error(TextEventObject* self, ErrorObject* value, MethodEnv*) {
  self->setField(kErrorValueField, value ? objectToValue(value) : kNullObjectValue);
}






// ---- status events -------------------------------------------------------------------------------


void StatusEventMethods<FieldEventObject>::set_code(FieldEventObject* self, String* value, MethodEnv*) {
  self->setField(kCodeField, stringOrNull(value));
}

void StatusEventMethods<FieldEventObject>::set_level(FieldEventObject* self, String* value, MethodEnv*) {
  self->setField(kLevelField, stringOrNull(value));
}







}  // namespace qz::events

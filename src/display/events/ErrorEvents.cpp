#include "display/events/ErrorEvents.h"

#include <cstring>
#include <initializer_list>

#include "display/events/EventMethods.h"
#include "display/events/internal/EventBodies.h"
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

namespace bodies {

ScriptValue stringOrNull(String* s) { return s ? stringToValue(s) : kNullObjectValue; }

ScriptValue prop(MethodEnv* env, ScriptObject* self, const char* name) {
  return objectRuntimeServices()->getPublicProperty(self, env->core()->internLatin1Chars(name));
}

namespace {

// A new instance of the class whose method runs under `env` (not of the
// receiver's class: a subclass without a clone of its own gets this class back).
EventObject* constructOwnClassArgs(MethodEnv* env, const ScriptValue* args, uint32_t count) {
  ScopeChain* scope = env->scope();
  ClassClosure* cls = nullptr;
  for (uint32_t i = scope ? scope->size() : 0; i-- > 0 && !cls;) {
    ScriptValue v = scope->scope(i);
    if (isObjectValue(v)) cls = valueObject(v)->asClassClosure();
  }
  ScriptValue argv[kMaxEventArgs + 1] = {cls ? objectToValue(cls) : kNullObjectValue};
  uint32_t argc = count < kMaxEventArgs ? count : kMaxEventArgs;
  for (uint32_t i = 0; i < argc; ++i) argv[i + 1] = args[i];
  return EventObject::ofValue(cls->construct(static_cast<int32_t>(argc), argv));
}

}  // namespace

EventObject* constructOwnClass(MethodEnv* env, std::initializer_list<ScriptValue> args) {
  return constructOwnClassArgs(env, args.begin(), static_cast<uint32_t>(args.size()));
}

String* format(EventObject* self, MethodEnv* env, const char* className, std::initializer_list<const char*> names) {
  VmCore* core = env->core();
  // TouchEvent prints the most: 22 names.
  constexpr uint32_t kMaxNames = 24;
  ScriptValue values[kMaxNames];
  uint32_t n = 0;
  for (const char* name : names) {
    if (n < kMaxNames) values[n++] = stringToValue(core->internLatin1Chars(name));
  }
  return EventMethods<EventObject>::formatToString(self, core->internLatin1Chars(className), values, n, env);
}


}  // namespace bodies

using namespace bodies;

// ---- the native part -----------------------------------------------------------------------------

FieldEventObject::~FieldEventObject() {
  for (ScriptValue& f : fields_) clearValueField(&f);
}

bool FieldEventObject::trace(GC* gc, size_t cursor) {
  bool more = EventObject::trace(gc, cursor);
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
  if (source && source->nativeData()) self->setNativeData(source->nativeData());
}

void TextEventObject::setNativeData(const uint8_t* record) {
  if (!record) {
    nativeData_.reset();
    return;
  }
  nativeData_ = std::make_unique<uint8_t[]>(kNativeDataSize + sizeof(uint64_t));
  std::memcpy(nativeData_.get(), record, kNativeDataSize);
  std::memset(nativeData_.get() + kNativeDataSize, 0, sizeof(uint64_t));
}


// ---- ErrorEvent and the error events over it -------------------------------------------------------


int32_t ErrorEventMethods<TextEventObject>::get_errorID(TextEventObject* self, MethodEnv*) {
  ScriptValue v = self->field(kErrorIdField);
  return isNullOrUndefined(v) ? 0 : valueToInt32(v);
}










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

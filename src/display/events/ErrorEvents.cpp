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

void errorEventCtor(TextEventObject* self, String* type, bool bubbles, bool cancelable, String* text, int32_t id,
                    MethodEnv* env) {
  AotFrame frame(env);
  TextEventMethods<TextEventObject>::ctor(self, type, bubbles, cancelable, text, builtins::superConstructorEnv(env));
  self->setField(kErrorIdField, intToValue(id));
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

void TextEventMethods<TextEventObject>::ctor(TextEventObject* self, String* type, bool bubbles, bool cancelable,
                                             String* text, MethodEnv* env) {
  AotFrame frame(env);
  EventMethods<EventObject>::ctor(self, type, bubbles, cancelable, builtins::superConstructorEnv(env));
  self->setField(kTextField, stringOrNull(text));
}

void TextEventMethods<TextEventObject>::set_text(TextEventObject* self, String* value, MethodEnv*) {
  self->setField(kTextField, stringOrNull(value));
}

// The copy carries the input record too.
EventObject* TextEventMethods<TextEventObject>::clone(TextEventObject* self, MethodEnv* env) {
  EventObject* copy = cloneWith(self, env, prop(env, self, "text"));
  if (auto* text = dynamic_cast<TextEventObject*>(copy)) copyNativeData(text, self, env);
  return copy;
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

String* TextEventMethods<TextEventObject>::toString(TextEventObject* self, MethodEnv* env) {
  return format(self, env, "TextEvent", {"type", "bubbles", "cancelable", "eventPhase", "text"});
}

// ---- ErrorEvent and the error events over it -------------------------------------------------------

void ErrorEventMethods<TextEventObject>::ctor(TextEventObject* self, String* type, bool bubbles, bool cancelable,
                                              String* text, int32_t id, MethodEnv* env) {
  errorEventCtor(self, type, bubbles, cancelable, text, id, env);
}

int32_t ErrorEventMethods<TextEventObject>::get_errorID(TextEventObject* self, MethodEnv*) {
  ScriptValue v = self->field(kErrorIdField);
  return isNullOrUndefined(v) ? 0 : valueToInt32(v);
}

EventObject* ErrorEventMethods<TextEventObject>::clone(TextEventObject* self, MethodEnv* env) {
  return cloneWith(self, env, prop(env, self, "text"), prop(env, self, "errorID"));
}

String* ErrorEventMethods<TextEventObject>::toString(TextEventObject* self, MethodEnv* env) {
  return format(self, env, "ErrorEvent", {"type", "bubbles", "cancelable", "eventPhase", "text", "errorID"});
}

void IOErrorEventMethods<TextEventObject>::ctor(TextEventObject* self, String* type, bool bubbles, bool cancelable,
                                                String* text, int32_t id, MethodEnv* env) {
  AotFrame frame(env);
  errorEventCtor(self, type, bubbles, cancelable, text, id, builtins::superConstructorEnv(env));
}

EventObject* IOErrorEventMethods<TextEventObject>::clone(TextEventObject* self, MethodEnv* env) {
  return cloneWith(self, env, prop(env, self, "text"), prop(env, self, "errorID"));
}

String* IOErrorEventMethods<TextEventObject>::toString(TextEventObject* self, MethodEnv* env) {
  return format(self, env, "IOErrorEvent", {"type", "bubbles", "cancelable", "eventPhase", "text", "errorID"});
}

void SecurityErrorEventMethods<TextEventObject>::ctor(TextEventObject* self, String* type, bool bubbles,
                                                      bool cancelable, String* text, int32_t id, MethodEnv* env) {
  AotFrame frame(env);
  errorEventCtor(self, type, bubbles, cancelable, text, id, builtins::superConstructorEnv(env));
}

EventObject* SecurityErrorEventMethods<TextEventObject>::clone(TextEventObject* self, MethodEnv* env) {
  return cloneWith(self, env, prop(env, self, "text"), prop(env, self, "errorID"));
}

String* SecurityErrorEventMethods<TextEventObject>::toString(TextEventObject* self, MethodEnv* env) {
  return format(self, env, "SecurityErrorEvent", {"type", "bubbles", "cancelable", "eventPhase", "text", "errorID"});
}

void AsyncErrorEventMethods<TextEventObject>::ctor(TextEventObject* self, String* type, bool bubbles,
                                                   bool cancelable, String* text, ErrorObject* error,
                                                   MethodEnv* env) {
  AotFrame frame(env);
  // 1. The error first; 2. its errorID goes to the ErrorEvent constructor.
  self->setField(kErrorValueField, error ? objectToValue(error) : kNullObjectValue);
  int32_t id = error ? valueToInt32(prop(env, error, "errorID")) : 0;
  errorEventCtor(self, type, bubbles, cancelable, text, id, builtins::superConstructorEnv(env));
}

ErrorObject* AsyncErrorEventMethods<TextEventObject>::get_error(TextEventObject* self, MethodEnv*) {
  return ErrorObject::ofValue(self->field(kErrorValueField));
}

void AsyncErrorEventMethods<TextEventObject>::set_error(TextEventObject* self, ErrorObject* value, MethodEnv*) {
  self->setField(kErrorValueField, value ? objectToValue(value) : kNullObjectValue);
}

EventObject* AsyncErrorEventMethods<TextEventObject>::clone(TextEventObject* self, MethodEnv* env) {
  return cloneWith(self, env, prop(env, self, "text"), prop(env, self, "error"));
}

String* AsyncErrorEventMethods<TextEventObject>::toString(TextEventObject* self, MethodEnv* env) {
  return format(self, env, "AsyncErrorEvent",
                {"type", "bubbles", "cancelable", "eventPhase", "text", "error", "errorID"});
}

void UncaughtErrorEventMethods<TextEventObject>::ctor(TextEventObject* self, String* type, bool bubbles,
                                                      bool cancelable, ScriptValue error, MethodEnv* env) {
  AotFrame frame(env);
  errorEventCtor(self, type, bubbles, cancelable, env->core()->internLatin1Chars(""), 0,
                 builtins::superConstructorEnv(env));
  self->setField(kErrorValueField, error);
}

EventObject* UncaughtErrorEventMethods<TextEventObject>::clone(TextEventObject* self, MethodEnv* env) {
  return cloneWith(self, env, prop(env, self, "error"));
}

String* UncaughtErrorEventMethods<TextEventObject>::toString(TextEventObject* self, MethodEnv* env) {
  return format(self, env, "UncaughtErrorEvent", {"type", "bubbles", "cancelable", "eventPhase"});
}

// ---- status events -------------------------------------------------------------------------------

void StatusEventMethods<FieldEventObject>::ctor(FieldEventObject* self, String* type, bool bubbles, bool cancelable,
                                                String* code, String* level, MethodEnv* env) {
  AotFrame frame(env);
  EventMethods<EventObject>::ctor(self, type, bubbles, cancelable, builtins::superConstructorEnv(env));
  self->setField(kCodeField, stringOrNull(code));
  self->setField(kLevelField, stringOrNull(level));
}

void StatusEventMethods<FieldEventObject>::set_code(FieldEventObject* self, String* value, MethodEnv*) {
  self->setField(kCodeField, stringOrNull(value));
}

void StatusEventMethods<FieldEventObject>::set_level(FieldEventObject* self, String* value, MethodEnv*) {
  self->setField(kLevelField, stringOrNull(value));
}

EventObject* StatusEventMethods<FieldEventObject>::clone(FieldEventObject* self, MethodEnv* env) {
  return cloneWith(self, env, prop(env, self, "code"), prop(env, self, "level"));
}

String* StatusEventMethods<FieldEventObject>::toString(FieldEventObject* self, MethodEnv* env) {
  return format(self, env, "StatusEvent", {"type", "bubbles", "cancelable", "eventPhase", "code", "level"});
}

void NetStatusEventMethods<FieldEventObject>::ctor(FieldEventObject* self, String* type, bool bubbles,
                                                   bool cancelable, ScriptValue info, MethodEnv* env) {
  AotFrame frame(env);
  EventMethods<EventObject>::ctor(self, type, bubbles, cancelable, builtins::superConstructorEnv(env));
  self->setField(kInfoField, info);
}

EventObject* NetStatusEventMethods<FieldEventObject>::clone(FieldEventObject* self, MethodEnv* env) {
  return cloneWith(self, env, prop(env, self, "info"));
}

String* NetStatusEventMethods<FieldEventObject>::toString(FieldEventObject* self, MethodEnv* env) {
  return format(self, env, "NetStatusEvent", {"type", "bubbles", "cancelable", "eventPhase", "info"});
}

// ---- UncaughtErrorEvents -------------------------------------------------------------------------

void UncaughtErrorEventsMethods<EventDispatcherObject>::ctor(EventDispatcherObject* self, MethodEnv* env) {
  AotFrame frame(env);
  EventMethods<EventDispatcherObject>::ctor(self, nullptr, builtins::superConstructorEnv(env));
}

}  // namespace qz::events

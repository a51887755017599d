#pragma once
// The text, error and status events: their native part and the natives of
// each class (declared in error_events.as), written once as the static
// members of <Class>Methods<instance>; the compiled bodies are typed, one
// copy per block (ErrorEventBodies.inc).
//
// Event properties of these classes are kept in the instance's native fields
// instead of script slots: they are private to the classes, so scripts see
// the same thing, and one native serves every block that declares the classes.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "display/events/EventDispatcherObject.h"
#include "display/events/NativeClass.h"
#include "display/events/EventObject.h"
#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"

namespace qz {
class ErrorObject;
}

namespace qz::events {

/// An event with up to four property values of its class (counted values).
class FieldEventObject : public EventObject {
 public:
  static constexpr int kFieldCount = 4;
  FieldEventObject(DispatchTable* table, ScriptObject* delegate) : EventObject(table, delegate) {}
  ~FieldEventObject() override;
  bool trace(GC* gc, size_t cursor) override;

  ScriptValue field(int i) const { return fields_[i]; }
  void setField(int i, ScriptValue v);
  /// The field as a String (null for null and undefined).
  String* stringField(int i) const;
  static FieldEventObject* ofValue(ScriptValue value);

 private:
  ScriptValue fields_[kFieldCount] = {kNullObjectValue, kNullObjectValue, kNullObjectValue, kNullObjectValue};
};

/// TextEvent and its subclasses (the error events, DataEvent, IMEEvent).
/// Text input the player raises carries the text field's input record;
/// events that scripts make carry none.
class TextEventObject : public FieldEventObject {
 public:
  static constexpr size_t kNativeDataSize = 24;
  TextEventObject(DispatchTable* table, ScriptObject* delegate) : FieldEventObject(table, delegate) {}
  /// The input record (kNativeDataSize bytes), or null.
  const uint8_t* nativeData() const { return nativeData_.get(); }
  /// A copy of `record` (kNativeDataSize bytes) replaces the event's own;
  /// null drops it.
  void setNativeData(const uint8_t* record);

 private:
  std::unique_ptr<uint8_t[]> nativeData_;  ///< Owned; a zeroed word follows the record.
};

using FieldEventClass = NativeClass<FieldEventObject>;

using TextEventClass = NativeClass<TextEventObject>;

// Field numbers of the classes.
enum : int { kTextField = 0, kErrorIdField = 1, kErrorValueField = 2 };
enum : int { kCodeField = 0, kLevelField = 1, kInfoField = 0 };

template <class Obj> struct TextEventMethods;
template <class Obj> struct ErrorEventMethods;
template <class Obj> struct IOErrorEventMethods;
template <class Obj> struct SecurityErrorEventMethods;
template <class Obj> struct AsyncErrorEventMethods;
template <class Obj> struct UncaughtErrorEventMethods;
template <class Obj> struct StatusEventMethods;
template <class Obj> struct NetStatusEventMethods;
template <class Obj> struct UncaughtErrorEventsMethods;

template <>
struct TextEventMethods<TextEventObject> {
  static String* get_text(TextEventObject* self, MethodEnv*) { return self->stringField(kTextField); }
  static void set_text(TextEventObject* self, String* value, MethodEnv*);
  /// The source's input record, when it has one, becomes this event's.
  static void copyNativeData(TextEventObject* self, TextEventObject* source, MethodEnv*);
};

template <>
struct ErrorEventMethods<TextEventObject> {
  static int32_t get_errorID(TextEventObject* self, MethodEnv*);
};

template <>
struct IOErrorEventMethods<TextEventObject> {
};

template <>
struct SecurityErrorEventMethods<TextEventObject> {
};

template <>
struct AsyncErrorEventMethods<TextEventObject> {
  static ErrorObject* get_error(TextEventObject* self, MethodEnv*);
  static void set_error(TextEventObject* self, ErrorObject* value, MethodEnv*);
};

template <>
struct UncaughtErrorEventMethods<TextEventObject> {
  static ScriptValue get_error(TextEventObject* self, MethodEnv*) { return self->field(kErrorValueField); }
};

template <>
struct StatusEventMethods<FieldEventObject> {
  static String* get_code(FieldEventObject* self, MethodEnv*) { return self->stringField(kCodeField); }
  static void set_code(FieldEventObject* self, String* value, MethodEnv*);
  static String* get_level(FieldEventObject* self, MethodEnv*) { return self->stringField(kLevelField); }
  static void set_level(FieldEventObject* self, String* value, MethodEnv*);
};

template <>
struct NetStatusEventMethods<FieldEventObject> {
  static ScriptValue get_info(FieldEventObject* self, MethodEnv*) { return self->field(kInfoField); }
  static void set_info(FieldEventObject* self, ScriptValue value, MethodEnv*) { self->setField(kInfoField, value); }
};

template <>
struct UncaughtErrorEventsMethods<EventDispatcherObject> {};

}  // namespace qz::events

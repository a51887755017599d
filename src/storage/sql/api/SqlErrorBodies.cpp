// pryle.errors:SQLError and SQLErrorOperation (sql_errors.as), pryle.events:SQLErrorEvent (sql_error_event.as).
#include <string>

#include "apilib/SQLError.h"
#include "apilib/SQLErrorEvent.h"
#include "apilib/SQLErrorOperation.h"
#include "apilib_block.h"
#include "vm/core/String.h"
#include "vm/exec/AotBody.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {
using namespace as;

// public function SQLError(operation:String, details:String = "", message:String = "", id:int = 0,
//                          detailID:int = -1, detailArgs:Array = null) {
//   super(message, id);
//   _details = details ? details : "";
//   _detailID = detailID;
//   _detailArgs = detailArgs ? detailArgs : [];
//   _operation = operation;
// }
void SQLError_ctor(SQLError self, String* operation_, String* details_, String* message_, int32_t id_,
                   int32_t detailID_, ArrayObject* detailArgs_, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self.raw(), message_, id_);
  self._details(details_ && details_->length() > 0 ? details_ : cx.str(""_str));
  self._detailID(detailID_);
  self._detailArgs(detailArgs_ ? detailArgs_ : static_cast<ArrayObject*>(valueObject(cx.newArray())));
  self._operation(operation_);
}

String* SQLError_get_details(SQLError self, MethodEnv*) { return self._details(); }
int32_t SQLError_get_detailID(SQLError self, MethodEnv*) { return self._detailID(); }
ArrayObject* SQLError_get_detailArguments(SQLError self, MethodEnv*) { return self._detailArgs(); }
String* SQLError_get_operation(SQLError self, MethodEnv*) { return self._operation(); }

// public function toString():String {
//   var s:String = "SQLError: '" + message + "', details:'" + details + "', operation:'" + operation + "'";
//   if (detailID != -1) s += ", detailID:'" + detailID + "'";
//   return s;
// }
String* SQLError_toString(SQLError self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue message = cx.get(self, "message"_name);
  String* s = cx.concat({"SQLError: '"_str, message, "', details:'"_str, self._details(), "', operation:'"_str,
                         self._operation(), "'"_str});
  if (self._detailID() != -1) s = cx.concat({s, ", detailID:'"_str, self._detailID(), "'"_str});
  return s;
}

void SQLErrorOperation_ctor(SQLErrorOperation, MethodEnv*) {}

// public function SQLErrorEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
//                               error:SQLError = null) {
//   super(type, bubbles, cancelable, error ? error.message : "", error ? error.errorID : 0);
//   _error = error;
// }
void SQLErrorEvent_ctor(SQLErrorEvent self, String* type_, bool bubbles_, bool cancelable_, SQLError error_,
                        MethodEnv* env) {
  AotBody cx(env);
  ScriptValue text = error_.raw() ? cx.get(error_, "message"_name) : cx.box(""_str);
  int32_t id = error_.raw() ? cx.toInt(cx.get(error_, "errorID"_name)) : 0;
  cx.constructSuper(self.raw(), type_, bubbles_, cancelable_, text, id);
  self._error(error_);
}

SQLError SQLErrorEvent_get_error(SQLErrorEvent self, MethodEnv*) { return self._error(); }

// public override function clone():Event { return new SQLErrorEvent(type, bubbles, cancelable, error); }
Event SQLErrorEvent_clone(SQLErrorEvent self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue type = cx.get(self, "type"_name);
  ScriptValue bubbles = cx.get(self, "bubbles"_name);
  ScriptValue cancelable = cx.get(self, "cancelable"_name);
  ScriptValue copy = cx.construct(cx.lex("pryle.events::SQLErrorEvent"_name), type, bubbles, cancelable,
                                  self.error());
  return Event(valueObject(copy));
}

// public override function toString():String { return formatToString("SQLErrorEvent", "type", "bubbles",
//                                                                     "cancelable", "error"); }
String* SQLErrorEvent_toString(SQLErrorEvent self, MethodEnv* env) {
  AotBody cx(env);
  return cx.toStr(cx.call(self, "formatToString"_name, "SQLErrorEvent"_str, "type"_str, "bubbles"_str,
                          "cancelable"_str, "error"_str));
}

}  // namespace qz::abc_apilib

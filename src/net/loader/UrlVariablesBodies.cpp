// The compiled bodies of pryle.net:URLVariables, URLRequestMethod and
// URLLoaderDataFormat. The text rules (splitting, "+" and the multi-byte
// escapes) are net/loader/UrlVariablesCodec's; the bodies store and read
// the object's dynamic properties.
#include <string>

#include "apilib/URLLoaderDataFormat.h"
#include "apilib/URLRequestMethod.h"
#include "apilib/URLVariables.h"
#include "net/loader/UrlVariablesCodec.h"
#include "player/PlayerToplevel.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/ScriptObject.h"

namespace qz::abc_apilib {

using namespace as;

namespace {

String* urlVariablesString(MethodEnv* env, const std::string& text) {
  return env->core()->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
}

}  // namespace

void URLRequestMethod_ctor(URLRequestMethod, MethodEnv*) {}
void URLLoaderDataFormat_ctor(URLLoaderDataFormat, MethodEnv*) {}

// public function URLVariables(source:String = null) { if (source != null) decode(source); }
void URLVariables_ctor(URLVariables self, String* source_, MethodEnv*) {
  if (source_) self.decode(source_);
}

// public function decode(source:String):void {
//   for each (var piece:String in source.split("&")) {
//     var eq:int = piece.indexOf("=");
//     if (eq == -1) throw new Error(2101);
//     var name:String = _unescape(piece.substr(0, eq)), value:String = _unescape(piece.substr(eq + 1));
//     if (this[name] === undefined) this[name] = value;
//     else { if (!(this[name] is Array)) this[name] = [this[name]]; this[name].push(value); }
//   }
// }
void URLVariables_decode(URLVariables self, String* source_, MethodEnv* env) {
  AotBody cx(env);
  auto* top = static_cast<PlayerToplevel*>(env->toplevel());
  if (!source_) top->throwPlayerError(ErrorId::NullObjectReference);
  net::UrlVariablePairs pairs;
  const bool wellFormed = net::decodeUrlVariables(utf8String(source_), &pairs);
  ScriptObject* object = self.raw();
  const ObjectRuntimeServices* services = objectRuntimeServices();
  for (const auto& [name, value] : pairs) {
    String* key = urlVariablesString(env, name);
    ScriptValue text = stringToValue(urlVariablesString(env, value));
    ScriptValue existing = services->getPublicProperty(object, key);
    if (isUndefinedValue(existing)) {
      services->setPublicProperty(object, key, text);
      continue;
    }
    ScriptObject* list = isObjectValue(existing) ? valueObject(existing)->asArrayObject() : nullptr;
    if (!list) {
      ScriptValue made = cx.newArray();
      list = valueObject(made);
      static_cast<ArrayObject*>(list)->push(&existing, 1);
      services->setPublicProperty(object, key, made);
    }
    static_cast<ArrayObject*>(list)->push(&text, 1);
  }
  if (!wellFormed) top->throwPlayerError(ErrorId::UrlVariablesNotEncoded);
}

// public function toString():String {
//   var s:String = "";
//   for (var name:String in this) {
//     var v:* = this[name];
//     for each (var item:* in (v is Array ? v : [v]))
//       s += (s == "" ? "" : "&") + escapeMultiByte(name) + "=" + escapeMultiByte(String(item));
//   }
//   return s;
// }
String* URLVariables_toString(URLVariables self, MethodEnv* env) {
  ScriptObject* object = self.raw();
  VmCore* core = env->core();
  net::UrlVariablePairs pairs;
  for (int32_t i = object->nextNameIndex(0); i > 0; i = object->nextNameIndex(i)) {
    std::string name = utf8String(valueToString(core, object->nextName(i)));
    ScriptValue v = object->nextValue(i);
    ScriptObject* list = isObjectValue(v) ? valueObject(v)->asArrayObject() : nullptr;
    if (!list) {
      pairs.emplace_back(name, utf8String(valueToString(core, v)));
      continue;
    }
    auto* array = static_cast<ArrayObject*>(list);
    for (uint32_t k = 0, n = array->getLength(); k < n; ++k)
      pairs.emplace_back(name, utf8String(valueToString(core, array->getByIndex(k))));
  }
  return urlVariablesString(env, net::encodeUrlVariables(pairs));
}

}  // namespace qz::abc_apilib

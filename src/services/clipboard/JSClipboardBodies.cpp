// The compiled bodies of pryle.desktop:JSClipboard (js_clipboard.as): five MIME types mapped onto the clipboard
// formats, the data each type takes, URI lists, and the drag effects as names over the drag options.
#include "apilib/Clipboard.h"
#include "apilib/JSClipboard.h"
#include "apilib/NativeDragOptions.h"
#include "apilib_block.h"
#include "player/PlayerToplevel.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/Toplevel.h"

namespace qz::abc_apilib {
using namespace as;

namespace {

// _dropEffectNames: indexed by the effect set, bit 0 copy, bit 1 move, bit 2 link.
constexpr const char* kDropEffectNames[8] = {"none", "copy", "move", "copyMove", "link", "copyLink", "linkMove", "all"};

// The MIME types and their clipboard formats; any other name stands for itself.
struct TypeFormat {
  const char* type;
  const char* format;
};
constexpr TypeFormat kTypes[] = {{"text/plain", "zul:text"},
                                 {"text/html", "zul:html"},
                                 {"text/uri-list", "zul:url"},
                                 {"image/x-vnd.tavox.zul.bitmap", "zul:bitmap"},
                                 {"application/x-vnd.tavox.zul.file-list", "zul:file list"}};

String* latin1(MethodEnv* env, const char* text) { return env->core()->internLatin1Chars(text); }

String* formatOf(MethodEnv* env, String* type) {
  for (const TypeFormat& t : kTypes) {
    if (type && type->equalsCString(t.type)) return latin1(env, t.format);
  }
  return type;
}

String* typeOf(MethodEnv* env, String* format) {
  for (const TypeFormat& t : kTypes) {
    if (format && format->equalsCString(t.format)) return latin1(env, t.type);
  }
  return format;
}

bool isInstanceOf(MethodEnv* env, ScriptValue v, int32_t apiClass) {
  ClassTable* classes = static_cast<PlayerToplevel*>(env->toplevel())->apiClasses();
  ClassClosure* c = classes ? classes->get(uint32_t(apiClass)) : nullptr;
  return c && !isNullValue(v) && !isUndefinedValue(v) && c->isType(v);
}

// throw new TypeError("Data for " + type + suffix)
[[noreturn]] void refuseData(AotBody& cx, String* type, PoolString suffix) {
  ClassClosure* c = cx.env()->toplevel()->builtinClass(builtinClassIndex(BuiltinClass::TypeError));
  cx.raise(cx.construct(c, cx.concat({"Data for "_str, type, suffix})));
}

ArrayObject* emptyArray(MethodEnv* env) {
  ClassClosure* array = env->toplevel()->builtinClass(builtinClassIndex(BuiltinClass::Array));
  ScriptValue argv[1] = {objectToValue(array)};
  return static_cast<ArrayObject*>(valueObject(array->construct(0, argv)));
}

}  // namespace

// public function JSClipboard(writable:Boolean, forDragging:Boolean, clipboard:Clipboard = null,
//                             dragOptions:NativeDragOptions = null) {
//   _writable = writable; _forDragging = forDragging;
//   _clipboard = clipboard ? clipboard : new Clipboard();
//   if (forDragging) { _dragOptions = dragOptions ? dragOptions : new NativeDragOptions(); _dropAction = NativeDragActions.NONE; }
// }
void JSClipboard_ctor(JSClipboard self, bool writable_, bool forDragging_, Clipboard clipboard_,
                      NativeDragOptions dragOptions_, MethodEnv* env) {
  AotBody cx(env);
  self._writable(writable_);
  self._forDragging(forDragging_);
  self._clipboard(clipboard_.raw() ? clipboard_ : Clipboard::make(cx));
  if (!forDragging_) return;
  self._dragOptions(dragOptions_.raw() ? dragOptions_ : NativeDragOptions::make(cx));
  self._dropAction(cx.str("none"_str));
}

// public function getData(type:String):Object { return _clipboard.getData(formatOf(type), "originalPreferred"); }
ScriptValue JSClipboard_getData(JSClipboard self, String* type_, MethodEnv* env) {
  AotBody cx(env);
  return self._clipboard().getData(formatOf(env, type_), cx.str("originalPreferred"_str));
}

// public function setData(type:String, data:Object):Boolean: the data each MIME type takes (see the table of types)
bool JSClipboard_setData(JSClipboard self, String* type_, ScriptValue data_, MethodEnv* env) {
  AotBody cx(env);
  if (!self._writable()) return false;
  Clipboard clipboard = self._clipboard();
  auto is = [&](const char* t) { return type_ && type_->equalsCString(t); };
  if (is("text/plain") || is("text/html")) {
    if (!isStringValue(data_)) refuseData(cx, type_, " must be of type String"_str);
    return clipboard.setData(formatOf(env, type_), data_, true);
  }
  if (is("text/uri-list")) {
    if (!isStringValue(data_)) refuseData(cx, type_, " must be of type String"_str);
    ArrayObject* uris = JSClipboardClass::of(cx).urisFromURIList(valueString(data_));
    if (uris->getLength() != 1) return false;
    return clipboard.setData(latin1(env, "zul:url"), uris->getByIndex(0), true);
  }
  if (is("image/x-vnd.tavox.zul.bitmap")) {
    if (!isInstanceOf(env, data_, kClass_BitmapData)) {
      refuseData(cx, type_, " must be of type pryle.display.BitmapData"_str);
    }
    return clipboard.setData(latin1(env, "zul:bitmap"), data_, true);
  }
  if (is("application/x-vnd.tavox.zul.file-list")) {
    ClassClosure* arrayClass = env->toplevel()->builtinClass(builtinClassIndex(BuiltinClass::Array));
    bool isArray = !isNullValue(data_) && !isUndefinedValue(data_) && arrayClass->isType(data_);
    bool hasLength = isObjectValue(data_) && !isNullValue(data_) &&
                     valueToBoolean(cx.call(data_, "hasOwnProperty"_name, cx.str("length"_str)));
    if (!isArray && !hasLength) {
      refuseData(cx, type_, " must be an array containing objects of type pryle.filesystem.File"_str);
    }
    ScriptValue list = data_;
    if (!isArray) {
      ArrayObject* copy = emptyArray(env);
      uint32_t length = uint32_t(valueToNumber(cx.get(data_, "length"_name)));
      for (uint32_t i = 0; i < length; ++i) copy->setByIndex(i, valueObject(data_)->getByIndex(i));
      list = objectToValue(copy);
    }
    auto* files = static_cast<ArrayObject*>(valueObject(list));
    for (uint32_t i = 0; i < files->getLength(); ++i) {
      if (!isInstanceOf(env, files->getByIndex(i), kClass_File)) {
        refuseData(cx, type_, " must be an array containing objects of type pryle.filesystem.File"_str);
      }
    }
    return clipboard.setData(latin1(env, "zul:file list"), list, true);
  }
  return clipboard.setData(type_, data_, true);
}

// public function clearData(type:String):void { if (_writable) _clipboard.clearData(formatOf(type)); }
void JSClipboard_clearData(JSClipboard self, String* type_, MethodEnv* env) {
  if (self._writable()) self._clipboard().clearData(formatOf(env, type_));
}

// public function clearAllData():void { _clipboard.clear(); }
void JSClipboard_clearAllData(JSClipboard self, MethodEnv*) { self._clipboard().clear(); }

// public function get types():Array { the clipboard's formats, each as its MIME type where it has one }
ArrayObject* JSClipboard_get_types(JSClipboard self, MethodEnv* env) {
  ArrayObject* formats = self._clipboard().formats();
  ArrayObject* types = emptyArray(env);
  for (uint32_t i = 0; formats && i < formats->getLength(); ++i) {
    ScriptValue name = formats->getByIndex(i);
    types->setByIndex(i, isStringValue(name) ? stringToValue(typeOf(env, valueString(name))) : name);
  }
  return types;
}

// public function get clipboard():Clipboard { return _clipboard; }
Clipboard JSClipboard_get_clipboard(JSClipboard self, MethodEnv*) { return self._clipboard(); }
// public function get dragOptions():NativeDragOptions { return _dragOptions; }
NativeDragOptions JSClipboard_get_dragOptions(JSClipboard self, MethodEnv*) { return self._dragOptions(); }
// public function set dragOptions(value:NativeDragOptions):void { _dragOptions = value; }
void JSClipboard_set_dragOptions(JSClipboard self, NativeDragOptions value_, MethodEnv*) { self._dragOptions(value_); }
// public function get dropEffect():String { return _dropAction; }
String* JSClipboard_get_dropEffect(JSClipboard self, MethodEnv*) { return self._dropAction(); }

// public function set dropEffect(value:String):void: one of the four drag actions, and only for dragging
void JSClipboard_set_dropEffect(JSClipboard self, String* value_, MethodEnv*) {
  if (!self._forDragging() || !value_) return;
  for (const char* action : {"copy", "move", "link", "none"}) {
    if (value_->equalsCString(action)) {
      self._dropAction(value_);
      return;
    }
  }
}

// public function get effectAllowed():String { the name of the options' effect set; "all" without options }
String* JSClipboard_get_effectAllowed(JSClipboard self, MethodEnv* env) {
  NativeDragOptions options = self._dragOptions();
  if (!options.raw()) return latin1(env, "all");
  int index = (options.allowCopy() ? 1 : 0) + (options.allowMove() ? 2 : 0) + (options.allowLink() ? 4 : 0);
  return latin1(env, kDropEffectNames[index]);
}

// public function set effectAllowed(value:String):void { a known name sets the three options from its bits }
void JSClipboard_set_effectAllowed(JSClipboard self, String* value_, MethodEnv*) {
  if (!self._forDragging() || !value_) return;
  for (int index = 0; index < 8; ++index) {
    if (!value_->equalsCString(kDropEffectNames[index])) continue;
    NativeDragOptions options = self._dragOptions();
    options.allowCopy((index & 1) != 0);
    options.allowMove((index & 2) != 0);
    options.allowLink((index & 4) != 0);
    return;
  }
}

// public function get propagationStopped():Boolean { return _propagationStopped; }
bool JSClipboard_get_propagationStopped(JSClipboard self, MethodEnv*) { return self._propagationStopped(); }
// public function set propagationStopped(value:Boolean):void { _propagationStopped = value; }
void JSClipboard_set_propagationStopped(JSClipboard self, bool value_, MethodEnv*) { self._propagationStopped(value_); }

// public static function urisFromURIList(s:String):Array {
//   var uris:Array = s.split(new RegExp("\\b\\r?\\n\\b"), 4294967295);
//   if (uris.length > 0 && uris[0].match("^#")) uris.shift();
//   return uris;
// }
ArrayObject* JSClipboard_static_urisFromURIList(ClassClosure*, String* s_, MethodEnv* env) {
  AotBody cx(env);
  ClassClosure* regExp = env->toplevel()->builtinClass(builtinClassIndex(BuiltinClass::RegExp));
  ScriptValue separator = cx.construct(regExp, cx.str("\\b\\r?\\n\\b"_str));
  ScriptValue pieces = cx.call(stringToValue(s_), "split"_name, separator, 4294967295.0);
  auto* uris = static_cast<ArrayObject*>(valueObject(pieces));
  if (uris->getLength() > 0) {
    ScriptValue first = uris->getByIndex(0);
    if (valueToBoolean(cx.call(first, "match"_name, cx.str("^#"_str)))) cx.call(pieces, "shift"_name);
  }
  return uris;
}

}  // namespace qz::abc_apilib

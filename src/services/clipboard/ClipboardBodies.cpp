// The compiled bodies and natives of pryle.desktop:Clipboard over its
// platform store: the format map (text, HTML and URL as text, RTF as bytes;
// bitmaps and file lists are accepted and dropped, as the device does), the
// application formats' originals and serialised copies, deferred handlers
// and the transfer modes.
#include "services/clipboard/ClipboardObject.h"

#include <string>

#include "apilib/Clipboard.h"
#include "apilib/ClipboardFormats.h"
#include "apilib/ClipboardTransferMode.h"
#include "apilib_block.h"
#include "display/api/TextEditQueries.h"
#include "display/events/EventMethods.h"
#include "display/events/KeyDispatch.h"
#include "display/events/NativeClass.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/api/ApiScripts.h"
#include "render/bitmap/BitmapDataCore.h"
#include "render/bitmap/api/BitmapDataObject.h"
#include "vm/abc/ClassTable.h"
#include "security/SecurityContext.h"
#include "security/SandboxPolicy.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/names/Multiname.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/FunctionObject.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"

namespace qz {

ClipboardObject::ClipboardObject(DispatchTable* table, ScriptObject* delegate)
    : EventDispatcherObject(table, delegate), platform_(std::make_unique<clipboard::PlatformClipboard>(true)) {}

ClipboardObject::~ClipboardObject() = default;

namespace {

// The general clipboard's text, for the edit menu's paste entry.
bool generalClipboardHasText() { return clipboard::systemTextClipboard()->hasText(); }

struct ProbeInstaller {
  ProbeInstaller() { setClipboardTextProbe(&generalClipboardHasText); }
} gProbe;

}  // namespace

}  // namespace qz

namespace qz::abc_apilib {

using namespace as;

namespace {

using clipboard::PlatformClipboard;

String* fromUtf8(MethodEnv* env, const std::string& text) {
  return env->core()->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
}

PlayerToplevel* topOf(MethodEnv* env) { return static_cast<PlayerToplevel*>(env->toplevel()); }

// TypeError 2007 naming the parameter that was null.
[[noreturn]] void failNull(MethodEnv* env, const char* parameter) {
  topOf(env)->throwPlayerError(ErrorId::NullParameter, {env->core()->internLatin1Chars(parameter)});
}

// The compiled half's errors: the message as given and error id 0.
[[noreturn]] void failWithMessage(MethodEnv* env, BuiltinClass cls, String* message) {
  ClassClosure* c = env->toplevel()->builtinClass(builtinClassIndex(cls));
  ScriptValue argv[3] = {objectToValue(c), stringToValue(message), intToValue(0)};
  env->core()->throwValue(c->construct(2, argv));
}

int32_t swfVersionOf(MethodEnv* env) {
  SecurityContext* context = topOf(env)->callerSecurityContext();
  if (context) return context->swfVersion();
  PlayerVmCore* core = topOf(env)->playerCore();
  Player* player = core ? core->player() : nullptr;
  return player ? player->effectiveSwfVersion() : 10;
}

enum class Access { Any, Read, Write };

// A dead clipboard refuses everything; a private one as its store allows. The messages are the class's constants.
void checkAccess(AotBody& cx, Clipboard self, Access access) {
  PlatformClipboard& p = self->platform();
  bool refused = !p.alive() || (access == Access::Read && !p.canRead()) ||
                 (access == Access::Write && !p.canWrite() && !self->handlerStoringData);
  if (!refused) return;
  ClipboardClass clipboard = ClipboardClass::of(cx);
  if (!p.alive()) failWithMessage(cx.env(), BuiltinClass::IllegalOperationError, clipboard.LIFETIME_ERROR());
  if (access == Access::Read) failWithMessage(cx.env(), BuiltinClass::SecurityError, clipboard.READ_ACCESS_ERROR());
  failWithMessage(cx.env(), BuiltinClass::SecurityError, clipboard.WRITE_ACCESS_ERROR());
}

// The general clipboard is read only while a paste is dispatched, or by application content.
void checkReadable(Clipboard self, MethodEnv* env) {
  if (self->platform().isPrivate() || events::KeyDispatch::pasteInProgress()) return;
  SecurityContext* context = topOf(env)->callerSecurityContext();
  if (context && context->isApplicationContent()) return;
  topOf(env)->throwPlayerError(ErrorId::ClipboardReadOutsidePaste);
}

// It is written by application content, content trusted locally, or a handler storing its data.
void checkWritable(ClipboardObject* self, MethodEnv* env) {
  if (self->platform().isPrivate() || self->handlerStoringData) return;
  SecurityContext* context = topOf(env)->callerSecurityContext();
  if (context && (context->isApplicationContent() || context->sandboxType() == int32_t(SandboxKind::LocalTrusted))) {
    return;
  }
  topOf(env)->throwPlayerError(ErrorId::ClipboardWriteWithoutUserAction);
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }
bool isSystemFormat(const std::string& f) { return startsWith(f, "pryle:") || startsWith(f, "zul:"); }

enum class Native { Text, Bytes, Bitmap, FileList, FilePromises, None };

// How the format map stores a system format.
Native nativeKind(const std::string& f) {
  if (f == clipboard::kTextFormat || f == clipboard::kHtmlFormat || f == clipboard::kUrlFormat) return Native::Text;
  if (f == clipboard::kRtfFormat) return Native::Bytes;
  if (f == "zul:bitmap") return Native::Bitmap;
  if (f == "zul:file list") return Native::FileList;
  if (f == "zul:file promise list") return Native::FilePromises;
  return Native::None;
}

// TypeError 1034: `data` is not of the format's declared type.
[[noreturn]] void failCoercion(MethodEnv* env, ScriptValue data, const char* typeName) {
  topOf(env)->throwPlayerError(ErrorId::TypeCoercionFailed,
                               {valueToString(env->core(), data), env->core()->internLatin1Chars(typeName)});
}

// A bitmap is checked as the device checks it before dropping it: a BitmapData that still has its pixels.
void checkBitmap(MethodEnv* env, ScriptValue data) {
  BitmapDataObject* bitmap = BitmapDataObject::ofValue(data);
  if (!bitmap) failCoercion(env, data, "pryle.display.BitmapData");
  if (!bitmap->core() || !bitmap->core()->hasPixels()) topOf(env)->throwPlayerError(BuiltinClass::ArgumentError, 2015);
}

// A file list is an Array of Files, checked before anything is stored.
void checkFileList(AotBody& cx, ScriptValue data) {
  MethodEnv* env = cx.env();
  ClassClosure* arrayClass = env->toplevel()->builtinClass(builtinClassIndex(BuiltinClass::Array));
  if (!arrayClass->isType(data)) failCoercion(env, data, "Array");
  auto* list = static_cast<ArrayObject*>(valueObject(data));
  ClassClosure* fileClass = topOf(env)->apiClasses()->get(uint32_t(kClass_File));
  for (uint32_t i = 0; i < list->getLength(); ++i) {
    ScriptValue item = list->getByIndex(i);
    if (isNullValue(item) || isUndefinedValue(item) || !fileClass || !fileClass->isType(item)) {
      failWithMessage(env, BuiltinClass::TypeError, cx.str("Data for file list format must be an array of Files"_str));
    }
  }
}

std::string bytesOf(ByteArrayObject* b) {
  const ByteArrayCore& core = b->core();
  return std::string(reinterpret_cast<const char*>(core.bytes()), core.length());
}

ByteArrayObject* byteArrayOf(MethodEnv* env, const std::string& bytes) {
  ByteArrayObject* b = ByteArrayClass::newByteArray(env->toplevel());
  if (!bytes.empty()) b->core().write(bytes.data(), uint32_t(bytes.size()));
  b->core().setPosition(0);
  return b;
}

// Stores `data` under the system format `f`; false for a format the map does not know.
bool storeSystem(ClipboardObject* self, const std::string& f, ScriptValue data, MethodEnv* env) {
  switch (nativeKind(f)) {
    case Native::Text:
      self->platform().put(f, utf8String(valueToString(env->core(), data)));
      return true;
    case Native::Bytes: {
      ByteArrayObject* bytes = ByteArrayObject::ofValue(data);
      if (!bytes) {
        topOf(env)->throwPlayerError(ErrorId::TypeCoercionFailed, {valueToString(env->core(), data),
                                                                   env->core()->internLatin1Chars("pryle.utils.ByteArray")});
      }
      self->platform().put(f, bytesOf(bytes));
      return true;
    }
    // Bitmaps and file lists are checked and dropped, as the device does; file promises need a platform that
    // supports them, and this one does not.
    case Native::Bitmap:
      checkBitmap(env, data);
      return true;
    case Native::FileList: {
      AotBody cx(env);
      checkFileList(cx, data);
      return true;
    }
    case Native::FilePromises:
    case Native::None:
      return false;
  }
  return false;
}

// The native data of system format `f` as a script value: text as a String, RTF as a ByteArray; null when absent.
ScriptValue fetchSystem(ClipboardObject* self, const std::string& f, MethodEnv* env) {
  switch (nativeKind(f)) {
    case Native::Text:
      if (f == clipboard::kTextFormat) return stringToValue(fromUtf8(env, self->platform().get(f)));
      return self->platform().has(f) ? stringToValue(fromUtf8(env, self->platform().get(f))) : kNullObjectValue;
    case Native::Bytes:
      return self->platform().has(f) ? objectToValue(byteArrayOf(env, self->platform().get(f))) : kNullObjectValue;
    default:
      return kNullObjectValue;
  }
}

// _references ||= {}
ScriptValue references(AotBody& cx, Clipboard self) {
  ScriptValue map = self._references();
  return isObjectValue(map) && !isNullValue(map) ? map : self._references(cx.newObject());
}

// _handlers ||= {}
ScriptValue handlers(AotBody& cx, Clipboard self) {
  ScriptValue map = self._handlers();
  return isObjectValue(map) && !isNullValue(map) ? map : self._handlers(cx.newObject());
}

// _references[REFERENCE_PREFIX + f] = data
void putOriginal(AotBody& cx, Clipboard self, const std::string& f, ScriptValue data) {
  std::string name = clipboard::kReferencePrefix + f;
  topOf(cx.env())->setPublicProperty(references(cx, self), fromUtf8(cx.env(), name), data);
  self->platform().noteReference(name);
}

// _references[REFERENCE_PREFIX + f], undefined when none was kept
ScriptValue getOriginal(AotBody& cx, Clipboard self, const std::string& f) {
  std::string name = clipboard::kReferencePrefix + f;
  if (!self->platform().holdsReference(name)) return kUndefinedValue;
  return topOf(cx.env())->getPublicProperty(references(cx, self), fromUtf8(cx.env(), name));
}

// var bytes:ByteArray = new ByteArray(); bytes.writeObject(data); (the AMF3 copy)
void putCopy(AotBody& cx, Clipboard self, const std::string& f, ScriptValue data) {
  ByteArrayObject* bytes = ByteArrayClass::newByteArray(cx.env()->toplevel());
  cx.call(bytes, "writeObject"_name, data);
  self->platform().put(clipboard::kSerializationPrefix + f, bytesOf(bytes));
}

// The copy read back with bytes.readObject(); null when there is none.
ScriptValue getCopy(AotBody& cx, Clipboard self, const std::string& f) {
  std::string name = clipboard::kSerializationPrefix + f;
  if (!self->platform().has(name)) return kNullObjectValue;
  return cx.call(byteArrayOf(cx.env(), self->platform().get(name)), "readObject"_name);
}

// A deferred handler of `f`, run before each read of it: its result is stored as setData would.
void runHandler(AotBody& cx, Clipboard self, const std::string& f) {
  MethodEnv* env = cx.env();
  ScriptValue entry = topOf(env)->getPublicProperty(handlers(cx, self), fromUtf8(env, f));
  if (!isObjectValue(entry) || isNullValue(entry)) return;
  ScriptValue handler = cx.get(entry, "handler"_name);
  bool serializable = valueToBoolean(cx.get(entry, "serializable"_name));
  FunctionObject* fn = isObjectValue(handler) && !isNullValue(handler) ? valueObject(handler)->asFunctionObject() : nullptr;
  if (!fn) return;
  // A handler's error is its own: the read goes on with what the clipboard holds.
  guardScript(
      env->core(), kTryFrameNative,
      [&] {
        ScriptValue data = cx.callValue(fn);
        if (isNullValue(data) || isUndefinedValue(data)) return;
        bool before = self->handlerStoringData;
        self->handlerStoringData = true;
        if (isSystemFormat(f)) {
          storeSystem(self, f, data, env);
        } else {
          putOriginal(cx, self, f, data);
          if (serializable) putCopy(cx, self, f, data);
        }
        self->handlerStoringData = before;
      },
      [&](ThrownValue*) {});
}

}  // namespace

// ---- compiled bodies: above each, the ActionScript it stands for ----

// public function Clipboard() {
//   super();
//   _references = {};
//   _handlers = {};
// }
void Clipboard_ctor(Clipboard self, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self);
  self._references(cx.newObject());
  self._handlers(cx.newObject());
}

// public function setData(format:String, data:Object, serializable:Boolean = true):Boolean {
//   checkAccess(Access.Write);
//   if (format == null) { if (strict) throw new TypeError(2007, "format"); return false; }
//   if (data == null) { if (strict) throw new TypeError(2007, "data"); return false; }
//   checkWritable();
//   if (isSystemFormat(format)) return storeSystem(format, data);
//   _references[REFERENCE_PREFIX + format] = data;
//   if (serializable) copy(format, data);
//   return true;
// }
bool Clipboard_setData(Clipboard self, String* format_, ScriptValue data_, bool serializable_, MethodEnv* env) {
  AotBody cx(env);
  checkAccess(cx, self, Access::Write);
  bool strict = swfVersionOf(env) > 9;
  if (!format_) {
    if (strict) failNull(env, "format");
    return false;
  }
  if (isNullValue(data_) || isUndefinedValue(data_)) {
    if (strict) failNull(env, "data");
    return false;
  }
  std::string f = utf8String(format_);
  checkWritable(self, env);
  if (isSystemFormat(f)) return storeSystem(self, f, data_, env);
  putOriginal(cx, self, f, data_);
  if (serializable_) putCopy(cx, self, f, data_);
  return true;
}

// public function setDataHandler(format:String, handler:Function, serializable:Boolean = true):Boolean {
//   checkAccess(Access.Write);
//   if (format == null || handler == null) { if (strict) throw new TypeError(2007, ...); return false; }
//   if (isSystemFormat(format) && !isKnownSystemFormat(format)) return false;
//   checkWritable();
//   _handlers[format] = {handler: handler, serializable: serializable};
//   return true;
// }
bool Clipboard_setDataHandler(Clipboard self, String* format_, FunctionObject* handler_, bool serializable_,
                              MethodEnv* env) {
  AotBody cx(env);
  checkAccess(cx, self, Access::Write);
  bool strict = swfVersionOf(env) > 9;
  if (!format_ || !handler_) {
    if (strict) failNull(env, format_ ? "handler" : "format");
    return false;
  }
  std::string f = utf8String(format_);
  if (isSystemFormat(f) && (nativeKind(f) == Native::None || nativeKind(f) == Native::FilePromises)) return false;
  checkWritable(self, env);
  ScriptValue record = cx.newObject();
  cx.set(record, "handler"_name, handler_);
  cx.set(record, "serializable"_name, serializable_);
  topOf(env)->setPublicProperty(handlers(cx, self), format_, record);
  return true;
}

// public function getData(format:String, transferMode:String = "originalPreferred"):Object {
//   checkAccess(Access.Read);
//   if (format == null) { if (strict) throw new TypeError(2007, "format"); return null; }
//   checkReadable();
//   runHandler(format);
//   if (isSystemFormat(format)) { var native:Object = fetchSystem(format); if (native) return native; }
//   switch (transferMode) { ... the original, the copy, or one failing over to the other }
// }
ScriptValue Clipboard_getData(Clipboard self, String* format_, String* transferMode_, MethodEnv* env) {
  AotBody cx(env);
  checkAccess(cx, self, Access::Read);
  if (!format_) {
    if (swfVersionOf(env) > 9) failNull(env, "format");
    return kNullObjectValue;
  }
  std::string f = utf8String(format_);
  checkReadable(self, env);
  runHandler(cx, self, f);
  // A system format's native data, when it converts to true.
  if (isSystemFormat(f)) {
    ScriptValue native = fetchSystem(self, f, env);
    if (valueToBoolean(native)) return native;
  }
  std::string mode = transferMode_ ? utf8String(transferMode_) : "originalPreferred";
  if (mode == "originalPreferred") {
    ScriptValue original = getOriginal(cx, self, f);
    return isUndefinedValue(original) ? getCopy(cx, self, f) : original;
  }
  if (mode == "originalOnly") return getOriginal(cx, self, f);
  if (mode == "clonePreferred") {
    ScriptValue copy = getCopy(cx, self, f);
    if (!isNullValue(copy)) return copy;
    ScriptValue original = getOriginal(cx, self, f);
    return isUndefinedValue(original) ? kNullObjectValue : original;
  }
  if (mode == "cloneOnly") return getCopy(cx, self, f);
  failWithMessage(env, BuiltinClass::Error, cx.concat({"Illegal value for transferMode: "_str, transferMode_}));
}

// public function hasFormat(format:String):Boolean {
//   checkAccess(Access.Any);
//   return format != null && formats.indexOf(format) >= 0;
// }
bool Clipboard_hasFormat(Clipboard self, String* format_, MethodEnv* env) {
  AotBody cx(env);
  checkAccess(cx, self, Access::Any);
  if (!format_) return false;
  std::string f = utf8String(format_);
  for (const std::string& held : self->platform().formats()) {
    if (held == f) return true;
  }
  return false;
}

// public function ClipboardFormats() {}
void ClipboardFormats_ctor(ClipboardFormats, MethodEnv*) {}
// public function ClipboardTransferMode() {}
void ClipboardTransferMode_ctor(ClipboardTransferMode, MethodEnv*) {}

// ---- natives ----

ArrayObject* Clipboard_get_formats(ClipboardObject* self, MethodEnv* env) {
  ClassClosure* array = env->toplevel()->builtinClass(builtinClassIndex(BuiltinClass::Array));
  ScriptValue argv[1] = {objectToValue(array)};
  auto* list = static_cast<ArrayObject*>(valueObject(array->construct(0, argv)));
  uint32_t i = 0;
  for (const std::string& f : self->platform().formats()) list->setByIndex(i++, stringToValue(fromUtf8(env, f)));
  return list;
}

void Clipboard_clear(ClipboardObject* self, MethodEnv* env) {
  AotBody cx(env);
  Clipboard clipboard(self);
  checkAccess(cx, clipboard, Access::Write);
  checkWritable(self, env);
  self->platform().clear();
  clipboard._references(cx.newObject());
}

void Clipboard_clearData(ClipboardObject* self, String* format_, MethodEnv* env) {
  AotBody cx(env);
  checkAccess(cx, Clipboard(self), Access::Write);
  if (!format_) failNull(env, "format");
  checkWritable(self, env);
  self->platform().clearData(utf8String(format_));
}

bool Clipboard_get_supportsFilePromise(ClipboardObject*, MethodEnv*) { return false; }

}  // namespace qz::abc_apilib

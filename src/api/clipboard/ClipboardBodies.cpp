// The compiled bodies and natives of pryle.desktop:Clipboard over its
// platform store: the format map (text, HTML and URL as text, RTF as bytes;
// bitmaps and file lists are accepted and dropped, as the device does), the
// application formats' originals and serialised copies, deferred handlers
// and the transfer modes.
#include "api/clipboard/ClipboardObject.h"

#include <string>

#include "apilib/Clipboard.h"
#include "apilib/clipboard_formats_script.h"
#include "apilib_block.h"
#include "display/api/TextEditQueries.h"
#include "display/events/EventMethods.h"
#include "display/events/KeyDispatch.h"
#include "display/events/NativeClass.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/api/ApiScripts.h"
#include "player/security/SecurityContext.h"
#include "memory/base/SandboxPolicy.h"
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

// Gives scripts a clipboard whose data lives in a platform store, with the original script objects
// kept beside it in a map on the object. Writes pass the permission checks, then split by format
// name: system formats are converted to text or bytes, and other formats keep the original value
// and, on request, a serialised copy. Reads pass their own checks, run a deferred handler for the
// format if one is set, try the system data, and then follow the transfer mode to choose between
// original and copy. Deferred handlers store through the same helpers as direct writes.
ClipboardObject::ClipboardObject(DispatchTable* table, ScriptObject* delegate)
    : EventDispatcherObject(table, delegate), platform_(std::make_unique<clipboard::PlatformClipboard>(true)) {}

ClipboardObject::~ClipboardObject() = default;

namespace {

// The general clipboard's text, for the edit menu's paste entry.
bool generalClipboardHasText() { return clipboard::systemTextClipboard()->hasText(); }

// Its constructor runs during static initialisation, so the edit menu's probe is set without any
// clipboard object having been made.
struct ProbeInstaller {
  ProbeInstaller() { setClipboardTextProbe(&generalClipboardHasText); }
} gProbe;

}  // namespace

}  // namespace qz

namespace qz::abc_apilib {

namespace {

using clipboard::PlatformClipboard;

// A null string becomes an empty one. The length is passed explicitly, so a zero character inside
// the text does not cut it short.
std::string utf8(String* s) {
  if (!s) return {};
  Utf8StringCopy copy(s);
  return std::string(copy.c_str(), size_t(copy.length()));
}

String* fromUtf8(MethodEnv* env, const std::string& text) {
  return env->core()->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
}

PlayerToplevel* topOf(MethodEnv* env) { return static_cast<PlayerToplevel*>(env->toplevel()); }

// Marked noreturn, and callers lean on it: they go on to use a pointer right after the branch that
// fails when it is null.
[[noreturn]] void fail(MethodEnv* env, BuiltinClass cls, int32_t id, std::initializer_list<String*> args = {}) {
  topOf(env)->throwPlayerError(cls, id, args);
}

// The compiled half's errors: the message as given and error id 0.
[[noreturn]] void failWithMessage(MethodEnv* env, BuiltinClass cls, const std::string& message) {
  ClassClosure* c = env->toplevel()->builtinClass(builtinClassIndex(cls));
  // The class is the receiver in slot 0, so construct counts two arguments, the message and the
  // id.
  ScriptValue argv[3] = {objectToValue(c), stringToValue(fromUtf8(env, message)), intToValue(0)};
  env->core()->throwValue(c->construct(2, argv));
}

// The calling code's own version comes first, then the player's. With neither, 10 is used, which
// puts the caller on the strict side of the "> 9" tests, where a null argument throws instead of
// returning false.
int32_t swfVersionOf(MethodEnv* env) {
  SecurityContext* context = topOf(env)->callerSecurityContext();
  if (context) return context->swfVersion();
  PlayerVmCore* core = topOf(env)->playerCore();
  Player* player = core ? core->player() : nullptr;
  return player ? player->effectiveSwfVersion() : 10;
}

// A dead clipboard is reported before any permission question. With both flags false only that
// first test applies, as in hasFormat. Writing is also let through while a handler's result is
// being stored.
void checkAccess(ClipboardObject* self, MethodEnv* env, bool read, bool write) {
  PlatformClipboard& p = self->platform();
  if (!p.alive()) failWithMessage(env, BuiltinClass::IllegalOperationError, "Attempt to access a dead clipboard");
  if (read && !p.canRead()) {
    failWithMessage(env, BuiltinClass::SecurityError, "Reading from clipboard not permitted in this context");
  }
  if (write && !p.canWrite() && !self->handlerStoringData) {
    failWithMessage(env, BuiltinClass::SecurityError, "Writing to clipboard not permitted in this context");
  }
}

// The general clipboard is read only while a paste is dispatched, or by application content.
void checkReadable(ClipboardObject* self, MethodEnv* env) {
  // A private clipboard needs no further permission. The general one is refused when there is no
  // calling context to judge by and no paste is under way.
  if (self->platform().isPrivate() || events::KeyDispatch::pasteInProgress()) return;
  SecurityContext* context = topOf(env)->callerSecurityContext();
  if (context && context->isApplicationContent()) return;
  fail(env, BuiltinClass::SecurityError, 2179);
}

// It is written by application content, content trusted locally, or a handler storing its data.
void checkWritable(ClipboardObject* self, MethodEnv* env) {
  if (self->platform().isPrivate() || self->handlerStoringData) return;
  SecurityContext* context = topOf(env)->callerSecurityContext();
  // A missing context counts as not permitted, so the write ends in the error below.
  if (context && (context->isApplicationContent() || context->sandboxType() == int32_t(SandboxKind::LocalTrusted))) {
    return;
  }
  fail(env, BuiltinClass::SecurityError, 2191);
}

// Searching backwards from position 0 can match only at the start, so a long string is not scanned
// to its end.
bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }
// These prefixes are reserved: a name that starts with one but is not in the map is refused by
// setData with false and is not kept as an application format.
bool isSystemFormat(const std::string& f) { return startsWith(f, "pryle:") || startsWith(f, "zul:"); }

enum class Native { Text, Bytes, Dropped, None };

// How the format map stores a system format.
Native nativeKind(const std::string& f) {
  if (f == clipboard::kTextFormat || f == clipboard::kHtmlFormat || f == clipboard::kUrlFormat) return Native::Text;
  if (f == clipboard::kRtfFormat) return Native::Bytes;
  // Dropped is kept apart from None so that storeSystem reports success for these formats, though
  // nothing is stored and a later fetch gives null.
  if (f == "zul:bitmap" || f == "zul:file list" || f == "zul:file promise list") return Native::Dropped;
  return Native::None;
}

ScriptObject* newObject(MethodEnv* env) {
  ClassClosure* c = env->toplevel()->builtinClass(builtinClassIndex(BuiltinClass::Object));
  ScriptValue argv[1] = {objectToValue(c)};
  return valueObject(c->construct(0, argv));
}

ScriptValue callMethod(MethodEnv* env, ScriptValue o, const char* name, std::initializer_list<ScriptValue> args) {
  PlayerToplevel* top = topOf(env);
  Multiname m(env->core()->publicNamespaceForCurrentApi(), env->core()->internLatin1Chars(name));
  // Room for the receiver and at most three arguments; a longer list would write past the end.
  // With one argument argv[1] is filled and argc is 1.
  ScriptValue argv[4] = {o};
  int32_t argc = 0;
  for (ScriptValue a : args) argv[++argc] = a;
  return top->callProperty(o, &m, argc, argv, top->dispatchTableOf(o));
}

// Copies from the first byte up to the length and pays no heed to the read position, which putCopy
// needs because writing has moved it to the end.
std::string bytesOf(ByteArrayObject* b) {
  const ByteArrayCore& core = b->core();
  return std::string(reinterpret_cast<const char*>(core.bytes()), core.length());
}

ByteArrayObject* byteArrayOf(MethodEnv* env, const std::string& bytes) {
  ByteArrayObject* b = ByteArrayClass::newByteArray(env->toplevel());
  if (!bytes.empty()) b->core().write(bytes.data(), uint32_t(bytes.size()));
  // Writing leaves the position after the last byte. It goes back to 0 so that readObject, or a
  // script that gets the array, starts at the beginning.
  b->core().setPosition(0);
  return b;
}

// Stores `data` under the system format `f`; false for a format the map does not know.
bool storeSystem(ClipboardObject* self, const std::string& f, ScriptValue data, MethodEnv* env) {
  switch (nativeKind(f)) {
    case Native::Text:
      self->platform().put(f, utf8(valueToString(env->core(), data)));
      return true;
    case Native::Bytes: {
      ByteArrayObject* bytes = ByteArrayObject::ofValue(data);
      if (!bytes) {
        // This throws, so bytes is not null at the copy below.
        fail(env, BuiltinClass::TypeError, 1034,
             {valueToString(env->core(), data), env->core()->internLatin1Chars("pryle.utils.ByteArray")});
      }
      self->platform().put(f, bytesOf(bytes));
      return true;
    }
    case Native::Dropped:
      return true;
    case Native::None:
      return false;
  }
  return false;
}

// The native data of system format `f` as a script value: text as a String, RTF as a ByteArray; null when absent.
ScriptValue fetchSystem(ClipboardObject* self, const std::string& f, MethodEnv* env) {
  switch (nativeKind(f)) {
    case Native::Text:
      // Plain text is taken from get() without asking has(). An empty string converts to false in
      // getData, which then goes on to the transfer mode.
      if (f == clipboard::kTextFormat) return stringToValue(fromUtf8(env, self->platform().get(f)));
      return self->platform().has(f) ? stringToValue(fromUtf8(env, self->platform().get(f))) : kNullObjectValue;
    case Native::Bytes:
      return self->platform().has(f) ? objectToValue(byteArrayOf(env, self->platform().get(f))) : kNullObjectValue;
    default:
      return kNullObjectValue;
  }
}

// Makes and stores a new map when the slot holds none, so a property set on the result is found
// again by the next call.
ScriptObject* references(ClipboardObject* self, MethodEnv* env) {
  ScriptValue map = Clipboard_::get__references(self);
  if (isObjectValue(map) && !isNullValue(map)) return valueObject(map);
  ScriptObject* made = newObject(env);
  Clipboard_::set__references(self, objectToValue(made));
  return made;
}

ScriptObject* handlers(ClipboardObject* self, MethodEnv* env) {
  ScriptValue map = Clipboard_::get__handlers(self);
  if (isObjectValue(map) && !isNullValue(map)) return valueObject(map);
  ScriptObject* made = newObject(env);
  Clipboard_::set__handlers(self, objectToValue(made));
  return made;
}

// The value goes into the script map under a prefixed name, and the platform store is told of that
// name. Both steps are needed, because getOriginal asks the store first and reads the map only if
// the store holds the name.
void putOriginal(ClipboardObject* self, const std::string& f, ScriptValue data, MethodEnv* env) {
  std::string name = clipboard::kReferencePrefix + f;
  topOf(env)->setPublicProperty(objectToValue(references(self, env)), fromUtf8(env, name), data);
  self->platform().noteReference(name);
}

ScriptValue getOriginal(ClipboardObject* self, const std::string& f, MethodEnv* env) {
  std::string name = clipboard::kReferencePrefix + f;
  // Undefined stands for "no original held", and getData tests for exactly that to fall back to
  // the copy or to null.
  if (!self->platform().holdsReference(name)) return kUndefinedValue;
  return topOf(env)->getPublicProperty(objectToValue(references(self, env)), fromUtf8(env, name));
}

// The AMF3 copy: written with ByteArray.writeObject, read back with readObject (null when there is none).
void putCopy(ClipboardObject* self, const std::string& f, ScriptValue data, MethodEnv* env) {
  ByteArrayObject* bytes = ByteArrayClass::newByteArray(env->toplevel());
  callMethod(env, objectToValue(bytes), "writeObject", {data});
  self->platform().put(clipboard::kSerializationPrefix + f, bytesOf(bytes));
}

ScriptValue getCopy(ClipboardObject* self, const std::string& f, MethodEnv* env) {
  std::string name = clipboard::kSerializationPrefix + f;
  if (!self->platform().has(name)) return kNullObjectValue;
  // The stored bytes are decoded anew on each read, so a script that changes the object it
  // received does not change the clipboard's copy.
  ByteArrayObject* bytes = byteArrayOf(env, self->platform().get(name));
  return callMethod(env, objectToValue(bytes), "readObject", {});
}

// A deferred handler of `f`, run before each read of it: its result is stored as setData would.
void runHandler(ClipboardObject* self, const std::string& f, MethodEnv* env) {
  ScriptValue entry = topOf(env)->getPublicProperty(objectToValue(handlers(self, env)), fromUtf8(env, f));
  if (!isObjectValue(entry) || isNullValue(entry)) return;
  ScriptObject* record = valueObject(entry);
  ScriptValue handler = topOf(env)->getPublicProperty(objectToValue(record), env->core()->internLatin1Chars("handler"));
  bool serializable = valueToBoolean(
      topOf(env)->getPublicProperty(objectToValue(record), env->core()->internLatin1Chars("serializable")));
  FunctionObject* fn = isObjectValue(handler) && !isNullValue(handler) ? valueObject(handler)->asFunctionObject() : nullptr;
  if (!fn) return;
  // A handler's error is its own: the read goes on with what the clipboard holds.
  guardScript(
      env->core(), kTryFrameNative,
      [&] {
        // Only the null receiver is passed; the handler gets no arguments.
        ScriptValue argv[1] = {kNullObjectValue};
        ScriptValue data = fn->call(0, argv);
        // A handler that yields nothing leaves the stored data alone, so the read may return an
        // earlier value.
        if (isNullValue(data) || isUndefinedValue(data)) return;
        bool before = self->handlerStoringData;
        self->handlerStoringData = true;
        // The same split as in setData: a system format gets converted data only, and the
        // serializable flag matters just for application formats.
        if (isSystemFormat(f)) {
          storeSystem(self, f, data, env);
        } else {
          putOriginal(self, f, data, env);
          if (serializable) putCopy(self, f, data, env);
        }
        self->handlerStoringData = before;
      },
      [&](ThrownValue*) {});
}

}  // namespace

void Clipboard_ctor(ClipboardObject* self, MethodEnv* env) {
  AotFrame frame(env);
  Clipboard_::Clipboard_initFields(self);
  events::EventMethods<events::EventDispatcherObject>::ctor(self, nullptr, builtins::superConstructorEnv(env));
  // The maps are set after the field initialiser and the parent constructor have run, so neither
  // can overwrite them.
  Clipboard_::set__references(self, objectToValue(newObject(env)));
  Clipboard_::set__handlers(self, objectToValue(newObject(env)));
}

// Each call builds a new array, so a script that edits the result does not touch the store.
ArrayObject* Clipboard_get_formats(ClipboardObject* self, MethodEnv* env) {
  ClassClosure* array = env->toplevel()->builtinClass(builtinClassIndex(BuiltinClass::Array));
  ScriptValue argv[1] = {objectToValue(array)};
  auto* list = static_cast<ArrayObject*>(valueObject(array->construct(0, argv)));
  uint32_t i = 0;
  for (const std::string& f : self->platform().formats()) list->setByIndex(i++, stringToValue(fromUtf8(env, f)));
  return list;
}

void Clipboard_clear(ClipboardObject* self, MethodEnv* env) {
  checkAccess(self, env, false, true);
  checkWritable(self, env);
  self->platform().clear();
  // The originals go by replacing the whole map. Handlers are left registered, so a later getData
  // can still fill a format again.
  Clipboard_::set__references(self, objectToValue(newObject(env)));
}

void Clipboard_clearData(ClipboardObject* self, String* format_, MethodEnv* env) {
  checkAccess(self, env, false, true);
  // A null format throws here for every content version, whereas setData, setDataHandler and
  // getData tell old content from new.
  if (!format_) fail(env, BuiltinClass::TypeError, 2007, {env->core()->internLatin1Chars("format")});
  checkWritable(self, env);
  self->platform().clearData(utf8(format_));
}

bool Clipboard_setData(ClipboardObject* self, String* format_, ScriptValue data_, bool serializable_, MethodEnv* env) {
  AotFrame frame(env);
  checkAccess(self, env, false, true);
  // Content of version 10 and up gets an error for a null argument; version 9 and below gets a
  // plain false and nothing is stored.
  bool strict = swfVersionOf(env) > 9;
  if (!format_) {
    if (strict) fail(env, BuiltinClass::TypeError, 2007, {env->core()->internLatin1Chars("format")});
    return false;
  }
  if (isNullValue(data_) || isUndefinedValue(data_)) {
    if (strict) fail(env, BuiltinClass::TypeError, 2007, {env->core()->internLatin1Chars("data")});
    return false;
  }
  std::string f = utf8(format_);
  checkWritable(self, env);
  // System formats end here, with the result telling whether the map knows the name. They get no
  // original and no serialised copy, whatever serializable_ says.
  if (isSystemFormat(f)) return storeSystem(self, f, data_, env);
  putOriginal(self, f, data_, env);
  if (serializable_) putCopy(self, f, data_, env);
  return true;
}

bool Clipboard_setDataHandler(ClipboardObject* self, String* format_, FunctionObject* handler_, bool serializable_,
                              MethodEnv* env) {
  AotFrame frame(env);
  checkAccess(self, env, false, true);
  bool strict = swfVersionOf(env) > 9;
  if (!format_ || !handler_) {
    // When both arguments are null the error names "format", the first one tested.
    if (strict) fail(env, BuiltinClass::TypeError, 2007, {env->core()->internLatin1Chars(format_ ? "handler" : "format")});
    return false;
  }
  std::string f = utf8(format_);
  // Refused here because a handler's result for such a name could not be stored by storeSystem.
  if (isSystemFormat(f) && nativeKind(f) == Native::None) return false;
  checkWritable(self, env);
  // Handler and flag travel together in one plain object, so that setting a handler again for the
  // same format replaces both.
  ScriptObject* record = newObject(env);
  topOf(env)->setPublicProperty(objectToValue(record), env->core()->internLatin1Chars("handler"), objectToValue(handler_));
  topOf(env)->setPublicProperty(objectToValue(record), env->core()->internLatin1Chars("serializable"),
                                booleanToValue(serializable_));
  topOf(env)->setPublicProperty(objectToValue(handlers(self, env)), format_, objectToValue(record));
  return true;
}

ScriptValue Clipboard_getData(ClipboardObject* self, String* format_, String* transferMode_, MethodEnv* env) {
  AotFrame frame(env);
  checkAccess(self, env, true, false);
  if (!format_) {
    if (swfVersionOf(env) > 9) fail(env, BuiltinClass::TypeError, 2007, {env->core()->internLatin1Chars("format")});
    return kNullObjectValue;
  }
  std::string f = utf8(format_);
  // Permission comes before the handler, so a refused read does not run script. The handler in
  // turn comes before the lookups, which then see what it stored.
  checkReadable(self, env);
  runHandler(self, f, env);
  // A system format's native data, when it converts to true.
  if (isSystemFormat(f)) {
    ScriptValue native = fetchSystem(self, f, env);
    // An empty string is false and falls through to the transfer mode, while a ByteArray is an
    // object and is returned even when it has no bytes.
    if (valueToBoolean(native)) return native;
  }
  std::string mode = transferMode_ ? utf8(transferMode_) : "originalPreferred";
  if (mode == "originalPreferred") {
    ScriptValue original = getOriginal(self, f, env);
    return isUndefinedValue(original) ? getCopy(self, f, env) : original;
  }
  // With no original held this yields undefined, while the other three modes turn absence into
  // null.
  if (mode == "originalOnly") return getOriginal(self, f, env);
  if (mode == "clonePreferred") {
    ScriptValue copy = getCopy(self, f, env);
    if (!isNullValue(copy)) return copy;
    ScriptValue original = getOriginal(self, f, env);
    return isUndefinedValue(original) ? kNullObjectValue : original;
  }
  if (mode == "cloneOnly") return getCopy(self, f, env);
  // An unknown mode is noticed only this late: a system format with usable native data has already
  // returned above, whatever the mode says. The call throws, so no return follows.
  failWithMessage(env, BuiltinClass::Error, "Illegal value for transferMode: " + mode);
}

bool Clipboard_hasFormat(ClipboardObject* self, String* format_, MethodEnv* env) {
  AotFrame frame(env);
  checkAccess(self, env, false, false);
  if (!format_) return false;
  std::string f = utf8(format_);
  for (const std::string& held : self->platform().formats()) {
    if (held == f) return true;
  }
  return false;
}

bool Clipboard_get_supportsFilePromise(ClipboardObject*, MethodEnv*) { return false; }

void clipboard_formats_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  ClassClosure* object = builtinBaseClass(env, BuiltinClass::Object);
  // The numbers 0 and 1 pick the script's two classes in turn, both with Object as their only
  // base.
  defineApiClass(self, env, kClass_ClipboardFormats, 0, {object});
  defineApiClass(self, env, kClass_ClipboardTransferMode, 1, {object});
}

void ClipboardFormats_ctor(ScriptObject*, MethodEnv* env) { AotFrame frame(env); }
void ClipboardTransferMode_ctor(ScriptObject*, MethodEnv* env) { AotFrame frame(env); }

}  // namespace qz::abc_apilib

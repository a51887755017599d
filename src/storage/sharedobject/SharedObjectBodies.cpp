// The compiled bodies and natives of pryle.net:SharedObject and
// SharedObjectFlushStatus (shared_object.as). getLocal finds the open
// shared object of a name or makes one and loads its file, getRemote the
// same for a server's shared object; the instance methods go through the
// dispatcher `invoke`, by the class's method numbers, to the native part
// (SharedObjectObject.h).
#include <string>
#include <vector>

#include "apilib/SharedObject.h"
#include "apilib/SharedObjectFlushStatus.h"
#include "apilib_classes.h"
#include "net/connection/NetConnectionClasses.h"
#include "storage/sharedobject/RemoteSharedObject.h"
#include "vm/core/ThrowError.h"
#include "vm/abc/ClassTable.h"
#include "memory/heap/PageHeap.h"
#include "memory/heap/PlayerGlobals.h"
#include "storage/sharedobject/LocalSharedObject.h"
#include "storage/sharedobject/SharedObjectFolders.h"
#include "storage/sharedobject/SharedObjectObject.h"
#include "storage/sharedobject/SharedObjectPaths.h"
#include "storage/sharedobject/SharedObjectRegistry.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/legacy/LegacyRuntime.h"
#include "security/AppUrls.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "display/events/LegacyBridgeObject.h"
#include "storage/filesystem/FileSystem.h"
#include "storage/filesystem/PlayerFileSystems.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotSupport.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/Toplevel.h"

namespace qz::abc_apilib {

using namespace as;

namespace {

PlayerToplevel* topOf(MethodEnv* env) { return static_cast<PlayerToplevel*>(env->toplevel()); }

Player* playerOf(MethodEnv* env) {
  PlayerVmCore* core = topOf(env)->playerCore();
  return core ? core->player() : nullptr;
}

String* latin1(MethodEnv* env, const char* text) { return env->core()->internLatin1Chars(text); }

[[noreturn]] void failNull(MethodEnv* env, const char* parameter) {
  topOf(env)->throwPlayerError(ErrorId::NullParameter, {latin1(env, parameter)});
}

// The open shared object that the core's method `findMethod` names for the
// request args[1..count), else a new one whose core `makeMethod` sets up
// (args[0] then holds the new core); null when neither is had.
SharedObjectObject* openOrMake(::qz::SharedObjectClass* self, legacy::LegacyRuntime* rt, SharedObjectRegistry* registry,
                               uint32_t findMethod, uint32_t makeMethod, legacy::LegacyValue* args, int32_t count) {
  const legacy::LegacyValue found =
      callLegacyWithContext(*rt, &legacySharedObjectNatives, nullptr, nullptr, findMethod, args + 1, count - 1);
  if (legacy::LegacyObject* core = legacy::legacyObjectOf(found)) {
    for (SharedObjectObject* open : registry->entries()) {
      if (open->legacyCore() == core) return open;
    }
  }
  ScriptValue argv[1] = {objectToValue(self)};
  SharedObject made(valueObject(self->construct(0, argv)));
  made._objectEncoding(SharedObjectClass(self)._defaultObjectEncoding());
  if (!made->makeCore()) return nullptr;
  args[0] = rt->fromObject(made->legacyCore());
  const legacy::LegacyValue created =
      callLegacyWithContext(*rt, &legacySharedObjectNatives, made->legacyCore(), made, makeMethod, args, count);
  if (created != legacy::kLegacyTrue) return nullptr;
  return made;
}

}  // namespace

// public function SharedObject() { super(); }
void SharedObject_ctor(SharedObject self, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self);
}

void SharedObjectFlushStatus_ctor(SharedObjectFlushStatus, MethodEnv*) {}

// public static native function getLocal(name:String, localPath:String = null, secure:Boolean = false):SharedObject
// The legacy core finds the open shared object of the name (method 202) or
// makes the new one's identity, paths and data (method 302).
SharedObjectObject* SharedObject_static_getLocal(::qz::SharedObjectClass* self, String* name_, String* localPath_,
                                                 bool secure_, MethodEnv* env) {
  // 1. A name is required.
  if (!name_) failNull(env, "name");
  Player* player = playerOf(env);
  SecurityContext* context = topOf(env)->callerSecurityContext();
  // 2. Content that may not use the network may not keep shared objects.
  if (player && player->allowNetworkingMode() == 2) {
    topOf(env)->throwPlayerError(ErrorId::NetworkingNotAllowed,
                                 {latin1(env, context ? context->url().c_str() : ""), latin1(env, "SharedObject.getLocal"),
                                  latin1(env, "none")});
  }
  legacy::LegacyRuntime* rt = player ? player->legacyRuntime() : nullptr;
  SharedObjectRegistry* registry = SharedObjectRegistry::of(player);
  SharedObjectObject* result = nullptr;
  if (rt && registry) {
    ensureSharedObjectNatives();
    // The scopes end before a refusal raises its error.
    CurrentSecurityContextScope scope(player, context);
    rt->maybeCollect();
    legacy::LegacyRuntime::EntryScope entry(*rt);
    legacy::LegacyRuntime::ContextScope legacyScope(*rt, context);
    legacy::LegacyValue args[4] = {legacy::kLegacyUndefined, rt->string(utf8String(name_)),
                                   localPath_ ? rt->string(utf8String(localPath_)) : legacy::kLegacyNull,
                                   legacy::legacyBooleanWord(secure_)};
    // 3. The open one of that name, else 4. a new one on a new core, its file loaded.
    result = openOrMake(self, rt, registry, 202, 302, args, 4);
  }
  if (!result) topOf(env)->throwPlayerError(ErrorId::SharedObjectNotCreated);
  return result;
}

// public static native function getRemote(name:String, remotePath:String = null, persistence:Object = false,
//                                         secure:Boolean = false):SharedObject
// As getLocal, by the core's methods 203 (the open one) and 303 (a new one).
SharedObjectObject* SharedObject_static_getRemote(::qz::SharedObjectClass* self, String* name_, String* remotePath_,
                                                  ScriptValue persistence_, bool secure_, MethodEnv* env) {
  if (!name_) failNull(env, "name");
  Player* player = playerOf(env);
  SecurityContext* context = topOf(env)->callerSecurityContext();
  if (player && player->allowNetworkingMode() == 2) {
    topOf(env)->throwPlayerError(ErrorId::NetworkingNotAllowed,
                                 {latin1(env, context ? context->url().c_str() : ""), latin1(env, "SharedObject.getRemote"),
                                  latin1(env, "none")});
  }
  if (!isBooleanValue(persistence_) && !isStringValue(persistence_) && !isNullValue(persistence_)) {
    topOf(env)->throwPlayerError(ErrorId::ParameterWrongType, {latin1(env, "2"), latin1(env, "String or Boolean")});
  }
  legacy::LegacyRuntime* rt = player ? player->legacyRuntime() : nullptr;
  SharedObjectRegistry* registry = SharedObjectRegistry::of(player);
  SharedObjectObject* result = nullptr;
  if (rt && registry) {
    ensureSharedObjectNatives();
    CurrentSecurityContextScope scope(player, context);
    rt->maybeCollect();
    legacy::LegacyRuntime::EntryScope entry(*rt);
    legacy::LegacyRuntime::ContextScope legacyScope(*rt, context);
    const legacy::LegacyValue persistence = isStringValue(persistence_)
                                                ? rt->string(utf8String(valueString(persistence_)))
                                                : isBooleanValue(persistence_)
                                                      ? legacy::legacyBooleanWord(persistence_ == kTrueValue)
                                                      : legacy::kLegacyNull;
    legacy::LegacyValue args[5] = {legacy::kLegacyUndefined, rt->string(utf8String(name_)),
                                   remotePath_ ? rt->string(utf8String(remotePath_)) : legacy::kLegacyNull, persistence,
                                   legacy::legacyBooleanWord(secure_)};
    // 3. The open one of that name and server, else 4. a new one on a new core.
    result = openOrMake(self, rt, registry, 203, 303, args, 5);
  }
  if (!result) topOf(env)->throwPlayerError(ErrorId::SharedObjectNotCreated);
  return result;
}

// The folder-wide operations are the legacy class's methods 206 and 207,
// called on the global SharedObject under the caller's context; an answer
// that is no number means the feature is not available.
namespace {

int32_t folderOperation(const char* method, String* url_, MethodEnv* env) {
  if (!url_) failNull(env, "url");
  Player* player = playerOf(env);
  legacy::LegacyRuntime* rt = player ? player->legacyRuntime() : nullptr;
  if (!rt) topOf(env)->throwPlayerError(ErrorId::FeatureNotAvailableNow);
  // The methods go on the SharedObject class of the caller's own domain.
  legacy::LegacyRuntime::ContextScope scope(*rt, topOf(env)->callerSecurityContext());
  installSharedObjectClassMethods(*rt);
  legacy::LegacyRuntime::EntryScope entry(*rt);
  legacy::LegacyValue cls = legacy::kLegacyUndefined;
  legacy::LegacyValue args[1] = {rt->string(utf8String(url_))};
  legacy::LegacyValue result = legacy::kLegacyUndefined;
  if (rt->getMemberByCString(rt->global(), "SharedObject", &cls)) result = rt->callMethod(cls, method, args, 1);
  if (!legacy::legacyIsNumber(result)) topOf(env)->throwPlayerError(ErrorId::FeatureNotAvailableNow);
  return rt->toInt(result);
}

}  // namespace

// public static native function deleteAll(url:String):int
// The files of the domain go; the answer is the disk they still take.
int32_t SharedObject_static_deleteAll(::qz::SharedObjectClass*, String* url_, MethodEnv* env) {
  return folderOperation("deleteAll", url_, env);
}

// public static native function getDiskUsage(url:String):int
int32_t SharedObject_static_getDiskUsage(::qz::SharedObjectClass*, String* url_, MethodEnv* env) {
  return folderOperation("getDiskUsage", url_, env);
}

// public static function get defaultObjectEncoding():uint { return _defaultObjectEncoding; }
uint32_t SharedObject_static_get_defaultObjectEncoding(::qz::SharedObjectClass* self, MethodEnv*) {
  return SharedObjectClass(self)._defaultObjectEncoding();
}

// public static function set defaultObjectEncoding(value:uint):void { _defaultObjectEncoding = value; }
void SharedObject_static_set_defaultObjectEncoding(::qz::SharedObjectClass* self, uint32_t value_, MethodEnv*) {
  SharedObjectClass(self)._defaultObjectEncoding(value_);
}

// public static function get preventBackup():Boolean { return preventBackupImpl; }
bool SharedObject_static_get_preventBackup(::qz::SharedObjectClass* self, MethodEnv*) {
  return SharedObjectClass(self).preventBackupImpl();
}

// public static function set preventBackup(value:Boolean):void { preventBackupImpl = value; }
void SharedObject_static_set_preventBackup(::qz::SharedObjectClass* self, bool value_, MethodEnv*) {
  SharedObjectClass(self).preventBackupImpl(value_);
}

// Backup exclusion: from API version 29 on, the marks of the two
// "#SharedObjects" folders (the application's storage folder's and the
// storage base's), each only where the folder exists.
namespace {

constexpr int32_t kBackupExclusionApiVersion = 29;

std::vector<std::string> sharedObjectFolders(Player* player) {
  std::vector<std::string> folders;
  if (!player) return folders;
  if (!player->applicationFolders().storage.empty()) folders.push_back(player->applicationFolders().storage + "/#SharedObjects");
  if (const PlayerGlobals* globals = player->globals(); globals && !globals->storageBase.empty()) {
    folders.push_back(globals->storageBase + "/#SharedObjects");
  }
  return folders;
}

bool backupExclusionApplies(MethodEnv* env) {
  PlayerVmCore* core = topOf(env)->playerCore();
  return core && core->apiVersion() >= kBackupExclusionApiVersion;
}

}  // namespace

bool SharedObject_static_get_preventBackupImpl(::qz::SharedObjectClass* self, MethodEnv* env) {
  if (!backupExclusionApplies(env)) return false;
  Player* player = playerOf(env);
  storage::PlayerFileSystems* files = storage::PlayerFileSystems::of(player);
  const bool stored = SharedObjectClass(self)._preventBackup();
  if (!files) return stored;
  storage::FileSystem& fs = *files->platformServices();
  bool all = true;
  for (const std::string& folder : sharedObjectFolders(player)) {
    all = all && (fs.isDirectory(folder) ? fs.isExcludedFromBackup(folder) : stored);
  }
  return all;
}

void SharedObject_static_set_preventBackupImpl(::qz::SharedObjectClass* self, bool value_, MethodEnv* env) {
  SharedObjectClass(self)._preventBackup(value_);
  if (!backupExclusionApplies(env)) return;
  Player* player = playerOf(env);
  storage::PlayerFileSystems* files = storage::PlayerFileSystems::of(player);
  if (!files) return;
  storage::FileSystem& fs = *files->platformServices();
  for (const std::string& folder : sharedObjectFolders(player)) {
    if (fs.isDirectory(folder)) (void)fs.setExcludedFromBackup(folder, value_);
  }
}

// public function get data():Object { return _data; }
ScriptValue SharedObject_get_data(SharedObject self, MethodEnv*) { return self._data(); }

// public function connect(myConnection:NetConnection, params:String = null):void {
//   if (!Boolean(invoke(kConnect, myConnection, params))) throw new Error(2139);
// }
// The connection reaches the core as the AS1/AS2 object its core is bound to.
void SharedObject_connect(SharedObject self, NetConnection myConnection_, String* params_, MethodEnv* env) {
  AotBody cx(env);
  const ScriptValue connection = cx.box(myConnection_);
  auto* nc = isObjectValue(connection) && !isNullValue(connection)
                 ? dynamic_cast<net::NetConnectionObject*>(valueObject(connection))
                 : nullptr;
  legacy::LegacyObject* bound = nc ? nc->legacyObject() : nullptr;
  SharedObjectObject* so = self.operator->();
  legacy::LegacyRuntime* rt = so->legacyRuntime();
  ScriptValue result = kFalseValue;
  if (bound && rt) {
    legacy::LegacyValue args[2] = {rt->fromObject(bound),
                                   params_ ? rt->string(utf8String(params_)) : legacy::kLegacyNull};
    result = callLegacyWithContext(*rt, &legacySharedObjectNatives, so->legacyCore(), so, SharedObject::kConnect, args,
                                   2) == legacy::kLegacyTrue
                 ? kTrueValue
                 : kFalseValue;
  } else {
    ScriptValue args[2] = {connection, cx.box(params_)};
    result = self.invoke(SharedObject::kConnect, args, 2);
  }
  if (!valueToBoolean(result)) topOf(env)->throwPlayerError(ErrorId::SharedObjectConnectFailed);
}

// public function close():void { invoke(kClose); }
void SharedObject_close(SharedObject self, MethodEnv*) { self.invoke(SharedObject::kClose, nullptr, 0); }

// public function flush(minDiskSpace:int = 0):String {
//   var backup:Boolean = preventBackupImpl;
//   var result:* = invoke(kFlush, minDiskSpace);
//   if (result == true) { if (preventBackupImpl != backup) preventBackupImpl = backup; return FLUSHED; }
//   if (result == "pending") return PENDING;
//   throw new Error(2130);
// }
String* SharedObject_flush(SharedObject self, int32_t minDiskSpace_, MethodEnv* env) {
  AotBody cx(env);
  SharedObjectClass cls = SharedObjectClass::of(cx);
  const bool backup = cls.preventBackupImpl();
  ScriptValue args[1] = {cx.box(minDiskSpace_)};
  ScriptValue result = self.invoke(SharedObject::kFlush, args, 1);
  if (result == kTrueValue) {
    if (cls.preventBackupImpl() != backup) cls.preventBackupImpl(backup);
    return SharedObjectFlushStatusClass::of(cx).FLUSHED();
  }
  if (isStringValue(result) && utf8String(valueString(result)) == "pending") return SharedObjectFlushStatusClass::of(cx).PENDING();
  topOf(env)->throwPlayerError(ErrorId::SharedObjectFlushFailed);
}

// public function get size():uint { return uint(invoke(kGetSize)); }
uint32_t SharedObject_get_size(SharedObject self, MethodEnv*) {
  return aotDoubleToUint32(aotValueToNumber(self.invoke(SharedObject::kGetSize, nullptr, 0)));
}

// public function set fps(updatesPerSecond:Number):void { invoke(kSetFps, updatesPerSecond); }
void SharedObject_set_fps(SharedObject self, double updatesPerSecond_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue args[1] = {cx.box(updatesPerSecond_)};
  self.invoke(SharedObject::kSetFps, args, 1);
}

// public function send(...args):void { invokeWithArgsArray(kSend, args); }
void SharedObject_send(SharedObject self, ScriptObject* args_, MethodEnv*) {
  self.invokeWithArgsArray(SharedObject::kSend, static_cast<ArrayObject*>(args_));
}

// public function clear():void { invoke(kClear); }
void SharedObject_clear(SharedObject self, MethodEnv*) { self.invoke(SharedObject::kClear, nullptr, 0); }

// public native function get objectEncoding():uint
// A remote one speaks its connection's encoding, or the connections' default while it has none.
uint32_t SharedObject_get_objectEncoding(SharedObjectObject* self, MethodEnv* env) {
  if (!self->isAttached()) topOf(env)->throwPlayerError(ErrorId::SharedObjectInvalid);
  if (!self->isRemote()) return SharedObject(self)._objectEncoding();
  if (RemoteSharedObjectConnection* connection = self->connection()) return connection->objectEncoding();
  auto* connections =
      static_cast<net::NetConnectionClass*>(topOf(env)->apiClasses()->get(uint32_t(abc_apilib::kClass_NetConnection)));
  return connections ? connections->defaultObjectEncoding() : 3;
}

// public native function set objectEncoding(value:uint):void
// The next flush writes the records in the new encoding.
void SharedObject_set_objectEncoding(SharedObjectObject* self, uint32_t value_, MethodEnv* env) {
  if (value_ != 0 && value_ != 3) topOf(env)->throwPlayerError(ErrorId::ParameterNotAccepted, {latin1(env, "objectEncoding")});
  if (!self->isAttached()) topOf(env)->throwPlayerError(ErrorId::SharedObjectInvalid);
  if (self->isRemote()) {
    throwError(env, ErrorId::WriteToReadOnly, ErrorArg::publicName("objectEncoding"), ErrorArg(self->traits()));
  }
  SharedObject(self)._objectEncoding(value_);
}

// public function get client():Object { return _client == null ? this : _client; }
ScriptValue SharedObject_get_client(SharedObject self, MethodEnv*) {
  ScriptValue client = self._client();
  return isNullValue(client) || isUndefinedValue(client) ? self.value() : client;
}

// public native function set client(object:Object):void
void SharedObject_set_client(SharedObjectObject* self, ScriptValue object_, MethodEnv* env) {
  if (!isObjectValue(object_) || isNullValue(object_)) topOf(env)->throwPlayerError(ErrorId::InvalidParameter);
  SharedObject(self)._client(valueObject(object_) == self ? kNullObjectValue : object_);
}

// public native function setDirty(propertyName:String):void
void SharedObject_setDirty(SharedObjectObject* self, String* propertyName_, MethodEnv* env) {
  if (!propertyName_) failNull(env, "propertyName");
  if (!self->isAttached()) topOf(env)->throwPlayerError(ErrorId::SharedObjectInvalid);
  self->markPropertyChanged(utf8String(propertyName_));
}

// public function setProperty(propertyName:String, value:Object = null):void {
//   if (data[propertyName] !== value) { data[propertyName] = value; setDirty(propertyName); }
// }
void SharedObject_setProperty(SharedObject self, String* propertyName_, ScriptValue value_, MethodEnv* env) {
  Toplevel* top = env->toplevel();
  ScriptValue values = self.data();
  if (aotStrictEquals(top->getPublicProperty(values, propertyName_), value_)) return;
  top->setPublicProperty(values, propertyName_, value_);
  self.setDirty(propertyName_);
}

// private native function invoke(index:uint, ...args):*
// The dispatcher of the instance methods: the legacy core's natives, with the
// arguments converted. May run script (getters of the values, while serialising).
ScriptValue SharedObject_invoke(SharedObjectObject* self, uint32_t index_, const ScriptValue* extra,
                                uint32_t extraCount, MethodEnv*) {
  return self->invoke(index_, extra, int32_t(extraCount));
}

// private native function invokeWithArgsArray(index:uint, args:Array):*
// Up to 500 arguments stay on the stack; more than the allocation limit abort.
ScriptValue SharedObject_invokeWithArgsArray(SharedObjectObject* self, uint32_t index_, ArrayObject* args_,
                                             MethodEnv*) {
  const uint32_t count = args_ ? args_->getLength() : 0;
  if (count >= 0x20000000u) {
    if (PageHeap* heap = PageHeap::instance()) heap->abortTooLargeAllocation();
  }
  std::vector<ScriptValue> values(count);
  for (uint32_t i = 0; i < count; ++i) values[i] = args_->getByIndex(i);
  return self->invoke(index_, values.data(), int32_t(count));
}

}  // namespace qz::abc_apilib

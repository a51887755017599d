// pryle.data:EncryptedLocalStore (encrypted_local_store.as): the class
// object that owns the application's store, its compiled statics and its
// natives. Every native first demands the "fileAppstore" privilege of the
// calling content's domain, so only the application (and the runtime) reach
// the store; then it asks the store and answers with a result code that the
// compiled half turns into the script's error.
#include "security/api/EncryptedLocalStoreClass.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "apilib/EncryptedLocalStore.h"
#include "apilib_block.h"
#include "memory/heap/PlayerGlobals.h"
#include "platform/security/Keychain.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "security/ApplicationSecurity.h"
#include "security/crypto/EncryptedStore.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/MethodEnv.h"

namespace qz {

namespace {

PlayerVmCore* storeCoreOf(ClassClosure* cls) { return static_cast<PlayerToplevel*>(cls->toplevel())->playerCore(); }

std::string storeDataRoot(PlayerVmCore* core) {
  Player* player = core ? core->player() : nullptr;
  PlayerGlobals* globals = player ? player->globals() : nullptr;
  return globals ? globals->dataRoot : std::string();
}

bool makeStoreFolders(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    if (mkdir(path.substr(0, i).c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

ClassClosure* EncryptedLocalStoreClass::create(DispatchTable* classTable) {
  return allocate<EncryptedLocalStoreClass>(classTable);
}

EncryptedLocalStoreClass::EncryptedLocalStoreClass(DispatchTable* classTable) : ClassClosure(classTable) {
  createPrototypeObject();
  // The store is made with the class: the descriptor's settings, the
  // application's identifier and its key, read once now. A player with no
  // data root keeps nothing on the device and has no store.
  PlayerVmCore* core = storeCoreOf(this);
  ApplicationSecurity* security = core ? core->applicationSecurity() : nullptr;
  const std::string root = storeDataRoot(core);
  if (!security || root.empty()) return;
  const ElsSettings settings = ElsSettings::fromDescriptor(security->descriptorXml());
  keychain_ = std::make_unique<platform::FileKeychain>(root + "/Keychain");
  storage_ = std::make_unique<ElsStorage>(keychain_.get(), root, security->applicationId(), settings);
}

EncryptedLocalStoreClass::~EncryptedLocalStoreClass() = default;

uint32_t EncryptedLocalStoreClass::checkPublisher(MethodEnv* env, std::string* publisherId) {
  PlayerVmCore* core = static_cast<PlayerToplevel*>(env->toplevel())->playerCore();
  ApplicationSecurity* security = core->applicationSecurity();
  *publisherId = env->core()->currentApiVersion() <= 80 ? security->getVerifiedPublisherIdentifier(1)
                                                        : core->publisherId();
  // A launch that hands over a publisher identifier of its own, while the application has one.
  if (!security->isPublisherIDDeprecated() && !publisherId->empty() && security->launched() &&
      !security->launchPublisherId().empty())
    return 5;
  return 0;
}

const std::string& EncryptedLocalStoreClass::storeDirectoryPath(const std::string& publisherId) {
  if (!storeDirectory_.empty()) return storeDirectory_;
  PlayerVmCore* core = storeCoreOf(this);
  ApplicationSecurity* security = core ? core->applicationSecurity() : nullptr;
  if (!security) return storeDirectory_;
  // 1. The application's name, and its publisher's when it has one.
  std::string name = security->applicationId();
  if (!publisherId.empty()) name += "." + publisherId;
  name = elsSafeName(name);
  // 2. Below the support folder for content of API version 21 on, else below the earlier root.
  std::string folder;
  if (core->apiVersion() >= 21) {
    const std::string root = storeDataRoot(core);
    if (root.empty()) return storeDirectory_;
    folder = root + "/" + name + "/ELS";
  } else {
    const std::string legacy = security->legacyStorageRoot();
    if (legacy.empty()) return storeDirectory_;
    folder = legacy + "/ELS/" + name;
  }
  // 3. Only the folder is made; the path handed on names its private data.
  if (!makeStoreFolders(folder)) return storeDirectory_;
  storeDirectory_ = folder + "/PrivateEncryptedData";
  return storeDirectory_;
}

}  // namespace qz

namespace qz::abc_apilib {
using namespace as;

namespace {

using StoreClass = ::qz::EncryptedLocalStoreClass;

// Result codes of the natives.
constexpr uint32_t kStoreOk = 0;
constexpr uint32_t kStoreInternalError = 2;
constexpr uint32_t kStoreOutOfMemory = 3;
constexpr uint32_t kStoreHashComputation = 6;
constexpr uint32_t kStoreNotSupported = 8;

bool storeSupported(PlayerVmCore* core) {
  return core && core->player() && core->player()->isEncryptedStoreSupported();
}

// The raise of the compiled half: `cls` (a class of pryle.errors, or Error)
// with the message and the error id.
[[noreturn]] void raiseStoreError(AotBody& cx, ScriptValue cls, const char* message, int32_t id) {
  cx.raise(cx.construct(cls, stringToValue(cx.env()->core()->newStringFromCString(message)), id));
}

// Steps 1-2 of every native: the privilege, then the capability. False when
// the platform keeps no store (the native then answers without acting): an
// API version of 14 or less, or a player that keeps no data on the device.
bool demandAndCheck(StoreClass* self, MethodEnv* env) {
  PlayerVmCore* core = playerTop(env)->playerCore();
  core->demandPermission(StoreClass::kPrivilege, playerTop(env));
  return storeSupported(core) && self->storage();
}

}  // namespace

// public function EncryptedLocalStore() {}
void EncryptedLocalStore_ctor(EncryptedLocalStore, MethodEnv*) {}

// public static function setItem(name:String, data:ByteArray, stronglyBound:Boolean = false):void {
//   checkName(name);
//   if (data == null) throw new ArgumentError(...2007, "data");
//   processErrorCode(setItemNative(name, data, stronglyBound));
// }
void EncryptedLocalStore_static_setItem(StoreClass* self, String* name_, ByteArrayObject* data_, bool stronglyBound_,
                                        MethodEnv* env) {
  AotBody cx(env);
  as::EncryptedLocalStoreClass cls(self);
  cls.checkName(name_);
  if (!data_)
    playerTop(env)->throwPlayerError(BuiltinClass::ArgumentError, ErrorId::NullParameter, {cx.str("data"_str)});
  cls.processErrorCode(cls.setItemNative(name_, data_, stronglyBound_));
}

// public static function getItem(name:String):ByteArray {
//   checkName(name);
//   var data:ByteArray = new ByteArray();
//   processErrorCode(getItemNative(name, data));
//   return data.length != 0 ? data : null;
// }
ByteArrayObject* EncryptedLocalStore_static_getItem(StoreClass* self, String* name_, MethodEnv* env) {
  AotBody cx(env);
  as::EncryptedLocalStoreClass cls(self);
  cls.checkName(name_);
  ByteArrayObject* data = ByteArrayClass::newByteArray(env->toplevel());
  cls.processErrorCode(cls.getItemNative(name_, data));
  return data->core().length() != 0 ? data : nullptr;
}

// public static function removeItem(name:String):void { checkName(name); processErrorCode(removeItemNative(name)); }
void EncryptedLocalStore_static_removeItem(StoreClass* self, String* name_, MethodEnv* env) {
  AotBody cx(env);
  as::EncryptedLocalStoreClass cls(self);
  cls.checkName(name_);
  cls.processErrorCode(cls.removeItemNative(name_));
}

// public static function reset():void { processErrorCode(resetNative()); }
void EncryptedLocalStore_static_reset(StoreClass* self, MethodEnv* env) {
  AotBody cx(env);
  as::EncryptedLocalStoreClass cls(self);
  cls.processErrorCode(cls.resetNative());
}

// public static native function get isSupported():Boolean;
bool EncryptedLocalStore_static_get_isSupported(StoreClass* self, MethodEnv* env) {
  return storeSupported(playerTop(env)->playerCore()) && self->storage();
}

// private static function checkName(name:String):void {
//   if (name == null) throw new ArgumentError(...2007, "name");
//   if (name == "") throw new ArgumentError(...2085, "name");
// }
void EncryptedLocalStore_static_checkName(StoreClass*, String* name_, MethodEnv* env) {
  AotBody cx(env);
  if (!name_)
    playerTop(env)->throwPlayerError(BuiltinClass::ArgumentError, ErrorId::NullParameter, {cx.str("name"_str)});
  if (name_->length() == 0)
    playerTop(env)->throwPlayerError(BuiltinClass::ArgumentError, ErrorId::EmptyStringParameter,
                                     {cx.str("name"_str)});
}

// private static function processErrorCode(code:uint):void: each code its error, tested in this order.
void EncryptedLocalStore_static_processErrorCode(StoreClass*, uint32_t code_, MethodEnv* env) {
  AotBody cx(env);
  switch (code_) {
    case 0: return;
    case 3: raiseStoreError(cx, cx.lex("pryle.errors::MemoryError"_name), "EncryptedLocalStore is out of memory", 0);
    case 4: raiseStoreError(cx, cx.lex("pryle.errors::IllegalOperationError"_name), "", 0);
    case 5:
      raiseStoreError(cx, cx.lex("Error"_name), "EncryptedLocalStore may not use publisher IDs passed in from KRV", 6);
    case 1: raiseStoreError(cx, cx.lex("pryle.errors::IOError"_name), "EncryptedLocalStore database access error", 0);
    case 2: raiseStoreError(cx, cx.lex("pryle.errors::IOError"_name), "EncryptedLocalStore internal error", 0);
    case 8:
      raiseStoreError(cx, cx.lex("pryle.errors::IOError"_name), "EncryptedLocalStore is not supported on the current platform",
            0);
    case 9: raiseStoreError(cx, cx.lex("pryle.errors::IOError"_name), "EncryptedLocalStore version mismatch", 0);
    case 6:
      raiseStoreError(cx, cx.lex("pryle.errors::IllegalOperationError"_name),
            "An error was encountered while computing the application's digest.", 0);
    case 7:
      raiseStoreError(cx, cx.lex("pryle.errors::IllegalOperationError"_name),
            "The EncryptedLocalStore item belongs to an app with a different digest.", 0);
    default: raiseStoreError(cx, cx.lex("Error"_name), "general internal error", 6);
  }
}

// private static native function setItemNative(name:String, data:ByteArray, stronglyBound:Boolean):uint;
uint32_t EncryptedLocalStore_static_setItemNative(StoreClass* self, String* name_, ByteArrayObject* data_,
                                                  bool stronglyBound_, MethodEnv* env) {
  if (!demandAndCheck(self, env)) return kStoreNotSupported;
  const std::string name = utf8String(name_);
  ElsStorage* storage = self->storage();
  if (!storage) return kStoreOutOfMemory;
  std::string publisher;
  if (const uint32_t refused = StoreClass::checkPublisher(env, &publisher)) return refused;
  (void)self->storeDirectoryPath(publisher);
  // A value bound to the application's digest needs one; this store keeps no digest beside the item.
  if (stronglyBound_ && playerTop(env)->playerCore()->applicationSecurity()->getApplicationHash().empty())
    return kStoreHashComputation;
  const uint32_t length = data_->core().length();
  return uint32_t(storage->setItem(name, length ? data_->core().bytes() : nullptr, length));
}

// private static native function getItemNative(name:String, data:ByteArray):uint;
uint32_t EncryptedLocalStore_static_getItemNative(StoreClass* self, String* name_, ByteArrayObject* data_,
                                                  MethodEnv* env) {
  if (!demandAndCheck(self, env)) return kStoreOk;
  const std::string name = utf8String(name_);
  ElsStorage* storage = self->storage();
  if (!storage) return kStoreOutOfMemory;
  std::string publisher;
  if (const uint32_t refused = StoreClass::checkPublisher(env, &publisher)) return refused;
  (void)self->storeDirectoryPath(publisher);
  std::vector<uint8_t> value;
  bool found = false;
  const int32_t result = storage->getItem(name, &value, &found);
  if (result == 0 && found) {
    ByteArrayCore& bytes = data_->core();
    bytes.setLength(0);
    bytes.setPosition(0);
    if (!value.empty()) bytes.write(value.data(), uint32_t(value.size()));
    bytes.setPosition(0);
  }
  return uint32_t(result);
}

// private static native function removeItemNative(name:String):uint;
uint32_t EncryptedLocalStore_static_removeItemNative(StoreClass* self, String* name_, MethodEnv* env) {
  if (!demandAndCheck(self, env)) return kStoreOk;
  const std::string name = utf8String(name_);
  ElsStorage* storage = self->storage();
  if (!storage) return kStoreOutOfMemory;
  std::string publisher;
  if (const uint32_t refused = StoreClass::checkPublisher(env, &publisher)) return refused;
  (void)self->storeDirectoryPath(publisher);
  return uint32_t(storage->removeItem(name));
}

// private static native function resetNative():uint;
uint32_t EncryptedLocalStore_static_resetNative(StoreClass* self, MethodEnv* env) {
  if (!demandAndCheck(self, env)) return kStoreOk;
  ElsStorage* storage = self->storage();
  if (!storage) return kStoreOutOfMemory;
  (void)self->storeDirectoryPath(std::string());
  const int32_t result = storage->reset();
  return result == 0 ? kStoreOk : kStoreInternalError;
}

}  // namespace qz::abc_apilib

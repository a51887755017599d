// pryle.data:SQLConnection and the constant and value classes of sql_connection.as: the compiled checks and texts,
// the natives that turn requests into operations on the engine side (storage/sql/SqlOperations.h), and the
// deliveries of their outcomes (storage/sql/api/SqlDelivery.h).
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstring>
#include <optional>
#include <string>

#include "apilib/File.h"
#include "apilib/SQLColumnNameStyle.h"
#include "apilib/SQLCollationType.h"
#include "apilib/SQLConnection.h"
#include "apilib/SQLError.h"
#include "apilib/SQLMode.h"
#include "apilib/SQLResult.h"
#include "apilib/SQLStatement.h"
#include "apilib/SQLTransactionLockType.h"
#include "apilib_block.h"
#include "display/events/EventDispatcherObject.h"
#include "display/events/EventHost.h"
#include "display/events/EventObject.h"
#include "memory/base/BackgroundWorker.h"
#include "player/Player.h"
#include "player/PlayerErrorMessages.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/api/ApiScripts.h"
#include "storage/sql/api/SqlDelivery.h"
#include "storage/sql/api/SqlObjects.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/builtins/bytearray/ExclusiveByteArrayScope.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotSupport.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/TryFrame.h"

namespace qz::storage::sql {

Player* playerOf(MethodEnv* env) {
  PlayerVmCore* core = static_cast<PlayerToplevel*>(env->toplevel())->playerCore();
  return core ? core->player() : nullptr;
}

namespace {

// The value of the SQLEvent and SQLErrorOperation constant an operation name names.
const char* operationValue(const char* name) {
  static const char* const kNames[][2] = {
      {"ANALYZE", "analyze"},   {"ATTACH", "attach"},       {"BEGIN", "begin"},         {"CANCEL", "cancel"},
      {"COMPACT", "compact"},   {"CLOSE", "close"},         {"COMMIT", "commit"},       {"DEANALYZE", "deanalyze"},
      {"DETACH", "detach"},     {"OPEN", "open"},           {"REENCRYPT", "reencrypt"}, {"ROLLBACK", "rollback"},
      {"RESULT", "result"},     {"SCHEMA", "schema"},       {"EXECUTE", "execute"},
      {"SET_SAVEPOINT", "setSavepoint"},                    {"RELEASE_SAVEPOINT", "releaseSavepoint"},
      {"ROLLBACK_TO_SAVEPOINT", "rollbackToSavepoint"},
  };
  for (const auto& row : kNames)
    if (std::strcmp(row[0], name) == 0) return row[1];
  return "unknown";
}

String* utf8String(VmCore* core, const std::string& s) {
  return core->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(s.data()), int32_t(s.size()));
}

}  // namespace

SqlConnectionCore& SQLConnectionObject::makeEngine(MethodEnv* env) {
  // The connection's worker posts through the player's message list, as the player's own worker does.
  BackgroundWorkerHost* host = nullptr;
  if (Player* player = playerOf(env))
    if (BackgroundWorker* w = player->backgroundWorker()) host = &w->host();
  engine_ = std::make_shared<SqlConnectionCore>(host);
  return *engine_;
}

SQLConnectionObject::~SQLConnectionObject() {
  if (!engine_) return;
  if (engine_->synchronous()) {
    engine_->closeCollected();
    return;
  }
  // The update reports hold this object weakly; their root goes now, with the collector that keeps it.
  engine_->onUpdate = nullptr;
  engine_->updatesArmed = false;
  for (const auto& statement : engine_->statements)
    if (statement) statement->cancel_ = true;
}

SQLStatementObject::~SQLStatementObject() {
  // A run still in flight ends as cancelled; the prepared form goes with the last owner of the engine side.
  engine->cancel_ = true;
}

SqlPin::SqlPin(MethodEnv* env, ScriptObject* target, ScriptValue responder, bool rooted) : env_(env) {
  refs_[0] = target;
  refs_[1] = isObjectValue(responder) ? valueObject(responder) : nullptr;
  if (!rooted) return;
  gc_ = env->core()->gc();
  root_ = std::make_unique<CollectorRoot>(gc_, refs_, sizeof refs_);
  // A root alone gives no count: an object of none is freed at a reap while the operation still runs.
  for (ScriptObject*& ref : refs_) retainCountedRef(&ref);
}

SqlPin::~SqlPin() {
  if (!gc_) return;
  root_.reset();
  // A pin dropped on the worker (its player going) keeps the counts: the collector's end frees the objects.
  if (GC::current() != gc_) return;
  for (ScriptObject*& ref : refs_) releaseCountedRef(&ref);
}

void SqlPin::letGo() {
  root_.reset();
  if (gc_ && GC::current() == gc_)
    for (ScriptObject*& ref : refs_) releaseCountedRef(&ref);
  gc_ = nullptr;
  refs_[0] = refs_[1] = nullptr;
}

ScriptValue SqlPin::responder() const { return refs_[1] ? objectToValue(refs_[1]) : kNullObjectValue; }

void dispatchSqlEvent(const SqlPin& pin, const char* operation, ScriptValue value) {
  using namespace abc_apilib;
  MethodEnv* env = pin.env();
  VmCore* core = env->core();
  ScriptObject* target = pin.target();
  guardScript(
      core, kTryFrameNative,
      [&] {
        AotBody cx(env);
        ScriptValue responder = pin.responder();
        if (!isNullValue(responder) && value && !isNullValue(value)) {
          cx.call(responder, "result"_name, value);
          return;
        }
        String* type = core->internLatin1Chars(operationValue(operation));
        auto* dispatcher = static_cast<events::EventDispatcherObject*>(target);
        // An event nobody hears is not made.
        if (isNullValue(responder) && !dispatcher->hasListener(type)) return;
        ScriptValue event = cx.construct(cx.lex("pryle.events::SQLEvent"_name), type, false, false);
        if (!isNullValue(responder)) {
          cx.call(responder, "result"_name, event);
          return;
        }
        (void)dispatcher->dispatchEvent(event);
      },
      [&](ThrownValue* thrown) {
        playerTop(env)->playerCore()->handleUncaughtExceptionInContext(thrown, target, env->toplevel());
      });
}

void dispatchSqlError(const SqlPin& pin, int32_t result, const char* operation, const SqlErrorDetail& detail,
                      bool synchronous) {
  using namespace abc_apilib;
  MethodEnv* env = pin.env();
  VmCore* core = env->core();
  ScriptObject* target = pin.target();
  AotBody cx(env);
  // 1.-5. The error.
  const int32_t id = sqlErrorIdForResult(result);
  abc_apilib::as::SQLError error;
  bool made = false;
  guardScript(
      core, kTryFrameNative,
      [&] {
        auto* args = static_cast<ArrayObject*>(valueObject(cx.newArray()));
        for (const std::string& a : detail.arguments) {
          ScriptValue v = stringToValue(utf8String(core, a));
          args->push(&v, 1);
        }
        const std::string message = playerErrorMessage(id, core->debugger() != nullptr);
        error = abc_apilib::as::SQLError::make(cx, core->internLatin1Chars(operationValue(operation)),
                                               detail.hasMessage ? utf8String(core, detail.message) : nullptr,
                                               utf8String(core, message), id, detail.id, args);
        made = true;
      },
      [&](ThrownValue* thrown) {
        playerTop(env)->playerCore()->handleUncaughtExceptionInContext(thrown, target, env->toplevel());
      });
  if (!made) return;
  // 6. To the responder, thrown, or as an event.
  ScriptValue responder = pin.responder();
  if (isNullValue(responder) && synchronous) cx.raise(error.value());
  guardScript(
      core, kTryFrameNative,
      [&] {
        if (!isNullValue(responder)) {
          cx.call(responder, "status"_name, error);
          return;
        }
        ScriptValue event =
            cx.construct(cx.lex("pryle.events::SQLErrorEvent"_name), "error"_str, false, false, error);
        auto* dispatcher = static_cast<events::EventDispatcherObject*>(target);
        if (dispatcher->hasListener(cx.str("error"_str))) {
          (void)dispatcher->dispatchEvent(event);
          return;
        }
        // Nobody hears it: the content's uncaughtError listeners, then the line naming the failure.
        events::EventHost* host = events::EventHost::of(core);
        if (!host->reportUnhandledErrorEvent(dispatcher, events::EventObject::ofValue(event))) return;
        String* line = host->errorMessage(core, 2044, core->internLatin1Chars("SQLErrorEvent"));
        line = cx.concat({line, " errorID="_str, id, ", operation="_str, error.operation(), " , message="_str,
                          cx.toStr(cx.get(error, "message"_name)), " , details="_str,
                          detail.hasMessage ? utf8String(core, detail.message) : cx.str(""_str)});
        host->traceLine(core, line);
      },
      [&](ThrownValue* thrown) {
        playerTop(env)->playerCore()->handleUncaughtExceptionInContext(thrown, target, env->toplevel());
      });
}

}  // namespace qz::storage::sql

namespace qz::abc_apilib {
using namespace as;
using storage::sql::SqlConnectionCore;
using storage::sql::SqlOperation;
using storage::sql::SqlPin;
using storage::sql::SQLConnectionObject;
using storage::sql::SQLStatementObject;

namespace {

[[noreturn]] void raise(MethodEnv* env, BuiltinClass cls, int32_t id, String* arg = nullptr) {
  if (arg) playerTop(env)->throwPlayerError(cls, id, {arg});
  playerTop(env)->throwPlayerError(cls, id);
}

// Every operation of a connection ends in one of the two deliveries, on the connection or a responder.
void runOperation(SQLConnectionObject* self, MethodEnv* env, std::unique_ptr<SqlOperation> op,
                  ScriptValue responder) {
  SqlConnectionCore& engine = self->engine(env);
  auto pin = std::make_shared<SqlPin>(env, self, responder, !engine.synchronous());
  op->playerRefs = pin;
  op->onComplete = [pin](SqlOperation& o) {
    if (o.succeeded()) storage::sql::dispatchSqlEvent(*pin, o.name());
    else storage::sql::dispatchSqlError(*pin, o.result(), o.name(), o.detail(), o.synchronousRun());
  };
  engine.run(std::move(op));
}

void runText(SQLConnectionObject* self, MethodEnv* env, const char* name, std::string text, ScriptValue responder) {
  auto& engine = self->engine(env);
  (void)engine;
  runOperation(self, env, std::make_unique<storage::sql::SqlExecOperation>(self->shared(env), name, std::move(text)),
               responder);
}

// The path a reference names: ":memory:" for none; 3113 for what is not a File; 2037 for a File without a path.
std::string referencePath(MethodEnv* env, ScriptValue reference, bool* existed) {
  *existed = false;
  if (isNullValue(reference) || isUndefinedValue(reference)) return ":memory:";
  AotBody cx(env);
  if (!aotIsTypeLate(env, reference, cx.lex("pryle.filesystem::File"_name)))
    raise(env, BuiltinClass::ArgumentError, 3113);
  File file(valueObject(reference));
  String* path = file.nativePath();
  if (!path) raise(env, BuiltinClass::IllegalOperationError, 2037);
  std::string native = utf8String(path);
  struct stat st;
  *existed = ::stat(native.c_str(), &st) == 0;
  return native;
}

// A key another isolate shares could change while it is read (a torn key: a re-key under it loses the data):
// refused, and held while it is copied.
storage::sql::SqlKey keyBytes(ByteArrayObject* key, MethodEnv* env) {
  if (!key) return {};
  ByteArrayCore& core = key->core();
  ExclusiveByteArrayScope exclusive(core, env->toplevel());
  return storage::sql::SqlKey(core.bytes(), core.length());
}

void open(SQLConnectionObject* self, ScriptValue reference, String* mode, ScriptValue responder, bool autoCompact,
          int32_t pageSize, ByteArrayObject* key, MethodEnv* env) {
  // 1. Open mode, compared exactly.
  AotBody cx(env);
  int32_t flags = 0;
  if (String::equalsAllowingNull(mode, cx.str("create"_str))) flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  else if (String::equalsAllowingNull(mode, cx.str("update"_str))) flags = SQLITE_OPEN_READWRITE;
  else if (String::equalsAllowingNull(mode, cx.str("read"_str))) flags = SQLITE_OPEN_READONLY;
  else raise(env, BuiltinClass::ArgumentError, 3114);
  // 2. Page size.
  if (pageSize < 512 || pageSize > 32768 || pageSize % 8 != 0 || (flags == SQLITE_OPEN_READONLY && pageSize != 1024))
    raise(env, BuiltinClass::ArgumentError, 3139);
  // 3. A key another isolate shares is refused before the reference is looked at, and held until it is copied.
  std::optional<ExclusiveByteArrayScope> exclusive;
  if (key) exclusive.emplace(key->core(), env->toplevel());
  // 4. Reference.
  storage::sql::SqlOpenRequest request;
  request.path = referencePath(env, reference, &request.existed);
  request.flags = flags;
  request.pageSize = pageSize;
  request.autoCompact = autoCompact;
  request.key = keyBytes(key, env);
  runOperation(self, env, std::make_unique<storage::sql::SqlOpenOperation>(self->shared(env), std::move(request)),
               responder);
}

}  // namespace

void SQLMode_ctor(SQLMode, MethodEnv*) {}
void SQLTransactionLockType_ctor(SQLTransactionLockType, MethodEnv*) {}
void SQLColumnNameStyle_ctor(SQLColumnNameStyle, MethodEnv*) {}
void SQLCollationType_ctor(SQLCollationType, MethodEnv*) {}

// public function SQLResult(data:Array = null, rowsAffected:Number = 0, complete:Boolean = true,
//                           lastInsertRowID:Number = 0) {
//   _data = data; _rowsAffected = uint(rowsAffected); _complete = complete; _rowID = lastInsertRowID;
// }
void SQLResult_ctor(SQLResult self, ArrayObject* data_, double rowsAffected_, bool complete_,
                    double lastInsertRowID_, MethodEnv* env) {
  AotBody cx(env);
  self._data(data_);
  self._rowsAffected(uint32_t(cx.toInt(cx.box(rowsAffected_))));
  self._complete(complete_);
  self._rowID(lastInsertRowID_);
}
// public function get data():Array { return _data; }  (the block writes it: [ReadsField])
double SQLResult_get_rowsAffected(SQLResult self, MethodEnv*) { return double(self._rowsAffected()); }
bool SQLResult_get_complete(SQLResult self, MethodEnv*) { return self._complete(); }
double SQLResult_get_lastInsertRowID(SQLResult self, MethodEnv*) { return self._rowID(); }

// public function SQLConnection() {
//   super();
//   if (Security.sandboxType != Security.APPLICATION) throw new SecurityError(3205);
// }
void SQLConnection_ctor(SQLConnection self, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self.raw());
  ScriptValue security = cx.lex("pryle.system::Security"_name);
  if (!String::equalsAllowingNull(cx.toStr(cx.get(security, "sandboxType"_name)), cx.str("application"_str)))
    raise(env, BuiltinClass::SecurityError, 3205);
}

bool SQLConnection_static_get_isSupported(storage::sql::SQLConnectionClass*, MethodEnv*) { return true; }

// ---- the compiled checks ----

// private function checkConnected():void { if (!connected) throw new IllegalOperationError(3104); }
void SQLConnection_checkConnected(SQLConnection self, MethodEnv* env) {
  if (!self.connected()) raise(env, BuiltinClass::IllegalOperationError, 3104);
}
// private function checkNotInTransaction():void { if (inTransaction) throw new IllegalOperationError(3103); }
void SQLConnection_checkNotInTransaction(SQLConnection self, MethodEnv* env) {
  if (self.inTransaction()) raise(env, BuiltinClass::IllegalOperationError, 3103);
}
// private function checkTransactionActive():void {
//   if (!_allowCommitRollback && !inTransaction) throw new IllegalOperationError(3105);
// }
void SQLConnection_checkTransactionActive(SQLConnection self, MethodEnv* env) {
  if (!self._allowCommitRollback() && !self.inTransaction()) raise(env, BuiltinClass::IllegalOperationError, 3105);
}
// private function checkKey(key:ByteArray, reference:Object):void {
//   if (key != null && key.length != 16) throw new ArgumentError(3140);
//   if (key != null && reference == null) throw new ArgumentError(3141);
// }
void SQLConnection_checkKey(SQLConnection, ByteArrayObject* key_, ScriptValue reference_, MethodEnv* env) {
  if (key_ && key_->core().length() != 16) raise(env, BuiltinClass::ArgumentError, 3140);
  if (key_ && (isNullValue(reference_) || isUndefinedValue(reference_))) raise(env, BuiltinClass::ArgumentError, 3141);
}

// private function getSavepointName(name:String, forSet:Boolean = true):String {
//   if (name == null) {
//     if (_savepoints == null) _savepoints = [];
//     if (forSet) { name = SAVEPOINT_PREFIX + _savepoints.length; _savepoints.push(name); }
//     else name = _savepoints.length ? String(_savepoints.pop()) : "";
//   } else if (name == "") throw new ArgumentError(3141);
//   return quoted(name);
// }
String* SQLConnection_getSavepointName(SQLConnection self, String* name_, bool forSet_, MethodEnv* env) {
  AotBody cx(env);
  String* name = name_;
  if (!name) {
    if (!self._savepoints()) self._savepoints(static_cast<ArrayObject*>(valueObject(cx.newArray())));
    ArrayObject* stack = self._savepoints();
    if (forSet_) {
      name = cx.concat({SQLConnectionClass::of(cx).SAVEPOINT_PREFIX(), int32_t(stack->getLength())});
      ScriptValue v = stringToValue(name);
      stack->push(&v, 1);
    } else {
      name = stack->getLength() ? cx.toStr(stack->pop()) : cx.str(""_str);
    }
  } else if (name->length() == 0) {
    raise(env, BuiltinClass::ArgumentError, 3141);
  }
  // The name is an identifier between double quotes; a quote inside it is doubled, so no name ends the text.
  std::string quoted = storage::sql::quoteIdentifier(utf8String(name));
  return env->core()->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(quoted.data()), int32_t(quoted.size()));
}

// ---- the public members ----

// public function open(...):void { if (connected) throw new IllegalOperationError(3101);
//   checkKey(encryptionKey, reference); internalOpen(reference, openMode, null, autoCompact, pageSize, key); }
void SQLConnection_open(SQLConnection self, ScriptValue reference_, String* openMode_, bool autoCompact_,
                        int32_t pageSize_, ByteArrayObject* encryptionKey_, MethodEnv* env) {
  if (self.connected()) raise(env, BuiltinClass::IllegalOperationError, 3101);
  self.checkKey(encryptionKey_, reference_);
  self.internalOpen(reference_, openMode_, kNullObjectValue, autoCompact_, pageSize_, encryptionKey_);
}

void SQLConnection_openAsync(SQLConnection self, ScriptValue reference_, String* openMode_, ScriptValue responder_,
                             bool autoCompact_, int32_t pageSize_, ByteArrayObject* encryptionKey_, MethodEnv* env) {
  if (self.connected()) raise(env, BuiltinClass::IllegalOperationError, 3101);
  self.checkKey(encryptionKey_, reference_);
  self.internalOpenAsync(reference_, openMode_, responder_, autoCompact_, pageSize_, encryptionKey_);
}

// public function close(responder:Responder = null):void { _allowCommitRollback = false; internalClose(responder); }
void SQLConnection_close(SQLConnection self, ScriptValue responder_, MethodEnv*) {
  self._allowCommitRollback(false);
  self.internalClose(responder_);
}

// public function begin(option:String = null, responder:Responder = null):void {
//   checkConnected();
//   if (!inTransaction) {
//     if (option != null && option != DEFERRED && option != EXCLUSIVE && option != IMMEDIATE)
//       throw new ArgumentError(3112);
//     internalBegin("begin " + (option ? option : "") + ";", responder);
//   }
//   _allowCommitRollback = true;
// }
void SQLConnection_begin(SQLConnection self, String* option_, ScriptValue responder_, MethodEnv* env) {
  AotBody cx(env);
  self.checkConnected();
  if (!self.inTransaction()) {
    if (option_ && !String::equals(option_, cx.str("deferred"_str)) &&
        !String::equals(option_, cx.str("exclusive"_str)) && !String::equals(option_, cx.str("immediate"_str)))
      raise(env, BuiltinClass::ArgumentError, 3112);
    self.internalBegin(cx.concat({"begin "_str, option_ ? option_ : cx.str(""_str), ";"_str}), responder_);
  }
  self._allowCommitRollback(true);
}

void SQLConnection_commit(SQLConnection self, ScriptValue responder_, MethodEnv*) {
  self.checkConnected();
  self.checkTransactionActive();
  self._allowCommitRollback(false);
  self.internalCommit(responder_);
}

void SQLConnection_rollback(SQLConnection self, ScriptValue responder_, MethodEnv*) {
  self.checkConnected();
  self.checkTransactionActive();
  self._allowCommitRollback(false);
  self.internalRollback(responder_);
}

// public function setSavepoint(name:String = null, responder:Responder = null):void {
//   checkConnected(); internalSetSavepoint("savepoint " + getSavepointName(name) + ";", responder);
//   _allowCommitRollback = true;
// }
void SQLConnection_setSavepoint(SQLConnection self, String* name_, ScriptValue responder_, MethodEnv* env) {
  AotBody cx(env);
  self.checkConnected();
  self.internalSetSavepoint(cx.concat({"savepoint "_str, self.getSavepointName(name_, true), ";"_str}), responder_);
  self._allowCommitRollback(true);
}

void SQLConnection_releaseSavepoint(SQLConnection self, String* name_, ScriptValue responder_, MethodEnv* env) {
  AotBody cx(env);
  self.checkConnected();
  self.checkTransactionActive();
  self.internalReleaseSavepoint(cx.concat({"release savepoint "_str, self.getSavepointName(name_, false), ";"_str}),
                                responder_);
}

void SQLConnection_rollbackToSavepoint(SQLConnection self, String* name_, ScriptValue responder_, MethodEnv* env) {
  AotBody cx(env);
  self.checkConnected();
  self.checkTransactionActive();
  self.internalRollbackSavepoint(cx.concat({"rollback to "_str, self.getSavepointName(name_, false), ";"_str}),
                                 responder_);
}

// public function attach(name:String, reference:Object = null, responder:Responder = null,
//                        encryptionKey:ByteArray = null):void {
//   if (name == null || name == "") throw new ArgumentError(3102);
//   checkConnected(); checkNotInTransaction(); checkKey(encryptionKey, reference);
//   internalAttach(name, reference, responder, encryptionKey);
// }
void SQLConnection_attach(SQLConnection self, String* name_, ScriptValue reference_, ScriptValue responder_,
                          ByteArrayObject* encryptionKey_, MethodEnv* env) {
  if (!name_ || name_->length() == 0) raise(env, BuiltinClass::ArgumentError, 3102);
  self.checkConnected();
  self.checkNotInTransaction();
  self.checkKey(encryptionKey_, reference_);
  self.internalAttach(name_, reference_, responder_, encryptionKey_);
}

void SQLConnection_detach(SQLConnection self, String* name_, ScriptValue responder_, MethodEnv* env) {
  if (!name_ || name_->length() == 0) raise(env, BuiltinClass::ArgumentError, 3102);
  self.checkConnected();
  self.checkNotInTransaction();
  self.internalDetach(name_, responder_);
}

void SQLConnection_analyze(SQLConnection self, String* resourceName_, ScriptValue responder_, MethodEnv*) {
  self.checkConnected();
  self.internalAnalyze(resourceName_, responder_);
}

void SQLConnection_deanalyze(SQLConnection self, ScriptValue responder_, MethodEnv*) {
  self.checkConnected();
  self.checkNotInTransaction();
  self.internalDeanalyze(responder_);
}

void SQLConnection_compact(SQLConnection self, ScriptValue responder_, MethodEnv*) {
  self.checkConnected();
  self.checkNotInTransaction();
  self.internalClean(responder_);
}

// public function reencrypt(newEncryptionKey:ByteArray, responder:Responder = null):void {
//   checkConnected(); checkNotInTransaction(); checkKey(newEncryptionKey, {});
//   if (newEncryptionKey == null) throw new ArgumentError(2007, "newEncryptionKey");
//   internalRekey(newEncryptionKey, responder);
// }
void SQLConnection_reencrypt(SQLConnection self, ByteArrayObject* newEncryptionKey_, ScriptValue responder_,
                             MethodEnv* env) {
  AotBody cx(env);
  self.checkConnected();
  self.checkNotInTransaction();
  self.checkKey(newEncryptionKey_, cx.newObject());
  if (!newEncryptionKey_) raise(env, BuiltinClass::ArgumentError, 2007, cx.str("newEncryptionKey"_str));
  self.internalRekey(newEncryptionKey_, responder_);
}

void SQLConnection_cancel(SQLConnection self, ScriptValue responder_, MethodEnv*) {
  self.checkConnected();
  self.internalCancel(responder_);
}

// The types of the update events, compared by their text (a type may be built at run time).
static bool isUpdateType(AotBody& cx, String* type) {
  return String::equalsAllowingNull(type, cx.str("update"_str)) ||
         String::equalsAllowingNull(type, cx.str("insert"_str)) || String::equalsAllowingNull(type, cx.str("delete"_str));
}

// public override function addEventListener(type:String, listener:Function, ...):void {
//   super.addEventListener(type, listener, useCapture, priority, useWeakReference);
//   if ((type == SQLUpdateEvent.UPDATE || type == SQLUpdateEvent.INSERT || type == SQLUpdateEvent.DELETE) &&
//       hasEventListener(type)) registerUpdateNotification();
// }
void SQLConnection_addEventListener(SQLConnection self, String* type_, FunctionObject* listener_, bool useCapture_,
                                    int32_t priority_, bool useWeakReference_, MethodEnv* env) {
  AotBody cx(env);
  auto* dispatcher = static_cast<events::EventDispatcherObject*>(self.raw());
  dispatcher->addEventListener(cx.box(type_), cx.box(reinterpret_cast<ScriptObject*>(listener_)), useCapture_,
                               priority_, useWeakReference_);
  if (isUpdateType(cx, type_) &&
      aotIsTrueValue(cx.call(self, "hasEventListener"_name, type_)))
    self.registerUpdateNotification();
}

void SQLConnection_removeEventListener(SQLConnection self, String* type_, FunctionObject* listener_,
                                       bool useCapture_, MethodEnv* env) {
  AotBody cx(env);
  if (isUpdateType(cx, type_) &&
      aotIsTrueValue(cx.call(self, "hasEventListener"_name, type_)))
    self.unregisterUpdateNotification();
  auto* dispatcher = static_cast<events::EventDispatcherObject*>(self.raw());
  dispatcher->removeEventListener(cx.box(type_), cx.box(reinterpret_cast<ScriptObject*>(listener_)), useCapture_);
}

// ---- properties ----

bool SQLConnection_get_connected(SQLConnectionObject* self, MethodEnv*) { return self->connected(); }

bool SQLConnection_get_inTransaction(SQLConnectionObject* self, MethodEnv*) {
  SqlConnectionCore* e = self->engineIfAny();
  return e && storage::sql::inTransaction(e->handle());
}

bool SQLConnection_get_autoCompact(SQLConnectionObject* self, MethodEnv*) {
  SqlConnectionCore* e = self->engineIfAny();
  return e && e->handle() && storage::sql::readPragma(e->handle(), "auto_vacuum") == 1;
}

uint32_t SQLConnection_get_cacheSize(SQLConnectionObject* self, MethodEnv*) {
  SqlConnectionCore* e = self->engineIfAny();
  return e && e->handle() ? uint32_t(storage::sql::readPragma(e->handle(), "cache_size")) : 0;
}

// public function set cacheSize(value:uint):void { checkConnected(); checkNotInTransaction();
//                                                  internalSetCacheSize(value); }
void SQLConnection_set_cacheSize(SQLConnection self, uint32_t value_, MethodEnv*) {
  self.checkConnected();
  self.checkNotInTransaction();
  self.internalSetCacheSize(value_);
}

uint32_t SQLConnection_get_pageSize(SQLConnectionObject* self, MethodEnv*) {
  SqlConnectionCore* e = self->engineIfAny();
  return e && e->handle() ? uint32_t(storage::sql::readPragma(e->handle(), "page_size")) : 0;
}

// public function get columnNameStyle():String {
//   return connected ? internalGetColumnNameStyle() : SQLColumnNameStyle.DEFAULT;
// }
String* SQLConnection_get_columnNameStyle(SQLConnection self, MethodEnv* env) {
  AotBody cx(env);
  return self.connected() ? self.internalGetColumnNameStyle() : cx.str("default"_str);
}

void SQLConnection_set_columnNameStyle(SQLConnection self, String* value_, MethodEnv*) {
  self.checkConnected();
  self.internalSetColumnNameStyle(value_);
}

// public function get lastInsertRowID():Number { return internalGetLastInsertRowID(); }
double SQLConnection_get_lastInsertRowID(SQLConnection self, MethodEnv*) { return self.internalGetLastInsertRowID(); }

double SQLConnection_get_totalChanges(SQLConnectionObject* self, MethodEnv*) {
  SqlConnectionCore* e = self->engineIfAny();
  return e && e->handle() ? double(sqlite3_total_changes(e->handle())) : 0;
}

// ---- natives ----

void SQLConnection_internalOpen(SQLConnectionObject* self, ScriptValue reference_, String* openMode_,
                                ScriptValue responder_, bool autoCompact_, int32_t pageSize_,
                                ByteArrayObject* encryptionKey_, MethodEnv* env) {
  self->engine(env).setSynchronous(true);
  open(self, reference_, openMode_, responder_, autoCompact_, pageSize_, encryptionKey_, env);
}

void SQLConnection_internalOpenAsync(SQLConnectionObject* self, ScriptValue reference_, String* openMode_,
                                     ScriptValue responder_, bool autoCompact_, int32_t pageSize_,
                                     ByteArrayObject* encryptionKey_, MethodEnv* env) {
  self->engine(env).setSynchronous(false);
  open(self, reference_, openMode_, responder_, autoCompact_, pageSize_, encryptionKey_, env);
}

void SQLConnection_internalClose(SQLConnectionObject* self, ScriptValue responder_, MethodEnv* env) {
  Player* player = storage::sql::playerOf(env);
  const int32_t version = player ? player->effectiveSwfVersion() : 10;
  // The bound statements lose their prepared forms with the handle.
  runOperation(self, env, std::make_unique<storage::sql::SqlCloseOperation>(self->shared(env), version), responder_);
}

void SQLConnection_internalBegin(SQLConnectionObject* self, String* sql_, ScriptValue responder_, MethodEnv* env) {
  runText(self, env, "BEGIN", utf8String(sql_), responder_);
}
void SQLConnection_internalCommit(SQLConnectionObject* self, ScriptValue responder_, MethodEnv* env) {
  runText(self, env, "COMMIT", "commit;", responder_);
}
void SQLConnection_internalRollback(SQLConnectionObject* self, ScriptValue responder_, MethodEnv* env) {
  runText(self, env, "ROLLBACK", "rollback;", responder_);
}
void SQLConnection_internalSetSavepoint(SQLConnectionObject* self, String* sql_, ScriptValue responder_,
                                        MethodEnv* env) {
  runText(self, env, "SET_SAVEPOINT", utf8String(sql_), responder_);
}
void SQLConnection_internalReleaseSavepoint(SQLConnectionObject* self, String* sql_, ScriptValue responder_,
                                            MethodEnv* env) {
  runText(self, env, "RELEASE_SAVEPOINT", utf8String(sql_), responder_);
}
void SQLConnection_internalRollbackSavepoint(SQLConnectionObject* self, String* sql_, ScriptValue responder_,
                                             MethodEnv* env) {
  runText(self, env, "ROLLBACK_TO_SAVEPOINT", utf8String(sql_), responder_);
}

// The path and name are bound as values, never pasted into the text; the key goes to the page layer.
void SQLConnection_internalAttach(SQLConnectionObject* self, String* name_, ScriptValue reference_,
                                  ScriptValue responder_, ByteArrayObject* encryptionKey_, MethodEnv* env) {
  bool existed = false;
  std::string path = referencePath(env, reference_, &existed);
  std::string name = utf8String(name_);
  storage::sql::SqlKey key = keyBytes(encryptionKey_, env);
  auto op = std::make_unique<storage::sql::SqlBoundExecOperation>(self->shared(env), "ATTACH", "attach ? as ?",
                                                                   std::vector<std::string>{path, name});
  if (!existed) op->stampName = name;
  if (encryptionKey_) {
    // The key goes to the page layer's registry for the path; it is never part of the text.
    op->key = std::move(key);
    op->keyPath = path;
  }
  auto pin = std::make_shared<SqlPin>(env, self, responder_);
  op->playerRefs = pin;
  const bool debugger = env->core()->debugger() != nullptr;
  op->onComplete = [pin, path, debugger](SqlOperation& o) {
    if (o.succeeded()) {
      storage::sql::dispatchSqlEvent(*pin, o.name());
      return;
    }
    // An attach result of 1 is reported as 14; "unable to open database" names the file (its name alone
    // unless a debugger is attached).
    storage::sql::SqlErrorDetail detail = o.detail();
    if (detail.id == 2201) {
      std::string file = path;
      if (!debugger) {
        size_t cut = file.find_last_of("/:");
        if (cut != std::string::npos) file = file.substr(cut + 1);
      }
      detail.message += ": '" + file + "'";
      detail.arguments.push_back(file);
    }
    storage::sql::dispatchSqlError(*pin, o.result() == SQLITE_ERROR ? SQLITE_CANTOPEN : o.result(), o.name(), detail,
                                   o.synchronousRun());
  };
  self->engine(env).run(std::move(op));
}

void SQLConnection_internalDetach(SQLConnectionObject* self, String* name_, ScriptValue responder_, MethodEnv* env) {
  std::string name = utf8String(name_);
  auto op = std::make_unique<storage::sql::SqlBoundExecOperation>(self->shared(env), "DETACH", "detach ?",
                                                                  std::vector<std::string>{name});
  op->detachName = std::move(name);
  runOperation(self, env, std::move(op), responder_);
}

// "analyze" alone, or of one table or database: each part of "db.table" is quoted as an identifier.
void SQLConnection_internalAnalyze(SQLConnectionObject* self, String* resourceName_, ScriptValue responder_,
                                   MethodEnv* env) {
  std::string text = "analyze;";
  if (resourceName_) {
    std::string name = utf8String(resourceName_);
    size_t dot = name.find('.');
    text = "analyze " +
           (dot == std::string::npos ? storage::sql::quoteIdentifier(name)
                                     : storage::sql::quoteIdentifier(name.substr(0, dot)) + "." +
                                           storage::sql::quoteIdentifier(name.substr(dot + 1))) +
           ";";
  }
  runText(self, env, "ANALYZE", text, responder_);
}

void SQLConnection_internalDeanalyze(SQLConnectionObject* self, ScriptValue responder_, MethodEnv* env) {
  runText(self, env, "DEANALYZE", "delete from sqlite_stat1;", responder_);
}

void SQLConnection_internalClean(SQLConnectionObject* self, ScriptValue responder_, MethodEnv* env) {
  auto op = std::make_unique<storage::sql::SqlExecOperation>(self->shared(env), "COMPACT", "vacuum;");
  op->captureEngineDetail = false;
  runOperation(self, env, std::move(op), responder_);
}

void SQLConnection_internalRekey(SQLConnectionObject* self, ByteArrayObject* newEncryptionKey_, ScriptValue responder_,
                                MethodEnv* env) {
  storage::sql::SqlKey key = keyBytes(newEncryptionKey_, env);
  runOperation(self, env, std::make_unique<storage::sql::SqlReencryptOperation>(self->shared(env), std::move(key)),
               responder_);
}

void SQLConnection_internalCancel(SQLConnectionObject* self, ScriptValue responder_, MethodEnv* env) {
  SqlConnectionCore& engine = self->engine(env);
  // 1. A long statement on the worker stops at its next step.
  if (sqlite3* db = engine.handle()) sqlite3_interrupt(db);
  SQLConnection conn(self);
  ArrayObject* statements = conn._statements();
  const uint32_t n = statements ? statements->getLength() : 0;
  // 2. With a worker: the statements are cancelled now, the rest waits for the queue.
  if (!engine.synchronous() && engine.worker()) {
    AotBody cx(env);
    for (uint32_t i = 0; i < n; ++i) {
      ScriptValue s = cx.at(statements, i);
      if (isObjectValue(s)) static_cast<SQLStatementObject*>(valueObject(s))->engine->cancel_ = true;
    }
    auto pin = std::make_shared<SqlPin>(env, self, responder_);
    engine.requestCancel([pin] { storage::sql::dispatchSqlEvent(*pin, "CANCEL"); });
    return;
  }
  // 3. Synchronous: statements reset now; an open transaction is rolled back and reported as such.
  storage::sql::resetStatements(engine.statements, &engine);
  if (storage::sql::inTransaction(engine.handle())) conn.internalRollback(responder_);
}

void SQLConnection_internalSetCacheSize(SQLConnectionObject* self, uint32_t value_, MethodEnv* env) {
  if (sqlite3* db = self->engine(env).handle()) (void)storage::sql::setPragma(db, "cache_size", value_);
}

String* SQLConnection_internalGetColumnNameStyle(SQLConnectionObject* self, MethodEnv* env) {
  AotBody cx(env);
  switch (self->columnNameStyle) {
    case 1: return cx.str("short"_str);
    case 2: return cx.str("long"_str);
    default: return cx.str("default"_str);
  }
}

void SQLConnection_internalSetColumnNameStyle(SQLConnectionObject* self, String* value_, MethodEnv* env) {
  AotBody cx(env);
  if (!value_) playerTop(env)->throwPlayerError(BuiltinClass::TypeError, 2007, {cx.str("columnNameStyle"_str)});
  self->columnNameStyle = String::equals(value_, cx.str("short"_str))  ? 1
                          : String::equals(value_, cx.str("long"_str)) ? 2
                                                                      : 0;
  sqlite3* db = self->engine(env).handle();
  const int shortNames = self->columnNameStyle == 1 ? 1 : 0;
  const int fullNames = self->columnNameStyle == 2 ? 1 : 0;
  if (!db || storage::sql::setPragma(db, "short_column_names", shortNames) != SQLITE_OK ||
      storage::sql::setPragma(db, "full_column_names", fullNames) != SQLITE_OK)
    raise(env, BuiltinClass::ArgumentError, 2004);
  // Every bound statement is prepared again at its next execution, with the new names.
  SQLConnection conn(self);
  if (ArrayObject* statements = conn._statements())
    for (uint32_t i = 0, n = statements->getLength(); i < n; ++i) {
      ScriptValue s = cx.at(statements, i);
      if (isObjectValue(s)) SQLStatement(valueObject(s))._finalize(true);
    }
}

double SQLConnection_internalGetLastInsertRowID(SQLConnectionObject* self, MethodEnv*) {
  SqlConnectionCore* e = self->engineIfAny();
  return e && e->handle() ? double(sqlite3_last_insert_rowid(e->handle())) : 0;
}

namespace {

/// Where a connection's update reports go: the connection through a weak reference, so listeners alone do not
/// keep it (the cell's root does not hold the connection).
struct SqlUpdateTarget {
  SqlUpdateTarget(MethodEnv* env, ScriptObject* connection)
      : env(env), cell(env->core()->gc()->weakRefFor(connection)), root(env->core()->gc(), &cell, sizeof cell) {}
  MethodEnv* env;  ///< of the registering call: the connection's class keeps it while the connection lives
  GCWeakRef* cell;
  CollectorRoot root;
};

}  // namespace

void SQLConnection_registerUpdateNotification(SQLConnectionObject* self, MethodEnv* env) {
  SqlConnectionCore& engine = self->engine(env);
  if (++self->updateListeners == 1) {
    auto target = std::make_shared<SqlUpdateTarget>(env, self);
    engine.onUpdate = [target](int32_t action, const std::string& table, double rowId) {
      auto* connection = target->cell->getAs<events::EventDispatcherObject>();
      if (!connection) return;
      MethodEnv* e = target->env;
      guardScript(
          e->core(), kTryFrameNative,
          [&] {
            AotBody cx(e);
            const char* type = action == SQLITE_DELETE ? "delete"
                               : action == SQLITE_INSERT ? "insert"
                               : action == SQLITE_UPDATE ? "update"
                                                         : "unknown";
            ScriptValue event = cx.construct(
                cx.lex("pryle.events::SQLUpdateEvent"_name), e->core()->internLatin1Chars(type), false, false,
                e->core()->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(table.data()), int32_t(table.size())),
                rowId);
            (void)connection->dispatchEvent(event);
          },
          [&](ThrownValue* thrown) {
            playerTop(e)->playerCore()->handleUncaughtExceptionInContext(thrown, connection, e->toplevel());
          });
    };
  }
  engine.updatesArmed = self->updateListeners > 0;
}

void SQLConnection_unregisterUpdateNotification(SQLConnectionObject* self, MethodEnv* env) {
  SqlConnectionCore& engine = self->engine(env);
  if (self->updateListeners > 0 && --self->updateListeners == 0) engine.onUpdate = nullptr;
  engine.updatesArmed = self->updateListeners > 0;
}

}  // namespace qz::abc_apilib

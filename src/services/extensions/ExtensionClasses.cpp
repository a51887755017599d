// ExtensionContext and ExtensionInfo (extensions.as): the context object and its native record, the native-call
// path with its value checks, the status events native code posts, the package natives (loadExtension,
// getExtensionInfo, knownExtensions) and the compiled bodies.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unordered_set>

#include "apilib/ExtensionContext.h"
#include "apilib/ExtensionInfo.h"
#include "apilib/File.h"
#include "display/events/NativeClass.h"
#include "memory/base/PlayerAsync.h"
#include "player/Player.h"
#include "player/PlayerAsyncMessage.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "services/application/ApplicationClasses.h"
#include "services/extensions/ExtensionContextObject.h"
#include "services/extensions/ExtensionRegistry.h"
#include "storage/api/FileReferenceObject.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueSlots.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/TryFrame.h"

namespace qz::extensions {

// ---- The native record ---------------------------------------------------------------------------

/// The QoxContext native code holds: a player asynchronous object, so that
/// what native code posts from any thread reaches the context on its
/// player's thread, and a message for a context gone meanwhile is dropped.
class ExtensionNativeRecord : public PlayerAsyncObject {
 public:
  ExtensionNativeRecord(PlayerAsyncHost* player, ExtensionContextObject* context);
  ~ExtensionNativeRecord() override;
  /// Done once the context is disposed or gone, or its player closes.
  bool isDone() const override {
    // The player pointer is tested before use because a record can be made without a player:
    // initContext passes null when there is no player core.
    PlayerAsyncHost* p = player();
    return finished_.load(std::memory_order_acquire) || !p || p->isClosing();
  }
  // Cuts the record off from its context. The atomic flag is what other threads read through
  // finished(); context_ is a plain pointer and belongs to the player's thread. After this the
  // destructor no longer calls recordGone().
  void finish() {
    finished_.store(true, std::memory_order_release);
    context_ = nullptr;
  }
  bool finished() const { return finished_.load(std::memory_order_acquire); }
  /// Player's thread.
  ExtensionContextObject* context() const { return context_; }

 private:
  ExtensionContextObject* context_;  ///< not owned; cleared when the context is disposed or destroyed
  std::atomic<bool> finished_{false};
};

namespace {

// Every record alive, for the lookups of native code on any thread.
std::mutex& liveRecordsLock() {
  // Being local statics, the mutex here and the set below are built on first use, whichever thread
  // comes first, and do not depend on the order in which other globals are set up.
  static std::mutex m;
  return m;
}
std::unordered_set<ExtensionNativeRecord*>& liveRecords() {
  static std::unordered_set<ExtensionNativeRecord*> set;
  return set;
}

// The contexts in native calls on this thread, innermost last.
thread_local std::vector<ExtensionContextObject*>* tContextStack = nullptr;

// Values that refer to no object and so need no entry in handles_. Anything else, such as a string
// or an object, is accepted as a native result only if it was noted there during the call.
bool isImmediate(ScriptValue v) { return isNullOrUndefined(v) || isIntValue(v) || isBooleanValue(v); }

// The length is passed explicitly, so a zero byte inside the text does not end it.
String* text(VmCore* core, const std::string& s) {
  return String::fromUtf8(core, reinterpret_cast<const uint8_t*>(s.data()), int32_t(s.size()));
}

PlayerToplevel* extensionTop(MethodEnv* env) { return static_cast<PlayerToplevel*>(env->toplevel()); }

// Raises the error when there is no player at all as well as when the player is not the root one.
// Callers put it before any registry lookup.
void requireRootPlayer(MethodEnv* env) {
  Player* player = PlayerVmCore::playerOf(env);
  if (!player || !player->isRootPlayer()) extensionTop(env)->throwPlayerError(ErrorId::FeatureNotAvailableHere);
}

void traceLine(MethodEnv* env, const std::string& line) {
  if (Player* player = PlayerVmCore::playerOf(env)) player->traceOutput(line.c_str());
}

// stat follows symbolic links, so a link to a folder counts as a folder. An empty path is turned
// down before the system call.
bool isDirectoryPath(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Reads the whole file, unchanged by line-end conversion. An empty file succeeds with an empty
// `out`: inserting no characters sets the fail bit on `s`, not on `in`. `out` keeps its old
// content when the file is absent, is a folder or cannot be opened.
bool readFileBytes(const std::string& path, std::string& out) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return !in.bad();
}

// A location is a folder path, or the file URL of one.
std::string folderOfLocation(const std::string& location) {
  return location.rfind("file://", 0) == 0 ? location.substr(7) : location;
}

// The bundle folder of the application that `env` runs in: where its own extensions live.
std::string applicationFolder(MethodEnv* env) {
  // Asks only for an application object that already exists. Without one, or without its services,
  // the result is the empty string.
  host::NativeApplicationObject* app = host::existingNativeApplication(env->toplevel());
  return app && app->services() ? app->services()->applicationPath() : std::string();
}

// Carries one status event from the posting thread to the player's thread. The texts are held as
// std::string copies, since the caller's buffers may be gone by the time run() is reached; script
// strings are made only there, on the thread that owns the VM core.
class StatusEventMessage : public PlayerAsyncMessage {
 public:
  StatusEventMessage(std::string code, std::string level) : code_(std::move(code)), level_(std::move(level)) {}
  void run(PlayerAsyncObject* target) override {
    // The cast holds because qoxDispatchStatusEventAsync is the one place that posts this message,
    // and it posts to a record.
    auto* record = static_cast<ExtensionNativeRecord*>(target);
    ExtensionContextObject* context = record->context();
    // The context may have been disposed of or collected between posting and delivery. finish()
    // has then cleared the pointer, and the event is dropped.
    if (!context || context->disposed()) return;
    VmCore* core = context->core();
    // A listener may throw. The guard hands the exception to the uncaught exception handler, with
    // the context as its source, rather than letting it unwind into whatever delivers the
    // messages.
    guardScript(
        core, kTryFrameNative,
        [&] {
          context->dispatchStatusEvent(core->internLatin1Chars("status"), false, false, text(core, code_),
                                       text(core, level_));
        },
        [&](ThrownValue* thrown) {
          if (PlayerVmCore* pc = PlayerVmCore::of(core)) {
            pc->handleUncaughtException(thrown, context, context->toplevel(), nullptr);
          }
        });
  }

 private:
  std::string code_, level_;
};

}  // namespace

// Makes the record findable by native threads. Its members are already set when it enters the set,
// so a lookup under the lock does not meet a half-built one.
ExtensionNativeRecord::ExtensionNativeRecord(PlayerAsyncHost* player, ExtensionContextObject* context)
    : PlayerAsyncObject(player), context_(context) {
  std::lock_guard<std::mutex> lock(liveRecordsLock());
  liveRecords().insert(this);
}

ExtensionNativeRecord::~ExtensionNativeRecord() {
  {
    // The inner block limits the lock to the removal. A native thread holding the lock finds the
    // record either still whole or no longer listed, and the call to the context below runs
    // without the lock.
    std::lock_guard<std::mutex> lock(liveRecordsLock());
    liveRecords().erase(this);
  }
  // finish() leaves this pointer null, so the context is told only when the record goes first,
  // while the context still points at it.
  if (context_) context_->recordGone();
}

// The count is a snapshot: other records may come or go as soon as the lock is released.
size_t liveExtensionRecords() {
  std::lock_guard<std::mutex> lock(liveRecordsLock());
  return liveRecords().size();
}

// ---- The context object --------------------------------------------------------------------------

ExtensionContextObject::ExtensionContextObject(DispatchTable* table, ScriptObject* delegate)
    : EventDispatcherObject(table, delegate) {}

ExtensionContextObject::~ExtensionContextObject() {
  // Collected without a dispose: the native code is not asked to finalize (its player may be going).
  if (record_) record_->finish();
  // Only the pointer is dropped; the record is not deleted here. A message still queued for it
  // finds a null context and returns.
  record_ = nullptr;
  disposed_ = true;
  clearValueField(&actionScriptData_);
}

// The script data is shaded on the first step only. Later cursors just continue the base class's
// tracing, whose result says whether more steps follow.
bool ExtensionContextObject::trace(GC* gc, size_t cursor) {
  bool more = EventDispatcherObject::trace(gc, cursor);
  if (cursor == 0) gc->shadeValue(actionScriptData_);
  return more;
}

// The write barrier tells the collector about the new value. With a plain store, a collection that
// had already traced this object could miss the value and free it.
void ExtensionContextObject::setActionScriptData(ScriptValue value) {
  storeValueWithBarrier(gc(), this, &actionScriptData_, value);
}

// Gives the innermost context in a native call on this thread, or null outside such a call. The
// stack is per thread, so calls on other threads do not show up here.
ExtensionContextObject* ExtensionContextObject::current() {
  return tContextStack && !tContextStack->empty() ? tContextStack->back() : nullptr;
}

// Opens one native call and must be paired with leaveNativeCall(). Calls can nest when native code
// runs script that calls in again, so handles_ is emptied only when the depth goes from 0 to 1.
// Nested calls on one context therefore share their handles: a value passed to the outer call is
// also a valid result of the inner one.
void ExtensionContextObject::enterNativeCall() {
  if (++callDepth_ == 1) handles_.clear();
  calls_.emplace_back();
  // The stack is allocated by the first call on the thread and freed when the last one leaves. The
  // reserve spares reallocation up to 128 nested calls.
  if (!tContextStack) {
    tContextStack = new std::vector<ExtensionContextObject*>();
    tContextStack->reserve(128);
  }
  tContextStack->push_back(this);
}

// Closes the innermost call and reports whether native code released what it acquired. Byte arrays
// and other objects still held make it false, which call() turns into error 3503; bitmaps still
// held are dropped without affecting the result. The depth must return to 0 before the handles are
// cleared, as outer calls still need them.
bool ExtensionContextObject::leaveNativeCall() {
  if (--callDepth_ == 0) handles_.clear();
  if (!calls_.empty()) calls_.pop_back();
  acquiredBitmaps_.clear();
  const bool clean = acquiredByteArrays_.empty() && acquiredOther_.empty();
  if (tContextStack) {
    if (!tContextStack->empty()) tContextStack->pop_back();
    if (tContextStack->empty()) {
      delete tContextStack;
      tContextStack = nullptr;
    }
  }
  return clean;
}

// Ties a fresh context to its extension and builds its function table. The record has to exist
// before the initializer runs, because it is the handle native code receives and may post events
// to.
void ExtensionContextObject::initContext(ExtensionEntry* entry, const std::string& contextType) {
  // 1.
  entry_ = entry;
  hasTable_ = true;
  PlayerVmCore* core = PlayerVmCore::of(this->core());
  record_ = new ExtensionNativeRecord(core ? core->player() : nullptr, this);
  // 2.
  uint32_t count = 0;
  const QoxNamedFunction* functions = nullptr;
  // The initializer counts as a native call, so current() gives this context while it runs. Unlike
  // in call(), the result of leaving is not used here.
  enterNativeCall();
  entry->initializeContext(contextType.c_str(), record_, &count, &functions);
  leaveNativeCall();
  // A count reported without a table is taken as zero; otherwise the loops below would read
  // through a null pointer.
  if (!functions) count = 0;
  // 3.
  if (std::getenv("ZUL_DEBUG_QOX") && core && core->player()) {
    char line[2048];
    // snprintf cuts an overlong line to the buffer and ends it with a zero, so a long id or
    // context type only shortens the trace.
    std::snprintf(line, sizeof line, "Initialising QOX %s (%s): %d functions", entry->id.c_str(), contextType.c_str(),
                  int(count));
    core->player()->traceOutput(line);
    for (uint32_t i = 0; i < count; ++i) {
      std::snprintf(line, sizeof line, "  %s", functions[i].name ? reinterpret_cast<const char*>(functions[i].name) : "");
      core->player()->traceOutput(line);
    }
  }
  // 4.
  for (uint32_t i = 0; i < count; ++i) {
    if (!functions[i].name) continue;
    std::string name = reinterpret_cast<const char*>(functions[i].name);
    // The first function of a name wins, and names_ grows only along with functions_. For a table
    // of "a", no name, "b", "a", names_ becomes "a", "b", and "a" keeps its first function.
    if (functions_.count(name)) continue;
    functions_[name] = Function{functions[i].function, functions[i].functionData};
    names_.push_back(name);
  }
  // 5.
  initializing_ = false;
}

// Runs one native function by name: look it up, open the call, pass the arguments as words, then
// check what comes back. Once the call is open, the errors raised here come after
// leaveNativeCall(); thrown earlier, they would leave the depth and the thread's context stack
// raised for later calls.
ScriptValue ExtensionContextObject::call(String* name, ScriptObject* args, MethodEnv* env) {
  PlayerToplevel* top = extensionTop(env);
  // 1.
  if (disposed_) top->throwPlayerError(BuiltinClass::IllegalOperationError, 3501, {});
  // 2.
  auto found = functions_.find(utf8String(name));
  // A name listed with a null function is treated like an unknown name, so the call in step 5 has
  // a function to go to.
  if (found == functions_.end() || !found->second.function) {
    top->throwPlayerError(BuiltinClass::ArgumentError, 3500, {name});
  }
  const Function fn = found->second;
  // 3.
  enterNativeCall();
  // 4. Immediates pass as themselves (nulls as 0); every other value is noted for the result check.
  std::vector<QoxValue> words;
  // A null argument list leaves `words` empty, and the function then gets a count of 0 and a null
  // pointer.
  if (auto* list = static_cast<ArrayObject*>(args)) {
    const uint32_t n = list->getLength();
    words.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
      ScriptValue v = list->getByIndex(i);
      if (isNullValue(v)) {
        words.push_back(0);
        continue;
      }
      // For the arguments [7, null, obj] the words are the value of 7, 0 and the value of obj, and
      // only obj enters handles_. Undefined is an immediate and passes as its own value, not as 0.
      if (!isImmediate(v)) handles_.insert(v);
      words.push_back(QoxValue(v));
    }
  }
  // 5.
  QoxValue result = fn.function(record_, fn.data, uint32_t(words.size()), words.empty() ? nullptr : words.data());
  // 6.
  if (result == 0) {
    // Returning null does not excuse the function from releasing what it acquired, so the check is
    // made on this path too.
    if (!leaveNativeCall()) top->throwPlayerError(BuiltinClass::IllegalOperationError, 3503, {});
    return kNullObjectValue;
  }
  // 7.
  const ScriptValue value = ScriptValue(result);
  // Has to be worked out before leaveNativeCall(), which empties handles_ when the outermost call
  // ends; afterwards every returned object would look invalid.
  const bool valid = isImmediate(value) || handles_.count(value) != 0;
  // Unreleased objects are reported ahead of a bad result: when both apply, script sees 3503 and
  // not 3502.
  if (!leaveNativeCall()) top->throwPlayerError(BuiltinClass::IllegalOperationError, 3503, {});
  if (!valid) top->throwPlayerError(BuiltinClass::IllegalOperationError, 3502, {});
  return value;
}

// Ends the context at script's request; a further call returns at once. The native finalizer
// receives the record while it is still attached, which is why finish() comes after it.
void ExtensionContextObject::dispose() {
  // 1.
  if (disposed_) return;
  // 2.
  PlayerVmCore* core = PlayerVmCore::of(this->core());
  Player* player = core ? core->player() : nullptr;
  // The finalizer runs only for an initialized extension whose player is still in service. With
  // the player closing or its content aborted, the context is detached without calling native
  // code.
  if (entry_ && entry_->state == EntryState::Initialized && player && !player->isClosing() &&
      !player->isContentAborted()) {
    enterNativeCall();
    entry_->finalizeContext(record_);
    leaveNativeCall();
  }
  // 3.
  if (record_) {
    // From here on qoxDispatchStatusEventAsync refuses this record, and events already queued are
    // dropped when they run.
    record_->finish();
    record_ = nullptr;
  }
  // 4.
  disposed_ = true;
}

// ---- Class objects -------------------------------------------------------------------------------

ClassClosure* ExtensionContextClass::create(DispatchTable* classTable) {
  return allocate<ExtensionContextClass>(classTable);
}
// Instances come straight from createNativeInstance, with no check in between. The root player
// requirement is enforced in the natives, for example in _createExtensionContext.
ExtensionContextClass::ExtensionContextClass(DispatchTable* classTable)
    : ClassClosure(classTable, &events::createNativeInstance<ExtensionContextObject>) {
  createPrototypeObject();
}

ClassClosure* ExtensionInfoClass::create(DispatchTable* classTable) { return allocate<ExtensionInfoClass>(classTable); }
ExtensionInfoClass::ExtensionInfoClass(DispatchTable* classTable)
    : ClassClosure(classTable, &events::createNativeInstance<ExtensionInfoObject>) {
  createPrototypeObject();
}

}  // namespace qz::extensions

// ---- What native code calls ----------------------------------------------------------------------

extern "C" int32_t qoxDispatchStatusEventAsync(QoxContext context, const uint8_t* code, const uint8_t* level) {
  using qz::extensions::ExtensionNativeRecord;
  // Returns 1 when the event is refused and 0 when it has been posted. A 0 does not promise
  // delivery, since the context can still be disposed of before the message runs.
  if (!context || !code || !level) return 1;
  auto* record = static_cast<ExtensionNativeRecord*>(context);
  // The lock is held until the message is posted. The record's destructor needs the same lock, so
  // the record cannot go away between the lookup and the post. The mutex is not recursive: nothing
  // called under it may create or destroy a record on this thread.
  std::lock_guard<std::mutex> lock(qz::extensions::liveRecordsLock());
  // The order of the two tests matters: the pointer is only compared with the set until it is
  // found there, and finished() reads through it afterwards.
  if (!qz::extensions::liveRecords().count(record) || record->finished()) return 1;
  qz::Player::postAsyncMessage(record, new qz::extensions::StatusEventMessage(reinterpret_cast<const char*>(code),
                                                                              reinterpret_cast<const char*>(level)));
  return 0;
}

namespace qz::abc_apilib {

using namespace as;
using ::qz::extensions::EntryState;
using ::qz::extensions::ExtensionContextObject;
using ::qz::extensions::ExtensionEntry;
using ::qz::extensions::ExtensionInfoObject;

namespace {

// Gives script the same info object each time it asks for a registered id, by searching the list
// kept on the script class. A miss makes an object, binds it to the registry entry and appends it
// to the list.
ExtensionInfoObject* findExtensionInfo(MethodEnv* env, String* id, bool create) {
  AotBody cx(env);
  ExtensionInfoClass infos = ExtensionInfoClass::of(cx);
  ArrayObject* handedOut = infos._handedOut();
  const std::string wanted = utf8String(id);
  for (uint32_t i = 0; handedOut && i < handedOut->getLength(); ++i) {
    auto* info = static_cast<ExtensionInfoObject*>(valueObject(handedOut->getByIndex(i)));
    // Objects made for an id that was not registered have a null entry and are passed over. A
    // request after the extension has been loaded thus gets an object bound to the new entry.
    if (info && info->entry && info->entry->id == wanted) return info;
  }
  if (!create) return nullptr;
  ExtensionInfo made = ExtensionInfo::make(cx);
  ExtensionInfoObject* info = made;
  info->entry = extensions::lookupExtension(PlayerVmCore::of(env->core()), wanted);
  // The list is made with the first object handed out, and the setter returns the stored array for
  // use below.
  if (!handedOut) handedOut = infos._handedOut(static_cast<ArrayObject*>(valueObject(cx.newArray())));
  // Storing at the index equal to the length appends: with 2 objects in the list, the new one goes
  // to index 2.
  handedOut->setByIndex(handedOut->getLength(), objectToValue(info));
  return info;
}

// The descriptor's texts, read once from the entry's package.
void readDescriptorTexts(ExtensionInfoObject* self, MethodEnv* env) {
  // Without an entry nothing is marked as read, as there is no location to read from.
  if (self->descriptorRead || !self->entry) return;
  // Set before the attempt, so a descriptor that is missing or does not parse is not read again on
  // each getter call.
  self->descriptorRead = true;
  std::string bytes;
  const std::string folder = extensions::folderOfLocation(self->entry->location);
  if (!extensions::readFileBytes(folder + extensions::kDescriptorPath, bytes)) return;
  extensions::ExtensionDescriptor d;
  if (!extensions::parseExtensionDescriptor(env->toplevel(), extensions::descriptorText(bytes), d)) return;
  // Reached only after a successful parse. descriptorField() tests this flag, so a failed read
  // gives null for each text.
  self->descriptorReadable = true;
  self->name = d.name;
  self->description = d.description;
  self->copyright = d.copyright;
  self->versionNumber = d.versionNumber;
}

// The member pointer selects which text to return, after the descriptor has been read if need be.
// An unreadable descriptor and an empty text both come out as null, so script does not see an
// empty string.
String* descriptorField(ExtensionInfoObject* self, MethodEnv* env, const std::string ExtensionInfoObject::*field) {
  readDescriptorTexts(self, env);
  if (!self->descriptorReadable || (self->*field).empty()) return nullptr;
  return extensions::text(env->core(), self->*field);
}

}  // namespace

// ---- ExtensionContext: compiled bodies -----------------------------------------------------------

// public function ExtensionContext() { super(); }
void ExtensionContext_ctor(ExtensionContext self, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self);
}

// public static function createExtensionContext(extensionID:String, contextType:String):ExtensionContext {
//   if (extensionID == null) throw new ArgumentError(2004, "extensionID");
//   return _createExtensionContext(extensionID, contextType);
// }
ExtensionContext ExtensionContext_static_createExtensionContext(::qz::extensions::ExtensionContextClass* self,
                                                                String* extensionID_, String* contextType_,
                                                                MethodEnv* env) {
  // The id is tested here because the native passes it straight on to utf8String.
  if (!extensionID_) throwError(env, ErrorId::InvalidParameter, "extensionID");
  return ExtensionContext(ExtensionContext_static__createExtensionContext(self, extensionID_, contextType_, env));
}

// public static function getExtensionDirectory(extensionID:String):File {
//   return new File(_getExtensionDirectory(extensionID));
// }
File ExtensionContext_static_getExtensionDirectory(::qz::extensions::ExtensionContextClass* self, String* extensionID_,
                                                   MethodEnv* env) {
  AotBody cx(env);
  // The native throws for a null or unregistered id, so no File is made in those cases.
  String* path = ExtensionContext_static__getExtensionDirectory(self, extensionID_, env);
  return File::make(cx, path);
}

// public function call(functionName:String, ...args):Object { return _call(functionName, args); }
ScriptValue ExtensionContext_call(ExtensionContext self, String* functionName_, ScriptObject* args_, MethodEnv* env) {
  return ExtensionContext__call(self, functionName_, static_cast<ArrayObject*>(args_), env);
}

// public function get functions():Vector.<String> {
//   if (!_functionNames) _functionNames = _functions;
//   return _functionNames;
// }
ScriptObject* ExtensionContext_get_functions(ExtensionContext self, MethodEnv* env) {
  // The first vector built is kept, and later reads return that same object. A null result from
  // before the table exists does not count as cached, so the next read asks again.
  if (ScriptObject* cached = self._functionNames()) return cached;
  return self._functionNames(ExtensionContext_get__functions(self, env));
}

// public function get actionScriptData():Object {
//   if (_disposed) throw new IllegalOperationError(..., 3501);
//   return getActionScriptData();
// }
ScriptValue ExtensionContext_get_actionScriptData(ExtensionContext self, MethodEnv* env) {
  // The disposed test belongs to this accessor; the native getter has none. The value itself stays
  // stored after a dispose and is cleared only in the destructor.
  if (ExtensionContext_get__disposed(self, env)) {
    extensions::extensionTop(env)->throwPlayerError(BuiltinClass::IllegalOperationError, 3501, {});
  }
  return ExtensionContext_getActionScriptData(self, env);
}

// public function set actionScriptData(value:Object):void {
//   if (_disposed) throw new IllegalOperationError(..., 3501);
//   setActionScriptData(value);
// }
void ExtensionContext_set_actionScriptData(ExtensionContext self, ScriptValue value_, MethodEnv* env) {
  if (ExtensionContext_get__disposed(self, env)) {
    extensions::extensionTop(env)->throwPlayerError(BuiltinClass::IllegalOperationError, 3501, {});
  }
  ExtensionContext_setActionScriptData(self, value_, env);
}

// ---- ExtensionContext: natives -------------------------------------------------------------------

// 1. Not in a worker (3731). 2. The registered extension, else null. 3. Its initializer once: initialized or
// failed. 4. A new context, initialised.
ExtensionContextObject* ExtensionContext_static__createExtensionContext(::qz::extensions::ExtensionContextClass*,
                                                                       String* extensionID_, String* contextType_,
                                                                       MethodEnv* env) {
  AotBody cx(env);
  extensions::requireRootPlayer(env);
  ExtensionEntry* entry = extensions::lookupExtension(PlayerVmCore::of(env->core()), utf8String(extensionID_));
  if (!entry) return nullptr;
  // An entry is shared by all contexts of its extension, so a second context finds it initialized
  // and goes straight on to its own set-up.
  if (entry->state != EntryState::Initialized) {
    entry->state = entry->initializeExtension() ? EntryState::Initialized : EntryState::InitializationFailed;
  }
  // A failed initializer gives script null rather than an exception, the same answer as for an
  // unregistered id.
  if (entry->state != EntryState::Initialized) return nullptr;
  ExtensionContext made = ExtensionContext::make(cx);
  ExtensionContextObject* context = made;
  // The script object is constructed first and then filled in; until this call it has neither a
  // record nor functions.
  context->initContext(entry, utf8String(contextType_));
  return context;
}

String* ExtensionContext_static__getExtensionDirectory(::qz::extensions::ExtensionContextClass*, String* extensionID_,
                                                       MethodEnv* env) {
  extensions::requireRootPlayer(env);
  if (!extensionID_) throwError(env, ErrorId::NullParameter, "extensionID");
  ExtensionEntry* entry = extensions::lookupExtension(PlayerVmCore::of(env->core()), utf8String(extensionID_));
  // An unregistered id is an error here, whereas _createExtensionContext answers it with null.
  if (!entry) throwError(env, ErrorId::InvalidArgumentValue, "extensionID");
  // The location goes out as it was registered, be it a path or a file URL, without passing
  // through folderOfLocation().
  return extensions::text(env->core(), entry->location);
}

// Loads the package in `qoxFolder` under `extensionID`, from the application's own extension folders only.
bool ExtensionContext_static_loadExtension(::qz::extensions::ExtensionContextClass*, String* extensionID_,
                                           ::qz::storage::FileReferenceObject* qoxFolder_, MethodEnv* env) {
  // 1. The text is the system's own, misspelling and all.
  const std::string id = utf8String(extensionID_);
  if (id.empty()) throwError(env, ErrorId::InvalidArgumentValue, "extensinoID");
  // 2. A registered identifier is loaded already: code of another toplevel gets its classes too.
  PlayerVmCore* core = PlayerVmCore::of(env->core());
  // This comes before the folder checks, so for a registered id qoxFolder_ is not looked at, even
  // when it is null or names another folder.
  if (ExtensionEntry* known = extensions::lookupExtension(core, id)) {
    extensions::loadExtensionLibrary(known, env->toplevel());
    return true;
  }
  // 3. An existing folder.
  const std::string folder = qoxFolder_ && qoxFolder_->record().hasPath() ? qoxFolder_->record().path() : std::string();
  // A null File or one without a path has become an empty string, which isDirectoryPath() turns
  // down, so these cases raise the same error as a missing folder.
  if (!extensions::isDirectoryPath(folder)) throwError(env, ErrorId::InvalidArgumentValue, "qoxFolder");
  // NOTE: a package runs with the application's rights, so it may only come from the application's bundle: a
  // folder elsewhere (one a script downloaded or wrote) is refused.
  if (!extensions::isApplicationExtensionFolder(extensions::applicationFolder(env), folder)) {
    // The exception names only the parameter, as it does for a missing folder; the trace line
    // tells the two cases apart.
    extensions::traceLine(env, "The extension folder is not one of the application's extension folders");
    throwError(env, ErrorId::InvalidArgumentValue, "qoxFolder");
  }
  // 4. Its descriptor.
  std::string bytes;
  extensions::ExtensionDescriptor d;
  if (!extensions::readFileBytes(folder + extensions::kDescriptorPath, bytes) ||
      !extensions::parseExtensionDescriptor(env->toplevel(), extensions::descriptorText(bytes), d)) {
    extensions::traceLine(env, "Could not read META-INF/QOX/extension.xml file under the given folder");
    throwError(env, BuiltinClass::Error, ErrorId::InvalidArgumentValue);
  }
  // 5. For this identifier.
  if (d.id != id) {
    // Without this check the package would be registered under an id that its own descriptor does
    // not carry.
    extensions::traceLine(env, "Provided extension.xml is for a different extension ID");
    throwError(env, BuiltinClass::Error, ErrorId::InvalidArgumentValue);
  }
  // 6. This system's platform, deployed with the application, naming its library and initializer.
  const extensions::ExtensionPlatform* platform = nullptr;
  // The first entry with this platform's name is taken. `platform` points into d.platforms, so `d`
  // must stay alive and unchanged until registration is done.
  for (const auto& p : d.platforms) {
    if (p.name == extensions::kPlatformName) {
      platform = &p;
      break;
    }
  }
  // The finalizer's name is not required here: an empty one is passed on to the registration as it
  // is.
  if (!platform || !platform->appDeployed || platform->nativeLibrary.empty() || platform->initializer.empty()) {
    extensions::traceLine(env, "Could not retrieve native library or initializer names for this platform");
    throwError(env, BuiltinClass::Error, ErrorId::InvalidArgumentValue);
  }
  // 7. With its library when it has one.
  ExtensionEntry* entry = nullptr;
  struct stat st {};
  // stat returns 0 when the library path exists. Otherwise only a registry entry is added, with
  // the same native library, initializer and finalizer names but no library classes for this
  // toplevel.
  if (stat(extensions::libraryPath(folder, extensions::kPlatformName).c_str(), &st) == 0) {
    entry = extensions::registerExtension(env->toplevel(), id, folder, folder, extensions::kPlatformName, true,
                                          platform->nativeLibrary, platform->initializer, platform->finalizer);
  } else {
    entry = extensions::addRegistryEntry(core, id, folder, true, platform->nativeLibrary, platform->initializer,
                                         platform->finalizer);
  }
  if (!entry) return false;
  // Set only for packages registered by this call; an id that was already known returned earlier
  // and keeps its mark. ExtensionInfo.isDynamic reports it.
  entry->dynamic = true;
  return true;
}

ExtensionInfoObject* ExtensionContext_static_getExtensionInfo(::qz::extensions::ExtensionContextClass*,
                                                              String* extensionID_, MethodEnv* env) {
  if (!extensionID_) throwError(env, ErrorId::NullParameter, "extensionID");
  // The last argument asks for an object even when the id is not registered. Its isLoaded is then
  // false and its extensionID null.
  return findExtensionInfo(env, extensionID_, true);
}

ScriptObject* ExtensionContext_static_get_knownExtensions(::qz::extensions::ExtensionContextClass*, MethodEnv* env) {
  std::vector<ExtensionEntry*> entries = extensions::registeredExtensions(PlayerVmCore::of(env->core()));
  ClassClosure* stringClass = env->toplevel()->builtinClass(builtinClassIndex(BuiltinClass::String));
  // The vector is created at its full length and filled by index. It is a new one on each read, so
  // script can change it without affecting the registry.
  VectorBaseObject* out = VectorClass::createVector(env->toplevel(), stringClass, uint32_t(entries.size()));
  for (uint32_t i = 0; i < entries.size(); ++i) {
    out->convertAndStore(i, stringToValue(extensions::text(env->core(), entries[i]->id)));
  }
  return out;
}

ScriptValue ExtensionContext__call(ExtensionContextObject* self, String* functionName_, ArrayObject* args_,
                                   MethodEnv* env) {
  return self->call(functionName_, args_, env);
}

ScriptObject* ExtensionContext_get__functions(ExtensionContextObject* self, MethodEnv* env) {
  // No table yet means null rather than an empty vector. An initialized context whose extension
  // offers no functions gives an empty vector instead.
  if (!self->hasFunctionTable()) return nullptr;
  const std::vector<std::string>& names = self->functionNames();
  ClassClosure* stringClass = env->toplevel()->builtinClass(builtinClassIndex(BuiltinClass::String));
  VectorBaseObject* out = VectorClass::createVector(env->toplevel(), stringClass, uint32_t(names.size()));
  for (uint32_t i = 0; i < names.size(); ++i) out->convertAndStore(i, stringToValue(extensions::text(env->core(), names[i])));
  return out;
}

ScriptValue ExtensionContext_getActionScriptData(ExtensionContextObject* self, MethodEnv*) {
  return self->actionScriptData();
}
void ExtensionContext_setActionScriptData(ExtensionContextObject* self, ScriptValue value_, MethodEnv*) {
  self->setActionScriptData(value_);
}
bool ExtensionContext_get__disposed(ExtensionContextObject* self, MethodEnv*) { return self->disposed(); }
void ExtensionContext_dispose(ExtensionContextObject* self, MethodEnv*) { self->dispose(); }

// ---- ExtensionInfo -------------------------------------------------------------------------------

// public function ExtensionInfo() {}
void ExtensionInfo_ctor(ExtensionInfo, MethodEnv*) {}

String* ExtensionInfo_get_extensionID(ExtensionInfoObject* self, MethodEnv* env) {
  return self->entry ? extensions::text(env->core(), self->entry->id) : nullptr;
}
bool ExtensionInfo_get_inAppDescriptor(ExtensionInfoObject* self, MethodEnv*) {
  return self->entry && self->entry->inAppDescriptor;
}
bool ExtensionInfo_get_isDynamic(ExtensionInfoObject* self, MethodEnv*) { return self->entry && self->entry->dynamic; }
// Having an entry is the whole test, so an object made before its extension was registered goes on
// answering false; script has to ask for a new one.
bool ExtensionInfo_get_isLoaded(ExtensionInfoObject* self, MethodEnv*) { return self->entry != nullptr; }
// This getter and the three below differ only in the member they hand to descriptorField(), so
// whichever is read first loads the texts for the others.
String* ExtensionInfo_get_name(ExtensionInfoObject* self, MethodEnv* env) {
  return descriptorField(self, env, &ExtensionInfoObject::name);
}
String* ExtensionInfo_get_description(ExtensionInfoObject* self, MethodEnv* env) {
  return descriptorField(self, env, &ExtensionInfoObject::description);
}
String* ExtensionInfo_get_copyright(ExtensionInfoObject* self, MethodEnv* env) {
  return descriptorField(self, env, &ExtensionInfoObject::copyright);
}
String* ExtensionInfo_get_versionNumber(ExtensionInfoObject* self, MethodEnv* env) {
  return descriptorField(self, env, &ExtensionInfoObject::versionNumber);
}
// The library is loaded with the registration.
bool ExtensionInfo_load(ExtensionInfoObject* self, MethodEnv*) { return self->entry != nullptr; }

}  // namespace qz::abc_apilib

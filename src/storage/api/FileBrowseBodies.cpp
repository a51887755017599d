// Browsing for files (file_reference.as, file_reference_list.as): FileReference.browse, FileReferenceList and
// FileFilter, over the player's one browse request (storage/api/BrowseRequest.h).
#include <string>
#include <vector>

#include "apilib/FileFilter.h"
#include "apilib/FileReference.h"
#include "apilib/FileReferenceList.h"
#include "apilib_block.h"
#include "memory/heap/PlayerGlobals.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "security/SecurityContext.h"
#include "storage/api/BrowseRequest.h"
#include "storage/api/FileReferenceObject.h"
#include "storage/api/ScriptFiles.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/String.h"
#include "vm/exec/AotBody.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {
using namespace as;

namespace {

constexpr int32_t kNetworkingOff = 2146;
constexpr int32_t kProhibitedBySetting = 2086;
constexpr int32_t kNeedsUserAction = 2176;
constexpr int32_t kBrowseRunning = 2041;
constexpr int32_t kOperationRunning = 2174;
constexpr int32_t kBadFilters = 2097;

[[noreturn]] void fail(MethodEnv* env, BuiltinClass cls, int32_t number, std::initializer_list<String*> args = {}) {
  playerTop(env)->throwPlayerError(cls, number, args);
}

String* latin1(MethodEnv* env, const char* s) { return env->core()->internLatin1Chars(s); }

// The host part of a URL ("a.test" of "http://a.test:80/x"); empty without one.
std::string hostOf(const std::string& url) {
  const size_t start = url.find("://");
  if (start == std::string::npos) return std::string();
  const size_t from = start + 3;
  const size_t end = url.find_first_of(":/?#", from);
  return url.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// The checks every browse makes first, in order; false: not the root player (the browse answers false).
// 1. Not the root player.
// 2. Networking switched off for the content: 2146.
// 3. Local file reading, or uploads, switched off by the settings (a listed domain may still upload): 2086.
// 4. The caller may not open a dialog now: 2176.
// 5. A browse already running in the player: 2041.
bool browseMayStart(MethodEnv* env, const char* operation) {
  PlayerToplevel* top = playerTop(env);
  Player* player = storage::scriptPlayer(env->toplevel());
  if (!player || !player->isRootPlayer()) return false;
  SecurityContext* caller = top->callerSecurityContext();
  const std::string url = caller ? caller->url() : std::string();
  if (player->allowNetworkingMode() == 2)
    fail(env, BuiltinClass::SecurityError, kNetworkingOff,
         {env->core()->newStringFromCString(url.c_str()), latin1(env, operation), latin1(env, "none")});
  const PlayerGlobals* globals = player->globals();
  const bool trusted = caller && caller->sandboxType() == int32_t(SandboxKind::Application);
  const auto asker = trusted ? PlayerGlobals::SwitchAsker::Trusted : PlayerGlobals::SwitchAsker::Content;
  const std::string host = hostOf(url);
  if (globals && (globals->isLocalFileReadDisabled(asker) ||
                  (globals->isFileUploadDisabled(asker) && !globals->isFileUploadDomainEnabled(host.c_str()))))
    fail(env, BuiltinClass::IllegalOperationError, kProhibitedBySetting);
  if (!player->isLocalAccessTrusted(caller)) fail(env, BuiltinClass::IllegalOperationError, kNeedsUserAction);
  storage::FileReferenceManager* manager = storage::FileReferenceManager::of(player);
  if (manager && manager->browse()) fail(env, BuiltinClass::IllegalOperationError, kBrowseRunning);
  return true;
}

std::vector<storage::FileDialogFilter> filtersOf(MethodEnv* env, ArrayObject* typeFilter) {
  std::vector<storage::FileDialogFilter> filters;
  if (typeFilter && typeFilter->getLength() > 0 && !storage::browseFilters(env->toplevel(), typeFilter, &filters))
    fail(env, BuiltinClass::ArgumentError, kBadFilters);
  return filters;
}

}  // namespace

// ---- FileReference.browse ----

// 1.-5. The browse checks. 6. The record takes the browse (2174 while another operation runs; content older than
// SWF 10 does not claim). 7. The storage permission (always granted here). 8. The filters, then the dialog.
bool FileReference_browse(storage::FileReferenceObject* self, ArrayObject* typeFilter_, MethodEnv* env) {
  if (!browseMayStart(env, "FileReference.browse")) return false;
  Player* player = storage::scriptPlayer(env->toplevel());
  storage::PlayerFileReference& record = self->record();
  if (!record.claim(storage::FileOperation::BrowseOrUpload, player->effectiveSwfVersion()))
    fail(env, BuiltinClass::IllegalOperationError, kOperationRunning);
  std::vector<storage::FileDialogFilter> filters;
  storage::PlayerFileReference::OperationRelease release(record);
  filters = filtersOf(env, typeFilter_);
  storage::FileReferenceManager* manager = storage::FileReferenceManager::ensure(player);
  if (!manager) return false;
  auto request = std::make_unique<storage::BrowseRequest>(storage::BrowseRequest::Kind::Open, &record, nullptr);
  request->filters = std::move(filters);
  if (record.hasPath()) request->initialPath = record.path();
  release.keep();
  return manager->startBrowse(std::move(request));
}

// ---- load and save ----

namespace {

constexpr int32_t kBrowseUnavailable = 2014;
constexpr int32_t kBrowseInvalidCall = 2037;
constexpr int32_t kBadFileName = 2087;

int32_t browsingSwfVersion(MethodEnv* env) {
  Player* player = storage::scriptPlayer(env->toplevel());
  return player ? player->effectiveSwfVersion() : 0;
}

const PlayerGlobals* globalsOf(MethodEnv* env) {
  Player* player = storage::scriptPlayer(env->toplevel());
  return player ? player->globals() : nullptr;
}

// Settings that switch reading (or writing) local files off for content (application code is trusted).
PlayerGlobals::SwitchAsker askerOf(MethodEnv* env) {
  SecurityContext* caller = playerTop(env)->callerSecurityContext();
  return caller && caller->sandboxType() == int32_t(SandboxKind::Application) ? PlayerGlobals::SwitchAsker::Trusted
                                                                               : PlayerGlobals::SwitchAsker::Content;
}

}  // namespace

// public function load():void { _load(new ByteArray()); }
void FileReference_load(FileReference self, MethodEnv* env) {
  AotBody cx(env);
  self._load(static_cast<ByteArrayObject*>(valueObject(cx.construct(cx.lex("pryle.utils::ByteArray"_name)))));
}

// 1. Content of SWF 10 on. 2. Local reading allowed by the settings. 3. The record takes the load (2174).
// 4. A file picked in a dialog, not being loaded already (2037). Then one chunk per frame into `data`.
void FileReference__load(storage::FileReferenceObject* self, ByteArrayObject* data_, MethodEnv* env) {
  const int32_t swf = browsingSwfVersion(env);
  if (swf < 10) fail(env, BuiltinClass::IllegalOperationError, kBrowseUnavailable);
  const PlayerGlobals* globals = globalsOf(env);
  if (globals && (globals->isLocalFileReadDisabled(askerOf(env)) || globals->isFileUploadDisabled(askerOf(env))))
    fail(env, BuiltinClass::IllegalOperationError, kProhibitedBySetting);
  storage::PlayerFileReference& record = self->record();
  if (!record.claim(storage::FileOperation::Load, swf)) fail(env, BuiltinClass::IllegalOperationError, kOperationRunning);
  if (!(record.accessBits() & storage::FileAccess::kLoadable) ||
      record.loadState() == storage::PlayerFileReference::kRunning) {
    record.releaseOperation();
    fail(env, BuiltinClass::IllegalOperationError, kBrowseInvalidCall);
  }
  record.startLoad(data_, storage::scriptFileSystem(env->toplevel()));
  if (storage::FileReferenceManager* manager =
          storage::FileReferenceManager::ensure(storage::scriptPlayer(env->toplevel())))
    manager->activate(&record);
}

// The loaded bytes once "complete" was dispatched; null before.
ByteArrayObject* FileReference_get_data(storage::FileReferenceObject* self, MethodEnv* env) {
  if (browsingSwfVersion(env) < 10) fail(env, BuiltinClass::IllegalOperationError, kBrowseUnavailable);
  return self->record().loadedData();
}

// public function save(data:*, defaultFileName:String = null):void {
//   if (data == null) throw new ArgumentError("data");
//   var b:ByteArray = new ByteArray();
//   if (data is String) b.writeUTFBytes(data); else if (data is XML) b.writeUTFBytes(data.toXMLString());
//   else if (data is ByteArray) b.writeBytes(data, 0, 0);
//   else try { b.writeUTFBytes(String(data)); } catch (e:Error) { throw new ArgumentError("data"); }
//   b.position = 0;
//   _save(b, defaultFileName == null ? "" : defaultFileName);
// }
void FileReference_save(FileReference self, ScriptValue data_, String* defaultFileName_, MethodEnv* env) {
  AotBody cx(env);
  auto refuse = [&] { cx.raise(cx.construct(cx.lex("ArgumentError"_name), "data"_str)); };
  if (isNullOrUndefined(data_)) refuse();
  auto* b = static_cast<ByteArrayObject*>(valueObject(cx.construct(cx.lex("pryle.utils::ByteArray"_name))));
  Toplevel* top = env->toplevel();
  if (isStringValue(data_)) {
    b->core().writeUTFBytes(valueString(data_));
  } else if (top->builtinClass(builtinClassIndex(BuiltinClass::XML))->isType(data_)) {
    b->core().writeUTFBytes(cx.toStr(cx.call(data_, "toXMLString"_name)));
  } else if (ByteArrayObject* source = ByteArrayObject::ofValue(data_)) {
    b->core().write(source->core().bytes(), source->core().length());
  } else {
    String* text = nullptr;
    cx.tryCatch([&] { text = cx.toStr(data_); }, catchAs("Error"_name, [&](ScriptValue) { refuse(); }));
    b->core().writeUTFBytes(text);
  }
  b->core().setPosition(0);
  self._save(b, defaultFileName_ ? defaultFileName_ : cx.str(""_str));
}

// 1. Content of SWF 10 on. 2. Local writing allowed by the settings. 3. A caller that may open a dialog now.
// 4. The record takes the save (2174). 5. A valid default name (2087). 6. No other browse (2041).
// Then the save dialog; the bytes are written once it chose a destination.
void FileReference__save(storage::FileReferenceObject* self, ByteArrayObject* data_, String* defaultFileName_,
                         MethodEnv* env) {
  const int32_t swf = browsingSwfVersion(env);
  if (swf < 10) fail(env, BuiltinClass::IllegalOperationError, kBrowseUnavailable);
  const PlayerGlobals* globals = globalsOf(env);
  if (globals && (globals->isLocalFileReadDisabled(askerOf(env)) || globals->isFileDownloadDisabled(askerOf(env))))
    fail(env, BuiltinClass::IllegalOperationError, kProhibitedBySetting);
  Player* player = storage::scriptPlayer(env->toplevel());
  if (!player || !player->isLocalAccessTrusted(playerTop(env)->callerSecurityContext()))
    fail(env, BuiltinClass::IllegalOperationError, kNeedsUserAction);
  storage::PlayerFileReference& record = self->record();
  if (!record.claim(storage::FileOperation::Save, swf)) fail(env, BuiltinClass::IllegalOperationError, kOperationRunning);
  storage::FileReferenceManager* manager = storage::FileReferenceManager::ensure(player);
  const std::string name = utf8String(defaultFileName_);
  if (!storage::PlayerFileReference::isValidFileName(name)) {
    record.releaseOperation();
    fail(env, BuiltinClass::IllegalOperationError, kBadFileName);
  }
  if (!manager || manager->browse()) {
    record.releaseOperation();
    fail(env, BuiltinClass::IllegalOperationError, kBrowseRunning);
  }
  auto request = std::make_unique<storage::BrowseRequest>(storage::BrowseRequest::Kind::Save, &record, nullptr);
  request->defaultName = name;
  if (record.hasPath()) request->initialPath = record.path();
  record.resetIdentity();
  record.startSave(data_);
  (void)manager->startBrowse(std::move(request));
}

// ---- FileReferenceList ----

// public function FileReferenceList() { super(); }
void FileReferenceList_ctor(FileReferenceList self, MethodEnv* env) { AotBody(env).constructSuper(self.raw()); }

ArrayObject* FileReferenceList_get_fileList(storage::FileReferenceListObject* self, MethodEnv*) {
  return static_cast<ArrayObject*>(self->fileList());
}

// 1.-5. The browse checks. 6. A new empty fileList (before the filters are read, so a refused browse still empties
// it). 7. The filters, then the dialog. No operation is claimed.
bool FileReferenceList_browse(storage::FileReferenceListObject* self, ArrayObject* typeFilter_, MethodEnv* env) {
  if (!browseMayStart(env, "FileReferenceList.browse")) return false;
  AotBody cx(env);
  self->setFileList(valueObject(cx.newArray()));
  std::vector<storage::FileDialogFilter> filters = filtersOf(env, typeFilter_);
  storage::FileReferenceManager* manager = storage::FileReferenceManager::ensure(storage::scriptPlayer(env->toplevel()));
  if (!manager) return false;
  auto request = std::make_unique<storage::BrowseRequest>(storage::BrowseRequest::Kind::List, nullptr, self);
  request->filters = std::move(filters);
  return manager->startBrowse(std::move(request));
}

// ---- FileFilter ----

// public function FileFilter(description:String, extension:String, macType:String = null) {
//   this.description = description; this.extension = extension; this.macType = macType;
// }
void FileFilter_ctor(FileFilter self, String* description_, String* extension_, String* macType_, MethodEnv*) {
  self.description(description_);
  self.extension(extension_);
  self.macType(macType_);
}

String* FileFilter_get_description(FileFilter self, MethodEnv*) { return self._description(); }
void FileFilter_set_description(FileFilter self, String* value_, MethodEnv*) { self._description(value_); }
String* FileFilter_get_extension(FileFilter self, MethodEnv*) { return self._extension(); }
void FileFilter_set_extension(FileFilter self, String* value_, MethodEnv*) { self._extension(value_); }
String* FileFilter_get_macType(FileFilter self, MethodEnv*) { return self._macType(); }
void FileFilter_set_macType(FileFilter self, String* value_, MethodEnv*) { self._macType(value_); }

}  // namespace qz::abc_apilib

// FileReference's record, its player's manager and the access checks.
#include "storage/api/FileReferenceObject.h"

#include <algorithm>
#include <functional>
#include <string>

#if QZ_HAVE_MEDIA
#include "media/camera/PicturesFolder.h"
#endif
#include "memory/gc/GC.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "security/SecurityContext.h"
#include "apilib_classes.h"
#include "storage/api/BrowseRequest.h"
#include "storage/api/FileUpload.h"
#include "storage/api/ScriptFiles.h"
#include "storage/filesystem/FileSystem.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/abc/ClassTable.h"
#include "vm/runtime/TryFrame.h"

namespace qz::storage {

namespace {

constexpr int32_t kNoPath = 2037;

// Stores `value` in a kept slot: counted as well as rooted, since an object of no count is freed at a reap
// whatever roots say.
template <class T>
void keep(T*& slot, T* value) {
  if (slot == value) return;
  if (slot) releaseCountedRef(&slot);
  slot = value;
  if (slot) retainCountedRef(&slot);
}

}  // namespace

// ---- the record ----

PlayerFileReference::PlayerFileReference(FileReferenceObject* owner, FileReferenceManager* manager)
    : owner_(owner), manager_(manager) {
  if (owner) keepAlive_ = std::make_unique<CollectorRoot>(owner->core()->gc(), &kept_, sizeof(kept_));
  if (manager_) manager_->add(this);
}

PlayerFileReference::~PlayerFileReference() {
  if (manager_) manager_->remove(this);
  resetIdentity();
  if (upload_) upload_->cancel();
  upload_.reset();
  loadFile_.reset();
  saveFile_.reset();
  keep(kept_.owner, static_cast<FileReferenceObject*>(nullptr));
  keep(kept_.loadTarget, static_cast<ByteArrayObject*>(nullptr));
  keep(kept_.saveSource, static_cast<ByteArrayObject*>(nullptr));
  keepAlive_.reset();
}

const char* PlayerFileReference::typeOf() {
  if (!typeKnown_) {
    typeKnown_ = true;
    const size_t dot = name_.rfind('.');
    type_ = hasPath_ && dot != std::string::npos ? name_.substr(dot) : std::string();
  }
  return type_.empty() ? nullptr : type_.c_str();
}

void PlayerFileReference::resetIdentity() {
  hasPath_ = false;
  path_.clear();
  name_.clear();
  type_.clear();
  typeKnown_ = false;
  accessBits_ = 0;
  cancelled_ = false;
}

void PlayerFileReference::setIdentity(const std::string& path, uint32_t bits) {
  resetIdentity();
  hasPath_ = true;
  path_ = path;
  const size_t cut = path.find_last_of(":/");
  name_ = cut == std::string::npos ? std::string() : path.substr(cut + 1);
  accessBits_ = bits & 0xFF;
}

bool PlayerFileReference::claim(FileOperation op, int32_t swfVersion) {
  if (swfVersion < 10) return true;
  if (operation_ != FileOperation::None) return false;
  operation_ = op;
  return true;
}

// A running load or save stops without an event; a browse is not affected.
void PlayerFileReference::cancel(int32_t swfVersion) {
  cancelled_ = true;
  // An upload still waiting for its URL check is forgotten: the verdict finds no record.
  if (uploadRequestId_ != 0) {
    uploadRequestId_ = 0;
    dropOwner();
  }
  if (upload_) upload_->cancel();
  endLoad();
  endSave();
  if (swfVersion >= 10) releaseOperation();
}

void PlayerFileReference::holdOwner() {
  if (holds_++ == 0) keep(kept_.owner, owner_);
}

void PlayerFileReference::dropOwner() {
  if (holds_ == 0 || --holds_ > 0) return;
  keep(kept_.owner, static_cast<FileReferenceObject*>(nullptr));
}

// ---- load and save ----

namespace {

constexpr uint32_t kChunk = 524288;

bool validFileName(const std::string& name) {
  for (unsigned char c : name) {
    if (c < 32) return false;
    switch (c) {
      case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '%': case '|':
        return false;
      default:
        break;
    }
  }
  return true;
}

}  // namespace

bool PlayerFileReference::isValidFileName(const std::string& name) { return validFileName(name); }

void PlayerFileReference::startLoad(ByteArrayObject* target, FileSystem* files) {
  keep(kept_.loadTarget, target);
  loadDelivered_ = 0;
  loadSize_ = 0;
  openSent_ = false;
  loadState_ = kRunning;
  holdOwner();
  loadFile_.reset(files ? files->openFile(path_, OpenFlags::kRead) : nullptr);
  int64_t size = 0;
  if (!loadFile_ || !loadFile_->getSize(&size) || size < 0 || size > int64_t(UINT32_MAX)) {
    loadFile_.reset();
    loadState_ = kFailed;
    return;
  }
  loadSize_ = uint32_t(size);
}

void PlayerFileReference::startSave(ByteArrayObject* source) {
  keep(kept_.saveSource, source);
  saveTotal_ = source->core().length();
  saveWritten_ = 0;
  saveConfirmed_ = false;
  openSent_ = false;
  saveState_ = kRunning;
  holdOwner();
}

void PlayerFileReference::endLoad() {
  if (loadState_ == kIdle && !loadFile_) return;
  loadFile_.reset();
  if (loadState_ != kDone) loadState_ = kIdle;
  dropOwner();
}

void PlayerFileReference::endSave() {
  if (saveState_ == kIdle && !saveFile_) return;
  saveFile_.reset();
  saveState_ = kIdle;
  keep(kept_.saveSource, static_cast<ByteArrayObject*>(nullptr));
  saveConfirmed_ = false;
  dropOwner();
}

ByteArrayObject* PlayerFileReference::loadedData() const { return loadState_ == kDone ? kept_.loadTarget : nullptr; }

// One chunk each way per frame: a load hands the next piece of the file to its ByteArray, a confirmed save
// writes the next piece of its data. The events follow each step; the owner is let go with the last one.
void PlayerFileReference::startUpload(const UploadRequest& request, FileSystem* files,
                                      void (*release)(FileReferenceObject*)) {
  if (upload_) upload_->cancel();
  upload_ = std::make_unique<FileUpload>();
  releaseUpload_ = release;
  holdOwner();
  (void)upload_->start(request, files, path_, name_);
}

void PlayerFileReference::serviceFrame() {
  FileReferenceObject* owner = owner_;
  if (!owner) {
    if (frameStep) frameStep();
    return;
  }
  VmCore* core = owner->core();
  // The upload: its events as the transport answers; the owner is let go after the last one.
  if (upload_ && upload_->service(owner, releaseUpload_)) {
    upload_.reset();
    dropOwner();
  }
  // The load.
  if (loadState_ == kFailed) {
    loadFile_.reset();
    loadState_ = kIdle;
    releaseOperation();
    dropOwner();
    (void)owner->dispatchIOErrorEvent(core->internLatin1Chars("ioError"), false, false, 2038, nullptr);
  } else if (loadState_ == kRunning && loadFile_) {
    ByteArrayCore& bytes = kept_.loadTarget->core();
    if (!openSent_) {
      // The first hand-over is empty: the array takes the file's size, "open" tells the script. An array that
      // cannot grow that far fails the load: its error is the owner's uncaught one, "ioError" follows next frame.
      bool grown = false;
      guardScript(
          core, kTryFrameNative,
          [&] {
            bytes.setLength(loadSize_);
            grown = true;
          },
          [&](ThrownValue* thrown) {
            if (PlayerVmCore* pc = PlayerVmCore::of(core)) pc->handleUncaughtExceptionInContext(thrown, owner, owner->toplevel());
          });
      if (!grown) {
        loadState_ = kFailed;
        return;
      }
      bytes.setPosition(0);
      openSent_ = true;
      (void)owner->dispatchSimpleEvent(core->internLatin1Chars("open"), false, false);
    } else {
      const uint32_t want = std::min(kChunk, loadSize_ - loadDelivered_);
      uint64_t got = 0;
      if (want > 0 && (!loadFile_->read(bytes.contents() + bytes.position(), want, &got) || got == 0)) {
        loadState_ = kFailed;
        return;
      }
      loadDelivered_ += uint32_t(got);
      bytes.setPosition(bytes.position() + uint32_t(got));
    }
    if (loadSize_ != 0)
      (void)owner->dispatchProgressEvent(core->internLatin1Chars("progress"), false, false, loadDelivered_, loadSize_);
    if (loadState_ == kRunning && loadDelivered_ == loadSize_) {
      kept_.loadTarget->core().setPosition(0);
      loadFile_.reset();
      loadState_ = kDone;
      releaseOperation();
      dropOwner();
      (void)owner->dispatchSimpleEvent(core->internLatin1Chars("complete"), false, false);
    }
    return;
  }
  // The save.
  if (saveState_ == kDone) {
    saveState_ = kIdle;
    keep(kept_.saveSource, static_cast<ByteArrayObject*>(nullptr));
    releaseOperation();
    dropOwner();
    (void)owner->dispatchSimpleEvent(core->internLatin1Chars("complete"), false, false);
    return;
  }
  if (saveState_ == kFailed) {
    saveFile_.reset();
    saveState_ = kIdle;
    keep(kept_.saveSource, static_cast<ByteArrayObject*>(nullptr));
    releaseOperation();
    dropOwner();
    (void)owner->dispatchIOErrorEvent(core->internLatin1Chars("ioError"), false, false, 2038, nullptr);
    return;
  }
  if (saveState_ != kRunning || !saveConfirmed_) return;
  if (!saveFile_) {
    FileSystem* files = scriptFileSystem(owner->toplevel());
    if (files) (void)files->createParentDirectory(path_);
    saveFile_.reset(files ? files->openFile(path_, OpenFlags::kWrite | OpenFlags::kCreate | OpenFlags::kTruncate)
                          : nullptr);
    if (!saveFile_) {
      saveState_ = kFailed;
      return;
    }
  }
  if (saveWritten_ < saveTotal_) {
    const uint32_t n = std::min(kChunk, saveTotal_ - saveWritten_);
    if (!saveFile_->writeChecked(kept_.saveSource->core().bytes() + saveWritten_, n)) {
      saveState_ = kFailed;
      return;
    }
    const bool first = saveWritten_ == 0;
    saveWritten_ += n;
    if (saveWritten_ == saveTotal_) finishSave();
    if (first) (void)owner->dispatchSimpleEvent(core->internLatin1Chars("open"), false, false);
    (void)owner->dispatchProgressEvent(core->internLatin1Chars("progress"), false, false, saveWritten_, saveTotal_);
    return;
  }
  finishSave();
}

// Everything written: "complete" follows at the next frame, unless the bytes could not be made to
// reach storage; then it is "ioError" like any failed write.
void PlayerFileReference::finishSave() {
  if (!saveFile_) return;
  const bool synced = saveFile_->flush();
  saveFile_.reset();
  saveState_ = synced ? kDone : kFailed;
}


// ---- the manager ----

FileReferenceManager::FileReferenceManager(Player* player) : PlayerAsyncObject(player), player_(player) {}

FileReferenceManager::~FileReferenceManager() { browse_.reset(); }

FileReferenceManager* FileReferenceManager::of(Player* player) {
  return player ? dynamic_cast<FileReferenceManager*>(player->tickService(TickService::FileReferences)) : nullptr;
}

FileReferenceManager* FileReferenceManager::ensure(Player* player) {
  if (FileReferenceManager* kept = of(player)) return kept;
  if (!player || player->isClosing()) return nullptr;
  auto* made = new FileReferenceManager(player);  // the asynchronous-object registry owns it
  player->setTickService(TickService::FileReferences, made);
  return made;
}

void FileReferenceManager::add(PlayerFileReference* record) {
  record->next_ = records_;
  records_ = record;
}

void FileReferenceManager::unlinkActive(PlayerFileReference* record) {
  if (!record->active_) return;
  for (PlayerFileReference** at = &active_; *at; at = &(*at)->nextActive_) {
    if (*at == record) {
      *at = record->nextActive_;
      break;
    }
  }
  record->nextActive_ = nullptr;
  record->active_ = false;
}

PlayerFileReference* FileReferenceManager::findUploadRequest(uint32_t requestId) const {
  if (requestId == 0) return nullptr;
  for (PlayerFileReference* r = records_; r; r = r->next_)
    if (r->uploadRequestId_ == requestId) return r;
  return nullptr;
}

void FileReferenceManager::remove(PlayerFileReference* record) {
  if (browse_ && browse_->target() == record) browse_->clearTarget();
  unlinkActive(record);
  for (PlayerFileReference** at = &records_; *at; at = &(*at)->next_) {
    if (*at == record) {
      *at = record->next_;
      break;
    }
  }
  record->next_ = nullptr;
  record->manager_ = nullptr;
}

void FileReferenceManager::activate(PlayerFileReference* record) {
  unlinkActive(record);
  record->nextActive_ = active_;
  active_ = record;
  record->active_ = true;
}

int32_t FileReferenceManager::recordCount() const {
  int32_t n = 0;
  for (const PlayerFileReference* r = records_; r; r = r->next_) ++n;
  return n;
}

int32_t FileReferenceManager::activeCount() const {
  int32_t n = 0;
  for (const PlayerFileReference* r = active_; r; r = r->nextActive_) ++n;
  return n;
}

void FileReferenceManager::serviceTick(Player&) {
  if (isCancelled()) return;
  browseStep();
  // A step may end its record's operation; the next one is read first.
  for (PlayerFileReference* r = active_; r;) {
    PlayerFileReference* following = r->nextActive_;
    r->serviceFrame();
    r = following;
  }
}

bool FileReferenceManager::startBrowse(std::unique_ptr<BrowseRequest> request) {
  if (browse_) return false;
  if (PlayerFileReference* target = request->target()) {
    target->holdOwner();
    target->browsing_ = true;
  }
  browse_ = std::move(request);
  // A dialog answering inline: the player's script clock does not count the wait.
  if (player_) player_->enterModalPause();
  browse_->start(dialogs_);
  if (player_) player_->leaveModalPause();
  return true;
}

namespace {

// The final event of a browse on its record: the owner is let go just before it.
void notifyRecord(PlayerFileReference* record, const char* type, bool releases) {
  FileReferenceObject* owner = record ? record->owner() : nullptr;
  if (!record) return;
  record->setBrowsing(false);
  if (releases) record->releaseOperation();
  // Kept on this stack through the dispatch.
  FileReferenceObject* held = owner;
  record->dropOwner();
  if (held) (void)held->dispatchSimpleEvent(held->core()->internLatin1Chars(type), false, false);
}

}  // namespace

#if QZ_HAVE_MEDIA
namespace {

// The camera roll's pick: one file for no record, reported to `done`.
bool browseOneFile(Player* player, const std::string& description, const std::string& patterns,
                   const std::string& initialPath, std::function<void(const std::string* path)> done) {
  FileReferenceManager* manager = FileReferenceManager::ensure(player);
  if (!manager || manager->browse()) return false;
  auto request = std::make_unique<BrowseRequest>(BrowseRequest::Kind::Reported, nullptr, nullptr);
  request->filters.push_back({description, patterns, ""});
  request->initialPath = initialPath;
  request->report = [done = std::move(done)](BrowseRequest& finished) {
    const bool chosen = finished.state() == BrowseRequest::kSelected && !finished.chosen().empty();
    done(chosen ? &finished.chosen().front() : nullptr);
  };
  return manager->startBrowse(std::move(request));
}

[[maybe_unused]] const bool gOneFileBrowserInstalled = (media::setOneFileBrowser(&browseOneFile), true);

}  // namespace
#endif

void FileReferenceManager::browseStep() {
  BrowseRequest* request = browse_.get();
  if (!request) return;
  (void)request->poll();
  switch (request->state()) {
    case BrowseRequest::kAnswered:
      request->collect();
      return;
    case BrowseRequest::kSelected:
    case BrowseRequest::kOpenCancelled:
    case BrowseRequest::kSaveChosen:
    case BrowseRequest::kSaveCancelled:
      break;
    default:
      return;
  }
  std::unique_ptr<BrowseRequest> done = std::move(browse_);
  const int32_t state = done->state();
  PlayerFileReference* target = done->target();
  if (done->kind() == BrowseRequest::Kind::LegacyList || done->kind() == BrowseRequest::Kind::Reported) {
    if (done->report) done->report(*done);
    return;
  }
  if (done->kind() == BrowseRequest::Kind::List) {
    FileReferenceListObject* list = done->list();
    if (state == BrowseRequest::kSelected) fillList(list, done->chosen());
    (void)list->dispatchSimpleEvent(list->core()->internLatin1Chars(state == BrowseRequest::kSelected ? "select" : "cancel"),
                                    false, false);
    return;
  }
  switch (state) {
    case BrowseRequest::kSelected:
      if (target) activate(target);
      notifyRecord(target, "select", true);
      break;
    case BrowseRequest::kSaveChosen:
      // The destination is known: the save goes on (its claim stays) and is serviced each frame.
      if (target) {
        target->saveConfirmed_ = true;
        activate(target);
      }
      notifyRecord(target, "select", false);
      break;
    case BrowseRequest::kSaveCancelled:
      if (target) target->endSave();
      notifyRecord(target, "cancel", true);
      break;
    default:
      notifyRecord(target, "cancel", true);
  }
  if (done->report) done->report(*done);
}

// One new FileReference per chosen path, appended to the list's Array: picked in a dialog, so readable and loadable.
void FileReferenceManager::fillList(FileReferenceListObject* list, const std::vector<std::string>& paths) {
  auto* top = static_cast<PlayerToplevel*>(list->toplevel());
  ClassClosure* cls = top->apiClasses()->get(uint32_t(abc_apilib::kClass_FileReference));
  auto* array = static_cast<ArrayObject*>(list->fileList());
  if (!cls || !array) return;
  guardScript(
      list->core(), kTryFrameNative,
      [&] {
        for (const std::string& path : paths) {
          ScriptValue argv[1] = {objectToValue(cls)};
          auto* made = FileReferenceObject::of(valueObject(cls->construct(0, argv)));
          if (!made) continue;
          made->record().setIdentity(path, FileAccess::kUpload | FileAccess::kLoadable);
          activate(&made->record());
          ScriptValue item = objectToValue(made);
          array->push(&item, 1);
        }
      },
      [&](ThrownValue* thrown) { top->playerCore()->handleUncaughtExceptionInContext(thrown, list, top); });
}

// The player's end: records still alive stay with their objects, which no longer have a manager.
void FileReferenceManager::onCancel() {
  browse_.reset();
  while (PlayerFileReference* r = records_) remove(r);
  active_ = nullptr;
  if (player_ && player_->tickService(TickService::FileReferences) == this)
    player_->setTickService(TickService::FileReferences, nullptr);
  player_ = nullptr;
}

// ---- the script object ----

FileReferenceObject::FileReferenceObject(DispatchTable* table, ScriptObject* delegate)
    : EventDispatcherObject(table, delegate) {
  record_ = std::make_unique<PlayerFileReference>(this, FileReferenceManager::ensure(scriptPlayer(toplevel())));
}

FileReferenceObject::~FileReferenceObject() { record_.reset(); }

void FileReferenceObject::demand(Toplevel* toplevel, const char* privilege) {
  auto* top = static_cast<PlayerToplevel*>(toplevel);
  if (PlayerVmCore* core = top ? top->playerCore() : nullptr) core->demandPermission(privilege, top);
}

void FileReferenceObject::readCheck() {
  if (!record_->hasPath()) static_cast<PlayerToplevel*>(toplevel())->throwPlayerError(BuiltinClass::IllegalOperationError, kNoPath);
  const uint32_t bits = record_->accessBits();
  if (bits & FileAccess::kUpload) return;
  if (bits & FileAccess::kTemp) return demand(toplevel(), "fileTemp");
  if (bits & FileAccess::kLocalStore) return demand(toplevel(), "fileAppstore");
  if (bits & FileAccess::kAppResource) {
    SecurityContext* caller = static_cast<PlayerToplevel*>(toplevel())->callerSecurityContext();
    if (caller && caller->sandboxType() == int32_t(SandboxKind::Application)) return;
  }
  demand(toplevel(), "fileRead");
}

void FileReferenceObject::writeCheck() {
  if (!record_->hasPath()) static_cast<PlayerToplevel*>(toplevel())->throwPlayerError(BuiltinClass::IllegalOperationError, kNoPath);
  const uint32_t bits = record_->accessBits();
  if (!(bits & (FileAccess::kUpload | FileAccess::kProgrammatic))) return;
  if (bits & FileAccess::kAppResource) demand(toplevel(), "fileWriteResource");
  if (bits & FileAccess::kTemp) return demand(toplevel(), "fileTemp");
  if (bits & FileAccess::kLocalStore) return demand(toplevel(), "fileAppstore");
  demand(toplevel(), "fileWrite");
}

void FileReferenceObject::pathCheck() {
  if (!record_->hasPath()) static_cast<PlayerToplevel*>(toplevel())->throwPlayerError(BuiltinClass::IllegalOperationError, kNoPath);
  demand(toplevel(), "filePathAccess");
}

void FileReferenceObject::fileCheck(Toplevel* toplevel) { demand(toplevel, "file"); }

}  // namespace qz::storage

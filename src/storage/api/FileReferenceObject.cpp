// FileReference's record, its player's manager and the access checks.
#include "storage/api/FileReferenceObject.h"

#include "memory/gc/GC.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "security/SecurityContext.h"
#include "storage/api/ScriptFiles.h"
#include "vm/core/BuiltinClassIndex.h"

namespace qz::storage {

namespace {

constexpr int32_t kNoPath = 2037;

}  // namespace

// ---- the record ----

PlayerFileReference::PlayerFileReference(FileReferenceObject* owner, FileReferenceManager* manager)
    : owner_(owner), manager_(manager) {
  if (manager_) manager_->add(this);
}

PlayerFileReference::~PlayerFileReference() {
  if (manager_) manager_->remove(this);
  resetIdentity();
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

void PlayerFileReference::cancel(int32_t swfVersion) {
  cancelled_ = true;
  if (swfVersion >= 10) releaseOperation();
}

void PlayerFileReference::holdOwner() {
  if (holds_++ > 0 || !owner_) return;
  kept_ = owner_;
  keepAlive_ = std::make_unique<CollectorRoot>(owner_->core()->gc(), &kept_, sizeof(kept_));
}

void PlayerFileReference::dropOwner() {
  if (holds_ == 0 || --holds_ > 0) return;
  keepAlive_.reset();
  kept_ = nullptr;
}

// ---- the manager ----

FileReferenceManager::FileReferenceManager(Player* player) : PlayerAsyncObject(player), player_(player) {}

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

void FileReferenceManager::remove(PlayerFileReference* record) {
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
  // A step may end its record's operation; the next one is read first.
  for (PlayerFileReference* r = active_; r;) {
    PlayerFileReference* following = r->nextActive_;
    r->serviceFrame();
    r = following;
  }
}

// The player's end: records still alive stay with their objects, which no longer have a manager.
void FileReferenceManager::onCancel() {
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

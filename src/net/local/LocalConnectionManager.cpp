// The manager of one local connection scope: attaching to the block, the
// re-entrant area lock, listeners, the outgoing queue and the frame's step.
#include "net/local/LocalConnectionManager.h"

#include <cstring>
#include <vector>

#include <unistd.h>

#include "player/Player.h"
#include "player/PlayerTelemetry.h"
#include "security/SecurityScopes.h"

namespace qz::net {

namespace {

// How deeply this thread holds each scope's lock: only the outermost lock
// waits and only the outermost unlock posts.
thread_local int32_t tLockDepth[2] = {0, 0};

TickService slotOf(bool perUser) { return perUser ? TickService::LocalConnections2 : TickService::LocalConnections; }

}  // namespace

LocalConnectionManager* LocalConnectionManager::managerFor(Player* player, bool perUser, bool create) {
  if (!player) return nullptr;
  if (auto* kept = dynamic_cast<LocalConnectionManager*>(player->tickService(slotOf(perUser)))) return kept;
  if (!create || player->isClosing()) return nullptr;
  auto* made = new LocalConnectionManager(player, perUser);  // the asynchronous-object registry owns it
  player->setTickService(slotOf(perUser), made);
  return made;
}

// 1. Empty lists, a zero id holder, this thread's depth 0.
// 2. The scope's semaphore; without it the manager has no block.
// 3. Under the semaphore: the block of the scope's key, attached; the first
//    attacher initialises it; a block of another format is let go.
// 4. Without a block, a block nobody uses is removed and the semaphore closed.
LocalConnectionManager::LocalConnectionManager(Player* player, bool perUser)
    : PlayerAsyncObject(player), player_(player), blockId_(std::make_unique<int32_t>(0)), perUser_(perUser) {
  setDepth(0);
  const LocalScope scope = perUser ? LocalScope::PerUser : LocalScope::Global;
  semaphore_ = LocalSemaphore::open(scope);
  if (!semaphore_) return;
  if (!LocalSemaphore::wait(semaphore_)) return;
  SharedMemoryRegistry& registry = SharedMemoryRegistry::process();
  const uint32_t key = perUser ? localUserHash(uint32_t(::getuid())) : kLocalGlobalKey;
  bool wasAttached = false;
  if (registry.open(blockId_.get(), key, kLocalBlockSize, perUser ? 0600 : 0666, &wasAttached)) {
    registry.attach(*blockId_);
    block_ = registry.memory(*blockId_);
    if (block_ && !wasAttached) initialiseBlock(block_);
    if (block_ && !blockIsValid(block_)) {
      registry.detach(*blockId_);
      block_ = nullptr;
    }
  }
  LocalSemaphore::post(semaphore_);
  if (!block_) {
    if (LocalSemaphore::wait(semaphore_)) {
      registry.removeIfUnattached(blockId_.get());
      LocalSemaphore::post(semaphore_);
    }
    LocalSemaphore::close(semaphore_);
    semaphore_ = nullptr;
  }
}

LocalConnectionManager::~LocalConnectionManager() { destroy(); }

void LocalConnectionManager::onCancel() {
  destroy();
  if (player_ && player_->tickService(slotOf(perUser_)) == this) player_->setTickService(slotOf(perUser_), nullptr);
  player_ = nullptr;
}

// closeAll, then the block detached (removed when nobody is attached any more) and the semaphore closed.
void LocalConnectionManager::destroy() {
  if (destroyed_) return;
  destroyed_ = true;
  closeAll();
  while (LocalConnectionMessage* m = queueHead_) {
    queueHead_ = m->next;
    delete m;
  }
  queueTail_ = nullptr;
  if (block_) {
    SharedMemoryRegistry& registry = SharedMemoryRegistry::process();
    if (LocalSemaphore::wait(semaphore_)) {
      if (const int32_t id = registry.idOfMemory(block_)) {
        registry.detach(id);
        *blockId_ = id;
        registry.removeIfUnattached(blockId_.get());
      }
      LocalSemaphore::post(semaphore_);
    }
    block_ = nullptr;
  }
  LocalSemaphore::close(semaphore_);
  semaphore_ = nullptr;
  blockId_.reset();
}

int32_t LocalConnectionManager::depth() const { return tLockDepth[perUser_ ? 1 : 0]; }
void LocalConnectionManager::setDepth(int32_t depth) { tLockDepth[perUser_ ? 1 : 0] = depth; }

int32_t LocalConnectionManager::lock() {
  if (!block_ || !blockId_) return 0;
  if (depth() >= 1) {
    setDepth(depth() + 1);
    return depth();
  }
  if (!LocalSemaphore::wait(semaphore_)) {
    setDepth(0);
    return 0;
  }
  lockTime_ = localTickNow();
  setDepth(1);
  return 1;
}

void LocalConnectionManager::unlock() {
  if (!blockId_) return;
  if (depth() < 2) {
    LocalSemaphore::post(semaphore_);
    setDepth(0);
  } else {
    setDepth(depth() - 1);
  }
}

int32_t LocalConnectionManager::queuedMessages() const {
  int32_t n = 0;
  for (LocalConnectionMessage* m = queueHead_; m; m = m->next) ++n;
  return n;
}

void LocalConnectionManager::unlinkListener(LocalConnectionListener* listener) {
  for (LocalConnectionListener** at = &listeners_; *at; at = &(*at)->next) {
    if (*at == listener) {
      *at = listener->next;
      listener->next = nullptr;
      return;
    }
  }
}

bool LocalConnectionManager::isListed(const LocalConnectionListener* listener) const {
  for (LocalConnectionListener* l = listeners_; l; l = l->next) {
    if (l == listener) return true;
  }
  return false;
}

void LocalConnectionManager::dispose(LocalConnectionListener* listener) {
  if (listener == delivering_) deliveringDisposed_ = true;
  else delete listener;
}

bool LocalConnectionManager::addListener(std::unique_ptr<LocalConnectionListener> listener) {
  // 1. One listener per object.
  for (LocalConnectionListener* l = listeners_; l; l = l->next) {
    if (l->owner() == listener->owner()) return false;
  }
  // 2. Without the lock nothing is registered, and that is success.
  if (lock() == 0) return true;
  // 3. A taken name may belong to an object that is dead but not yet
  //    collected: its finalizer gives the name back.
  bool added;
  {
    NoSecurityContextScope noContext(player_);
    const std::string& name = listener->name();
    const int32_t kind = listener->sandboxKind();
    added = addName(name.c_str(), kind, kind, listener->versionChar());
    for (int32_t attempt = 1; !added && attempt <= 2 && reclaim; ++attempt) {
      reclaim(attempt);
      added = addName(name.c_str(), kind, kind, listener->versionChar());
    }
  }
  // 4. Listed at the head.
  if (added) {
    listener->next = listeners_;
    listeners_ = listener.release();
  }
  unlock();
  return added;
}

bool LocalConnectionManager::removeListener(const void* owner) {
  LocalConnectionListener* found = nullptr;
  for (LocalConnectionListener* l = listeners_; l; l = l->next) {
    if (l->owner() == owner && owner) {
      found = l;
      break;
    }
  }
  if (!found) return false;
  unlinkListener(found);
  bool removed = false;
  if (lock() != 0) {
    removed = removeName(found->name().c_str(), found->sandboxKind());
    unlock();
  }
  dispose(found);
  return removed;
}

void LocalConnectionManager::enqueue(std::unique_ptr<LocalConnectionMessage> message) {
  LocalConnectionMessage* m = message.release();
  m->next = nullptr;
  if (queueTail_) queueTail_->next = m;
  else queueHead_ = m;
  queueTail_ = m;
}

void LocalConnectionManager::purgeListeners() {
  for (LocalConnectionListener** at = &listeners_; *at;) {
    LocalConnectionListener* l = *at;
    if (l->owner()) {
      at = &l->next;
      continue;
    }
    (void)removeName(l->name().c_str(), l->sandboxKind());
    *at = l->next;
    dispose(l);
  }
}

void LocalConnectionManager::closeAll() {
  const bool locked = lock() != 0;
  while (LocalConnectionListener* l = listeners_) {
    listeners_ = l->next;
    if (locked) (void)removeName(l->name().c_str(), l->sandboxKind());
    dispose(l);
  }
  if (locked) unlock();
}

void LocalConnectionManager::serviceTick(Player& player) {
  if (perUser_) {
    service();
    return;
  }
  PlayerSpan span(player, ".network.localconnection.idle");
  service();
}

void LocalConnectionManager::service() {
  if (destroyed_ || (!listeners_ && !queueHead_)) return;
  // 1.-5. Under the lock: the dead listeners' names go, a message nobody
  //       took in time is discarded, and one for a listener of ours is
  //       copied out and the region freed.
  if (lock() == 0) return;
  purgeListeners();
  if (lock() != 0) {
    (void)expireMessage();
    unlock();
  }
  LocalConnectionListener* receiver = nullptr;
  std::vector<uint8_t> copy;
  char target[1024];
  if (readTargetName(target, sizeof target)) {
    for (LocalConnectionListener* l = listeners_; l; l = l->next) {
      if (localNamesEqual(l->name().c_str(), target)) {
        receiver = l;
        break;
      }
    }
    const uint8_t* bytes = nullptr;
    int32_t length = 0;
    if (receiver && readMessage(&bytes, &length)) {
      copy.assign(bytes, bytes + length);
      (void)clearMessage();
    } else {
      receiver = nullptr;
    }
  }
  unlock();
  // 6. The receiver runs outside the lock.
  LocalSecurityNotice notice;
  if (receiver) {
    // The receiver's own handlers may close it: it is deleted once its delivery is over.
    delivering_ = receiver;
    deliveringDisposed_ = false;
    receiver->deliver(copy.data(), int32_t(copy.size()), &notice);
    delivering_ = nullptr;
    if (deliveringDisposed_) delete receiver;
  }
  if (destroyed_) return;
  // 7. One message of the queue is written.
  if (LocalConnectionMessage* m = queueHead_) {
    WriteResult result = WriteResult::Busy;
    if (lock() != 0) {
      result = writeMessage(m->bytes(), m->length(), m->senderSwfVersion(), m->protocolVersion(),
                            m->senderSandboxKind());
      unlock();
    }
    if (result != WriteResult::Busy) {
      queueHead_ = m->next;
      if (!queueHead_) queueTail_ = nullptr;
      m->reportStatus(result == WriteResult::Written);
      delete m;
    }
  }
  // 8. The player tells the user about a refused local/remote pair.
  if (notice.set && player_) {
    LocalSecurityViolation violation;
    showLocalSecurityDialog(player_, &violation, notice.localPath, notice.remote, 0, notice.localVersion,
                            notice.remoteVersion);
  }
}

}  // namespace qz::net

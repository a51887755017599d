#include "memory/base/PlayerAsync.h"

#include <new>

#include "memory/base/SocketBase.h"
#include "memory/heap/PlatformServices.h"

namespace qz {

// ---- PlayerAsyncObject ------------------------------------------------------

PlayerAsyncObject::PlayerAsyncObject(PlayerAsyncHost* player) : player_(player), hadPlayer_(player != nullptr) {
  PlayerAsyncRegistry::instance().add(this);
}

PlayerAsyncObject::~PlayerAsyncObject() { PlayerAsyncRegistry::instance().remove(this); }

bool PlayerAsyncObject::isDone() const { return isIdle() && isCancelled(); }

void PlayerAsyncObject::cancel() {
  {
    ScopedCriticalSection guard(cancelLock());
    cancelled_.store(true, std::memory_order_release);
  }
  onCancel();
}

// ---- PlayerAsyncRegistry ----------------------------------------------------

PlayerAsyncRegistry& PlayerAsyncRegistry::instance() {
  // Never destroyed: objects may still unregister during process exit.
  static PlayerAsyncRegistry* registry = new PlayerAsyncRegistry();
  return *registry;
}

PlayerAsyncRegistry::Walk::Walk(PlayerAsyncRegistry& registry, PlayerAsyncHost* player)
    : guard_(registry.lock_), registry_(registry), player_(player), cursor_(registry.head_) {
  nextWalk_ = registry.walks_;
  registry.walks_ = this;
}

PlayerAsyncRegistry::Walk::~Walk() {
  for (Walk** link = &registry_.walks_; *link; link = &(*link)->nextWalk_) {
    if (*link == this) {
      *link = nextWalk_;
      break;
    }
  }
  // guard_ is left after this body, as the last member destroyed.
}

PlayerAsyncRegistry::Walk PlayerAsyncRegistry::iterate(PlayerAsyncHost* player) {
  return Walk(*this, player);
}

PlayerAsyncObject* PlayerAsyncRegistry::next(Walk& walk) {
  while (PlayerAsyncObject* object = walk.cursor_) {
    walk.cursor_ = object->next_;
    if (!walk.player_ || object->player_ == walk.player_) return object;
  }
  return nullptr;
}

void PlayerAsyncRegistry::add(PlayerAsyncObject* object) {
  ScopedCriticalSection guard(lock_);
  object->sequence_ = ++sequence_;
  object->next_ = head_;
  head_ = object;
  object->registered_ = true;
}

void PlayerAsyncRegistry::unlinkLocked(PlayerAsyncObject* object) {
  if (!object->registered_) return;
  for (Walk* walk = walks_; walk; walk = walk->nextWalk_) {
    if (walk->cursor_ == object) walk->cursor_ = object->next_;
  }
  // Only a direct delete unlinks a pinned object: the pinned walks forget it.
  if (object->pins_ > 0) {
    for (Pinned* pinned = pinned_; pinned; pinned = pinned->nextPinned_) {
      for (PlayerAsyncObject*& held : pinned->objects_)
        if (held == object) held = nullptr;
    }
  }
  for (PlayerAsyncObject** link = &head_; *link; link = &(*link)->next_) {
    if (*link == object) {
      *link = object->next_;
      break;
    }
  }
  object->next_ = nullptr;
  object->registered_ = false;
}

void PlayerAsyncRegistry::remove(PlayerAsyncObject* object) {
  ScopedCriticalSection guard(lock_);
  unlinkLocked(object);
}

int PlayerAsyncRegistry::destroyDone() {
  PlayerAsyncObject* doomed = nullptr;
  {
    ScopedCriticalSection guard(lock_);
    PlayerAsyncObject* object = head_;
    while (object) {
      PlayerAsyncObject* following = object->next_;
      if (object->pins_ == 0 && object->isDone()) {
        unlinkLocked(object);
        object->next_ = doomed;
        doomed = object;
      }
      object = following;
    }
  }
  // Deleted outside the lock: a destructor may wait for its own thread.
  int destroyed = 0;
  while (doomed) {
    PlayerAsyncObject* following = doomed->next_;
    doomed->next_ = nullptr;
    delete doomed;
    doomed = following;
    ++destroyed;
  }
  return destroyed;
}

int PlayerAsyncRegistry::count() {
  ScopedCriticalSection guard(lock_);
  int n = 0;
  for (PlayerAsyncObject* object = head_; object; object = object->next_) ++n;
  return n;
}

PlayerAsyncObject* PlayerAsyncRegistry::find(uint32_t sequence) {
  ScopedCriticalSection guard(lock_);
  for (PlayerAsyncObject* object = head_; object; object = object->next_) {
    if (object->sequence_ == sequence) return object->isCancelled() ? nullptr : object;
  }
  return nullptr;
}

void PlayerAsyncRegistry::cancelStreamsOfPlayer(PlayerAsyncHost* player) {
  Walk walk = iterate(player);
  while (PlayerAsyncObject* object = next(walk)) object->cancelPlatformRequest();
}

void PlayerAsyncRegistry::cancelByOwner(uint64_t owner, bool matchKeys) {
  if (owner == 0) return;
  std::vector<PlayerAsyncObject*> found;
  {
    ScopedCriticalSection guard(lock_);
    for (PlayerAsyncObject* object = head_; object; object = object->next_) {
      const bool byStream = object->hasUrlStream() && object->urlStreamOwner() == owner;
      if (!byStream && !(matchKeys && object->ownerKey() == owner)) continue;
      ++object->pins_;
      found.push_back(object);
    }
  }
  for (PlayerAsyncObject* object : found) {
    if (object->hasUrlStream())
      object->cancelPlatformRequest();
    else
      object->closeAuxiliary();
  }
  unpinAll(found);
}

PlayerAsyncObject* PlayerAsyncRegistry::findCancelled(uint32_t sequence) {
  ScopedCriticalSection guard(lock_);
  for (PlayerAsyncObject* object = head_; object; object = object->next_) {
    if (object->sequence_ == sequence && object->isCancelled()) return object;
  }
  return nullptr;
}

int PlayerAsyncRegistry::reapFinished(PlayerAsyncHost* player) {
  PlayerAsyncObject* doomed = nullptr;
  {
    ScopedCriticalSection guard(lock_);
    PlayerAsyncObject* object = head_;
    while (object) {
      PlayerAsyncObject* following = object->next_;
      PlayerAsyncHost* owner = object->player();
      bool otherPlayers = player && object->hadPlayer_ && owner && owner != player;
      // Another player's object may still be under construction on its
      // thread (it is listed from the base constructor on): it is not asked
      // anything of its own here.
      if (!otherPlayers && object->pins_ == 0 && object->isDone()) {
        unlinkLocked(object);
        object->next_ = doomed;
        doomed = object;
      } else if (object->hadPlayer_ && owner && (owner->isClosing() || owner->isContentAborted())) {
        object->abortUrlStream();
      }
      object = following;
    }
  }
  return deleteList(doomed);
}

// Outside the lock: a destructor may wait for its own thread.
int PlayerAsyncRegistry::deleteList(PlayerAsyncObject* doomed) {
  int destroyed = 0;
  while (doomed) {
    PlayerAsyncObject* following = doomed->next_;
    doomed->next_ = nullptr;
    delete doomed;
    doomed = following;
    ++destroyed;
  }
  return destroyed;
}

void PlayerAsyncRegistry::cancelAll() {
  std::vector<PlayerAsyncObject*> objects;
  {
    ScopedCriticalSection guard(lock_);
    for (PlayerAsyncObject* object = head_; object; object = object->next_) {
      ++object->pins_;
      objects.push_back(object);
    }
  }
  for (PlayerAsyncObject* object : objects) object->cancel();
  unpinAll(objects);
}

void PlayerAsyncRegistry::pinObjectsOf(PlayerAsyncHost* player, std::vector<PlayerAsyncObject*>& out) {
  ScopedCriticalSection guard(lock_);
  for (PlayerAsyncObject* object = head_; object; object = object->next_) {
    if (object->player() == player) {
      ++object->pins_;
      out.push_back(object);
    }
  }
}

PlayerAsyncRegistry::Pinned::Pinned(PlayerAsyncRegistry& registry, PlayerAsyncHost* player) : registry_(registry) {
  ScopedCriticalSection guard(registry.lock_);
  registry.pinObjectsOf(player, objects_);
  nextPinned_ = registry.pinned_;
  registry.pinned_ = this;
}

PlayerAsyncRegistry::Pinned::~Pinned() {
  ScopedCriticalSection guard(registry_.lock_);
  for (Pinned** link = &registry_.pinned_; *link; link = &(*link)->nextPinned_) {
    if (*link == this) {
      *link = nextPinned_;
      break;
    }
  }
  for (PlayerAsyncObject* object : objects_)
    if (object) --object->pins_;
}

PlayerAsyncObject* PlayerAsyncRegistry::Pinned::next() {
  ScopedCriticalSection guard(registry_.lock_);
  while (cursor_ < objects_.size()) {
    if (PlayerAsyncObject* object = objects_[cursor_++]) return object;
  }
  return nullptr;
}

void PlayerAsyncRegistry::unpinAll(std::vector<PlayerAsyncObject*>& pinned) {
  ScopedCriticalSection guard(lock_);
  for (PlayerAsyncObject* object : pinned) --object->pins_;
  pinned.clear();
}

// The walks hold no lock while they call the objects (a hook may wait for
// a worker that posts, which takes the lock), but every object they visit
// is pinned first: another thread's reap cannot delete it underneath them.
void PlayerAsyncRegistry::shutDownPlayer(PlayerAsyncHost* player, int32_t waitMs) {
  // 1. and 2. Objects with work outstanding are told first.
  std::vector<PlayerAsyncObject*> objects;
  pinObjectsOf(player, objects);
  bool anyBusy = false;
  for (PlayerAsyncObject* object : objects) {
    if (!object->isIdle()) {
      object->prepareShutdown();
      anyBusy = true;
    }
  }
  // 3. The player's queued messages go.
  if (player) player->flushAsyncMessages();
  // 4. and 5. Cancel and detach every object; wait for outstanding work.
  int32_t start = player ? player->asyncClockMillis() : monotonicMillis();
  int32_t remaining = waitMs;
  while (true) {
    bool busy = false;
    for (PlayerAsyncObject* object : objects) {
      if (!object->isCancelled()) {
        object->cancelPlatformRequest();
        object->cancel();
      }
      if (anyBusy) object->player_.store(nullptr, std::memory_order_release);
      if (!object->isIdle()) {
        busy = true;
        object->waitShutdown(remaining, waitMs);
      }
    }
    if (!busy || !anyBusy) break;
    // Elapsed modulo 2^31: the player's clock wraps below 2^31.
    int32_t now = 0;
    if (player) {
      player->asyncSleep(20);
      now = player->asyncClockMillis();
    } else {
      sleepMilliseconds(20);
      now = monotonicMillis();
    }
    remaining = waitMs - int32_t((int64_t(now) - start) & 0x7FFFFFFF);
    if (remaining <= 0) break;
  }
  // 6. The done ones are unlinked while still pinned, so that no other thread's reap takes one (and destroys
  // its jobs off this thread) in between; the others outlive the player, so they let go of it first.
  PlayerAsyncObject* doomed = nullptr;
  {
    ScopedCriticalSection guard(lock_);
    for (PlayerAsyncObject*& object : objects) {
      if (object->pins_ != 1 || !object->isDone()) continue;
      --object->pins_;
      unlinkLocked(object);
      object->next_ = doomed;
      doomed = object;
      object = nullptr;
    }
  }
  std::erase(objects, nullptr);
  for (PlayerAsyncObject* object : objects) object->abandonPlayer();
  unpinAll(objects);
  deleteList(doomed);
  reapFinished(player);
}

int32_t PlayerAsyncHost::asyncClockMillis() { return monotonicMillis(); }
void PlayerAsyncHost::asyncSleep(int32_t ms) { sleepMilliseconds(static_cast<uint32_t>(ms)); }

// ---- The service pass -------------------------------------------------------

// Polls raise events without the registry lock held: a worker posts while
// holding its own queue lock (the registry lock comes second there), and an
// event handler may call into such a worker.
void PlayerAsyncHost::serviceAsyncObjects() {
  PlayerAsyncRegistry& registry = PlayerAsyncRegistry::instance();
  const bool wasClosing = isClosing();
  {
    PlayerAsyncRegistry::Pinned pinned(registry, this);
    while (PlayerAsyncObject* object = pinned.next()) {
      // 1. Only live sockets are polled (not one an earlier poll closed).
      if (object->isCancelled()) continue;
      SocketBase* socket = object->asSocket();
      if (!socket) continue;
      SocketBase* target = socket->pollTarget();
      if (!target) continue;
      // 2. A player that is gone, closing or aborted stops the whole pass.
      PlayerAsyncHost* player = target->player();
      if (!player || player->isClosing() || player->isContentAborted()) break;
      // 3. Dialogs and frame holds pause every socket of the player.
      if (player->modalPauseDepth() > 0 || player->frameHoldCount() > 0) continue;
      target->poll();
    }
  }
  // A handler that shut the player down left its done objects pinned past that shut-down's reap.
  if (!wasClosing && isClosing()) registry.reapFinished(this);
}

}  // namespace qz

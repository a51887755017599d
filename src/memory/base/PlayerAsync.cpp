#include "memory/base/PlayerAsync.h"

#include <new>

#include "memory/base/SocketBase.h"

namespace qz {

// ---- PlayerAsyncObject ------------------------------------------------------

PlayerAsyncObject::PlayerAsyncObject(PlayerAsyncHost* player) : player_(player) {
  PlayerAsyncRegistry::instance().add(this);
}

PlayerAsyncObject::~PlayerAsyncObject() { PlayerAsyncRegistry::instance().remove(this); }

bool PlayerAsyncObject::isDone() const { return isIdle() && isCancelled(); }

void PlayerAsyncObject::cancel() {
  cancelled_.store(true, std::memory_order_release);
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
      if (object->isDone()) {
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

// ---- The service pass -------------------------------------------------------

void PlayerAsyncHost::serviceAsyncObjects() {
  PlayerAsyncRegistry& registry = PlayerAsyncRegistry::instance();
  PlayerAsyncRegistry::Walk walk = registry.iterate(this);
  while (PlayerAsyncObject* object = registry.next(walk)) {
    // 1. Only live sockets are polled.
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

}  // namespace qz

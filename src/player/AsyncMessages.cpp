// Messages posted to a Player from other threads, and the player's part
// of the asynchronous-object registry (reaping, shut-down).
//
// Lock order: the registry lock before the player's message mutex; a
// poster holds the registry lock across its post; no message runs while
// either lock is held.

#include <cmath>

#include "memory/heap/EnterFrame.h"
#include "player/Player.h"
#include "player/PlayerScriptScope.h"
#include "player/PlayerAsyncMessage.h"

namespace qz {

void Player::postAsyncMessage(PlayerAsyncObject* target, PlayerAsyncMessage* message, Player* player) {
  if (!message) return;
  PlayerAsyncRegistry& registry = PlayerAsyncRegistry::instance();
  bool posted = false;
  {
    // Held from reading the target's player to the wake: a player's
    // shut-down cancels and detaches its objects, then takes this lock
    // before the player goes, so a poster that still saw it is done first.
    ScopedCriticalSection registryGuard(registry.lock());
    if (target && !target->isCancelled()) {
      if (!player) player = dynamic_cast<Player*>(target->player());
      if (player) {
        posted = true;
        message->next = nullptr;
        const auto sequence = target->sequence();
        message->targetSequence = sequence;
        bool wasEmpty;
        {
          ScopedCriticalSection guard(player->playerMutex_);
          wasEmpty = player->messageHead_ == nullptr;
          if (wasEmpty) {
            player->messageHead_ = player->messageTail_ = message;
          } else {
            player->messageTail_->next = message;
            player->messageTail_ = message;
          }
        }
        // Only the first message of an empty list wakes the player; later
        // ones ride on that wake-up. The message may be gone already.
        if (wasEmpty && registry.find(sequence)) {
          player->requestAsyncService(player->asyncServiceBudget_.load(std::memory_order_acquire));
        }
      }
    }
  }
  if (!posted) message->destroy();
}

int Player::queuedMessages() {
  ScopedCriticalSection guard(playerMutex_);
  int n = 0;
  for (PlayerAsyncMessage* m = messageHead_; m; m = m->next) ++n;
  return n;
}

void Player::serviceAsyncMessages(int32_t budgetMs) {
  if (doPlayDepth_ > 0) return;  // a tick in progress drains them itself
  drainAsyncMessages(budgetMs);
}

void Player::drainAsyncMessages(int32_t budgetMs) {
  PlayerAsyncRegistry& registry = PlayerAsyncRegistry::instance();
  const int64_t start = clockMillis();
  int64_t elapsed = 0;
  bool first = true;
  // processingMessages_ stays set from the first message taken until the
  // drain returns, also by an exception out of a message.
  struct Processing {
    Player* player;
    bool active = false;
    ~Processing() {
      if (!active) return;
      ScopedCriticalSection guard(player->playerMutex_);
      player->processingMessages_ = false;
    }
  } processing{this};
  while (true) {
    PlayerAsyncMessage* message;
    {
      ScopedCriticalSection registryGuard(registry.lock());
      ScopedCriticalSection guard(playerMutex_);
      if (first && processingMessages_) return;  // a drain further up this stack
      processingMessages_ = true;
      processing.active = true;
      if (!messageHead_) return;
      if (elapsed > budgetMs) {
        // The rest waits for the host's next call.
        requestAsyncService(asyncServiceBudget_.load(std::memory_order_acquire));
        return;
      }
      message = messageHead_;
      messageHead_ = message->next;
      if (!messageHead_) messageTail_ = nullptr;
      message->next = nullptr;
      first = false;
    }
    // The message is ours now: destroyed on every way out, run or not.
    struct Owned {
      PlayerAsyncMessage* message;
      ~Owned() {
        if (message) message->destroy();
      }
    } owned{message};
    if (PlayerAsyncObject* target = registry.find(message->targetSequence)) {
      if (shouldShutDown()) {
        // Destroyed before the player goes: nothing would free it later.
        owned.message = nullptr;
        message->destroy();
        processing.active = false;
        shutDownInVm();
        return;
      }
      bool ran = runEntered([&] {
        PlayerScriptScope scope(this);
        message->run(target);
      });
      if (!ran) return;  // heap unavailable, or an out-of-memory abort ended the drain
    }
    elapsed = clockMillis() - start;
  }
}

void Player::flushAsyncMessages() {
  PlayerAsyncRegistry& registry = PlayerAsyncRegistry::instance();
  PlayerAsyncMessage* doomed = nullptr;
  {
    ScopedCriticalSection registryGuard(registry.lock());
    ScopedCriticalSection guard(playerMutex_);
    PlayerAsyncMessage* kept = nullptr;
    PlayerAsyncMessage* keptTail = nullptr;
    PlayerAsyncMessage* message = messageHead_;
    while (message) {
      PlayerAsyncMessage* following = message->next;
      message->next = nullptr;
      // A live, unfinished target of another player keeps its message.
      PlayerAsyncObject* target = registry.find(message->targetSequence);
      PlayerAsyncHost* owner = target ? target->player() : nullptr;
      if (target && owner && owner != this && !target->isDone()) {
        if (keptTail) keptTail->next = message;
        else kept = message;
        keptTail = message;
      } else {
        message->next = doomed;
        doomed = message;
      }
      message = following;
    }
    messageHead_ = kept;
    messageTail_ = keptTail;
  }
  // Destroyed outside the locks: a destructor may post.
  while (doomed) {
    PlayerAsyncMessage* following = doomed->next;
    doomed->destroy();
    doomed = following;
  }
}

void Player::destroyQueuedMessages() {
  PlayerAsyncMessage* doomed;
  {
    ScopedCriticalSection guard(playerMutex_);
    doomed = messageHead_;
    messageHead_ = messageTail_ = nullptr;
  }
  while (doomed) {
    PlayerAsyncMessage* following = doomed->next;
    doomed->destroy();
    doomed = following;
  }
}

void Player::reapAsyncObjects() { PlayerAsyncRegistry::instance().reapFinished(this); }

}  // namespace qz

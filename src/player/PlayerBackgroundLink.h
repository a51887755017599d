#pragma once
// The player's side of its background worker (player/Player.h names it):
// the worker's messages travel in the player's message list. For the
// player's own sources only.

#include <atomic>
#include <memory>

#include "memory/base/BackgroundWorker.h"
#include "memory/heap/Locks.h"
#include "player/Player.h"
#include "player/PlayerHooks.h"
#include "player/PlayerAsyncMessage.h"

namespace qz {

// A worker's message, carried by the player's message list.
class PlayerBackgroundDelivery final : public PlayerAsyncMessage {
 public:
  explicit PlayerBackgroundDelivery(BackgroundMessage* message) : message_(message) {}
  ~PlayerBackgroundDelivery() override { delete message_; }
  void run(PlayerAsyncObject*) override { message_->deliver(); }

 private:
  BackgroundMessage* message_;  ///< Owned: delivered or not, it goes with this.
};

// What the background worker needs of the player. Shared by the player and every running worker thread: a
// thread may outlive the player's bounded shut-down wait, and then finds the link answering that the player
// is gone.
struct Player::BackgroundLink final : BackgroundWorkerHost, std::enable_shared_from_this<BackgroundLink> {
  explicit BackgroundLink(Player* p) : player_(p) {}
  // Player's thread; null once the player has gone.
  PlayerAsyncHost* asyncHost() override { return player_.load(std::memory_order_acquire); }
  BackgroundWorker* backgroundWorkerLink() override { return worker; }
  void setBackgroundWorkerLink(BackgroundWorker* w) override { worker = w; }
  std::shared_ptr<BackgroundWorkerHost> shareForThread() override { return shared_from_this(); }
  // A player seen here may still go before the post: its shut-down cancelled every worker of it first, and
  // the post checks the sender under the registry lock the shut-down takes before the player goes.
  void postMessage(BackgroundWorker* sender, BackgroundMessage* message) override {
    Player* player = player_.load(std::memory_order_acquire);
    if (!player) {
      delete message;
      return;
    }
    Player::postAsyncMessage(sender, new PlayerBackgroundDelivery(message), player);
  }
  // An instance of the player's file layer per worker thread, when the player has one and is still there.
  storage::FileSystem* createFileSystem() override {
    ScopedCriticalSection guard(lock_);
    Player* player = player_.load(std::memory_order_relaxed);
    PlayerFiles* files = player ? player->files() : nullptr;
    storage::FileSystem* made = files ? files->createInstance() : nullptr;
    if (made) ++instancesOut_;
    return made;
  }
  void destroyFileSystem(storage::FileSystem* instance) override {
    ScopedCriticalSection guard(lock_);
    Player* player = player_.load(std::memory_order_relaxed);
    PlayerFiles* files = player ? player->files() : keptFiles_.get();
    if (files) files->destroyInstance(instance);
    if (instancesOut_ > 0) --instancesOut_;
  }
  // The player's destructor, before its files go: later calls find no player, and files an instance still
  // out was made from stay with the link until that instance is given back.
  void playerGone(std::unique_ptr<PlayerFiles>& files) {
    ScopedCriticalSection guard(lock_);
    player_.store(nullptr, std::memory_order_release);
    if (instancesOut_ > 0) keptFiles_ = std::move(files);
  }

  BackgroundWorker* worker = nullptr;  ///< Deleted by the asynchronous-object registry once done.

 private:
  std::atomic<Player*> player_;
  TMutex lock_;                            ///< Orders the file calls of worker threads against playerGone.
  int instancesOut_ = 0;                   ///< Guarded by lock_.
  std::unique_ptr<PlayerFiles> keptFiles_;  ///< Guarded by lock_.
};


}  // namespace qz

#pragma once
// The player's side of its background worker (player/Player.h names it):
// the worker's messages travel in the player's message list. For the
// player's own sources only.

#include "memory/base/BackgroundWorker.h"
#include "player/Player.h"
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

// What the background worker needs of the player.
struct Player::BackgroundLink final : BackgroundWorkerHost {
  explicit BackgroundLink(Player* p) : player(p) {}
  PlayerAsyncHost* asyncHost() override { return player; }
  BackgroundWorker* backgroundWorkerLink() override { return worker; }
  void setBackgroundWorkerLink(BackgroundWorker* w) override { worker = w; }
  void postMessage(BackgroundWorker* sender, BackgroundMessage* message) override {
    Player::postAsyncMessage(sender, new PlayerBackgroundDelivery(message), player);
  }
  // No host file system reaches the core: jobs read files themselves.
  IosFileSystem* createFileSystem() override { return nullptr; }
  void destroyFileSystem(IosFileSystem*) override {}

  Player* player;
  BackgroundWorker* worker = nullptr;  ///< Deleted by the asynchronous-object registry once done.
};


}  // namespace qz

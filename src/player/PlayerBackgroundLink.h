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
  // An instance of the player's file layer per worker thread, when the player has one.
  storage::FileSystem* createFileSystem() override {
    PlayerFiles* files = player->files();
    return files ? files->createInstance() : nullptr;
  }
  void destroyFileSystem(storage::FileSystem* instance) override {
    if (PlayerFiles* files = player->files()) files->destroyInstance(instance);
  }

  Player* player;
  BackgroundWorker* worker = nullptr;  ///< Deleted by the asynchronous-object registry once done.
};


}  // namespace qz

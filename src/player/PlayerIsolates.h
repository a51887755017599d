#pragma once
// The player side of the isolates: the aggregate a root player's VM core
// makes when it is given none, and the isolate record of a player. The
// primordial isolate is the root player's core; it never runs on a thread
// of its own. Worker isolates come from the maker the worker side installs
// (setWorkerIsolateMaker); without one no worker can be made.

#include <atomic>
#include <cstdint>

#include "vm/isolate/Aggregate.h"

namespace qz {

class Player;
class PlayerAggregate;
class PlayerAsyncMessage;
class PlayerAsyncObject;

/// An isolate of player content: its creating player and the root player
/// of the application, and the message target through which other threads
/// reach the isolate's player.
class PlayerIsolate : public Isolate {
 public:
  PlayerIsolate(int32_t id, int32_t parentId, PlayerAggregate* aggregate, Player* creator, Player* root);

  /// The creating player; a worker replaces it by its own once made.
  Player* player() const noexcept { return player_.load(std::memory_order_acquire); }
  void setPlayer(Player* player) noexcept { player_.store(player, std::memory_order_release); }
  Player* rootPlayer() const noexcept { return root_; }

  /// Registers the message target for the isolate's player (the primordial
  /// isolate at once, a worker once its core exists). Player's thread.
  void registerMessageTarget();
  /// Cancels the target: later notifications are dropped. Player's thread.
  void cancelMessageTarget();
  /// The target's sequence number; -1 until one is registered.
  int64_t messageTargetNumber() const noexcept { return targetNumber_.load(std::memory_order_acquire); }
  /// Posts `message` to the isolate's player unless the isolate is
  /// interrupted or terminating, or its target is gone (the message is then
  /// destroyed). True when posted. Any thread.
  bool postNotification(PlayerAsyncMessage* message);

  /// The primordial isolate runs no thread of its own.
  void doRun() override {}

 protected:
  ~PlayerIsolate() override;

 private:
  std::atomic<Player*> player_;
  Player* const root_;
  std::atomic<int64_t> targetNumber_{-1};
  PlayerAsyncObject* target_ = nullptr;  ///< Owned by the registry once cancelled; player's thread.
};

class PlayerAggregate : public Aggregate {
 public:
  explicit PlayerAggregate(Player* rootPlayer) : rootPlayer_(rootPlayer) {}

  /// Makes the isolate of a worker whose parent isolate has `parentId`, on
  /// the creating thread; null refuses. Installed once by the worker side.
  using WorkerIsolateMaker = Isolate* (*)(PlayerAggregate* aggregate, int32_t id, int32_t parentId);
  static void setWorkerIsolateMaker(WorkerIsolateMaker maker);

  Player* rootPlayer() const noexcept { return rootPlayer_; }
  /// The player whose core is the primordial isolate (null before).
  Player* primordialPlayer() const noexcept { return primordialPlayer_; }

  /// Makes the primordial isolate for `player`'s core: attached, "running",
  /// its message target registered. Null when the aggregate shuts down.
  Counted<Isolate> startPrimordial(Player* player, VmCore* core);
  /// The end of the primordial isolate when its player closes: shutdown,
  /// the core detached, the isolate finished. Later calls do nothing.
  void finishPrimordial();

 protected:
  Isolate* makeIsolate(int32_t id, int32_t parentId) override;

 private:
  Player* const rootPlayer_;
  Player* primordialPlayer_ = nullptr;  ///< Set by startPrimordial.
  Counted<Isolate> primordial_;
};

}  // namespace qz

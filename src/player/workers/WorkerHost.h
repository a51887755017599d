#pragma once
// What a worker's player needs of the layers above the player core: the
// player itself (its platform), its event loop and the start of its content
// from SWF bytes. The host installs its own once per process; the defaults
// make a plain worker player on a timed loop and start no content.

#include <cstdint>
#include <memory>
#include <vector>

namespace qz {

class Player;
class PlayerGlobals;

/// The run loop of a worker's thread: a frame tick every period and the
/// player's posted messages whenever wake() is called, until stop().
class WorkerEventLoop {
 public:
  virtual ~WorkerEventLoop() = default;
  /// Runs on the worker's thread until stop(); false when it cannot run.
  /// A stop requested before run ends it at once.
  virtual bool run(Player& player) = 0;
  /// Any thread.
  virtual void stop() = 0;
  /// Posted messages wait for the player; any thread.
  virtual void wake() = 0;
  /// The clock the worker's player reads (getTimer, timers) when the loop
  /// runs on one of its own (a headless run's virtual clock): true with
  /// `*ms` set. False: the player's own clock. The worker's thread.
  virtual bool clockMillis(int32_t* ms) { (void)ms; return false; }
};

/// The default loop: a condition-variable wait with a 250 ms period.
class TimedWorkerLoop final : public WorkerEventLoop {
 public:
  explicit TimedWorkerLoop(int32_t periodMs = 250);
  ~TimedWorkerLoop() override;
  bool run(Player& player) override;
  void stop() override;
  void wake() override;
  int64_t ticks() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

class WorkerHost {
 public:
  virtual ~WorkerHost() = default;
  /// The worker's player on the worker's thread (null when none can be
  /// made): a player of `root`'s globals with a collector of its own,
  /// which wakes `loop` for its posted messages.
  virtual Player* createPlayer(PlayerGlobals* globals, Player* root, WorkerEventLoop* loop);
  virtual std::unique_ptr<WorkerEventLoop> createEventLoop();
  /// Starts the worker's root movie from its SWF bytes with the creator's
  /// SWF version; runs inside the player with its core made. False when the
  /// root movie failed. May run script code. Default: no loader, false.
  virtual bool startContent(Player& player, const std::vector<uint8_t>& swf, int32_t creatorSwfVersion);
  /// The worker's content ends: on the worker's thread inside the player,
  /// before the player closes (also after a failed start). Default: nothing.
  virtual void endContent(Player& player);
};

/// One entered step of a worker's player on its own thread: its posted
/// messages (`serviceMessages`), then a frame (`playFrame`), inside the
/// isolate's safepoint record; script errors are reported as uncaught.
void runWorkerStep(Player& player, bool serviceMessages, bool playFrame);

/// Installs `host` (null: the default). Process-wide; set before workers start.
void installWorkerHost(WorkerHost* host);
WorkerHost& workerHost();

}  // namespace qz

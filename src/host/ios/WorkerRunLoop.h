#pragma once
// The run loop of a worker's thread: a repeating timer, firing at once and
// then every 0.25 s, drives the worker player's frames until stop(); a
// wake from any thread has it serve the player's posted messages.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace qz {

class Player;

class WorkerRunLoopDriver {
 public:
  /// One frame drive of a playing worker player (the player's doPlay by default).
  using Tick = std::function<void(Player& player)>;
  /// `service` serves the player's posted messages (its
  /// serviceAsyncMessages by default), playing or not.
  explicit WorkerRunLoopDriver(int32_t intervalMs = 250, Tick tick = {}, Tick service = {});
  virtual ~WorkerRunLoopDriver();
  WorkerRunLoopDriver(const WorkerRunLoopDriver&) = delete;
  WorkerRunLoopDriver& operator=(const WorkerRunLoopDriver&) = delete;

  /// Runs the loop on the calling thread until stop(); true once it ended.
  /// A stop requested before run ends it at once.
  virtual bool run();
  /// Any thread.
  virtual void stop();
  virtual int32_t query() { return 0; }
  virtual void setPlayer(Player* player);
  /// Posted messages wait: the loop serves them next (any thread).
  void wake();

  /// Timer fires so far (ticks given to a playing player or not).
  int64_t fires() const;

 private:
  mutable std::recursive_mutex lock_;
  std::condition_variable_any wake_;
  bool stopRequested_ = false;
  bool woken_ = false;
  bool running_ = false;
  Player* player_ = nullptr;
  int32_t intervalMs_;
  Tick tick_;
  Tick service_;
  int64_t fires_ = 0;
};

}  // namespace qz

#pragma once
// The run loop of a worker's thread: a repeating timer, firing at once and
// then every 0.25 s, drives the worker player's frames until stop(); a
// wake from any thread has it serve the player's posted messages.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace qz {

class Player;
class WorkerRunLoopDriver;

/// The virtual clock of a headless run as the workers' run loops see it,
/// and their lockstep with the host: loops act (fire their timer, serve
/// posted messages, start their content) only while the host settles, and
/// the host settles each tick until every live worker has done all that is
/// due at the time shown and waits again. A run then does the same work in
/// the same order every time, whatever the threads' timing.
///
/// NOTE: a host that blocks outside settle() on a worker (a lock the worker
/// holds) would wait for ever; a loop that waited 2 s of real time with
/// work due acts anyway, giving up the lockstep rather than the run.
class VirtualTime {
 public:
  /// Milliseconds of the run (any thread).
  int64_t nowMillis() const { return now_.load(); }
  /// The host moves the clock on (the host's thread).
  void advanceTo(int64_t ms);
  /// The host lets the loops act and waits until the `liveWorkers` (the
  /// workers started and not yet ended, asked again while waiting) are
  /// all idle. Bounded by 10 s of real time; false when that ran out.
  bool settle(const std::function<int32_t()>& liveWorkers);

  /// The host ticks no more (its end): the loops act without waiting for a
  /// settle, so a worker the host's end waits for is not held up.
  void release();

  // ---- for the loops (any thread) ----
  /// Waits, outside any lock of the caller's, until the host settles (or
  /// released the loops).
  void awaitTurn();

 private:
  friend class WorkerRunLoopDriver;
  std::atomic<int64_t> now_{0};
  std::mutex lock_;
  std::condition_variable changed_;
  bool settling_ = false;
  bool released_ = false;
  std::vector<WorkerRunLoopDriver*> loops_;  ///< attached loops, under lock_
};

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
  /// Runs on `time` (before run): the timer fires at its virtual times and
  /// the loop acts in lockstep with the host.
  void setVirtualTime(VirtualTime* time) { time_ = time; }
  VirtualTime* virtualTime() const { return time_; }

 private:
  friend class VirtualTime;
  bool runVirtual();
  void notifyVirtualTime();
  /// Woken, stopped or a fire due: under the loop's lock.
  bool hasWorkLocked() const;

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
  VirtualTime* time_ = nullptr;
  int64_t dueVirtual_ = 0;   ///< next fire on the virtual clock, under lock_
  bool idleVirtual_ = false;  ///< waiting in runVirtual, under the VirtualTime's lock
};

}  // namespace qz

/*
 * Drives a worker player's frames and message service from one loop, either on the real clock or
 * in step with a host that moves a VirtualTime. In the virtual case the host calls advanceTo() and
 * then settle(), during which the attached loops do the work that is due and go idle again. stop()
 * and wake() set a flag under the loop's lock and signal only after releasing it. Where both locks
 * are held, the VirtualTime's is taken before the loop's, so code holding a loop's lock must not
 * go on to take the clock's.
 */
#include "host/ios/WorkerRunLoop.h"

#include <algorithm>
#include <chrono>

#include "player/Player.h"

namespace qz {

// An interval of 0 or less becomes 250, since a timer that adds nothing to its due time would stay
// due for ever.
WorkerRunLoopDriver::WorkerRunLoopDriver(int32_t intervalMs, Tick tick, Tick service)
    : intervalMs_(intervalMs > 0 ? intervalMs : 250), tick_(std::move(tick)), service_(std::move(service)) {
  if (!tick_) tick_ = [](Player& p) { p.doPlay(); };
  if (!service_) service_ = [](Player& p) { p.serviceAsyncMessages(100); };
}

WorkerRunLoopDriver::~WorkerRunLoopDriver() {
  // stop() also locks the VirtualTime if one is set, so that clock must outlive the driver.
  stop();
  std::lock_guard<std::recursive_mutex> g(lock_);
  player_ = nullptr;
}

// ---- VirtualTime -------------------------------------------------------------------------------

namespace {
constexpr auto kLockstepPatience = std::chrono::seconds(2);
constexpr auto kSettleLimit = std::chrono::seconds(10);
}  // namespace

void VirtualTime::advanceTo(int64_t ms) {
  std::lock_guard<std::mutex> g(lock_);
  // Time never runs backwards: at 500, a call with 300 leaves 500.
  if (ms > now_.load()) now_.store(ms);
  changed_.notify_all();
}

bool VirtualTime::settle(const std::function<int32_t()>& liveWorkers) {
  const auto deadline = std::chrono::steady_clock::now() + kSettleLimit;
  std::unique_lock<std::mutex> m(lock_);
  settling_ = true;
  changed_.notify_all();
  bool settled = false;
  while (true) {
    bool idle = true;
    for (WorkerRunLoopDriver* loop : loops_) {
      std::lock_guard<std::recursive_mutex> g(loop->lock_);
      // A loop asked to stop counts as busy until it has taken itself off loops_.
      if (!loop->idleVirtual_ || loop->stopRequested_ || loop->hasWorkLocked()) {
        idle = false;
        break;
      }
    }
    if (idle) {
      // The count of live workers takes the workers' own locks: not under ours.
      const size_t attached = loops_.size();
      m.unlock();
      const int32_t live = liveWorkers ? liveWorkers() : 0;
      m.lock();
      // With 3 live workers and 2 attached loops, one worker has yet to reach its loop, so the
      // host keeps waiting.
      if (loops_.size() == attached && int64_t(attached) >= live) {
        settled = true;
        break;
      }
    }
    if (std::chrono::steady_clock::now() > deadline) break;
    changed_.wait_for(m, std::chrono::milliseconds(1));
  }
  settling_ = false;
  return settled;
}

void VirtualTime::release() {
  std::lock_guard<std::mutex> g(lock_);
  released_ = true;
  changed_.notify_all();
}

void VirtualTime::awaitTurn() {
  const auto since = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> m(lock_);
  while (!settling_ && !released_ && std::chrono::steady_clock::now() - since < kLockstepPatience) {
    changed_.wait_for(m, std::chrono::milliseconds(100));
  }
}

// ---- WorkerRunLoopDriver -----------------------------------------------------------------------

bool WorkerRunLoopDriver::hasWorkLocked() const {
  // A stop is not counted as work; the callers test stopRequested_ themselves.
  return woken_ || (time_ && time_->nowMillis() >= dueVirtual_);
}

bool WorkerRunLoopDriver::runVirtual() {
  VirtualTime& vt = *time_;
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    running_ = true;
    dueVirtual_ = vt.nowMillis();  // the first fire at once
  }
  std::unique_lock<std::mutex> m(vt.lock_);
  vt.loops_.push_back(this);
  bool stopping = false;
  while (!stopping) {
    // 1. Idle until the host settles with something due (or a stop).
    idleVirtual_ = true;
    vt.changed_.notify_all();
    const auto since = std::chrono::steady_clock::now();
    while (true) {
      bool work = false;
      {
        std::lock_guard<std::recursive_mutex> g(lock_);
        stopping = stopRequested_;
        work = hasWorkLocked();
      }
      if (stopping) break;
      if (work && (vt.settling_ || vt.released_ || std::chrono::steady_clock::now() - since > kLockstepPatience)) break;
      vt.changed_.wait_for(m, std::chrono::milliseconds(100));
    }
    idleVirtual_ = false;
    if (stopping) break;
    // 2. One step: posted messages first, then the timer.
    bool service = false, tick = false;
    Player* p = nullptr;
    {
      std::lock_guard<std::recursive_mutex> g(lock_);
      p = player_;
      if (woken_) {
        // Cleared before serving, so a wake that arrives during the service brings another round;
        // several wakes before it merge into one.
        woken_ = false;
        service = true;
      } else {
        ++fires_;
        tick = p && p->isPlaying();
        // Steps from the due time, not from now: due at 1000 with interval 250 and the clock at
        // 1600, it fires for 1000, 1250 and 1500, one per pass, then waits for 1750.
        dueVirtual_ += intervalMs_;
      }
    }
    if (p && (service || tick)) {
      // The step runs without either lock, so it may call wake() or stop(); idleVirtual_ stays
      // false and keeps settle() waiting meanwhile.
      m.unlock();
      if (service) service_(*p);
      else tick_(*p);
      m.lock();
    }
  }
  vt.loops_.erase(std::remove(vt.loops_.begin(), vt.loops_.end(), this), vt.loops_.end());
  vt.changed_.notify_all();
  m.unlock();
  std::lock_guard<std::recursive_mutex> g(lock_);
  running_ = false;
  return true;
}

bool WorkerRunLoopDriver::run() {
  if (time_) return runVirtual();
  std::unique_lock<std::recursive_mutex> lock(lock_);
  running_ = true;
  auto due = std::chrono::steady_clock::now();
  // The first fire is at once; a stop asked for before the loop ran ends it first.
  while (!stopRequested_) {
    if (woken_) {
      woken_ = false;
      if (Player* p = player_) {
        lock.unlock();
        service_(*p);
        lock.lock();
      }
      continue;
    }
    if (std::chrono::steady_clock::now() >= due) {
      ++fires_;
      Player* p = player_;
      if (p && p->isPlaying()) {
        // The frame runs without the lock, so stop() from another thread is not held up.
        lock.unlock();
        tick_(*p);
        lock.lock();
      }
      // As on the virtual clock, a late loop catches up on missed fires instead of drifting.
      due += std::chrono::milliseconds(intervalMs_);
      continue;
    }
    wake_.wait_until(lock, due, [this] { return stopRequested_ || woken_; });
  }
  running_ = false;
  return true;
}

void WorkerRunLoopDriver::stop() {
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    // The flag is never cleared, so a stopped driver cannot run again.
    stopRequested_ = true;
  }
  wake_.notify_all();
  notifyVirtualTime();
}

void WorkerRunLoopDriver::wake() {
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    woken_ = true;
  }
  wake_.notify_all();
  notifyVirtualTime();
}

void WorkerRunLoopDriver::notifyVirtualTime() {
  // Under the clock's lock, so a loop between its check and its wait hears it.
  if (!time_) return;
  std::lock_guard<std::mutex> g(time_->lock_);
  time_->changed_.notify_all();
}

void WorkerRunLoopDriver::setPlayer(Player* player) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  player_ = player;
}

int64_t WorkerRunLoopDriver::fires() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return fires_;
}

}  // namespace qz

#include "host/ios/WorkerRunLoop.h"

#include <chrono>

#include "player/Player.h"

namespace qz {

WorkerRunLoopDriver::WorkerRunLoopDriver(int32_t intervalMs, Tick tick, Tick service)
    : intervalMs_(intervalMs > 0 ? intervalMs : 250), tick_(std::move(tick)), service_(std::move(service)) {
  if (!tick_) tick_ = [](Player& p) { p.doPlay(); };
  if (!service_) service_ = [](Player& p) { p.serviceAsyncMessages(100); };
}

WorkerRunLoopDriver::~WorkerRunLoopDriver() {
  stop();
  std::lock_guard<std::recursive_mutex> g(lock_);
  player_ = nullptr;
}

bool WorkerRunLoopDriver::run() {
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
    stopRequested_ = true;
  }
  wake_.notify_all();
}

void WorkerRunLoopDriver::wake() {
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    woken_ = true;
  }
  wake_.notify_all();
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

#include "player/PlayerMessagePump.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "memory/heap/EnterFrame.h"
#include "player/Player.h"

namespace qz {

struct PumpState {
  std::mutex lock;  ///< Guards every field below.
  std::condition_variable changed;
  std::deque<PlayerMessagePump::Record> pending;
  Player* player = nullptr;  ///< Cleared when the pump goes; the thread then touches no player.
  bool threaded = true;
  bool running = false;
  bool busy = false;
  uint64_t doneCount = 0;  ///< Counts the done signals.
  std::thread::id threadId;
  std::thread thread;  ///< Joined once it has ended; left to run on its own otherwise.

  ~PumpState() {
    if (thread.joinable()) thread.detach();
  }
  /// Takes a thread that has left its loop, to be waited for.
  std::thread takeEnded() { return running ? std::thread() : std::move(thread); }
};

namespace {
void joinUnlessSelf(std::thread t) {
  if (!t.joinable()) return;
  if (t.get_id() == std::this_thread::get_id()) t.detach();
  else t.join();
}
}  // namespace

namespace {

// The pump thread's body: records polled every 2 ms until a stop record.
void pumpMain(std::shared_ptr<PumpState> state) {
  std::unique_lock<std::mutex> guard(state->lock);
  while (true) {
    if (state->pending.empty()) {
      state->changed.wait_for(guard, std::chrono::milliseconds(PlayerMessagePump::kPollMs));
      continue;
    }
    PlayerMessagePump::Record record = state->pending.front();
    state->pending.pop_front();
    if (record.code == PlayerMessagePump::kStop) break;
    if (record.code == PlayerMessagePump::kRunPostedWork && state->player) {
      Player* player = state->player;
      state->busy = true;
      guard.unlock();
      if (player->shouldShutDown()) {
        player->shutDownInVm();
      } else {
        runEntered([&] { player->runPumpWork(record.a); });
      }
      guard.lock();
      state->busy = false;
    }
    // A continue record, or the end of posted work: done.
    ++state->doneCount;
    state->changed.notify_all();
  }
  state->running = false;
  state->changed.notify_all();
}

}  // namespace

PlayerMessagePump::PlayerMessagePump(Player* player) : state_(std::make_shared<PumpState>()) {
  state_->player = player;
}

PlayerMessagePump::~PlayerMessagePump() {
  stopThread(kStopWaitMs);
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->player = nullptr;
  state_->pending.clear();
}

void PlayerMessagePump::start() {
  std::unique_lock<std::mutex> guard(state_->lock);
  if (state_->running) return;
  std::thread ended = state_->takeEnded();
  guard.unlock();
  joinUnlessSelf(std::move(ended));
  guard.lock();
  if (state_->running) return;
  state_->running = true;
  state_->thread = std::thread(pumpMain, state_);
  state_->threadId = state_->thread.get_id();
}

bool PlayerMessagePump::isRunning() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  return state_->running;
}

void PlayerMessagePump::post(int32_t code, int32_t a, int32_t b) {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->pending.push_back(Record{code, a, b});
  state_->changed.notify_all();
}

bool PlayerMessagePump::take(Record& out) {
  std::lock_guard<std::mutex> guard(state_->lock);
  if (state_->pending.empty()) return false;
  out = state_->pending.front();
  state_->pending.pop_front();
  return true;
}

void PlayerMessagePump::runSync(int32_t force) {
  Player* player;
  {
    std::unique_lock<std::mutex> guard(state_->lock);
    player = state_->player;
    if (state_->threaded && state_->running) {
      uint64_t done = state_->doneCount;
      state_->pending.push_back(Record{kRunPostedWork, force, 0});
      state_->changed.notify_all();
      // The pump thread signals when the work ended, or the thread ends.
      state_->changed.wait(guard, [&] { return state_->doneCount != done || !state_->running; });
      return;
    }
  }
  if (player) player->runPumpWork(force);
}

void PlayerMessagePump::continueWith(int32_t answer, int32_t kind) {
  std::unique_lock<std::mutex> guard(state_->lock);
  if (!state_->threaded || !state_->running) {
    Player* player = state_->player;
    guard.unlock();
    if (player) player->setSuspended(false);
    return;
  }
  uint64_t done = state_->doneCount;
  state_->pending.push_back(Record{kContinue, answer, kind});
  state_->changed.notify_all();
  state_->changed.wait(guard, [&] { return state_->doneCount != done || !state_->running; });
}

bool PlayerMessagePump::waitWhileHalted(int32_t sequence) {
  Player* player;
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    player = state_->player;
  }
  if (player) player->setSuspended(true);
  std::unique_lock<std::mutex> guard(state_->lock);
  if (!state_->threaded) return true;
  ++state_->doneCount;
  state_->changed.notify_all();
  while (true) {
    if (state_->pending.empty()) {
      state_->changed.wait_for(guard, std::chrono::milliseconds(kPollMs));
      continue;
    }
    Record record = state_->pending.front();
    state_->pending.pop_front();
    if (record.code == kStop) {
      state_->pending.push_back(record);  // the thread must see it too
      state_->changed.notify_all();
      return false;
    }
    if (record.code == kContinue && record.b == sequence) return record.a != 0;
  }
}

bool PlayerMessagePump::isBusy() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  return state_->busy;
}

bool PlayerMessagePump::isPumpThread() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  return state_->threaded && state_->running && state_->threadId == std::this_thread::get_id();
}

void PlayerMessagePump::setThreaded(bool threaded) {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->threaded = threaded;
}

bool PlayerMessagePump::stopThread(int32_t waitMs) {
  std::unique_lock<std::mutex> guard(state_->lock);
  if (!state_->running) {
    // Waited for to its end, so no thread of ours is still exiting when the
    // process ends (the leak check at exit stops every thread).
    std::thread ended = state_->takeEnded();
    guard.unlock();
    joinUnlessSelf(std::move(ended));
    return true;
  }
  state_->pending.push_back(Record{kStop, 0, 0});
  state_->changed.notify_all();
  bool stopped = state_->changed.wait_for(guard, std::chrono::milliseconds(waitMs), [&] { return !state_->running; });
  // A thread still inside posted work keeps running detached; it finds no
  // player when it comes back and ends at the stop record.
  state_->player = nullptr;
  std::thread ended = state_->takeEnded();
  guard.unlock();
  joinUnlessSelf(std::move(ended));
  return stopped;
}

}  // namespace qz

/*
 * Supplies the default worker player, the timed loop that drives it and the process-wide choice of
 * host. The loop's run() waits on the worker's thread for a due frame or a wake, then calls
 * runWorkerStep to serve messages and play the frame. The player's requests for service come back
 * to the loop as wake(), which, like stop(), only sets a flag under the loop's lock and signals
 * the waiting thread.
 */
#include "player/workers/WorkerHost.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "memory/gc/GC.h"
#include "memory/heap/EnterFrame.h"
#include "memory/heap/FixedMalloc.h"
#include "memory/heap/PlayerGlobals.h"
#include "player/Player.h"
#include "player/PlayerVmCore.h"
#include "vm/isolate/Aggregate.h"
#include "vm/runtime/TryFrame.h"

namespace qz {

namespace {

/// A worker's player: no window, no host timer of its own (the loop drives
/// it), and a posted message wakes the loop.
class WorkerPlayer final : public Player {
 public:
  WorkerPlayer(PlayerGlobals* globals, GC* gc, Player* root, WorkerEventLoop* loop)
      : Player(globals, gc, root), loop_(loop) {}
  // The object was built by placement new, so it is destroyed explicitly before its memory goes
  // back to FixedMalloc. Nothing may touch it afterwards.
  void deleteSelf() override {
    this->~WorkerPlayer();
    FixedMalloc::instance()->free(this);
  }
  // Reports success without starting anything, as frames come from the loop's ticks.
  bool startHostPlayTimer(int32_t) override { return true; }
  void stopHostPlayTimer() override {}
  void requestAsyncService(int32_t) override {
    if (loop_) loop_->wake();
  }
  int32_t currentTime() override {
    int32_t ms = 0;
    return loop_ && loop_->clockMillis(&ms) ? ms : Player::currentTime();
  }

 private:
  WorkerEventLoop* loop_;
};

struct WorkerPlayerArgs {
  Player* root;
  WorkerEventLoop* loop;
};

// `host` is the WorkerPlayerArgs on the stack of WorkerHost::createPlayer, so its fields are
// copied out here and the pointer is not kept.
Player* constructWorkerPlayer(void* storage, PlayerGlobals* globals, GC* gc, void* host) {
  auto* args = static_cast<WorkerPlayerArgs*>(host);
  return new (storage) WorkerPlayer(globals, gc, args->root, args->loop);
}

WorkerHost gDefaultHost;
WorkerHost* gHost = nullptr;

}  // namespace

struct TimedWorkerLoop::State {
  std::mutex lock;
  std::condition_variable wakeUp;
  int32_t periodMs;
  bool stop = false;
  bool woken = false;
  int64_t ticks = 0;
};

TimedWorkerLoop::TimedWorkerLoop(int32_t periodMs) : state_(std::make_unique<State>()) {
  state_->periodMs = periodMs > 0 ? periodMs : 250;
}

TimedWorkerLoop::~TimedWorkerLoop() = default;

bool TimedWorkerLoop::run(Player& player) {
  using Clock = std::chrono::steady_clock;
  State& s = *state_;
  // The timer fires at once, then every period.
  Clock::time_point due = Clock::now();
  for (;;) {
    bool tick = false;
    bool service = false;
    {
      std::unique_lock<std::mutex> g(s.lock);
      // The flags are tested before waiting, so a wake() or stop() that came earlier is not lost.
      s.wakeUp.wait_until(g, due, [&] { return s.stop || s.woken; });
      if (s.stop) return true;
      service = s.woken;
      // Cleared before the messages are served: a wake() during the step sets it again and causes
      // another pass. Several wakes before one pass merge into one.
      s.woken = false;
      if (Clock::now() >= due) {
        tick = true;
        ++s.ticks;
        // Counted from now, not from the old due time, so missed ticks are not made up. With a 250
        // ms period, a step of 600 ms is followed by one tick at once and the next 250 ms later.
        due = Clock::now() + std::chrono::milliseconds(s.periodMs);
      }
    }
    // Runs with the lock released, because the step may call wake() or stop(), which take the same
    // non-recursive mutex.
    runWorkerStep(player, service, tick);
  }
}

void TimedWorkerLoop::stop() {
  std::lock_guard<std::mutex> g(state_->lock);
  state_->stop = true;
  state_->wakeUp.notify_all();
}

void TimedWorkerLoop::wake() {
  std::lock_guard<std::mutex> g(state_->lock);
  state_->woken = true;
  state_->wakeUp.notify_all();
}

int64_t TimedWorkerLoop::ticks() const {
  std::lock_guard<std::mutex> g(state_->lock);
  return state_->ticks;
}

void runWorkerStep(Player& player, bool serviceMessages, bool playFrame) {
  runEntered([&] {
    GCEnterScope enter(player.collector());
    PlayerVmCore* core = player.vmCore();
    // Other isolates' safepoint tasks wait while this thread runs script.
    SafepointRecordScope record(core);
    auto step = [&] {
      if (serviceMessages) player.serviceAsyncMessages(100);
      if (playFrame) player.doPlay();
    };
    if (!core) {
      step();
      return;
    }
    // Messages and frame share one guard, so an error that escapes the messages also skips this
    // step's frame.
    guardScript(core, kTryFrameNative, step, [&](ThrownValue* thrown) {
      core->handleUncaughtException(thrown, nullptr, nullptr, nullptr);
    });
  });
}

Player* WorkerHost::createPlayer(PlayerGlobals* globals, Player* root, WorkerEventLoop* loop) {
  WorkerPlayerArgs args{root, loop};
  PlayerFactory factory{sizeof(WorkerPlayer), &constructWorkerPlayer};
  return PlayerHost::createPlayer(globals, nullptr, &args, factory);
}

std::unique_ptr<WorkerEventLoop> WorkerHost::createEventLoop() { return std::make_unique<TimedWorkerLoop>(); }

bool WorkerHost::startContent(Player&, const std::vector<uint8_t>&, int32_t) { return false; }

void WorkerHost::endContent(Player&) {}

// Keeps only the pointer, so the host must outlive its use by the workers.
void installWorkerHost(WorkerHost* host) { gHost = host; }

WorkerHost& workerHost() { return gHost ? *gHost : gDefaultHost; }

}  // namespace qz

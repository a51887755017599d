#include "player/workers/WorkerIsolate.h"

#include <memory>

#include "memory/base/PlayerAsync.h"
#include "memory/gc/GC.h"
#include "memory/heap/EnterFrame.h"
#include "memory/platform/DiagnosticLog.h"
#include "player/Player.h"
#include "player/PlayerAsyncMessage.h"
#include "player/PlayerTelemetryAgent.h"
#include "player/PlayerVmCore.h"
#include "player/workers/WorkerHost.h"
#include "vm/isolate/ChannelCore.h"
#include "vm/runtime/TryFrame.h"

namespace qz {

namespace {

WorkerScriptHooks* gScriptHooks = nullptr;

/// A notification, run on the receiving isolate's thread with its player's
/// collector entered. Script errors that escape a listener are reported.
class IsolateNote : public PlayerAsyncMessage {
 public:
  void run(PlayerAsyncObject* target) override {
    auto* player = dynamic_cast<Player*>(target->player());
    PlayerVmCore* core = player ? player->vmCore() : nullptr;
    if (!core || !gScriptHooks || player->isClosing() || player->isContentAborted()) return;
    SafepointRecordScope record(core);
    guardScript(core, kTryFrameNative, [&] { deliver(core); },
                [&](ThrownValue* thrown) { core->handleUncaughtException(thrown, nullptr, nullptr, nullptr); });
  }

 protected:
  virtual void deliver(PlayerVmCore* core) = 0;
};

class WorkerStateNote final : public IsolateNote {
 public:
  explicit WorkerStateNote(Isolate* target) : target_(target) {}
  void deliver(PlayerVmCore* core) override { gScriptHooks->workerStateChanged(core, target_.get()); }

 private:
  Counted<Isolate> target_;
};

class ChannelNote final : public IsolateNote {
 public:
  ChannelNote(ChannelCore* channel, const void* link, bool message) : channel_(channel), link_(link), message_(message) {}
  void deliver(PlayerVmCore* core) override {
    if (message_) {
      gScriptHooks->channelMessageArrived(core, channel_.get(), link_);
    } else {
      gScriptHooks->channelStateChanged(core, channel_.get(), link_);
    }
  }

 private:
  Counted<ChannelCore> channel_;
  const void* link_;
  bool message_;
};

// Found and posted under the registry lock, so the target cannot be reaped
// in between; no aggregate lock is taken (callers hold a channel's lock or
// the aggregate lock, which come in that order elsewhere).
void postTo(PlayerIsolate* to, PlayerAsyncMessage* message) {
  const int64_t number = to ? to->messageTargetNumber() : -1;
  if (number < 0 || to->interrupted()) {
    message->destroy();
    return;
  }
  PlayerAsyncRegistry& registry = PlayerAsyncRegistry::instance();
  ScopedCriticalSection guard(registry.lock());
  PlayerAsyncObject* target = registry.find(static_cast<uint32_t>(number));
  if (!target) {
    message->destroy();
    return;
  }
  Player::postAsyncMessage(target, message);
}

Isolate* makeWorkerIsolate(PlayerAggregate* aggregate, int32_t id, int32_t parentId) {
  Counted<Isolate> parent = aggregate->isolateById(parentId);
  auto* creator = dynamic_cast<PlayerIsolate*>(parent.get());
  return new WorkerIsolate(id, parentId, aggregate, creator ? creator->player() : aggregate->rootPlayer());
}

}  // namespace

void setWorkerScriptHooks(WorkerScriptHooks* hooks) {
  gScriptHooks = hooks;
  PlayerAggregate::setWorkerIsolateMaker(hooks ? &makeWorkerIsolate : nullptr);
}

void postChannelNotification(PlayerIsolate* to, ChannelCore* channel, const void* link, bool message) {
  postTo(to, new ChannelNote(channel, link, message));
}

WorkerIsolate::WorkerIsolate(int32_t id, int32_t parentId, PlayerAggregate* aggregate, Player* creator)
    : PlayerIsolate(id, parentId, aggregate, creator, aggregate->rootPlayer()),
      debuggerEnabled_(creator && creator->vmCore() && creator->vmCore()->debuggerEnabled()) {}

WorkerIsolate::~WorkerIsolate() = default;

void WorkerIsolate::doRun() {
  WorkerHost& host = workerHost();
  std::unique_ptr<WorkerEventLoop> loop = host.createEventLoop();
  {
    std::lock_guard<std::mutex> g(loopLock_);
    loop_ = loop.get();
    if (stopRequested_) loop->stop();
  }
  auto forgetLoop = [&] {
    std::lock_guard<std::mutex> g(loopLock_);
    loop_ = nullptr;
  };
  Aggregate* agg = aggregate();
  Player* root = rootPlayer();
  setPlayer(nullptr);  // the creator's player is not this isolate's
  Player* player = host.createPlayer(root->globals(), root, loop.get());
  if (!player) {
    // Isolate::run ends an isolate left unfinished.
    forgetLoop();
    return;
  }
  if (player->shouldShutDown()) {
    player->shutDownInVm();
    forgetLoop();
    return;
  }
  // The worker's core joins this aggregate.
  player->setAggregate(agg);
  PlayerVmCore* core = nullptr;
  bool runLoop = false;
  runEntered([&] {
    GCEnterScope enter(player->collector());
    core = player->ensureVmCore(debuggerEnabled_);
    if (!core) return;
    agg->attachCore(this, core);
    setPlayer(player);
    notifyWorkerTelemetry(*player, true);
    SafepointRecordScope record(core);
    guardScript(
        core, kTryFrameNative,
        [&] {
          // The new core's first toplevel: a starting worker is running.
          if (agg->isolateState(this) == IsolateState::Starting) agg->stateTransition(this, IsolateState::Running);
          const std::vector<uint8_t>& code = codeBytes();
          if (code.size() > 3) player->setSwfVersion(code[3]);
        },
        [&](ThrownValue*) { agg->stateTransition(this, IsolateState::Exception); });
    auto going = [&] {
      IsolateState s = agg->isolateState(this);
      return static_cast<int32_t>(s) <= static_cast<int32_t>(IsolateState::Running);
    };
    if (!going()) return;
    registerMessageTarget();
    diagnosticLog(kDiagnosticWorkers, "Aggregate\t%p\tStarting\t%d", static_cast<void*>(agg),
                  static_cast<int32_t>(agg->isolateState(this)));
    bool started = false;
    guardScript(
        core, kTryFrameNative, [&] { started = host.startContent(*player, codeBytes(), creatorSwfVersion_); },
        [&](ThrownValue* thrown) {
          core->handleUncaughtException(thrown, nullptr, nullptr, nullptr);
          // An error that the end of the isolate raised is no failure of its content.
          if (!interrupted()) agg->stateTransition(this, IsolateState::Exception);
        });
    runLoop = started && going() && !player->isContentAborted();
  });
  if (runLoop) {
    if (!loop->run(*player)) agg->stateTransition(this, IsolateState::Exception);
    diagnosticLog(kDiagnosticWorkers, "Aggregate\t%p\tFinished\t%d", static_cast<void*>(agg),
                  static_cast<int32_t>(agg->isolateState(this)));
  }
  // Teardown: the message target goes, the core leaves the isolate, the
  // player closes (while whole: other threads' registry walks ask it) and
  // goes, the isolate ends.
  cancelMessageTarget();
  forgetLoop();
  if (core) agg->detachCore(this);
  bool ended = false;
  runEntered([&] {
    GCEnterScope enter(player->collector());
    host.endContent(*player);
    ended = true;
    notifyWorkerTelemetry(*player, false);
    player->close();
  });
  // An aborted heap takes no entry: the content still goes before its
  // player (as the host's main stage does then), or the host would keep it
  // over a player that is gone.
  if (!ended) {
    host.endContent(*player);
    notifyWorkerTelemetry(*player, false);
  }
  setPlayer(nullptr);
  Player::destroy(player);
  agg->isolateFinished(this);
}

void WorkerIsolate::interrupt() {
  std::lock_guard<std::mutex> g(loopLock_);
  stopRequested_ = true;
  if (loop_) loop_->stop();
}

bool WorkerIsolate::isTerminating() {
  Player* p = player();
  return !p || p->isClosing() || p->isContentAborted();
}

void WorkerIsolate::stateChanged(IsolateState state) {
  if (state != IsolateState::Running && state != IsolateState::Terminated && state != IsolateState::Exception) {
    return;
  }
  std::lock_guard<std::mutex> g(listenerLock_);
  for (const auto& entry : listeners_) {
    Counted<Isolate> listener = aggregate()->isolateById(entry.first);
    postTo(dynamic_cast<PlayerIsolate*>(listener.get()), new WorkerStateNote(this));
  }
}

void WorkerIsolate::addStateListener(int32_t listenerId) {
  std::lock_guard<std::mutex> g(listenerLock_);
  ++listeners_[listenerId];
}

void WorkerIsolate::removeStateListener(int32_t listenerId) {
  std::lock_guard<std::mutex> g(listenerLock_);
  auto it = listeners_.find(listenerId);
  if (it != listeners_.end() && --it->second <= 0) listeners_.erase(it);
}

}  // namespace qz

/*
 * Ties a root player's VM core to the isolate machinery and lets other threads reach an isolate's
 * player by message. startPrimordial makes, attaches and registers the root isolate, and
 * finishPrimordial undoes that when the player closes. The message target is kept as a sequence
 * number, which is resolved under the registry lock at each use. The functions at the end work out
 * what a PlayerScriptScope has to enter.
 */
#include "player/PlayerIsolates.h"

#include "memory/base/PlayerAsync.h"
#include "player/Player.h"
#include "player/PlayerAsyncMessage.h"
#include "player/PlayerScriptScope.h"
#include "player/PlayerVmCore.h"

namespace qz {

namespace {

std::atomic<PlayerAggregate::WorkerIsolateMaker> gWorkerMaker{nullptr};

// The isolate's message target: notifications name it by sequence number,
// so one that arrives after the player closed is dropped, never run.
class IsolateMessageTarget final : public PlayerAsyncObject {
 public:
  explicit IsolateMessageTarget(Player* player) : PlayerAsyncObject(player) {}
};

}  // namespace

PlayerIsolate::PlayerIsolate(int32_t id, int32_t parentId, PlayerAggregate* aggregate, Player* creator, Player* root)
    : Isolate(id, parentId, aggregate), player_(creator), root_(root) {}

PlayerIsolate::~PlayerIsolate() = default;

// Takes effect once: cancelMessageTarget leaves the number in place, so a cancelled isolate does
// not register again.
void PlayerIsolate::registerMessageTarget() {
  Player* owner = player();
  if (!owner || targetNumber_.load(std::memory_order_acquire) >= 0) return;
  // The registry owns the object from here; it is deleted once cancelled.
  auto* target = new IsolateMessageTarget(owner);
  targetNumber_.store(target->sequence(), std::memory_order_release);
}

void PlayerIsolate::cancelMessageTarget() {
  const int64_t number = targetNumber_.load(std::memory_order_acquire);
  if (number < 0) return;
  PlayerAsyncRegistry& registry = PlayerAsyncRegistry::instance();
  ScopedCriticalSection guard(registry.lock());
  if (PlayerAsyncObject* target = registry.find(static_cast<uint32_t>(number))) target->cancel();
}

// Takes over `message` on every path: it is either posted or destroyed, and the caller must not
// touch it after the call. Null just gives false.
bool PlayerIsolate::postNotification(PlayerAsyncMessage* message) {
  if (!message) return false;
  const int64_t number = targetNumber_.load(std::memory_order_acquire);
  if (number < 0 || interrupted() || isTerminating()) {
    message->destroy();
    return false;
  }
  // Found and posted under the registry lock: the target cannot be reaped
  // between the two.
  PlayerAsyncRegistry& registry = PlayerAsyncRegistry::instance();
  ScopedCriticalSection guard(registry.lock());
  PlayerAsyncObject* target = registry.find(static_cast<uint32_t>(number));
  if (!target) {
    message->destroy();
    return false;
  }
  Player::postAsyncMessage(target, message);
  return true;
}

void PlayerAggregate::setWorkerIsolateMaker(WorkerIsolateMaker maker) {
  gWorkerMaker.store(maker, std::memory_order_release);
}

Isolate* PlayerAggregate::makeIsolate(int32_t id, int32_t parentId) {
  if (parentId == 0) {
    // Only startPrimordial makes the primordial isolate.
    if (!primordialPlayer_ || primordial_) return nullptr;
    return new PlayerIsolate(id, 0, this, primordialPlayer_, rootPlayer_);
  }
  WorkerIsolateMaker maker = gWorkerMaker.load(std::memory_order_acquire);
  return maker ? maker(this, id, parentId) : nullptr;
}

Counted<Isolate> PlayerAggregate::startPrimordial(Player* player, VmCore* core) {
  if (primordial_) return primordial_;
  // Set before newIsolate, because makeIsolate refuses a parent id of 0 while there is no
  // primordial player.
  primordialPlayer_ = player;
  Counted<Isolate> isolate = newIsolate(nullptr);
  if (!isolate) return {};
  attachCore(isolate.get(), core);
  stateTransition(isolate.get(), IsolateState::Running);
  static_cast<PlayerIsolate*>(isolate.get())->registerMessageTarget();
  // Stored last: makeIsolate refuses a second primordial isolate once this is set, and a later
  // startPrimordial returns it whatever its arguments.
  primordial_ = isolate;
  return isolate;
}

void PlayerAggregate::finishPrimordial() {
  // Taken out first: the isolate names this aggregate, so keeping it would
  // keep both alive.
  Counted<Isolate> isolate = std::move(primordial_);
  if (!isolate) return;
  // The target goes first, so that messages from other threads are cut off before the core is
  // detached.
  static_cast<PlayerIsolate*>(isolate.get())->cancelMessageTarget();
  shutdown();
  detachCore(isolate.get());
  isolateFinished(isolate.get());
}

// Null means there is nothing to enter: no core or aggregate, an isolate id of 0, or a thread
// whose current record already names this isolate. The id and the safepoint manager must both
// match, so an equal id under another aggregate does not count as being inside.
Isolate* isolateToEnter(Player* player) {
  PlayerVmCore* core = player ? player->vmCore() : nullptr;
  Aggregate* aggregate = player ? player->aggregate() : nullptr;
  if (!core || !aggregate || core->isolateId() == 0) return nullptr;
  if (SafepointRecord* current = currentSafepointRecord()) {
    if (current->isolate == core->isolateId() &&
        current->manager.load(std::memory_order_acquire) == &aggregate->safepointManager())
      return nullptr;
  }
  return Isolate::ofCore(core);
}

std::atomic<int32_t>* playerInterruptWord(Player* player) {
  PlayerVmCore* core = player ? player->vmCore() : nullptr;
  return core ? core->interruptWord() : nullptr;
}

// `player` must not be null: collector() is called on it directly, while the two helpers accept
// null.
PlayerScriptScope::PlayerScriptScope(Player* player)
    : gc_(player->collector()), safepoint_(isolateToEnter(player), playerInterruptWord(player)) {}

}  // namespace qz

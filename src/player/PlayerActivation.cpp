// What the host and other threads drive from outside the frame loop:
// activation, content aborts, memory notices, holds and the holds'
// throttle, the script time limit, event jitter and the nesting count.
#include <algorithm>
#include <cstring>

#include "memory/gc/GC.h"
#include "memory/heap/EnterFrame.h"
#include "memory/heap/PlayerGlobals.h"
#include "player/Player.h"
#include "player/PlayerScriptScope.h"
#include "player/PlayerConstantStrings.h"
#include "player/PlayerVmCore.h"
#include "player/platform/PlayerPlatformOperations.h"
#include "vm/core/Clock.h"

namespace qz {

namespace {

constexpr int32_t kMaxScriptTimeLimitMs = 60000;
constexpr int32_t kMaxJitterMicroseconds = 1000;
constexpr int32_t kHoldFrameRateCap = 20;
constexpr int32_t kThrottleFrameRateCeiling = 250;
// A period of 250 ms is 1000 / 250 = 4 ticks a second, the rate kHoldThrottleFrameRate reports to
// scripts; the two have to change together.
constexpr int32_t kHoldThrottlePeriodMs = 250;
constexpr double kHoldThrottleFrameRate = 4;

// Turns the frame interval in milliseconds into frames per second, so 40 gives 25. A zero or
// negative interval gives 0, which avoids the division and falls below both the hold cap and the
// throttle ceiling.
double rootFrameRateOf(const Player& player) {
  double interval = player.frameInterval();
  return interval > 0 ? 1000 / interval : 0;
}

void throttleEvent(Player& player, size_t stateIndex, double frameRate) {
  if (PlayerVmCore* core = player.vmCore()) core->broadcastThrottleEvent(core->constantString(stateIndex), frameRate);
}

}  // namespace

// The shutdown check comes before active_ is touched, so a player that is due to end neither
// records the change nor broadcasts it. Otherwise active_ is set ahead of the broadcast, and code
// run by the broadcast sees the new state.
void Player::setActive(bool active) {
  // 1.
  if (stages_.empty() || closed_) return;
  // 2.
  if (shouldShutDown()) {
    shutDownInVm();
    return;
  }
  // 3. The host entry sequence.
  runEntered([&] {
    PlayerScriptScope scope(this);
    // 4.
    active_ = active;
    // 5.
    if (vmCore_) vmCore_->broadcastActivateEvent(active);
    // 6. The main stage holds the keyboard focus (there are no native windows).
    if (!active && !stages_.empty()) stages_.front()->resignFocus();
  });
}

// The flag alone is set for a root player; a worker also gets a terminate interrupt. Passing false
// clears the flag but does not withdraw an interrupt already requested.
void Player::setContentAborted(bool aborted) {
  contentAborted_ = aborted;
  // A worker's content cannot go on: its isolate ends.
  if (aborted && !isRootPlayer() && vmCore_ && vmCore_->isolateId() != 0)
    vmCore_->requestInterrupt(VmCore::kInterruptTerminate);
}

void Player::onMemoryStatus(int32_t status) {
  if (closed_ || !gc_) return;
  switch (status) {
    case 0:
      // Only from outside the collector: eviction frees renderer memory.
      if (GC::current() != gc_) purgeRenderResources();
      // A player in mid-play also leaves a mark for a purge at its next pause.
      if (playing_ && !paused_) purgeAtPause_ = true;
      return;
    case 3:
      setContentAborted(true);
      stopAfterOutOfMemory();
      return;
    default:
      return;
  }
}

void Player::stopAfterOutOfMemory() {
  stopAllIsolates();
  platform_->onStoppedAfterOutOfMemory();
}

// Holds nest, and only the first one stops the timers. After two holds and one release the count
// is 1 and both timers are still stopped; the second release restarts them in the reverse order.
void Player::hold() {
  if (holdCount_ == 0 && vmCore_) {
    vmCore_->pauseScriptTimer();
    stopHostTimer();
  }
  ++holdCount_;
}

void Player::release() {
  // An unmatched release is ignored, which keeps the count from going negative and the next hold
  // from missing its 0 test.
  if (holdCount_ <= 0) return;
  if (--holdCount_ == 0 && vmCore_) {
    startHostTimer();
    vmCore_->resumeScriptTimer();
  }
}

namespace {

// The media cap follows the holds; a changed cap restarts the host timer.
void applyFrameRateCap(Player& player, int32_t& cap, bool holdsPresent) {
  // With holds present, a root rate of 30 sets the cap to 20, while a rate of 15 leaves the cap as
  // it was. The old value is kept so that an unchanged cap does not restart the timer.
  int32_t before = cap;
  if (holdsPresent && rootFrameRateOf(player) > kHoldFrameRateCap) {
    cap = kHoldFrameRateCap;
  } else if (!holdsPresent) {
    cap = 0;
  }
  if (cap == before) return;
  player.stopHostTimer();
  player.startHostTimer();
}

}  // namespace

void Player::setMediaHold(bool on) {
  std::lock_guard<std::recursive_mutex> guard(holdLock_);
  if (on) {
    if (holdThrottled_) setThrottled(false);
    ++mediaHolds_;
  } else if (mediaHolds_ > 0) {
    --mediaHolds_;
  }
  // Either kind of hold keeps the cap, so ending the last media hold does not lift it while an
  // interaction hold remains.
  applyFrameRateCap(*this, cappedFrameRate_, mediaHolds_ > 0 || interactionHolds_ > 0);
}

void Player::setInteractionHold(bool on) {
  std::lock_guard<std::recursive_mutex> guard(holdLock_);
  if (on) {
    // throttled_ is separate from holdThrottled_, the flag that setThrottled keeps.
    if (throttled_) unthrottle();
  } else if (interactionHolds_ <= 1 && playerFlags_ != 0 && !throttled_) {
    // The count is tested before it is lowered, so 1 means the last hold is ending. With two
    // holds, the first release sees 2 and does not throttle; the second sees 1 and may.
    throttle();
  }
  if (on) {
    ++interactionHolds_;
  } else if (interactionHolds_ > 0) {
    --interactionHolds_;
  }
}

void Player::setThrottled(bool on) {
  if (rootFrameRateOf(*this) >= kThrottleFrameRateCeiling) return;
  if (on) {
    // A repeated request, or one made during a hold of either kind, changes nothing and sends no
    // event.
    if (holdThrottled_ || mediaHolds_ >= 1 || interactionHolds_ >= 1) return;
    throttleEvent(*this, kStrThrottle, kHoldThrottleFrameRate);
    stopHostTimer();
    holdThrottled_ = true;
    if (startHostPlayTimer(kHoldThrottlePeriodMs)) ++hostTimerRunning_;
    return;
  }
  if (!holdThrottled_) return;
  stopHostTimer();
  holdThrottled_ = false;
  startHostTimer();
  throttleEvent(*this, kStrResume, rootFrameRateOf(*this));
}

// ---- script time limit ----------------------------------------------------------------------

namespace {

int32_t configuredStuckTimeout(const Player& player) {
  return player.globals() ? player.globals()->config.scriptStuckTimeoutMs : 0;
}

}  // namespace

// Zero means not yet decided; the first call works the limit out and later calls return the stored
// value. A configured timeout of at least 1 replaces the result after the cap, so 90000 would
// stand although the cap is 60000.
int32_t Player::scriptTimeLimit() {
  if (scriptTimeLimit_ != 0) return scriptTimeLimit_;
  int32_t limit = std::min(kMaxScriptTimeLimitMs, platform_->defaultScriptTimeLimit());
  if (configuredStuckTimeout(*this) >= 1) limit = configuredStuckTimeout(*this);
  scriptTimeLimit_ = limit;
  return limit;
}

void Player::setScriptTimeLimit(int32_t ms) {
  scriptTimeLimit_ = ms > 0 ? std::min(ms, kMaxScriptTimeLimitMs) : platform_->defaultScriptTimeLimit();
  if (configuredStuckTimeout(*this) >= 1) scriptTimeLimit_ = configuredStuckTimeout(*this);
}

// Unlike setScriptTimeLimit, which cuts 75000 to 60000, this keeps 75000. In both, zero or less
// selects the platform default and a configured timeout overrides the argument.
void Player::setScriptTimeLimitUncapped(int32_t ms) {
  scriptTimeLimit_ = ms > 0 ? ms : platform_->defaultScriptTimeLimit();
  if (configuredStuckTimeout(*this) >= 1) scriptTimeLimit_ = configuredStuckTimeout(*this);
}

// ---- event jitter and nesting ---------------------------------------------------------------

namespace {

int32_t clampJitter(int32_t micros) { return std::clamp(micros, 0, kMaxJitterMicroseconds); }

// Content from a domain the settings exempt gets no jitter.
bool jitterExempt(const Player& player) {
  const char* url = player.movies().empty() ? nullptr : player.movies().front()->url();
  if (!url || !player.globals()) return false;
  for (const std::string& prefix : player.globals()->config.insecureJitterDisabledDomain) {
    // An empty entry is skipped because comparing zero characters matches every URL, which would
    // exempt all content.
    if (!prefix.empty() && std::strncmp(url, prefix.c_str(), prefix.size()) == 0) return true;
  }
  return false;
}

}  // namespace

int32_t Player::eventJitter() {
  // Both jitter values are settled together on the first call; later changes to the movies or the
  // settings have no effect on them.
  if (!jitterRead_) {
    bool exempt = jitterExempt(*this);
    timerJitter_ = exempt || !globals_ ? 0 : clampJitter(globals_->config.timerJitterMicroseconds);
    eventJitter_ = exempt || !globals_ ? 0 : clampJitter(globals_->config.eventJitterMicroseconds);
    jitterRead_ = true;
  }
  return eventJitter_;
}

int32_t Player::timerJitter() {
  // Called for its side effect of filling timerJitter_.
  eventJitter();
  return timerJitter_;
}

void Player::applyEventJitter() {
  int32_t bound = eventJitter();
  if (bound <= 0) return;
  uint64_t draw = 0, rest = 0;
  randomTicksBelow(static_cast<uint64_t>(bound), &draw, &rest);
  spinWaitTicks(draw);
}

void Player::adjustNesting(bool leaving) {
  if (!leaving) {
    ++nestingCount_;
  } else if (nestingCount_ > 0) {
    --nestingCount_;
  }
}

}  // namespace qz

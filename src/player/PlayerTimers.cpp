/*
 * Schedules and fires a player's timers from two kinds of pass over one map ordered by id. Each
 * pass calls tick on the timers, which checks cancellation, due time and the pass rule, then
 * starts the next period and fires. Firing may add or cancel timers, so cancelling only marks a
 * timer during a pass, and erasing is left to a sweep. A count of fast timers lets the idle pass
 * skip its walk, and is rebuilt when the frame interval it was taken for no longer matches.
 */
#include "player/PlayerTimers.h"

#include "player/PlayerTelemetry.h"

#include <cmath>

#include "player/Player.h"
#include "security/SecurityContext.h"

namespace qz {

namespace {

double nowOf(Player* player) { return static_cast<double>(player->clockMillis()); }

// A timer may only fire in the pass that added it when the content's
// rules allow: never from version 13 on, and for interval 0 only up to 12.
bool heldBackByPassRule(const PlayerTimer& timer, int32_t passStamp, int32_t swfVersion) {
  // A timer created in the current pass with interval 5 waits for a later one under any version;
  // with interval 0 it may fire at once under version 12 but not under 13.
  if (timer.creationPass() != passStamp) return false;
  return swfVersion > 12 || timer.interval() != 0;
}

}  // namespace

// ---- PlayerTimer ----------------------------------------------------------------------------

PlayerTimer::PlayerTimer(bool repeating, Player* player, const void* owner, SecurityContext* securityContext,
                         double interval)
    : interval_(interval), player_(player), owner_(owner), securityContext_(securityContext), repeating_(repeating) {
  // The pattern has to exist before schedule, which reads it to place a fast timer.
  computeTickPattern();
  schedule();
}

PlayerTimer::~PlayerTimer() = default;

double PlayerTimer::effectiveInterval() const {
  return player_->limitFramerate() && interval_ < kDisplayTickMs ? kDisplayTickMs : interval_;
}

// Depends on the player's current frame interval and limit, so the answer can change during a
// timer's life. That is why the list recounts.
bool PlayerTimer::isFast() const { return player_->frameInterval() > effectiveInterval(); }

double PlayerTimer::nextDue() const {
  if (player_->limitFramerate() && isFast()) return alignedDue_;
  return lastDue_ + effectiveInterval();
}

// Marks the display ticks, out of 32, at which a period has run out, carrying the remainder over
// so rounding does not accumulate. An interval of 40 ms sets bits 2, 4 and 7 first; one no longer
// than a tick sets every bit.
void PlayerTimer::computeTickPattern() {
  double e = effectiveInterval();
  double b = e;
  tickPattern_ = 0;
  for (int i = 0; i < 32; ++i) {
    b -= kDisplayTickMs;
    if (b <= 0) {
      tickPattern_ |= 1u << i;
      b += e;
    }
  }
}

void PlayerTimer::schedule() {
  // 1. The period's start; a clock that jumped more than two intervals
  //    away resynchronises to the timer's phase instead of catching up.
  double now = nowOf(player_);
  double e = effectiveInterval();
  if (!scheduled_) {
    lastDue_ = now;
  } else {
    double base = nextDue();
    lastDue_ = base;
    // Within two intervals the period start stays at the old due time, so a late timer catches up
    // one firing at a time. Beyond that it moves to the next point in phase: with an interval of
    // 100, a due time of 1000 and a clock at 1250, the remainder -50 becomes 50 and the period
    // starts at 1300.
    if (now < base - 2 * e || now > base + 2 * e) {
      double g = e > 0 ? std::fmod(base - now, e) : 0;
      if (g < 0) g += e;
      lastDue_ = now + g;
    }
  }
  // 2. A fast timer falls on the display ticks its pattern names.
  if (isFast()) {
    // 0.06 is display ticks per millisecond. The added millisecond lets a time just short of a
    // tick count as that tick: 16 ms gives 17 * 0.06 = 1.02, so tick 1.
    auto k = static_cast<int64_t>((lastDue_ + 1) * 0.06);
    auto f = static_cast<int64_t>(player_->nextFrameTime() * 0.06);
    // Used when none of the 32 ticks searched below has its bit set, as with an interval longer
    // than 32 ticks.
    int64_t tick = k + 33;
    for (int64_t i = 0; i < 32; ++i) {
      if (tickPattern_ & (1u << ((k + 1 + i) & 31))) {
        tick = k + 1 + i;
        break;
      }
    }
    alignedToFrame_ = tick == f;
    // A tick that coincides with the next frame takes the frame's exact time instead of the
    // grid's.
    alignedDue_ = alignedToFrame_ ? player_->nextFrameTime() : static_cast<double>(tick) * kDisplayTickMs;
  }
  // 3.
  scheduled_ = true;
}

void PlayerTimer::tick(PlayerTimerList& list, int passKind) {
  // 1.
  if (cancelled_) return;
  // The idle pass leaves timers slower than the frame rate to the full pass.
  if (passKind == 1 && effectiveInterval() > player_->frameInterval()) return;
  // 2.
  validate();
  // Tested again because validate may just have cancelled the timer.
  if (cancelled_) return;
  // 3. Not due yet.
  if (std::floor(nextDue()) > nowOf(player_)) return;
  // 4.
  if (heldBackByPassRule(*this, list.passStamp(), player_->effectiveSwfVersion())) return;
  // 5.
  {
    PlayerSpan span(*player_, ".player.timer");
    // Done before the work, so code run by fire already sees the new due time.
    schedule();
    fire();
  }
  if (!repeating_) cancelled_ = true;
}

// ---- PlayerTimerList ------------------------------------------------------------------------

PlayerTimerList::PlayerTimerList(Player* player) : player_(player) {}

PlayerTimerList::~PlayerTimerList() = default;

// Returns 0, which is no valid id, for a null timer or a taken id; a refused timer is destroyed on
// return.
int32_t PlayerTimerList::addTimer(std::unique_ptr<PlayerTimer> timer) {
  if (!timer) return 0;
  auto id = static_cast<int32_t>(nextId_);
  if (timers_.count(id)) return 0;
  timer->creationPass_ = passStamp_;
  double frameInterval = player_->frameInterval();
  if (timer->isFast()) {
    ++fastCount_;
    // The count was taken for another frame interval, so the zero makes the next idle pass
    // recount.
    if (frameIntervalSnapshot_ != frameInterval) frameIntervalSnapshot_ = 0;
  }
  timers_.emplace(id, std::move(timer));
  nextId_ += 1;
  return id;
}

void PlayerTimerList::runTimers(Player& player) {
  if (inPass_) return;
  // Raised before the walk, so timers added earlier carry an older stamp and only those added
  // during this pass meet the pass rule.
  ++passStamp_;
  bool wasDispatching = dispatching_;
  dispatching_ = true;
  inPass_ = true;
  player.setTimersRunning(true);
  // Timers added by a firing land in the map as it is walked; the pass
  // rule decides whether they fire in this pass.
  for (auto it = timers_.begin(); it != timers_.end(); ++it) it->second->tick(*this, 0);
  dispatching_ = wasDispatching;
  // Sweeps while inPass_ is still set, so nothing run by a timer's destruction can start a nested
  // pass.
  sweep();
  inPass_ = false;
  player.setTimersRunning(false);
  player.checkContentAborted();
}

// Unlike the full pass, this one does not sweep: a one-shot timer fired here stays in the map,
// cancelled, until a later sweep. The stamp rises after the walk, so a timer added since the last
// pass is still subject to the pass rule.
void PlayerTimerList::serviceFastTimers() {
  if (inPass_) return;
  bool wasDispatching = dispatching_;
  dispatching_ = true;
  inPass_ = true;
  player_->setTimersRunning(true);
  if (frameIntervalSnapshot_ != player_->frameInterval()) recountFastTimers();
  if (fastCount_ > 0) {
    for (auto it = timers_.begin(); it != timers_.end(); ++it) it->second->tick(*this, 1);
    ++passStamp_;
  }
  dispatching_ = wasDispatching;
  inPass_ = false;
  player_->setTimersRunning(false);
  player_->checkContentAborted();
}

void PlayerTimerList::forgetFast(PlayerTimer* timer) {
  if (!timer->isFast()) return;
  if (fastCount_ > 0) --fastCount_;
  if (frameIntervalSnapshot_ != player_->frameInterval()) frameIntervalSnapshot_ = 0;
}

void PlayerTimerList::sweep() {
  for (auto it = timers_.begin(); it != timers_.end();) {
    if (!it->second->isCancelled()) {
      ++it;
      continue;
    }
    forgetFast(it->second.get());
    it = timers_.erase(it);
  }
}

void PlayerTimerList::cancelOwnerTimers(const void* owner) {
  cancelTimersWhere([owner](const PlayerTimer& timer) { return timer.owner() == owner; });
}

// Calls onCancel before marking each match, and skips timers already cancelled, so they are not
// notified twice. While a pass is dispatching nothing is erased, which keeps its iterator valid.
void PlayerTimerList::cancelTimersWhere(const std::function<bool(const PlayerTimer&)>& match) {
  for (auto& entry : timers_) {
    PlayerTimer* timer = entry.second.get();
    if (timer->isCancelled() || !match(*timer)) continue;
    timer->onCancel();
    timer->cancel();
  }
  if (!dispatching_) sweep();
}

// Does not call onCancel, unlike cancelTimersWhere.
void PlayerTimerList::clear() {
  if (inPass_) {
    // The pass is walking the map: its sweep removes them.
    for (auto& entry : timers_) entry.second->cancel();
    return;
  }
  timers_.clear();
  fastCount_ = 0;
}

void PlayerTimerList::recountFastTimers() {
  frameIntervalSnapshot_ = player_->frameInterval();
  fastCount_ = 0;
  for (const auto& entry : timers_) {
    if (entry.second->isFast()) ++fastCount_;
  }
}

bool PlayerTimerList::isProtected(const SecurityContext* context, int32_t id) const {
  PlayerTimer* timer = find(id);
  if (!timer || timer->isCancelled() || !timer->securityContext()) return false;
  // A null context is refused any timer that carries a creator's context.
  return !context || !context->canAccess(timer->securityContext());
}

// Only marks the timer, so a timer can cancel itself from within fire without being destroyed
// under its own code.
bool PlayerTimerList::cancelTimer(int32_t id) {
  auto it = timers_.find(id);
  if (it == timers_.end() || it->second->isCancelled()) return false;
  it->second->cancel();
  return true;
}

PlayerTimer* PlayerTimerList::find(int32_t id) const {
  auto it = timers_.find(id);
  return it == timers_.end() ? nullptr : it->second.get();
}

}  // namespace qz

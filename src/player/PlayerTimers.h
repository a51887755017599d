#pragma once
// The player's interval timers: one PlayerTimerList per Player, the single
// scheduler behind every periodic and one-shot timer of scripts and of
// other subsystems. The frame loop runs it twice per tick: a full pass
// after each processed frame and an idle pass, for timers faster than the
// frame rate, on ticks that process no frame. Times are milliseconds of the
// player's clock, as doubles. Player's thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "player/PlayerHooks.h"

namespace qz {

class PlayerTimerList;
class SecurityContext;

/// One display tick at 60 Hz: the shortest effective interval while the
/// player limits timers to the frame rate, and the grid fast timers fall on.
inline constexpr double kDisplayTickMs = 16.666666666666668;

/// A timer of the list. Subclasses say what firing does.
class PlayerTimer {
 public:
  /// Computes the tick pattern and schedules the first period from now.
  /// `owner` identifies the code context that made the timer (compared only);
  /// `securityContext` is its creator's (null: anyone may clear it).
  PlayerTimer(bool repeating, Player* player, const void* owner, SecurityContext* securityContext, double interval);
  virtual ~PlayerTimer();
  PlayerTimer(const PlayerTimer&) = delete;
  PlayerTimer& operator=(const PlayerTimer&) = delete;

  /// The timer's work. May run script code (and add or cancel timers).
  virtual void fire() = 0;
  /// Run before a firing; may cancel a timer whose target is gone.
  virtual void validate() {}
  /// A deferred firing completed (the debugger's halt ended).
  virtual void onReschedule(int32_t /*index*/) { schedule(); }
  /// The owner's content went away.
  virtual void onCancel() {}

  void cancel() { cancelled_ = true; }
  bool isCancelled() const { return cancelled_; }
  bool isRepeating() const { return repeating_; }
  double interval() const { return interval_; }
  const void* owner() const { return owner_; }
  SecurityContext* securityContext() const { return securityContext_; }
  Player* player() const { return player_; }
  /// The interval, raised to one display tick while the player limits timers.
  double effectiveInterval() const;
  /// Faster than the root movie's frame rate.
  bool isFast() const;
  /// When the current period ends.
  double nextDue() const;
  double lastDue() const { return lastDue_; }
  bool alignedToFrame() const { return alignedToFrame_; }
  /// Bit i set: the timer falls due on display tick i of 32.
  uint32_t tickPattern() const { return tickPattern_; }
  int32_t creationPass() const { return creationPass_; }

  /// Starts the next period (resynchronised when the clock jumped).
  void schedule();
  /// One pass's step (0 full, 1 idle): fires the timer when it is due.
  void tick(PlayerTimerList& list, int passKind);

 private:
  friend class PlayerTimerList;
  void computeTickPattern();

  double interval_;
  Player* player_;         ///< Borrowed; outlives its timers.
  const void* owner_;      ///< Compared only.
  SecurityContext* securityContext_;  ///< The registry's; outlives the timer.
  double lastDue_ = 0;
  bool cancelled_ = false;
  bool repeating_;
  int32_t creationPass_ = 0;
  uint32_t tickPattern_ = 0;
  double alignedDue_ = 0;
  bool alignedToFrame_ = false;
  bool scheduled_ = false;
};

class PlayerTimerList : public PlayerTimerHooks {
 public:
  explicit PlayerTimerList(Player* player);
  ~PlayerTimerList();
  PlayerTimerList(const PlayerTimerList&) = delete;
  PlayerTimerList& operator=(const PlayerTimerList&) = delete;

  /// Takes the timer under the next id (ids are never reused); 0 when the
  /// id is taken (nothing added then).
  int32_t addTimer(std::unique_ptr<PlayerTimer> timer);
  /// The full pass (after each frame). May run script code.
  void runTimers(Player& player) override;
  /// The idle pass for fast timers. May run script code.
  void idleTimers(Player&) override { serviceFastTimers(); }
  void serviceFastTimers();
  /// Removes and destroys the cancelled timers.
  void sweep();
  /// Cancels every timer of `owner`; swept at once unless a pass runs.
  void cancelOwnerTimers(const void* owner);
  /// The same for every timer `match` answers true for.
  void cancelTimersWhere(const std::function<bool(const PlayerTimer&)>& match);
  /// Drops every timer (teardown, content abort); during a pass they are
  /// cancelled and go with its sweep.
  void clear();
  void recountFastTimers();
  /// False when no timer holds the id or it is cancelled already.
  bool cancelTimer(int32_t id);
  PlayerTimer* find(int32_t id) const;
  /// True when code of `context` may not clear timer `id`: it runs, carries
  /// its creator's context, and that one is beyond `context`'s reach.
  bool isProtected(const SecurityContext* context, int32_t id) const;
  size_t size() const { return timers_.size(); }
  int32_t passStamp() const { return passStamp_; }
  int32_t fastCount() const { return fastCount_; }

 private:
  void forgetFast(PlayerTimer* timer);

  Player* player_;
  std::map<int32_t, std::unique_ptr<PlayerTimer>> timers_;  ///< By id.
  double nextId_ = 1;
  int32_t fastCount_ = 0;
  double frameIntervalSnapshot_ = 0;  ///< The frame interval fastCount_ was counted for; 0 forces a recount.
  int32_t passStamp_ = 0;
  bool dispatching_ = false;
  bool inPass_ = false;
};

}  // namespace qz

#pragma once
// The host play timer without a display: the platform player's
// startHostPlayTimer and stopHostPlayTimer drive it, and the headless host
// loop advances it on its virtual clock, which runs as fast as the machine
// allows instead of waiting for a display's refresh.

#include <cstdint>
#include <functional>

namespace qz {

class HeadlessHostTimer {
 public:
  /// Most periods fired by one advance: a clock that jumped far ahead
  /// skips the missed periods instead of replaying them all.
  static constexpr int32_t kMaxFiresPerAdvance = 8;

  /// `fire` runs once per due period; it may stop or restart the timer.
  explicit HeadlessHostTimer(std::function<void()> fire);

  /// Fires every `periodMs` from `nowMs` on (a restart replaces the
  /// schedule). False, leaving the timer stopped, for a period below 1.
  bool start(int32_t nowMs, int32_t periodMs, int32_t toleranceMs = 400);
  void stop() { running_ = false; }

  /// Fires for each period that has ended by `nowMs`; answers the fires.
  int32_t advanceTo(int32_t nowMs);

  bool running() const { return running_; }
  int32_t periodMs() const { return period_; }
  int32_t toleranceMs() const { return tolerance_; }
  /// When the next fire is due (meaningful while running).
  int32_t nextDue() const { return nextDue_; }

 private:
  std::function<void()> fire_;
  bool running_ = false;
  int32_t period_ = 0;
  int32_t tolerance_ = 0;
  int32_t nextDue_ = 0;
  uint32_t generation_ = 0;  ///< Raised by every start: a fire that restarts ends the old run.
};

}  // namespace qz

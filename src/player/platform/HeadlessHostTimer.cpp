/*
 * Runs a periodic callback on a clock that the caller supplies. Starting sets the first due time
 * one period ahead, and each advance then fires the periods that have passed, up to a cap.
 */
#include "player/platform/HeadlessHostTimer.h"

#include <utility>

namespace qz {

namespace {

// Clock arithmetic that wraps instead of overflowing.
int32_t wrapAdd(int32_t a, int64_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
// The signed difference keeps the order across a clock wrap: INT32_MIN minus INT32_MAX gives 1, so
// the later time still counts as later.
int32_t wrapDiff(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }

}  // namespace

HeadlessHostTimer::HeadlessHostTimer(std::function<void()> fire) : fire_(std::move(fire)) {}

bool HeadlessHostTimer::start(int32_t nowMs, int32_t periodMs, int32_t toleranceMs) {
  running_ = false;
  ++generation_;
  if (periodMs < 1) return false;
  period_ = periodMs;
  tolerance_ = toleranceMs;
  nextDue_ = wrapAdd(nowMs, periodMs);
  running_ = true;
  return true;
}

int32_t HeadlessHostTimer::advanceTo(int32_t nowMs) {
  int32_t fires = 0;
  const uint32_t generation = generation_;
  while (running_ && generation == generation_ && wrapDiff(nowMs, nextDue_) >= 0) {
    if (fires == kMaxFiresPerAdvance) {
      // Skip the rest of the missed periods: the next one due after now.
      const int32_t behind = wrapDiff(nowMs, nextDue_);
      // With period 10, due time 90 and now 205, behind is 115, so 12 periods are added and the
      // next fire is due at 210, still on the original grid.
      nextDue_ = wrapAdd(nextDue_, (int64_t{behind} / period_ + 1) * period_);
      break;
    }
    // Advanced before the callback, so that a restart inside it keeps its own due time.
    nextDue_ = wrapAdd(nextDue_, period_);
    ++fires;
    if (fire_) fire_();
  }
  return fires;
}

}  // namespace qz

// Timers and the timer list on a clock the test moves by hand: firing order
// of equal and wrapping due times, periodic timers that fire late or are
// moved by their own callback, cancellation from another callback, the wait
// until the next timer, and timers that outlive their list.
#include <gtest/gtest.h>

#include <vector>

#include "net/rtmfp/base/Timer.h"

namespace qz::net::rtmfp {
namespace {

// Drives the timer list by hand: a test schedules timers, sets `clock` and calls runDue(), which
// fires what is due and returns how many it fired. ManualTimerList supplies the time and counts
// the change notices. Firings are recorded by logToTarget in a shared LogTarget, or by small Timer
// subclasses whose onFire acts on timers from inside the run. Timers and targets made with new are
// reference counted, so the creator's reference has to be given back.
class ManualTimerList : public TimerList {
 public:
  uint32_t now() override { return clock; }
  void timersChanged() override { ++changes; }
  uint32_t clock = 0;
  int changes = 0;
};

struct FireLog {
  std::vector<std::pair<CallbackTimer*, uint32_t>> fired;
};

/// Counted holder of a log, so that timers may retain their target.
class LogTarget : public RefObject {
 public:
  FireLog log;
};

// The cast holds because the callback timers here are created with a LogTarget. `now` is the
// list's clock at the run, not the due time: a timer due at 50 and run at 60 logs 60.
void logToTarget(CallbackTimer* timer, uint32_t now, RefObject* target) {
  static_cast<LogTarget*>(target)->log.fired.emplace_back(timer, now);
}

TEST(TimerTest, WrappingTimeOrder) {
  EXPECT_EQ(timeIsBefore(1, 2), 1);
  EXPECT_EQ(timeIsBefore(2, 1), 0);
  EXPECT_EQ(timeIsBefore(5, 5), 0);
  // Across the wrap 0x10 lies 0x20 after 0xfffffff0, though it is the smaller number; a plain
  // comparison would turn the order round.
  EXPECT_EQ(timeIsBefore(0xfffffff0u, 0x10u), 1);
  EXPECT_EQ(timeIsBefore(0x10u, 0xfffffff0u), 0);
  Timer a;
  Timer b;
  a.setDue(0xfffffff0u);
  b.setDue(0x10u);
  EXPECT_TRUE(Timer::isEarlier(&a, &b));
  EXPECT_FALSE(Timer::isEarlier(&b, &a));
  EXPECT_FALSE(Timer::isEarlier(&a, nullptr));
}

TEST(TimerTest, EqualDueTimesFireOnceEachInAddressOrder) {
  ManualTimerList list;
  auto* target = new LogTarget;
  auto* timers = new CallbackTimer*[2];
  timers[0] = new CallbackTimer(logToTarget, target, true);
  timers[1] = new CallbackTimer(logToTarget, target, true);
  ASSERT_TRUE(list.schedule(timers[1], 50));
  ASSERT_TRUE(list.schedule(timers[0], 50));
  list.clock = 49;
  EXPECT_EQ(list.runDue(), 0);
  list.clock = 60;
  EXPECT_EQ(list.runDue(), 2);
  ASSERT_EQ(target->log.fired.size(), 2u);
  // The allocator decides which timer has the lower address, so the test works it out; the order
  // of scheduling must not matter.
  CallbackTimer* lower = timers[0] < timers[1] ? timers[0] : timers[1];
  EXPECT_EQ(target->log.fired[0].first, lower);
  EXPECT_NE(target->log.fired[1].first, lower);
  EXPECT_EQ(target->log.fired[0].second, 60u);
  EXPECT_EQ(list.runDue(), 0);
  // One reference is the creator's and two belong to the timers, made with `true` to retain their
  // target. They let go when they are destroyed, which leaves 1 further down.
  EXPECT_EQ(target->refCount(), 3);
  timers[0]->release();
  timers[1]->release();
  delete[] timers;
  EXPECT_EQ(target->refCount(), 1);
  target->release();
}

TEST(TimerTest, TimersAcrossTheWrapFireInTimeOrder) {
  ManualTimerList list;
  list.clock = 0xffffffe0u;
  auto* target = new LogTarget;
  auto* late = new CallbackTimer(logToTarget, target, false);
  auto* early = new CallbackTimer(logToTarget, target, false);
  ASSERT_TRUE(list.schedule(late, 0x30));   // due 0x10 after the wrap
  ASSERT_TRUE(list.schedule(early, 0x10));  // due 0xfffffff0
  uint32_t due = 0;
  ASSERT_TRUE(list.nextDue(&due));
  EXPECT_EQ(due, 0xfffffff0u);
  list.clock = 0x20;
  EXPECT_EQ(list.runDue(), 2);
  ASSERT_EQ(target->log.fired.size(), 2u);
  EXPECT_EQ(target->log.fired[0].first, early);
  EXPECT_EQ(target->log.fired[1].first, late);
  late->release();
  early->release();
  target->release();
}

TEST(TimerTest, APeriodicTimerThatFiresLateSkipsTheMissedPeriods) {
  ManualTimerList list;
  list.clock = 900;
  auto* target = new LogTarget;
  auto* timer = new CallbackTimer(logToTarget, target, true);
  ASSERT_TRUE(list.scheduleRepeating(timer, 100, 100));
  EXPECT_EQ(timer->due(), 1000u);
  list.clock = 1350;
  EXPECT_EQ(list.runDue(), 1);
  // The times 1000, 1100, 1200 and 1300 have passed, yet it fires once and moves to the next point
  // of its own grid, not to 1350 + 100.
  EXPECT_EQ(timer->due(), 1400u);
  EXPECT_EQ(list.count(), 1);
  list.clock = 1400;
  EXPECT_EQ(list.runDue(), 1);
  EXPECT_EQ(timer->due(), 1500u);
  EXPECT_FALSE(list.scheduleRepeating(timer, 0, -1));
  EXPECT_FALSE(list.scheduleRepeating(nullptr, 0, 1));
  timer->cancel();
  EXPECT_EQ(list.count(), 0);
  // Cancelling is final: the timer can be neither scheduled nor given a due time again.
  EXPECT_FALSE(list.schedule(timer, 5));
  EXPECT_FALSE(timer->setDue(5));
  list.clock = 5000;
  EXPECT_EQ(list.runDue(), 0);
  EXPECT_EQ(target->log.fired.size(), 2u);
  timer->release();
  target->release();
}

TEST(TimerTest, ACallbackThatMovesItsPeriodicTimerKeepsTheTimeItSet) {
  ManualTimerList list;
  class Mover : public Timer {
   public:
    void onFire(uint32_t) override { setDue(5000); }
  };
  auto* timer = new Mover;
  ASSERT_TRUE(list.scheduleRepeating(timer, 10, 100));
  list.clock = 10;
  EXPECT_EQ(list.runDue(), 1);
  // The period would have given 110; the list must notice that onFire set a time and leave it
  // alone.
  EXPECT_EQ(timer->due(), 5000u);
  EXPECT_EQ(list.count(), 1);
  EXPECT_EQ(list.first(), timer);
  timer->release();
}

TEST(TimerTest, CancellingFromAnotherCallbackPreventsTheFiring) {
  ManualTimerList list;
  struct Pair {
    Timer* victim = nullptr;
    int fired = 0;
  };
  class Canceller : public Timer {
   public:
    explicit Canceller(Pair* pair) : pair_(pair) {}
    void onFire(uint32_t) override {
      ++pair_->fired;
      if (pair_->victim) pair_->victim->cancel();
    }
    Pair* pair_;
  };
  Pair pair;
  auto* first = new Canceller(&pair);
  auto* second = new Canceller(&pair);
  pair.victim = second;
  ASSERT_TRUE(list.schedule(first, 5));
  ASSERT_TRUE(list.schedule(second, 6));
  list.clock = 10;
  // Both timers are due by 10, so the run has to respect a cancellation made after it began.
  EXPECT_EQ(list.runDue(), 1);
  EXPECT_EQ(pair.fired, 1);
  EXPECT_TRUE(second->isCancelled());
  first->release();
  second->release();
}

TEST(TimerTest, ACallbackMayScheduleForNowAndDropTheLastReference) {
  ManualTimerList list;
  struct State {
    ManualTimerList* list;
    Timer* other;
    int fired = 0;
  };
  class Chain : public Timer {
   public:
    explicit Chain(State* s) : s_(s) {}
    void onFire(uint32_t) override {
      ++s_->fired;
      if (Timer* other = s_->other) {
        // Cleared before scheduling, so that the second timer finds nothing more to start when it
        // fires and the chain ends at two.
        s_->other = nullptr;
        s_->list->schedule(other, 0);
        // The creator's reference goes while the timer fires.
        release();
      }
    }
    State* s_;
  };
  State state{&list, nullptr};
  auto* a = new Chain(&state);
  auto* b = new Chain(&state);
  state.other = b;
  ASSERT_TRUE(list.schedule(a, 1));
  list.clock = 3;
  // The second timer is due at 3 + 0, the current time, and the same run takes it. The first gave
  // up its creator's reference in its callback, so `b` alone is released below.
  EXPECT_EQ(list.runDue(), 2);
  EXPECT_EQ(state.fired, 2);
  b->release();
}

TEST(TimerTest, TimeUntilNextAndTheChangeNotices) {
  ManualTimerList list;
  EXPECT_EQ(list.timeUntilNext(500), 500u);
  EXPECT_FALSE(list.nextDue(nullptr));
  auto* timer = new Timer;
  list.clock = 100;
  ASSERT_TRUE(list.schedule(timer, 20));
  int changes = list.changes;
  EXPECT_GE(changes, 1);
  EXPECT_EQ(list.timeUntilNext(500), 20u);
  EXPECT_EQ(list.timeUntilNext(5), 5u);
  list.clock = 130;
  // Due at 120 with the clock at 130: an overdue timer gives 0, where an unsigned 120 - 130 would
  // give a huge wait.
  EXPECT_EQ(list.timeUntilNext(500), 0u);
  ASSERT_TRUE(timer->rescheduleIn(40));
  EXPECT_GT(list.changes, changes);
  // Counted from the clock, 130 + 40, not from the old due time of 120.
  EXPECT_EQ(timer->due(), 170u);
  // A timer bound to one list cannot be scheduled on another.
  ManualTimerList other;
  EXPECT_FALSE(other.schedule(timer, 1));
  EXPECT_FALSE(list.remove(nullptr));
  Timer unbound;
  EXPECT_FALSE(unbound.rescheduleIn(5));
  EXPECT_FALSE(list.remove(&unbound));
  timer->release();
}

// A timer that outlives its list: one still scheduled, one that fired and
// stays bound out of the set. Rescheduling and cancelling them afterwards
// must not reach the freed list.
TEST(TimerTest, TimersThatOutliveTheirListAreUnbound) {
  auto* list = new ManualTimerList;
  auto* waiting = new Timer;
  auto* fired = new Timer;
  ASSERT_TRUE(list->schedule(waiting, 100));
  ASSERT_TRUE(list->schedule(fired, 1));
  list->clock = 2;
  EXPECT_EQ(list->runDue(), 1);
  EXPECT_EQ(fired->scheduler(), list);
  // Destroys the list; the pointers back to it must be cleared in the timer still waiting and in
  // the one that has fired.
  list->release();
  EXPECT_EQ(waiting->scheduler(), nullptr);
  EXPECT_EQ(fired->scheduler(), nullptr);
  EXPECT_FALSE(fired->rescheduleIn(5));
  fired->cancel();
  waiting->cancel();
  EXPECT_EQ(waiting->refCount(), 1);
  waiting->release();
  fired->release();
  // And a timer that goes first leaves its list consistent.
  ManualTimerList kept;
  auto* brief = new Timer;
  ASSERT_TRUE(kept.schedule(brief, 1));
  kept.clock = 1;
  // A fired timer stays bound to its list, so its destruction has to undo that before `kept`
  // itself goes at the end of the scope.
  kept.runDue();
  brief->release();
}

}  // namespace
}  // namespace qz::net::rtmfp

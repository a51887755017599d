/*
 * Drives a timer that has no clock of its own: it fires only inside advanceTo, which takes the
 * current time and returns how many fires that call made. The tests cover the period grid, the cap
 * on catching up, changes made from within the callback, and 32-bit clock wrap.
 */
#include "player/platform/HeadlessHostTimer.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace qz {
namespace {

TEST(HeadlessHostTimerTest, FiresOncePerEndedPeriod) {
  int fires = 0;
  HeadlessHostTimer timer([&] { ++fires; });
  EXPECT_EQ(timer.advanceTo(1000), 0);  // not started
  ASSERT_TRUE(timer.start(1000, 16));
  EXPECT_EQ(timer.toleranceMs(), 400);
  EXPECT_EQ(timer.advanceTo(1015), 0);
  EXPECT_EQ(timer.advanceTo(1016), 1);
  EXPECT_EQ(timer.advanceTo(1050), 2);  // 1032 and 1048
  EXPECT_EQ(timer.nextDue(), 1064);
  EXPECT_EQ(fires, 3);
  timer.stop();
  EXPECT_EQ(timer.advanceTo(2000), 0);
  EXPECT_FALSE(timer.start(2000, 0));
  EXPECT_FALSE(timer.running());
}

TEST(HeadlessHostTimerTest, AJumpAheadSkipsInsteadOfReplaying) {
  int fires = 0;
  HeadlessHostTimer timer([&] { ++fires; });
  timer.start(0, 10);
  // 10000 periods have ended, but one advance fires at most the cap. The rest are dropped, and the
  // next due time is one period past now.
  EXPECT_EQ(timer.advanceTo(100000), HeadlessHostTimer::kMaxFiresPerAdvance);
  EXPECT_EQ(timer.nextDue(), 100010);
  EXPECT_EQ(timer.advanceTo(100010), 1);
}

TEST(HeadlessHostTimerTest, AFireMayStopOrRestartTheTimer) {
  std::vector<int32_t> log;
  HeadlessHostTimer* self = nullptr;
  HeadlessHostTimer timer([&] {
    log.push_back(self->nextDue());
    // The second fire is the one due at 20. Restarting at 40 with period 100 makes 140 due, so the
    // fires for 30, 40 and 50 never come.
    if (log.size() == 2) self->start(40, 100);  // restart from inside a fire
  });
  self = &timer;
  timer.start(0, 10);
  EXPECT_EQ(timer.advanceTo(50), 2);  // the restart ends this run
  EXPECT_EQ(timer.periodMs(), 100);
  EXPECT_EQ(timer.nextDue(), 140);
  EXPECT_EQ(timer.advanceTo(139), 0);
  EXPECT_EQ(timer.advanceTo(140), 1);
}

TEST(HeadlessHostTimerTest, TheClockMayWrap) {
  int fires = 0;
  HeadlessHostTimer timer([&] { ++fires; });
  timer.start(INT32_MAX - 5, 10);
  EXPECT_EQ(timer.advanceTo(INT32_MAX), 0);
  // The due time lies past INT32_MAX and wraps negative. The sum is made unsigned because signed
  // overflow is undefined.
  EXPECT_EQ(timer.advanceTo(static_cast<int32_t>(static_cast<uint32_t>(INT32_MAX) + 5u)), 1);
}

}  // namespace
}  // namespace qz

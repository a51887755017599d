// The sensor update timer on the player's timer list: a sample is
// delivered once, only when newer than the last one, on the getTimer clock
// with the platform's spacing, never while muted or unheard, and the record
// keeps the platform's time; a new interval replaces the timer without
// delivering twice; a device without the sensor delivers nothing.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/ios/api/SensorUpdateTimer.h"
#include "player/Player.h"
#include "player/PlayerTimers.h"
#include "support/player/TestPlayer.h"

namespace qz::sensors {
namespace {

struct FakeSource : SensorEventSource {
  bool isMuted() override { return muted; }
  SensorEventInfo* currentSample() override { return hasSample ? &record : nullptr; }
  /// A new reading at platform time `ms`.
  void reading(double ms, double x) {
    hasSample = true;
    record.timestamp = ms;
    record.readings[0] = x;
  }
  SensorEventInfo record;
  bool hasSample = false;
  bool muted = false;
};

// What the kind's dispatch saw: the timestamp and the first reading.
struct Seen {
  double timestamp, x;
  friend bool operator==(const Seen&, const Seen&) = default;
};

struct RecordingSensor : SensorObject {
  RecordingSensor(Player* p, test::TestPlayer* clock) : SensorObject(p, nullptr), clock(clock) {}
  void dispatchSample(SensorEventInfo& r) override {
    seen.push_back({r.timestamp, r.readings[0]});
    if (onDispatch) onDispatch();
  }
  uint32_t getTimerValue() override { return uint32_t(clock->clock) - 1000; }
  test::TestPlayer* clock;
  std::vector<Seen> seen;
  void (*onDispatch)() = nullptr;
};

class SensorUpdateTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world.player().clock = 1000;
    world.start();
  }
  // The clock moves by `ms` and the timers run.
  void after(int32_t ms) {
    world.player().clock += ms;
    world.player().intervalTimers().runTimers(world.player());
  }
  test::PlayerWorld world;
};

TEST_F(SensorUpdateTimerTest, SamplesReachTheKindOnceOnTheGetTimerClock) {
  FakeSource source;
  RecordingSensor s(&world.player(), &world.player());
  s.eventSource = &source;
  s.addUpdateListener();
  ASSERT_NE(s.timer(), nullptr);
  EXPECT_NE(s.timer()->id(), 0);
  EXPECT_EQ(s.timer()->interval(), 100);
  EXPECT_EQ(world.player().intervalTimers().find(s.timer()->id()), s.timer());

  after(100);
  EXPECT_TRUE(s.seen.empty()) << "no sample yet";
  // Several readings between two firings: only the newest goes.
  source.reading(50000, 1);
  source.reading(50040, 2);
  after(100);
  // The first sample carries the getTimer value of its delivery.
  ASSERT_EQ(s.seen, (std::vector<Seen>{{200, 2}}));
  EXPECT_EQ(source.record.timestamp, 50040) << "the record keeps the platform's time";
  after(100);
  EXPECT_EQ(s.seen.size(), 1u) << "an equal timestamp is not newer";
  // 250 ms after the first on the platform: 250 after it on getTimer.
  source.reading(50290, 3);
  after(100);
  EXPECT_EQ(s.seen.back(), (Seen{450, 3}));
  // An older sample is never delivered.
  source.reading(50100, 4);
  after(100);
  EXPECT_EQ(s.seen.size(), 2u);
}

TEST_F(SensorUpdateTimerTest, NothingIsDeliveredWithoutSourceListenerOrWhileMuted) {
  struct Case {
    const char* name;
    double stamp;
    bool muted, listener, source;
  };
  const Case cases[] = {{"timestamp 0", 0, false, true, true},
                        {"negative timestamp", -5, false, true, true},
                        {"not a number", std::nan(""), false, true, true},
                        {"muted", 700, true, true, true},
                        {"no listener", 700, false, false, true},
                        {"a device without the sensor", 700, false, true, false}};
  for (const Case& c : cases) {
    FakeSource source;
    RecordingSensor s(&world.player(), &world.player());
    s.eventSource = c.source ? &source : nullptr;
    s.addUpdateListener();
    if (!c.listener) {
      s.addStatusListener();  // keeps the source while "update" goes
      s.removeUpdateListener();
    }
    source.muted = c.muted;
    source.reading(c.stamp, 9);
    after(100);
    s.deliverNewSample();  // as a firing would
    EXPECT_TRUE(s.seen.empty()) << c.name;
    EXPECT_EQ(s.lastDelivered(), 0) << c.name;
  }
  // Muted, then unmuted: the current sample goes once at the next firing.
  FakeSource source;
  RecordingSensor s(&world.player(), &world.player());
  s.eventSource = &source;
  s.addUpdateListener();
  source.muted = true;
  source.reading(700, 1);
  after(100);
  after(100);
  source.muted = false;
  after(100);
  after(100);
  EXPECT_EQ(s.seen.size(), 1u);
}

TEST_F(SensorUpdateTimerTest, ANewIntervalReplacesTheTimerOnTheSameClock) {
  FakeSource source;
  RecordingSensor s(&world.player(), &world.player());
  s.eventSource = &source;
  s.addUpdateListener();
  source.reading(8000, 1);
  after(100);
  ASSERT_EQ(s.seen.size(), 1u);
  const double base = s.seen[0].timestamp;
  SensorUpdateTimer* first = s.timer();
  s.setRequestedUpdateInterval(30, 50);  // below the minimum: the minimum
  EXPECT_EQ(s.updateInterval(), 50);
  ASSERT_NE(s.timer(), nullptr);
  EXPECT_NE(s.timer(), first);
  EXPECT_TRUE(first->isCancelled());
  EXPECT_EQ(first->sensor(), nullptr);
  after(50);
  EXPECT_EQ(s.seen.size(), 1u) << "the delivered sample is not delivered again";
  source.reading(8120, 2);
  after(50);
  EXPECT_EQ(s.seen.back(), (Seen{base + 120, 2}));
  s.setRequestedUpdateInterval(-1, 50);  // as an unsigned integer
  EXPECT_EQ(s.updateInterval(), 4294967295.0);
  // The last "update" listener stops the timer; the last listener of both
  // kinds lets the source go.
  s.removeUpdateListener();
  EXPECT_EQ(s.timer(), nullptr);
  EXPECT_EQ(s.eventSource, nullptr);
  world.player().intervalTimers().sweep();
  EXPECT_EQ(world.player().intervalTimers().size(), 0u);
}

// A listener that removes itself during the dispatch takes the source
// along: the record keeps the converted time until the next reading.
RecordingSensor* gSelfRemoving = nullptr;

TEST_F(SensorUpdateTimerTest, AListenerLeavingDuringTheDispatchDetachesTheSource) {
  FakeSource source;
  RecordingSensor s(&world.player(), &world.player());
  s.eventSource = &source;
  s.addUpdateListener();
  gSelfRemoving = &s;
  s.onDispatch = [] { gSelfRemoving->removeUpdateListener(); };
  source.reading(3000, 1);
  after(100);
  ASSERT_EQ(s.seen.size(), 1u);
  EXPECT_EQ(s.eventSource, nullptr);
  EXPECT_EQ(source.record.timestamp, s.seen[0].timestamp);
  EXPECT_EQ(s.timer(), nullptr);
  gSelfRemoving = nullptr;
}

// Content of one context stopped (its Loader unloaded and stopped it): its
// sensor delivers nothing more; a sensor of other content goes on.
TEST_F(SensorUpdateTimerTest, ASensorStopsWithTheContentOfItsContext) {
  int a = 0, b = 0;  // stand-ins for two contexts, compared only
  auto* contextA = reinterpret_cast<SecurityContext*>(&a);
  auto* contextB = reinterpret_cast<SecurityContext*>(&b);
  FakeSource source;
  RecordingSensor stopped(&world.player(), &world.player()), running(&world.player(), &world.player());
  stopped.setSecurityContext(contextA);
  running.setSecurityContext(contextB);
  for (RecordingSensor* s : {&stopped, &running}) {
    s->eventSource = &source;
    s->addUpdateListener();
  }
  source.reading(50000, 1);
  after(100);
  EXPECT_EQ(stopped.seen.size(), 1u);
  world.player().stopPlatformObjects(contextA);
  EXPECT_EQ(stopped.timer(), nullptr);
  EXPECT_EQ(stopped.eventSource, nullptr);
  ASSERT_NE(running.timer(), nullptr);
  source.reading(50100, 2);
  after(100);
  EXPECT_EQ(stopped.seen.size(), 1u);
  EXPECT_EQ(running.seen.size(), 2u);
  world.player().stopPlatformObjects(contextA);  // nothing of it is left to stop
  EXPECT_NE(running.timer(), nullptr);
  // A sensor whose timer went with the list is no longer the player's to stop.
  world.player().intervalTimers().clear();
  world.player().stopPlatformObjects(contextB);
  EXPECT_EQ(running.eventSource, &source);
}

TEST_F(SensorUpdateTimerTest, ATimerListClearedUnderTheSensorLetsItForgetTheTimer) {
  FakeSource source;
  RecordingSensor s(&world.player(), &world.player());
  s.eventSource = &source;
  s.addUpdateListener();
  ASSERT_NE(s.timer(), nullptr);
  world.player().intervalTimers().clear();
  EXPECT_EQ(s.timer(), nullptr);
  // A listener added again starts a new timer.
  s.removeUpdateListener();
  s.addUpdateListener();
  EXPECT_NE(s.timer(), nullptr);
}

}  // namespace
}  // namespace qz::sensors

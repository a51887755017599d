// The telemetry sampler over a session on a recording transport and a virtual
// clock, ticked by hand: ticks while script runs become one sample with their
// times, call stacks of compiled recursion (blocks/samplertest.as) as method
// ids, names sent once, the batch and interval flushes, the tick statistics.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "diagnostics/SamplerBlockTestSupport.h"
#include "diagnostics/blocks/SamplerTestHooks.h"
#include "diagnostics/sampler/TelemetrySampler.h"
#include "diagnostics/telemetry/TelemetryAmfReader.h"
#include "diagnostics/telemetry/TelemetryStreamSession.h"
#include "diagnostics/telemetry/TelemetryTestSupport.h"
#include "player/PlayerVmCore.h"
#include "samplertest_block.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/abc/Domain.h"
#include "vm/core/CallFrame.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/ScriptObject.h"
#include "vm/runtime/Toplevel.h"

namespace qz {
namespace {

using diagnostics::TelemetrySampler;
using tlm::TelemetryValue;

class TelemetrySamplerTest : public test::SamplerBlockTest {
 protected:
  /// Runs samplertest.nest(depth) with `bottom` at the bottom of the recursion.
  void nest(int32_t depth, std::function<void()> bottom) {
    test::samplerTestBottomHook() = std::move(bottom);
    callBlock("nest", depth);
    test::samplerTestBottomHook() = nullptr;
  }
  void tick(TelemetrySampler& s, int n, uint64_t stepMicros = 1000) {
    for (int i = 0; i < n; ++i) {
      clock.micros += stepMicros;
      s.tick();
    }
  }
};

// 20 ticks while script runs without a sample point, then one: one sample of
// 20 ticks with their 20 times in ascending order and the recursion's ids.
TEST_F(TelemetrySamplerTest, TicksUntilASamplePointBecomeOneSampleWithTheirTimes) {
  TelemetrySampler s(core);
  s.setManualTicks(true);
  s.start(&session);
  ASSERT_TRUE(s.running());
  newRecords();
  nest(3, [&] {
    tick(s, 20);
    EXPECT_TRUE(s.sampleDue());
    s.takePendingSamples();
  });
  s.flush();
  std::vector<TelemetryValue> recs = newRecords();
  std::vector<TelemetryValue> samples = named(recs, ".sampler.sample");
  ASSERT_EQ(samples.size(), 1u);
  const tlm::TelemetryObjectValue& sample = *samples[0].object;
  EXPECT_EQ(sample.traits->className, "Sampler_sample");
  EXPECT_EQ(sample.traits->members, (std::vector<std::string>{"time", "numticks", "ticktimes", "callstack"}));
  EXPECT_EQ(sample.member("numticks")->d == 0 ? sample.member("numticks")->i : int32_t(sample.member("numticks")->d),
            20);
  const std::vector<TelemetryValue>& times = sample.member("ticktimes")->dense();
  ASSERT_EQ(times.size(), 20u);
  for (size_t i = 1; i < times.size(); ++i) EXPECT_LT(times[i - 1].d, times[i].d) << i;
  EXPECT_EQ(times.back().d - times.front().d, 19000.0);
  const std::vector<TelemetryValue>& ids = sample.member("callstack")->dense();
  ASSERT_GE(ids.size(), 4u);  // nest(0) .. nest(3), innermost first
  for (size_t i = 1; i < 4; ++i) EXPECT_EQ(ids[i].d == 0 ? ids[i].i : int32_t(ids[i].d), ids[0].d == 0 ? ids[0].i : int32_t(ids[0].d));
  // The name of the method, once, NUL-terminated.
  std::vector<TelemetryValue> names = named(recs, ".sampler.methodNameMap");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_NE(names[0].text().find("nest"), std::string::npos) << names[0].text();
  EXPECT_EQ(names[0].text().back(), '\0');
  // With 100 ticks or fewer the median is 1000; the average is the flush interval per tick.
  std::vector<TelemetryValue> median = named(recs, ".sampler.medianInterval");
  ASSERT_EQ(median.size(), 1u);
  EXPECT_EQ(median[0].i, 1000);
  ASSERT_EQ(named(recs, ".sampler.averageInterval").size(), 1u);
  std::vector<TelemetryValue> maximum = named(recs, ".sampler.maxInterval");
  ASSERT_EQ(maximum.size(), 1u);
  EXPECT_EQ(maximum[0].i, 1000);
  // A second sample of the same method sends no name again.
  nest(3, [&] {
    tick(s, 2);
    s.takePendingSamples();
  });
  s.flush();
  recs = newRecords();
  EXPECT_EQ(named(recs, ".sampler.sample").size(), 1u);
  EXPECT_TRUE(named(recs, ".sampler.methodNameMap").empty());
  s.stop();
  EXPECT_FALSE(s.running());
}

// A stack of 200 frames gives 128 ids, the last 0xFFFFFFFF.
TEST_F(TelemetrySamplerTest, ADeepStackIsCutAt128Frames) {
  TelemetrySampler s(core);
  s.setManualTicks(true);
  s.start(&session);
  nest(200, [&] {
    tick(s, 1);
    s.takePendingSamples();
  });
  s.flush();
  std::vector<TelemetryValue> samples = named(newRecords(), ".sampler.sample");
  ASSERT_EQ(samples.size(), 1u);
  const std::vector<TelemetryValue>& ids = samples[0].object->member("callstack")->dense();
  ASSERT_EQ(ids.size(), 128u);
  EXPECT_EQ(uint32_t(ids.back().d), 0xFFFFFFFFu);
}

// Ticks while no script runs are dropped at the next sample point.
TEST_F(TelemetrySamplerTest, TicksWithoutScriptAreDropped) {
  TelemetrySampler s(core);
  s.setManualTicks(true);
  s.start(&session);
  tick(s, 5);
  test::inPlayer(world.player(), [&] { s.takePendingSamples(); });
  nest(1, [&] {
    tick(s, 1);
    s.takePendingSamples();
  });
  s.flush();
  std::vector<TelemetryValue> samples = named(newRecords(), ".sampler.sample");
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(samples[0].object->member("ticktimes")->dense().size(), 1u);
}

// The 1000th sample flushes at once; a second's worth flushes fewer.
TEST_F(TelemetrySamplerTest, TheThousandthSampleAndASecondsWorthFlush) {
  TelemetrySampler s(core);
  s.setManualTicks(true);
  s.start(&session);
  newRecords();
  nest(0, [&] {
    for (int i = 0; i < 999; ++i) {
      clock.micros += 1;  // well within the second
      s.tick();
      s.takePendingSamples();
    }
  });
  EXPECT_TRUE(named(newRecords(), ".sampler.sample").empty());
  nest(0, [&] {
    s.tick();
    s.takePendingSamples();
  });
  EXPECT_EQ(named(newRecords(), ".sampler.sample").size(), 1000u);
  nest(0, [&] {
    tick(s, 1, 1000001);
    s.takePendingSamples();
  });
  EXPECT_EQ(named(newRecords(), ".sampler.sample").size(), 1u);
}

// A worker's isolate has no frame loop: its sampler's flush polls, which
// sends ".player.workerpoll" and runs the connection's periodic update; the
// primordial isolate's does neither.
TEST_F(TelemetrySamplerTest, AWorkersFlushPollsAndRunsThePeriodicUpdate) {
  const int32_t saved = core->isolateId();
  for (const auto& [isolate, polls] : {std::pair{0, 0}, std::pair{3, 1}}) {
    SCOPED_TRACE(isolate);
    core->setIsolateId(isolate);
    int updates = 0;
    {
      TelemetrySampler s(core);
      s.setManualTicks(true);
      s.setPeriodicUpdate([&] { ++updates; });
      s.start(&session);
      newRecords();
      nest(0, [&] {
        tick(s, 1, 1000001);
        s.takePendingSamples();
      });
      // A time record: a name and a span, no value.
      int workerPolls = 0;
      for (const TelemetryValue& r : newRecords()) workerPolls += nameOf(r) == ".player.workerpoll";
      EXPECT_EQ(workerPolls, polls);
      EXPECT_EQ(updates, polls);
      s.stop();
    }
  }
  core->setIsolateId(saved);
}

TEST_F(TelemetrySamplerTest, WithoutASessionNothingStarts) {
  TelemetrySampler s(core);
  s.start(nullptr);
  EXPECT_FALSE(s.running());
  s.flush();
  EXPECT_GT(s.footprint(), 0u);
}

}  // namespace
}  // namespace qz

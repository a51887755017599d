// The stream byte-rate meters on a virtual clock: the two-second window
// with its linear fall-off, the average that leaves pauses out (also when
// the ring has wrapped between a pause and its resume), the per-sample
// rate, and a meter without owner.

#include <gtest/gtest.h>

#include "media/video/decode/ByteRateMeter.h"

namespace qz::media {
namespace {

class VirtualClock : public ByteRateMeterOwner {
 public:
  uint32_t meterClockMillis() override { return now; }
  double meterMemoryPages() override { return pages; }
  uint32_t now = 100000;
  double pages = 10;
};

TEST(ByteRateMeterTest, CurrentRateWeighsEntriesByAge) {
  struct Row {
    uint32_t age;
    double expected;  // of 1000 bytes alone
  };
  // 1000 ms old: in full over the 1 s span; 1500: half; 2000: gone. A
  // 300 ms old entry still spans the whole last second.
  for (const Row& r : {Row{300, 1000}, Row{1000, 1000}, Row{1500, 500.0 * 1000 / 1500}, Row{2000, 0}}) {
    VirtualClock clock;
    ByteRateMeter m(&clock);
    clock.now = 50000 - r.age;
    m.addBytes(1000, 0);
    clock.now = 50000;
    EXPECT_DOUBLE_EQ(m.currentRate(), r.expected) << r.age;
  }
  // Two entries: 2000 bytes 500 ms old and 1000 bytes 1500 ms old over 1.5 s.
  VirtualClock clock;
  ByteRateMeter m(&clock);
  clock.now = 8500;
  m.addBytes(1000, 0);
  clock.now = 9500;
  m.addBytes(2000, 0);
  m.addMarker(ByteRateMeter::kPauseStart);  // markers carry no bytes and no time span
  clock.now = 10000;
  EXPECT_DOUBLE_EQ(m.currentRate(), (2000 + 500) * 1000.0 / 1500);
  EXPECT_EQ(m.totalBytes(), 3000);
}

TEST(ByteRateMeterTest, AverageRateLeavesPausesOut) {
  VirtualClock clock;
  ByteRateMeter m(&clock);
  clock.now = 1000;
  m.addBytes(1000, 0);
  clock.now = 3000;
  m.addMarker(ByteRateMeter::kPauseStart);
  clock.now = 7000;
  m.addMarker(ByteRateMeter::kResume);
  clock.now = 11000;
  m.addBytes(1000, 1);
  EXPECT_DOUBLE_EQ(m.averageRate(), 2000 * 1000.0 / 6000);
  EXPECT_EQ(m.lastFlag(), 1);

  // One entry: the span is empty and the answer is the current rate.
  ByteRateMeter one(&clock);
  one.addBytes(500, 0);
  EXPECT_DOUBLE_EQ(one.averageRate(), one.currentRate());
  EXPECT_DOUBLE_EQ(one.averageRate(), 500);
}

TEST(ByteRateMeterTest, APauseStartNeverTakesTheLastSlot) {
  VirtualClock clock;
  ByteRateMeter m(&clock);
  for (int i = 0; i < 510; ++i) {
    clock.now = 1000 + uint32_t(i) * 10;
    m.addBytes(100, 0);
  }
  clock.now = 20000;
  m.addMarker(ByteRateMeter::kPauseStart);
  EXPECT_EQ(m.count(), 512u);
  EXPECT_EQ(m.entry(511).kind, ByteRateMeter::kData);
  EXPECT_EQ(m.entry(511).bytes, 0u);
  EXPECT_EQ(m.entry(511).timeMs, 20000u);
  EXPECT_EQ(m.entry(0).kind, ByteRateMeter::kPauseStart);
  // The resume lands in slot 1, after its pause in the walk: 10 s paused.
  clock.now = 30000;
  m.addMarker(ByteRateMeter::kResume);
  clock.now = 31000;
  m.addBytes(100, 0);
  // Slots 3..510 hold data from 1020 ms (slots 1 and 2 were overwritten).
  const double sum = 100.0 * (510 - 2) + 100;
  EXPECT_DOUBLE_EQ(m.averageRate(), sum * 1000.0 / (31000 - 1020 - 10000));
}

TEST(ByteRateMeterTest, AResumeMetBeforeItsPauseStillCountsThePause) {
  VirtualClock clock;
  ByteRateMeter m(&clock);
  // The pause start lands in slot 509 and its resume wraps round to slot 0,
  // so the walk in slot order meets the resume first.
  for (int i = 0; i < 508; ++i) {
    clock.now = 1000 + uint32_t(i);
    m.addBytes(10, 0);
  }
  clock.now = 5000;
  m.addMarker(ByteRateMeter::kPauseStart);  // slot 509
  clock.now = 5001;
  m.addBytes(10, 0);  // slot 510
  clock.now = 5002;
  m.addBytes(10, 0);  // slot 511
  clock.now = 9000;
  m.addMarker(ByteRateMeter::kResume);  // slot 0
  clock.now = 9500;
  m.addBytes(10, 0);  // slot 1, overwriting the first data entry
  EXPECT_EQ(m.entry(0).kind, ByteRateMeter::kResume);
  const double sum = 10.0 * 510;
  // Slots 2..508 hold data from 1001 ms; the pause lasted 4000 ms.
  EXPECT_DOUBLE_EQ(m.averageRate(), sum * 1000.0 / (9500 - 1001 - 4000));
}

TEST(ByteRateMeterTest, SampleRateAndSums) {
  VirtualClock clock;
  ByteRateMeter m(&clock);
  clock.now = 777;
  m.addSample(400, 2000, 0);
  EXPECT_DOUBLE_EQ(m.sampleRate(), 400);  // one time: a 1 s divisor
  m.addSample(600, 2500, 1);
  m.addSample(1000, 1500, 0);
  EXPECT_DOUBLE_EQ(m.sampleRate(), 2000 * 1000.0 / 1000);
  EXPECT_EQ(m.firstTime(), 777);
  EXPECT_EQ(m.samples(), 3);
  EXPECT_DOUBLE_EQ(m.memoryBytesSum(), 3 * 10 * 4096.0);
  EXPECT_GE(m.cpuSecondsSum(), 0);
  m.clear();
  EXPECT_EQ(m.count(), 0u);
  EXPECT_EQ(m.sampleRate(), 0);
  EXPECT_EQ(m.firstTime(), -1);
}

TEST(ByteRateMeterTest, WithoutOwnerNothingIsRecorded) {
  ByteRateMeter m;
  m.addBytes(1000, 1);
  m.addMarker(ByteRateMeter::kPauseStart);
  EXPECT_EQ(m.count(), 0u);
  EXPECT_EQ(m.totalBytes(), 0);
  EXPECT_EQ(m.currentRate(), 0);
  EXPECT_EQ(m.averageRate(), 0);
}

}  // namespace
}  // namespace qz::media

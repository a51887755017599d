// The decode threads' sample queues: the take of a decoder that has fallen
// behind (back to the last keyframe, never over a configuration sample),
// flushes that keep the newest format change, lengths and spans, and a
// producer and a consumer on two threads.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "media/video/decode/MediaSample.h"
#include "media/video/decode/SampleQueue.h"

namespace qz::media {
namespace {

MediaSample* frame(int32_t time, int32_t frameClass, int32_t length = 10) {
  MediaSample* s = MediaSample::withOwnPayload(MediaSample::kVideoData, time, length);
  s->frameClass = frameClass;
  return s;
}

constexpr int32_t K = MediaSample::kKeyframe;
constexpr int32_t P = MediaSample::kInterFrame;
constexpr int32_t C = MediaSample::kConfiguration;

TEST(SampleQueueTest, DurationIsTheSpanOfQueuedTimesAndLengthTheirBytes) {
  SampleQueue q;
  EXPECT_EQ(q.duration(), 0);
  EXPECT_EQ(q.totalLength(), 0);
  q.push(frame(1000, K, 7));
  EXPECT_EQ(q.duration(), 0);
  q.push(frame(1040, P, 5));
  q.push(frame(1080, P, 3));
  EXPECT_EQ(q.duration(), 80);
  EXPECT_EQ(q.totalLength(), 15);
  MediaSample* s = q.popFront();
  EXPECT_EQ(s->time, 1000);
  s->release();
  EXPECT_EQ(q.totalLength(), 8);
  EXPECT_EQ(q.duration(), 40);
}

struct TakeRow {
  const char* name;
  std::vector<int32_t> classes;  // frames 40 ms apart from 0
  int32_t t;
  int32_t expectTime;
  int32_t expectDropped;
};

class PopForTimeTest : public ::testing::TestWithParam<TakeRow> {};

TEST_P(PopForTimeTest, TakesTheKeyframeBeforeTheFrameDue) {
  const TakeRow& row = GetParam();
  SampleQueue q;
  for (size_t i = 0; i < row.classes.size(); ++i) q.push(frame(int32_t(i) * 40, row.classes[i]));
  int32_t dropped = -1;
  MediaSample* s = q.popForTime(row.t, dropped);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->time, row.expectTime);
  EXPECT_EQ(dropped, row.expectDropped);
  // What is left starts right after the sample taken.
  const int32_t left = int32_t(row.classes.size()) - row.expectDropped - 1;
  EXPECT_EQ(q.totalLength(), left * 10);
  MediaSample* next = q.popFront();
  if (left > 0) {
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->time, row.expectTime + 40);
    next->release();
  }
  s->release();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PopForTimeTest,
    ::testing::Values(
        // Keyframes at 0 and 5 of 8, t after every frame: the keyframe at 5, five dropped.
        TakeRow{"late", {K, P, P, P, P, K, P, P}, 10000, 200, 5},
        // The frame due at 130 is the one at 120 (index 3); its keyframe is at 0.
        TakeRow{"due", {K, P, P, P, P, K, P, P}, 130, 0, 0},
        // Due at 230 is index 5, itself a keyframe.
        TakeRow{"onKeyframe", {K, P, P, P, P, K, P, P}, 230, 200, 5},
        // The walk meets a configuration sample first: that sample, what precedes it dropped.
        TakeRow{"configuration", {K, P, C, K, P, P}, 10000, 80, 2},
        // t before the first frame: the head.
        TakeRow{"early", {K, P, P}, -5, 0, 0},
        // No keyframe at all: back to the head, nothing dropped.
        TakeRow{"noKeyframe", {P, P, P, P}, 10000, 0, 0}),
    [](const ::testing::TestParamInfo<TakeRow>& info) { return std::string(info.param.name); });

TEST(SampleQueueTest, PopForTimeOfAnEmptyQueueIsNullWithNothingDropped) {
  SampleQueue q;
  int32_t dropped = 7;
  EXPECT_EQ(q.popForTime(100, dropped), nullptr);
  EXPECT_EQ(dropped, 0);
}

TEST(SampleQueueTest, FlushKeepingConfigurationLeavesOnlyTheNewestChange) {
  SampleQueue q;
  std::vector<int32_t> kinds = {9, 12, 9, 12, 9};
  for (size_t i = 0; i < kinds.size(); ++i) {
    MediaSample* s = kinds[i] == 12 ? MediaSample::videoCodecChange(int32_t(i), int32_t(i)) : frame(int32_t(i), P);
    q.push(s);
  }
  q.flush(true);
  EXPECT_EQ(q.totalLength(), 0);
  MediaSample* kept = q.popFront();
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->kind, MediaSample::kVideoCodecChange);
  EXPECT_EQ(kept->newCodec, 3);
  kept->release();
  EXPECT_TRUE(q.empty());

  for (int i = 0; i < 3; ++i) q.push(frame(i, K));
  q.flush(true);  // nothing to keep
  EXPECT_TRUE(q.empty());
  q.push(MediaSample::audioFormatChange(5, 32, PcmFormat{}));
  q.push(frame(6, K));
  q.flush(false);
  EXPECT_TRUE(q.empty());
  EXPECT_EQ(q.duration(), 0);
}

TEST(SampleQueueTest, AProducerAndAConsumerOnTwoThreadsLoseNothing) {
  SampleQueue q;
  constexpr int kSamples = 20000;
  std::thread producer([&] {
    for (int i = 0; i < kSamples; ++i) q.push(frame(i, K, 1));
  });
  int taken = 0;
  int32_t expected = 0;
  bool ordered = true;
  while (taken < kSamples) {
    MediaSample* s = q.popFront();
    if (!s) {
      std::this_thread::yield();
      continue;
    }
    ordered = ordered && s->time == expected++;
    s->release();
    ++taken;
  }
  producer.join();
  EXPECT_TRUE(ordered);
  EXPECT_EQ(q.totalLength(), 0);
}

}  // namespace
}  // namespace qz::media

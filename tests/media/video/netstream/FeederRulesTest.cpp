// The feeder's decisions from the queue heads: the order of audio and video,
// where a resync starts and its gap marker, the jump of a video-only
// progressive stream, the end of a sound track before its video, and the
// classification of queue messages into samples.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "media/video/containers/RtmpMessage.h"
#include "media/video/decode/MediaSample.h"
#include "media/video/netstream/FeederRules.h"

namespace qz::media {
namespace {

std::unique_ptr<RtmpMessage> message(uint8_t type, uint32_t time, std::vector<uint8_t> payload = {0x22}) {
  auto m = RtmpMessage::create(type, uint32_t(payload.size()), time);
  for (size_t i = 0; i < payload.size(); ++i) m->payload()[i] = payload[i];
  return m;
}

struct OrderRow {
  std::optional<uint32_t> audio, video;
  bool audioDone, videoDone;
  FeedChannel expect;
};

class FeedOrderTest : public ::testing::TestWithParam<OrderRow> {};

TEST_P(FeedOrderTest, VideoUnlessSoundIsEarlier) {
  const OrderRow& r = GetParam();
  auto a = r.audio ? message(8, *r.audio, {0x2E, 1}) : nullptr;
  auto v = r.video ? message(9, *r.video) : nullptr;
  EXPECT_EQ(nextFeedChannel(a.get(), v.get(), r.audioDone, r.videoDone), r.expect);
}

INSTANTIATE_TEST_SUITE_P(
    Heads, FeedOrderTest,
    ::testing::Values(OrderRow{1000, 1000, false, false, FeedChannel::kVideo},  // a tie: video first
                      OrderRow{999, 1000, false, false, FeedChannel::kAudio},
                      OrderRow{1001, 1000, false, false, FeedChannel::kVideo},
                      OrderRow{900, 1000, true, false, FeedChannel::kVideo},  // audio done waits
                      OrderRow{1100, 1000, false, true, FeedChannel::kAudio},  // video done
                      OrderRow{1000, std::nullopt, false, false, FeedChannel::kAudio},
                      OrderRow{std::nullopt, std::nullopt, false, false, FeedChannel::kAudio}));

struct ResyncRow {
  const char* name;
  ResyncState state;
  std::optional<uint32_t> audio, video, data;
  bool hasTarget;
  int32_t target;
  bool gap;
};

class ResyncTargetTest : public ::testing::TestWithParam<ResyncRow> {};

TEST_P(ResyncTargetTest, TargetAndGapMarker) {
  const ResyncRow& r = GetParam();
  auto a = r.audio ? message(8, *r.audio, {0x2E, 1}) : nullptr;
  auto v = r.video ? message(9, *r.video, {0x12}) : nullptr;
  auto d = r.data ? message(18, *r.data, {2}) : nullptr;
  ResyncChoice c = chooseResyncTarget(r.state, a.get(), v.get(), d.get());
  EXPECT_EQ(c.hasTarget, r.hasTarget) << r.name;
  if (r.hasTarget) {
    EXPECT_EQ(c.targetMs, r.target) << r.name;
  }
  EXPECT_EQ(c.gapMarker, r.gap) << r.name;
}

ResyncState buffered() {
  ResyncState s;
  s.bufferTimeMs = 1000;
  s.fileSource = true;
  return s;
}
ResyncState videoOnly() {
  ResyncState s = buffered();
  s.streamHasAudio = false;
  return s;
}
ResyncState live(int32_t completion) {
  ResyncState s = buffered();
  s.fileSource = false;
  s.completionTargetMs = completion;
  return s;
}
ResyncState stillBuffering() {
  ResyncState s = buffered();
  s.buffering = true;
  return s;
}
ResyncState inputEnded(bool audio) {
  ResyncState s = buffered();
  s.streamHasAudio = audio;
  s.inputEndSignalled = true;
  s.lastFrameMs = 7000;
  s.lastAudioReadMs = 6900;
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Heads, ResyncTargetTest,
    ::testing::Values(
        // Pictures before the first sound: feeding starts 500 ms before it.
        ResyncRow{"gap of 500 ms", buffered(), 2000, 1200, std::nullopt, true, 1500, true},
        ResyncRow{"gap at the picture", buffered(), 2000, 1800, std::nullopt, true, 1800, true},
        ResyncRow{"sound first", buffered(), 2000, 2100, std::nullopt, true, 2000, false},
        ResyncRow{"same time", buffered(), 2000, 2000, std::nullopt, true, 2000, false},
        ResyncRow{"sound only", buffered(), 300, std::nullopt, std::nullopt, true, 300, false},
        // No sound queued yet: a gap marker at the picture, once the buffer is ready.
        ResyncRow{"no sound yet", buffered(), std::nullopt, 4000, std::nullopt, true, 4000, true},
        ResyncRow{"no sound, data", buffered(), std::nullopt, std::nullopt, 900, true, 900, true},
        ResyncRow{"still buffering", stillBuffering(), std::nullopt, 4000, std::nullopt, false, 0, false},
        ResyncRow{"nothing queued", buffered(), std::nullopt, std::nullopt, std::nullopt, false, 0, false},
        ResyncRow{"sound ended", inputEnded(true), std::nullopt, 6000, std::nullopt, true, 6400, true},
        // Video only.
        ResyncRow{"video only", videoOnly(), std::nullopt, 5200, 100, true, 5200, false},
        ResyncRow{"video only, data", videoOnly(), std::nullopt, std::nullopt, 100, true, 100, false},
        ResyncRow{"video only, ended", inputEnded(false), std::nullopt, std::nullopt, std::nullopt, true, 7000, false},
        // A live stream that completes a seek starts at its target.
        ResyncRow{"live completion", live(5000), 5300, 5100, std::nullopt, true, 5100, true},
        ResyncRow{"live no audio", [] { ResyncState s = live(5000); s.streamHasAudio = false; return s; }(),
                  std::nullopt, 5100, std::nullopt, true, 5000, false}));

struct JumpRow {
  bool download, audio, resync;
  int32_t lastFed;
  uint32_t next;
  int32_t clock;
  bool jump;
};

class VideoJumpTest : public ::testing::TestWithParam<JumpRow> {};

TEST_P(VideoJumpTest, OnlyAProgressiveVideoOnlyStreamJumps) {
  const JumpRow& r = GetParam();
  EXPECT_EQ(isVideoJump(r.download, r.audio, r.resync, r.lastFed, r.next, r.clock), r.jump);
}

INSTANTIATE_TEST_SUITE_P(Streams, VideoJumpTest,
                         ::testing::Values(JumpRow{true, false, false, 3000, 15000, 3000, true},   // 12 s ahead
                                           JumpRow{true, false, false, 3000, 12000, 3000, false},  // 9 s
                                           JumpRow{true, false, false, 3000, 13000, 3000, false},  // exactly 10 s
                                           JumpRow{true, true, false, 3000, 15000, 3000, false},   // with sound
                                           JumpRow{false, false, false, 3000, 15000, 3000, false},  // not progressive
                                           JumpRow{true, false, true, 3000, 15000, 3000, false},   // resync pending
                                           JumpRow{true, false, false, 0, 15000, 3000, false}));   // nothing fed yet

TEST(AudioEndTest, SoundThatEndedBeforeTheVideoSwitchesToVideoTimingAtTheCurrentTime) {
  // The sound track ends at 7 s, the video at 10 s; at 7.05 s the engine
  // refuses the picture stamped 7.4 s (its queue is full).
  AudioEndState s;
  s.lastAudioFedMs = 7000;
  s.timeSeconds = 7.05;
  EXPECT_TRUE(audioEndedBeforeVideo(s, 7400));
  // Sound still queued, a gap marker pending, or not yet played out: wait.
  AudioEndState queued = s;
  queued.audioQueued = true;
  EXPECT_FALSE(audioEndedBeforeVideo(queued, 7400));
  AudioEndState gap = s;
  gap.audioGapMarker = true;
  EXPECT_FALSE(audioEndedBeforeVideo(gap, 7400));
  AudioEndState early = s;
  early.timeSeconds = 6.5;
  EXPECT_FALSE(audioEndedBeforeVideo(early, 7400)) << "the last sound is more than 100 ms ahead of the clock";
  EXPECT_FALSE(audioEndedBeforeVideo(s, 6900)) << "the picture is older than the last sound";
}

struct ClassRow {
  uint8_t type;
  std::vector<uint8_t> payload;
  SampleClass cls;
  int32_t kind, frameClass, headerLength;
  bool aac, avc;
};

class ClassifyTest : public ::testing::TestWithParam<ClassRow> {};

TEST_P(ClassifyTest, FrameClassAndHeaderLength) {
  const ClassRow& r = GetParam();
  auto m = message(r.type, 40, r.payload);
  MediaSample* s = MediaSample::fromMessage(m.get());
  bool aac = false, avc = false;
  EXPECT_EQ(classifySample(*s, *m, aac, avc), r.cls);
  if (r.cls != SampleClass::kVideoInfo) {
    EXPECT_EQ(s->kind, r.kind);
    EXPECT_EQ(s->frameClass, r.frameClass);
    EXPECT_EQ(s->headerLength, r.headerLength);
  }
  EXPECT_EQ(aac, r.aac);
  EXPECT_EQ(avc, r.avc);
  delete s;  // A refused sample's path: the message stays with the test.
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ClassifyTest,
    ::testing::Values(ClassRow{8, {0xAF, 0x00, 0x12}, SampleClass::kMedia, 8, 4, 2, true, false},  // AAC config
                      ClassRow{8, {0xAF, 0x01, 0x21}, SampleClass::kMedia, 8, 0, 2, false, false},  // raw AAC
                      ClassRow{8, {0xD2, 0x01}, SampleClass::kMedia, 8, 0, 2, false, false},        // format 13
                      ClassRow{8, {0x2E, 0xFF}, SampleClass::kMedia, 8, 0, 1, false, false},        // MP3
                      ClassRow{8, {}, SampleClass::kAudioEnd, 10, 0, 0, false, false},              // end marker
                      ClassRow{9, {0x17, 0x00, 0, 0, 0}, SampleClass::kMedia, 9, 4, 5, false, true},  // AVC config
                      ClassRow{9, {0x17, 0x02, 0, 0, 0, 0}, SampleClass::kMedia, 9, 4, 5, false, false},  // AVC end
                      ClassRow{9, {0x17, 0x01, 0, 0, 0}, SampleClass::kMedia, 9, 1, 5, false, false},
                      ClassRow{9, {0x27, 0x01, 0, 0, 0}, SampleClass::kMedia, 9, 2, 5, false, false},
                      ClassRow{9, {0x12, 0x00}, SampleClass::kMedia, 9, 1, 1, false, false},  // H.263 key
                      ClassRow{9, {0x32, 0x00}, SampleClass::kMedia, 9, 3, 1, false, false},  // disposable
                      ClassRow{9, {0x44, 0x00}, SampleClass::kMedia, 9, 0, 1, false, false},  // frame type 4
                      ClassRow{9, {0x52, 0x00}, SampleClass::kVideoInfo, 9, 0, 0, false, false}));

}  // namespace
}  // namespace qz::media

// The bare decode-pipeline object: what a stream gets when no engine lists
// its codecs. It refuses to open and to take samples, leaves what it is
// given alone, and lives by its reference count.

#include <gtest/gtest.h>

#include <cstring>

#include "media/video/decode/CodecWrapper.h"
#include "media/video/decode/MediaSample.h"
#include "memory/base/PryleString.h"

namespace qz::media {
namespace {

TEST(CodecWrapperTest, TheBareObjectRefusesEverythingButCapabilitiesAndResume) {
  auto* w = new CodecWrapper;
  int32_t room[16] = {};
  CodecCapabilities caps;
  caps.videoCodecs = room;
  caps.videoCapacity = 16;
  EXPECT_TRUE(w->getCapabilities(nullptr, caps));
  EXPECT_EQ(caps.videoCount, 0);
  EXPECT_EQ(caps.flags, 0);

  StreamFormat format;
  format.videoCodec = 2;
  format.mode = StreamFormat::kFramesInMemory;
  DecoderOutputInfo info;
  info.decodeStatus = 1;
  DecoderOutputInfo before = info;
  EXPECT_FALSE(w->open(format, info));
  EXPECT_FALSE(w->reopen(format, info));
  EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);

  MediaSample* s = MediaSample::gapMarker(0);
  EXPECT_FALSE(w->submitSample(s, 1));
  EXPECT_EQ(s->refCount(), 1);  // a refused sample stays with the caller
  s->release();

  EXPECT_FALSE(w->setDisplayFlags(0xFF));
  EXPECT_FALSE(w->stop(false));
  EXPECT_TRUE(w->resume());
  DecodedVideoFrame frame;
  EXPECT_FALSE(w->getVideoFrame(0, frame, true));
  EXPECT_FALSE(frame.valid());
  uint8_t pcm[64];
  PcmReadRequest read{pcm, sizeof pcm, 0, 0};
  EXPECT_FALSE(w->readAudio(read));
  EXPECT_EQ(read.produced, 0);
  EXPECT_EQ(w->playbackPosition(1234, 1000), 0);
  int32_t width = 5, height = 6;
  w->getVideoSize(width, height);
  EXPECT_EQ(width, 5);
  EXPECT_EQ(height, 6);
  PryleString text;
  EXPECT_FALSE(w->describe(text));
  DecoderStatistics stats;
  stats.droppedFrames = 3;
  w->getStatistics(stats);
  EXPECT_EQ(stats.droppedFrames, 3);
  w->endOfInput();
  w->finishVideo();
  w->setQueueLimit(100);
  w->seek(500);
  w->pause();
  w->setVolume(255);
  w->detachDisplay();
  w->releaseVideoFrame(frame);

  EXPECT_EQ(w->refCount(), 1);
  w->addRef();
  w->release();
  EXPECT_EQ(w->refCount(), 1);
  w->release();  // deletes (the sanitizer build sees a leak otherwise)
}

}  // namespace
}  // namespace qz::media

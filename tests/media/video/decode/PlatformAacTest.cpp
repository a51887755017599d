// AAC of FLV and MP4 streams as the decode pipeline's sound side plays it:
// the decoder cache's AAC decoder (which the SWF sound paths' factory does
// not make) and the audio adapter over it, fed the packets of clips ffmpeg
// made, give ffmpeg's PCM resampled to 44.1 kHz stereo, at the packets'
// times.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "media/codecs/SoundDecompressor.h"
#include "media/video/StreamMessages.h"
#include "media/video/VideoFixtures.h"
#include "media/video/decode/AudioCodecWrapper.h"
#include "media/video/decode/MediaSample.h"

namespace qz::media {
namespace platform_aac_test {
namespace {

std::vector<int16_t> decodeAacPackets(const std::vector<StreamMessage>& messages) {
  DecompressorCache cache;
  SoundDecompressor* d = cache.get(0xA0, true);
  EXPECT_NE(d, nullptr);
  std::vector<int16_t> pcm;
  if (!d) return pcm;
  SoundBlock block;
  block.format = 0xAF;
  bool first = true;
  int16_t chunk[2 * 512];
  for (const StreamMessage& m : messages) {
    if (m.type != 8 || m.payload.size() < 2) continue;
    block.data = m.payload.data() + 1;
    block.length = int32_t(m.payload.size() - 1);
    const bool ok = d->setup(&block, first, false);
    EXPECT_TRUE(ok) << m.time;
    first = false;
    for (int32_t n; (n = d->decompress(chunk, 512)) > 0;) pcm.insert(pcm.end(), chunk, chunk + 2 * n);
  }
  // The end of the stream.
  SoundBlock end;
  end.format = block.format;
  end.complete = 1;
  EXPECT_TRUE(d->setup(&end, false, false));
  for (int32_t n; (n = d->decompress(chunk, 512)) > 0;) pcm.insert(pcm.end(), chunk, chunk + 2 * n);
  return pcm;
}

TEST(AacStreamDecoderTest, TheCacheHoldsOneAacDecoderAndTheSwfFactoryNone) {
  DecompressorCache cache;
  SoundDecompressor* aac = cache.get(0xA0, true);
  ASSERT_NE(aac, nullptr);
  EXPECT_EQ(cache.get(0xA0, false), aac);
  EXPECT_NE(cache.get(0x20, true), aac);
  EXPECT_EQ(createSoundDecompressor(0xA0), nullptr);
  EXPECT_EQ(decompressorFamily(0xA0), 6);
  // A raw frame before any configuration, and a broken configuration.
  SoundBlock block;
  const uint8_t raw[] = {1, 0x21, 0x10, 0x04};
  block.data = raw;
  block.length = sizeof raw;
  EXPECT_FALSE(aac->setup(&block, true, false));
  const uint8_t broken[] = {0, 0x00};
  block.data = broken;
  block.length = sizeof broken;
  EXPECT_FALSE(aac->setup(&block, false, false));
  int16_t out[8];
  EXPECT_EQ(aac->decompress(out, 4), 0);
}

class AacStreamClipTest : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(AacStreamClipTest, PcmIsFfmpegsAt44kHzStereo) {
  const auto [rate, channels] = GetParam();
  VideoFixtures fx;
  ASSERT_TRUE(makeAvcAacClip(fx, "clip", "64x48", rate, channels, "1"));
  const std::vector<int16_t> flv = decodeAacPackets(flvMessages(fx.read("clip.flv")));
  const std::vector<int16_t> ref = ffmpegPcm(fx, "clip.flv", "-ar 44100 -ac 2");
  ASSERT_GT(ref.size(), 80000u);
  ASSERT_EQ(flv.size(), ref.size());
  EXPECT_TRUE(flv == ref);
  EXPECT_TRUE(decodeAacPackets(mp4Messages(fx.path("clip.mp4"))) == flv);
}

INSTANTIATE_TEST_SUITE_P(Formats, AacStreamClipTest,
                         ::testing::Values(std::pair{44100, 2}, std::pair{48000, 1}, std::pair{22050, 2}),
                         [](const auto& info) {
                           return std::to_string(info.param.first) + "Hz_" + std::to_string(info.param.second) + "ch";
                         });


struct SoundRun {
  std::vector<int16_t> pcm;
  std::vector<std::pair<int32_t, size_t>> reads;  ///< Time of each read and where its PCM starts.
};

/// The audio thread's side: each packet submitted, then read in the ring's
/// 4096-byte chunks until the adapter has nothing more of it.
SoundRun throughAdapter(const std::vector<StreamMessage>& messages, DecoderOutputInfo& info) {
  SoundRun run;
  AudioCodecWrapper adapter(nullptr);
  StreamFormat format;
  format.audioCodec = kAudioCodecAac;
  format.mode = StreamFormat::kFramesInMemory;
  info.format = PcmFormat{22050, 1, 2, {}};  // what a header might claim
  EXPECT_TRUE(adapter.open(format, info));
  uint8_t chunk[4096];
  for (const StreamMessage& m : messages) {
    if (m.type != 8) continue;
    MediaSample* s = MediaSample::withOwnPayload(MediaSample::kAudioData, int32_t(m.time), int32_t(m.payload.size()));
    std::memcpy(s->payload, m.payload.data(), m.payload.size());
    s->headerLength = 2;
    EXPECT_TRUE(adapter.submitSample(s, 1));
    for (;;) {
      PcmReadRequest r;
      r.destination = chunk;
      r.capacity = sizeof chunk;
      if (!adapter.readAudio(r)) break;
      run.reads.emplace_back(r.timeMs, run.pcm.size());
      run.pcm.insert(run.pcm.end(), reinterpret_cast<int16_t*>(chunk), reinterpret_cast<int16_t*>(chunk + r.produced));
    }
  }
  return run;
}

TEST(AacStreamAdapterTest, TheAudioAdapterHandsOutFfmpegsPcmAtThePacketsTimes) {
  VideoFixtures fx;
  ASSERT_TRUE(makeAvcAacClip(fx, "clip", "64x48", 48000, 1, "1"));
  const std::vector<StreamMessage> messages = flvMessages(fx.read("clip.flv"));
  DecoderOutputInfo info;
  const SoundRun run = throughAdapter(messages, info);
  EXPECT_EQ(info.format.sampleRate, 44100);
  EXPECT_EQ(int(info.format.channels), 2);
  EXPECT_EQ(int(info.format.bytesPerSample), 2);
  const std::vector<int16_t> ref = ffmpegPcm(fx, "clip.flv", "-ar 44100 -ac 2");
  ASSERT_GT(run.pcm.size(), ref.size() - 2 * 64);
  ASSERT_LE(run.pcm.size(), ref.size());
  EXPECT_TRUE(std::equal(run.pcm.begin(), run.pcm.end(), ref.begin()));
  // Each read's time is where its first frame lies after the first one,
  // within the packets' millisecond stamps.
  ASSERT_FALSE(run.reads.empty());
  const int32_t start = run.reads.front().first;
  for (const StreamMessage& m : messages) {
    // The first raw frame's time (the configuration packet makes no sound).
    if (m.type != 8 || m.payload[1] != 1) continue;
    EXPECT_EQ(start, int32_t(m.time));
    break;
  }
  for (const auto& [time, at] : run.reads) EXPECT_NEAR(time - start, double(at / 2) * 1000 / 44100, 3) << at;
}

}  // namespace
}  // namespace platform_aac_test
}  // namespace qz::media

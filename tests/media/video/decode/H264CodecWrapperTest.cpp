// The platform H.264 decoder as the engine drives it, fed MediaSamples of
// FLV and MP4 clips that ffmpeg made (libx264 with B-frames): every frame
// it hands out equals ffmpeg's yuv420p picture, at ffprobe's presentation
// time, the held-back pictures come out after the end of input and only
// then is the end reported; a broken configuration record is reported as
// failure (9, 3) and refused so that the engine tries its next decoder; cut
// NAL unit samples give no frame and decoding recovers at the next key
// frame; after a seek only pictures from the seek time on come out.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/video/StreamMessages.h"
#include "media/video/VideoFixtures.h"
#include "media/video/decode/H264CodecWrapper.h"
#include "media/video/decode/MediaSample.h"
#include "media/video/decode/YuvFrameHolder.h"
#include "media/video/netstream/NetStreamVideoOutput.h"
#include "memory/base/PryleString.h"
#include "memory/heap/Locks.h"

namespace qz::media {
namespace h264_adapter_test {
namespace {

struct RecordingSink : DecodeEventSink {
  void reportEnded(int32_t kind) override { ended.push_back(kind); }
  void reportVideoSize(int32_t w, int32_t h) override { sizes.emplace_back(w, h); }
  void reportFailure(int32_t kind, int32_t code) override { failures.emplace_back(kind, code); }
  std::vector<int32_t> ended;
  std::vector<std::pair<int32_t, int32_t>> sizes;
  std::vector<std::pair<int32_t, int32_t>> failures;
};

MediaSample* sampleOf(const StreamMessage& m) {
  MediaSample* s = MediaSample::withOwnPayload(m.type, int32_t(m.time), int32_t(m.payload.size()));
  if (s && !m.payload.empty()) std::memcpy(s->payload, m.payload.data(), m.payload.size());
  if (s) s->headerLength = m.type == 9 ? 5 : 2;
  return s;
}

struct Shown {
  int32_t time = 0, width = 0, height = 0;
  std::vector<uint8_t> yuv;
};

std::vector<uint8_t> packHolder(const YuvFrameHolder& h) {
  std::vector<uint8_t> out;
  const YuvFrameHolder::Planes& p = h.planes();
  const int32_t w = h.width(), ht = h.height(), cw = (w + 1) / 2, ch = (ht + 1) / 2;
  for (int32_t r = 0; r < ht; ++r) out.insert(out.end(), p.y + r * p.yStride, p.y + r * p.yStride + w);
  for (int32_t r = 0; r < ch; ++r) out.insert(out.end(), p.cb + r * p.cbStride, p.cb + r * p.cbStride + cw);
  for (int32_t r = 0; r < ch; ++r) out.insert(out.end(), p.cr + r * p.crStride, p.cr + r * p.crStride + cw);
  return out;
}

/// The engine's side: offer each sample, taking frames while one is
/// refused, as the video decode thread does with its one frame record.
class Driver {
 public:
  Driver() {
    format.videoCodec = 7;
    format.audioCodec = kNoCodec;
    format.mode = StreamFormat::kFramesInMemory;
    format.eventSink = &sink;
  }
  ~Driver() { decoder->release(); }

  bool open() {
    DecoderOutputInfo info;
    const bool ok = decoder->open(format, info);
    EXPECT_EQ(info.decodeStatus, DecoderOutputInfo::kSoftwareDecoding);
    return ok;
  }
  void take() {
    DecodedVideoFrame f;
    while (decoder->getVideoFrame(0, f, true)) {
      EXPECT_TRUE(f.valid());
      EXPECT_EQ(f.yuvHolder->width(), f.width);
      shown.push_back({f.timeMs, f.width, f.height, packHolder(*f.yuvHolder)});
      decoder->releaseVideoFrame(f);
      EXPECT_FALSE(f.valid());
    }
  }
  /// True when the sample was taken; a sample refused after the frames
  /// were taken stays refused and is released here.
  bool offer(const StreamMessage& m) {
    MediaSample* s = sampleOf(m);
    for (int tries = 0; tries < 8; ++tries) {
      if (decoder->submitSample(s, 1)) return true;
      if (!sink.failures.empty()) break;
      take();
    }
    EXPECT_EQ(s->refCount(), 1);
    s->release();
    return false;
  }
  void run(const std::vector<StreamMessage>& messages) {
    for (const StreamMessage& m : messages)
      if (m.type == 9) offer(m);
    take();
    decoder->endOfInput();
    take();
  }

  CodecWrapper* decoder = createPlatformH264Decoder();
  RecordingSink sink;
  StreamFormat format;
  std::vector<Shown> shown;
};

void expectFfmpegPictures(const std::vector<Shown>& shown, const Reference& ref, size_t from, int32_t w, int32_t h) {
  ASSERT_EQ(shown.size() + from, ref.pictures.size());
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].width, w);
    EXPECT_EQ(shown[i].height, h);
    EXPECT_EQ(shown[i].time, ref.times[from + i]) << i;
    EXPECT_TRUE(shown[i].yuv == ref.pictures[from + i]) << "frame " << i << " differs";
  }
}

struct ClipCase {
  const char* container;
  bool withOutput;  ///< Holders from a stream's video output, else the decoder's own.
};

class H264CodecWrapperClipTest : public ::testing::TestWithParam<ClipCase> {};

TEST_P(H264CodecWrapperClipTest, FramesAreFfmpegsPicturesAndTheEndComesAfterTheLast) {
  VideoFixtures fx;
  ASSERT_TRUE(makeAvcAacClip(fx, "clip", "80x64"));
  const std::string file = std::string("clip.") + GetParam().container;
  const std::vector<StreamMessage> messages =
      file.ends_with(".flv") ? flvMessages(fx.read(file)) : mp4Messages(fx.path(file));
  PlatformCriticalSection presentLock;
  NetStreamVideoOutput output(&presentLock, nullptr);
  Driver d;
  if (GetParam().withOutput) d.format.videoOutput = &output;
  ASSERT_TRUE(d.open());
  for (const StreamMessage& m : messages) {
    if (m.type != 9) continue;
    d.offer(m);
    // Nothing ends before the input does.
    EXPECT_TRUE(d.sink.ended.empty());
  }
  d.take();
  const size_t beforeEnd = d.shown.size();
  d.decoder->endOfInput();
  d.take();
  EXPECT_GT(d.shown.size(), beforeEnd);  // the pictures held back for reordering
  EXPECT_EQ(d.sink.ended, std::vector<int32_t>{9});
  EXPECT_TRUE(d.sink.failures.empty());
  EXPECT_EQ(d.sink.sizes, (std::vector<std::pair<int32_t, int32_t>>{{80, 64}}));
  expectFfmpegPictures(d.shown, ffmpegPictures(fx, file, 80, 64), 0, 80, 64);
  int32_t w = 0, h = 0;
  d.decoder->getVideoSize(w, h);
  EXPECT_EQ(w, 80);
  EXPECT_EQ(h, 64);
  PryleString text;
  ASSERT_TRUE(d.decoder->describe(text));
  EXPECT_EQ(std::string(text.text()), "Software,H.264,libavcodec,,");
  // Steady playback reuses the output's holders: one frame is out at a time.
  if (GetParam().withOutput) {
    EXPECT_EQ(output.pooledHolders(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Containers, H264CodecWrapperClipTest,
                         ::testing::Values(ClipCase{"flv", true}, ClipCase{"mp4", true}, ClipCase{"flv", false}),
                         [](const auto& info) {
                           return std::string(info.param.container) + (info.param.withOutput ? "_output" : "_own");
                         });

TEST(H264CodecWrapperTest, TheVideoOutputHandsItOutForCodec7AloneOnceInstalled) {
  PlatformCriticalSection presentLock;
  NetStreamVideoOutput output(&presentLock, nullptr);
  installPlatformH264Decoder();
  CodecWrapper* d = output.platformDecoder(7, kNoCodec);
  ASSERT_NE(d, nullptr);
  PryleString text;
  EXPECT_TRUE(d->describe(text));
  EXPECT_EQ(std::string(text.text()), "Software,H.264,libavcodec,,");
  d->release();
  EXPECT_EQ(output.platformDecoder(7, kAudioCodecAac), nullptr);
  EXPECT_EQ(output.platformDecoder(4, kNoCodec), nullptr);
  // Back to the default of a process whose host installed none.
  NetStreamVideoOutput::setPlatformDecoderMaker(nullptr);
  EXPECT_EQ(output.platformDecoder(7, kNoCodec), nullptr);
}

TEST(H264CodecWrapperTest, OpensOnlyForH264FramesInMemory) {
  struct Row {
    int32_t video, audio, mode;
    bool opens;
  };
  for (const Row& r : {Row{7, kNoCodec, 2, true}, Row{2, kNoCodec, 2, false}, Row{7, kAudioCodecAac, 2, false},
                       Row{7, kNoCodec, 1, false}}) {
    Driver d;
    d.format.videoCodec = r.video;
    d.format.audioCodec = r.audio;
    d.format.mode = r.mode;
    DecoderOutputInfo info;
    EXPECT_EQ(d.decoder->open(d.format, info), r.opens) << r.video << " " << r.audio << " " << r.mode;
  }
}

TEST(H264CodecWrapperTest, ABrokenConfigurationRecordIsRefusedAndReportedAsCode3) {
  VideoFixtures fx;
  ASSERT_TRUE(makeAvcAacClip(fx, "clip", "64x48", 44100, 2, "0.4"));
  std::vector<StreamMessage> messages = flvMessages(fx.read("clip.flv"));
  Driver d;
  ASSERT_TRUE(d.open());
  for (StreamMessage& m : messages)
    if (m.type == 9 && m.payload[1] == 0) m.payload.resize(12);  // cut inside the SPS
  for (const StreamMessage& m : messages) {
    if (m.type != 9) continue;
    const bool config = m.payload[1] == 0;
    // The record stays with the engine, which retains it for the next decoder.
    EXPECT_NE(d.offer(m), config);
    if (config) break;
  }
  EXPECT_EQ(d.sink.failures, (std::vector<std::pair<int32_t, int32_t>>{{9, 3}}));
  EXPECT_TRUE(d.shown.empty());
}

TEST(H264CodecWrapperTest, CutNalUnitSamplesAreTakenWithoutAFrameAndTheNextKeyFrameDecodes) {
  VideoFixtures fx;
  ASSERT_TRUE(makeAvcAacClip(fx, "clip", "64x48", 44100, 2, "1"));
  std::vector<StreamMessage> messages = flvMessages(fx.read("clip.flv"));
  int units = 0;
  for (StreamMessage& m : messages) {
    if (m.type != 9 || m.payload[1] != 1) continue;
    ++units;
    if (units >= 3 && units <= 5) m.payload.resize(5 + (m.payload.size() - 5) * 2 / 3);
    if (units == 6) m.payload.resize(6);
  }
  Driver d;
  ASSERT_TRUE(d.open());
  d.run(messages);
  EXPECT_TRUE(d.sink.failures.empty());
  const Reference ref = ffmpegPictures(fx, "clip.flv", 64, 48);
  ASSERT_EQ(ref.pictures.size(), 25u);
  // The second group of pictures (key frame 12 on) is ffmpeg's, whatever
  // became of the damaged first one.
  ASSERT_GE(d.shown.size(), 13u);
  const std::vector<Shown> tail(d.shown.end() - 13, d.shown.end());
  expectFfmpegPictures(tail, ref, 12, 64, 48);
}

TEST(H264CodecWrapperTest, ANewRecordMidStreamComesAfterEveryPictureOfTheOldOne) {
  VideoFixtures fx;
  ASSERT_TRUE(makeAvcAacClip(fx, "small", "64x48", 44100, 2, "1"));
  ASSERT_TRUE(makeAvcAacClip(fx, "large", "96x80", 44100, 2, "1"));
  std::vector<StreamMessage> messages = flvMessages(fx.read("small.flv"));
  // The larger clip's record and pictures follow, a second later.
  for (StreamMessage m : flvMessages(fx.read("large.flv"))) {
    m.time += 1000;
    messages.push_back(std::move(m));
  }
  Driver d;
  ASSERT_TRUE(d.open());
  d.run(messages);
  ASSERT_EQ(d.shown.size(), 50u);
  const std::vector<Shown> first(d.shown.begin(), d.shown.begin() + 25);
  std::vector<Shown> second(d.shown.begin() + 25, d.shown.end());
  for (Shown& s : second) s.time -= 1000;
  expectFfmpegPictures(first, ffmpegPictures(fx, "small.flv", 64, 48), 0, 64, 48);
  expectFfmpegPictures(second, ffmpegPictures(fx, "large.flv", 96, 80), 0, 96, 80);
  EXPECT_EQ(d.sink.sizes, (std::vector<std::pair<int32_t, int32_t>>{{64, 48}, {96, 80}}));
}

TEST(H264CodecWrapperTest, AfterASeekOnlyPicturesFromTheSeekTimeOnComeOut) {
  VideoFixtures fx;
  ASSERT_TRUE(makeAvcAacClip(fx, "clip", "64x48", 44100, 2, "1"));
  const std::vector<StreamMessage> messages = flvMessages(fx.read("clip.flv"));
  const Reference ref = ffmpegPictures(fx, "clip.flv", 64, 48);
  ASSERT_EQ(ref.pictures.size(), 25u);
  Driver d;
  ASSERT_TRUE(d.open());
  const StreamMessage* record = nullptr;
  std::vector<const StreamMessage*> units;
  for (const StreamMessage& m : messages) {
    if (m.type == 9 && m.payload[1] == 0) record = &m;
    if (m.type == 9 && m.payload[1] == 1) units.push_back(&m);
  }
  ASSERT_TRUE(record);
  ASSERT_EQ(units.size(), 25u);
  ASSERT_EQ(units[12]->payload[0] >> 4, 1);  // a key frame
  // The record and a few pictures, one of them waiting as the pending frame.
  d.offer(*record);
  for (size_t i = 0; i < 5; ++i) d.offer(*units[i]);
  d.shown.clear();
  // The seek lands on picture 15; the feeder starts again at key frame 12.
  d.decoder->seek(int32_t(ref.times[15]));
  for (size_t i = 12; i < units.size(); ++i) d.offer(*units[i]);
  d.take();
  d.decoder->endOfInput();
  d.take();
  expectFfmpegPictures(d.shown, ref, 15, 64, 48);
}

}  // namespace
}  // namespace h264_adapter_test
}  // namespace qz::media

// The video codec adapters, driven as the video decode thread drives them:
// clips ffmpeg encodes pushed sample by sample through submitSample, every
// picture handed out compared with ffmpeg's decode of the same file (H.263
// as 4:2:0 planes, screen video as 32-bit pixels, which is what it decodes
// to); the pending frame, the seek position and a mid-stream size change.

#include "media/video/decode/VideoCodecWrappers.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <atomic>
#include <thread>
#include <string>
#include <vector>

#include "media/video/codecs/h263/H263Decoder.h"
#include "media/video/decode/DecodeDoubles.h"
#include "memory/base/PryleString.h"
#include "support/memory/TestHeap.h"

namespace qz::media {
namespace {

using test::Clip;
using test::ReportRecorder;
using test::TestVideoOutput;

class VideoCodecWrappersTest : public qz::test::TestHeapFixture {
 protected:
  template <typename W>
  W* openAdapter(int32_t codec, int32_t width = 0, int32_t height = 0) {
    auto* w = new W(nullptr);
    DecoderOutputInfo info;
    if (!w->open(test::videoFormat(codec, &output, &sink, width, height), info)) {
      w->release();
      return nullptr;
    }
    return w;
  }
  /// Submits `tag` and takes the frame it gave (empty when none).
  DecodedVideoFrame decode(CodecWrapper& w, const test::VideoTag& tag) {
    EXPECT_TRUE(w.submitSample(test::videoSample(tag), 1));
    DecodedVideoFrame f;
    (void)w.getVideoFrame(0, f, true);
    return f;
  }

  TestVideoOutput output;
  ReportRecorder sink;
};

TEST_F(VideoCodecWrappersTest, H263PicturesEqualFfmpegsDecode) {
  VideoFixtures fx;
  const Clip c = test::makeClip(fx, "flv", 176, 144, 12, "-g 5");
  ASSERT_EQ(c.tags.size(), 12u);
  ASSERT_EQ(c.reference.size(), 12 * c.frameBytes());
  // Deblocking off (display flags bits 1-3 = 1): ffmpeg's decoder leaves the filter out.
  auto* w = openAdapter<H263CodecWrapper>(2, 176, 144);
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->setDisplayFlags(1 << 1));
  for (size_t n = 0; n < c.tags.size(); n++) {
    DecodedVideoFrame f = decode(*w, c.tags[n]);
    ASSERT_TRUE(f.valid()) << "picture " << n;
    EXPECT_EQ(f.timeMs, c.tags[n].time);
    EXPECT_EQ(f.width, 176);
    EXPECT_EQ(f.height, 144);
    // The transforms differ by at most 2 (see the decoder's own tests).
    EXPECT_LE(test::frameDifference(c, n, f), 2) << "picture " << n;
    w->releaseVideoFrame(f);
  }
  EXPECT_EQ(w->framesDecoded(), 12);
  PryleString text;
  ASSERT_TRUE(w->describe(text));
  EXPECT_STREQ(text.text(), "Software,Sorenson,Sorenson,,");
  w->release();
  EXPECT_EQ(output.releasedCount(), 12);
}

TEST_F(VideoCodecWrappersTest, APendingFrameRefusesTheNextSampleUntilItIsTaken) {
  VideoFixtures fx;
  const Clip c = test::makeClip(fx, "flv", 64, 48, 2);
  ASSERT_EQ(c.tags.size(), 2u);
  auto* w = openAdapter<H263CodecWrapper>(2);  // no size given: 320 x 240 until the first header
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->submitSample(test::videoSample(c.tags[0]), 1));
  MediaSample* second = test::videoSample(c.tags[1]);
  EXPECT_FALSE(w->submitSample(second, 1));
  EXPECT_EQ(second->refCount(), 1) << "a refused sample stays with the caller";
  DecodedVideoFrame f;
  ASSERT_TRUE(w->getVideoFrame(0, f, false));
  EXPECT_EQ(f.width, 64);
  EXPECT_EQ(f.height, 48);
  EXPECT_FALSE(w->getVideoFrame(0, f, false)) << "one frame is handed out once";
  w->releaseVideoFrame(f);
  EXPECT_TRUE(w->submitSample(second, 1));
  // A codec-change sample is taken and gives no frame.
  EXPECT_TRUE(w->getVideoFrame(0, f, false));
  w->releaseVideoFrame(f);
  EXPECT_TRUE(w->submitSample(MediaSample::videoCodecChange(80, 2), 1));
  EXPECT_FALSE(w->getVideoFrame(0, f, false));
  w->release();
}

TEST_F(VideoCodecWrappersTest, SamplesBeforeTheSeekPositionAreDecodedWithoutFrames) {
  VideoFixtures fx;
  // One keyframe: the pictures after the seek position need every one before it.
  const Clip c = test::makeClip(fx, "flv", 96, 64, 10, "-g 100");
  ASSERT_EQ(c.tags.size(), 10u);
  auto* w = openAdapter<H263CodecWrapper>(2, 96, 64);
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->setDisplayFlags(1 << 1));
  // A frame pending at the seek goes back to the output.
  ASSERT_TRUE(w->submitSample(test::videoSample(c.tags[0]), 1));
  w->seek(c.tags[6].time);
  EXPECT_EQ(output.releasedCount(), 1);
  DecodedVideoFrame f;
  EXPECT_FALSE(w->getVideoFrame(0, f, true));
  for (size_t n = 1; n < 6; n++) EXPECT_FALSE(decode(*w, c.tags[n]).valid()) << "picture " << n;
  for (size_t n = 6; n < 10; n++) {
    f = decode(*w, c.tags[n]);
    ASSERT_TRUE(f.valid()) << "picture " << n;
    // Ten pictures of prediction drift the two transforms apart by one more.
    EXPECT_LE(test::frameDifference(c, n, f), 3) << "picture " << n;
    w->releaseVideoFrame(f);
  }
  EXPECT_EQ(w->framesDecoded(), 10);
  w->release();
}

TEST_F(VideoCodecWrappersTest, AnH263SizeChangeDecodesAtTheNewSizeFromThatSampleOn) {
  VideoFixtures fx;
  const Clip small = test::makeClip(fx, "flv", 64, 48, 3, "", "small");
  const Clip large = test::makeClip(fx, "flv", 128, 96, 3, "", "large");
  ASSERT_EQ(small.tags.size(), 3u);
  ASSERT_EQ(large.tags.size(), 3u);
  auto* w = openAdapter<H263CodecWrapper>(2, 64, 48);
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->setDisplayFlags(1 << 1));
  for (size_t n = 0; n < 3; n++) {
    DecodedVideoFrame f = decode(*w, small.tags[n]);
    ASSERT_TRUE(f.valid());
    EXPECT_EQ(f.width, 64);
    EXPECT_LE(test::frameDifference(small, n, f), 2);
    w->releaseVideoFrame(f);
  }
  for (size_t n = 0; n < 3; n++) {
    DecodedVideoFrame f = decode(*w, large.tags[n]);
    ASSERT_TRUE(f.valid()) << "picture " << n;
    EXPECT_EQ(f.width, 128);
    EXPECT_EQ(f.height, 96);
    EXPECT_LE(test::frameDifference(large, n, f), 2) << "picture " << n;
    w->releaseVideoFrame(f);
  }
  w->release();
}

/// An FLV H.263 key frame header naming `width` x `height` in its 16-bit
/// size fields, after the tag's frame-type byte, with a few bytes after it.
std::vector<uint8_t> h263HeaderOfSize(int32_t width, int32_t height) {
  std::vector<uint8_t> bytes = {0x12};
  uint64_t bits = 0;
  int count = 0;
  auto put = [&](uint32_t v, int n) {
    for (int i = n - 1; i >= 0; i--) {
      bits = bits << 1 | ((v >> i) & 1);
      if (++count == 8) bytes.push_back(uint8_t(bits)), bits = 0, count = 0;
    }
  };
  put(1, 17);  // picture start code
  put(0, 5);   // version
  put(0, 8);   // temporal reference
  put(1, 3);   // 16-bit sizes follow
  put(uint32_t(width), 16);
  put(uint32_t(height), 16);
  put(0, 2);  // intra
  put(0, 1);  // deblocking flag
  put(5, 5);  // quantiser
  put(0, 1);  // no extra information
  put(0, 8 - count);
  for (int i = 0; i < 16; i++) bytes.push_back(0xAA);
  return bytes;
}

TEST_F(VideoCodecWrappersTest, AnH263PictureLargerThan32766GivesNoFrameAndKeepsTheDecoder) {
  VideoFixtures fx;
  const Clip c = test::makeClip(fx, "flv", 64, 48, 2);
  ASSERT_EQ(c.tags.size(), 2u);
  const std::vector<uint8_t> huge = h263HeaderOfSize(40000, 16);
  int32_t type = -1, w = 0, h = 0;
  ASSERT_EQ(H263Decoder::parseHeader(huge.data() + 1, int32_t(huge.size() - 1), &type, &w, &h), kH263Ok);
  ASSERT_EQ(w, 40000);
  auto* wrapper = openAdapter<H263CodecWrapper>(2, 64, 48);
  ASSERT_TRUE(wrapper);
  ASSERT_TRUE(wrapper->setDisplayFlags(1 << 1));
  DecodedVideoFrame f = decode(*wrapper, c.tags[0]);
  ASSERT_TRUE(f.valid());
  wrapper->releaseVideoFrame(f);
  H263Decoder* before = wrapper->handle();
  EXPECT_FALSE(decode(*wrapper, test::VideoTag{40, huge}).valid());
  EXPECT_EQ(wrapper->handle(), before) << "the decoder of the stream's size stays";
  EXPECT_EQ(wrapper->framesDecoded(), 1);
  f = decode(*wrapper, c.tags[1]);
  ASSERT_TRUE(f.valid());
  EXPECT_LE(test::frameDifference(c, 1, f), 2);
  wrapper->releaseVideoFrame(f);
  wrapper->release();
}

TEST_F(VideoCodecWrappersTest, OpenNeedsFramesInMemoryNoSoundAndItsOwnCodec) {
  struct Row {
    int32_t codec, mode, audio;
    bool h263, screen;
  };
  const Row rows[] = {
      {2, StreamFormat::kFramesInMemory, kNoCodec, true, false},
      {3, StreamFormat::kFramesInMemory, kNoCodec, false, true},
      {6, StreamFormat::kFramesInMemory, kNoCodec, false, true},
      {4, StreamFormat::kFramesInMemory, kNoCodec, false, false},
      {2, 0, kNoCodec, false, false},
      {3, StreamFormat::kFramesInMemory, kAudioCodecMp3, false, false},
  };
  for (const Row& r : rows) {
    StreamFormat f = test::videoFormat(r.codec, &output, &sink);
    f.mode = r.mode;
    f.audioCodec = r.audio;
    DecoderOutputInfo info;
    auto* h = new H263CodecWrapper(nullptr);
    auto* s = new ScreenVideoCodecWrapper(nullptr);
    EXPECT_EQ(h->open(f, info), r.h263) << "codec " << r.codec << " mode " << r.mode;
    EXPECT_EQ(s->open(f, info), r.screen) << "codec " << r.codec << " mode " << r.mode;
    CodecCapabilities caps;
    EXPECT_TRUE(h->getCapabilities(&output, caps));
    EXPECT_EQ(caps.flags, 2);
    EXPECT_EQ(caps.adapterFlags, 2);
    h->release();
    s->release();
  }
}

TEST_F(VideoCodecWrappersTest, EndOfInputReportsTheVideoEnded) {
  auto* w = openAdapter<ScreenVideoCodecWrapper>(3);
  ASSERT_TRUE(w);
  w->endOfInput();
  EXPECT_EQ(sink.read([&] { return sink.ended; }), std::vector<int32_t>{9});
  w->release();
}

TEST_F(VideoCodecWrappersTest, H263AdaptersOfSeveralStreamsComeAndGoOnTheirOwnThreads) {
  VideoFixtures fx;
  const Clip c = test::makeClip(fx, "flv", 32, 32, 1);
  ASSERT_EQ(c.tags.size(), 1u);
  // Each decode thread makes, uses and drops adapters, as streams start,
  // switch codecs and end: the decoders' shared tables must survive them all.
  constexpr int kThreads = 4, kRounds = 150;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([&] {
      for (int r = 0; r < kRounds; r++) {
        auto* w = new H263CodecWrapper(nullptr);
        DecoderOutputInfo info;
        if (!w->open(test::videoFormat(2, &output, nullptr, 32, 32), info)) wrong++;
        (void)w->setDisplayFlags(1 << 1);
        DecodedVideoFrame f;
        if (!w->submitSample(test::videoSample(c.tags[0]), 1) || !w->getVideoFrame(0, f, true) ||
            test::frameDifference(c, 0, f) > 2)
          wrong++;
        w->releaseVideoFrame(f);
        w->release();
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}

/// Every frame of a screen-video clip equals ffmpeg's decode to 32-bit pixels.
struct ScreenRow {
  const char* encoder;
  int32_t codec;
  bool bottomUp;
};

class ScreenVideoWrapperTest : public VideoCodecWrappersTest, public testing::WithParamInterface<ScreenRow> {};

TEST_P(ScreenVideoWrapperTest, EveryBitmapEqualsFfmpegsDecode) {
  const ScreenRow& row = GetParam();
  output.bottomUp = row.bottomUp;
  VideoFixtures fx;
  // 200 x 90: the last block column and row are partial.
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -f lavfi -i testsrc=size=200x90:rate=10 -frames:v 6 -an -c:v " +
                     std::string(row.encoder) + " -pix_fmt bgr24 " + fx.path("clip.flv")));
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -i " + fx.path("clip.flv") + " -f rawvideo -pix_fmt bgra " +
                     fx.path("ref.bgra")));
  const std::vector<test::VideoTag> tags = test::flvVideoTags(fx.read("clip.flv"));
  const std::vector<uint8_t> ref = fx.read("ref.bgra");
  const size_t frameBytes = 200 * 90 * 4;
  ASSERT_EQ(tags.size(), 6u);
  ASSERT_EQ(ref.size(), tags.size() * frameBytes);
  ASSERT_EQ(tags[0].payload[0] & 0x0F, row.codec);
  auto* w = openAdapter<ScreenVideoCodecWrapper>(row.codec);
  ASSERT_TRUE(w);
  for (size_t n = 0; n < tags.size(); n++) {
    DecodedVideoFrame f = decode(*w, tags[n]);
    ASSERT_TRUE(f.bitmap) << "frame " << n;
    EXPECT_EQ(f.width, 200);
    EXPECT_EQ(f.height, 90);
    EXPECT_EQ(f.timeMs, tags[n].time);
    size_t differing = 0;
    for (int32_t y = 0; y < 90; y++)
      for (int32_t x = 0; x < 200; x++) {
        uint32_t got;
        if (row.bottomUp) {
          got = static_cast<test::BottomUpBitmap*>(f.bitmap)->pixel(x, y);
        } else {
          ASSERT_TRUE(f.bitmap->lock(nullptr));
          got = f.bitmap->row32(y)[x];
          f.bitmap->unlock(true);
        }
        uint32_t want;
        std::memcpy(&want, ref.data() + n * frameBytes + (size_t(y) * 200 + size_t(x)) * 4, 4);
        // flashsv2's 15-bit colours: ffmpeg also copies a channel's top bits
        // into its low three, the decoder leaves them 0.
        bool same = (got >> 24) == 0xFF;
        for (int k = 0; k < 3; k++) {
          const uint8_t o = uint8_t(got >> (8 * k)), r = uint8_t(want >> (8 * k));
          same = same && (o == r || ((o & 7) == 0 && r == (o | o >> 5)));
        }
        differing += !same;
      }
    EXPECT_EQ(differing, 0u) << "frame " << n;
    w->releaseVideoFrame(f);
  }
  EXPECT_EQ(output.read([&] { return output.bitmapFormat; }), 1);
  EXPECT_EQ(output.read([&] { return output.bitmapFlags; }), 256u);
  w->release();
}

INSTANTIATE_TEST_SUITE_P(Codecs, ScreenVideoWrapperTest,
                         testing::Values(ScreenRow{"flashsv", 3, false}, ScreenRow{"flashsv", 3, true},
                                         ScreenRow{"flashsv2", 6, false}),
                         [](const testing::TestParamInfo<ScreenRow>& i) {
                           return std::string(i.param.encoder) + (i.param.bottomUp ? "_bottom_up" : "");
                         });

/// A codec-3 key frame of `width` x `height` in blocks of nibble `n`, each
/// block one colour (B, G, R) from `colours` in grid order (bottom row first).
std::vector<uint8_t> screenPacket(int32_t width, int32_t height, int n,
                                  const std::vector<std::array<uint8_t, 3>>& colours) {
  const int32_t bs = (n + 1) * 16;
  std::vector<uint8_t> p = {0x13, uint8_t(n << 4 | (width >> 8)), uint8_t(width), uint8_t(n << 4 | (height >> 8)),
                            uint8_t(height)};
  size_t k = 0;
  for (int32_t y = 0; y < height; y += bs)
    for (int32_t x = 0; x < width; x += bs) {
      const int32_t w = std::min(bs, width - x), h = std::min(bs, height - y);
      std::vector<uint8_t> raw;
      for (int32_t i = 0; i < w * h; i++) raw.insert(raw.end(), colours[k].begin(), colours[k].end());
      k++;
      uLongf size = compressBound(uLong(raw.size()));
      std::vector<uint8_t> z(size);
      EXPECT_EQ(compress(z.data(), &size, raw.data(), uLong(raw.size())), Z_OK);
      p.push_back(uint8_t(size >> 8));
      p.push_back(uint8_t(size));
      p.insert(p.end(), z.begin(), z.begin() + long(size));
    }
  return p;
}

TEST_F(VideoCodecWrappersTest, ScreenVideoBlockSizeNibblesAndShortPayloads) {
  const std::array<uint8_t, 3> red = {0, 0, 255}, blue = {255, 0, 0};
  struct Row {
    int nibble;
    int32_t width, boundary;
  };
  // Nibble 0 is 16 pixels, nibble 15 is 256.
  for (const Row r : {Row{0, 20, 16}, Row{15, 300, 256}}) {
    auto* w = openAdapter<ScreenVideoCodecWrapper>(3);
    ASSERT_TRUE(w);
    test::VideoTag tag{40, screenPacket(r.width, 8, r.nibble, {red, blue})};
    DecodedVideoFrame f = decode(*w, tag);
    ASSERT_TRUE(f.bitmap);
    ASSERT_TRUE(f.bitmap->lock(nullptr));
    for (int32_t y = 0; y < 8; y++) {
      EXPECT_EQ(f.bitmap->row32(y)[r.boundary - 1], 0xFFFF0000u) << "nibble " << r.nibble;
      EXPECT_EQ(f.bitmap->row32(y)[r.boundary], 0xFF0000FFu) << "nibble " << r.nibble;
    }
    f.bitmap->unlock(true);
    w->releaseVideoFrame(f);
    w->release();
  }
  // Exactly 6 bytes, frame type 0, a zero size: taken, no frame.
  auto* w = openAdapter<ScreenVideoCodecWrapper>(3);
  ASSERT_TRUE(w);
  std::vector<uint8_t> good = screenPacket(16, 16, 0, {red});
  std::vector<uint8_t> typeZero = good;
  typeZero[0] = 0x03;
  std::vector<uint8_t> zeroWidth = good;
  zeroWidth[1] = 0;
  zeroWidth[2] = 0;
  for (const std::vector<uint8_t>& p :
       {std::vector<uint8_t>(good.begin(), good.begin() + 6), typeZero, zeroWidth}) {
    EXPECT_FALSE(decode(*w, test::VideoTag{0, p}).valid());
  }
  EXPECT_EQ(w->framesDecoded(), 0);
  DecodedVideoFrame f = decode(*w, test::VideoTag{0, good});
  EXPECT_TRUE(f.valid());
  w->releaseVideoFrame(f);
  w->release();
}

}  // namespace
}  // namespace qz::media

// The VP6 adapter of the decode pipeline, driven sample by sample as the
// video decode thread drives it: the test encoder's streams (cropped by the
// payload's adjustment byte, and with an alpha stream for codec 5) give
// pictures equal to ffmpeg's vp6f and vp6a decodes plane by plane.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/video/VideoFixtures.h"
#include "media/video/codecs/vp6/Vp6TestEncoder.h"
#include "media/video/decode/DecodeDoubles.h"
#include "media/video/decode/MediaSample.h"
#include "media/video/decode/VideoCodecWrappers.h"
#include "memory/base/PryleString.h"
#include "support/memory/TestHeap.h"

namespace qz::media {
namespace {

using test::ReportRecorder;
using test::TestVideoOutput;
using vp6test::FrameOptions;
using vp6test::Picture;

/// An alpha picture: luma a moving pattern of opaque, clear and partial areas.
Picture alphaPicture(int w, int h, int t) {
  Picture p(w, h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const int d = (x - 3 * t) * (x - 3 * t) + (y - h / 2) * (y - h / 2);
      p.y[size_t(y * w + x)] = uint8_t(d < 200 ? 255 : d < 600 ? 255 - (d - 200) / 2 : (x * 3) & 255 ? 40 : 0);
    }
  std::fill(p.u.begin(), p.u.end(), 128);
  std::fill(p.v.begin(), p.v.end(), 128);
  return p;
}

/// The FLV payloads (without their first byte) of `frames` key or inter frames.
struct Vp6Clip {
  std::vector<std::vector<uint8_t>> payloads;
  std::vector<bool> keys;
};

Vp6Clip makeClip(int w, int h, const std::vector<FrameOptions>& frames, uint8_t adjustment, bool alpha) {
  Vp6Clip c;
  vp6test::Vp6TestEncoder colour, transparency;
  for (size_t i = 0; i < frames.size(); i++) {
    const std::vector<uint8_t> f = colour.encode(vp6test::testPicture(w, h, double(i)), frames[i]);
    std::vector<uint8_t> p{adjustment};
    if (alpha) {
      const std::vector<uint8_t> a = transparency.encode(alphaPicture(w, h, int(i)), frames[i]);
      p.insert(p.end(), {uint8_t(f.size() >> 16), uint8_t(f.size() >> 8), uint8_t(f.size())});
      p.insert(p.end(), f.begin(), f.end());
      p.insert(p.end(), a.begin(), a.end());
    } else {
      p.insert(p.end(), f.begin(), f.end());
    }
    c.payloads.push_back(p);
    c.keys.push_back(frames[i].key);
  }
  return c;
}

class Vp6CodecWrapperTest : public qz::test::TestHeapFixture {
 protected:
  Vp6CodecWrapper* openAdapter(int32_t codec) {
    auto* w = new Vp6CodecWrapper(nullptr);
    DecoderOutputInfo info;
    if (!w->open(test::videoFormat(codec, &output, &sink), info)) {
      w->release();
      return nullptr;
    }
    return w;
  }
  DecodedVideoFrame decode(CodecWrapper& w, int32_t codec, bool key, const std::vector<uint8_t>& payload,
                           int32_t time) {
    test::VideoTag tag;
    tag.time = time;
    tag.payload.push_back(uint8_t((key ? 0x10 : 0x20) | codec));
    tag.payload.insert(tag.payload.end(), payload.begin(), payload.end());
    EXPECT_TRUE(w.submitSample(test::videoSample(tag), 1));
    DecodedVideoFrame f;
    (void)w.getVideoFrame(0, f, true);
    return f;
  }
  TestVideoOutput output;
  ReportRecorder sink;
};

struct WrapperCase {
  const char* name;
  int codec;
  uint8_t adjustment;
};

class Vp6CodecWrapperStreams : public Vp6CodecWrapperTest, public testing::WithParamInterface<WrapperCase> {};

TEST_P(Vp6CodecWrapperStreams, PicturesEqualFfmpegsCroppedDecodePlaneByPlane) {
  const WrapperCase& c = GetParam();
  const bool alpha = c.codec == 5;
  const int w = 64, h = 48, cropW = w - (c.adjustment >> 4), cropH = h - (c.adjustment & 15);
  std::vector<FrameOptions> frames(4);
  for (size_t i = 0; i < frames.size(); i++) frames[i].quantiser = 20 + 9 * int(i);
  const Vp6Clip clip = makeClip(w, h, frames, c.adjustment, alpha);
  VideoFixtures fx;
  fx.write("s.flv", vp6test::flvFile(clip.payloads, clip.keys, c.codec));
  ASSERT_TRUE(fx.run(std::string("ffmpeg -nostdin -y -loglevel warning -threads 1 -c:v ") + (alpha ? "vp6a" : "vp6f") +
                     " -i " + fx.path("s.flv") + " -f rawvideo -pix_fmt " + (alpha ? "yuva420p " : "yuv420p ") +
                     fx.path("out.yuv")));
  EXPECT_EQ(fx.text("stderr.txt"), "");
  const std::vector<uint8_t> ref = fx.read("out.yuv");
  const int cw = (cropW + 1) / 2, ch = (cropH + 1) / 2;
  const size_t each = size_t(cropW) * cropH * (alpha ? 2 : 1) + 2 * size_t(cw) * ch;
  ASSERT_EQ(ref.size(), each * frames.size());

  Vp6CodecWrapper* wrapper = openAdapter(c.codec);
  ASSERT_NE(wrapper, nullptr);
  EXPECT_EQ(wrapper->hasAlpha(), alpha);
  for (size_t n = 0; n < frames.size(); n++) {
    DecodedVideoFrame f = decode(*wrapper, c.codec, clip.keys[n], clip.payloads[n], int32_t(40 * n));
    ASSERT_TRUE(f.valid()) << "picture " << n;
    EXPECT_EQ(f.width, cropW);
    EXPECT_EQ(f.height, cropH);
    EXPECT_EQ(f.timeMs, int32_t(40 * n));
    const YuvFrameHolder::Planes& p = f.yuvHolder->planes();
    const uint8_t* planes[4] = {p.y, p.cb, p.cr, p.alpha};
    const int32_t strides[4] = {p.yStride, p.cbStride, p.crStride, p.alphaStride};
    const int pw[4] = {cropW, cw, cw, cropW}, ph[4] = {cropH, ch, ch, cropH};
    const uint8_t* e = ref.data() + n * each;
    for (int k = 0; k < (alpha ? 4 : 3); k++) {
      ASSERT_NE(planes[k], nullptr) << "plane " << k;
      for (int y = 0; y < ph[k]; y++)
        for (int x = 0; x < pw[k]; x++, e++)
          ASSERT_EQ(planes[k][y * strides[k] + x], *e)
              << "picture " << n << " plane " << k << " at " << x << "," << y;
    }
    wrapper->releaseVideoFrame(f);
  }
  EXPECT_EQ(wrapper->framesDecoded(), int32_t(frames.size()));
  PryleString text;
  ASSERT_TRUE(wrapper->describe(text));
  EXPECT_STREQ(text.text(), "Software,VP6,On2,,");
  wrapper->release();
}

INSTANTIATE_TEST_SUITE_P(Codecs, Vp6CodecWrapperStreams,
                         testing::Values(WrapperCase{"vp6", 4, 0}, WrapperCase{"vp6Cropped", 4, 0x35},
                                         WrapperCase{"alpha", 5, 0}, WrapperCase{"alphaCropped", 5, 0x21}),
                         [](const testing::TestParamInfo<WrapperCase>& i) { return std::string(i.param.name); });

// The end of input reaches the stream only once the last picture was taken
// and a take found none left: reported with the picture still pending, the
// stream ended before showing it (under load, the last picture of a clip).
TEST_F(Vp6CodecWrapperTest, TheEndIsReportedOnlyOnceTheLastPictureWasTaken) {
  for (const int32_t codec : {4, 5}) {
    SCOPED_TRACE(codec);
    sink.read([&] { sink.ended.clear(); return 0; });
    Vp6CodecWrapper* w = openAdapter(codec);
    ASSERT_NE(w, nullptr);
    const Vp6Clip clip = makeClip(32, 32, std::vector<FrameOptions>(1), 0, codec == 5);
    test::VideoTag tag;
    tag.payload.push_back(uint8_t(0x10 | codec));
    tag.payload.insert(tag.payload.end(), clip.payloads[0].begin(), clip.payloads[0].end());
    ASSERT_TRUE(w->submitSample(test::videoSample(tag), 1));
    w->endOfInput();
    EXPECT_TRUE(sink.read([&] { return sink.ended.empty(); })) << "the picture is still pending";
    DecodedVideoFrame f;
    ASSERT_TRUE(w->getVideoFrame(0, f, true));
    EXPECT_TRUE(sink.read([&] { return sink.ended.empty(); })) << "the picture is not shown yet";
    w->releaseVideoFrame(f);
    DecodedVideoFrame none;
    EXPECT_FALSE(w->getVideoFrame(0, none, true));
    EXPECT_FALSE(w->getVideoFrame(0, none, true));
    EXPECT_EQ(sink.read([&] { return sink.ended; }), std::vector<int32_t>{MediaSample::kVideoData}) << "once";
    // Without a picture pending the end goes out at once; a seek starts over.
    w->seek(0);
    w->endOfInput();
    EXPECT_EQ(sink.read([&] { return sink.ended.size(); }), 2u);
    w->release();
  }
}

TEST_F(Vp6CodecWrapperTest, UndecodableSamplesAreTakenAndGiveNoFrame) {
  Vp6CodecWrapper* w = openAdapter(5);
  ASSERT_NE(w, nullptr);
  const Vp6Clip clip = makeClip(32, 32, std::vector<FrameOptions>(1), 0, true);
  std::vector<uint8_t> p = clip.payloads[0];
  // The alpha offset points past the payload's end.
  std::vector<uint8_t> far = p;
  far[1] = 0x7F;
  EXPECT_FALSE(decode(*w, 5, true, far, 0).valid());
  // Too short for the offset.
  EXPECT_FALSE(decode(*w, 5, true, {0, 0}, 0).valid());
  // An inter frame before any key frame.
  std::vector<uint8_t> inter = p;
  inter[4] |= 0x80;
  EXPECT_FALSE(decode(*w, 5, false, inter, 0).valid());
  // The good one still decodes after them.
  DecodedVideoFrame f = decode(*w, 5, true, p, 0);
  EXPECT_TRUE(f.valid());
  w->releaseVideoFrame(f);
  w->release();
  // Codec 2 is not this adapter's.
  EXPECT_EQ(openAdapter(2), nullptr);
}

}  // namespace
}  // namespace qz::media

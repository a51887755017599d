// A NetStream plays VP6 clips of the test encoder end to end on the virtual
// clock, through the real media player and its VP6 adapter: each picture
// the service presents is the one ffmpeg's vp6f (or vp6a, with its alpha
// plane) decodes for that time, sample for sample.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "media/video/codecs/vp6/Vp6TestEncoder.h"
#include "media/video/decode/MediaPlayer.h"
#include "media/video/decode/YuvFrameHolder.h"
#include "media/video/netstream/NetStreamWorld.h"

namespace qz::media::netstream_test {
namespace {

// Hands the core a real MediaPlayer in place of the FakeEngine that TestHost makes. The base
// bookkeeping is bypassed, so lastEngine stays null and a test here has to poll the service
// instead of waiting on the engine double.
class Vp6EngineHost : public TestHost {
 public:
  CodecWrapper* createEngine(NetStreamCore&) override { return new MediaPlayer(nullptr); }
};

// Calls the service until it reports a picture. The virtual clock stands still meanwhile, so the
// loop waits only for work on other threads; the 20 seconds are wall time, and running out of them
// returns false.
bool presentNext(NetStreamCore& core) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (core.service()) return true;
    std::this_thread::yield();
  }
  return false;
}

// The parameter is the codec number written into the FLV file: 4 for plain VP6, 5 for VP6 with an
// alpha plane.
class NetStreamVp6Test : public ::testing::TestWithParam<int> {};

TEST_P(NetStreamVp6Test, EachPresentedPictureIsFfmpegsPictureOfThatTime) {
  const int codec = GetParam();
  const bool alpha = codec == 5;
  constexpr int kW = 64, kH = 48, kFrames = 8, kPeriod = 100;
  std::vector<std::vector<uint8_t>> payloads;
  std::vector<bool> keys;
  vp6test::Vp6AlphaTestEncoder enc;
  for (int i = 0; i < kFrames; i++) {
    vp6test::FrameOptions o;
    // Pictures 0 and 4 are key frames; the rest are predicted, so an error in one picture can
    // carry on into the next ones.
    o.key = i % 4 == 0;
    o.quantiser = 30;
    o.seed = uint32_t(i + 1);
    vp6test::Vp6AlphaTestEncoder::Frame f =
        enc.encode(vp6test::testPicture(kW, kH, double(i)), vp6test::testAlpha(kW, kH, double(i)), o);
    payloads.push_back(alpha ? vp6test::vp6AlphaPayload(f.colour, f.alpha) : vp6test::vp6Payload(f.colour));
    keys.push_back(o.key);
  }
  qz::test::TestHeap heap;
  VideoFixtures fx;
  const std::vector<uint8_t> file = vp6test::flvFile(payloads, keys, codec, kPeriod);
  fx.write("s.flv", file);
  ASSERT_TRUE(fx.run(std::string("ffmpeg -nostdin -y -loglevel warning -c:v ") + (alpha ? "vp6a" : "vp6f") +
                     " -i " + fx.path("s.flv") + " -f rawvideo -pix_fmt " + (alpha ? "yuva420p " : "yuv420p ") +
                     fx.path("out.yuv")));
  const std::vector<uint8_t> reference = fx.read("out.yuv");
  // Bytes per picture: 64 * 48 = 3072 luma samples, times 3/2 gives 4608 for yuv420p; a full-size
  // alpha plane makes it 5/2, or 7680.
  const size_t each = size_t(kW) * kH * (alpha ? 5 : 3) / 2;
  ASSERT_EQ(reference.size(), each * kFrames);

  Vp6EngineHost host;
  RecordingOwner owner;
  // The core gets plain pointers to host and owner, so both are declared before it and outlive it.
  std::unique_ptr<NetStreamCore> core = NetStreamCore::create(nullptr, &host, nullptr, &owner, nullptr);
  core->appendBytesMode = true;
  core->bufferTimeMs = 100;
  core->applyBufferTime(true);
  core->streamMode = 2;
  core->restartRequested = 1;
  core->clearPlaybackPositions(true);
  for (auto& m : flvMessages(file)) core->queueMessage(std::move(m), true);
  // Marked only after every message is queued, as the input is complete from here on.
  core->playQueue().markEnded();
  host.clock += 40;
  for (int i = 0; i < kFrames; i++) {
    ASSERT_TRUE(presentNext(*core)) << "picture " << i;
    // Catches a skipped or repeated picture: the times must run 0, 100, 200 and so on.
    ASSERT_EQ(core->lastFrameMs, i * kPeriod);
    const DecodedVideoFrame& f = core->currentFrame();
    ASSERT_NE(f.yuvHolder, nullptr);
    const YuvFrameHolder::Planes& p = f.yuvHolder->planes();
    // Same plane order as ffmpeg's raw output, so one pointer can walk the reference straight
    // through.
    const uint8_t* planes[4] = {p.y, p.cb, p.cr, p.alpha};
    const int32_t strides[4] = {p.yStride, p.cbStride, p.crStride, p.alphaStride};
    const int pw[4] = {kW, kW / 2, kW / 2, kW}, ph[4] = {kH, kH / 2, kH / 2, kH};
    const uint8_t* e = reference.data() + size_t(i) * each;
    for (int k = 0; k < (alpha ? 4 : 3); k++) {
      ASSERT_NE(planes[k], nullptr) << "plane " << k;
      // Holder rows are reached through their stride, while the reference rows are packed without
      // gaps.
      for (int y = 0; y < ph[k]; y++)
        for (int x = 0; x < pw[k]; x++, e++)
          ASSERT_EQ(planes[k][y * strides[k] + x], *e) << "picture " << i << " plane " << k << " at " << x << "," << y;
    }
    // QZ_VIDEO_LOOK=folder writes the last picture there as a PNG, for a look.
    if (i == kFrames - 1 && std::getenv("QZ_VIDEO_LOOK")) {
      std::vector<uint8_t> raw;
      for (int k = 0; k < (alpha ? 4 : 3); k++)
        for (int y = 0; y < ph[k]; y++) raw.insert(raw.end(), planes[k] + y * strides[k], planes[k] + y * strides[k] + pw[k]);
      fx.write("last.yuv", raw);
      fx.run(std::string("ffmpeg -v error -y -f rawvideo -pix_fmt ") + (alpha ? "yuva420p" : "yuv420p") +
             " -s 64x48 -i " + fx.path("last.yuv") + " -vf scale=256:192 " + std::getenv("QZ_VIDEO_LOOK") +
             "/netstream_vp6_codec" + std::to_string(codec) + ".png");
    }
    host.clock += kPeriod;
  }
  // Polls that presented nothing must not have asked for a render.
  EXPECT_EQ(owner.renders, kFrames);
  core.reset();
}

INSTANTIATE_TEST_SUITE_P(Codecs, NetStreamVp6Test, ::testing::Values(4, 5),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param == 4 ? "vp6" : "vp6Alpha"; });

}  // namespace
}  // namespace qz::media::netstream_test

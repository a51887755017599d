// A NetStream plays an H.263 clip end to end on the virtual clock: the
// stream's feeder thread hands the messages to the real media player,
// whose decode threads fill the picture queue, and each picture the
// service presents is the one ffprobe times at that moment, with the
// planes ffmpeg decodes from the same file.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "media/video/decode/MediaPlayer.h"
#include "media/video/decode/YuvFrameHolder.h"
#include "media/video/netstream/NetStreamWorld.h"

namespace qz::media::netstream_test {
namespace {

class RealEngineHost : public TestHost {
 public:
  CodecWrapper* createEngine(NetStreamCore&) override {
    ++enginesMade;
    return new MediaPlayer(nullptr);
  }
};

/// Services the stream until it presents a picture, while the decode
/// threads catch up; false when none came within `deadline`.
bool serviceUntilPresented(NetStreamCore& core) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (core.service()) return true;
    std::this_thread::yield();
  }
  return false;
}

TEST(NetStreamDecodeTest, EachPresentedPictureIsTheOneFfmpegDecodesAtThatTime) {
  qz::test::TestHeap heap;
  VideoFixtures fx;
  constexpr int kW = 64, kH = 48;
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -t 1 -c:v flv " + fx.path("e2e.flv")));
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -i " + fx.path("e2e.flv") + " -f rawvideo -pix_fmt yuv420p " +
                     fx.path("e2e.yuv")));
  const std::vector<uint8_t> reference = fx.read("e2e.yuv");
  constexpr size_t kFrameBytes = kW * kH * 3 / 2;
  ASSERT_EQ(reference.size() % kFrameBytes, 0u);
  // The presentation times ffprobe lists, in ms.
  std::vector<int32_t> times;
  for (const std::string& line :
       splitLines(fx.output("ffprobe -v error -select_streams v -show_entries packet=pts_time -of csv=p=0 " +
                            fx.path("e2e.flv")))) {
    times.push_back(int32_t(std::lround(std::stod(line) * 1000)));
  }
  ASSERT_EQ(times.size(), reference.size() / kFrameBytes);

  RealEngineHost host;
  RecordingOwner owner;
  std::unique_ptr<NetStreamCore> core = NetStreamCore::create(nullptr, &host, nullptr, &owner, nullptr);
  core->appendBytesMode = true;
  core->bufferTimeMs = 100;
  core->applyBufferTime(true);
  core->streamMode = 2;
  core->restartRequested = 1;
  core->clearPlaybackPositions(true);
  for (auto& m : flvMessages(fx.read("e2e.flv"))) core->queueMessage(std::move(m), true);
  core->playQueue().markEnded();

  std::vector<int32_t> shown;
  int worst = 0;
  size_t differing = 0;
  auto compare = [&](int a, int b) {
    worst = std::max(worst, std::abs(a - b));
    differing += a != b;
  };
  host.clock += 40;
  for (size_t i = 0; i < times.size(); ++i) {
    ASSERT_TRUE(serviceUntilPresented(*core)) << "picture " << i;
    shown.push_back(core->lastFrameMs);
    // The picture on screen against ffmpeg's decode of the same frame.
    const DecodedVideoFrame& f = core->currentFrame();
    ASSERT_NE(f.yuvHolder, nullptr);
    const YuvFrameHolder::Planes& p = f.yuvHolder->planes();
    const auto at = std::find(times.begin(), times.end(), core->lastFrameMs);
    ASSERT_NE(at, times.end());
    const uint8_t* ref = reference.data() + size_t(at - times.begin()) * kFrameBytes;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) compare(p.y[y * p.yStride + x], ref[y * kW + x]);
    }
    for (int y = 0; y < kH / 2; ++y) {
      for (int x = 0; x < kW / 2; ++x) {
        compare(p.cb[y * p.cbStride + x], ref[kW * kH + y * kW / 2 + x]);
        compare(p.cr[y * p.crStride + x], ref[kW * kH * 5 / 4 + y * kW / 2 + x]);
      }
    }
    host.clock += 100;  // The next picture is due.
  }
  EXPECT_EQ(shown, times);
  // Our inverse transform is the accurate integer one; ffmpeg's differs by a
  // step now and then, and the steps add up over the inter pictures.
  EXPECT_LE(worst, 3);
  EXPECT_LE(double(differing), 0.1 * double(times.size() * kFrameBytes)) << differing << " samples differ";
  EXPECT_EQ(owner.renders, int(times.size()));
  core.reset();
}

// H.264 is not in the media player's lists and this program's video outputs
// have no platform H.264 decoder: on a plain Video (or none) the
// bare interface is used, its open fails, and the play ends.
TEST(NetStreamDecodeTest, AnH264StreamFailsThePlayWithTheMediaPlayersLists) {
  qz::test::TestHeap heap;
  VideoFixtures fx;
  ASSERT_TRUE(fx.run("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 -t 0.5 -c:v libx264 " +
                     fx.path("avc.flv")));
  RealEngineHost host;
  RecordingOwner owner;
  std::unique_ptr<NetStreamCore> core = NetStreamCore::create(nullptr, &host, nullptr, &owner, nullptr);
  core->appendBytesMode = true;
  core->bufferTimeMs = 100;
  core->applyBufferTime(true);
  core->streamMode = 2;
  core->restartRequested = 1;
  for (auto& m : flvMessages(fx.read("avc.flv"))) core->queueMessage(std::move(m), true);
  core->playQueue().markEnded();
  for (int i = 0; i < 3; ++i) {
    host.clock += 40;
    (void)core->service();
  }
  EXPECT_EQ(host.enginesMade, 1);
  EXPECT_EQ(core->engine, nullptr);
  std::vector<std::string> play;
  for (const std::string& e : owner.events) {
    if (e.rfind("NetStream.Play.", 0) == 0) play.push_back(e);
  }
  EXPECT_EQ(play, (std::vector<std::string>{"NetStream.Play.Failed status", "NetStream.Play.Stop status"}));
  core.reset();
}

}  // namespace
}  // namespace qz::media::netstream_test

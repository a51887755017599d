// A Video on the stage shows its stream's pictures: a feed stand-in hands
// it the pictures our H.263 decoder makes of a clip ffmpeg encodes, and
// the stage's frame, drawn by the CPU and by the GL renderer, holds each
// picture where the Video is, as ffmpeg's own RGB decode of it within the
// colour conversion's tolerance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FeedDouble.h"
#include "apilib_classes.h"
#include "display/api/StageLayerContent.h"
#include "display/api/StageWorld.h"
#include "display/list/MainStage.h"
#include "display/render/GpuTreePaint.h"
#include "media/video/VideoFixtures.h"
#include "media/video/codecs/h263/H263Decoder.h"
#include "media/video/codecs/h263/internal/H263Engine.h"
#include "media/video/containers/FlvReader.h"
#include "render/gl/RendererStage.h"
#include "support/player/PlayerVm.h"
#include "support/render/RasterTestSupport.h"
#include "vm/core/ValueConversions.h"

namespace qz::test {
namespace {

using media::H263Decoder;
using media::VideoFixtures;
using Frame = std::vector<uint32_t>;  // 0xAARRGGBB, top row first

constexpr int32_t kStageW = 120, kStageH = 90;
constexpr int32_t kVx = 8, kVy = 6, kVw = 64, kVh = 48;  // the Video on the stage, pixels
constexpr int kPictures = 4;

struct TableHold {
  TableHold() { media::H263DequantTable::acquire(); }
  ~TableHold() { media::H263DequantTable::release(); }
};

// The clip: ffmpeg's H.263 of a moving test card, our decode of every
// picture, and ffmpeg's RGB decode of the same pictures (its 4:2:0 decode
// with each chroma sample taken for the pixels that share it, converted by
// swscale: the conversion the Video's surface makes, sample by sample).
struct Clip {
  Clip() {
    const std::string size = std::to_string(kVw) + "x" + std::to_string(kVh);
    if (!fx.run("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=10 -frames:v " +
                std::to_string(kPictures) + " -an -c:v flv -q:v 3 " + fx.path("clip.flv")) ||
        !fx.run("ffmpeg -v error -y -i " + fx.path("clip.flv") + " -f rawvideo -pix_fmt yuv420p " + fx.path("ref.yuv")))
      return;
    const std::vector<uint8_t> yuv = fx.read("ref.yuv");
    const int32_t cw = (kVw + 1) / 2, ch = (kVh + 1) / 2;
    const size_t frameBytes = size_t(kVw) * kVh + 2 * size_t(cw) * ch;
    if (yuv.size() != frameBytes * kPictures) {
      ADD_FAILURE() << "ffmpeg decoded " << yuv.size() << " bytes";
      return;
    }
    std::vector<uint8_t> full;
    for (int n = 0; n < kPictures; n++) {
      const uint8_t* f = yuv.data() + n * frameBytes;
      full.insert(full.end(), f, f + size_t(kVw) * kVh);
      for (const uint8_t* plane : {f + size_t(kVw) * kVh, f + size_t(kVw) * kVh + size_t(cw) * ch})
        for (int32_t y = 0; y < kVh; y++)
          for (int32_t x = 0; x < kVw; x++) full.push_back(plane[size_t(y / 2) * cw + x / 2]);
    }
    fx.write("full.yuv", full);
    if (!fx.run("ffmpeg -v error -y -f rawvideo -pix_fmt yuv444p -s " + size + " -i " + fx.path("full.yuv") +
                " -f rawvideo -pix_fmt bgra " + fx.path("ref.bgra")))
      return;
    const std::vector<uint8_t> bgra = fx.read("ref.bgra");
    for (int n = 0; n < kPictures; n++) {
      Frame f(size_t(kVw) * kVh);
      for (size_t i = 0; i < f.size(); i++) {
        const uint8_t* p = &bgra[(size_t(n) * f.size() + i) * 4];
        f[i] = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
      }
      reference.push_back(std::move(f));
    }
    // The tags' payloads, each after its one byte of frame type and codec.
    media::AppendedByteQueue q;
    media::FlvReader reader(&q);
    const std::vector<uint8_t> file = fx.read("clip.flv");
    q.append(file.data(), file.size());
    bool enough = false, isFlv = false;
    reader.probe(enough, isFlv);
    while (std::unique_ptr<media::RtmpMessage> m = reader.nextTag())
      if (m->type() == 9 && m->dataSize() > 1) payloads.emplace_back(m->payload() + 1, m->payload() + m->dataSize());
  }
  bool ready() const { return reference.size() == kPictures && payloads.size() == kPictures; }

  VideoFixtures fx;
  std::vector<Frame> reference;
  std::vector<std::vector<uint8_t>> payloads;
};

// Our decoder over the clip's pictures, each presented by the feed in turn.
struct Decoder {
  Decoder() : d(H263Decoder::create(kVw, kVh)) {
    if (d) (void)d->setOption({H263Decoder::kOptionDeblocking, H263Decoder::kDeblockNever});
  }
  ~Decoder() {
    if (d) H263Decoder::destroy(d);
  }
  bool present(const Clip& clip, int n, FeedDouble& feed) {
    if (!d || d->decode(clip.payloads[size_t(n)].data(), int32_t(clip.payloads[size_t(n)].size())) != media::kH263Ok)
      return false;
    feed.present(d->planes(), kVw, kVh);
    return true;
  }
  TableHold hold;
  H263Decoder* d;
};

int channelDifference(uint32_t a, uint32_t b) {
  int d = 0;
  for (int s : {16, 8, 0}) d = std::max(d, std::abs(int(a >> s & 255) - int(b >> s & 255)));
  return d;
}

// The Video's rectangle of a stage frame.
Frame videoArea(const Frame& stage) {
  Frame out;
  for (int32_t y = kVy; y < kVy + kVh; y++)
    out.insert(out.end(), stage.begin() + (size_t(y) * kStageW + kVx), stage.begin() + (size_t(y) * kStageW + kVx + kVw));
  return out;
}

// The worst channel difference of the Video's area from picture `want`.
int worstAgainst(const Frame& area, const Frame& want) {
  int worst = 0;
  for (size_t i = 0; i < area.size(); i++) worst = std::max(worst, channelDifference(area[i], want[i]));
  return worst;
}

// Our decoder's samples differ from ffmpeg's by at most 2 (the inverse
// transforms differ, as the decoder's own tests show), a few steps of RGB
// through the matrix (3 at most on this clip); the conversions themselves
// agree within 1.
constexpr int kTolerance = 4;

// A stage with a 64 x 48 Video at (8, 6) attached to stream 0.
struct VideoStage {
  VideoStage() : w(stageLayerContent(30), kStageW, kStageH) {
    w.tick();
    inPlayer(w.world.player(), [&] {
      streams.sources[0] = w.make(abc_apilib::kClass_Point);
      video = w.make(abc_apilib::kClass_Video, {intToValue(kVw), intToValue(kVh)});
      w.set(video, "x", intToValue(kVx));
      w.set(video, "y", intToValue(kVy));
      w.call(w.object(w.stage->stageNode()), "addChild", {video});
      w.call(video, "attachNetStream", {streams.sources[0]});
    });
  }
  FeedDouble& feed() { return streams.feeds[0]; }
  void frame() { w.world.run(1, 100); }

  StageWorld w;
  FeedStreams streams;
  ScriptValue video = kNullObjectValue;
  CollectorRoot holdVideo{w.world.player().collector(), &video, sizeof video};
  CollectorRoot holdSources{w.world.player().collector(), streams.sources, sizeof streams.sources};
};

// The CPU frame: nothing of the stream before its first picture, then each
// picture presented, in place and at its size; clear() takes it away.
TEST(VideoFrameTest, TheStagesFrameShowsEachPictureTheStreamPresents) {
  Clip clip;
  ASSERT_TRUE(clip.ready());
  VideoStage s;
  s.frame();
  const Frame before = videoArea(s.w.pixels);
  EXPECT_GT(worstAgainst(before, clip.reference[0]), 60) << "no picture yet";
  Decoder decoder;
  for (int n = 0; n < kPictures; n++) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(decoder.present(clip, n, s.feed()));
    s.frame();
    const Frame area = videoArea(s.w.pixels);
    EXPECT_LE(worstAgainst(area, clip.reference[size_t(n)]), kTolerance);
    if (n > 0) {
      EXPECT_GT(worstAgainst(area, clip.reference[size_t(n - 1)]), 3 * kTolerance) << "a new picture";
    }
    if (n == kPictures - 1) rastertest::writeSideBySidePng(area, clip.reference[size_t(n)], kVw, kVh, "video_cpu_vs_ffmpeg");
  }
  // Just outside the Video the stage's own content shows.
  EXPECT_EQ(s.w.at(kVx + kVw + 2, kVy + 10), 0xFFFFFFFFu);
  EXPECT_EQ(s.w.at(kVx + 5, kVy + kVh + 2), 0xFFFFFFFFu);
  inPlayer(s.w.world.player(), [&] { s.w.call(s.video, "clear"); });
  s.frame();
  EXPECT_EQ(videoArea(s.w.pixels), before);
  EXPECT_EQ(s.feed().releases, 1);
}

// Detaching the stream takes its picture off the Video; attaching it again
// shows the picture it still has.
TEST(VideoFrameTest, DetachingTheStreamTakesItsPictureAway) {
  Clip clip;
  ASSERT_TRUE(clip.ready());
  VideoStage s;
  s.frame();
  const Frame before = videoArea(s.w.pixels);
  Decoder decoder;
  ASSERT_TRUE(decoder.present(clip, 0, s.feed()));
  s.frame();
  EXPECT_LE(worstAgainst(videoArea(s.w.pixels), clip.reference[0]), kTolerance);
  inPlayer(s.w.world.player(), [&] { s.w.call(s.video, "attachNetStream", {kNullObjectValue}); });
  s.frame();
  EXPECT_EQ(videoArea(s.w.pixels), before);
  inPlayer(s.w.world.player(), [&] { s.w.call(s.video, "attachNetStream", {s.streams.sources[0]}); });
  s.frame();
  EXPECT_LE(worstAgainst(videoArea(s.w.pixels), clip.reference[0]), kTolerance);
}

// The player in the background pauses its Videos with its streams: a
// picture the source presents meanwhile is not taken, so the stage drawn
// then (as a host redraws a window) still shows the picture of the pause;
// back in the foreground the Video shows its source's picture again.
TEST(VideoFrameTest, AVideoPausesWithThePlayersStreamsInTheBackground) {
  Clip clip;
  ASSERT_TRUE(clip.ready());
  VideoStage s;
  Player& player = s.w.world.player();
  s.frame();
  Decoder decoder;
  ASSERT_TRUE(decoder.present(clip, 0, s.feed()));
  s.frame();
  EXPECT_LE(worstAgainst(videoArea(s.w.pixels), clip.reference[0]), kTolerance);
  auto drawNow = [&] {
    inPlayer(player, [&] {
      s.w.stage->invalidateAll();
      s.w.stage->render(player);
    });
  };
  player.onPlayerEvent(Player::kEventBackground);
  ASSERT_TRUE(player.isPaused());
  ASSERT_TRUE(decoder.present(clip, 1, s.feed()));
  drawNow();
  EXPECT_LE(worstAgainst(videoArea(s.w.pixels), clip.reference[0]), kTolerance) << "the picture of the pause";
  player.onPlayerEvent(Player::kEventForeground);
  ASSERT_FALSE(player.isPaused());
  s.frame();
  EXPECT_LE(worstAgainst(videoArea(s.w.pixels), clip.reference[1]), kTolerance) << "the source's picture again";
  // Off screen and back the same way.
  player.onPlayerEvent(Player::kEventOffScreen);
  ASSERT_TRUE(decoder.present(clip, 2, s.feed()));
  drawNow();
  EXPECT_LE(worstAgainst(videoArea(s.w.pixels), clip.reference[1]), kTolerance);
  player.onPlayerEvent(Player::kEventOnScreen);
  drawNow();
  EXPECT_LE(worstAgainst(videoArea(s.w.pixels), clip.reference[2]), kTolerance);
}

// The GL renderer draws the same stage: the Video through the CPU's paint
// of it, so its pictures show as on the CPU.
class VideoGpuFrameTest : public gl::rtest::RendererWorld {
 protected:
  void SetUp() override { openWorld(kStageW, kStageH); }
  void TearDown() override { closeWorld(); }
  Frame gpuFrame(VideoStage& s) {
    Frame out;
    inPlayer(s.w.world.player(), [&] {
      EXPECT_EQ(drawGpuStageFrame(s.w.stage->playerStage(), s.w.stage->tree(), *renderer, frame.get(), true), GpuFrameResult::kDrawn);
      out = framePixels(kStageW, kStageH);
    });
    return out;
  }
};

TEST_F(VideoGpuFrameTest, TheGlFrameShowsEachPictureTheStreamPresents) {
  if (!worldReady()) return;
  Clip clip;
  ASSERT_TRUE(clip.ready());
  VideoStage s;
  s.frame();
  Decoder decoder;
  for (int n = 0; n < kPictures; n++) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(decoder.present(clip, n, s.feed()));
    s.frame();
    const Frame area = videoArea(gpuFrame(s));
    EXPECT_LE(worstAgainst(area, clip.reference[size_t(n)]), kTolerance);
    if (n == kPictures - 1) rastertest::writeSideBySidePng(area, clip.reference[size_t(n)], kVw, kVh, "video_gl_vs_ffmpeg");
  }
}

}  // namespace
}  // namespace qz::test

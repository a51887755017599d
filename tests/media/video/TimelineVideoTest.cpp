// Video a SWF timeline carries, end to end: clips ffmpeg encodes as FLV
// (Sorenson H.263, screen video 1 and 2) become DefineVideoStream and
// VideoFrame tags of a movie that places the video and moves it to the
// frame's ratio on every frame; each frame the stage shows is drawn by the
// CPU paint and by the GL renderer and compared with ffmpeg's decode of the
// same clip in RGB, also after seeks back and forth to frames that are not
// key frames. The pictures are written as PNG (ours, GL's, ffmpeg's).

#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "display/list/DisplayList.h"
#include "display/render/GpuTreePaint.h"
#include "display/render/StageTreeNodes.h"
#include "display/swf/TimelineVideo.h"
#include "media/video/VideoFixtures.h"
#include "media/video/codecs/vp6/Vp6TestEncoder.h"
#include "media/video/decode/H263VideoDecoder.h"
#include "media/video/decode/ScreenVideoNodeDecoder.h"
#include "memory/platform/CategoryLog.h"
#include "render/driver/PlayerStage.h"
#include "render/gl/GlRenderer.h"
#include "render/gl/video/GlVideoNodeTextures.h"
#include "render/gl/RendererStage.h"
#include "render/raster/CpuBitmapSurface.h"
#include "support/memory/TestGC.h"
#include "support/render/RasterTestSupport.h"
#include "support/swf/GpuStageScene.h"
#include "support/swf/StageScene.h"
#include "support/swf/SwfBuilder.h"
#include "support/media/VideoClipReference.h"

namespace qz::media {
namespace {

using Frame = std::vector<uint32_t>;  // 0xAARRGGBB, top row first
constexpr int32_t kW = test::StageScene::kW, kH = test::StageScene::kH;
// Where the video is placed, stage pixels.
constexpr int32_t kX = 12, kY = 10;
// The CPU's tables hold luma to 16..235 and chroma to 16..240: a sample
// beyond them shows the clamped value's colour.
constexpr int kClampTolerance = 10;

struct Clip {
  const char* name;
  const char* encoder;  // ffmpeg's encoder and its options
  uint8_t codec;
  int width, height, frames;
  int tolerance;  // worst channel difference against ffmpeg's RGB
  bool interFrames;  // key frames at 0, 5 and 10 only
};

using ClipData = test::VideoClipReference;

// VP6 comes from the VP6 test encoder (no encoder of ffmpeg's writes it): key frames at 0, 5 and 10, the
// frame tags without the FLV payload's adjustment byte.
bool makeVp6Clip(const VideoFixtures& fx, const Clip& c, ClipData& out) {
  std::vector<std::vector<uint8_t>> payloads;
  std::vector<bool> keys;
  media::vp6test::Vp6TestEncoder enc;
  for (int i = 0; i < c.frames; i++) {
    media::vp6test::FrameOptions o;
    o.key = i % 5 == 0;
    o.quantiser = 50;
    o.seed = uint32_t(i + 1);
    // The encoder's picture squeezed well into the video range (the CPU's tables clamp outside it, and coding
    // moves samples a little).
    media::vp6test::Picture p = media::vp6test::testPicture(c.width, c.height, i);
    for (auto* plane : {&p.y, &p.u, &p.v})
      for (uint8_t& v : *plane) v = uint8_t(40 + v * 176 / 255);
    payloads.push_back(media::vp6test::vp6Payload(enc.encode(p, o)));
    keys.push_back(o.key);
  }
  fx.write("clip.flv", media::vp6test::flvFile(payloads, keys, c.codec, 100));
  out.width = c.width, out.height = c.height;
  if (!test::decodeClipReference(fx.path(""), fx.path("clip.flv"), c.codec, c.frames, out)) return false;
  for (test::FlvVideoTag& t : out.tags)
    if (!t.payload.empty()) t.payload.erase(t.payload.begin());
  return true;
}

bool makeClip(const VideoFixtures& fx, const Clip& c, ClipData& out) {
  const bool made = c.codec == 4 ? makeVp6Clip(fx, c, out)
                                 : test::encodeVideoClip(fx.path(""), c.encoder, c.codec, c.width, c.height, c.frames, out);
  if (!made) ADD_FAILURE() << out.error;
  return made;
}

void buildMovie(test::SwfBuilder& swf, const Clip& c, const ClipData& d) {
  test::addTimelineVideo(swf.tags, d, c.codec, kX, kY);
}

// Worst channel differences of the video's rectangle in `frame` against
// ffmpeg's frame k: where the picture's samples lie inside the video range,
// and outside it (the CPU's tables clamp such a sample, swscale does not).
struct Worst {
  int inside = 0, outside = 0;
};
Worst worstAgainst(const Frame& frame, const ClipData& d, size_t k) {
  Worst worst;
  d.worstAgainst(frame.data(), kW, kX, kY, k, worst.inside, worst.outside);
  return worst;
}

// The same between two frames of the stage, leaving out the picture's samples outside the video range.
int worstBetween(const Frame& a, const Frame& b, const ClipData& d, size_t k) {
  int worst = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      if (x >= kX && x < kX + d.width && y >= kY && y < kY + d.height && d.outsideRange(k, x - kX, y - kY)) continue;
      const size_t i = size_t(y) * kW + x;
      for (int s : {16, 8, 0}) worst = std::max(worst, std::abs(int(a[i] >> s & 255) - int(b[i] >> s & 255)));
    }
  return worst;
}

// Ours, GL's and ffmpeg's pictures side by side.
void writeSideBySide(const Frame& cpu, const Frame& gpu, const ClipData& d, size_t k, const std::string& name) {
  auto s = CpuBitmapSurface::create(kW * 3 + 4, kH, kPixelOpaque32);
  s->fill(0xFFFF00FFu);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      s->row32(y)[x] = cpu[size_t(y) * kW + x] | 0xFF000000u;
      s->row32(y)[x + kW + 2] = gpu.empty() ? 0xFF000000u : gpu[size_t(y) * kW + x] | 0xFF000000u;
      s->row32(y)[x + 2 * kW + 4] = test::StageScene::kBackground;
    }
  const uint8_t* ref = d.rgbFrame(k);
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x) {
      const uint8_t* r = ref + (size_t(y) * d.width + x) * 3;
      s->row32(kY + y)[2 * kW + 4 + kX + x] = 0xFF000000u | uint32_t(r[0]) << 16 | uint32_t(r[1]) << 8 | r[2];
    }
  rastertest::writePng(*s, "timeline_video_" + name);
}

// The same movie on a display list of its own, drawn by the GPU painter at the stage's size.
class GpuScene : public test::GpuStageScene {
 public:
  GpuScene(GC* gc, test::SwfBuilder& swf) : GpuStageScene(gc, swf, 1) {}
};

class TimelineVideoTest : public gl::rtest::RendererWorld, public testing::WithParamInterface<Clip> {
 protected:
  void SetUp() override {
    installTimelineVideoDecoders();
    gc_ = std::make_unique<test::TestGC>();
    openWorld(kW, kH);
  }
  void TearDown() override {
    closeWorld();
    gc_.reset();
  }
  GC* gc() const { return gc_->gc(); }
  Frame gpuFrame(GpuScene& scene) {
    EXPECT_EQ(scene.frame(*renderer, *frame), GpuFrameResult::kDrawn);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return framePixels(kW, kH);
  }
  static NodeTimeline& movieOf(test::StageScene& scene) { return *static_cast<NodeTimeline*>(scene.root()->timeline()); }

  std::unique_ptr<test::TestGC> gc_;
};

TEST_P(TimelineVideoTest, EveryFrameEqualsFfmpegsDecodeOnBothRenderers) {
  const Clip& c = GetParam();
  VideoFixtures fx;
  ClipData d;
  ASSERT_TRUE(makeClip(fx, c, d));
  // The screen-video key frames found from a packet's blocks are those ffmpeg's encoder marked.
  if (c.codec == 3 || c.codec == 6) {
    for (size_t k = 0; k < d.tags.size(); ++k) {
      const std::vector<uint8_t>& p = d.tags[k].payload;
      EXPECT_EQ(ScreenVideoNodeDecoder::packetIsKeyFrame(p.data(), int32_t(p.size()), c.codec), d.tags[k].key()) << k;
    }
  }
  test::SwfBuilder swf(10, false);
  buildMovie(swf, c, d);
  test::StageScene cpu(gc(), swf);
  std::unique_ptr<GpuScene> gpu = worldReady() ? std::make_unique<GpuScene>(gc(), swf) : nullptr;
  for (int k = 0; k < c.frames; ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    if (k > 0) {
      cpu.advance();
      if (gpu) gpu->advance();
    }
    cpu.frame();
    const Frame ours = cpu.pixels;
    const Worst cpuWorst = worstAgainst(ours, d, size_t(k));
    EXPECT_LE(cpuWorst.inside, c.tolerance);
    EXPECT_LE(cpuWorst.outside, kClampTolerance);
    Frame onGpu;
    if (gpu) {
      onGpu = gpuFrame(*gpu);
      const Worst gpuWorst = worstAgainst(onGpu, d, size_t(k));
      EXPECT_LE(gpuWorst.inside, c.tolerance);
      EXPECT_LE(gpuWorst.outside, c.tolerance);
      // The renderers convert with their own arithmetic, the CPU by tables, the GPU in floats.
      EXPECT_LE(worstBetween(ours, onGpu, d, size_t(k)), c.tolerance);
    }
    if (k == 0 || k == c.frames - 1 || k == 7)
      writeSideBySide(ours, onGpu, d, size_t(k), std::string(c.name) + "_" + std::to_string(k));
  }
  if (gpu && c.codec == 2) {
    // One texture for the video, its planes written once a picture: a frame drawn again writes nothing.
    const uint64_t writes = renderer->videoNodeTextures().writes();
    EXPECT_EQ(writes, uint64_t(c.frames));
    (void)gpuFrame(*gpu);
    EXPECT_EQ(renderer->videoNodeTextures().writes(), writes);
    EXPECT_EQ(renderer->videoNodeTextures().size(), 1u);
  }
}

TEST_P(TimelineVideoTest, SeeksToFramesThatAreNotKeyFramesDecodeFromTheKeyFrameBefore) {
  const Clip& c = GetParam();
  VideoFixtures fx;
  ClipData d;
  ASSERT_TRUE(makeClip(fx, c, d));
  // The clip's key frames are 0, 5 and 10: 8 and 3 are not, and 8 is reached backwards from 11.
  if (c.interFrames) {
    ASSERT_TRUE(d.tags[5].key());
    ASSERT_FALSE(d.tags[8].key());
    ASSERT_FALSE(d.tags[3].key());
  }
  test::SwfBuilder swf(10, false);
  buildMovie(swf, c, d);
  test::StageScene cpu(gc(), swf);
  std::unique_ptr<GpuScene> gpu = worldReady() ? std::make_unique<GpuScene>(gc(), swf) : nullptr;
  for (int target : {8, 11, 8, 3, 4, 9}) {
    SCOPED_TRACE("gotoAndStop " + std::to_string(target));
    movieOf(cpu).gotoAndStop(target);
    cpu.frame();
    const Worst cpuWorst = worstAgainst(cpu.pixels, d, size_t(target));
    EXPECT_LE(cpuWorst.inside, c.tolerance);
    EXPECT_LE(cpuWorst.outside, kClampTolerance);
    if (gpu) {
      gpu->movie().gotoAndStop(target);
      const Frame onGpu = gpuFrame(*gpu);
      const Worst gpuWorst = worstAgainst(onGpu, d, size_t(target));
      EXPECT_LE(std::max(gpuWorst.inside, gpuWorst.outside), c.tolerance);
      if (target == 8) writeSideBySide(cpu.pixels, onGpu, d, size_t(target), std::string(c.name) + "_seek8");
    }
  }
}

// Scaled by 1.5 (a timeline video is not smoothed: the stream's smoothing
// bit is not kept), both renderers show each texel where the other does:
// the video's inside (a pixel in from its edges, where coverage differs)
// agrees within the two conversions' tolerances together, samples the CPU
// clamps aside.
TEST_P(TimelineVideoTest, AScaledVideoShowsTheSameTexelsOnBothRenderers) {
  const Clip& c = GetParam();
  if (!worldReady()) GTEST_SKIP() << "no GL here";
  VideoFixtures fx;
  ClipData d;
  ASSERT_TRUE(makeClip(fx, c, d));
  std::vector<std::vector<uint8_t>> payloads;
  for (const test::FlvVideoTag& t : d.tags) payloads.push_back(t.payload);
  test::SwfBuilder swf(10, false);
  swf::Matrix m = swf::Matrix::translate(kX * 20, kY * 20);
  m.hasScale = true;
  m.scaleX = m.scaleY = 0x18000;
  test::timelineVideo(swf.tags, 1, payloads, uint16_t(c.width), uint16_t(c.height), 0x03, c.codec, m);
  test::StageScene cpu(gc(), swf);
  GpuScene gpu(gc(), swf);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    if (k > 0) cpu.advance(), gpu.advance();
    cpu.frame();
    const Frame onGpu = gpuFrame(gpu);
    int worst = 0;
    const int w = c.width * 3 / 2, h = c.height * 3 / 2;
    for (int y = kY + 1; y < kY + h - 1; ++y)
      for (int x = kX + 1; x < kX + w - 1; ++x) {
        // The texel a pixel's centre falls on.
        const int tx = int((x - kX + 0.5) / 1.5), ty = int((y - kY + 0.5) / 1.5);
        if (d.outsideRange(size_t(k), tx, ty)) continue;
        const size_t i = size_t(y) * kW + x;
        for (int s : {16, 8, 0})
          worst = std::max(worst, std::abs(int(cpu.pixels[i] >> s & 255) - int(onGpu[i] >> s & 255)));
      }
    EXPECT_LE(worst, 2 * c.tolerance);
    if (k == 2) writeSideBySide(cpu.pixels, onGpu, d, size_t(k), std::string(c.name) + "_scaled");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, TimelineVideoTest,
    testing::Values(
        // Key frames every 5; the renderers' conversions differ from ffmpeg's
        // by their rounding, and by a step where they clamp a sample outside
        // the video range that swscale does not.
        Clip{"H263", "-c:v flv -g 5", 2, 64, 48, 12, 4, true},
        // VP6 of the test encoder, key frames every 5; the same conversions.
        Clip{"VP6", nullptr, 4, 64, 48, 12, 4, true},
        // Screen video is lossless RGB: exact. Every picture of the first
        // codec is a key frame; the second's 15-bit colours are widened by
        // a shift where ffmpeg also copies their top bits below.
        Clip{"ScreenVideo", "-c:v flashsv", 3, 96, 64, 12, 0, false},
        Clip{"ScreenVideo2", "-c:v flashsv2 -g 5", 6, 96, 64, 12, 7, true}),
    [](const testing::TestParamInfo<Clip>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qz::media

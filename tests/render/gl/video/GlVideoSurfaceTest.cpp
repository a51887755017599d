// The GL video surface through a stage video in rendering modes 3 and 4,
// against the CPU frame of mode 1 (the CPU conversion is the reference):
// synthetic YUV pictures of several sizes, odd ones too, in BT.601 and
// BT.709 at video and full range, drawn at their own size, compared pixel
// by pixel within two levels a channel (the GPU's float conversion against
// the CPU's 16.16 tables, chroma centred on 0.5 against 128/255), a few
// pixels also against python converting with the standard matrices; a
// lost context, a context made in the place of another, the 24-frame
// ring, the geometry (clipping at the view's edge, zoom and pan, insets,
// order), the picture taken back, and the fallback without GL; the ring of
// buffers decoders acquire, present, release, purge and resize.

#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../RendererStage.h"
#include "platform/avfoundation/MoviePlayer.h"
#include "render/bitmap/PythonRef.h"
#include "render/driver/DisplayContext.h"
#include "render/driver/PlayerStage.h"
#include "render/driver/VideoSurface.h"
#include "render/gl/GlDirectDisplayContext.h"
#include "render/gl/GlGpuDisplayContext.h"
#include "render/gl/video/GlVideoSurface.h"
#include "render/raster/CpuBitmapSurface.h"
#include "support/media/ServedClips.h"
#include "support/render/RasterTestSupport.h"
#include "support/render/TestStageTree.h"

namespace qz::gl {
namespace {

constexpr int32_t kW = 96, kH = 72;
constexpr uint32_t kBackground = 0xFFF0F0E0u;
constexpr int kTolerance = 2;

// Smooth ramps in luma, chroma that also changes sharply from one pair to
// the next (a sample taken from the wrong pair shows), planes rounded up.
struct Picture {
  int32_t w, h, cw, ch;
  std::vector<uint8_t> y, u, v;
  VideoMatrix matrix = VideoMatrix::Bt601;
  bool full = true;
  Picture(int32_t width, int32_t height, int32_t seed) : w(width), h(height), cw((w + 1) / 2), ch((h + 1) / 2) {
    for (int32_t r = 0; r < h; r++)
      for (int32_t c = 0; c < w; c++) y.push_back(uint8_t(20 + (3 * c + 2 * r + 40 * seed) % 216));
    for (int32_t r = 0; r < ch; r++)
      for (int32_t c = 0; c < cw; c++) {
        u.push_back(uint8_t((c + r) % 3 == 0 ? 70 + 4 * r : 180 - 3 * c));
        v.push_back(uint8_t((c * 7 + r * 5 + seed * 11) % 160 + 48));
      }
  }
  VideoPicture record() const {
    VideoPicture p;
    p.planes = YuvPlanes{y.data(), u.data(), v.data(), w, cw};
    p.width = w, p.height = h, p.matrix = matrix, p.fullRange = full;
    return p;
  }
  uint8_t Y(int32_t x, int32_t r) const { return y[size_t(r * w + x)]; }
  uint8_t U(int32_t x, int32_t r) const { return u[size_t((r / 2) * cw + x / 2)]; }
  uint8_t V(int32_t x, int32_t r) const { return v[size_t((r / 2) * cw + x / 2)]; }
};

using Frame = std::vector<uint32_t>;  // 0xAARRGGBB, top row first

int channelDifference(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int sh = 0; sh < 32; sh += 8) worst = std::max(worst, std::abs(int((a >> sh) & 255) - int((b >> sh) & 255)));
  return worst;
}

struct Comparison {
  int worst = 0;
  int over = 0;  // pixels beyond the tolerance
};

Comparison compare(const Frame& a, const Frame& b) {
  Comparison c;
  for (size_t i = 0; i < a.size(); i++) {
    const int d = channelDifference(a[i], b[i]);
    c.worst = std::max(c.worst, d);
    c.over += d > kTolerance;
  }
  return c;
}

void writeSideBySide(const Frame& cpu, const Frame& gpu, const std::string& name) {
  auto both = CpuBitmapSurface::create(kW * 2 + 4, kH, kPixelOpaque32);
  both->fill(0xFF000000u);
  for (int32_t y = 0; y < kH; y++)
    for (int32_t x = 0; x < kW; x++) {
      both->row32(y)[x] = cpu[size_t(y * kW + x)] | 0xFF000000u;
      both->row32(y)[x + kW + 4] = gpu[size_t(y * kW + x)] | 0xFF000000u;
    }
  EXPECT_FALSE(rastertest::writePng(*both, name).empty());
}

uint32_t premultiplied(uint32_t argb) {
  const uint32_t a = argb >> 24;
  uint32_t out = a << 24;
  for (int sh = 0; sh < 24; sh += 8) out |= (((argb >> sh) & 255) * a + 127) / 255 << sh;
  return out;
}

// Premultiplied `top` over `below`.
uint32_t over(uint32_t top, uint32_t below) {
  const uint32_t a = top >> 24;
  uint32_t out = 0;
  for (int sh = 0; sh < 32; sh += 8)
    out |= std::min(255u, ((top >> sh) & 255) + (((below >> sh) & 255) * (255 - a) + 127) / 255) << sh;
  return out;
}

// The player's full-screen source rectangle, as the main stage's host answers it.
struct SourceRectHost final : DisplayContextHost {
  explicit SourceRectHost(const SRECT& r) : rect(r) {}
  bool fullScreenSourceRect(SRECT& out) override { return out = rect, true; }
  SRECT rect;
};

// A view whose display-list renderer draws the stage (mode 3's).
struct RendererView final : BufferStageView {
  using BufferStageView::BufferStageView;
  bool rendersDisplayList() override { return true; }
};

// Mode 1: the stage and its display context painting into a buffer.
struct CpuStage {
  CpuStage(int32_t w = kW, int32_t h = kH, DisplayContextHost* host = nullptr, bool renderer = false)
      : pixels(size_t(w) * h, 0xDEADBEEF) {
    stage.setTree(&tree);
    const PresentBuffer out{pixels.data(), w, h, w};
    std::unique_ptr<StageView> view;
    if (renderer)
      view = std::make_unique<RendererView>(out);
    else
      view = std::make_unique<BufferStageView>(out);
    context = std::make_unique<DisplayContext>(&stage, std::move(view), host);
    stage.updateViewMatrix(SRECT{0, w * 20, 0, h * 20}, SRECT{0, w, 0, h}, 2, 0);
    stage.backgroundColor = kBackground;
  }
  Frame render() {
    context->renderFrame();
    return pixels;
  }
  std::vector<uint32_t> pixels;
  rastertest::TestStageTree tree;
  PlayerStage stage;
  std::unique_ptr<DisplayContext> context;
};

// The headless drawable of a stage with the CPU frames' background.
struct VideoStage final : rtest::RendererStage {
  using RendererStage::RendererStage;
  uint32_t stageBackground() override { return kBackground & 0xFFFFFFu; }
};

// The stage's display context for the StageVideo pass of a GL mode (its
// own CPU paint is not used), and the GL display context of the mode.
class GlModes : public ::testing::Test {
 protected:
  void open(int32_t mode) {
    close();
    mode_ = mode;
    owner = std::make_unique<VideoStage>(mode == 4 ? 3 : 2, kW, kH);
    if (!owner->context) GTEST_SKIP() << "no EGL display with an OpenGL ES context here";
    std::string log;
    display = openGlDisplayContext(mode, owner.get(), kW, kH, log);
    ASSERT_NE(display, nullptr) << log;
    stage = std::make_unique<CpuStage>();
  }
  void close() {
    if (stage) stage->context->releaseStageVideos();
    stage.reset();
    display.reset();
    owner.reset();
  }
  void TearDown() override { close(); }
  bool ready() const { return !IsSkipped() && !HasFatalFailure(); }

  /// A stage video showing a GL surface; the surface stays the entry's.
  GlVideoSurface* addVideo(const SRECT& viewport) {
    std::unique_ptr<GlVideoSurface> s = display->createVideoSurface();
    GlVideoSurface* raw = s.get();
    stage->context->addStageVideo(std::move(s), viewport);
    return raw;
  }
  /// The StageVideo pass, then the mode's frame (background, planes) presented.
  Frame frame() {
    stage->context->updateStageVideoFrames();
    if (mode_ == 3) {
      auto* gpu = static_cast<GlGpuDisplayContext*>(display.get());
      EXPECT_TRUE(gpu->beginFrame());
      GlDisplayListRenderer* r = gpu->renderer();
      EXPECT_NE(r, nullptr);
      if (!r) return {};
      const SRECT all{0, kW, 0, kH};
      EXPECT_TRUE(r->beginRenderRects(gpu->backBuffer(), &all, 1, gpu->frameClearColour(kBackground)));
      for (const Overlay& o : overlays) r->fillRect(o.rect, o.argb);
      r->endRender();
      gpu->afterRender();
    } else {
      // The CPU's raster: the background, holes where the planes show.
      auto* direct = static_cast<GlDirectDisplayContext*>(display.get());
      const std::vector<GlRect> holes = display->planeAreas();
      GlDirectBackBuffer* back = direct->backBuffer();
      const SRECT all{0, kW, 0, kH};
      EXPECT_TRUE(back->lock(&all));
      for (int32_t y = 0; y < kH; y++)
        for (int32_t x = 0; x < kW; x++) {
          const bool hole = std::any_of(holes.begin(), holes.end(), [&](const GlRect& r) {
            return x >= r.xmin && x < r.xmax && y >= r.ymin && y < r.ymax;
          });
          uint32_t px = hole ? 0u : kBackground;
          for (const Overlay& o : overlays)
            if (x >= o.rect.xmin && x < o.rect.xmax && y >= o.rect.ymin && y < o.rect.ymax)
              px = over(premultiplied(o.argb), px);
          back->row32(y)[x] = px;
        }
      back->unlock(false);
    }
    EXPECT_TRUE(display->present());
    EXPECT_EQ(display->checkGlError(), 0u);
    const eagl::Layer& layer = owner->layer;
    EXPECT_EQ(layer.presentedWidth(), kW);
    if (layer.presentedWidth() != kW) return {};
    return layer.presentedFrame();
  }

  /// Rectangles of the display list over the stage (straight ARGB).
  struct Overlay {
    SRECT rect;
    uint32_t argb;
  };
  std::vector<Overlay> overlays;
  int32_t mode_ = 0;
  std::unique_ptr<VideoStage> owner;
  std::unique_ptr<GlDisplayContext> display;
  std::unique_ptr<CpuStage> stage;
};

struct Case {
  int32_t w, h;
  VideoMatrix matrix;
  bool full;
  SRECT viewport;
};

const Case kCases[] = {
    {64, 48, VideoMatrix::Bt601, false, {10, 74, 8, 56}},
    {64, 48, VideoMatrix::Bt601, true, {0, 64, 0, 48}},
    {64, 48, VideoMatrix::Bt709, false, {30, 94, 20, 68}},
    {64, 48, VideoMatrix::Bt709, true, {5, 69, 3, 51}},
    {33, 17, VideoMatrix::Bt601, false, {40, 73, 50, 67}},
    {33, 17, VideoMatrix::Bt709, true, {1, 34, 2, 19}},
    {90, 70, VideoMatrix::Bt709, false, {3, 93, 1, 71}},
    {7, 5, VideoMatrix::Bt601, true, {88, 95, 60, 65}},
    {1, 1, VideoMatrix::Bt709, false, {50, 51, 40, 41}},
};

std::string caseName(const Case& c) {
  return std::to_string(c.w) + "x" + std::to_string(c.h) + (c.matrix == VideoMatrix::Bt709 ? " 709" : " 601") +
         (c.full ? " full" : " video");
}

// Mode 1's frames of every case, the reference of the GL modes.
std::vector<Frame> cpuFrames() {
  std::vector<Frame> out;
  for (const Case& c : kCases) {
    CpuStage cpu;
    std::unique_ptr<SoftwareVideoSurface> s = cpu.context->createSoftwareVideoSurface();
    Picture pic(c.w, c.h, 1);
    pic.matrix = c.matrix, pic.full = c.full;
    EXPECT_TRUE(s->deliverPicture(0, pic.record()));
    cpu.context->addStageVideo(std::move(s), c.viewport);
    out.push_back(cpu.render());
  }
  return out;
}

TEST_F(GlModes, PicturesMatchTheCpuFrameInBothGpuModes) {
  const std::vector<Frame> reference = cpuFrames();
  for (int32_t mode : {3, 4}) {
    open(mode);
    if (!ready()) return;
    int worstCase = -1, worst = -1;
    std::vector<Frame> frames;
    for (size_t i = 0; i < std::size(kCases); i++) {
      const Case& c = kCases[i];
      GlVideoSurface* video = addVideo(c.viewport);
      Picture pic(c.w, c.h, 1);
      pic.matrix = c.matrix, pic.full = c.full;
      ASSERT_TRUE(video->deliverPicture(0, pic.record()));
      frames.push_back(frame());
      ASSERT_EQ(frames.back().size(), reference[i].size());
      const Comparison d = compare(frames.back(), reference[i]);
      EXPECT_EQ(d.over, 0) << "mode " << mode << ", " << caseName(c) << ": worst " << d.worst;
      if (d.worst > worst) worst = d.worst, worstCase = int(i);
      EXPECT_EQ(display->planeCount(), 1);
      stage->context->removeStageVideo(stage->context->stageVideoAt(0));
      EXPECT_EQ(display->planeCount(), 0) << "a surface that goes is no plane";
    }
    ASSERT_GE(worstCase, 0);
    writeSideBySide(reference[size_t(worstCase)], frames[size_t(worstCase)],
                    "gl_video_mode" + std::to_string(mode) + "_worst");
    writeSideBySide(reference[0], frames[0], "gl_video_mode" + std::to_string(mode));
  }
}

// Stage video lies beneath the display list in every mode: an opaque and a
// translucent rectangle over the picture show over it (and blend with it)
// as in the CPU frame.
TEST_F(GlModes, TheDisplayListShowsOverTheVideo) {
  const SRECT viewport{10, 74, 8, 56};
  const Overlay rects[] = {{SRECT{40, 90, 20, 30}, 0xFF2060C0u}, {SRECT{0, 50, 40, 64}, 0x80E04020u}};
  CpuStage cpu;
  for (const Overlay& o : rects)
    cpu.tree.addRect(o.rect.xmin * 20, o.rect.ymin * 20, (o.rect.xmax - o.rect.xmin) * 20,
                     (o.rect.ymax - o.rect.ymin) * 20, o.argb);
  std::unique_ptr<SoftwareVideoSurface> s = cpu.context->createSoftwareVideoSurface();
  Picture pic(64, 48, 6);
  ASSERT_TRUE(s->deliverPicture(0, pic.record()));
  cpu.context->addStageVideo(std::move(s), viewport);
  const Frame reference = cpu.render();
  for (int32_t mode : {3, 4}) {
    open(mode);
    if (!ready()) return;
    overlays.assign(std::begin(rects), std::end(rects));
    GlVideoSurface* video = addVideo(viewport);
    ASSERT_TRUE(video->deliverPicture(0, pic.record()));
    const Frame f = frame();
    ASSERT_EQ(f.size(), reference.size());
    const Comparison d = compare(f, reference);
    EXPECT_EQ(d.over, 0) << "mode " << mode << ": worst " << d.worst;
    writeSideBySide(reference, f, "gl_video_under_list_mode" + std::to_string(mode));
    overlays.clear();
  }
}

// A few presented pixels against python converting the same samples with
// the standard matrices (the inverse of each standard's forward matrix).
TEST_F(GlModes, PixelsAgreeWithTheStandardMatricesInPython) {
  const char* kConvert = R"(
import sys
data = sys.stdin.buffer.read()
out = bytearray()
for i in range(0, len(data), 5):
    y, u, v, m, full = data[i:i + 5]
    kr, kb = [(0.299, 0.114), (0.2126, 0.0722)][m]
    kg = 1 - kr - kb
    f = [[kr, kg, kb], [-0.5 * kr / (1 - kb), -0.5 * kg / (1 - kb), 0.5], [0.5, -0.5 * kg / (1 - kr), -0.5 * kb / (1 - kr)]]
    if full:
        yuv = [y / 255, (u - 128) / 255, (v - 128) / 255]
    else:
        yuv = [(y - 16) / 219, (u - 128) / 224, (v - 128) / 224]
    # solve f . rgb = yuv by Cramer's rule
    def det(a):
        return (a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0])
                + a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]))
    d = det(f)
    for col in range(3):
        a = [row[:] for row in f]
        for r in range(3):
            a[r][col] = yuv[r]
        c = det(a) / d * 255
        out.append(max(0, min(255, int(c + 0.5))))
sys.stdout.buffer.write(bytes(out))
)";
  for (int32_t mode : {3, 4}) {
    open(mode);
    if (!ready()) return;
    for (VideoMatrix m : {VideoMatrix::Bt601, VideoMatrix::Bt709})
      for (bool full : {false, true}) {
        const SRECT viewport{8, 72, 6, 54};
        GlVideoSurface* video = addVideo(viewport);
        Picture pic(64, 48, 2);
        pic.matrix = m, pic.full = full;
        ASSERT_TRUE(video->deliverPicture(0, pic.record()));
        const Frame f = frame();
        ASSERT_EQ(f.size(), size_t(kW) * kH);
        const int32_t spots[][2] = {{0, 0}, {63, 47}, {17, 9}, {40, 31}, {5, 44}, {58, 2}};
        std::vector<uint8_t> in;
        for (const auto& s : spots)
          in.insert(in.end(), {pic.Y(s[0], s[1]), pic.U(s[0], s[1]), pic.V(s[0], s[1]),
                               uint8_t(m == VideoMatrix::Bt709), uint8_t(full)});
        const std::vector<uint8_t> want = bitmap::testing::runPython(kConvert, in);
        ASSERT_EQ(want.size(), std::size(spots) * 3);
        for (size_t i = 0; i < std::size(spots); i++) {
          const uint32_t got = f[size_t((viewport.ymin + spots[i][1]) * kW + viewport.xmin + spots[i][0])];
          const uint32_t expected = 0xFF000000u | uint32_t(want[i * 3]) << 16 | uint32_t(want[i * 3 + 1]) << 8 |
                                    want[i * 3 + 2];
          EXPECT_LE(channelDifference(got, expected), kTolerance)
              << "mode " << mode << " spot " << i << std::hex << " got " << got << " want " << expected;
        }
        stage->context->releaseStageVideos();
      }
  }
}

// A lost context releases the planes' textures through the resources; once
// restored, the next frame uploads them again from their CPU copies.
TEST_F(GlModes, ALostContextUploadsThePlanesAgain) {
  for (int32_t mode : {3, 4}) {
    open(mode);
    if (!ready()) return;
    GlVideoSurface* video = addVideo(SRECT{10, 74, 10, 58});
    Picture pic(64, 48, 3);
    ASSERT_TRUE(video->deliverPicture(5, pic.record()));
    const Frame before = frame();
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(video->textures().slot(5)->texturesCreated());
    display->releaseGlResources();
    EXPECT_FALSE(video->textures().slot(5)->texturesCreated()) << "mode " << mode;
    ASSERT_TRUE(display->initialize());
    const Frame after = frame();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(compare(after, before).worst, 0) << "mode " << mode;
    EXPECT_TRUE(video->textures().slot(5)->texturesCreated());
  }
}

// Up to 24 frames: each slot keeps its picture and shows it when selected;
// slot 24 and an empty slot are refused.
TEST_F(GlModes, TwentyFourFramesInTheRing) {
  open(3);
  if (!ready()) return;
  const SRECT viewport{16, 80, 12, 60};
  GlVideoSurface* video = addVideo(viewport);
  std::vector<Picture> pics;
  for (int32_t i = 0; i < VideoSurface::kFrames; i++) {
    pics.emplace_back(64, 48, i);
    ASSERT_TRUE(video->deliverPicture(i, pics.back().record())) << i;
  }
  EXPECT_FALSE(video->deliverPicture(VideoSurface::kFrames, pics[0].record()));
  EXPECT_EQ(video->currentFrameIndex(), VideoSurface::kFrames - 1);
  YuvConversion conversion;
  conversion.build(VideoMatrix::Bt601, true);
  for (int32_t i : {0, 7, 23, 12}) {
    ASSERT_TRUE(video->selectFrame(i));
    EXPECT_TRUE(video->needsRedraw());
    const Frame f = frame();
    ASSERT_FALSE(f.empty());
    EXPECT_FALSE(video->needsRedraw()) << "drawn";
    int over = 0;
    for (int32_t y = 0; y < 48; y++)
      for (int32_t x = 0; x < 64; x++) {
        const Picture& p = pics[size_t(i)];
        over += channelDifference(f[size_t((viewport.ymin + y) * kW + viewport.xmin + x)],
                                  conversion.convert(p.Y(x, y), p.U(x, y), p.V(x, y))) > kTolerance;
      }
    EXPECT_EQ(over, 0) << "frame " << i;
  }
  video->destroyPlaneTextures(3);
  EXPECT_FALSE(video->selectFrame(3)) << "an empty slot";
  EXPECT_FALSE(video->selectFrame(-1));
}

// Where the picture shows: a viewport out over the view's edges is clipped
// with its source (as the CPU frame clips it), zoom and pan choose the part
// shown (drawn at its own size), and insets crop the picture.
TEST_F(GlModes, GeometryOfViewportZoomPanAndInsets) {
  struct Shot {
    const char* name;
    SRECT viewport;
    float zoom, panX, panY;
  } shots[] = {
      {"out top-left", {-20, 44, -10, 38}, 1, 0, 0},
      {"out bottom-right", {60, 124, 40, 88}, 1, 0, 0},
      {"zoom 2 pan right-up", {20, 52, 20, 44}, 2, 1, -1},
      {"zoom 2 pan left", {50, 82, 30, 54}, 2, -1, 0.5f},
      {"zoom 4 centred", {0, 16, 0, 12}, 4, 0, 0},
  };
  std::vector<Frame> reference;
  for (const Shot& s : shots) {
    CpuStage cpu;
    std::unique_ptr<SoftwareVideoSurface> surface = cpu.context->createSoftwareVideoSurface();
    Picture pic(64, 48, 4);
    EXPECT_TRUE(surface->deliverPicture(0, pic.record()));
    StageVideo* v = cpu.context->addStageVideo(std::move(surface), s.viewport);
    v->zoom[0] = v->zoom[1] = s.zoom;
    v->pan[0] = s.panX, v->pan[1] = s.panY;
    reference.push_back(cpu.render());
  }
  for (int32_t mode : {3, 4}) {
    open(mode);
    if (!ready()) return;
    for (size_t i = 0; i < std::size(shots); i++) {
      const Shot& s = shots[i];
      GlVideoSurface* video = addVideo(s.viewport);
      StageVideo* v = stage->context->stageVideoAt(0);
      v->zoom[0] = v->zoom[1] = s.zoom;
      v->pan[0] = s.panX, v->pan[1] = s.panY;
      Picture pic(64, 48, 4);
      ASSERT_TRUE(video->deliverPicture(0, pic.record()));
      const Frame f = frame();
      ASSERT_EQ(f.size(), reference[i].size());
      const Comparison d = compare(f, reference[i]);
      EXPECT_EQ(d.over, 0) << "mode " << mode << ", " << s.name << ": worst " << d.worst;
      if (i == 0) writeSideBySide(reference[i], f, "gl_video_clipped_mode" + std::to_string(mode));
      stage->context->releaseStageVideos();
    }
    // Insets crop the picture: what shows is the inner part at its own size.
    GlVideoSurface* video = addVideo(SRECT{10, 50, 10, 40});
    video->setInsets(4, 6, 20, 12);
    Picture pic(64, 48, 5);
    ASSERT_TRUE(video->deliverPicture(0, pic.record()));
    const Frame f = frame();
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(video->geometry().source, (SRECT{4, 44, 6, 36}));
    YuvConversion conversion;
    conversion.build(VideoMatrix::Bt601, true);
    int over = 0;
    for (int32_t y = 0; y < 30; y++)
      for (int32_t x = 0; x < 40; x++)
        over += channelDifference(f[size_t((10 + y) * kW + 10 + x)],
                                  conversion.convert(pic.Y(x + 4, y + 6), pic.U(x + 4, y + 6), pic.V(x + 4, y + 6))) >
                kTolerance;
    EXPECT_EQ(over, 0) << "mode " << mode;
    stage->context->releaseStageVideos();
  }
}

// Two planes overlapping: the one ordered above is drawn over the other;
// a hidden one is no plane and leaves its area to the stage.
TEST_F(GlModes, PlanesAreDrawnInTheirOrder) {
  for (int32_t mode : {3, 4}) {
    open(mode);
    if (!ready()) return;
    GlVideoSurface* a = addVideo(SRECT{0, 64, 0, 48});
    GlVideoSurface* b = addVideo(SRECT{32, 96, 24, 72});
    StageVideo* va = stage->context->stageVideoAt(0);
    StageVideo* vb = stage->context->stageVideoAt(1);
    std::vector<uint8_t> dark(64 * 48, 30), light(64 * 48, 220), grey(32 * 24, 128);
    VideoPicture p;
    p.width = 64, p.height = 48;
    p.planes = YuvPlanes{dark.data(), grey.data(), grey.data(), 64, 32};
    ASSERT_TRUE(a->deliverPicture(0, p));
    p.planes.y = light.data();
    ASSERT_TRUE(b->deliverPicture(0, p));
    constexpr uint32_t kDark = 0xFF1E1E1Eu, kLight = 0xFFDCDCDCu;
    auto near = [](const Frame& f, int32_t x, int32_t y, uint32_t want) {
      return channelDifference(f[size_t(y * kW + x)], want) <= kTolerance;
    };
    Frame f = frame();
    ASSERT_FALSE(f.empty());
    EXPECT_TRUE(near(f, 40, 30, kLight)) << "b, listed second, lies above";
    EXPECT_TRUE(near(f, 10, 10, kDark));
    stage->context->orderStageVideos({vb, va});
    f = frame();
    EXPECT_TRUE(near(f, 40, 30, kDark)) << "a above once ordered so";
    EXPECT_TRUE(near(f, 90, 70, kLight));
    vb->visible = false;
    f = frame();
    EXPECT_EQ(display->planeCount(), 1);
    EXPECT_EQ(f[size_t(70 * kW + 90)], kBackground) << "hidden";
    stage->context->releaseStageVideos();
    EXPECT_EQ(display->planeCount(), 0);
  }
}

// A decoder thread delivers pictures of changing sizes (each size change
// computes the geometry again and so the context's planes) while this
// thread draws frames: no frame waits on the other forever, and the last
// picture delivered is the one shown.
TEST_F(GlModes, ADecoderThreadDeliversWhileFramesAreDrawn) {
  for (int32_t mode : {3, 4}) {
    open(mode);
    if (!ready()) return;
    GlVideoSurface* video = addVideo(SRECT{8, 56, 8, 44});
    const Picture small(32, 24, 1), large(48, 36, 2);
    std::thread decoder([&] {
      for (int i = 0; i < 60; i++) video->deliverPicture(i % 3, (i % 2 ? large : small).record());
    });
    for (int i = 0; i < 20; i++) ASSERT_FALSE(frame().empty());
    decoder.join();
    const Frame f = frame();
    YuvConversion conversion;
    conversion.build(VideoMatrix::Bt601, true);
    int over = 0;
    for (int32_t y = 0; y < 36; y++)
      for (int32_t x = 0; x < 48; x++)
        over += channelDifference(f[size_t((8 + y) * kW + 8 + x)],
                                  conversion.convert(large.Y(x, y), large.U(x, y), large.V(x, y))) > kTolerance;
    EXPECT_EQ(over, 0) << "mode " << mode;
  }
}

// RGBA rectangles a decoder writes into the surface's frame buffer are
// drawn from the viewport's origin where the geometry places the surface.
TEST_F(GlModes, FrameBufferRectanglesAreDrawnFromTheViewportOrigin) {
  open(3);
  if (!ready()) return;
  const SRECT viewport{20, 52, 10, 42};
  GlVideoSurface* video = addVideo(viewport);
  Picture pic(32, 32, 0);
  ASSERT_TRUE(video->deliverPicture(0, pic.record()));
  stage->context->updateStageVideoFrames();
  ASSERT_TRUE(video->geometry().visible);
  eagl::RenderTarget target = eagl::createRenderTarget(kW, kH);
  ASSERT_TRUE(target.complete());
  glViewport(0, 0, kW, kH);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  GlVideoFrameBuffer& frames = video->frameBuffer();
  frames.setSize(8, 8);
  int32_t stride = 0;
  uint8_t* px = frames.pixelsFor(VideoRect{0, 0, 8, 8}, stride);
  ASSERT_NE(px, nullptr);
  for (int32_t y = 0; y < 8; y++)
    for (int32_t x = 0; x < 8; x++) {
      const uint32_t c = 0xFF20C040u;  // as the decoder writes words
      std::memcpy(px + y * stride + x * 4, &c, 4);
    }
  const VideoRect src{0, 0, 8, 8}, dst{2, 3, 10, 11};
  frames.commit(&src, &dst, 1);
  video->drawFrameBuffer();
  // readPixel: GL rows from the bottom, as 0xRRGGBBAA.
  auto at = [](int32_t x, int32_t y) { return eagl::readPixel(x, kH - 1 - y); };
  EXPECT_EQ(at(viewport.xmin + 2, viewport.ymin + 3), 0x20C040FFu);
  EXPECT_EQ(at(viewport.xmin + 9, viewport.ymin + 10), 0x20C040FFu);
  EXPECT_EQ(at(viewport.xmin + 10, viewport.ymin + 3), 0x000000FFu);
  EXPECT_EQ(at(2, 3), 0x000000FFu) << "not from the stage's origin";
  frames.releaseGl();
  eagl::deleteRenderTarget(target);
}

// Rectangles a decoder wrote as pixels show over the surface's picture (or
// alone, on a surface sized for them) in both GPU modes as the CPU frame
// shows the same rectangles of its surface, placed from the viewport's
// origin; a new commit makes the next frame draw them again.
TEST_F(GlModes, FrameBufferRectanglesShowInThePlanePassAsOnTheCpu) {
  const SRECT viewport{10, 74, 8, 56};
  constexpr int32_t kFw = 24, kFh = 16;
  // Opaque words as a decoder writes them, two halves of different colour ramps.
  auto word = [](int32_t x, int32_t y, int32_t seed) {
    return 0xFF000000u | uint32_t((x * 9 + seed * 50) % 256) << 16 | uint32_t((y * 13 + 40) % 256) << 8 |
           uint32_t(x < 12 ? 200 : 30 + seed * 20);
  };
  // Same-sized pairs: the two renderers sample the same texels.
  const SRECT cpuSrc[2] = {{0, 12, 0, 16}, {12, 24, 0, 16}}, cpuDst[2] = {{4, 16, 6, 22}, {30, 42, 20, 36}};
  VideoRect glSrc[2], glDst[2];
  for (int i = 0; i < 2; i++) {
    glSrc[i] = VideoRect{cpuSrc[i].xmin, cpuSrc[i].ymin, cpuSrc[i].xmax, cpuSrc[i].ymax};
    glDst[i] = VideoRect{cpuDst[i].xmin, cpuDst[i].ymin, cpuDst[i].xmax, cpuDst[i].ymax};
  }
  const Picture pic(64, 48, 3);
  for (bool withPicture : {true, false}) {
    CpuStage cpu;
    std::unique_ptr<SoftwareVideoSurface> s = cpu.context->createSoftwareVideoSurface();
    if (withPicture) {
      ASSERT_TRUE(s->deliverPicture(0, pic.record()));
    }
    ASSERT_TRUE(s->setFrameSize(kFw, kFh));
    uint8_t* px = nullptr;
    int32_t stride = 0;
    ASSERT_TRUE(s->lockFrame(SRECT{0, kFw, 0, kFh}, &px, &stride));
    for (int32_t y = 0; y < kFh; y++)
      for (int32_t x = 0; x < kFw; x++) {
        const uint32_t c = word(x, y, 1);
        std::memcpy(px + y * stride + x * 4, &c, 4);
      }
    s->commitFrame();
    s->setPlanes(cpuDst, cpuSrc, 2);
    cpu.context->addStageVideo(std::move(s), viewport);
    const Frame reference = cpu.render();
    for (int32_t mode : {3, 4}) {
      open(mode);
      if (!ready()) return;
      const std::string name = std::string(withPicture ? "over the picture" : "alone") + ", mode " + std::to_string(mode);
      GlVideoSurface* video = addVideo(viewport);
      if (withPicture)
        ASSERT_TRUE(video->deliverPicture(0, pic.record()));
      else
        ASSERT_TRUE(video->resize(64, 48));
      EXPECT_FALSE(video->frameBuffer().changed());
      stage->context->updateStageVideoFrames();
      ASSERT_EQ(display->planeCount(), 1) << name;
      for (int seed : {2, 1}) {
        GlVideoFrameBuffer& frames = video->frameBuffer();
        frames.setSize(kFw, kFh);
        uint8_t* g = frames.pixelsFor(VideoRect{0, 0, kFw, kFh}, stride);
        ASSERT_NE(g, nullptr);
        for (int32_t y = 0; y < kFh; y++)
          for (int32_t x = 0; x < kFw; x++) {
            const uint32_t c = word(x, y, seed);
            std::memcpy(g + y * stride + x * 4, &c, 4);
          }
        video->commitFrameBuffer(glSrc, glDst, 2);
        EXPECT_TRUE(video->hasNewPicture()) << name;
        EXPECT_TRUE(display->planesNeedRedraw()) << name << ": a committed frame is drawn";
        const Frame f = frame();
        ASSERT_EQ(f.size(), reference.size());
        EXPECT_FALSE(video->hasNewPicture()) << name;
        if (seed == 2) {
          EXPECT_GT(compare(f, reference).over, 0) << name << ": the first rectangles differ from the CPU's";
          continue;
        }
        // Without a picture the CPU's hole is transparent black, mode 3's
        // area opaque black: the same on the screen.
        Frame seen = f, want = reference;
        if (!withPicture && mode == 3)
          for (size_t i = 0; i < seen.size(); i++) seen[i] |= 0xFF000000u, want[i] |= 0xFF000000u;
        const Comparison d = compare(seen, want);
        EXPECT_EQ(d.over, 0) << name << ": worst " << d.worst;
        auto at = [&](const Frame& fr, int32_t x, int32_t y) { return fr[size_t(y * kW + x)]; };
        if (!withPicture) {
          EXPECT_EQ(at(f, viewport.xmin + 40, viewport.ymin + 2) & 0xFFFFFFu, 0u) << name << ": black";
        }
        EXPECT_EQ(at(f, viewport.xmin + 5, viewport.ymin + 7), word(1, 1, 1) | 0xFF000000u) << name;
        EXPECT_EQ(at(f, viewport.xmin + 31, viewport.ymin + 21), word(13, 1, 1)) << name;
        writeSideBySide(reference, f,
                        std::string("gl_video_rects_") + (withPicture ? "picture" : "alone") + "_mode" +
                            std::to_string(mode));
      }
      stage->context->releaseStageVideos();
    }
  }
}

// A decoder gets pixels only for a rectangle that lies inside the frame
// buffer: one reaching past an edge would have it write beyond the buffer.
TEST(GlVideoFrameBufferRects, PixelsOnlyForRectanglesInsideTheBuffer) {
  GlVideoFrameBuffer frames;
  frames.setSize(16, 8);
  struct Row {
    VideoRect rect;
    bool given;
  } rows[] = {
      {{0, 0, 16, 8}, true},    {{15, 7, 16, 8}, true},   {{4, 2, 10, 6}, true},  {{8, 0, 17, 8}, false},
      {{0, 4, 16, 9}, false},   {{-1, 0, 4, 4}, false},   {{0, -1, 4, 4}, false}, {{16, 0, 17, 1}, false},
      {{4, 4, 4, 6}, false},    {{4, 6, 8, 5}, false},
  };
  for (const Row& r : rows) {
    int32_t stride = -1;
    uint8_t* p = frames.pixelsFor(r.rect, stride);
    EXPECT_EQ(p != nullptr, r.given) << r.rect.xmin << "," << r.rect.ymin << " " << r.rect.xmax << "," << r.rect.ymax;
    EXPECT_EQ(stride, 64);
  }
  EXPECT_FALSE(frames.hasRects());
  const VideoRect src{0, 0, 4, 4};
  frames.commit(&src, &src, 1);
  EXPECT_TRUE(frames.hasRects());
  EXPECT_TRUE(frames.changed());
  frames.clear();
  EXPECT_FALSE(frames.hasRects());
  EXPECT_FALSE(frames.changed());
}

// Full screen with a source rectangle shows the stage (the rectangle's
// size, 64 x 72 here) fitted into the 96 x 72 view between bars 16 pixels
// wide. The video surface carries its viewport (stage pixels) into the
// fitted stage: in mode 4 the CPU's raster of the stage is presented into
// the fitted part and the plane lands in its hole; in mode 3 the renderer
// places the stage itself (its viewports come in view pixels) and the
// surface takes them as they are. Both frames are the CPU's stage frame
// between bars of the background.
TEST_F(GlModes, AFullScreenSourceRectangleFitsTheStageAndItsVideo) {
  constexpr int32_t kSw = 64, kBar = 16;
  const SRECT source{0, kSw, 0, kH};
  const SRECT viewport{6, 54, 10, 46};  // stage pixels: the 48 x 36 picture at its own size
  const SRECT placed{viewport.xmin + kBar, viewport.xmax + kBar, viewport.ymin, viewport.ymax};
  // A dark border along the stage's edges shows where the stage ends.
  const Overlay border[] = {{SRECT{0, kSw, 0, 3}, 0xFF302820u},
                            {SRECT{0, kSw, kH - 3, kH}, 0xFF302820u},
                            {SRECT{0, 3, 0, kH}, 0xFF302820u},
                            {SRECT{kSw - 3, kSw, 0, kH}, 0xFF302820u}};
  const Picture pic(48, 36, 4);
  SourceRectHost host(source);
  // Mode 1: the stage at the rectangle's size; the CPU surface's geometry is
  // where the fitted stage shows it in the view.
  CpuStage cpu(kSw, kH, &host);
  for (const Overlay& o : border)
    cpu.tree.addRect(o.rect.xmin * 20, o.rect.ymin * 20, (o.rect.xmax - o.rect.xmin) * 20,
                     (o.rect.ymax - o.rect.ymin) * 20, o.argb);
  cpu.context->onFullScreenChanged(true, false);
  ASSERT_TRUE(cpu.context->isFullScreen());
  {
    // The surface's area is the view, not the stage's buffer.
    CpuStage sized(kW, kH, &host);
    sized.context->onFullScreenChanged(true, false);
    std::unique_ptr<SoftwareVideoSurface> s = sized.context->createSoftwareVideoSurface();
    ASSERT_TRUE(s->deliverPicture(0, pic.record()));
    SoftwareVideoSurface* raw = s.get();
    sized.context->addStageVideo(std::move(s), viewport);
    sized.context->updateStageVideoFrames();
    EXPECT_EQ(raw->geometry().viewport, placed);
    EXPECT_EQ(raw->geometry().source, (SRECT{0, 48, 0, 36}));
    sized.context->releaseStageVideos();
  }
  std::unique_ptr<SoftwareVideoSurface> s = cpu.context->createSoftwareVideoSurface();
  ASSERT_TRUE(s->deliverPicture(0, pic.record()));
  cpu.context->addStageVideo(std::move(s), viewport);
  const Frame stageFrame = cpu.render();
  Frame reference(size_t(kW) * kH, kBackground);
  for (int32_t y = 0; y < kH; y++)
    for (int32_t x = 0; x < kSw; x++) reference[size_t(y * kW + x + kBar)] = stageFrame[size_t(y * kSw + x)];
  for (int32_t mode : {3, 4}) {
    open(mode);
    if (!ready()) return;
    stage = std::make_unique<CpuStage>(kW, kH, &host, mode == 3);
    stage->context->onFullScreenChanged(true, false);
    Frame f;
    if (mode == 3) {
      // The renderer's stage matrix puts the stage (and the viewport) into the fitted part.
      for (const Overlay& o : border)
        overlays.push_back({SRECT{o.rect.xmin + kBar, o.rect.xmax + kBar, o.rect.ymin, o.rect.ymax}, o.argb});
      GlVideoSurface* video = addVideo(placed);
      ASSERT_TRUE(video->deliverPicture(0, pic.record()));
      f = frame();
      EXPECT_EQ(video->geometry().viewport, placed) << "taken as it is";
      overlays.clear();
    } else {
      GlVideoSurface* video = addVideo(viewport);
      ASSERT_TRUE(video->deliverPicture(0, pic.record()));
      stage->context->updateStageVideoFrames();
      EXPECT_EQ(video->geometry().viewport, placed) << "carried into the fitted stage";
      // The CPU's raster of the stage, its hole where the stage video is,
      // presented into the fitted part.
      auto* direct = static_cast<GlDirectDisplayContext*>(display.get());
      GlDirectBackBuffer* back = direct->backBuffer();
      const SRECT all{0, kW, 0, kH};
      ASSERT_TRUE(back->lock(&all));
      for (int32_t y = 0; y < kH; y++)
        for (int32_t x = 0; x < kW; x++) {
          const bool hole = x >= viewport.xmin && x < viewport.xmax && y >= viewport.ymin && y < viewport.ymax;
          uint32_t px = hole ? 0u : kBackground;
          for (const Overlay& o : border)
            if (x >= o.rect.xmin && x < o.rect.xmax && y >= o.rect.ymin && y < o.rect.ymax) px = o.argb;
          back->row32(y)[x] = px;
        }
      back->unlock(false);
      GlDirectPresentation p;
      p.source = GlRect{0, kSw, 0, kH};
      p.destination = GlRect{kBar, kBar + kSw, 0, kH};
      direct->setPresentation(p);
      EXPECT_TRUE(display->present());
      EXPECT_EQ(display->checkGlError(), 0u);
      f = owner->layer.presentedFrame();
    }
    ASSERT_EQ(f.size(), reference.size());
    const Comparison d = compare(f, reference);
    EXPECT_EQ(d.over, 0) << "mode " << mode << ": worst " << d.worst;
    auto at = [&](const Frame& fr, int32_t x, int32_t y) { return fr[size_t(y * kW + x)]; };
    EXPECT_EQ(at(f, 5, 40), kBackground) << "mode " << mode << ": the bar";
    EXPECT_EQ(at(f, kBar + 1, 40), 0xFF302820u) << "mode " << mode << ": the stage's edge";
    EXPECT_NE(at(f, placed.xmin + 20, placed.ymin + 10), kBackground) << "mode " << mode << ": the picture";
    writeSideBySide(reference, f, "gl_video_full_screen_source_mode" + std::to_string(mode));
  }
  // The reference itself, looked at: the CPU's stage frame between the bars.
  writeSideBySide(reference, reference, "gl_video_full_screen_source_mode1");
}

// A surface that outlives its display context is detached as the context
// goes: it takes no more pictures, draws nothing and goes safely itself.
TEST_F(GlModes, ASurfaceOutlivingItsDisplayIsDetached) {
  for (int32_t mode : {3, 4}) {
    open(mode);
    if (!ready()) return;
    std::unique_ptr<GlVideoSurface> s = display->createVideoSurface();
    ASSERT_NE(s, nullptr);
    Picture pic(16, 8, 0);
    ASSERT_TRUE(s->deliverPicture(0, pic.record()));
    s->setViewport(SRECT{0, 16, 0, 8});
    s->setClip(SRECT{0, kW, 0, kH});
    s->updateGeometry(true);
    EXPECT_EQ(display->planeCount(), 1);
    stage.reset();
    display.reset();
    EXPECT_EQ(s->display(), nullptr) << "mode " << mode;
    EXPECT_FALSE(s->deliverPicture(1, pic.record()));
    EXPECT_TRUE(s->updateGeometry(true)) << "its geometry still computes";
    s.reset();
  }
}

// A display context made in the place of another (a resize) takes the
// video surfaces of the last: each case's picture, drawn before the change,
// shows again from the new context's first frame as in the CPU frame (its
// planes uploaded again there), and the surface takes pictures there.
TEST_F(GlModes, SurfacesGoOverToTheContextMadeInTheirPlace) {
  const std::vector<Frame> reference = cpuFrames();
  for (int32_t mode : {3, 4}) {
    open(mode);
    if (!ready()) return;
    for (size_t i = 0; i < std::size(kCases); i++) {
      const Case& c = kCases[i];
      GlVideoSurface* video = addVideo(c.viewport);
      Picture pic(c.w, c.h, 1);
      pic.matrix = c.matrix, pic.full = c.full;
      ASSERT_TRUE(video->deliverPicture(3, pic.record()));
      ASSERT_FALSE(frame().empty());
      std::vector<GlVideoSurface*> moved = display->takeVideoSurfaces();
      ASSERT_EQ(moved, std::vector<GlVideoSurface*>{video});
      EXPECT_EQ(video->display(), nullptr);
      EXPECT_FALSE(video->textures().slot(3)->texturesCreated()) << "released with the old context";
      display.reset();
      std::string log;
      display = openGlDisplayContext(mode, owner.get(), kW, kH, log);
      ASSERT_NE(display, nullptr) << log;
      display->adoptVideoSurfaces(moved);
      EXPECT_EQ(video->display(), display.get());
      EXPECT_EQ(display->planeCount(), 1) << "a plane again: its geometry shows it";
      EXPECT_TRUE(display->planesNeedRedraw()) << "its frame is drawn anew";
      const Frame after = frame();
      ASSERT_EQ(after.size(), reference[i].size());
      const Comparison d = compare(after, reference[i]);
      EXPECT_EQ(d.over, 0) << "mode " << mode << ", " << caseName(c) << ": worst " << d.worst;
      if (i == 0) writeSideBySide(reference[i], after, "gl_video_moved_mode" + std::to_string(mode));
      EXPECT_TRUE(video->deliverPicture(4, pic.record())) << "it takes pictures in the new context";
      stage->context->removeStageVideo(stage->context->stageVideoAt(0));
      EXPECT_EQ(display->planeCount(), 0);
    }
  }
}

// The current picture comes back as it was delivered, its chroma taken
// apart again (odd sizes round the chroma planes up), also once the surface
// was detached; without a picture there is none.
TEST_F(GlModes, TheCurrentPictureComesBackAsDelivered) {
  open(3);
  if (!ready()) return;
  std::unique_ptr<GlVideoSurface> s = display->createVideoSurface();
  ASSERT_NE(s, nullptr);
  VideoPicture out;
  std::vector<uint8_t> storage;
  EXPECT_FALSE(s->currentPicture(out, storage));
  auto same = [](const Picture& pic, const VideoPicture& got) {
    if (got.width != pic.w || got.height != pic.h || got.matrix != pic.matrix || got.fullRange != pic.full ||
        got.planes.chromaStride != pic.cw)
      return false;
    for (int32_t r = 0; r < pic.h; r++)
      if (std::memcmp(got.planes.y + size_t(r) * size_t(got.planes.yStride), &pic.y[size_t(r * pic.w)],
                      size_t(pic.w)) != 0)
        return false;
    return std::memcmp(got.planes.u, pic.u.data(), pic.u.size()) == 0 &&
           std::memcmp(got.planes.v, pic.v.data(), pic.v.size()) == 0;
  };
  for (const Case& c : kCases) {
    Picture pic(c.w, c.h, 2);
    pic.matrix = c.matrix, pic.full = c.full;
    ASSERT_TRUE(s->deliverPicture(7, pic.record()));
    ASSERT_TRUE(s->currentPicture(out, storage)) << caseName(c);
    EXPECT_TRUE(same(pic, out)) << caseName(c);
  }
  const Case& last = kCases[std::size(kCases) - 1];
  Picture pic(last.w, last.h, 2);
  pic.matrix = last.matrix, pic.full = last.full;
  stage.reset();
  display.reset();
  ASSERT_EQ(s->display(), nullptr);
  ASSERT_TRUE(s->currentPicture(out, storage)) << "the CPU planes stay";
  EXPECT_TRUE(same(pic, out));
}

// ---- the ring of frame buffers: decoders acquire, fill, present, release

// A decoder's picture written into a ring buffer's planes.
void fill(VideoRingBuffer* buffer, const Picture& pic) {
  auto* planes = static_cast<GlVideoPlaneTextures*>(buffer);
  const VideoPlaneRecord record{pic.y.data(), pic.u.data(), pic.v.data(), nullptr};
  planes->lock(&pic);
  planes->writeYuvRows(record, 0, pic.h, pic.w, pic.cw, 0);
  planes->unlock();
}

// The frame with `pic` converted (BT.601 full range) over `viewport`, drawn
// at its own size, elsewhere as `f` is.
Frame expectedFrame(const Frame& f, const SRECT& viewport, const Picture& pic) {
  YuvConversion conversion;
  conversion.build(VideoMatrix::Bt601, true);
  Frame out = f;
  for (int32_t y = 0; y < pic.h; y++)
    for (int32_t x = 0; x < pic.w; x++)
      out[size_t((viewport.ymin + y) * kW + viewport.xmin + x)] =
          conversion.convert(pic.Y(x, y), pic.U(x, y), pic.V(x, y));
  return out;
}

// The first acquires take slots 0 and 1, a full ring grows by one; the
// renderer draws the buffer presented (the ring's planes, not a copy); once
// released, the next acquire starts after the frame shown, and a buffer of
// another size is the same buffer resized, which the surface takes when it
// is presented.
TEST_F(GlModes, DecodersAcquireAfterTheFrameShownAndPresent) {
  const SRECT viewport{16, 80, 12, 60};
  for (int32_t mode : {3, 4}) {
    open(mode);
    if (!ready()) return;
    GlVideoSurface* video = addVideo(viewport);
    video->setColorSpace(VideoMatrix::Bt601, true);
    EXPECT_EQ(video->bufferCount(), 2);
    VideoRingBuffer* ring[3];
    for (VideoRingBuffer*& b : ring) b = video->acquireBuffer(64, 48);
    for (int32_t i = 0; i < 3; i++) {
      ASSERT_NE(ring[i], nullptr) << i;
      EXPECT_EQ(video->buffer(i), ring[i]);
      EXPECT_TRUE(video->inUse(i));
      EXPECT_EQ(video->textures().slot(i), video->planes(i)) << "the renderer draws the ring's buffer";
    }
    EXPECT_EQ(video->bufferCount(), 3) << "grown by one";
    const Picture pic(64, 48, 4);
    fill(ring[1], pic);
    ASSERT_TRUE(video->present(ring[1]));
    EXPECT_EQ(video->currentFrameIndex(), 1);
    EXPECT_TRUE(video->needsRedraw());
    const Frame f = frame();
    ASSERT_EQ(f.size(), size_t(kW * kH));
    const Frame want = expectedFrame(f, viewport, pic);
    const Comparison d = compare(f, want);
    EXPECT_EQ(d.over, 0) << "mode " << mode << ": worst " << d.worst;
    writeSideBySide(want, f, "gl_video_ring_present_mode" + std::to_string(mode));

    for (VideoRingBuffer* b : ring) video->releaseBuffer(b);
    EXPECT_FALSE(video->inUse(1));
    EXPECT_EQ(video->acquireBuffer(64, 48), ring[2]) << "the slot after the one shown";
    EXPECT_EQ(video->acquireBuffer(64, 48), ring[0]) << "wrapping round";
    VideoRingBuffer* small = video->acquireBuffer(32, 24);
    EXPECT_EQ(small, ring[1]) << "the shown slot last, resized in place";
    EXPECT_EQ(small->bufferWidth(), 32);
    EXPECT_EQ(video->bufferCount(), 3);
    const Picture smallPic(32, 24, 5);
    fill(small, smallPic);
    ASSERT_TRUE(video->present(small));
    EXPECT_EQ(video->width(), 32);
    EXPECT_EQ(video->height(), 24);
    EXPECT_EQ(video->geometry().source, (SRECT{0, 32, 0, 24}));
    EXPECT_FALSE(video->present(nullptr));
    EXPECT_EQ(video->bufferAt(-1), ring[2]) << "the slot after the one shown";
    EXPECT_EQ(video->bufferAt(3), nullptr);
    stage->context->releaseStageVideos();
  }
}

// While all 24 buffers are held the 25th cannot be had; a released one is
// the next acquired.
TEST_F(GlModes, TheTwentyFifthBufferIsRefusedWhileAllAreHeld) {
  open(3);
  if (!ready()) return;
  GlVideoSurface* video = addVideo(SRECT{0, 16, 0, 16});
  std::vector<VideoRingBuffer*> held;
  for (int32_t i = 0; i < VideoSurface::kFrames; i++) {
    held.push_back(video->acquireBuffer(16, 16));
    ASSERT_NE(held.back(), nullptr) << i;
  }
  std::sort(held.begin(), held.end());
  EXPECT_EQ(std::unique(held.begin(), held.end()), held.end()) << "24 distinct buffers";
  EXPECT_EQ(video->bufferCount(), VideoSurface::kFrames);
  EXPECT_EQ(video->acquireBuffer(16, 16), nullptr);
  EXPECT_EQ(video->bufferCount(), VideoSurface::kFrames);
  VideoRingBuffer* ninth = video->buffer(9);
  video->releaseBuffer(ninth);
  EXPECT_EQ(video->acquireBuffer(16, 16), ninth);
  EXPECT_EQ(video->acquireBuffer(16, 16), nullptr);
}

// Purging lets the free buffers go with their GL textures; a held buffer,
// the one shown, stays and is still drawn.
TEST_F(GlModes, PurgingDeletesTheFreeBuffersAndTheirTextures) {
  const SRECT viewport{8, 72, 4, 52};
  for (int32_t mode : {3, 4}) {
    open(mode);
    if (!ready()) return;
    GlVideoSurface* video = addVideo(viewport);
    video->setColorSpace(VideoMatrix::Bt601, true);
    std::vector<Picture> pics;
    VideoRingBuffer* ring[3];
    for (int32_t i = 0; i < 3; i++) {
      ring[i] = video->acquireBuffer(64, 48);
      ASSERT_EQ(ring[i], video->buffer(i));
    }
    uint32_t names[3];
    for (int32_t i : {0, 2, 1}) {
      pics.emplace_back(64, 48, i + 1);
      fill(ring[i], pics.back());
      ASSERT_TRUE(video->present(ring[i]));
      ASSERT_FALSE(frame().empty());
      names[i] = video->planes(i)->plane(0).texture;
      ASSERT_NE(names[i], 0u) << "uploaded when drawn";
    }
    video->releaseBuffer(ring[0]);
    video->releaseBuffer(ring[2]);
    ASSERT_TRUE(display->makeCurrent());
    video->purgeUnusedBuffers();
    EXPECT_EQ(video->buffer(0), nullptr);
    EXPECT_EQ(video->buffer(2), nullptr);
    EXPECT_EQ(video->textures().slot(0), nullptr);
    EXPECT_EQ(video->textures().slot(2), nullptr);
    EXPECT_EQ(glIsTexture(names[0]), GL_FALSE) << "mode " << mode;
    EXPECT_EQ(glIsTexture(names[2]), GL_FALSE) << "mode " << mode;
    EXPECT_EQ(video->buffer(1), ring[1]) << "held";
    EXPECT_EQ(glIsTexture(names[1]), GL_TRUE);
    const Frame f = frame();
    ASSERT_EQ(f.size(), size_t(kW * kH));
    EXPECT_EQ(compare(f, expectedFrame(f, viewport, pics[2])).over, 0) << "mode " << mode;
    // Purged slots take new buffers.
    VideoRingBuffer* again = video->acquireBuffer(64, 48);
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(video->textures().slot(2), video->planes(2));
    stage->context->releaseStageVideos();
  }
}

// Resizing every buffer makes (or resizes) each ring slot's buffer at the
// new size and shows none until the next is presented.
TEST_F(GlModes, ResizingAllBuffersShowsNoneUntilTheNextPresent) {
  const SRECT viewport{16, 48, 12, 36};
  open(3);
  if (!ready()) return;
  GlVideoSurface* video = addVideo(viewport);
  video->setColorSpace(VideoMatrix::Bt601, true);
  VideoRingBuffer* first = video->acquireBuffer(64, 48);
  ASSERT_NE(first, nullptr);
  const Picture big(64, 48, 2);
  fill(first, big);
  ASSERT_TRUE(video->present(first));
  const Frame background(size_t(kW * kH), kBackground);
  EXPECT_GT(compare(frame(), background).over, 0) << "the picture shows";
  ASSERT_TRUE(video->resizeAllBuffers(32, 24));
  EXPECT_EQ(video->currentFrameIndex(), -1);
  EXPECT_EQ(video->width(), 32);
  EXPECT_EQ(video->height(), 24);
  for (int32_t i = 0; i < video->bufferCount(); i++) {
    ASSERT_NE(video->buffer(i), nullptr) << i;
    EXPECT_EQ(video->buffer(i)->bufferWidth(), 32);
    EXPECT_EQ(video->buffer(i)->bufferHeight(), 24);
    EXPECT_EQ(video->textures().slot(i), video->planes(i));
  }
  EXPECT_EQ(video->buffer(0), first) << "resized in place";
  const Frame none = frame();
  EXPECT_EQ(compare(none, background).over, 0) << "no frame shown";
  const Picture small(32, 24, 3);
  fill(video->buffer(1), small);
  ASSERT_TRUE(video->present(video->buffer(1)));
  const Frame f = frame();
  ASSERT_EQ(f.size(), size_t(kW * kH));
  const Frame want = expectedFrame(f, viewport, small);
  EXPECT_EQ(compare(f, want).over, 0);
  writeSideBySide(want, f, "gl_video_ring_resized");
}

// New planes in a slot that holds planes delete the old planes' textures,
// through the surface and through the texture renderer alone: they were
// dropped with their GL names still allocated.
TEST_F(GlModes, PlanesMadeAgainInASlotDeleteTheOldTextures) {
  open(3);
  if (!ready()) return;
  GlVideoSurface* video = addVideo(SRECT{0, 64, 0, 48});
  const Picture pic(64, 48, 1);
  ASSERT_TRUE(video->deliverPicture(4, pic.record()));
  ASSERT_FALSE(frame().empty());
  const uint32_t drawn = video->textures().slot(4)->plane(0).texture;
  ASSERT_NE(drawn, 0u);
  ASSERT_TRUE(video->createPlaneTextures(4, 64, 48));
  ASSERT_TRUE(display->makeCurrent());
  EXPECT_EQ(glIsTexture(drawn), GL_FALSE) << "through the surface";

  GlVideoTextureRenderer renderer(*display);
  ASSERT_TRUE(renderer.createSlot(3, 16, 16));
  ASSERT_TRUE(renderer.slot(3)->bindPlanes(0, 1));
  renderer.slot(3)->unbindPlanes(0);
  const uint32_t bound = renderer.slot(3)->plane(0).texture;
  ASSERT_NE(bound, 0u);
  ASSERT_TRUE(renderer.createSlot(3, 16, 16));
  EXPECT_EQ(glIsTexture(bound), GL_FALSE) << "through the renderer";
  EXPECT_EQ(display->checkGlError(), 0u);
}

// Without a platform GL object the context makes no video surface and the
// stage's display context makes the CPU one.
TEST(GlVideoSurfaceFallback, NoGlMeansTheCpuSurface) {
  GlDisplayContext display(nullptr, 16, 16, 2);
  EXPECT_EQ(display.platformGl(), nullptr);
  EXPECT_EQ(display.createVideoSurface(), nullptr);
  CpuStage cpu;
  std::unique_ptr<VideoSurface> s = cpu.context->createVideoSurface();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->surfaceKind(), VideoSurface::kSoftwareKind);
}

// The platform movie player's pictures (an MP4 ffmpeg made, over HTTP from
// 127.0.0.1) on a GL plane beneath the stage, in both GPU modes: each
// shows ffmpeg's frame of the same time.
TEST_F(GlModes, TheMoviePlayersPicturesShowOnAPlane) {
  using namespace qz::test::served_clips;
  ASSERT_TRUE(clips().made);
  ASSERT_NE(clips().server->port(), 0);
  const std::vector<uint8_t> rgb = clips().reference("clip.mp4", 3);
  ASSERT_EQ(rgb.size(), size_t(kClipW) * kClipH * 3);
  constexpr int32_t x0 = 16, y0 = 12;
  for (int32_t mode : {3, 4}) {
    open(mode);
    if (!ready()) return;
    platform::MoviePlayer movie;
    movie.play(clips().url("clip.mp4"));
    GlVideoSurface* video = addVideo(SRECT{x0, x0 + kClipW, y0, y0 + kClipH});
    std::vector<platform::MovieEvent> events;
    const platform::MovieFrame* shown = nullptr;
    int64_t now = 0;
    const auto service = [&] {
      const platform::MovieFrame* f = nullptr;
      movie.service(now, events, &f);
      if (f) shown = f;
    };
    // The first picture starts the clock; then three frames of 100 ms.
    for (int i = 0; i < 100 && !shown; i++) {
      ASSERT_TRUE(movie.waitForDecoded(0, 30000));
      service();
    }
    for (int k = 1; k <= 3; k++) {
      ASSERT_TRUE(movie.waitForDecoded(k / double(kFps), 30000));
      now += 1000 / kFps;
      service();
    }
    ASSERT_NE(shown, nullptr);
    EXPECT_NEAR(shown->time, 0.3, 1e-6);
    VideoPicture pic;
    pic.planes = YuvPlanes{shown->y.data(), shown->u.data(), shown->v.data(), shown->yStride, shown->chromaStride};
    pic.width = shown->width;
    pic.height = shown->height;
    pic.matrix = shown->matrix == 1 ? VideoMatrix::Bt709 : VideoMatrix::Bt601;
    pic.fullRange = shown->fullRange;
    ASSERT_TRUE(video->deliverPicture(0, pic));
    const Frame got = frame();
    ASSERT_EQ(got.size(), size_t(kW) * kH);
    Frame expected = got;
    double sum = 0;
    for (int32_t y = 0; y < kClipH; y++)
      for (int32_t x = 0; x < kClipW; x++) {
        const uint8_t* e = &rgb[(size_t(y) * kClipW + x) * 3];
        const uint32_t g = got[size_t(y0 + y) * kW + x0 + x];
        for (int c = 0; c < 3; c++) sum += std::abs(int(g >> (16 - 8 * c) & 255) - int(e[c]));
        expected[size_t(y0 + y) * kW + x0 + x] = 0xFF000000u | uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2];
      }
    writeSideBySide(expected, got, "gl_movie_mode" + std::to_string(mode));
    EXPECT_LT(sum / (kClipW * kClipH * 3), 3.0) << "mode " << mode;
    stage->context->removeStageVideo(stage->context->stageVideoAt(0));
  }
}

}  // namespace
}  // namespace qz::gl

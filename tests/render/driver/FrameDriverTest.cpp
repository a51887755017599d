// Frames from a display tree through the stage and its display context into
// an in-memory buffer: against cairo filling the same content, identical
// whether painted whole or through dirty rectangles, nothing painted when
// nothing changed, repainting after a refused frame or a resize, and the
// display-context rules around surface creation.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "memory/platform/Telemetry.h"
#include "render/driver/DisplayContext.h"
#include "render/driver/PlayerStage.h"
#include "render/driver/VideoSurface.h"
#include "render/raster/CpuBitmapSurface.h"
#include "support/render/RasterTestSupport.h"
#include "support/render/TestStageTree.h"

namespace qz {
namespace {

using namespace rastertest;

constexpr int32_t kW = 160, kH = 120;
const SRECT kFrame{0, 3200, 0, 2400};  // 160 x 120 pixels of content

// A stage, its tree and a display context presenting into `pixels`.
struct Frame {
  explicit Frame(int32_t quality = 2, int32_t w = kW, int32_t h = kH, StageView* custom = nullptr,
                 StageHost* host = nullptr)
      : pixels(size_t(w) * h, 0xDEADBEEF), stage(host) {
    stage.setTree(&tree);
    auto v = custom ? std::unique_ptr<StageView>(custom)
                    : std::make_unique<BufferStageView>(PresentBuffer{pixels.data(), w, h, w});
    view = v.get();
    context = std::make_unique<DisplayContext>(&stage, std::move(v));
    stage.updateViewMatrix(kFrame, SRECT{0, w, 0, h}, quality, 0);
    stage.backgroundColor = 0xFFF0F0E0;
  }
  SoftwareScreenSurface* screen() { return static_cast<SoftwareScreenSurface*>(context->surface()); }

  std::vector<uint32_t> pixels;
  TestStageTree tree;
  PlayerStage stage;
  StageView* view = nullptr;
  std::unique_ptr<DisplayContext> context;
};

void scene(TestStageTree& t) {
  t.addRect(200, 200, 1200, 800, 0xFF2060C0);
  t.addRect(1000, 600, 1500, 1100, 0x80E04020);  // translucent over the first
  t.addPolygon({{1800, 300}, {3000, 500}, {2300, 2100}}, 0xFF30A050);
  t.addPolygon({{210, 1500}, {1610, 1713}, {933, 2333}}, 0xC0202020);  // off-grid vertices
}

std::unique_ptr<CpuBitmapSurface> asSurface(const std::vector<uint32_t>& px, int32_t w, int32_t h) {
  auto s = CpuBitmapSurface::create(w, h, kPixelPremultiplied32);
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++) s->row32(y)[x] = px[size_t(y) * w + x];
  return s;
}

TEST(FrameDriverTest, AFrameMatchesCairoFillingTheSameContent) {
  for (int32_t quality : {2, 4}) {
    Frame f(quality);
    scene(f.tree);
    f.context->renderFrame();
    writePng(*asSurface(f.pixels, kW, kH), "frame_q" + std::to_string(quality));
    std::vector<double> ref =
        runReference(f.tree.cairoJob(kW, kH, f.stage.rootTransform.matrix, f.stage.renderScale(), f.stage.backgroundColor));
    ASSERT_EQ(ref.size(), size_t(kW) * kH * 4);
    double sum = 0, worst = 0;
    for (size_t i = 0; i < size_t(kW) * kH; i++) {
      uint32_t p = f.pixels[i];
      const int ours[4] = {int(p >> 24), int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)};
      for (int c = 0; c < 4; c++) {
        double d = std::fabs(ours[c] - ref[i * 4 + c]);
        sum += d;
        worst = std::max(worst, d);
      }
    }
    // Anti-aliasing at scale s differs from exact coverage by at most 1/s
    // of a pixel's colour at edges; the interiors agree exactly.
    EXPECT_LT(sum / (kW * kH * 4), 1.0) << quality;
    EXPECT_LE(worst, 256.0 / quality + 2) << quality;
  }
}

TEST(FrameDriverTest, DirtyRectangleFramesEqualWholeRepaints) {
  Frame live;
  scene(live.tree);
  live.context->renderFrame();
  const int32_t firstFrame = live.screen()->framesPresented();
  // A series of changes, each presented through the dirty rectangles only.
  struct Step {
    size_t node;
    int32_t dx, dy;
    uint32_t colour;
  };
  const Step steps[] = {{0, 40, 20, 0}, {2, -300, 90, 0}, {1, 0, 0, 0xFF808000}, {3, 17, -23, 0}, {0, 500, 700, 0}};
  for (const Step& st : steps) {
    if (st.colour) live.tree.setColor(live.stage, st.node, st.colour);
    else live.tree.move(live.stage, st.node, st.dx, st.dy);
    const int64_t before = live.screen()->pixelsPresented();
    live.context->renderFrame();
    EXPECT_LT(live.screen()->pixelsPresented() - before, int64_t(kW) * kH) << "only part of the frame is presented";

    Frame whole;
    scene(whole.tree);
    for (size_t i = 0; i < live.tree.nodes.size(); i++) {
      whole.tree.nodes[i]->matrix = live.tree.nodes[i]->matrix;
      whole.tree.nodes[i]->argb = live.tree.nodes[i]->argb;
      whole.tree.nodes[i]->fill = live.tree.nodes[i]->fill;
    }
    whole.context->renderFrame();
    ASSERT_EQ(live.pixels, whole.pixels) << "after moving node " << st.node;
  }
  EXPECT_EQ(live.screen()->framesPresented(), firstFrame + 5);
  writePng(*asSurface(live.pixels, kW, kH), "frame_after_moves");
}

TEST(FrameDriverTest, AFrameWithoutChangesPaintsNothing) {
  Frame f;
  scene(f.tree);
  f.context->renderFrame();
  const int32_t paints = f.tree.paints, frames = f.screen()->framesPresented();
  f.context->renderFrame();
  f.context->renderFrame();
  EXPECT_EQ(f.tree.paints, paints);
  EXPECT_EQ(f.screen()->framesPresented(), frames);
  EXPECT_EQ(f.stage.presentedCount, 0);
}

TEST(FrameDriverTest, AWholeStageChangeLeavesOneNodeArea) {
  Frame f;
  scene(f.tree);
  f.context->renderFrame();
  f.stage.invalidateAll();
  f.stage.calculate();
  ASSERT_EQ(f.stage.nodeAreas.size(), 1u);
  EXPECT_EQ(f.stage.nodeAreas[0], f.stage.renderRecord().fullBounds);
}

TEST(FrameDriverTest, TransparentStagesLeaveTheBackgroundUnpainted) {
  Frame f;
  f.stage.transparent = 1;
  f.tree.addRect(400, 400, 400, 400, 0xFF0000FF);
  f.context->renderFrame();
  EXPECT_EQ(f.pixels[0], 0u);
  EXPECT_EQ(f.pixels[size_t(30) * kW + 30], 0xFF0000FFu);
}

// A view whose surface refuses the first frames it is offered.
struct RefusingSurface : SoftwareScreenSurface {
  using SoftwareScreenSurface::SoftwareScreenSurface;
  bool acceptsFrame(int32_t) override { return refusals-- <= 0; }
  int refusals = 1;
};
struct RefusingView : BufferStageView {
  using BufferStageView::BufferStageView;
  std::unique_ptr<DisplaySurface> createSurface(DisplayContext* c, int32_t type, int32_t, SurfaceSize size,
                                                SurfaceSize) override {
    if (type) return nullptr;
    return std::make_unique<RefusingSurface>(c, size, buffer);
  }
  PresentBuffer buffer;
};

TEST(FrameDriverTest, ARefusedFrameIsRepaintedWholeNextTime) {
  std::vector<uint32_t> px(size_t(kW) * kH, 0);
  auto* view = new RefusingView(PresentBuffer{px.data(), kW, kH, kW});
  view->buffer = PresentBuffer{px.data(), kW, kH, kW};
  Frame f(2, kW, kH, view);
  scene(f.tree);
  f.context->renderFrame();
  EXPECT_EQ(f.tree.paints, 0);
  EXPECT_EQ(f.stage.renderRecord().dirtyCount, 1);
  EXPECT_EQ(f.stage.renderRecord().dirtyRects[0], f.stage.renderRecord().fullBounds);
  f.context->renderFrame();
  EXPECT_GT(f.tree.paints, 0);
  Frame whole;
  scene(whole.tree);
  whole.context->renderFrame();
  EXPECT_EQ(px, whole.pixels);
}

TEST(FrameDriverTest, ANewBufferSizeRebuildsTheSurfaceAndRepaints) {
  Frame f;
  scene(f.tree);
  f.context->renderFrame();
  std::vector<uint32_t> bigger(size_t(200) * 150, 0);
  auto* view = static_cast<BufferStageView*>(f.view);
  view->setBuffer(PresentBuffer{bigger.data(), 200, 150, 200});
  f.context->renderFrame();
  ASSERT_NE(f.stage.renderRecord().target, nullptr);
  EXPECT_EQ(f.stage.renderRecord().target->width(), 200);
  // Everything was repainted and presented into the new buffer.
  EXPECT_EQ(bigger[size_t(149) * 200 + 199], 0xFFF0F0E0u);
}

struct ZeroView : StageView {
  std::unique_ptr<DisplaySurface> createSurface(DisplayContext*, int32_t, int32_t, SurfaceSize, SurfaceSize) override {
    created++;
    return nullptr;
  }
  void surfaceBounds(SRECT& out) override { out = SRECT{0, 0, 0, 100}; }
  int created = 0;
};

TEST(FrameDriverTest, AViewOfZeroWidthGetsNoSurfaceAndNothingIsPainted) {
  auto* view = new ZeroView;
  Frame f(2, kW, kH, view);
  scene(f.tree);
  f.context->renderFrame();
  f.context->renderFrame();
  EXPECT_EQ(view->created, 0);
  EXPECT_EQ(f.context->surface(), nullptr);
  EXPECT_EQ(f.tree.paints, 0);
  EXPECT_EQ(f.context->createBitmapSurface(10, 10, kPixelPremultiplied32, 0), nullptr);
  EXPECT_NE(f.context->createBitmapSurface(10, 10, kPixelPremultiplied32, 0x100), nullptr);
}

struct LoggingHost : DisplayContextHost {
  void log(const char* line) override { lines.push_back(line); }
  std::vector<std::string> lines;
};

struct TypeView : BufferStageView {
  using BufferStageView::BufferStageView;
  std::unique_ptr<DisplaySurface> createSurface(DisplayContext* c, int32_t type, int32_t mode, SurfaceSize size,
                                                SurfaceSize full) override {
    modes.push_back(mode);
    return BufferStageView::createSurface(c, type, mode, size, full);
  }
  std::vector<int32_t> modes;
};

TEST(FrameDriverTest, SurfaceTypesAndModesFollowTheRenderMode) {
  struct Case {
    int32_t mode;
    bool gpuAllowed;
    std::vector<std::string> lines;
    std::vector<int32_t> modes;
  };
  const Case cases[] = {
      {kRenderGpu, true,
       {"Creating display context type 1 mode 3 size 160x120", "Creating display context type 0 mode 3 size 160x120"},
       {3, 3}},
      {kRenderGpu, false, {"Creating display context type 0 mode 3 size 160x120"}, {3}},
      {kRenderCpu, true, {"Creating display context type 0 mode 1 size 160x120"}, {1}},
      {kRenderAuto, true, {"Creating display context type 0 mode 0 size 160x120"}, {0}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> px(size_t(kW) * kH);
    PlayerStage stage;
    LoggingHost host;
    auto view = std::make_unique<TypeView>(PresentBuffer{px.data(), kW, kH, kW});
    TypeView* v = view.get();
    DisplayContext ctx(&stage, std::move(view), &host);
    ctx.gpuAllowed = c.gpuAllowed;
    ctx.setRenderMode(c.mode);
    EXPECT_TRUE(ctx.ensureSurface(false));
    EXPECT_EQ(host.lines, c.lines);
    EXPECT_EQ(v->modes, c.modes);
  }
}

TEST(FrameDriverTest, FullScreenLayoutLetterboxesAForcedSize) {
  std::vector<uint32_t> px(4);
  PlayerStage stage;
  struct FullView : BufferStageView {
    using BufferStageView::BufferStageView;
    bool setFullScreen(bool, bool) override { return true; }
    bool isFullScreen() override { return true; }
  };
  struct Allow : DisplayContextHost {
    bool allowsFullScreen() override { return true; }
  } host;
  DisplayContext ctx(&stage, std::make_unique<FullView>(PresentBuffer{px.data(), 2, 2, 2}), &host);
  ctx.setFullScreen(true, false);
  ASSERT_TRUE(ctx.isFullScreen());
  ctx.fullScreenSize = SurfaceSize{1920, 1080};
  ctx.forcedStageSize = SurfaceSize{800, 600};
  SoftwareScreenSurface surface(&ctx, SurfaceSize{4, 4}, PresentBuffer{});
  SRECT content, view, bars[2];
  SurfaceSize size;
  ASSERT_EQ(surface.fullScreenLayout(content, view, bars, size), 2);
  EXPECT_EQ(content, (SRECT{0, 800, 0, 600}));
  EXPECT_EQ(view, (SRECT{240, 1680, 0, 1080}));
  EXPECT_EQ(bars[0], (SRECT{0, 240, 0, 1080}));
  EXPECT_EQ(bars[1], (SRECT{1680, 1920, 0, 1080}));
  EXPECT_NEAR(bars[0].xmax - bars[0].xmin, bars[1].xmax - bars[1].xmin, 1);
  // Refused by the player: stays windowed.
  DisplayContext refused(&stage, std::make_unique<FullView>(PresentBuffer{px.data(), 2, 2, 2}));
  refused.setFullScreen(true, false);
  EXPECT_FALSE(refused.isFullScreen());
}

// Full screen with a source rectangle: the part of the screen surface the
// stage drew it into (from the origin) is fitted into the surface, centred,
// with bars on the sides left over; the present scales it there (nearest)
// and paints the bars black. Without full screen it copies 1:1.
TEST(FrameDriverTest, ASourceRectangleIsPresentedFittedBetweenBlackBars) {
  PlayerStage stage;
  struct FullView : BufferStageView {
    using BufferStageView::BufferStageView;
    bool setFullScreen(bool, bool) override { return true; }
    bool isFullScreen() override { return true; }
  };
  struct Source : DisplayContextHost {
    SRECT rect{0, 0, 0, 0};
    bool allowsFullScreen() override { return true; }
    bool fullScreenSourceRect(SRECT& out) override { return out = rect, true; }
  } host;
  std::vector<uint32_t> view(4);
  DisplayContext ctx(&stage, std::make_unique<FullView>(PresentBuffer{view.data(), 2, 2, 2}), &host);
  constexpr int32_t W = 40, H = 20;
  std::vector<uint32_t> out(size_t(W) * H, 0x12345678u);
  SoftwareScreenSurface surface(&ctx, SurfaceSize{W, H}, PresentBuffer{out.data(), W, H, W});
  struct Row {
    SRECT source, content, view;
    int32_t bars;
    SRECT first, second;
  } rows[] = {
      // Narrower than the screen: bars left and right.
      {{5, 25, 0, 20}, {0, 20, 0, 20}, {10, 30, 0, 20}, 2, {0, 10, 0, 20}, {30, 40, 0, 20}},
      // Wider: bars above and below.
      {{0, 80, 0, 20}, {0, 80, 0, 20}, {0, 40, 5, 15}, 2, {0, 40, 0, 5}, {0, 40, 15, 20}},
      // The screen's own aspect: no bars.
      {{3, 23, 1, 11}, {0, 20, 0, 10}, {0, 40, 0, 20}, 0, {}, {}},
  };
  SRECT content, fitted, bars[2];
  SurfaceSize size;
  host.rect = rows[0].source;
  EXPECT_EQ(surface.fullScreenLayout(content, fitted, bars, size), 0) << "not full screen";
  EXPECT_EQ(fitted, (SRECT{0, W, 0, H}));
  ctx.setFullScreen(true, false);
  ASSERT_TRUE(ctx.isFullScreen());
  for (const Row& r : rows) {
    host.rect = r.source;
    ASSERT_EQ(surface.fullScreenLayout(content, fitted, bars, size), r.bars) << r.source.xmax;
    EXPECT_EQ(content, r.content);
    EXPECT_EQ(fitted, r.view);
    if (r.bars) {
      EXPECT_EQ(bars[0], r.first);
      EXPECT_EQ(bars[1], r.second);
    }
    EXPECT_EQ(size.width, W);
  }
  host.rect = SRECT{0, 0, 0, 20};
  EXPECT_EQ(surface.fullScreenLayout(content, fitted, bars, size), 0) << "no area: as without one";
  EXPECT_FALSE(surface.sourcePresentation(content, fitted, bars, size.width));

  // The first row's part, red on its left half and blue on its right.
  host.rect = rows[0].source;
  CpuBitmapSurface& screen = *surface.screenSurface();
  for (int32_t y = 0; y < H; y++)
    for (int32_t x = 0; x < W; x++) screen.row32(y)[x] = x < 10 ? 0xFFFF0000u : x < 20 ? 0xFF0000FFu : 0xFF00FF00u;
  surface.presentRect(0, 0, 4, 4);
  EXPECT_EQ(out[0], 0x12345678u) << "noted, not copied";
  surface.presentFrame();
  auto at = [&](int32_t x, int32_t y) { return out[size_t(y) * W + size_t(x)]; };
  for (int32_t y : {0, 9, 19}) {
    EXPECT_EQ(at(0, y), 0xFF000000u);
    EXPECT_EQ(at(9, y), 0xFF000000u);
    EXPECT_EQ(at(30, y), 0xFF000000u);
    EXPECT_EQ(at(39, y), 0xFF000000u);
    EXPECT_EQ(at(10, y), 0xFFFF0000u) << "the part's edge held";
    EXPECT_EQ(at(18, y), 0xFFFF0000u);
    EXPECT_EQ(at(21, y), 0xFF0000FFu);
    EXPECT_EQ(at(29, y), 0xFF0000FFu) << "the green beyond the part is not shown";
  }
  // Each pixel takes the part's pixel under its centre.
  EXPECT_EQ(at(19, 5), 0xFFFF0000u);
  EXPECT_EQ(at(20, 5), 0xFF0000FFu);
  EXPECT_EQ(surface.framesPresented(), 1);

  // A screen grown to hold a rectangle wider than the view fits it into
  // the present buffer: all of the part shows, halved.
  std::vector<uint32_t> small(size_t(W) * H, 0x12345678u);
  SoftwareScreenSurface wide(&ctx, SurfaceSize{2 * W, H}, PresentBuffer{small.data(), W, H, W});
  host.rect = SRECT{0, 2 * W, 0, H};
  ASSERT_TRUE(wide.sourcePresentation(content, fitted, bars, size.width));
  EXPECT_EQ(content, (SRECT{0, 2 * W, 0, H}));
  EXPECT_EQ(fitted, (SRECT{0, W, H / 4, H / 4 + H / 2})) << "the present buffer's size, not the screen's";
  EXPECT_EQ(wide.fullScreenLayout(content, fitted, bars, size), 2);
  EXPECT_EQ(size.width, W);
  EXPECT_EQ(fitted, (SRECT{0, W, H / 4, H / 4 + H / 2}));
  for (int32_t y = 0; y < H; y++)
    for (int32_t x = 0; x < 2 * W; x++) wide.screenSurface()->row32(y)[x] = x < W ? 0xFFFF0000u : 0xFF0000FFu;
  wide.presentRect(0, 0, 2 * W, H);
  wide.presentFrame();
  EXPECT_EQ(small[0], 0xFF000000u) << "the bar above";
  EXPECT_EQ(small[size_t(H / 2) * W + 0], 0xFFFF0000u);
  EXPECT_EQ(small[size_t(H / 2) * W + W / 2 - 1], 0xFFFF0000u);
  EXPECT_EQ(small[size_t(H / 2) * W + W / 2], 0xFF0000FFu) << "the far half shows, not the edge held";
  EXPECT_EQ(small[size_t(H / 2) * W + W - 1], 0xFF0000FFu);
  // Halved, every centre lies on the edge between two columns: it takes the
  // one after (column 2x + 1), as the GL's present of mode 4 does.
  for (int32_t y = 0; y < H; y++)
    for (int32_t x = 0; x < 2 * W; x++) wide.screenSurface()->row32(y)[x] = 0xFF000000u | uint32_t(x) << 8;
  wide.presentRect(0, 0, 2 * W, H);
  wide.presentFrame();
  for (int32_t x = 0; x < W; x++)
    EXPECT_EQ(small[size_t(H / 2) * W + size_t(x)], 0xFF000000u | uint32_t(2 * x + 1) << 8) << "column " << x;

  ctx.setFullScreen(false, false);
  surface.presentRect(0, 0, W, H);
  EXPECT_EQ(at(0, 0), 0xFFFF0000u) << "out of full screen: 1:1";
  EXPECT_EQ(at(25, 0), 0xFF00FF00u);
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// A picture of w x h samples (4:2:0) whose colours change across it: each
// delivery with another `phase` shows other colours everywhere.
struct TestPicture {
  int32_t w, h;
  std::vector<uint8_t> y, u, v;
  TestPicture(int32_t width, int32_t height, int32_t phase) : w(width), h(height) {
    for (int32_t r = 0; r < h; r++)
      for (int32_t c = 0; c < w; c++) y.push_back(uint8_t(40 + 3 * c + 2 * r + 50 * phase));
    for (int32_t r = 0; r < h / 2; r++)
      for (int32_t c = 0; c < w / 2; c++) {
        u.push_back(uint8_t(60 + 5 * c + 70 * phase));
        v.push_back(uint8_t(200 - 6 * r - 40 * phase));
      }
  }
  VideoPicture record() const {
    VideoPicture p;
    p.planes = YuvPlanes{y.data(), u.data(), v.data(), w, w / 2};
    p.width = w, p.height = h;
    return p;
  }
  uint32_t argb(const YuvConversion& c, int32_t x, int32_t r) const {
    return c.convert(y[size_t(r * w + x)], u[size_t((r / 2) * (w / 2) + x / 2)], v[size_t((r / 2) * (w / 2) + x / 2)]);
  }
};

bool within(uint32_t got, uint32_t want, int slack) {
  for (int sh = 0; sh < 32; sh += 8)
    if (std::abs(int((got >> sh) & 255) - int((want >> sh) & 255)) > slack) return false;
  return true;
}

// Delivered pictures show at the stage video's viewport, below the display
// list (a translucent node over it blends with the video), each new picture
// in the next frame; without the video the background shows again.
TEST(FrameDriverTest, StageVideoShowsItsCurrentFrameBelowTheDisplayList) {
  Frame f(4);
  f.tree.addRect(1400, 800, 1200, 400, 0x80E04020);  // pixels 70..130 x 40..60
  std::unique_ptr<SoftwareVideoSurface> surface = f.context->createSoftwareVideoSurface();
  SoftwareVideoSurface* video = surface.get();
  SoftwareVideoFrame* frame = video->frameOfSize(0, 64, 48);
  ASSERT_TRUE(video->selectFrame(frame));
  const SRECT viewport{20, 84, 30, 78};
  f.context->addStageVideo(std::move(surface), viewport);
  YuvConversion conversion;
  conversion.build(VideoMatrix::Bt601, true);
  const uint32_t rect = 0x80702010;  // 0x80E04020 premultiplied
  for (int32_t phase = 0; phase < 3; phase++) {
    TestPicture pic(64, 48, phase);
    ASSERT_TRUE(frame->deliver(pic.record()));
    const int64_t before = f.screen() ? f.screen()->pixelsPresented() : 0;
    f.context->renderFrame();
    EXPECT_GE(f.screen()->pixelsPresented() - before, 64 * 48) << "the video's rectangle is presented each frame";
    int wrong = 0;
    for (int32_t y = 0; y < kH; y++)
      for (int32_t x = 0; x < kW; x++) {
        const bool inVideo = x >= viewport.xmin && x < viewport.xmax && y >= viewport.ymin && y < viewport.ymax;
        const bool inRect = x >= 70 && x < 130 && y >= 40 && y < 60;
        uint32_t below = inVideo ? pic.argb(conversion, x - viewport.xmin, y - viewport.ymin) : 0xFFF0F0E0u;
        uint32_t want = below;
        if (inRect) {
          want = 0xFF000000u;
          for (int sh = 0; sh < 24; sh += 8)
            want |= uint32_t(((rect >> sh) & 255) + (((below >> sh) & 255) * 128 >> 8)) << sh;
        }
        wrong += !within(f.pixels[size_t(y) * kW + x], want, inRect ? 1 : 0);
      }
    EXPECT_EQ(wrong, 0) << "phase " << phase;
    if (phase == 0) writePng(*asSurface(f.pixels, kW, kH), "frame_stage_video");
  }
  f.context->removeStageVideo(f.context->stageVideoAt(0));
  EXPECT_EQ(f.context->stageVideoCount(), 0);
  f.context->renderFrame();
  EXPECT_EQ(f.pixels[size_t(40) * kW + 30], 0xFFF0F0E0u);
}

// Pixels a decoder writes itself show as the planes it sets, placed from
// the viewport's origin; the viewport without a current frame is black.
TEST(FrameDriverTest, StageVideoPlanesAreDrawnFromTheViewportOrigin) {
  Frame f(4);
  std::unique_ptr<SoftwareVideoSurface> surface = f.context->createSoftwareVideoSurface();
  SoftwareVideoSurface* video = surface.get();
  ASSERT_TRUE(video->setFrameSize(16, 16));
  uint8_t* px = nullptr;
  int32_t stride = 0;
  ASSERT_TRUE(video->lockFrame(SRECT{0, 16, 0, 16}, &px, &stride));
  for (int32_t y = 0; y < 16; y++)
    for (int32_t x = 0; x < 16; x++) {
      const uint32_t c = x < 8 ? 0xFF20C040u : 0xFF4020C0u;
      std::memcpy(px + y * stride + x * 4, &c, 4);
    }
  video->commitFrame();
  const SRECT dst{8, 24, 4, 20}, src{0, 16, 0, 16};
  video->setPlanes(&dst, &src, 1);
  const SRECT viewport{40, 100, 20, 60};
  f.context->addStageVideo(std::move(surface), viewport);
  f.context->renderFrame();
  auto at = [&](int32_t x, int32_t y) { return f.pixels[size_t(y) * kW + x]; };
  EXPECT_EQ(at(41, 21), 0xFF000000u);
  EXPECT_EQ(at(48 + 2, 24 + 5), 0xFF20C040u);
  EXPECT_EQ(at(48 + 13, 24 + 10), 0xFF4020C0u);
  EXPECT_EQ(at(48 + 20, 24 + 10), 0xFF000000u);
  EXPECT_EQ(at(30, 30), 0xFFF0F0E0u);
}

// A video surface the GPU draws beneath the stage: the CPU frame leaves its
// viewport transparent for it (no black picture over it), the display list
// drawn over the hole as usual.
TEST(FrameDriverTest, AStageVideoTheGpuDrawsLeavesItsHoleClear) {
  struct GpuDrawn final : VideoSurface {
    int32_t surfaceKind() const override { return kGpuKind; }
    bool deliverPicture(int32_t, const VideoPicture&) override { return false; }
  };
  Frame f(4);
  f.tree.addRect(1400, 800, 1200, 400, 0xFFE04020);  // pixels 70..130 x 40..60
  const SRECT viewport{20, 84, 30, 78};
  f.context->addStageVideo(std::make_unique<GpuDrawn>(), viewport);
  f.context->renderFrame();
  auto at = [&](int32_t x, int32_t y) { return f.pixels[size_t(y) * kW + x]; };
  EXPECT_EQ(at(30, 40), 0x00000000u) << "the hole";
  EXPECT_EQ(at(75, 45), 0xFFE04020u) << "the display list over it";
  EXPECT_EQ(at(10, 10), 0xFFF0F0E0u);
  // Each such video's area is painted again every frame: its picture
  // changes beneath the stage. A second one counts as much as the first.
  const SRECT second{100, 140, 70, 110};
  f.context->addStageVideo(std::make_unique<GpuDrawn>(), second);
  f.context->renderFrame();
  const int64_t before = f.screen()->pixelsPresented();
  f.context->renderFrame();
  EXPECT_GE(f.screen()->pixelsPresented() - before, 64 * 48 + 40 * 40);
  EXPECT_EQ(at(120, 90), 0x00000000u);
}

// What the zoom and pan of a stage video show of its picture.
TEST(FrameDriverTest, StageVideoZoomAndPanChooseThePartShown) {
  struct Row {
    float zoom[2], pan[2];
    SRECT want;
  } rows[] = {
      {{1, 1}, {0, 0}, {0, 320, 0, 240}},     {{2, 2}, {1, 0}, {160, 320, 60, 180}},
      {{2, 2}, {-1, 0}, {0, 160, 60, 180}},   {{12, 12}, {0, 0}, {140, 180, 105, 135}},
      {{8, 8}, {0, 0}, {140, 180, 105, 135}}, {{0.5f, 1}, {3, -3}, {0, 320, 0, 240}},
      {{4, 2}, {3, -3}, {240, 320, 0, 120}},
  };
  for (const Row& r : rows) {
    StageVideo v;
    v.zoom[0] = r.zoom[0], v.zoom[1] = r.zoom[1], v.pan[0] = r.pan[0], v.pan[1] = r.pan[1];
    const SRECT got = v.sourceRect(320, 240);
    EXPECT_TRUE(got.xmin == r.want.xmin && got.xmax == r.want.xmax && got.ymin == r.want.ymin && got.ymax == r.want.ymax)
        << "zoom " << r.zoom[0] << " pan " << r.pan[0] << ": " << got.xmin << " " << got.xmax << " " << got.ymin << " "
        << got.ymax;
  }
}

// Ordering the stage videos puts the named ones first, in that order; the
// rest keep theirs after them.
TEST(FrameDriverTest, OrderedStageVideosPutTheBottomOneFirst) {
  Frame f(4);
  StageVideo* a = f.context->addStageVideo(f.context->createVideoSurface(), emptyRect());
  StageVideo* b = f.context->addStageVideo(f.context->createVideoSurface(), emptyRect());
  StageVideo* c = f.context->addStageVideo(f.context->createVideoSurface(), emptyRect());
  f.context->orderStageVideos({c, a});
  EXPECT_EQ(f.context->stageVideoAt(0), c);
  EXPECT_EQ(f.context->stageVideoAt(1), a);
  EXPECT_EQ(f.context->stageVideoAt(2), b);
  EXPECT_EQ(f.context->stageVideoCount(), 3);
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

struct FrameSession final : TelemetrySession {
  FrameSession() { setActive(true); }
  int64_t currentTime() override { return ++clock; }
  void sendSpan(const char* name, int64_t, bool) override { spans.emplace_back(name); }
  void sendSpanWithValue(const char*, int64_t, int64_t, bool) override {}
  void sendTextMetric(const char*, const char*) override {}
  void sendAreaSpan(const char* name, int64_t, const SRECT& area, uint32_t) override {
    spans.emplace_back(name);
    areas.push_back(area);
  }
  int64_t clock = 0;
  std::vector<std::string> spans;
  std::vector<SRECT> areas;
};
FrameSession* gFrameSession = nullptr;
TelemetrySession* frameSessionLookup() { return gFrameSession; }

struct MarkerHost : StageHost {
  bool showsModeMarker() override { return true; }
};

// While telemetry records, each update pass is a ".rend.calc" span and
// each painted rectangle a ".rend.update" span carrying its pixels; the
// debug marker puts a red square at (3, 3)..(11, 11) over the frame.
TEST(FrameDriverTest, FramesReportTheirPassesAndTheMarkerShowsTheCpuPath) {
  FrameSession session;
  gFrameSession = &session;
  setTelemetrySessionLookup(frameSessionLookup);
  MarkerHost host;
  {
    Frame f(4, kW, kH, nullptr, &host);
    scene(f.tree);
    f.context->renderFrame();
    EXPECT_EQ(f.pixels[size_t(5) * kW + 5], 0xFFFF0000u);
    EXPECT_EQ(f.pixels[size_t(2) * kW + 2], 0xFFF0F0E0u);
    EXPECT_EQ(f.pixels[size_t(5) * kW + 11], 0xFFF0F0E0u);
    ASSERT_FALSE(session.areas.empty());
    EXPECT_EQ(session.areas.back(), (SRECT{0, kW, 0, kH}));
    EXPECT_NE(std::find(session.spans.begin(), session.spans.end(), ".rend.calc"), session.spans.end());
    // A frame with one change reports the rectangle it painted.
    session.areas.clear();
    f.tree.move(f.stage, 0, 200, 0);
    f.context->renderFrame();
    ASSERT_EQ(session.areas.size(), 1u);
    EXPECT_LT(session.areas[0].xmax - session.areas[0].xmin, kW);
  }
  setTelemetrySessionLookup(nullptr);
  gFrameSession = nullptr;
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

struct CountingText : DeviceScaleText {
  void relayout(RenderContext& context, const TransformState&) override {
    ++layouts;
    scale = context.renderScale();
  }
  int layouts = 0;
  int32_t scale = 0;
};

// A registered text is laid out at the next paint, then only when the
// device scale changes (here the render scale), and not after it goes.
TEST(FrameDriverTest, DeviceTextIsLaidOutAgainWhenTheDeviceScaleChanges) {
  Frame f(2);
  scene(f.tree);
  CountingText a, b;
  f.stage.registerDeviceText(&a);
  f.context->renderFrame();
  EXPECT_EQ(a.layouts, 1);
  EXPECT_FALSE(a.needsLayout);
  f.stage.registerDeviceText(&b);
  f.tree.move(f.stage, 0, 100, 0);
  f.context->renderFrame();
  EXPECT_EQ(a.layouts, 1) << "same scale";
  EXPECT_EQ(b.layouts, 1);
  f.stage.updateViewMatrix(kFrame, SRECT{0, kW, 0, kH}, 4, 0);
  f.context->renderFrame();
  EXPECT_EQ(a.layouts, 2);
  EXPECT_EQ(b.layouts, 2);
  EXPECT_EQ(a.scale, 16);
  f.stage.unregisterDeviceText(&a);
  f.stage.updateViewMatrix(kFrame, SRECT{0, kW, 0, kH}, 2, 0);
  f.context->renderFrame();
  EXPECT_EQ(a.layouts, 2);
  EXPECT_EQ(b.layouts, 3);
  f.stage.unregisterDeviceText(&b);
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

struct Test3D : StageContext3D {
  explicit Test3D(uint32_t argb, int* disposals) : buffer(CpuBitmapSurface::create(16, 16, kPixelOpaque32)), gone(disposals) {
    buffer->fill(argb);
    for (int32_t x = 0; x < 16; x++) buffer->row32(0)[x] = 0xFF000000u;  // a black first row
  }
  bool active() const override { return on; }
  bool presentedByGpu() const override { return gpu; }
  SRECT viewport() const override { return SRECT{40, 72, 30, 62}; }
  const CpuBitmapSurface* backBuffer() const override { return buffer.get(); }
  void dispose() override { ++*gone; }
  void present() override { ++presents; }
  std::unique_ptr<CpuBitmapSurface> buffer;
  int* gone;
  bool on = true, gpu = false;
  int presents = 0;
};

// A stage's first 3D context composited by the CPU shows its back buffer
// at its viewport (twice the size: every texel a 2 x 2 block, unsmoothed)
// below the display list; presented by the GPU, its rectangle is left
// transparent for what lies below; inactive, nothing shows. A replaced
// context is disposed of.
TEST(FrameDriverTest, AStage3DContextShowsItsBackBufferOrAHoleForTheGpu) {
  int disposed = 0;  // outlives the frame, whose context disposes of the last 3D context
  Frame f(4);
  f.tree.addRect(1000, 700, 200, 200, 0xFF2060C0);  // pixels 50..60 x 35..45
  auto owned = std::make_unique<Test3D>(0xFF30A050, &disposed);
  Test3D* c = owned.get();
  f.context->setContext3D(0, std::move(owned));
  f.context->renderFrame();
  auto at = [&](int32_t x, int32_t y) { return f.pixels[size_t(y) * kW + x]; };
  EXPECT_EQ(at(41, 30), 0xFF000000u);
  EXPECT_EQ(at(41, 31), 0xFF000000u);
  EXPECT_EQ(at(41, 32), 0xFF30A050u);
  EXPECT_EQ(at(70, 60), 0xFF30A050u);
  EXPECT_EQ(at(55, 40), 0xFF2060C0u) << "the display list over it";
  EXPECT_EQ(at(72, 40), 0xFFF0F0E0u);
  writePng(*asSurface(f.pixels, kW, kH), "frame_stage3d");
  c->gpu = true;
  f.stage.invalidateAll();
  f.context->renderFrame();
  EXPECT_EQ(at(45, 50), 0u);
  EXPECT_EQ(at(55, 40), 0xFF2060C0u);
  c->on = false;
  f.stage.invalidateAll();
  f.context->renderFrame();
  EXPECT_EQ(at(45, 50), 0xFFF0F0E0u);
  f.context->presentContext3D();
  EXPECT_EQ(c->presents, 1);
  f.context->setContext3D(0, std::make_unique<Test3D>(0xFF000000u, &disposed));
  EXPECT_EQ(disposed, 1);
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

struct KeyboardHost : DisplayContextHost {
  bool dispatchSoftKeyboardEvent(void* target, const char* type, const char* trigger, bool cancelable) override {
    sent.push_back(std::string(target ? "target " : "focus ") + type + " " + trigger + (cancelable ? " cancelable" : ""));
    return true;
  }
  bool acceptsSoftKeyboardEvents(void* target) override { return target == &textField; }
  void dispatchFullScreenEvent(bool on, bool interactive) override {
    sent.push_back(std::string("fullScreen ") + (on ? "on" : "off") + (interactive ? " interactive" : ""));
  }
  bool closing() override { return shuttingDown; }
  int textField = 0, other = 0;
  bool shuttingDown = false;
  std::vector<std::string> sent;
};

// The keyboard shown sets the covered rectangle and tells the focus object;
// hidden, it tells the text target that raised it (once) when that target
// takes the events, else the focus object; about to show is cancelable.
// Full-screen notices reach the stage object unless the player is closing.
TEST(FrameDriverTest, SoftKeyboardAndFullScreenNoticesReachTheirObjects) {
  KeyboardHost host;
  PlayerStage stage;
  DisplayContext ctx(&stage, nullptr, &host);
  EXPECT_TRUE(ctx.onSoftKeyboard(2, 0, 0, 0, 0, false));
  EXPECT_TRUE(ctx.onSoftKeyboard(1, 0, 300, 320, 180, true));
  EXPECT_EQ(ctx.softKeyboardRect(), (SRECT{0, 320, 300, 480}));
  ctx.setSoftKeyboardTarget(&host.textField);
  EXPECT_TRUE(ctx.onSoftKeyboard(0, 0, 0, 0, 0, true));
  EXPECT_TRUE(isEmptyRect(ctx.softKeyboardRect()));
  EXPECT_EQ(ctx.softKeyboardTarget(), nullptr);
  ctx.setSoftKeyboardTarget(&host.other);  // takes no keyboard events
  EXPECT_FALSE(ctx.onSoftKeyboard(0, 0, 0, 0, 0, false)) << "kind 0 without a taking target does nothing";
  EXPECT_FALSE(ctx.onSoftKeyboard(7, 0, 0, 0, 0, false));
  EXPECT_TRUE(ctx.onSoftKeyboardHidden());
  ctx.onFullScreenChanged(true, true);
  EXPECT_TRUE(ctx.isFullScreen());
  host.shuttingDown = true;
  ctx.onFullScreenChanged(false, false);
  const std::vector<std::string> want = {
      "focus softKeyboardActivating contentTriggered cancelable", "focus softKeyboardActivate userTriggered",
      "target softKeyboardDeactivate userTriggered", "focus softKeyboardDeactivate userTriggered",
      "fullScreen on interactive"};
  EXPECT_EQ(host.sent, want);
}

// The video pass hands the surfaces the display's state: outside full
// screen they are clipped to the view; in full screen with the player's
// source rectangle a 640 x 480 stage shown in a 1280 x 720 area is fitted
// between bars 160 pixels wide, so a viewport is scaled by 1.5 from x 160
// (worked by hand: 160 + 40 x 960 / 640 = 220); a view whose display-list
// renderer places the stage gets it as it is.
TEST(FrameDriverTest, TheVideoPassCarriesViewportsIntoTheFullScreenPicture) {
  std::vector<uint32_t> px(size_t(1280) * 720);
  PlayerStage stage;
  struct FullView : BufferStageView {
    using BufferStageView::BufferStageView;
    bool full = false, renderer = false;
    bool setFullScreen(bool on, bool) override { return full = on, true; }
    bool isFullScreen() override { return full; }
    void viewBounds(SRECT& out) override { out = full ? SRECT{0, 640, 0, 480} : SRECT{0, 1280, 0, 720}; }
    bool rendersDisplayList() override { return renderer; }
  };
  struct SourceHost : DisplayContextHost {
    bool allowsFullScreen() override { return true; }
    bool set = true;
    bool fullScreenSourceRect(SRECT& out) override {
      if (set) out = SRECT{0, 640, 0, 480};
      return set;
    }
  } host;
  auto owned = std::make_unique<FullView>(PresentBuffer{px.data(), 1280, 720, 1280});
  FullView* view = owned.get();
  DisplayContext ctx(&stage, std::move(owned), &host);
  StageVideo* v = ctx.addStageVideo(ctx.createVideoSurface(), SRECT{40, 360, 30, 270});
  ASSERT_TRUE(v->surface->setCurrentFrame(0, 320, 240));
  struct Case {
    bool full, source, renderer;
    SRECT want;
  } cases[] = {
      {false, true, false, {40, 360, 30, 270}},
      {true, true, false, {220, 700, 45, 405}},
      {true, false, false, {40, 360, 30, 270}},
      {true, true, true, {40, 360, 30, 270}},
  };
  for (const Case& k : cases) {
    ctx.setFullScreen(k.full, false);
    ASSERT_EQ(ctx.isFullScreen(), k.full);
    host.set = k.source;
    view->renderer = k.renderer;
    ctx.updateStageVideoFrames();
    const VideoDisplayState d = v->surface->displayState();
    EXPECT_EQ(d.fullScreen, k.full);
    EXPECT_EQ(d.area, (SRECT{0, 1280, 0, 720}));
    const VideoGeometry g = v->surface->geometry();
    EXPECT_TRUE(g.visible);
    EXPECT_EQ(g.viewport, k.want) << k.full << k.source << k.renderer << ": " << g.viewport.xmin << ","
                                  << g.viewport.xmax << "," << g.viewport.ymin << "," << g.viewport.ymax;
    EXPECT_EQ(g.source, (SRECT{0, 320, 0, 240}));
  }
  // Outside full screen a viewport beyond the view is trimmed to it.
  ctx.setFullScreen(false, false);
  v->viewport = SRECT{1200, 1360, 0, 120};
  ctx.updateStageVideoFrames();
  EXPECT_EQ(v->surface->geometry().viewport, (SRECT{1200, 1280, 0, 120}));
  EXPECT_EQ(v->surface->geometry().source, (SRECT{0, 160, 0, 240}));
}

}  // namespace
}  // namespace qz

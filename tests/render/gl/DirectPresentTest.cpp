#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "RendererStage.h"
#include "platform/eagl/EaglContext.h"
#include "render/gl/EaglPlatform.h"
#include "render/gl/GlDirectDisplayContext.h"
#include "render/raster/CpuBitmapSurface.h"
#include "support/render/RasterTestSupport.h"

namespace qz::gl {
namespace {

// Something beneath the stage: fills its rectangle (pixels, y down) with
// one colour, within the scissor it is drawn under, as a quad would.
class SolidPlane final : public GlDirectPlane {
 public:
  SolidPlane(int32_t drawableHeight, GlRect rect, uint32_t argb) : height_(drawableHeight), rect_(rect), argb_(argb) {}
  bool drawPlane() override {
    GLint x0 = rect_.xmin, y0 = height_ - rect_.ymax, x1 = rect_.xmax, y1 = height_ - rect_.ymin;
    const bool scissored = glIsEnabled(GL_SCISSOR_TEST);
    GLint box[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    if (scissored) {
      x0 = std::max(x0, box[0]), y0 = std::max(y0, box[1]);
      x1 = std::min(x1, box[0] + box[2]), y1 = std::min(y1, box[1] + box[3]);
    }
    glEnable(GL_SCISSOR_TEST);
    glScissor(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
    glClearColor(float(argb_ >> 16 & 255) / 255, float(argb_ >> 8 & 255) / 255, float(argb_ & 255) / 255,
                 float(argb_ >> 24) / 255);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(box[0], box[1], box[2], box[3]);
    if (!scissored) glDisable(GL_SCISSOR_TEST);
    return true;
  }
  void setColour(uint32_t argb) { argb_ = argb; }

 private:
  int32_t height_;
  GlRect rect_;
  uint32_t argb_;
};

class DirectPresentFixture : public ::testing::Test {
 protected:
  void open(int32_t w, int32_t h) {
    owner = std::make_unique<rtest::RendererStage>(3, w, h);
    if (!owner->context) GTEST_SKIP() << "no EGL display with an OpenGL ES context here";
    std::string log;
    auto made = openGlDisplayContext(4, owner.get(), w, h, log);
    ASSERT_NE(made, nullptr) << log;
    display.reset(static_cast<GlDirectDisplayContext*>(made.release()));
    ASSERT_EQ(display->rendererKind(), 1);
    ASSERT_NE(display->backBuffer(), nullptr);
    ASSERT_NE(display->backBuffer()->texture(), 0u);
  }
  void TearDown() override {
    display.reset();
    owner.reset();
  }
  // Writes `argb(x, y)` over `rect` of the back buffer through one lock.
  template <class F>
  void paint(SRECT rect, F&& argb) {
    GlDirectBackBuffer* back = display->backBuffer();
    ASSERT_TRUE(back->lock(&rect));
    for (int32_t y = rect.ymin; y < rect.ymax; ++y)
      for (int32_t x = rect.xmin; x < rect.xmax; ++x) back->row32(y)[x] = argb(x, y);
    back->unlock(false);
  }
  uint32_t presented(int32_t x, int32_t y) const {
    return owner->layer.presentedFrame()[size_t(y) * size_t(owner->layer.presentedWidth()) + size_t(x)];
  }
  std::unique_ptr<CpuBitmapSurface> presentedSurface() const {
    const int32_t w = owner->layer.presentedWidth(), h = owner->layer.presentedHeight();
    auto s = CpuBitmapSurface::create(w, h, kPixelOpaque32);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) s->row32(y)[x] = presented(x, y);
    return s;
  }

  std::unique_ptr<rtest::RendererStage> owner;
  std::unique_ptr<GlDirectDisplayContext> display;
};

// The direct mode's frame: the CPU draws into the back buffer, its unlock
// uploads the rectangle, the blit programs draw it and the drawable
// presents it. The presented frame must be the CPU's.
TEST_F(DirectPresentFixture, PresentedFrameIsTheCpuFrame) {
  const int32_t w = 96, h = 56;
  open(w, h);
  if (IsSkipped() || HasFatalFailure()) return;
  auto cpu = CpuBitmapSurface::create(w, h, kPixelOpaque32);
  std::mt19937 random(7);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint32_t r = uint32_t(x * 255 / (w - 1)), g = uint32_t(y * 255 / (h - 1)), b = random() & 255;
      cpu->row32(y)[x] = 0xFF000000u | r << 16 | g << 8 | b;
    }
  paint(SRECT{0, w, 0, h}, [&](int32_t x, int32_t y) { return cpu->row32(y)[x]; });
  ASSERT_TRUE(display->present());
  ASSERT_EQ(owner->layer.presentedWidth(), w);
  auto gl = presentedSurface();
  int differing = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) differing += gl->row32(y)[x] != cpu->row32(y)[x];
  EXPECT_EQ(differing, 0);
  // Side by side to look at: the CPU frame, then the presented one.
  auto both = CpuBitmapSurface::create(w * 2, h, kPixelOpaque32);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      both->row32(y)[x] = cpu->row32(y)[x];
      both->row32(y)[x + w] = gl->row32(y)[x];
    }
  EXPECT_FALSE(rastertest::writePng(*both, "gl_direct_present").empty());
}

// A rectangle's lock packs its rows at the frame block's start with the
// rectangle's own stride, and its unlock uploads exactly that rectangle.
TEST_F(DirectPresentFixture, ALockedRectangleIsPackedAndUploadedAlone) {
  open(1024, 768);
  if (IsSkipped() || HasFatalFailure()) return;
  GlDirectBackBuffer* back = display->backBuffer();
  paint(SRECT{0, 1024, 0, 768}, [](int32_t, int32_t) { return 0xFF204060u; });
  const SRECT rect{100, 300, 50, 60};
  ASSERT_TRUE(back->lock(&rect));
  EXPECT_EQ(back->stride(), 800);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&back->row32(50)[100]), back->frameBuffer());
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&back->row32(59)[299]), back->frameBuffer() + 200 * 10 * 4 - 4);
  for (int32_t y = 50; y < 60; ++y)
    for (int32_t x = 100; x < 300; ++x) back->row32(y)[x] = 0xFFFF0000u;
  back->unlock(false);
  EXPECT_EQ(back->lastUpload().xmin, 100);
  EXPECT_EQ(back->lastUpload().xmax, 300);
  EXPECT_EQ(back->lastUpload().ymin, 50);
  EXPECT_EQ(back->lastUpload().ymax, 60);
  ASSERT_TRUE(display->present());
  EXPECT_EQ(presented(100, 50), 0xFFFF0000u);
  EXPECT_EQ(presented(299, 59), 0xFFFF0000u);
  // Around it the first frame stays: the packed block went to its rectangle only.
  EXPECT_EQ(presented(99, 50), 0xFF204060u);
  EXPECT_EQ(presented(300, 59), 0xFF204060u);
  EXPECT_EQ(presented(100, 60), 0xFF204060u);
  EXPECT_EQ(presented(0, 0), 0xFF204060u);
}

// Without scaling only the dirty rectangles are drawn, one quad each; a
// scaled presentation draws the whole source in one quad; dirty rectangles
// outside the source draw nothing.
TEST_F(DirectPresentFixture, DirtyRectanglesChooseTheQuads) {
  const int32_t w = 128, h = 64;
  open(w, h);
  if (IsSkipped() || HasFatalFailure()) return;
  paint(SRECT{0, w, 0, h}, [](int32_t x, int32_t) { return x < 64 ? 0xFF0000FFu : 0xFF00FF00u; });

  GlDirectPresentation two;
  two.source = two.destination = GlRect{0, w, 0, h};
  two.dirty = {GlRect{0, 16, 0, 16}, GlRect{64, 96, 32, 48}};
  display->setPresentation(two);
  ASSERT_TRUE(display->present());
  EXPECT_EQ(display->quadsDrawn(), 2);
  EXPECT_EQ(presented(8, 8), 0xFF0000FFu);
  EXPECT_EQ(presented(70, 40), 0xFF00FF00u);

  GlDirectPresentation scaled;
  scaled.source = GlRect{0, w / 2, 0, h / 2};
  scaled.destination = GlRect{0, w, 0, h};
  scaled.dirty = two.dirty;
  display->setPresentation(scaled);
  ASSERT_TRUE(display->present());
  EXPECT_EQ(display->quadsDrawn(), 1);
  // The blue half of the back buffer's top-left quarter fills the whole drawable.
  EXPECT_EQ(presented(w - 1, h - 1), 0xFF0000FFu);

  GlDirectPresentation outside;
  outside.source = outside.destination = GlRect{0, w, 0, h};
  outside.dirty = {GlRect{w + 10, w + 20, 0, 10}};
  display->setPresentation(outside);
  ASSERT_TRUE(display->present());
  EXPECT_EQ(display->quadsDrawn(), 0);
}

// What lies beneath shows where the stage is transparent: the back buffer
// is blended over it with premultiplied alpha, after the clear.
TEST_F(DirectPresentFixture, APlaneBeneathShowsThroughTheTransparentStage) {
  const int32_t w = 64, h = 48;
  open(w, h);
  if (IsSkipped() || HasFatalFailure()) return;
  // The stage: opaque white with a transparent hole and a half-transparent band.
  paint(SRECT{0, w, 0, h}, [](int32_t x, int32_t y) {
    if (x >= 16 && x < 48 && y >= 8 && y < 24) return 0x00000000u;
    if (y >= 32 && y < 40) return 0x80800000u;  // premultiplied half red
    return 0xFFFFFFFFu;
  });
  SolidPlane plane(h, GlRect{0, w, 0, h}, 0xFF0000FFu);
  display->registerStage3DLayer(&plane);
  ASSERT_EQ(display->stage3DLayerCount(), 1);
  ASSERT_TRUE(display->present());
  EXPECT_TRUE(display->blendsBackBuffer());
  EXPECT_EQ(presented(20, 10), 0xFF0000FFu);
  EXPECT_EQ(presented(2, 2), 0xFFFFFFFFu);
  const uint32_t band = presented(2, 35);
  EXPECT_NEAR(int(band >> 16 & 255), 128, 1);
  EXPECT_NEAR(int(band & 255), 127, 1);
  EXPECT_FALSE(rastertest::writePng(*presentedSurface(), "gl_direct_plane").empty());

  // While the layer presents the frames, the display's own present does nothing.
  display->stage3DPresents = true;
  EXPECT_FALSE(display->present());
  display->unregisterStage3DLayer(&plane);
  EXPECT_FALSE(display->stage3DPresents);
  EXPECT_EQ(display->stage3DLayerCount(), 0);
  ASSERT_TRUE(display->present());
  EXPECT_FALSE(display->blendsBackBuffer());
}

// While nothing beneath the stage changed, a present of an area alone
// clears, draws beneath and blends the back buffer there, and the drawable
// keeps the rest: read whole, it is the frame a whole composition makes.
// A change beneath (here the plane's new frame), a lost back buffer or a
// first present compose the whole drawable whatever area is asked for.
TEST_F(DirectPresentFixture, AnAreaComposesAloneWhileNothingBeneathChanged) {
  const int32_t w = 64, h = 48;
  open(w, h);
  if (IsSkipped() || HasFatalFailure()) return;
  const GlRect all{0, w, 0, h};
  // The stage: opaque white with a transparent hole; beneath it a blue plane.
  std::vector<uint32_t> stage(size_t(w) * h, 0xFFFFFFFFu);
  auto hole = [](int32_t x, int32_t y) { return x >= 16 && x < 48 && y >= 8 && y < 24; };
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (hole(x, y)) stage[size_t(y) * w + size_t(x)] = 0;
  uint32_t beneath = 0xFF0000FFu;
  auto expectComposed = [&] {
    int wrong = 0;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t s = stage[size_t(y) * w + size_t(x)];
        wrong += presented(x, y) != (s >> 24 ? s : beneath);
      }
    return wrong;
  };
  SolidPlane plane(h, all, beneath);
  display->registerStage3DLayer(&plane);
  paint(SRECT{0, w, 0, h}, [&](int32_t x, int32_t y) { return stage[size_t(y) * w + size_t(x)]; });
  // A first present is whole, the area asked for notwithstanding.
  EXPECT_TRUE(display->mustComposeWhole());
  const GlRect first{0, 8, 0, 8};
  display->composeOnly(&first);
  ASSERT_TRUE(display->present());
  EXPECT_EQ(display->lastComposed(), all);
  EXPECT_EQ(expectComposed(), 0);
  EXPECT_FALSE(display->mustComposeWhole());

  // Green over part of the hole's top left and the white around it.
  const SRECT area{8, 40, 4, 20};
  for (int32_t y = area.ymin; y < area.ymax; ++y)
    for (int32_t x = area.xmin; x < area.xmax; ++x)
      if (x < 24) stage[size_t(y) * w + size_t(x)] = 0xFF00C000u;
  paint(area, [&](int32_t x, int32_t y) { return stage[size_t(y) * w + size_t(x)]; });
  const GlRect glArea{area.xmin, area.xmax, area.ymin, area.ymax};
  display->composeOnly(&glArea);
  ASSERT_TRUE(display->present());
  EXPECT_EQ(display->lastComposed(), glArea);
  EXPECT_EQ(display->quadsDrawn(), 1);
  EXPECT_EQ(expectComposed(), 0);

  // The plane's next frame is red: the whole hole shows it, inside the area and out.
  beneath = 0xFFFF0000u;
  plane.setColour(beneath);
  display->planeChanged();
  EXPECT_TRUE(display->mustComposeWhole());
  display->composeOnly(&glArea);
  ASSERT_TRUE(display->present());
  EXPECT_EQ(display->lastComposed(), all);
  EXPECT_EQ(expectComposed(), 0);
  EXPECT_EQ(presented(44, 20), beneath);

  display->unregisterStage3DLayer(&plane);
  EXPECT_TRUE(display->mustComposeWhole());
  ASSERT_TRUE(display->present());
  display->releaseGlResources();
  EXPECT_TRUE(display->mustComposeWhole());
}

// A back buffer wider or taller than the GL's largest texture (lowered here
// to 64) is held in tiles of at most that side: a rectangle painted across
// tiles uploads into each its part, the texture reads back whole, and a
// present, scaled or not, draws each drawable pixel once from the texel
// under its centre, as the CPU's scaled present samples, with no seam
// between tiles. The same presents without the limit (one texture) agree.
TEST_F(DirectPresentFixture, ABackBufferLargerThanTheLargestTextureIsDrawnInTiles) {
  const int32_t w = 160, h = 120;
  open(w, h);
  if (IsSkipped() || HasFatalFailure()) return;
  struct Case {
    const char* name;
    int32_t backWidth, backHeight;
    GlRect source, destination;
  } cases[] = {
      {"one_to_one", w, h, {0, w, 0, h}, {0, w, 0, h}},
      // Centres on texel edges: row 59 here (texel 100), column 48 of
      // "corner_up" (texel 70); both take the texel after the edge.
      {"larger_down", 300, 200, {0, 300, 0, 200}, {0, w, 6, 113}},
      {"odd_down", 257, 190, {0, 257, 0, 190}, {3, 157, 1, 119}},
      {"up", w, h, {0, 70, 0, 50}, {10, 150, 8, 108}},
      {"corner_up", 200, 150, {50, 130, 60, 140}, {17, 143, 0, h}},
      // The player's largest screen side, 18 texels to a pixel: every centre
      // on a texel edge.
      {"largest_down", 2880, 1620, {0, 2880, 0, 1620}, {0, w, 15, 105}},
  };
  // Every pixel its own colour: a sample one texel off shows.
  auto texel = [](int32_t x, int32_t y) {
    return 0xFF000000u | uint32_t(x * 7 & 255) << 16 | uint32_t(y * 13 & 255) << 8 | uint32_t((x ^ y) * 29 & 255);
  };
  for (const int32_t limit : {64, 0}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.name) + (limit ? " in tiles" : " whole"));
      display->limitTextureSize(limit);
      bool remade = false;
      ASSERT_TRUE(display->sizeBackBuffer(k.backWidth, k.backHeight, &remade));
      GlDirectBackBuffer* back = display->backBuffer();
      const int32_t side = limit ? 64 : display->tileSide();
      EXPECT_EQ(back->tileSide(), side);
      const size_t columns = size_t((k.backWidth + side - 1) / side), rows = size_t((k.backHeight + side - 1) / side);
      ASSERT_EQ(back->tiles().size(), columns * rows);
      for (const GlBackBufferTile& t : back->tiles()) {
        EXPECT_LE(t.textureWidth, limit ? limit : display->maxTextureSize());
        EXPECT_LE(t.textureHeight, limit ? limit : display->maxTextureSize());
        EXPECT_GE(t.textureWidth, t.area.xmax - t.area.xmin);
        EXPECT_GE(t.textureHeight, t.area.ymax - t.area.ymin);
      }
      // The whole frame in one colour, then a rectangle across the tiles.
      std::vector<uint32_t> frame(size_t(k.backWidth) * size_t(k.backHeight), 0xFF808080u);
      paint(SRECT{0, k.backWidth, 0, k.backHeight}, [&](int32_t x, int32_t y) { return frame[size_t(y) * k.backWidth + x]; });
      const SRECT across{5, k.backWidth - 3, 2, k.backHeight - 7};
      for (int32_t y = across.ymin; y < across.ymax; ++y)
        for (int32_t x = across.xmin; x < across.xmax; ++x) frame[size_t(y) * k.backWidth + x] = texel(x, y);
      paint(across, [&](int32_t x, int32_t y) { return frame[size_t(y) * k.backWidth + x]; });
      std::vector<uint32_t> read(frame.size());
      ASSERT_TRUE(back->readPixels(reinterpret_cast<uint8_t*>(read.data()), k.backWidth * 4));
      size_t misread = 0;
      for (size_t i = 0; i < frame.size(); ++i) misread += read[i] != frame[i];
      EXPECT_EQ(misread, 0u) << "pixels read back otherwise than painted";

      GlDirectPresentation p;
      p.source = k.source;
      p.destination = k.destination;
      display->setPresentation(p);
      ASSERT_TRUE(display->present());
      if (limit)
        EXPECT_GT(display->quadsDrawn(), 1);
      else
        EXPECT_EQ(display->quadsDrawn(), 1);
      // The texel under each pixel's centre (the one after an edge it lies
      // on), in integers as the CPU's present.
      const int64_t sw = k.source.xmax - k.source.xmin, dw = k.destination.xmax - k.destination.xmin;
      const int64_t sh = k.source.ymax - k.source.ymin, dh = k.destination.ymax - k.destination.ymin;
      std::vector<uint32_t> expected(size_t(w) * h, 0), shown(size_t(w) * h, 0);
      int32_t wrong = 0, wx = -1, wy = -1;
      for (int32_t y = k.destination.ymin; y < k.destination.ymax; ++y)
        for (int32_t x = k.destination.xmin; x < k.destination.xmax; ++x) {
          const int32_t sx = k.source.xmin + int32_t((2 * (x - k.destination.xmin) + 1) * sw / (2 * dw));
          const int32_t sy = k.source.ymin + int32_t((2 * (y - k.destination.ymin) + 1) * sh / (2 * dh));
          const uint32_t want = frame[size_t(sy) * k.backWidth + sx];
          expected[size_t(y) * w + x] = want;
          shown[size_t(y) * w + x] = presented(x, y);
          if (presented(x, y) != want && wrong++ == 0) wx = x, wy = y;
        }
      EXPECT_EQ(wrong, 0) << "first at " << wx << "," << wy;
      if (limit) {
        EXPECT_FALSE(
            rastertest::writeSideBySidePng(expected, shown, w, h, std::string("gl_direct_tiles_") + k.name).empty());
      }
    }
  }
}

// Losing the GL empties the back buffer; a resize to another size makes a
// new one with its texture.
TEST_F(DirectPresentFixture, ReleaseEmptiesAndResizeRemakesTheBackBuffer) {
  open(64, 32);
  if (IsSkipped() || HasFatalFailure()) return;
  EXPECT_EQ(display->backBuffer()->byteSize(), 64 * 32 * 4);
  display->releaseGlResources();
  EXPECT_EQ(display->backBuffer()->texture(), 0u);
  EXPECT_EQ(display->backBuffer()->byteSize(), 0);
  ASSERT_TRUE(display->initialize());
  ASSERT_TRUE(display->resize(96, 40));
  EXPECT_EQ(display->backBuffer()->width(), 96);
  EXPECT_NE(display->backBuffer()->texture(), 0u);
  EXPECT_EQ(display->backBuffer()->byteSize(), 96 * 40 * 4);
}

}  // namespace
}  // namespace qz::gl

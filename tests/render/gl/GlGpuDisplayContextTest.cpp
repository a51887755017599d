// The display context of rendering mode 3: the renderer it makes on first
// request draws the frame into the drawable, right side up, and the frame
// is presented without a copy.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <bit>
#include <memory>
#include <string>
#include <utility>

#include "RendererStage.h"
#include "render/gl/GlGpuDisplayContext.h"

namespace qz::gl {
namespace {

uint32_t presentedPixel(const eagl::Layer& layer, int32_t x, int32_t y) {
  return layer.presentedFrame()[size_t(y) * size_t(layer.presentedWidth()) + size_t(x)];
}

TEST(GlGpuDisplayContext, ModeThreeDrawsTheFrameWithItsRendererAndPresentsIt) {
  rtest::RendererStage stage(2, 48, 32);
  if (!stage.context) GTEST_SKIP() << "no EGL display with an OpenGL ES context here";
  std::string log;
  std::unique_ptr<GlDisplayContext> display = openGlDisplayContext(3, &stage, 48, 32, log);
  ASSERT_NE(display, nullptr) << log;
  auto* gpu = dynamic_cast<GlGpuDisplayContext*>(display.get());
  ASSERT_NE(gpu, nullptr);
  EXPECT_EQ(gpu->rendererKind(), 2);
  EXPECT_FALSE(gpu->hasRenderer());
  GlDisplayListRenderer* r = gpu->renderer();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(gpu->renderer(), r);
  EXPECT_TRUE(r->flipY());
  // Two frames: the second must not depend on state the first left.
  for (int frame = 0; frame < 2; ++frame) {
    ASSERT_TRUE(gpu->beginFrame());
    SRECT all{0, 48, 0, 32};
    ASSERT_TRUE(r->beginRenderRects(gpu->backBuffer(), &all, 1, 0xFF336699u));
    r->fillRect(SRECT{4, 20, 4, 12}, 0xFFFF0000u);
    r->pushClip(SRECT{30, 40, 20, 30});
    r->fillRect(SRECT{0, 48, 0, 32}, 0xFF00FF00u);
    r->popClip();
    r->endRender();
    ASSERT_TRUE(gpu->present());
    const eagl::Layer& layer = stage.layer;
    // Top-left rectangle at the top left of the presented frame.
    EXPECT_EQ(presentedPixel(layer, 4, 4), 0xFFFF0000u) << frame;
    EXPECT_EQ(presentedPixel(layer, 19, 11), 0xFFFF0000u) << frame;
    EXPECT_EQ(presentedPixel(layer, 20, 12), 0xFF336699u) << frame;
    EXPECT_EQ(presentedPixel(layer, 3, 3), 0xFF336699u) << frame;
    // The clip is flipped with the content.
    EXPECT_EQ(presentedPixel(layer, 30, 20), 0xFF00FF00u) << frame;
    EXPECT_EQ(presentedPixel(layer, 39, 29), 0xFF00FF00u) << frame;
    EXPECT_EQ(presentedPixel(layer, 40, 29), 0xFF336699u) << frame;
    EXPECT_EQ(presentedPixel(layer, 30, 19), 0xFF336699u) << frame;
  }
  EXPECT_EQ(gpu->checkGlError(), 0u);
  // A lost context takes the renderer; the next request makes another.
  gpu->releaseGlResources();
  EXPECT_FALSE(gpu->hasRenderer());
  ASSERT_TRUE(gpu->initialize());
  EXPECT_NE(gpu->renderer(), nullptr);
}

// A frame of part of the back buffer clears and draws only that part (the
// platform clears the back buffer directly): the rest keeps the last frame.
TEST(GlGpuDisplayContext, APartialFrameLeavesTheRestOfTheBackBuffer) {
  rtest::RendererStage stage(2, 48, 32);
  if (!stage.context) GTEST_SKIP() << "no EGL display with an OpenGL ES context here";
  std::string log;
  std::unique_ptr<GlDisplayContext> display = openGlDisplayContext(3, &stage, 48, 32, log);
  ASSERT_NE(display, nullptr) << log;
  auto* gpu = static_cast<GlGpuDisplayContext*>(display.get());
  GlDisplayListRenderer* r = gpu->renderer();
  ASSERT_NE(r, nullptr);
  const SRECT all{0, 48, 0, 32}, part{8, 24, 4, 20};
  ASSERT_TRUE(r->beginRenderRects(gpu->backBuffer(), &all, 1, 0xFF336699u));
  r->endRender();
  ASSERT_TRUE(r->beginRenderRects(gpu->backBuffer(), &part, 1, 0xFFFFFFFFu));
  r->fillRect(SRECT{0, 48, 0, 32}, 0xFFFF0000u);
  r->endRender();
  ASSERT_TRUE(gpu->present());
  const eagl::Layer& layer = stage.layer;
  EXPECT_EQ(presentedPixel(layer, 8, 4), 0xFFFF0000u);
  EXPECT_EQ(presentedPixel(layer, 23, 19), 0xFFFF0000u);
  for (auto [x, y] : {std::pair{7, 4}, {24, 19}, {8, 3}, {23, 20}, {0, 0}, {47, 31}})
    EXPECT_EQ(presentedPixel(layer, x, y), 0xFF336699u) << x << "," << y;
}

TEST(GlGpuDisplayContext, FlippedFramesKeepMasksAndLayersInPlace) {
  rtest::RendererStage stage(2, 48, 32);
  if (!stage.context) GTEST_SKIP() << "no EGL display with an OpenGL ES context here";
  std::string log;
  std::unique_ptr<GlDisplayContext> display = openGlDisplayContext(3, &stage, 48, 32, log);
  ASSERT_NE(display, nullptr) << log;
  auto* gpu = static_cast<GlGpuDisplayContext*>(display.get());
  GlDisplayListRenderer* r = gpu->renderer();
  ASSERT_NE(r, nullptr);
  SRECT all{0, 48, 0, 32};
  ASSERT_TRUE(r->beginRenderRects(gpu->backBuffer(), &all, 1, 0xFF000000u));
  // A skewed rectangle mask: drawn into the stencil, as no scissor holds it.
  FixedMatrix skew;
  FixedMatrix::setIdentity(skew, MatrixMode::Float);
  skew.c = std::bit_cast<int32_t>(0.5f);  // x' = x + y / 2
  r->pushRectMask(SRECT{0, 16, 0, 16}, &skew);
  EXPECT_NE(r->maskBitsInUse(), 0u);
  r->fillRect(all, 0xFFFF0000u);
  r->popMask();
  // A layer with a rectangle at the bottom right, composed back.
  ASSERT_TRUE(r->pushLayer(nullptr));
  r->fillRect(SRECT{36, 44, 24, 30}, 0xFF0000FFu);
  ASSERT_TRUE(r->popLayer(1));
  r->endRender();
  ASSERT_TRUE(gpu->present());
  const eagl::Layer& layer = stage.layer;
  EXPECT_EQ(presentedPixel(layer, 1, 1), 0xFFFF0000u);
  EXPECT_EQ(presentedPixel(layer, 16, 1), 0xFFFF0000u);
  EXPECT_EQ(presentedPixel(layer, 17, 1), 0xFF000000u);
  EXPECT_EQ(presentedPixel(layer, 1, 14), 0xFF000000u);
  EXPECT_EQ(presentedPixel(layer, 20, 14), 0xFFFF0000u);
  EXPECT_EQ(presentedPixel(layer, 20, 17), 0xFF000000u);
  EXPECT_EQ(presentedPixel(layer, 36, 24), 0xFF0000FFu);
  EXPECT_EQ(presentedPixel(layer, 43, 29), 0xFF0000FFu);
  EXPECT_EQ(presentedPixel(layer, 44, 29), 0xFF000000u);
  EXPECT_EQ(presentedPixel(layer, 36, 30), 0xFF000000u);
  EXPECT_EQ(gpu->checkGlError(), 0u);
}

TEST(GlGpuDisplayContext, BitmapSurfacesAreTexturesTheRendererDrawsIntoAndSamples) {
  rtest::RendererStage stage(2, 48, 32);
  if (!stage.context) GTEST_SKIP() << "no EGL display with an OpenGL ES context here";
  GlGpuDisplayContext gpu(&stage, 48, 32);
  ASSERT_TRUE(gpu.initialize());
  GlDisplayListRenderer* r = gpu.renderer();
  ASSERT_NE(r, nullptr);
  // Too large for the GL, and video frames: none; the CPU then makes one.
  uint32_t flags = kSurfaceRenderable;
  int32_t limit = gpu.maxTextureSize();
  EXPECT_EQ(gpu.createBitmapSurface(limit, limit + 1, flags), nullptr);
  uint32_t video = 0x1000;
  EXPECT_EQ(gpu.createBitmapSurface(8, 8, video), nullptr);
  std::unique_ptr<GLBitmapSurface> bitmap = gpu.createBitmapSurface(20, 10, flags);
  ASSERT_NE(bitmap, nullptr);
  // Draw into the bitmap: green with a red square.
  SRECT whole{0, 20, 0, 10};
  ASSERT_TRUE(r->beginRenderRects(bitmap.get(), &whole, 1, 0xFF00FF00u));
  r->fillRect(SRECT{0, 5, 0, 5}, 0xFFFF0000u);
  r->endRender();
  // Then draw the bitmap into the frame at (10, 10), scaled by 1.
  SRECT all{0, 48, 0, 32};
  ASSERT_TRUE(r->beginRenderRects(gpu.backBuffer(), &all, 1, 0xFF000000u));
  TransformState ts;
  TransformState::setIdentity(ts, MatrixMode::Float);
  ts.matrix.tx = 10, ts.matrix.ty = 10;
  // Rendered surfaces hold their rows bottom-up (drawn flipped): sampled flipped.
  ASSERT_TRUE(r->drawTextureScaled(bitmap.get(), &ts, 1, true));
  r->endRender();
  ASSERT_TRUE(gpu.present());
  const eagl::Layer& layer = stage.layer;
  EXPECT_EQ(presentedPixel(layer, 11, 11), 0xFFFF0000u);
  EXPECT_EQ(presentedPixel(layer, 16, 11), 0xFF00FF00u);
  EXPECT_EQ(presentedPixel(layer, 11, 16), 0xFF00FF00u);
  EXPECT_EQ(presentedPixel(layer, 29, 19), 0xFF00FF00u);
  EXPECT_EQ(presentedPixel(layer, 30, 19), 0xFF000000u);
  EXPECT_EQ(presentedPixel(layer, 9, 9), 0xFF000000u);
  EXPECT_EQ(gpu.checkGlError(), 0u);
}

TEST(GlGpuDisplayContext, ResizingToTheSameSizeKeepsTheBackBuffer) {
  rtest::RendererStage stage(2, 16, 16);
  if (!stage.context) GTEST_SKIP() << "no EGL display with an OpenGL ES context here";
  GlGpuDisplayContext gpu(&stage, 16, 16);
  ASSERT_TRUE(gpu.initialize());
  GLBitmapSurface* before = gpu.backBuffer();
  ASSERT_TRUE(gpu.resize(16, 16));
  EXPECT_EQ(gpu.backBuffer(), before);
  EXPECT_TRUE(gpu.backBuffer()->BitmapSurface::flags() & kSurfaceBackBuffer);
}

TEST(GlGpuDisplayContext, ScratchTextureOnlyGrows) {
  rtest::RendererStage stage(2, 16, 16);
  if (!stage.context) GTEST_SKIP() << "no EGL display with an OpenGL ES context here";
  GlGpuDisplayContext gpu(&stage, 16, 16);
  ASSERT_TRUE(gpu.initialize());
  ASSERT_TRUE(gpu.ensureScratchTexture(60, 80));
  uint32_t first = gpu.scratchTexture();
  EXPECT_NE(first, 0u);
  ASSERT_TRUE(gpu.ensureScratchTexture(100, 50));
  EXPECT_EQ(gpu.scratchWidth(), 100);
  EXPECT_EQ(gpu.scratchHeight(), 80);
  ASSERT_TRUE(gpu.ensureScratchTexture(90, 70));
  gpu.releaseGlResources();
  EXPECT_EQ(gpu.scratchTexture(), 0u);
  EXPECT_EQ(gpu.scratchWidth(), 0);
}

}  // namespace
}  // namespace qz::gl

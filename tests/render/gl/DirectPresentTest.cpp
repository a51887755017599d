#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <memory>
#include <random>
#include <vector>

#include "RendererStage.h"
#include "platform/eagl/EaglContext.h"
#include "render/gl/EaglPlatform.h"
#include "render/gl/GlTextureSurface.h"
#include "render/raster/CpuBitmapSurface.h"
#include "support/render/RasterTestSupport.h"

namespace qz::gl {
namespace {

class DirectOwner : public rtest::RendererStage {
 public:
  DirectOwner(int32_t w, int32_t h) : RendererStage(3, w, h) {}
};

// The direct mode's frame: the CPU draws the stage into a texture-backed
// back buffer, its unlock uploads the rectangle, the blit programs draw it
// and the drawable presents it. The presented frame must be the CPU's.
TEST(DirectPresent, PresentedFrameIsTheCpuFrame) {
  const int32_t w = 96, h = 56;
  DirectOwner owner(w, h);
  if (!owner.context) GTEST_SKIP() << "no EGL display with an OpenGL ES context here";
  std::string log;
  auto display = openGlDisplayContext(4, &owner, w, h, log);
  ASSERT_NE(display, nullptr) << log;
  GlTextureSurface back(display.get(), w, h, 0);
  ASSERT_TRUE(back.createTexture());

  // A CPU frame: bands of colour with noise, opaque.
  auto cpu = CpuBitmapSurface::create(w, h, kPixelOpaque32);
  ASSERT_NE(cpu, nullptr);
  std::mt19937 random(7);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint32_t r = uint32_t(x * 255 / (w - 1)), g = uint32_t(y * 255 / (h - 1)), b = random() & 255;
      cpu->row32(y)[x] = 0xFF000000u | r << 16 | g << 8 | b;
    }
  ASSERT_TRUE(back.lock(nullptr));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) back.row32(y)[x] = cpu->row32(y)[x];
  back.unlock(false);

  ASSERT_TRUE(display->bindRenderFramebuffer(false, nullptr, true, false));
  ASSERT_TRUE(back.bindTexture(0, 1));
  const float u = float(w) / float(back.textureWidth()), v = float(h) / float(back.textureHeight());
  const float fw = float(w), fh = float(h);
  const float quad[16] = {0, 0, 0, 0, fw, 0, u, 0, 0, fh, 0, v, fw, fh, u, v};
  // The texture holds the surface's blue-first bytes: the swapping copy.
  display->blitPrograms().drawQuad(display->projection(), quad, nullptr, false, 1, 0);
  back.unbindTexture(0);
  ASSERT_TRUE(display->present());
  ASSERT_EQ(owner.layer.presentedWidth(), w);

  auto gl = CpuBitmapSurface::create(w, h, kPixelOpaque32);
  int differing = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint32_t p = owner.layer.presentedFrame()[size_t(y) * size_t(w) + size_t(x)];
      gl->row32(y)[x] = p;
      differing += p != cpu->row32(y)[x];
    }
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

}  // namespace
}  // namespace qz::gl

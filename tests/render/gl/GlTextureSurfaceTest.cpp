/*
 * Checks GL texture surfaces against a real OpenGL ES context: how texture sides are rounded,
 * which upload format is chosen, and how pixels travel from a locked CPU rectangle or a GL clear
 * to the texture and back. The surface tests follow one order: initialize a display context,
 * create the texture, bind it as render target, draw or upload, then read back. Those tests skip
 * themselves where no context can be made, while the size and token tests are pure computation and
 * run anywhere.
 */
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <memory>
#include <string>
#include <vector>

#include "RendererStage.h"
#include "platform/eagl/EaglContext.h"
#include "render/gl/EaglPlatform.h"
#include "render/gl/GlTextureSurface.h"
#include "render/raster/CpuBitmapSurface.h"
#include "support/render/RasterTestSupport.h"

namespace qz::gl {
namespace {

// A GPU-mode display context on a headless view.
class SurfaceOwner : public rtest::RendererStage {
 public:
  SurfaceOwner() : RendererStage(3, 64, 64) {}
};

// The display keeps a pointer to the owner, so the owner is declared first and destroyed last. A
// skip or a failed assertion in SetUp stops the test body from running, so bodies may use the
// display without a null check.
class SurfaceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!owner.context) GTEST_SKIP() << "no EGL display with an OpenGL ES context here";
    display = std::make_unique<GlDisplayContext>(&owner, 64, 64, 2);
    ASSERT_TRUE(display->initialize());
  }
  SurfaceOwner owner;
  std::unique_ptr<GlDisplayContext> display;
};

// With true the side goes up to a power of two, with false to a multiple of 32. Only 96 tells the
// two apart: it is already 3 * 32 and stays 96, but the next power of two is 128.
TEST(GlTextureSurfaceSizes, PowersOfTwoAndMultiplesOf32) {
  EXPECT_EQ(GlTextureSurface::textureSide(100, true), 128);
  EXPECT_EQ(GlTextureSurface::textureSide(50, true), 64);
  EXPECT_EQ(GlTextureSurface::textureSide(100, false), 128);
  EXPECT_EQ(GlTextureSurface::textureSide(50, false), 64);
  EXPECT_EQ(GlTextureSurface::textureSide(33, true), 64);
  EXPECT_EQ(GlTextureSurface::textureSide(33, false), 64);
  EXPECT_EQ(GlTextureSurface::textureSide(64, false), 64);
  EXPECT_EQ(GlTextureSurface::textureSide(96, false), 96);
  EXPECT_EQ(GlTextureSurface::textureSide(96, true), 128);
}

// A plain substring search would wrongly accept the entries with a trailing x or a leading X; the
// name has to be bounded by spaces or the ends of the list.
TEST(GlTextureSurfaceUpload, OnlyTheWholeBgraUploadTokenCounts) {
  struct Case {
    const char* list;
    bool named;
  } cases[] = {
      {"", false},
      {"GL_APPLE_texture_format_BGRA8888", true},
      {"GL_OES_rgb8_rgba8 GL_APPLE_texture_format_BGRA8888 GL_EXT_blend_minmax", true},
      {"GL_EXT_texture_format_BGRA8888", false},
      {"GL_APPLE_texture_format_BGRA8888x GL_OES_depth24", false},
      {"XGL_APPLE_texture_format_BGRA8888", false},
      {"GL_OES_depth24 GL_APPLE_texture_format_BGRA8888 ", true},
  };
  for (const Case& c : cases) EXPECT_EQ(GlTextureSurface::hasBgraUploadToken(c.list), c.named) << c.list;
}

// The direct mode's surfaces upload BGRA rows only where the driver names the
// extension; the GPU mode's never do.
TEST(GlTextureSurfaceUpload, TheDirectModeUploadsBgraWhereTheDriverNamesIt) {
  SurfaceOwner owner;
  if (!owner.context) GTEST_SKIP() << "no EGL display with an OpenGL ES context here";
  for (int32_t kind : {1, 2}) {
    for (bool named : {false, true}) {
      GlDisplayContext display(&owner, 64, 64, kind);
      ASSERT_TRUE(display.initialize());
      GLPlatform* p = display.platformGl();
      ASSERT_NE(p, nullptr);
      const std::string kept = p->extensions_;
      // The leading space keeps the added name from fusing with the last one in the list, which
      // would defeat the whole-token match.
      if (named) p->extensions_ += " GL_APPLE_texture_format_BGRA8888";
      GlRenderTextureSurface s(&display, 32, 32, kSurfaceRenderable);
      ASSERT_TRUE(s.createTexture());
      // Of the four combinations, only kind 1 with the name present expects 0x80E1.
      EXPECT_EQ(s.uploadFormat(), kind == 1 && named ? 0x80E1u : 0x1908u) << "kind " << kind << " named " << named;
      p->extensions_ = kept;
    }
  }
}

TEST_F(SurfaceFixture, StagedRectangleIsUploadedOnTheLastUnlock) {
  GlRenderTextureSurface s(display.get(), 64, 32, kSurfaceRenderable);
  ASSERT_TRUE(s.createTexture());
  EXPECT_EQ(s.textureWidth(), 64);
  EXPECT_EQ(s.textureHeight(), 32);
  EXPECT_EQ(s.textureFlags(), 4u);
  // Cleared through the GL first, so what was not uploaded is known.
  ASSERT_TRUE(s.bindRenderTarget(nullptr, 1));
  eagl::clearColour(0, 0, 0, 0);
  SRECT rect{10, 30, 20, 40};
  ASSERT_TRUE(s.lock(&rect));
  // The locked rectangle reaches row 40 but the surface has 32 rows, so writes stop at 32, and the
  // upload checked below is clipped to the same edge.
  for (int32_t y = 20; y < 40 && y < 32; ++y)
    for (int32_t x = 10; x < 30; ++x) s.row32(y)[x] = 0xFF00FF00u;  // opaque green (BGRA bytes)
  s.unlock(false);
  SRECT up = s.lastUpload();
  EXPECT_EQ(up.xmin, 10);
  EXPECT_EQ(up.xmax, 30);
  EXPECT_EQ(up.ymin, 20);
  EXPECT_EQ(up.ymax, 32);
  // Read back: texture rows are the surface's rows from the top, and the
  // read fills the destination from its last row upwards.
  std::vector<uint32_t> back(size_t(64) * 32, 0x12345678u);
  ASSERT_TRUE(s.readPixels(reinterpret_cast<uint8_t*>(back.data()), 64 * 4, 0, 0, 64, 32));
  // Undoes the bottom-up fill: texture row 20 is found in buffer row 31 - 20 = 11.
  auto at = [&](int32_t x, int32_t texRow) { return back[size_t(31 - texRow) * 64 + size_t(x)]; };
  // The four probes straddle the rectangle's edges: its first and last pixels are green, while the
  // neighbours one to the left and one row up keep the cleared 0. A 0x12345678 would mean the read
  // never wrote that pixel.
  EXPECT_EQ(at(10, 20), 0xFF00FF00u);
  EXPECT_EQ(at(29, 31), 0xFF00FF00u);
  EXPECT_EQ(at(9, 20), 0u);
  EXPECT_EQ(at(10, 19), 0u);
  // A discarding unlock uploads nothing.
  SRECT other{0, 4, 0, 4};
  ASSERT_TRUE(s.lock(&other));
  s.row32(0)[0] = 0xFFFFFFFFu;
  s.unlock(true);
  EXPECT_EQ(s.lastUpload().xmax, 0);
  ASSERT_TRUE(s.readPixels(reinterpret_cast<uint8_t*>(back.data()), 64 * 4, 0, 0, 64, 32));
  EXPECT_EQ(at(0, 0), 0u);
  EXPECT_TRUE(s.finishRenderTarget());
}

TEST_F(SurfaceFixture, RenderIntoTheTextureAndSampleIt) {
  GlRenderTextureSurface s(display.get(), 100, 50, kSurfaceRenderable);
  ASSERT_TRUE(s.createTexture());
  EXPECT_EQ(s.textureWidth(), 128);
  EXPECT_EQ(s.textureHeight(), 64);
  EXPECT_EQ(s.textureFlags(), 0x44u);
  float sx = 0, sy = 0;
  s.textureScaleFor(sx, sy);
  EXPECT_FLOAT_EQ(sx, 1.0f / 128);
  EXPECT_FLOAT_EQ(sy, 1.0f / 64);
  ASSERT_TRUE(s.bindRenderTarget(nullptr, 1));
  eagl::clearColour(0, 0, 1, 1);
  GlRect left{0, 50, 0, 50};
  display->setScissor(&left);
  // The scissor limits this clear, so red replaces blue only in the left half. It is lifted
  // afterwards so that later drawing is not clipped.
  eagl::clearColour(1, 0, 0, 1);
  display->setScissor(nullptr);
  ASSERT_TRUE(s.finishRenderTarget());
  EXPECT_EQ(display->pooledTargets(), 1u);
  // The pixels as the CPU sees them, written out to look at.
  auto picture = CpuBitmapSurface::create(100, 50, kPixelOpaque32);
  ASSERT_NE(picture, nullptr);
  std::vector<uint32_t> back(size_t(100) * 50);
  // The pitch of 400 is 100 pixels of 4 bytes, so the rows are packed to the surface's width and
  // not to the padded texture's 128.
  ASSERT_TRUE(s.readPixels(reinterpret_cast<uint8_t*>(back.data()), 400, 0, 0, 100, 50));
  for (int32_t y = 0; y < 50; ++y)
    for (int32_t x = 0; x < 100; ++x) picture->row32(y)[x] = back[size_t(y) * 100 + size_t(x)];
  EXPECT_FALSE(rastertest::writePng(*picture, "gl_render_texture").empty());
  // Colours vary only by column, so these two checks hold whichever way up the rows arrive.
  EXPECT_EQ(back[0], 0xFFFF0000u);
  EXPECT_EQ(back[99], 0xFF0000FFu);
  s.finishRenderTarget();
  // Released with the context's resources, restored with them.
  display->releaseGlResources();
  EXPECT_EQ(s.texture(), 0u);
  ASSERT_TRUE(display->initialize());
  // The same surface object gets a texture again from the display's initialize alone, with no
  // second createTexture call.
  EXPECT_NE(s.texture(), 0u);
}

}  // namespace
}  // namespace qz::gl

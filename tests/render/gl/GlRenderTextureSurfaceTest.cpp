// A render-texture surface moves, copies, fills and reads back what was
// drawn into it on the GL: scrolled and filled, its pixels are the CPU
// surface's after the same operation.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <memory>
#include <vector>

#include "RendererStage.h"
#include "image/BitmapCharacter.h"
#include "render/bitmap/BitmapSurface.h"
#include "render/gl/GlGpuDisplayContext.h"

namespace qz::gl {
namespace {

constexpr int32_t kW = 20, kH = 12;

uint32_t patternPixel(int32_t x, int32_t y) {
  return 0xFF000000u | uint32_t(x * 12) << 16 | uint32_t(y * 20) << 8 | uint32_t((x + y) * 5);
}

class RenderTextureFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    stage = std::make_unique<rtest::RendererStage>(2, 48, 32);
    if (!stage->context) GTEST_SKIP() << "no EGL display with an OpenGL ES context here";
    gpu = std::make_unique<GlGpuDisplayContext>(stage.get(), 48, 32);
    ASSERT_TRUE(gpu->initialize());
    renderer = gpu->renderer();
    ASSERT_NE(renderer, nullptr);
    uint32_t flags = kSurfaceRenderable;
    surface = gpu->createBitmapSurface(kW, kH, flags);
    ASSERT_NE(surface, nullptr);
    cpu = bitmap::MemoryBitmapSurface::create(kW, kH, 2);
    ASSERT_NE(cpu, nullptr);
  }
  void TearDown() override {
    surface.reset();
    gpu.reset();
    stage.reset();
  }
  // The pattern in both surfaces: the GL texture holds it bottom-up, as the renderer draws.
  void paintPattern() {
    std::vector<uint8_t> rgba(size_t(kW) * kH * 4);
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const uint32_t p = patternPixel(x, y);
        uint8_t* o = &rgba[(size_t(kH - 1 - y) * kW + size_t(x)) * 4];
        o[0] = uint8_t(p >> 16), o[1] = uint8_t(p >> 8), o[2] = uint8_t(p), o[3] = uint8_t(p >> 24);
      }
    glBindTexture(GL_TEXTURE_2D, surface->texture());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    ASSERT_TRUE(cpu->lock(nullptr));
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) cpu->row32(y)[x] = patternPixel(x, y);
    cpu->unlock(false);
  }
  std::vector<uint32_t> gpuPixels() {
    std::vector<uint32_t> out(size_t(kW) * kH);
    EXPECT_TRUE(surface->readPixels(reinterpret_cast<uint8_t*>(out.data()), kW * 4, 0, 0, kW, kH));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return out;
  }
  std::vector<uint32_t> cpuPixels() {
    std::vector<uint32_t> out(size_t(kW) * kH);
    EXPECT_TRUE(cpu->lock(nullptr));
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) out[size_t(y) * kW + size_t(x)] = cpu->row32(y)[x];
    cpu->unlock(true);
    return out;
  }
  static int differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
  }

  std::unique_ptr<rtest::RendererStage> stage;
  std::unique_ptr<GlGpuDisplayContext> gpu;
  GlDisplayListRenderer* renderer = nullptr;
  std::unique_ptr<GLBitmapSurface> surface;
  std::unique_ptr<bitmap::MemoryBitmapSurface> cpu;
};

// Each move, also ones that leave the surface or do nothing, gives the CPU
// surface's pixels exactly.
TEST_F(RenderTextureFixture, ScrollingMovesThePixelsAsTheCpuSurfaceDoes) {
  const std::pair<int32_t, int32_t> moves[] = {{3, 2},  {-5, 4},  {0, -7},   {7, 0},   {-3, -3},
                                               {kW, 0}, {0, -kH}, {-19, 11}, {0, 0},   {1, 1}};
  for (const auto& [dx, dy] : moves) {
    SCOPED_TRACE(testing::Message() << "dx " << dx << " dy " << dy);
    paintPattern();
    ASSERT_TRUE(surface->scroll(dx, dy));
    cpu->scrollPixels(dx, dy);
    EXPECT_EQ(differing(gpuPixels(), cpuPixels()), 0);
    EXPECT_TRUE(surface->pixelsStale());
  }
}

// The scratch copy holds the texture's pixels at their own place, for the
// rectangle cut to the surface.
TEST_F(RenderTextureFixture, CopyToScratchCopiesTheClampedRectangleInPlace) {
  paintPattern();
  ASSERT_TRUE(surface->copyToScratch(SRECT{-4, 10, -2, 6}));
  ASSERT_GE(gpu->scratchWidth(), kW);
  ASSERT_GE(gpu->scratchHeight(), kH);
  GLuint fb = 0;
  glGenFramebuffers(1, &fb);
  glBindFramebuffer(GL_FRAMEBUFFER, fb);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gpu->scratchTexture(), 0);
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  std::vector<uint8_t> rgba(size_t(10) * 6 * 4);
  glReadPixels(0, 0, 10, 6, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fb);
  gpu->forgetFramebuffer(gpu->boundFramebuffer());
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  int wrong = 0;
  for (int32_t row = 0; row < 6; ++row)
    for (int32_t x = 0; x < 10; ++x) {
      // GL row `row` is the picture's row kH - 1 - row.
      const uint32_t want = patternPixel(x, kH - 1 - row);
      const uint8_t* p = &rgba[(size_t(row) * 10 + size_t(x)) * 4];
      const uint32_t got = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
      wrong += got != want;
    }
  EXPECT_EQ(wrong, 0);
}

// The renderer fills a rectangle of the surface, or all of it, as the CPU
// surface's fill stores the premultiplied word.
TEST_F(RenderTextureFixture, FillingWithTheRendererGivesTheCpuFill) {
  const SRECT whole{0, kW, 0, kH};
  const SRECT part{3, 14, 2, 9};
  ASSERT_TRUE(renderer->beginRenderRects(surface.get(), &whole, 1, 0xFF0000FFu));
  ASSERT_TRUE(surface->fillWithRenderer(&part, 0xFFFF8000u));
  renderer->endRender();
  ASSERT_TRUE(cpu->fillRect(nullptr, 0xFF0000FFu));
  ASSERT_TRUE(cpu->fillRect(&part, 0xFFFF8000u));
  EXPECT_EQ(differing(gpuPixels(), cpuPixels()), 0);
  // Without a rectangle the whole target is cleared, to a half-transparent premultiplied colour too.
  ASSERT_TRUE(renderer->beginRender(surface.get(), whole, false));
  ASSERT_TRUE(surface->fillWithRenderer(nullptr, 0x80402010u));
  renderer->endRender();
  ASSERT_TRUE(cpu->fillRect(nullptr, 0x80402010u));
  EXPECT_EQ(differing(gpuPixels(), cpuPixels()), 0);
}

// With a renderer, beginning to render answers it; without one the render
// target is bound on the rectangle, GL's rows bottom-up, and the view
// matrix maps the rectangle's pixels to clip space.
TEST_F(RenderTextureFixture, BeginRenderAnswersTheRendererOrBindsTheRectangle) {
  bool ok = false;
  EXPECT_EQ(surface->beginRender(1, nullptr, ok), renderer);
  EXPECT_TRUE(ok);
  GlDisplayContext plain(stage.get(), 48, 32, 2);
  ASSERT_TRUE(plain.initialize());
  GlRenderTextureSurface s(&plain, kW, kH, kSurfaceRenderable);
  ASSERT_TRUE(s.createTexture());
  const SRECT rect{4, 12, 2, 10};
  EXPECT_EQ(s.beginRender(1, &rect, ok), nullptr);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(s.partialRender());
  const float want[4] = {0.25f, -0.25f, -2.0f, 1.5f};
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(s.viewMatrix()[i], want[i]) << i;
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[0], 4);
  EXPECT_EQ(viewport[1], kH - 10);
  EXPECT_EQ(viewport[2], 8);
  EXPECT_EQ(viewport[3], 8);
  EXPECT_EQ(s.beginRender(1, nullptr, ok), nullptr);
  EXPECT_FALSE(s.partialRender());
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(s.viewMatrix()[i], plain.projection()[i]) << i;
  ASSERT_TRUE(s.finishRenderTarget());
}

// The read-back into a bitmap character makes its pixels, top row first,
// and reads again only after something was drawn.
TEST_F(RenderTextureFixture, TheBitmapCharacterGetsWhatWasDrawn) {
  paintPattern();
  BitmapCharacter record;
  ASSERT_TRUE(surface->describeToBitmapCharacter(record));
  ASSERT_TRUE(record.holdsPixels());
  ASSERT_EQ(record.width(), kW);
  ASSERT_EQ(record.height(), kH);
  EXPECT_FALSE(surface->pixelsStale());
  auto at = [&](int32_t x, int32_t y) {
    return reinterpret_cast<const uint32_t*>(record.pixels() + int64_t(y) * record.rowBytes())[x];
  };
  int wrong = 0;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) wrong += at(x, y) != patternPixel(x, y);
  EXPECT_EQ(wrong, 0);
  // Nothing drawn since: the record keeps what it holds.
  reinterpret_cast<uint32_t*>(record.pixels())[0] = 0;
  ASSERT_TRUE(surface->describeToBitmapCharacter(record));
  EXPECT_EQ(at(0, 0), 0u);
  const SRECT whole{0, kW, 0, kH};
  ASSERT_TRUE(renderer->beginRender(surface.get(), whole, false));
  ASSERT_TRUE(surface->fillWithRenderer(nullptr, 0xFF336699u));
  renderer->endRender();
  ASSERT_TRUE(surface->describeToBitmapCharacter(record));
  EXPECT_EQ(at(0, 0), 0xFF336699u);
  EXPECT_EQ(at(kW - 1, kH - 1), 0xFF336699u);
}

// Kept, the texture stays; otherwise it goes and the surface is empty.
TEST_F(RenderTextureFixture, ReleaseUnlessKeptLetsGoOnlyWhenNotKept) {
  surface->releaseUnlessKept(true);
  EXPECT_NE(surface->texture(), 0u);
  surface->releaseUnlessKept(false);
  EXPECT_EQ(surface->texture(), 0u);
  EXPECT_EQ(surface->textureWidth(), 0);
}

}  // namespace
}  // namespace qz::gl

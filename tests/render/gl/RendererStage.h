#pragma once
// Shared by the renderer tests: a player's stage view on the headless
// drawable (one GL ES context and its layer), so that a display context
// gets a real platform object, and a renderer over it.

#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/eagl/EaglContext.h"
#include "render/gl/EaglPlatform.h"
#include "render/gl/GlDisplayContext.h"
#include "render/gl/GlRenderer.h"

namespace qz::gl::rtest {

class RendererStage : public GlDisplayOwner, public EaglHost {
 public:
  RendererStage(int api, int32_t width, int32_t height) : layer(width, height) {
    context = eagl::Context::create(api, nullptr);
    if (context && !context->makeCurrent()) context.reset();
  }
  /// A stage on a context an earlier stage used (null: none here). Making and ending a context of the software
  /// renderer took a third of a small test's time.
  RendererStage(std::shared_ptr<eagl::Context> kept, int32_t width, int32_t height)
      : layer(width, height), context(std::move(kept)) {
    if (context && !context->makeCurrent()) context.reset();
  }
  ~RendererStage() override { eagl::Context::clearCurrent(); }
  std::unique_ptr<GLPlatform> createPlatformGl() override { return std::make_unique<EAGLPlatform>(this); }
  bool fillDisplayConfiguration(DisplayConfiguration& out) override {
    out.view = &layer;
    out.pixelWidth = layer.width();
    out.pixelHeight = layer.height();
    out.enabled = 1;
    out.redBits = out.greenBits = out.blueBits = out.alphaBits = 8;
    return true;
  }
  eagl::Context* glContext() override { return context.get(); }
  eagl::Layer* stageLayer() override { return &layer; }

  eagl::Layer layer;
  std::shared_ptr<eagl::Context> context;
};

/// The renderer tests' world: the headless stage, a display context on it, a
/// renderer at render scale 1 and a `w` x `h` layer as the frame's target.
/// A fixture calls `openWorld` in its SetUp and returns unless
/// `worldReady()` (no GL ES context here: the test is skipped), and calls
/// `closeWorld` last in its TearDown, after letting go of its own GL objects.
///
/// The tests of one suite share a GL context of API 2, made before the first and ended after the last; each test
/// still makes its own stage, display context, renderer and frame on it.
class RendererWorld : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { keptContext() = eagl::Context::create(2, nullptr); }
  static void TearDownTestSuite() { keptContext().reset(); }
  void openWorld(int32_t w, int32_t h) {
    std::shared_ptr<eagl::Context> kept = keptContext();
    stage = kept ? std::make_unique<RendererStage>(std::move(kept), w, h) : std::make_unique<RendererStage>(2, w, h);
    if (!stage->context) GTEST_SKIP() << "no EGL display with an OpenGL ES context here";
    display = std::make_unique<GlDisplayContext>(stage.get(), w, h, 2);
    ASSERT_NE(display->platformGl(), nullptr);
    renderer = std::make_unique<GlDisplayListRenderer>(display.get());
    ASSERT_TRUE(renderer->initialize());
    renderer->setRenderScale(1);
    frame = std::make_unique<GpuLayer>(display->platformGl());
    frame->renderTarget().setPlain(true);
    frame->setSize(w, h);
  }
  bool worldReady() const { return !IsSkipped() && !HasFatalFailure(); }
  /// The frame's pixels as drawn: premultiplied 0xAARRGGBB, top row first.
  std::vector<uint32_t> framePixels(int32_t w, int32_t h) {
    std::vector<uint32_t> out(size_t(w) * size_t(h));
    std::vector<uint8_t> rgba(out.size() * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, frame->renderTarget().framebuffer());
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    for (size_t i = 0; i < out.size(); ++i)
      out[i] = uint32_t(rgba[i * 4 + 3]) << 24 | uint32_t(rgba[i * 4]) << 16 | uint32_t(rgba[i * 4 + 1]) << 8 |
               rgba[i * 4 + 2];
    return out;
  }
  void closeWorld() {
    if (!stage || !stage->context) return;
    renderer.reset();
    if (frame) frame->releaseGpuData();
    display.reset();
    stage.reset();
  }

  static std::shared_ptr<eagl::Context>& keptContext() {
    static std::shared_ptr<eagl::Context> context;
    return context;
  }

  std::unique_ptr<RendererStage> stage;
  std::unique_ptr<GlDisplayContext> display;
  std::unique_ptr<GlDisplayListRenderer> renderer;
  std::unique_ptr<GpuLayer> frame;
};

}  // namespace qz::gl::rtest

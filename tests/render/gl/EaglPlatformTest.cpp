/*
 * Runs the drawable's GL platform against a real headless context: probing, configurations, buffer
 * storage, presents and refusals. A test builds a host, hands it to the platform and calls
 * initialize() on it first; a drawing test goes on through setDrawableConfig(), ensureBuffers()
 * and attachRenderTarget(). Drawing goes into the render target, present() moves it to the layer,
 * and the layer's presented frame is compared. The host must outlive the platform, and its context
 * stays current until the host ends.
 */
#include <gtest/gtest.h>

#include <GLES3/gl3.h>

#include <memory>

#include "platform/eagl/EaglContext.h"
#include "render/gl/EaglPlatform.h"
#include "render/gl/RenderTarget.h"

namespace qz::gl {
namespace {

// The host of a headless stage view: a context of the API asked for and a
// layer of the view's size.
class DrawableHost : public EaglHost {
 public:
  // A failed create leaves the context null, which REQUIRE_GL turns into a skip. Making it current
  // here lets tests call GL before the platform is initialised.
  DrawableHost(int api, int32_t width, int32_t height) : layer(width, height) {
    context = eagl::Context::create(api, nullptr);
    if (context) context->makeCurrent();
  }
  // The body runs before the members go, so the context is no longer current when its unique_ptr
  // destroys it.
  ~DrawableHost() override { eagl::Context::clearCurrent(); }
  bool fillDisplayConfiguration(DisplayConfiguration& out) override {
    out.view = &layer;
    out.pixelWidth = layer.width();
    out.pixelHeight = layer.height();
    out.enabled = 1;
    out.redBits = out.greenBits = out.blueBits = out.alphaBits = 8;
    out.wantsDepthStencil = 1;
    return true;
  }
  eagl::Context* glContext() override { return context.get(); }
  eagl::Layer* stageLayer() override { return &layer; }

  eagl::Layer layer;
  std::unique_ptr<eagl::Context> context;
};

// A macro and not a function: GTEST_SKIP returns from the function it stands in, so a helper would
// end itself and let the test run on with a null context.
#define REQUIRE_GL(host)                                                              \
  if (!(host).context) {                                                              \
    GTEST_SKIP() << "no EGL display with an OpenGL ES context here";                 \
  }                                                                                  \
  static_assert(true, "")

// Indexes by the presented frame's own width. In a 40 x 30 frame, pixel (39, 29) is 29 * 40 + 39 =
// 1199, the last of 1200. Values read as 0xAARRGGBB.
uint32_t pixelAt(const eagl::Layer& layer, int32_t x, int32_t y) {
  return layer.presentedFrame()[size_t(y) * size_t(layer.presentedWidth()) + size_t(x)];
}

TEST(EaglPlatform, ProbesMesa) {
  DrawableHost host(3, 64, 48);
  REQUIRE_GL(host);
  EAGLPlatform p(&host);
  DisplayConfiguration config;
  ASSERT_TRUE(p.initialize(config));
  EXPECT_EQ(config.pixelWidth, 64);
  EXPECT_GE(p.majorVersion_, 3);
  EXPECT_EQ(p.apiFamily_, 2u);
  EXPECT_EQ(p.framebufferObject_, uint32_t(kCore));
  EXPECT_EQ(p.framebufferBlit_, uint32_t(kCore));
  EXPECT_EQ(p.framebufferMultisample_, uint32_t(kCore));
  EXPECT_EQ(p.discardFramebuffer_, uint32_t(kCore));
  EXPECT_TRUE(p.discardOnPresent());
  EXPECT_TRUE(p.packedDepthStencil_);
  EXPECT_FALSE(p.powerOfTwoTextures_);
  EXPECT_FALSE(p.preIOS6_);
  EXPECT_EQ(p.maxAntialiasLevel_, 2);
  EXPECT_GT(p.maxRenderSize_, 1024);
  ASSERT_FALSE(p.antialiasModes_.empty());
  EXPECT_EQ(p.antialiasModes_[0].samples, 0);
  // Off-screen targets multisample as the screen does (a blit resolves
  // them); level 0 none.
  EXPECT_TRUE(p.multisampleOffScreen_);
  EXPECT_TRUE(p.antialiasTable_[0][0].empty());
  EXPECT_TRUE(p.antialiasTable_[1][0].empty());
  GLint maxSamples = 0;
  glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
  if (maxSamples >= 2) {
    EXPECT_EQ(p.antialiasTable_[1][1].samples, 2);
    EXPECT_EQ(p.antialiasTable_[0][1].samples, 2);
  }
  // Only the platform's six names resolve.
  EXPECT_EQ(p.lookupEntryPoint("glRenderbufferStorageMultisampleCoverage", kNv), nullptr);
  EXPECT_NE(p.lookupEntryPoint("glBlitFramebuffer", kCore), nullptr);
}

TEST(EaglPlatform, DrawablePropertiesFollowTheConfiguration) {
  DrawableHost host(3, 16, 16);
  REQUIRE_GL(host);
  EAGLPlatform p(&host);
  DisplayConfiguration config;
  ASSERT_TRUE(p.initialize(config));
  int count = 0;
  const FramebufferConfig* configs = p.framebufferConfigs(1, count);
  ASSERT_EQ(count, 32);
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(configs[i].id, i);
    EXPECT_EQ(EAGLPlatform::configIsRetained(i), configs[i].retained == 1) << i;
    EXPECT_EQ(EAGLPlatform::configIsRgb565(i), configs[i].bitsPerPixel == 16) << i;
  }
  // Configurations 7 and 26 differ in both format and backing, so the second call has to turn
  // RGB565 off again as well as turn retained backing on.
  ASSERT_TRUE(p.setDrawableConfig(0, 7));
  EXPECT_TRUE(host.layer.rgb565());
  EXPECT_FALSE(host.layer.retainedBacking());
  ASSERT_TRUE(p.setDrawableConfig(0, 26));
  EXPECT_FALSE(host.layer.rgb565());
  EXPECT_TRUE(host.layer.retainedBacking());
  EXPECT_EQ(p.drawableConfigId(0), 26);
  // No colour renderbuffer yet: no size, outputs untouched.
  int32_t w = -7, h = -9;
  // Negative, unequal start values show up a write of zero as well as a write of a real size.
  EXPECT_FALSE(p.drawableSize(w, h));
  EXPECT_EQ(w, -7);
  EXPECT_EQ(h, -9);
}

// Clears the target's left half to one colour and the right to another,
// presents, and reads the presented frame.
void drawHalves(EAGLPlatform& p, RenderTarget& target, int32_t width, int32_t height) {
  ASSERT_TRUE(target.bind());
  glViewport(0, 0, width, height);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  // The right part takes the remainder, so an odd width is still covered. At width 40 the box
  // starts at x = 20 and is 20 wide: column 19 stays red, column 20 is the first blue one.
  glScissor(width / 2, 0, width - width / 2, height);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // Clears and framebuffer blits obey the scissor. Left on, it would confine a multisample
  // resolve, and the red clear of the next frame, to the right half.
  glDisable(GL_SCISSOR_TEST);
  ASSERT_TRUE(p.present());
}

TEST(EaglPlatform, PresentsWithAndWithoutMultisampling) {
  for (int32_t samples : {0, 4}) {
    DrawableHost host(3, 40, 30);
    REQUIRE_GL(host);
    EAGLPlatform p(&host);
    DisplayConfiguration config;
    ASSERT_TRUE(p.initialize(config));
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    if (samples > maxSamples) continue;
    p.setSamples(samples);
    ASSERT_TRUE(p.setDrawableConfig(0, samples ? 24 : 2));
    ASSERT_TRUE(p.ensureBuffers()) << samples;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(p.drawableSize(w, h));
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 30);
    RenderTarget target(&p, true);
    ASSERT_TRUE(p.attachRenderTarget(&target)) << samples;
    // With multisampling the target draws into a separate colour buffer that is resolved at the
    // present; without it, straight into the renderbuffer that is presented.
    EXPECT_EQ(target.screenRenderbuffer(), samples ? p.msaaColorRenderbuffer() : p.colorRenderbuffer());
    drawHalves(p, target, 40, 30);
    ASSERT_EQ(host.layer.presentCount(), 1);
    ASSERT_EQ(host.layer.presentedWidth(), 40);
    EXPECT_EQ(pixelAt(host.layer, 0, 0), 0xFFFF0000u) << samples;
    // Columns 19 and 20 lie on either side of the seam. The scissor cuts at whole pixels, so even
    // with 4 samples neither holds a mix of the two colours.
    EXPECT_EQ(pixelAt(host.layer, 19, 29), 0xFFFF0000u) << samples;
    EXPECT_EQ(pixelAt(host.layer, 20, 0), 0xFF0000FFu) << samples;
    EXPECT_EQ(pixelAt(host.layer, 39, 29), 0xFF0000FFu) << samples;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // The target's framebuffer refers to a renderbuffer the platform owns, so the target lets go
    // first.
    target.releaseGlObjects();
    p.releaseBuffers();
    EXPECT_EQ(p.colorRenderbuffer(), 0u);
    EXPECT_EQ(p.msaaFramebuffer(), 0u);
  }
}

TEST(EaglPlatform, SampleChangeWaitsForAPresent) {
  DrawableHost host(3, 32, 32);
  REQUIRE_GL(host);
  GLint maxSamples = 0;
  glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
  if (maxSamples < 4) GTEST_SKIP() << "the GL here has no 4-sample storage";
  EAGLPlatform p(&host);
  DisplayConfiguration config;
  ASSERT_TRUE(p.initialize(config));
  ASSERT_TRUE(p.setDrawableConfig(0, 2));
  ASSERT_TRUE(p.ensureBuffers());
  RenderTarget target(&p, true);
  ASSERT_TRUE(p.attachRenderTarget(&target));
  // The request is just noted: the buffers in use keep their 0 samples until the present, so the
  // frame being drawn is not split between two kinds of storage.
  p.requestSamples(4);
  EXPECT_EQ(p.samples(), 0);
  drawHalves(p, target, 32, 32);
  EXPECT_EQ(p.samples(), 4);
  EXPECT_EQ(p.antialiasTable_[1][0].samples, 4);
  // The present has also moved the attached target over to the new multisample buffer; the test
  // does not attach it again.
  EXPECT_EQ(target.screenRenderbuffer(), p.msaaColorRenderbuffer());
  drawHalves(p, target, 32, 32);
  EXPECT_EQ(pixelAt(host.layer, 31, 31), 0xFF0000FFu);
  EXPECT_EQ(pixelAt(host.layer, 0, 31), 0xFFFF0000u);
  target.releaseGlObjects();
  p.releaseBuffers();
}

TEST(EaglPlatform, RefusedStorageAndIncompleteFramebuffersFail) {
  // A layer with no size gives no storage.
  {
    DrawableHost host(3, 0, 0);
    REQUIRE_GL(host);
    EAGLPlatform p(&host);
    DisplayConfiguration config;
    ASSERT_TRUE(p.initialize(config));
    p.setDrawableConfig(0, 2);
    EXPECT_FALSE(p.ensureBuffers());
    // Once the layer has a size the next try succeeds.
    host.layer.setSize(8, 8);
    EXPECT_TRUE(p.ensureBuffers());
    p.releaseBuffers();
  }
  // More samples than the GL takes: the multisample framebuffer is
  // incomplete and the buffers are refused.
  {
    DrawableHost host(3, 16, 16);
    REQUIRE_GL(host);
    EAGLPlatform p(&host);
    DisplayConfiguration config;
    ASSERT_TRUE(p.initialize(config));
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    // One past the limit the GL reports, so the case works whatever that limit is.
    p.setSamples(maxSamples + 1);
    p.setDrawableConfig(0, 24);
    EXPECT_FALSE(p.ensureBuffers());
    p.releaseBuffers();
  }
  // A render target over a renderbuffer without storage is incomplete.
  {
    DrawableHost host(3, 16, 16);
    REQUIRE_GL(host);
    EAGLPlatform p(&host);
    DisplayConfiguration config;
    ASSERT_TRUE(p.initialize(config));
    GLuint empty = 0;
    // This reserves a name and gives it no storage, which makes an attachment of it incomplete
    // under the GL rules.
    glGenRenderbuffers(1, &empty);
    RenderTarget target(&p, true);
    EXPECT_FALSE(target.attachDrawableRenderbuffer(empty, true));
    EXPECT_NE(target.status(), uint32_t(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_FALSE(target.bind());
    EXPECT_EQ(target.screenRenderbuffer(), 0u);
    glDeleteRenderbuffers(1, &empty);
  }
}

TEST(EaglPlatform, ApiTwoContextProbes) {
  DrawableHost host(2, 16, 16);
  REQUIRE_GL(host);
  EAGLPlatform p(&host);
  DisplayConfiguration config;
  ASSERT_TRUE(p.initialize(config));
  // A request for ES 2 may be answered with a newer compatible context, so the version is checked
  // as a lower bound, and framebuffer support just as present, whatever its source.
  EXPECT_GE(p.majorVersion_, 2);
  EXPECT_NE(p.framebufferObject_, 0u);
  p.setDrawableConfig(0, 2);
  ASSERT_TRUE(p.ensureBuffers());
  RenderTarget target(&p, true);
  ASSERT_TRUE(p.attachRenderTarget(&target));
  drawHalves(p, target, 16, 16);
  EXPECT_EQ(pixelAt(host.layer, 0, 0), 0xFFFF0000u);
  target.releaseGlObjects();
  p.releaseBuffers();
}

}  // namespace
}  // namespace qz::gl

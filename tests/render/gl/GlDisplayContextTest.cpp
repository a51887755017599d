/*
 * Drives the display context over a headless layer: configuration and level, frames, loss and
 * restore, resizing, CPU fallback, the target pool and cached GL state. StageOwner plays both the
 * player and the drawable's host, and its public fields are switches a test sets before or between
 * calls. A frame goes through initialize(), an optional bind and clear, and present(), after which
 * the layer's presented pixels are compared. The owner is declared ahead of the display context so
 * that it outlives it.
 */
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <map>
#include <memory>
#include <string>

#include "memory/platform/Telemetry.h"
#include "platform/eagl/EaglContext.h"
#include "render/gl/EaglPlatform.h"
#include "render/gl/GlDisplayContext.h"

namespace qz::gl {
namespace {

// A player and stage view on the headless drawable: one context, one
// layer, a stage background and telemetry the test reads.
class StageOwner : public GlDisplayOwner, public EaglHost {
 public:
  // An api of 0 makes an owner without a context, for the CPU fallback. The context is not made
  // current here; the tests call GL directly only once a display context has been built on the
  // owner.
  StageOwner(int api, int32_t width, int32_t height) : layer(width, height) {
    if (api) context = eagl::Context::create(api, nullptr);
  }
  ~StageOwner() override { eagl::Context::clearCurrent(); }
  std::unique_ptr<GLPlatform> createPlatformGl() override {
    if (noPlatform) return nullptr;
    return std::make_unique<EAGLPlatform>(this);
  }
  uint32_t stageBackground() override { return background; }
  int32_t renderModeValue() override { return renderMode; }
  int32_t integerRenderScale() override { return renderScale; }
  void stopAfterOutOfMemory() override { ++stops; }
  void notifyGpuContextRestored() override { ++restorations; }
  bool telemetryEnabled() override { return telemetry; }
  void sendMetric(const char* name, const std::string& value) override { metrics[name] = value; }
  // Answers from the fields and the layer at the time of the call, so a changed size or flag is
  // seen at the next query. While available is off it reports failure and leaves the output alone.
  bool fillDisplayConfiguration(DisplayConfiguration& out) override {
    if (!available) return false;
    out.view = &layer;
    out.pixelWidth = layer.width();
    out.pixelHeight = layer.height();
    out.enabled = enabled;
    out.redBits = out.greenBits = out.blueBits = out.alphaBits = 8;
    out.wantsDepthStencil = depthStencil;
    out.forceUpdate = forceUpdate;
    return true;
  }
  eagl::Context* glContext() override { return context.get(); }
  eagl::Layer* stageLayer() override { return &layer; }

  uint32_t presentedAt(int32_t x, int32_t y) const {
    return layer.presentedFrame()[size_t(y) * size_t(layer.presentedWidth()) + size_t(x)];
  }

  eagl::Layer layer;
  std::unique_ptr<eagl::Context> context;
  bool noPlatform = false, available = true, telemetry = true;
  uint8_t enabled = 1, depthStencil = 0, forceUpdate = 0;
  uint32_t background = 0x336699;
  int32_t renderMode = 0, renderScale = 1;
  int stops = 0, restorations = 0;
  std::map<std::string, std::string> metrics;
};

#define REQUIRE_STAGE_GL(owner)                                    \
  if (!(owner).context) {                                          \
    GTEST_SKIP() << "no EGL display with an OpenGL ES context here"; \
  }                                                                \
  static_assert(true, "")

TEST(GlDisplayContextConfig, ChoosesAmongTheThirtyTwoConfigurations) {
  StageOwner owner(3, 32, 32);
  REQUIRE_STAGE_GL(owner);
  // The GPU mode wants a stencil for its masks; direct wants nothing.
  GlDisplayContext gpu(&owner, 32, 32, 2);
  ASSERT_NE(gpu.platformGl(), nullptr);
  int count = 0;
  const FramebufferConfig* configs = gpu.platformGl()->framebufferConfigs(0, count);
  // The choice needs no initialize(), just the table. Level 0 takes 2, levels 1 and 2 share 24,
  // and at level 2 a second argument of 1 moves the choice to 25.
  EXPECT_EQ(gpu.bestConfig(0, 0, configs, count), 2);
  EXPECT_EQ(gpu.bestConfig(1, 0, configs, count), 24);
  EXPECT_EQ(gpu.bestConfig(2, 0, configs, count), 24);
  EXPECT_EQ(gpu.bestConfig(2, 1, configs, count), 25);
  GlDisplayContext direct(&owner, 32, 32, 1);
  EXPECT_EQ(direct.bestConfig(0, 0, configs, count), 14);
}

TEST(GlDisplayContextConfig, RenderScaleGivesTheLevel) {
  StageOwner owner(3, 32, 32);
  REQUIRE_STAGE_GL(owner);
  GlDisplayContext c(&owner, 32, 32, 2);
  struct Case {
    int32_t scale, level;
  };
  // Scales 1, 2 and 4 give levels 0, 1 and 2; zero and negative scales fall to 0 and 9 is held at
  // 2. All run on one context, so a lower scale after a higher one must bring the level down.
  for (Case k : {Case{1, 0}, Case{2, 1}, Case{4, 2}, Case{0, 0}, Case{-3, 0}, Case{9, 2}}) {
    c.setAntialiasLevel(k.scale, false);
    EXPECT_EQ(c.antialiasLevel(), k.level) << k.scale;
  }
}

TEST(GlDisplayContextFrames, ClearsToTheStageAndPresents) {
  for (int32_t scale : {1, 2}) {
    StageOwner owner(3, 48, 32);
    REQUIRE_STAGE_GL(owner);
    owner.renderScale = scale;
    GlDisplayContext c(&owner, 48, 32, 2);
    ASSERT_TRUE(c.initialize()) << scale;
    EXPECT_TRUE(c.usingRenderTarget());
    EXPECT_EQ(c.levelInUse(), scale == 1 ? 0 : 1);
    EXPECT_EQ(c.configKind(), 0);
    EXPECT_EQ(c.width(), 48);
    // Clip space is 2 units wide, so 48 pixels scale by 2 / 48. The y factor is negative because
    // stage y grows downwards and clip y upwards.
    EXPECT_FLOAT_EQ(c.projection()[0], 2.0f / 48);
    EXPECT_FLOAT_EQ(c.projection()[1], -2.0f / 32);
    EXPECT_EQ(owner.metrics[".platform.gpu.kind"], "opengles2");
    EXPECT_NE(owner.metrics[".platform.gpu.renderer"], "");
    // The test has drawn nothing yet: initialize() has to leave the target cleared to the stage
    // colour for this present to show it.
    ASSERT_TRUE(c.present()) << scale;
    ASSERT_EQ(owner.layer.presentCount(), 1);
    EXPECT_EQ(owner.presentedAt(0, 0), 0xFF336699u) << scale;
    EXPECT_EQ(owner.presentedAt(47, 31), 0xFF336699u) << scale;
    // A second frame of another colour, cleared by the renderer.
    ASSERT_TRUE(c.bindRenderFramebuffer(false, nullptr, true, false));
    c.clearBuffers(true, true, 0, 1, 0, 0, 1, 1);
    ASSERT_TRUE(c.present());
    EXPECT_EQ(owner.presentedAt(10, 10), 0xFFFF0000u) << scale;
    EXPECT_EQ(c.checkGlError(), 0u);
    EXPECT_NE(c.describeRenderer().find("OpenGLES2,"), std::string::npos);
  }
}

TEST(GlDisplayContextFrames, RenderModeFiveClearsTransparent) {
  StageOwner owner(3, 8, 8);
  REQUIRE_STAGE_GL(owner);
  owner.renderMode = 5;
  GlDisplayContext c(&owner, 8, 8, 2);
  ASSERT_TRUE(c.initialize());
  ASSERT_TRUE(c.bindRenderFramebuffer(false, nullptr, true, false));
  // Read from the bound target before any present. All four channels are 0, although the owner's
  // background is still 0x336699.
  EXPECT_EQ(eagl::readPixel(3, 3), 0u);
}

// The spans the collector's session hears of each present, in the order
// they close.
struct PresentSpans : TelemetrySession {
  std::string spans;
  int64_t currentTime() override { return 0; }
  void sendSpan(const char* name, int64_t, bool force) override {
    spans += std::string(name) + (force ? "!" : "") + " ";
  }
  // Drops the value and joins the plain spans, so both kinds land in one string in their common
  // order.
  void sendSpanWithValue(const char* name, int64_t start, int64_t, bool force) override {
    sendSpan(name, start, force);
  }
  void sendTextMetric(const char*, const char*) override {}
};
// The lookup is a lambda without captures, so it reaches the session through this global.
PresentSpans* gPresentSpans = nullptr;

TEST(GlDisplayContextFrames, NothingIsPresentedWhileDisabled) {
  struct Listening : PresentSpans {
    Listening() {
      setActive(true);
      gPresentSpans = this;
      setTelemetrySessionLookup([]() -> TelemetrySession* { return gPresentSpans; });
    }
    // Takes the lookup away before clearing the pointer. As a destructor it also runs when an
    // assertion or a skip leaves the test early, so later tests do not reach a dead session.
    ~Listening() override {
      setTelemetrySessionLookup(nullptr);
      gPresentSpans = nullptr;
    }
  } session;
  for (uint8_t enabled : {0, 1}) {
    StageOwner owner(3, 8, 8);
    REQUIRE_STAGE_GL(owner);
    owner.enabled = enabled;
    GlDisplayContext c(&owner, 8, 8, 2);
    ASSERT_TRUE(c.initialize());
    // Drops whatever initialising may have sent, so that the comparison sees the spans of the
    // present alone.
    session.spans.clear();
    EXPECT_EQ(c.present(), enabled != 0);
    EXPECT_EQ(owner.layer.presentCount(), enabled);
    // Enabled: the swap inside the screen's present, the screen's always sent.
    EXPECT_EQ(session.spans, enabled ? ".rend.gl.swap .rend.screen! " : "");
  }
}

TEST(GlDisplayContextFrames, ReleaseAndRestoreBringsTheFrameBack) {
  StageOwner owner(3, 16, 16);
  REQUIRE_STAGE_GL(owner);
  struct Counted : GpuResource {
    int releases = 0, restores = 0;
    void release() override { ++releases; }
    bool restore() override { return ++restores, true; }
    uint64_t gpuByteSize() const override { return 64; }
  } resource;
  GlDisplayContext c(&owner, 16, 16, 2);
  c.addResource(&resource);
  ASSERT_TRUE(c.initialize());
  EXPECT_EQ(resource.restores, 1);
  // Initialising releases first (a rebuild after a lost context).
  EXPECT_EQ(resource.releases, 1);
  c.releaseGlResources();
  EXPECT_EQ(resource.releases, 2);
  // With the GL resources gone no configuration is in force, which reads as -1; the next
  // initialize() chooses again.
  EXPECT_EQ(c.configKind(), -1);
  ASSERT_TRUE(c.initialize());
  EXPECT_EQ(resource.restores, 2);
  EXPECT_EQ(c.byteSize(), 64u);
  ASSERT_TRUE(c.present());
  EXPECT_EQ(owner.presentedAt(5, 5), 0xFF336699u);
  c.removeResource(&resource);
}

TEST(GlDisplayContextFrames, ResizeFollowsTheView) {
  StageOwner owner(3, 16, 16);
  REQUIRE_STAGE_GL(owner);
  GlDisplayContext c(&owner, 16, 16, 2);
  ASSERT_TRUE(c.initialize());
  EXPECT_FALSE(c.needsResize());
  owner.layer.setSize(40, 24);
  ASSERT_TRUE(c.commonResize(40, 24));
  EXPECT_EQ(c.width(), 40);
  EXPECT_EQ(c.height(), 24);
  // Presented without any drawing in between, so the resize itself must leave the new buffers
  // cleared to the stage colour.
  ASSERT_TRUE(c.present());
  EXPECT_EQ(owner.layer.presentedWidth(), 40);
  EXPECT_EQ(owner.presentedAt(39, 23), 0xFF336699u);
  // With no configuration to be had from the owner, no resize is reported as needed, and one asked
  // for anyway fails.
  owner.available = false;
  EXPECT_FALSE(c.needsResize());
  EXPECT_FALSE(c.commonResize(40, 24));
}

// A new size or pixel format rebuilds the drawable's buffers in place: the
// resources and the player's content stay; any other change (here a forced
// update, as after a new view) loses the context and restores it.
TEST(GlDisplayContextFrames, OnlyANewViewLosesAndRestoresTheResources) {
  StageOwner owner(3, 16, 16);
  REQUIRE_STAGE_GL(owner);
  struct Counted : GpuResource {
    int releases = 0, restores = 0;
    void release() override { ++releases; }
    bool restore() override { return ++restores, true; }
  } resource;
  GlDisplayContext c(&owner, 16, 16, 2);
  c.addResource(&resource);
  ASSERT_TRUE(c.initialize());
  struct Step {
    const char* what;
    int32_t width, height;
    uint8_t depthStencil, forceUpdate;
    int releases, restores;
  };
  // The steps build on each other: the second keeps 40 x 24 and turns depth-stencil on, the third
  // changes the size and turns it off again, and the last repeats the third's size and format so
  // that the force flag is its sole change.
  const Step steps[] = {
      {"size", 40, 24, 0, 0, 0, 0},
      {"format", 40, 24, 1, 0, 0, 0},
      {"size and format", 20, 30, 0, 0, 0, 0},
      {"forced", 20, 30, 0, 1, 1, 1},
  };
  for (const Step& s : steps) {
    // The counters are already above 0 after initialize(), so a step is measured as a difference.
    const int released = resource.releases, restored = resource.restores;
    owner.layer.setSize(s.width, s.height);
    owner.depthStencil = s.depthStencil;
    owner.forceUpdate = s.forceUpdate;
    ASSERT_TRUE(c.commonResize(s.width, s.height)) << s.what;
    owner.forceUpdate = 0;
    EXPECT_EQ(resource.releases - released, s.releases) << s.what;
    EXPECT_EQ(resource.restores - restored, s.restores) << s.what;
    EXPECT_NE(c.configKind(), -1) << s.what;
    ASSERT_TRUE(c.present()) << s.what;
    EXPECT_EQ(owner.layer.presentedWidth(), s.width) << s.what;
    EXPECT_EQ(owner.presentedAt(s.width - 1, s.height - 1), 0xFF336699u) << s.what;
  }
  // The owner hears of the forced step alone; neither the first initialize() nor the rebuilds in
  // place notify it.
  EXPECT_EQ(owner.restorations, 1);
  c.removeResource(&resource);
}

TEST(GlDisplayContextFallback, NoContextMeansTheCpuPath) {
  std::string log;
  // No context at all: no platform object, a line for the log.
  StageOwner none(0, 16, 16);
  EXPECT_EQ(openGlDisplayContext(3, &none, 16, 16, log), nullptr);
  EXPECT_NE(log.find("rendering on the CPU"), std::string::npos);
  EXPECT_NE(log.find("no OpenGL ES"), std::string::npos);
  // A view that gives no storage: the framebuffer cannot be made.
  StageOwner empty(3, 0, 0);
  // The skip stands here and not at the top, since the part above must also run on a machine
  // without GL.
  REQUIRE_STAGE_GL(empty);
  EXPECT_EQ(openGlDisplayContext(4, &empty, 0, 0, log), nullptr);
  EXPECT_NE(log.find("framebuffer"), std::string::npos);
  // Not a GL mode.
  EXPECT_EQ(openGlDisplayContext(1, &empty, 0, 0, log), nullptr);
  StageOwner good(3, 8, 8);
  auto c = openGlDisplayContext(3, &good, 8, 8, log);
  ASSERT_NE(c, nullptr);
  // The same string held the text of a failure before; success leaves it empty.
  EXPECT_EQ(log, "");
  EXPECT_EQ(c->rendererKind(), 2);
  EXPECT_EQ(renderingModeFor("direct"), 4);
  EXPECT_EQ(renderingModeFor("gpu"), 3);
  EXPECT_EQ(renderingModeFor("cpu"), 1);
  EXPECT_EQ(renderingModeFor("auto"), 1);
  EXPECT_EQ(renderingModeFor(""), 1);
}

TEST(GlDisplayContextPool, TakesTheCheapestTarget) {
  StageOwner owner(3, 8, 8);
  REQUIRE_STAGE_GL(owner);
  GlDisplayContext c(&owner, 8, 8, 2);
  auto a = c.acquireRenderTarget(false, 256, 256);
  auto b = c.acquireRenderTarget(false, 128, 128);
  auto d = c.acquireRenderTarget(true, 64, 64);
  const RenderTarget* the128 = b.get();
  c.releaseRenderTarget(std::move(a));
  c.releaseRenderTarget(std::move(b));
  c.releaseRenderTarget(std::move(d));
  ASSERT_EQ(c.pooledTargets(), 3u);
  // The cost is the spare area: 128 * 128 - 100 * 100 = 6384. The plain 64 x 64 target is nearer
  // in area, 10000 - 4096 = 5904, but is not of the kind asked for.
  auto t = c.acquireRenderTarget(false, 100, 100);
  EXPECT_EQ(c.pooledTargets(), 2u);
  // 128 x 128 costs 6384 against the 256 x 256 one's 55536.
  EXPECT_EQ(t.get(), the128);
  // Resized for the caller; the 256 one stays pooled.
  EXPECT_EQ(t->width(), 100);
  // A poor fit is still reused: 10 x 10 takes a target from the pool, and 300 x 300 below takes
  // the last one although that has to grow.
  auto big = c.acquireRenderTarget(false, 10, 10);
  EXPECT_EQ(c.pooledTargets(), 1u);
  auto plain = c.acquireRenderTarget(true, 300, 300);
  EXPECT_TRUE(plain->plain());
  EXPECT_EQ(c.pooledTargets(), 0u);
  // An off-screen target draws into its own texture.
  ASSERT_TRUE(t->bind());
  EXPECT_NE(t->texture(), 0u);
  glViewport(0, 0, 100, 100);
  eagl::clearColour(0, 1, 0, 1);
  // readPixel() gives red in the top byte and alpha in the lowest, unlike the presented frame with
  // its alpha on top, so this is opaque green.
  EXPECT_EQ(eagl::readPixel(99, 99), 0x00FF00FFu);
}

TEST(GlDisplayContextState, ScissorIsCachedAndScaled) {
  StageOwner owner(3, 32, 32);
  REQUIRE_STAGE_GL(owner);
  GlDisplayContext c(&owner, 32, 32, 2);
  ASSERT_TRUE(c.initialize());
  c.setLogicalSize(16, 16, true);
  // The order is left, right, top, bottom. 16 logical units over 32 pixels scale by 2: x = 1 * 2,
  // y = 2 * 2, width (5 - 1) * 2 = 8, height (6 - 2) * 2 = 8. The y is not flipped here.
  GlRect r{1, 5, 2, 6};
  c.setScissor(&r);
  GLint box[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_SCISSOR_BOX, box);
  EXPECT_EQ(box[0], 2);
  EXPECT_EQ(box[1], 4);
  EXPECT_EQ(box[2], 8);
  EXPECT_EQ(box[3], 8);
  EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
  c.setScissor(nullptr);
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
  c.bindFramebuffer(0);
  EXPECT_EQ(c.boundFramebuffer(), 0u);
  EXPECT_EQ(c.dirtyState() & 1, 0u);
  // Forgetting the framebuffer raises bit 0 again: the remembered binding no longer counts as
  // known.
  c.forgetFramebuffer(0);
  EXPECT_EQ(c.dirtyState() & 1, 1u);
}

// The usage lock records who used the surface's GL last: a present right
// after its own present trusts the GL state; after another user (a 3D
// device, a release) it sets the state again. Describing the renderer
// changes nothing of that.
TEST(GlDisplayContextState, APresentAfterAnotherGlUserSetsTheStateAgain) {
  StageOwner owner(3, 32, 32);
  REQUIRE_STAGE_GL(owner);
  GlDisplayContext c(&owner, 32, 32, 2);
  ASSERT_TRUE(c.initialize());
  EXPECT_EQ(c.usageLock().usage(), 0);
  ASSERT_TRUE(c.present());
  EXPECT_EQ(c.usageLock().usage(), 4);
  EXPECT_EQ(c.usageLock().owner(), &c);
  // Blending is switched on behind the context's back as a marker: a present that sets its state
  // again turns it off, one that trusts the state leaves it on.
  glEnable(GL_BLEND);
  ASSERT_TRUE(c.present());
  EXPECT_TRUE(glIsEnabled(GL_BLEND)) << "nobody came in between: the state stays";
  EXPECT_NE(c.describeRenderer().find("OpenGLES2,"), std::string::npos);
  ASSERT_TRUE(c.present());
  EXPECT_TRUE(glIsEnabled(GL_BLEND)) << "describing is not drawing";
  const int device = 0;
  {
    // The block ends the hold before the present, which works with the same lock.
    ScopedCriticalSection hold(c.usageLock());
    c.usageLock().take(5, &device);
  }
  ASSERT_TRUE(c.present());
  EXPECT_FALSE(glIsEnabled(GL_BLEND)) << "another user came in between";
  glEnable(GL_BLEND);
  // The frame loop's own usage, no user: the present resets too.
  c.takeUsage(nullptr, 4);
  ASSERT_TRUE(c.present());
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  c.releaseGlResources();
  // Releasing puts the usage back to the 0 it had after initialize() and drops the owner, so a
  // later present cannot take old GL state for its own.
  EXPECT_EQ(c.usageLock().usage(), 0);
  EXPECT_EQ(c.usageLock().owner(), nullptr);
}

}  // namespace
}  // namespace qz::gl

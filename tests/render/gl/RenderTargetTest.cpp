/*
 * Runs render targets on a headless GL ES context and checks both the buffers and resolve steps
 * they choose and the pixels that come out. A test first edits the platform's capability fields or
 * anti-aliasing table, then gives the target its size or texture and its level, binds it, draws,
 * resolves and reads the result back. The order matters, since the edited values have to be in
 * place before the target is set up from them. Pixel checks share one triangle, whose coverage is
 * computed on the CPU as the reference.
 */
#include <gtest/gtest.h>

#include <GLES3/gl3.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "RendererStage.h"
#include "platform/eagl/EaglContext.h"
#include "render/gl/EaglPlatform.h"
#include "render/gl/GlDisplayContext.h"
#include "render/gl/RenderTarget.h"
#include "render/raster/CpuBitmapSurface.h"
#include "support/render/RasterTestSupport.h"

namespace qz::gl {
namespace {

// A headless view with an ES 3 context and a platform object over it, whose
// capability fields each test sets to the platform it stands for.
class RtHost : public rtest::RendererStage {
 public:
  RtHost() : RendererStage(3, 64, 64) {}
};

// Builds a new host, context and platform for each test, so edits to the platform's fields don't
// reach the next one. The skip in SetUp also keeps the test body from running.
class RenderTargetFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!host.context) GTEST_SKIP() << "no EGL display with an OpenGL ES context here";
    platform = std::make_unique<EAGLPlatform>(&host);
    DisplayConfiguration config;
    ASSERT_TRUE(platform->initialize(config));
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    // Either 4 or 0: tests that need multisampling compare against this and skip when the context
    // can't give four samples.
    samples = maxSamples >= 4 ? 4 : 0;
  }
  /// Level 1 off screen becomes `mode`.
  void offscreenMode(int32_t modeSamples, int32_t superSample) {
    AntialiasMode m;
    m.level = 1;
    m.samples = modeSamples;
    m.superSample = superSample;
    // The first index is 0 for off screen and 1 for on screen, the second is the level. Call this
    // before the target gets its level.
    platform->antialiasTable_[0][1] = m;
  }

  RtHost host;
  // Declared after the host and so destroyed before it, while the host's context still exists.
  std::unique_ptr<EAGLPlatform> platform;
  int32_t samples = 0;
};

// A solid-colour triangle program in pixel coordinates of the bound viewport.
class TriangleProgram {
 public:
  TriangleProgram() {
    const char* vs =
        "attribute vec2 p;\nuniform vec2 size;\nvoid main() { gl_Position = vec4(2.0 * p / size - 1.0, 0.0, 1.0); }\n";
    const char* fs = "precision mediump float;\nuniform vec4 c;\nvoid main() { gl_FragColor = c; }\n";
    GLuint v = glCreateShader(GL_VERTEX_SHADER), f = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(v, 1, &vs, nullptr);
    glCompileShader(v);
    glShaderSource(f, 1, &fs, nullptr);
    glCompileShader(f);
    program = glCreateProgram();
    glAttachShader(program, v);
    glAttachShader(program, f);
    // An attribute binding takes effect at link time, so it has to come before glLinkProgram; draw
    // relies on location 0.
    glBindAttribLocation(program, 0, "p");
    glLinkProgram(program);
    // Shaders still attached are just flagged here; GL frees them when the program is deleted.
    glDeleteShader(v);
    glDeleteShader(f);
  }
  ~TriangleProgram() { glDeleteProgram(program); }
  /// `xy` in pixels of a `w` x `h` drawing (GL's bottom-up rows) scaled by
  /// `scale` into the bound framebuffer.
  void draw(const std::vector<float>& xy, float w, float h, float r, float g, float b, float a) {
    // The vertex shader divides by `size`, so the same coordinates fill whatever viewport is
    // bound: (32, 24) of 64 x 48 lands at the centre whether the buffer is 64 x 48 or twice that.
    // Callers therefore pass output pixels even for a super-sampled target.
    glUseProgram(program);
    glUniform2f(glGetUniformLocation(program, "size"), w, h);
    glUniform4f(glGetUniformLocation(program, "c"), r, g, b, a);
    // With a buffer bound, the pointer below would be taken as an offset into it instead of as
    // client memory.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, xy.data());
    glEnableVertexAttribArray(0);
    // Blending off stores the colour as given, and scissoring off lets the triangle reach the
    // whole viewport, whatever state bind left behind.
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(xy.size() / 2));
    glDisableVertexAttribArray(0);
  }
  GLuint program = 0;
};

/// The pixels of `texture` (w x h, GL rows bottom-up), as RGBA bytes.
std::vector<uint8_t> readTexture(uint32_t texture, int32_t w, int32_t h) {
  GLuint fb = 0;
  glGenFramebuffers(1, &fb);
  glBindFramebuffer(GL_FRAMEBUFFER, fb);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  std::vector<uint8_t> out(size_t(w) * size_t(h) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fb);
  return out;
}

/// Writes the red channel as grey (top row first) to look at.
void writeRedChannel(const std::vector<uint8_t>& rgba, int32_t w, int32_t h, const std::string& name) {
  auto picture = CpuBitmapSurface::create(w, h, kPixelOpaque32);
  // A failed assertion here leaves just this helper; the calling test carries on and is marked as
  // failed.
  ASSERT_NE(picture, nullptr);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // GL's row 0 is the bottom one, so picture row 0 reads row h - 1.
      uint32_t v = rgba[(size_t(h - 1 - y) * size_t(w) + size_t(x)) * 4];
      picture->row32(y)[x] = 0xFF000000u | v << 16 | v << 8 | v;
    }
  EXPECT_FALSE(rastertest::writePng(*picture, name).empty());
}

// The triangle each anti-aliasing case draws, and its coverage of a pixel
// estimated on an `n` x `n` grid of sample centres.
const std::vector<float> kTriangle = {3.3f, 2.7f, 57.6f, 9.1f, 21.4f, 41.9f};

// Takes the sign of the cross product against each side. Three equal signs mean inside, for either
// winding; a point exactly on a side counts as outside. For the centre of pixel (25, 15) the three
// values are about 553, 821 and 639, so it is inside, which is why later tests probe that pixel.
bool insideTriangle(double x, double y) {
  const float* t = kTriangle.data();
  auto side = [&](int a, int b) {
    return (t[2 * b] - t[2 * a]) * (y - t[2 * a + 1]) - (t[2 * b + 1] - t[2 * a + 1]) * (x - t[2 * a]);
  };
  double s0 = side(0, 1), s1 = side(1, 2), s2 = side(2, 0);
  return (s0 > 0 && s1 > 0 && s2 > 0) || (s0 < 0 && s1 < 0 && s2 < 0);
}

// Samples sit at the centres of the grid cells: n = 2 gives offsets 0.25 and 0.75 and results in
// steps of 1/4, n = 16 gives steps of 1/256.
double coverage(int32_t px, int32_t py, int n) {
  int in = 0;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) in += insideTriangle(px + (i + 0.5) / n, py + (j + 0.5) / n);
  return double(in) / (n * n);
}

// A size of 100 x 60 is allocated as 128 x 64, in the renderbuffers and in the result texture
// alike, while the scale stays 1. The multisampled drawing and the texture need a framebuffer
// each, hence two framebuffers with one blit between them.
TEST_F(RenderTargetFixture, BlitPlatformWithFourSamplesRoundsAndBlits) {
  if (samples < 4) GTEST_SKIP() << "no 4-sample renderbuffers";
  offscreenMode(4, 0);
  RenderTarget t(platform.get(), false);
  t.setOffscreenSize(100, 60);
  t.setPlain(false);
  t.setAntialiasLevel(1);
  ASSERT_TRUE(t.bind(nullptr, true));
  EXPECT_EQ(t.framebufferCount(), 2);
  EXPECT_EQ(t.stepCount(), 1);
  EXPECT_EQ(t.step(0).kind, RenderTarget::kStepBlit);
  EXPECT_EQ(t.renderbufferWidth(RenderTarget::kSlotColour), 128);
  EXPECT_EQ(t.renderbufferHeight(RenderTarget::kSlotColour), 64);
  EXPECT_EQ(t.renderbufferSamples(RenderTarget::kSlotColour), 4);
  EXPECT_EQ(t.renderbufferWidth(RenderTarget::kSlotDepthStencil), 128);
  ASSERT_EQ(t.textureCount(), 1);
  EXPECT_EQ(t.textureWidth(0), 128);
  EXPECT_EQ(t.textureHeight(0), 64);
  EXPECT_EQ(t.scale(), 1.0f);
  // The same settings again: nothing to rebuild.
  t.setAntialiasLevel(1);
  // Setting the level it already has must not mark the target dirty, or a caller repeating its
  // settings each frame would rebuild the buffers each time.
  EXPECT_FALSE(t.dirty());
  t.setAntialiasLevel(0);
  EXPECT_TRUE(t.dirty());
}

TEST_F(RenderTargetFixture, AppleResolveWithoutBlitIsOneStep) {
  if (samples < 4) GTEST_SKIP() << "no 4-sample renderbuffers";
  offscreenMode(4, 0);
  // With no framebuffer blit and the Apple form of multisampling, the target has to pick the other
  // resolve step. Both fields are set before the target exists.
  platform->framebufferBlit_ = 0;
  platform->framebufferMultisample_ = kApple;
  RenderTarget t(platform.get(), false);
  t.setOffscreenSize(100, 60);
  t.setPlain(false);
  t.setAntialiasLevel(1);
  ASSERT_TRUE(t.bind());
  ASSERT_EQ(t.stepCount(), 1);
  EXPECT_EQ(t.step(0).kind, RenderTarget::kStepAppleResolve);
  // Framebuffer 0 is the one drawn into and 1 the one that receives the resolved image.
  EXPECT_EQ(t.step(0).source, 0);
  EXPECT_EQ(t.step(0).destination, 1);
  EXPECT_TRUE(t.resolve());
}

struct SuperSampleRow {
  int32_t width, height, maxRenderSize;
  float scale;
};

class SuperSampleScale : public RenderTargetFixture, public ::testing::WithParamInterface<SuperSampleRow> {};

// The factor of 2 holds just when the enlarged size stays within the render limit: 1000 wide
// becomes 2000 of 2048 and is kept, 1500 would become 3000 and falls back to 1. The output size
// stays as requested in both cases.
TEST_P(SuperSampleScale, FactorIsBoundByTheRenderSize) {
  const SuperSampleRow& row = GetParam();
  offscreenMode(0, 2);
  platform->maxRenderSize_ = row.maxRenderSize;
  RenderTarget t(platform.get(), false);
  t.setOffscreenSize(row.width, row.height);
  t.setPlain(false);
  t.setAntialiasLevel(1);
  ASSERT_TRUE(t.bind());
  EXPECT_EQ(t.scale(), row.scale);
  EXPECT_EQ(t.renderWidth(), int32_t(float(row.width) * row.scale));
  EXPECT_EQ(t.outputWidth(), row.width);
  EXPECT_EQ(t.outputHeight(), row.height);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SuperSampleScale,
                         ::testing::Values(SuperSampleRow{1500, 800, 2048, 1.0f}, SuperSampleRow{1000, 800, 2048, 2.0f},
                                           SuperSampleRow{64, 48, 2048, 2.0f},
                                           // A side above the limit draws unscaled, never at factor 0.
                                           SuperSampleRow{300, 200, 256, 1.0f}));

// Each anti-aliasing route draws the same triangle; the result texture
// is compared with the triangle's exact coverage.
struct AntialiasRoute {
  // Names the test case and the picture it writes, so it has to be unique and valid as part of a
  // test name.
  const char* name;
  int32_t modeSamples;
  int32_t superSample;
  // False clears the platform's blit capability, which sends the super-sampled frame through a
  // scaled draw instead.
  bool blit;
  double tolerance;  ///< Largest coverage difference per pixel.
  double meanTolerance;
};

class AntialiasRoutes : public RenderTargetFixture, public ::testing::WithParamInterface<AntialiasRoute> {};

TEST_P(AntialiasRoutes, EdgesFollowTheTrianglesCoverage) {
  const AntialiasRoute& route = GetParam();
  // Routes with 0 samples pass this check on any context, so the plain and super-sampled ones
  // still run without multisampling.
  if (route.modeSamples > samples) GTEST_SKIP() << "no multisample renderbuffers";
  offscreenMode(route.modeSamples, route.superSample);
  if (!route.blit) platform->framebufferBlit_ = 0;
  RenderTarget t(platform.get(), false);
  t.setOffscreenSize(64, 48);
  t.setPlain(false);
  t.setAntialiasLevel(1);
  ASSERT_TRUE(t.bind(nullptr, true));
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  TriangleProgram triangle;
  // Drawn in output pixels; for the super-sampled routes the bound viewport is twice as large and
  // the shader stretches the triangle to it.
  triangle.draw(kTriangle, 64, 48, 1, 1, 1, 1);
  ASSERT_TRUE(t.resolve());
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  ASSERT_NE(t.texture(), 0u);
  std::vector<uint8_t> got = readTexture(t.texture(), 64, 48);
  writeRedChannel(got, 64, 48, std::string("gl_render_target_") + route.name);
  double worst = 0, sum = 0;
  int partial = 0;
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      // 256 samples per pixel are far finer than the four a route takes, so they serve as the true
      // coverage.
      double want = coverage(x, y, 16);
      // White on black makes the red channel the coverage itself, from 0 to 1.
      double have = got[(size_t(y) * 64 + size_t(x)) * 4] / 255.0;
      worst = std::max(worst, std::fabs(want - have));
      sum += std::fabs(want - have);
      // The margins keep values that are merely rounded near 0 or 1 from counting as edge pixels.
      // Four samples give 1/4, 1/2 and 3/4, well within them.
      partial += have > 0.02 && have < 0.98;
    }
  EXPECT_LE(worst, route.tolerance) << route.name;
  EXPECT_LE(sum / (64 * 48), route.meanTolerance) << route.name;
  // Anti-aliased edges have partial pixels; aliased ones none.
  if (route.modeSamples > 1 || route.superSample > 1)
    EXPECT_GT(partial, 60) << route.name;
  else
    EXPECT_EQ(partial, 0) << route.name;
}

INSTANTIATE_TEST_SUITE_P(
    Routes, AntialiasRoutes,
    ::testing::Values(AntialiasRoute{"plain", 0, 0, true, 1.0, 0.03},
                      AntialiasRoute{"msaa4_blit", 4, 0, true, 0.45, 0.012},
                      AntialiasRoute{"supersample_blit", 0, 2, true, 0.55, 0.012},
                      AntialiasRoute{"supersample_draw", 0, 2, false, 0.55, 0.012}),
    [](const ::testing::TestParamInfo<AntialiasRoute>& info) { return std::string(info.param.name); });

// A 2x super-sampled frame scaled down linearly is the mean of each 2 x 2
// block of samples at the quarter-pixel centres: exact to rounding.
TEST_F(RenderTargetFixture, SuperSampleDownscaleAveragesFourSamples) {
  // Both ways of scaling down, blit and textured draw, must agree with the same reference; a new
  // target per pass makes the changed capability count.
  for (bool blit : {true, false}) {
    offscreenMode(0, 2);
    platform->framebufferBlit_ = blit ? uint32_t(kCore) : 0u;
    RenderTarget t(platform.get(), false);
    t.setOffscreenSize(64, 48);
    t.setPlain(false);
    t.setAntialiasLevel(1);
    ASSERT_TRUE(t.bind(nullptr, true));
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    TriangleProgram triangle;
    triangle.draw(kTriangle, 64, 48, 1, 1, 1, 1);
    ASSERT_TRUE(t.resolve());
    std::vector<uint8_t> got = readTexture(t.texture(), 64, 48);
    int worst = 0;
    for (int32_t y = 0; y < 48; ++y)
      for (int32_t x = 0; x < 64; ++x) {
        // The 2 x 2 grid matches the four samples behind an output pixel. Three of four inside
        // gives 191.25, so 191; two of four gives 127.5, rounded to 128 here though GL may store
        // 127, hence the allowance below.
        int want = int(std::lround(coverage(x, y, 2) * 255));
        worst = std::max(worst, std::abs(want - int(got[(size_t(y) * 64 + size_t(x)) * 4])));
      }
    EXPECT_LE(worst, 2) << (blit ? "blit" : "scaled draw");
  }
}

TEST_F(RenderTargetFixture, MultisampleResolvesIntoTheCallersTexture) {
  if (samples < 4) GTEST_SKIP() << "no 4-sample renderbuffers";
  offscreenMode(4, 0);
  GLuint caller = 0;
  glGenTextures(1, &caller);
  glBindTexture(GL_TEXTURE_2D, caller);
  // Storage has to exist before the texture is handed over, at the size told to setTexture; its
  // contents don't matter, since the resolve overwrites them.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 48, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  RenderTarget t(platform.get(), false);
  t.setTexture(caller, 64, 48);
  t.setPlain(false);
  t.setAntialiasLevel(1);
  ASSERT_TRUE(t.bind(nullptr, true));
  // The multisampled buffer resolves straight into the caller's texture, so the target makes none
  // of its own and reports the caller's as its result.
  EXPECT_EQ(t.textureCount(), 0);
  EXPECT_EQ(t.texture(), caller);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  TriangleProgram triangle;
  triangle.draw(kTriangle, 64, 48, 1, 0, 0, 1);
  ASSERT_TRUE(t.resolve());
  std::vector<uint8_t> got = readTexture(caller, 64, 48);
  EXPECT_EQ(got[0], 0);    // outside: blue
  EXPECT_EQ(got[2], 255);
  // Pixel (25, 15), wholly inside the triangle, so its red is full with no edge blending.
  size_t inside = (size_t(15) * 64 + 25) * 4;
  EXPECT_EQ(got[inside], 255);
  // The target outlives the texture by a few lines, so it must let go before the caller, who owns
  // the name, deletes it.
  t.detachTexture();
  glDeleteTextures(1, &caller);
}

// Without render-to-texture the caller's texture takes copies, and only of
// the drawn rectangles that lie in the resolved area.
TEST_F(RenderTargetFixture, CopiesOnlyDirtyRectanglesInsideTheArea) {
  platform->renderToTexture_ = false;
  GLuint caller = 0;
  glGenTextures(1, &caller);
  glBindTexture(GL_TEXTURE_2D, caller);
  // A known black start lets a pixel that was not copied be told from one that was.
  std::vector<uint8_t> black(size_t(64) * 64 * 4, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, black.data());
  RenderTarget t(platform.get(), false);
  t.setTexture(caller, 64, 64);
  ASSERT_TRUE(t.bind(nullptr, true));
  // Drawing goes to a colour renderbuffer in place of the texture, which is filled by copies on
  // resolve.
  EXPECT_NE(t.renderbuffer(RenderTarget::kSlotTextureColour), 0u);
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // A rectangle gives its x range first, then its y range. The first dirty one lies outside the
  // area and must be dropped; the second lies within it.
  GlRect area{0, 32, 0, 32};
  GlRect dirty[2] = {{40, 60, 40, 60}, {0, 8, 0, 8}};
  ASSERT_TRUE(t.resolve(&area, dirty, 2));
  std::vector<uint8_t> got = readTexture(caller, 64, 64);
  auto green = [&](int x, int y) { return got[(size_t(y) * 64 + size_t(x)) * 4 + 1]; };
  // (4, 4) is in the area and in a dirty rectangle, (20, 20) is in the area but not dirty, and
  // (50, 50) is dirty but outside the area. The whole buffer was cleared to green, so copying too
  // much would show at one of the last two.
  EXPECT_EQ(green(4, 4), 255);
  EXPECT_EQ(green(20, 20), 0);
  EXPECT_EQ(green(50, 50), 0);
  t.detachTexture();
  glDeleteTextures(1, &caller);
}

// An on-screen super-sampled frame draws into a texture that is scaled
// down into the screen; a copy-back keeps what the frame does not redraw.
TEST_F(RenderTargetFixture, OnScreenSuperSampleCopiesTheScreenBack) {
  AntialiasMode m;
  m.level = 1;
  m.superSample = 2;
  // On-screen entry of the table, which the fixture's helper doesn't set.
  platform->antialiasTable_[1][1] = m;
  GLuint screen = 0;
  // A plain renderbuffer plays the screen. It is shared by both passes and outlives the targets
  // made in them.
  glGenRenderbuffers(1, &screen);
  glBindRenderbuffer(GL_RENDERBUFFER, screen);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 64, 48);
  for (bool copyBack : {false, true}) {
    RenderTarget t(platform.get(), true);
    t.setPlain(false);
    t.setAntialiasLevel(1);
    ASSERT_TRUE(t.attachDrawableRenderbuffer(screen, true));
    EXPECT_EQ(t.scale(), 2.0f);
    EXPECT_EQ(t.stepCount(), 1);
    // The screen holds an earlier frame: red.
    GLuint screenFb = 0;
    // A framebuffer of the test's own over the same renderbuffer lets it paint and read the screen
    // without going through the target.
    glGenFramebuffers(1, &screenFb);
    glBindFramebuffer(GL_FRAMEBUFFER, screenFb);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, screen);
    // glClear obeys the scissor box, so a leftover one would leave part of the screen without the
    // red.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Asked for before bind, and the pass then skips the clear: what lies around the triangle must
    // come from the old screen. Without the request the pass clears to black itself.
    if (copyBack) t.requestCopyBack(GlRect{0, 64, 0, 48});
    ASSERT_TRUE(t.bind(nullptr, true));
    if (!copyBack) {
      glClearColor(0, 0, 0, 0);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    // This frame redraws a triangle only.
    TriangleProgram triangle;
    triangle.draw(kTriangle, 64, 48, 0, 1, 0, 1);
    ASSERT_TRUE(t.resolve());
    std::vector<uint8_t> got(size_t(64) * 48 * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, screenFb);
    glReadPixels(0, 0, 64, 48, GL_RGBA, GL_UNSIGNED_BYTE, got.data());
    if (copyBack) writeRedChannel(got, 64, 48, "gl_render_target_copy_back");
    // (62, 46) is far outside the triangle and shows the background: red 255 if the screen was
    // copied back, 0 if cleared. (25, 15) is inside, so it must be pure green in both passes.
    size_t corner = (size_t(46) * 64 + 62) * 4, inside = (size_t(15) * 64 + 25) * 4;
    EXPECT_EQ(got[corner], copyBack ? 255 : 0);
    EXPECT_EQ(got[inside + 1], 255);
    EXPECT_EQ(got[inside], 0);
    glDeleteFramebuffers(1, &screenFb);
  }
  glDeleteRenderbuffers(1, &screen);
}

// In the second argument 2 gives linear and 1 nearest filtering. Both values checked differ from
// GL's defaults for a new texture, so they prove that the call set them. The query reads the
// texture bound to the active unit, so the call has to leave its own unit active.
TEST_F(RenderTargetFixture, ResultTextureTakesTheFilterOnce) {
  RenderTarget t(platform.get(), false);
  t.setOffscreenSize(32, 32);
  ASSERT_TRUE(t.bindResultTexture(1, 2));
  GLint filter = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
  EXPECT_EQ(filter, GL_LINEAR);
  ASSERT_TRUE(t.bindResultTexture(1, 1));
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
  EXPECT_EQ(filter, GL_NEAREST);
  glActiveTexture(GL_TEXTURE0);
  // Plain without a request: no depth or stencil.
  EXPECT_EQ(t.renderbuffer(RenderTarget::kSlotDepthStencil), 0u);
}

}  // namespace
}  // namespace qz::gl

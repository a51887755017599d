// The video texture the GL display contexts hand a decoder: made only for
// video frames of a real size, kept in the context's resources, and drawn by
// the renderer's bitmap paint from its planes.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../RendererStage.h"
#include "render/driver/VideoSurface.h"
#include "render/gl/GlDisplayContext.h"
#include "render/gl/GlRenderer.h"
#include "render/gl/mesh/Paint.h"
#include "render/gl/video/GlVideoTextures.h"
#include "render/raster/CpuBitmapSurface.h"
#include "support/render/RasterTestSupport.h"

namespace qz::gl {
namespace {
// Its own names: the folder's tests are compiled together.
namespace context_texture {

// Both sides are even, so the half-size chroma planes come out at exactly 32 by 24 with no
// rounding.
constexpr int32_t kW = 64, kH = 48;
constexpr uint32_t kVideoFrame = 0x1000;

// The parameter is the mode number passed to openGlDisplayContext, so each test runs once per mode
// listed at the end.
class VideoTextureModes : public ::testing::TestWithParam<int32_t> {
 protected:
  // A skip or a failed assertion here keeps the test body from running, so the tests use display
  // without a null check.
  void SetUp() override {
    stage = std::make_unique<rtest::RendererStage>(2, kW, kH);
    if (!stage->context) GTEST_SKIP() << "no EGL display with an OpenGL ES context here";
    std::string log;
    display = openGlDisplayContext(GetParam(), stage.get(), kW, kH, log);
    ASSERT_NE(display, nullptr) << log;
  }
  // The display context holds a raw pointer to the stage. Members are destroyed in reverse order,
  // so the stage must stay declared first to outlive it.
  std::unique_ptr<rtest::RendererStage> stage;
  std::unique_ptr<GlDisplayContext> display;
};

TEST_P(VideoTextureModes, OnlyVideoFramesOfARealSize) {
  struct Row {
    const char* name;
    int32_t width, height;
    uint32_t flags;
    bool made;
  };
  for (const Row& r : {Row{"no video flag", kW, kH, 0x100, false}, Row{"zero width", 0, kH, kVideoFrame, false},
                       Row{"zero height", kW, 0, kVideoFrame, false},
                       Row{"negative side", -4, kH, kVideoFrame, false}, Row{"video frame", kW, kH, kVideoFrame, true},
                       Row{"with alpha", 8, 6, kVideoFrame | kVideoAlphaPlane, true}}) {
    std::unique_ptr<GlVideoFrameTextures> t = display->createVideoTexture(r.width, r.height, r.flags);
    EXPECT_EQ(t != nullptr, r.made) << r.name;
    if (!t) continue;
    EXPECT_TRUE(t->texturesCreated()) << r.name;
    EXPECT_EQ(t->width(), r.width) << r.name;
    EXPECT_EQ(t->textureFlags(),
              (r.flags & kVideoAlphaPlane) ? 0x54u : 0x48u) << r.name;
  }
  // Checked after all rows, so a refused size must not leave a GL error behind either.
  EXPECT_EQ(display->checkGlError(), 0u);
}

TEST_P(VideoTextureModes, ALostContextReleasesTheTexturesAndTheNextFrameUploads) {
  std::unique_ptr<GlVideoFrameTextures> t = display->createVideoTexture(kW, kH, kVideoFrame);
  ASSERT_NE(t, nullptr);
  // The first bind has to leave the planes clean, otherwise the dirty flag seen after the restore
  // would prove nothing.
  ASSERT_TRUE(t->bind(0, 1));
  t->unbind(0);
  EXPECT_FALSE(t->planesDirty());
  display->releaseAll();
  EXPECT_FALSE(t->texturesCreated());
  EXPECT_EQ(t->plane(0).texture, 0u);
  ASSERT_TRUE(display->restoreAll());
  EXPECT_TRUE(t->texturesCreated());
  EXPECT_TRUE(t->planesDirty()) << "the kept planes go up again";
  ASSERT_TRUE(t->bind(0, 1));
  t->unbind(0);
  EXPECT_FALSE(t->planesDirty());
  // Gone: the context no longer lists it.
  t.reset();
  // A second release and restore with the texture already destroyed: a stale entry in the
  // context's list would be reached here.
  display->releaseAll();
  EXPECT_TRUE(display->restoreAll());
}

// A picture of gradients and blocks, chroma at half size.
struct Picture {
  std::vector<uint8_t> y, u, v;
  // v takes its size from u, which works because members are initialised in declaration order: y,
  // u, v.
  Picture() : y(size_t(kW) * kH), u(size_t(kW / 2) * (kH / 2)), v(u.size()) {
    // Luma ramps from 16 at x = 0 to 16 + 219 = 235 at x = 63, the same in every row.
    for (int32_t r = 0; r < kH; ++r)
      for (int32_t x = 0; x < kW; ++x) y[size_t(r) * kW + size_t(x)] = uint8_t(16 + (x * 219) / (kW - 1));
    // Both formulas stay inside a byte: u peaks at 200 and v at 90 + 31 * 4 = 214. The u blocks
    // are 4 samples wide, or 8 picture pixels, and the v bands 3 samples high, or 6 picture rows.
    for (int32_t r = 0; r < kH / 2; ++r)
      for (int32_t x = 0; x < kW / 2; ++x) {
        u[size_t(r) * (kW / 2) + size_t(x)] = uint8_t(((x / 4) % 2) ? 60 + r * 6 : 200 - r * 4);
        v[size_t(r) * (kW / 2) + size_t(x)] = uint8_t(((r / 3) % 2) ? 90 + x * 4 : 170 - x * 2);
      }
  }
  uint8_t Y(int32_t x, int32_t r) const { return y[size_t(r) * kW + size_t(x)]; }
  // Nearest sample without blending: pixels (0,0), (1,0), (0,1) and (1,1) all read chroma sample
  // 0.
  uint8_t U(int32_t x, int32_t r) const { return u[size_t(r / 2) * (kW / 2) + size_t(x / 2)]; }
  uint8_t V(int32_t x, int32_t r) const { return v[size_t(r / 2) * (kW / 2) + size_t(x / 2)]; }
};

// Largest gap over the three colour channels, with the top byte ignored. 0xFF102030 against
// 0xFF112535 gives gaps of 1, 5 and 5, so 5.
int channelDifference(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int s : {16, 8, 0}) worst = std::max(worst, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
  return worst;
}

TEST_P(VideoTextureModes, TheBitmapPaintDrawsTheFrameAsTheCpuConvertsIt) {
  std::unique_ptr<GlVideoFrameTextures> t = display->createVideoTexture(kW, kH, kVideoFrame);
  ASSERT_NE(t, nullptr);
  const Picture pic;
  t->writeYuvRows(VideoPlaneRecord{pic.y.data(), pic.u.data(), pic.v.data(), nullptr}, 0, kH, kW, kW / 2, 0);
  GlDisplayListRenderer renderer(display.get());
  ASSERT_TRUE(renderer.initialize());
  renderer.setRenderScale(1);
  GpuLayer frame(display->platformGl());
  frame.renderTarget().setPlain(true);
  frame.setSize(kW, kH);
  SRECT all{0, kW, 0, kH};
  ASSERT_TRUE(renderer.beginRenderRects(&frame, &all, 1, 0xFF000000u));
  BitmapPaint paint;
  paint.texture = t.get();
  // The planes are larger than the frame: the paint's texture spans the
  // frame's texel centres, so one frame pixel lands on one stage pixel.
  const float sx = 20 * (float(kW) - 0.5f) / float(t->allocWidth());
  const float sy = 20 * (float(kH) - 0.5f) / float(t->allocHeight());
  // With equal heights the scale above would not show whether the unused part of the planes stays
  // out of the picture.
  ASSERT_GT(t->allocHeight(), kH) << "a frame smaller than its planes";
  paint.setMatrix(FloatMatrix{sx, 0, 0, sy, 0, 0});
  TransformState ts;
  TransformState::setIdentity(ts, MatrixMode::Float);
  FixedMatrix::setScaleFloat(ts.matrix, 1.0f / 20, 1.0f / 20);  // twips to pixels
  ASSERT_TRUE(renderer.setupPaint(&ts, nullptr, 0, &paint, nullptr, 0, nullptr));
  // The rectangle is in twips: 1280 by 960, which the 1/20 matrix brings down to the 64 by 48
  // frame.
  ASSERT_TRUE(renderer.drawRect(0, 0, float(kW * 20), float(kH * 20)));
  renderer.endRender();
  std::vector<uint8_t> rgba(size_t(kW) * kH * 4);
  // glReadPixels reads from the bound framebuffer, so the layer's own is bound first. Rows are 256
  // bytes, which fits the default pack alignment of 4.
  glBindFramebuffer(GL_FRAMEBUFFER, frame.renderTarget().framebuffer());
  glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  YuvConversion conversion;
  conversion.build(VideoMatrix::Bt601, false);
  // Twice the frame's width, to hold the GL result on the left and the CPU result on the right.
  auto picture = CpuBitmapSurface::create(2 * kW, kH, kPixelOpaque32);
  ASSERT_NE(picture, nullptr);
  int over = 0, worst = 0;
  for (int32_t r = 0; r < kH; ++r)
    for (int32_t x = 0; x < kW; ++x) {
      const uint8_t* p = &rgba[(size_t(r) * kW + size_t(x)) * 4];
      // Bytes arrive as R, G, B, A and are packed as 0xAARRGGBB to match the converter's channel
      // order. Alpha is forced to opaque, so the drawn alpha is not tested.
      uint32_t got = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
      uint32_t want = conversion.convert(pic.Y(x, r), pic.U(x, r), pic.V(x, r));
      int d = channelDifference(got, want);
      worst = std::max(worst, d);
      // A gap of up to 2 per channel is tolerated for rounding between shader and CPU arithmetic;
      // a single pixel beyond that fails the test.
      over += d > 2;
      picture->row32(r)[x] = got;
      picture->row32(r)[kW + x] = want;
    }
  // Written before the pixel verdict, so a mismatch still leaves the side-by-side picture to look
  // at.
  EXPECT_FALSE(rastertest::writePng(*picture, ("gl_video_texture_mode" + std::to_string(GetParam())).c_str()).empty());
  EXPECT_EQ(over, 0) << "worst " << worst;
  frame.releaseGpuData();
}

INSTANTIATE_TEST_SUITE_P(Modes, VideoTextureModes, ::testing::Values(3, 4),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           // Test name suffixes must be unique and alphanumeric; mode 3 becomes
                           // "mode3".
                           return "mode" + std::to_string(info.param);
                         });

}  // namespace context_texture
}  // namespace
}  // namespace qz::gl

/*
 * Checks video frames from their bytes in memory to the pixels GL draws. A fixture opens a display
 * context over a headless stage, and the tests build texture objects on that display. The layout,
 * row and context-loss tests look straight at the planes' memory: setUp allocates them, writing
 * marks them dirty and binding uploads them. The conversion test goes further, filling a renderer
 * slot, converting it to an RGB texture and reading that back against ffmpeg's result. The last
 * test commits rectangle pairs to a frame buffer and reads pixels from an offscreen target.
 */
#include <gtest/gtest.h>

#include <GLES3/gl3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../RendererStage.h"
#include "platform/eagl/EaglContext.h"
#include "render/gl/EaglPlatform.h"
#include "render/gl/GlDisplayContext.h"
#include "render/gl/video/GlVideoTextures.h"
#include "render/raster/CpuBitmapSurface.h"
#include "support/render/RasterTestSupport.h"

namespace qz::gl {
namespace {

// A GPU-mode display context on a headless view.
class VideoOwner : public rtest::RendererStage {
 public:
  VideoOwner() : RendererStage(3, 64, 64) {}
};

class VideoFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the bodies can use display without
    // a null check.
    if (!owner.context) GTEST_SKIP() << "no EGL display with an OpenGL ES context here";
    display = std::make_unique<GlDisplayContext>(&owner, 64, 64, 2);
    ASSERT_TRUE(display->initialize());
  }
  // Declared before display because members are destroyed in reverse order: the display holds a
  // pointer to the owner and must go first.
  VideoOwner owner;
  std::unique_ptr<GlDisplayContext> display;
};

// BT.601 at video range, rows R, G, B over (Y, Cr, Cb).
PlaneColourRecord bt601Video() {
  PlaneColourRecord r{};
  const float m[9] = {1.164f, 1.596f, 0.0f, 1.164f, -0.813f, -0.392f, 1.164f, 0.0f, 2.017f};
  for (int i = 0; i < 9; ++i) r.m[i] = m[i];
  // Subtracted from luma before the matrix: video white, Y = 235, gives (235 - 16) * 1.164 =
  // 254.9, nearly full scale.
  r.blackLevel = 16;
  return r;
}

// One frame layout and the storage expected for it. Storage may exceed the frame: 240 rows take
// 256, and with powerOfTwo a width of 320 takes 512. Chroma is half of the stored size, not of the
// frame. A row with one plane leaves w1 and h1 at zero, as they are not compared.
struct LayoutRow {
  const char* name;
  int32_t width, height;
  uint32_t flags;
  bool powerOfTwo;
  bool rgba;
  int32_t planes;
  int32_t w0, h0, bpp0;
  int32_t w1, h1;
};

class PlaneLayouts : public VideoFixture, public ::testing::WithParamInterface<LayoutRow> {};

TEST_P(PlaneLayouts, SizesFormatsAndNeutralFill) {
  const LayoutRow& row = GetParam();
  // Set before the textures object exists, so that its plane sizes are worked out under this
  // setting.
  display->platformGl()->powerOfTwoTextures_ = row.powerOfTwo;
  GlVideoFrameTextures t(*display, row.width, row.height, row.flags);
  ASSERT_TRUE(t.setUp());
  if (row.rgba) t.switchToRgba();
  ASSERT_EQ(t.planeCount(), row.planes) << row.name;
  EXPECT_EQ(t.plane(0).width, row.w0) << row.name;
  EXPECT_EQ(t.plane(0).height, row.h0) << row.name;
  EXPECT_EQ(t.plane(0).bytesPerTexel, row.bpp0) << row.name;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(t.plane(0).pixels) % 32, 0u);
  EXPECT_EQ(t.plane(0).pixels[0], 127);
  EXPECT_EQ(t.programType(), row.rgba ? 1 : 9);
  // The 20 is decimal, 0x14, so a YUV frame with alpha gives 0x54 and the other rows give 0x48.
  EXPECT_EQ(t.textureFlags(), 0x40u | ((row.flags & kVideoAlphaPlane) && !row.rgba ? 20u : 8u));
  EXPECT_TRUE(t.texturesCreated());
  if (row.planes > 1) {
    EXPECT_EQ(t.plane(1).width, row.w1) << row.name;
    EXPECT_EQ(t.plane(1).height, row.h1) << row.name;
    EXPECT_EQ(t.plane(1).glFormat, uint32_t(GL_LUMINANCE_ALPHA));
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PlaneLayouts,
    ::testing::Values(LayoutRow{"yuv_320x240", 320, 240, 0, false, false, 2, 320, 256, 1, 160, 128},
                      LayoutRow{"yuv_alpha", 320, 240, kVideoAlphaPlane, false, false, 2, 320, 256, 2, 160, 128},
                      LayoutRow{"yuv_pow2", 320, 240, 0, true, false, 2, 512, 256, 1, 256, 128},
                      LayoutRow{"rgba_switch", 320, 240, 0, false, true, 1, 320, 256, 4, 0, 0}),
    [](const ::testing::TestParamInfo<LayoutRow>& info) { return std::string(info.param.name); });

// A frame of odd height repeats its last luma row and writes the last
// chroma row; every row gets one texel past its end repeating the last.
TEST_F(VideoFixture, OddHeightRepeatsTheLastRows) {
  // The odd height leaves luma row 240 without a partner, so chroma has (241 + 1) / 2 = 121 rows
  // of 5 samples.
  const int32_t w = 10, h = 241;
  GlVideoFrameTextures t(*display, w, h, 0);
  ASSERT_TRUE(t.setUp());
  std::vector<uint8_t> y(size_t(w) * h), u(size_t(w / 2) * ((h + 1) / 2)), v(u.size());
  // The period of 251 is no multiple of the row width, so neighbouring rows differ: y[2403] is 144
  // while the row above has 134 there. A repeat of the wrong row would show.
  for (size_t i = 0; i < y.size(); ++i) y[i] = uint8_t(i % 251);
  // U and V add up to 255, so exchanged chroma bytes are noticed: sample 601 has U = 1 and V =
  // 254.
  for (size_t i = 0; i < u.size(); ++i) u[i] = uint8_t(i % 200), v[i] = uint8_t(255 - i % 200);
  t.writeYuvRows(VideoPlaneRecord{y.data(), u.data(), v.data(), nullptr}, 0, h, w, w / 2, 0);
  EXPECT_TRUE(t.planesDirty());
  const auto& luma = t.plane(0);
  const auto& chroma = t.plane(1);
  auto L = [&](int32_t row, int32_t x) { return luma.pixels[size_t(row) * size_t(luma.stride) + size_t(x)]; };
  // Here x counts bytes, not texels: even bytes hold U and odd bytes hold V.
  auto C = [&](int32_t row, int32_t x) { return chroma.pixels[size_t(row) * size_t(chroma.stride) + size_t(x)]; };
  EXPECT_EQ(L(240, 3), y[240 * w + 3]);
  EXPECT_EQ(L(241, 3), y[240 * w + 3]) << "the last row once more";
  // Without the repeated texel, linear filtering at the picture's edge would blend in the neutral
  // fill.
  EXPECT_EQ(L(5, w), L(5, w - 1)) << "a texel past the row";
  EXPECT_EQ(C(0, 0), u[0]);
  EXPECT_EQ(C(0, 1), v[0]);
  EXPECT_EQ(C(120, 2), u[120 * 5 + 1]) << "the odd row's chroma";
  EXPECT_EQ(C(120, 3), v[120 * 5 + 1]);
  EXPECT_EQ(C(7, 10), C(7, 8)) << "the last pair past the row";
  EXPECT_EQ(C(7, 11), C(7, 9));
  EXPECT_EQ(C(121, 0), 127) << "nothing below stays neutral";
  // Rows outside the frame are clipped, a missing luma is nothing.
  t.writeYuvRows(VideoPlaneRecord{y.data(), u.data(), v.data(), nullptr}, 240, 50, w, w / 2, 0);
  // Neither of these last two calls is followed by an expectation; they pass by returning without
  // an invalid access.
  t.writeYuvRows(VideoPlaneRecord{}, 0, h, w, w / 2, 0);
}

TEST_F(VideoFixture, RgbRowsOfThreeBytesGetOpaqueAlpha) {
  // With a width of one, a four-byte read of the second pixel would already run past the six-byte
  // source.
  GlVideoFrameTextures t(*display, 1, 2, 0);
  ASSERT_TRUE(t.setUp());
  t.switchToRgba();
  ASSERT_EQ(t.planeCount(), 1);
  // Exactly the frame's bytes: a read past them is a sanitizer report.
  auto rows = std::make_unique<uint8_t[]>(6);
  const uint8_t bytes[6] = {10, 20, 30, 40, 50, 60};
  std::copy(bytes, bytes + 6, rows.get());
  t.writeRgbRows(rows.get(), 3, true);
  const uint8_t* p = t.plane(0).pixels;
  EXPECT_EQ(p[0], 10);
  EXPECT_EQ(p[1], 20);
  EXPECT_EQ(p[2], 30);
  EXPECT_EQ(p[3], 255);
  // The source rows are 3 bytes apart, but the stored rows are a plane stride apart.
  EXPECT_EQ(p[t.plane(0).stride + 0], 40);
  EXPECT_EQ(p[t.plane(0).stride + 3], 255);
}

TEST_F(VideoFixture, LostContextKeepsThePlanes) {
  GlVideoFrameTextures t(*display, 64, 32, 0);
  ASSERT_TRUE(t.setUp());
  // Luma takes 64 * 32 = 2048 bytes and the paired chroma 32 * 16 * 2 = 1024, 3072 together.
  EXPECT_EQ(t.gpuByteSize(), 64u * 32 * 3 / 2);
  uint32_t before = t.plane(0).texture;
  EXPECT_NE(before, 0u);
  // The test tells only the display; the textures must follow its release and restore without
  // being called themselves.
  display->releaseAll();
  EXPECT_FALSE(t.texturesCreated());
  EXPECT_EQ(t.plane(0).texture, 0u);
  EXPECT_NE(t.plane(0).pixels, nullptr);
  EXPECT_TRUE(display->restoreAll());
  EXPECT_TRUE(t.texturesCreated());
  EXPECT_TRUE(t.planesDirty()) << "the kept planes are uploaded again";
  EXPECT_TRUE(t.bind(0, 2));
  EXPECT_FALSE(t.planesDirty());
}

// A file that cannot be opened gives an empty vector, which the size checks in the caller then
// reject.
std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// ffmpeg makes a YUV 4:2:0 frame and converts it to RGB (its BT.601 video
// range conversion, chroma shared by each 2 x 2 block); the GL conversion
// of the same planes, chroma sampled nearest, must agree.
TEST_F(VideoFixture, ConversionMatchesTheReferenceConverter) {
  // The ffmpeg command spells out 64x64 as text, so a change of size has to be made there too.
  const int32_t w = 64, h = 64;
  std::string yuvPath = ::testing::TempDir() + "gl_video_frame.yuv", rgbPath = ::testing::TempDir() + "gl_video_frame.rgb";
  std::string make = "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=64x64 -frames:v 1 -pix_fmt yuv420p -f rawvideo " +
                     yuvPath + " && ffmpeg -loglevel error -y -f rawvideo -pix_fmt yuv420p -s 64x64 -i " + yuvPath +
                     " -pix_fmt rgb24 -f rawvideo " + rgbPath;
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "no ffmpeg here";
  std::vector<uint8_t> yuv = readFile(yuvPath), rgb = readFile(rgbPath);
  std::remove(yuvPath.c_str());
  std::remove(rgbPath.c_str());
  // Checked before the plane pointers are formed: of 6144 bytes, U starts at 4096 and V at 5120.
  ASSERT_EQ(yuv.size(), size_t(w) * h * 3 / 2);
  ASSERT_EQ(rgb.size(), size_t(w) * h * 3);
  GlVideoTextureRenderer renderer(*display);
  ASSERT_TRUE(renderer.createSlot(3, w, h));
  GlVideoPlaneTextures* slot = renderer.slot(3);
  ASSERT_NE(slot, nullptr);
  const uint8_t* y = yuv.data();
  const uint8_t* u = y + w * h;
  const uint8_t* v = u + w * h / 4;
  slot->lock(&yuv);
  EXPECT_TRUE(slot->locked());
  slot->writeYuvRows(VideoPlaneRecord{y, u, v, nullptr}, 0, h, w, w / 2, 0);
  slot->unlock();
  // One bind at quality 1: the conversion's bind samples nearest.
  ASSERT_TRUE(slot->bindPlanes(0, 1));
  slot->unbindPlanes(0);
  renderer.selectSlot(3);
  ASSERT_TRUE(renderer.renderToTexture(bt601Video(), 1));
  EXPECT_FALSE(renderer.renderToTexture(bt601Video(), 1)) << "the same frame is not converted twice";
  EXPECT_EQ(renderer.renderedWidth(), 64);
  ASSERT_NE(renderer.renderedTexture(), 0u);
  // Read the converted texture; its rows run bottom-up from the frame's top.
  GLuint fb = 0;
  // OpenGL ES has no call to read a texture back directly, so it is attached to a temporary
  // framebuffer for glReadPixels.
  glGenFramebuffers(1, &fb);
  glBindFramebuffer(GL_FRAMEBUFFER, fb);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, renderer.renderedTexture(), 0);
  std::vector<uint8_t> got(size_t(w) * h * 4);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, got.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fb);
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  // Twice the frame's width: the GL result goes on the left and ffmpeg's on the right, for
  // comparison by eye.
  auto picture = CpuBitmapSurface::create(2 * w, h, kPixelOpaque32);
  ASSERT_NE(picture, nullptr);
  int worst = 0;
  double sum = 0;
  for (int32_t row = 0; row < h; ++row)
    for (int32_t x = 0; x < w; ++x) {
      // Frame row 0 is read from GL row 63, the reference from its own row 0.
      const uint8_t* g = &got[(size_t(h - 1 - row) * w + size_t(x)) * 4];
      const uint8_t* r = &rgb[(size_t(row) * w + size_t(x)) * 3];
      for (int c = 0; c < 3; ++c) {
        int d = std::abs(int(g[c]) - int(r[c]));
        worst = std::max(worst, d);
        sum += d;
      }
      EXPECT_EQ(g[3], 255) << "opaque";
      picture->row32(row)[x] = 0xFF000000u | uint32_t(g[0]) << 16 | uint32_t(g[1]) << 8 | g[2];
      picture->row32(row)[w + x] = 0xFF000000u | uint32_t(r[0]) << 16 | uint32_t(r[1]) << 8 | r[2];
    }
  EXPECT_FALSE(rastertest::writePng(*picture, "gl_video_conversion").empty());
  // The reference's own rounding is within 3 of the exact matrix.
  EXPECT_LE(worst, 5);
  // The mean catches a drift that the limit on single values lets through: a shift of 2 everywhere
  // passes the first check and fails here.
  EXPECT_LE(sum / (w * h * 3), 1.5);
  renderer.releaseGl();
  EXPECT_EQ(renderer.renderedTexture(), 0u);
}

// Four rectangle pairs give four quads; a buffer never committed draws nothing.
TEST_F(VideoFixture, FrameBufferDrawsItsRectanglePairs) {
  eagl::RenderTarget target = eagl::createRenderTarget(64, 64);
  ASSERT_TRUE(target.complete());
  glViewport(0, 0, 64, 64);
  auto clearBlack = [] {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  };
  clearBlack();
  // Maps pixels counted from the top left to clip space: x = 0 gives -1 and x = 64 gives 1, while
  // y = 0 gives 1, the top.
  const float proj[4] = {2.0f / 64, -2.0f / 64, -1, 1};
  GlVideoFrameBuffer frames;
  frames.setSize(16, 16);
  frames.draw(0, 0, display->blitPrograms(), proj);
  // The pixel is packed with red in the highest byte and alpha in the lowest, so this is opaque
  // black.
  EXPECT_EQ(eagl::readPixel(8, 8), 0x000000FFu) << "nothing before a commit";
  int32_t stride = 0;
  uint8_t* p = frames.pixelsFor(VideoRect{0, 0, 16, 16}, stride);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(stride, 64);
  // Red as bytes blue, green, red, alpha: the program exchanges red and blue.
  for (int32_t i = 0; i < 16 * 16; ++i) p[4 * i] = 0, p[4 * i + 1] = 0, p[4 * i + 2] = 255, p[4 * i + 3] = 255;
  // Right and bottom edges are exclusive, so a rectangle starting at x = 16 has no pixel in a
  // frame 16 wide.
  EXPECT_EQ(frames.pixelsFor(VideoRect{16, 0, 20, 4}, stride), nullptr) << "outside the frame";
  VideoRect src[5], dst[5];
  for (int i = 0; i < 5; ++i) {
    src[i] = VideoRect{0, 0, 16, 16};
    // Pair 3 goes to (36, 36)-(44, 44), the source at half size. Pair 4 would start at y = 68,
    // below the target, so only rectCount can show that it was dropped.
    dst[i] = VideoRect{(i % 2) * 32 + 4, (i / 2) * 32 + 4, (i % 2) * 32 + 12, (i / 2) * 32 + 12};
  }
  frames.commit(src, dst, 5);
  EXPECT_EQ(frames.rectCount(), 4) << "at most four pairs";
  frames.draw(0, 0, display->blitPrograms(), proj);
  for (int i = 0; i < 4; ++i) {
    int32_t cx = (i % 2) * 32 + 8, cy = (i / 2) * 32 + 8;
    // readPixel counts rows from the bottom, hence 63 - cy: a centre at y = 8 is read at 55. The
    // shift drops alpha.
    EXPECT_EQ(eagl::readPixel(cx, 63 - cy) >> 8, 0xFF0000u) << i;
  }
  // x = 20 falls in the gap between the columns, which cover 4 to 12 and 36 to 44.
  EXPECT_EQ(eagl::readPixel(20, 20), 0x000000FFu);
  // Cleared: no rectangles, nothing drawn.
  frames.clear();
  clearBlack();
  frames.draw(0, 0, display->blitPrograms(), proj);
  // This is the centre of the first quad, red in the earlier draw, so black shows that no old
  // rectangle survived.
  EXPECT_EQ(eagl::readPixel(8, 55), 0x000000FFu);
  frames.releaseGl();
  eagl::deleteRenderTarget(target);
}

}  // namespace
}  // namespace qz::gl

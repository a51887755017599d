#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "platform/eagl/EaglContext.h"
#include "render/gl/BlitPrograms.h"
#include "render/gl/GlTexture.h"
#include "render/gl/PixelRows.h"

namespace qz::gl {
namespace {

TEST(PixelRows, PaletteIndicesFromTheTopBits) {
  uint32_t palette[16];
  for (uint32_t i = 0; i < 16; ++i) palette[i] = 0x01000000u * i | i;  // alpha and blue carry the index
  struct Case {
    int type;
    uint8_t byte;
    std::vector<int> indices;
  };
  const Case cases[] = {{0, 0xA0, {1, 0, 1, 0, 0, 0, 0, 0}}, {2, 0x3C, {3, 12}}, {1, 0x1B, {0, 1, 2, 3}}, {3, 7, {7}}};
  for (const Case& c : cases) {
    uint8_t byte = c.byte;
    auto rows = createPixelRowConverter(c.type, &byte, 1, int32_t(c.indices.size()), 1, palette);
    std::vector<uint8_t> out(c.indices.size() * 4);
    rows->readRow(0, 0, out.data(), int32_t(c.indices.size()));
    for (size_t i = 0; i < c.indices.size(); ++i) {
      EXPECT_EQ(out[i * 4 + 2], c.indices[i]) << c.type << " pixel " << i;
      EXPECT_EQ(out[i * 4 + 3], c.indices[i]) << c.type << " pixel " << i;
    }
  }
  EXPECT_EQ(createPixelRowConverter(16, palette, 4, 1, 1, nullptr), nullptr);
}

TEST(PixelRows, SixteenBitLayoutsExpand) {
  struct Case {
    int type;
    uint16_t value;
    uint8_t r, g, b, a;
  };
  const Case cases[] = {
      // A set alpha bit is opaque.
      {5, 0x8000, 0, 0, 0, 255}, {6, 0xFFFF, 255, 255, 255, 255}, {5, 0x7FFF, 255, 255, 255, 0},
      {7, 0x7C00, 255, 0, 0, 255}, {8, 0x07E0, 0, 255, 0, 255},  {8, 0x0801, 9, 0, 9, 255},
      {4, 0xF00F, 255, 0, 0, 255}, {4, 0x1234, 17, 34, 51, 68},
  };
  for (const Case& c : cases) {
    uint8_t bytes[2] = {uint8_t(c.value), uint8_t(c.value >> 8)};
    auto rows = createPixelRowConverter(c.type, bytes, 2, 1, 1, nullptr);
    uint8_t out[4];
    rows->readRow(0, 0, out, 1);
    EXPECT_EQ(out[0], c.r) << c.type << " " << c.value;
    EXPECT_EQ(out[1], c.g) << c.type << " " << c.value;
    EXPECT_EQ(out[2], c.b) << c.type << " " << c.value;
    EXPECT_EQ(out[3], c.a) << c.type << " " << c.value;
  }
}

TEST(PixelRows, DitherAndScale) {
  uint8_t row[16];
  for (uint8_t& b : row) b = 100;
  row[12] = 250;
  ditherRow(row, 0, 0, 4);
  EXPECT_EQ(row[0], 100);
  EXPECT_EQ(row[4], 108);
  EXPECT_EQ(row[8], 102);
  EXPECT_EQ(row[12], 255);
  EXPECT_EQ(row[13], 110);

  uint8_t source[16], destination[4] = {0, 0, 0, 0};
  for (int i = 0; i < 16; ++i) source[i] = uint8_t(i);
  auto from = createPixelRowConverter(14, source, 4, 4, 4, nullptr);
  auto to = createPixelRowConverter(14, destination, 2, 2, 2, nullptr);
  ASSERT_TRUE(scaleConvert(*from, *to));
  EXPECT_EQ(destination[0], 0);
  EXPECT_EQ(destination[1], 2);
  EXPECT_EQ(destination[2], 8);
  EXPECT_EQ(destination[3], 10);
}

TEST(PixelRows, UnpackAlignment) {
  EXPECT_EQ(GLTexture::unpackAlignment(0x1004, 12), 4);
  EXPECT_EQ(GLTexture::unpackAlignment(0x1004, 6), 2);
  EXPECT_EQ(GLTexture::unpackAlignment(0x1000, 16), 8);
  EXPECT_EQ(GLTexture::unpackAlignment(0x1001, 16), 1);
}

// A renderer stand-in over the default table.
class TextureRenderer : public GlTextureHost {
 public:
  const TextureFormat& textureFormat(int32_t index) override { return defaultTextureFormat(index); }
  int32_t maxTextureSize() override { return max; }
  bool canSetRowLength() override { return true; }
  uint32_t checkGlError() override {
    uint32_t last = 0;
    for (GLenum e; (e = glGetError()) != GL_NO_ERROR;) last = e;
    return last;
  }
  int32_t max = 4096;
};

class TextureFixture : public ::testing::Test {
 protected:
  static constexpr int32_t kSide = 24;
  void SetUp() override {
    context = eagl::Context::create(2, nullptr);
    if (!context || !context->makeCurrent()) GTEST_SKIP() << "no EGL display with an OpenGL ES context here";
    target = eagl::createRenderTarget(kSide, kSide);
    ASSERT_TRUE(target.complete());
    glViewport(0, 0, kSide, kSide);
  }
  void TearDown() override {
    if (!context) return;
    blit.release();
    eagl::deleteRenderTarget(target);
    eagl::Context::clearCurrent();
  }
  // The texture drawn over the whole target, read back top row first.
  std::vector<uint8_t> drawAndRead(GLTexture& t) {
    eagl::clearColour(0, 0, 0, 0);
    EXPECT_TRUE(t.bind(renderer, 0, 1));
    const float proj[4] = {2.0f / kSide, -2.0f / kSide, -1, 1};
    const float s = float(kSide);
    const float quad[16] = {0, 0, 0, 0, s, 0, 1, 0, 0, s, 0, 1, s, s, 1, 1};
    blit.drawQuad(proj, quad, nullptr, false, 0, 0);
    std::vector<uint8_t> gl(size_t(kSide) * kSide * 4);
    glReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, gl.data());
    // GL rows run bottom-up; texture row 0 was drawn at the top.
    std::vector<uint8_t> top(gl.size());
    for (int32_t y = 0; y < kSide; ++y)
      std::copy_n(gl.data() + size_t(kSide - 1 - y) * kSide * 4, size_t(kSide) * 4, top.data() + size_t(y) * kSide * 4);
    t.unbind(renderer, 0);
    return top;
  }
  std::unique_ptr<eagl::Context> context;
  eagl::RenderTarget target;
  TextureRenderer renderer;
  GlBlitProgramSet blit;
};

// Every layout uploaded from random pixels and drawn by the GL, against
// the same pixels read on the CPU.
TEST_F(TextureFixture, EveryLayoutDrawsAsTheCpuReadsIt) {
  std::mt19937 random(60);
  uint32_t palette[256];
  for (uint32_t& e : palette) e = random();
  for (int type = 0; type < 16; ++type) {
    int32_t bits = bitsPerPixel(type);
    int32_t rowBytes = (kSide * bits + 7) / 8 + 3;  // padded rows
    std::vector<uint8_t> pixels(size_t(rowBytes) * kSide);
    for (uint8_t& b : pixels) b = uint8_t(random());
    GLTexture t;
    ASSERT_TRUE(t.allocate(renderer, kSide, kSide, type)) << type;
    ASSERT_TRUE(t.upload(renderer, 0, 0, kSide, kSide, pixels.data(), rowBytes, type, palette)) << type;
    EXPECT_TRUE(t.lastUploadWhole());
    std::vector<uint8_t> drawn = drawAndRead(t);
    // The CPU's conversion into the storage layout, read back on the CPU.
    int storage = defaultTextureFormat(type).alias;
    size_t storageRow = size_t(kSide) * size_t(bitsPerPixel(storage)) / 8;
    std::vector<uint8_t> stored(storageRow * kSide);
    auto from = createPixelRowConverter(type, pixels.data(), size_t(rowBytes), kSide, kSide, palette);
    auto into = createPixelRowConverter(storage, stored.data(), storageRow, kSide, kSide, nullptr);
    ASSERT_TRUE(scaleConvert(*from, *into));
    std::vector<uint8_t> expected(size_t(kSide) * 4);
    // The GL widens 5 and 6 bits by rounding, the CPU by repeating the low
    // bits: 5-6-5 storage agrees within 6.
    int tolerance = storage == 8 ? 6 : 0;
    int worst = 0;
    for (int32_t y = 0; y < kSide; ++y) {
      into->readRow(0, y, expected.data(), kSide);
      for (int32_t x = 0; x < kSide; ++x)
        for (int c = 0; c < 4; ++c) {
          if (storage == 14 && c == 3) continue;  // luminance samples with alpha 1
          int d = std::abs(int(drawn[(size_t(y) * kSide + size_t(x)) * 4 + size_t(c)]) -
                           int(expected[size_t(x) * 4 + size_t(c)]));
          worst = std::max(worst, d);
        }
    }
    EXPECT_LE(worst, tolerance) << "layout " << type;
    t.release(renderer, false);
    EXPECT_EQ(t.name(), 0u);
  }
}

TEST_F(TextureFixture, PartsUseSubImageAndClampedTexturesScale) {
  GLTexture t;
  ASSERT_TRUE(t.allocate(renderer, kSide, kSide, 15));
  uint32_t name = t.name();
  // The same request again does not make a new texture.
  ASSERT_TRUE(t.allocate(renderer, kSide, kSide, 15));
  EXPECT_EQ(t.name(), name);
  std::vector<uint8_t> red(size_t(kSide) * kSide * 4, 0);
  for (size_t i = 0; i < red.size(); i += 4) red[i] = red[i + 3] = 255;
  ASSERT_TRUE(t.upload(renderer, 0, 0, kSide, kSide, red.data(), kSide * 4, 15, nullptr));
  EXPECT_TRUE(t.lastUploadWhole());
  EXPECT_FALSE(t.lastUploadConverted());
  std::vector<uint8_t> blue(8 * 8 * 4, 0);
  for (size_t i = 0; i < blue.size(); i += 4) blue[i + 2] = blue[i + 3] = 255;
  ASSERT_TRUE(t.upload(renderer, 8, 8, 8, 8, blue.data(), 32, 15, nullptr));
  EXPECT_FALSE(t.lastUploadWhole());
  std::vector<uint8_t> drawn = drawAndRead(t);
  EXPECT_EQ(drawn[((size_t(0) * kSide) + 0) * 4], 255);
  EXPECT_EQ(drawn[((size_t(10) * kSide) + 10) * 4 + 2], 255);
  EXPECT_EQ(drawn[((size_t(10) * kSide) + 10) * 4], 0);
  t.release(renderer, false);

  // A texture larger than the GL allows is stored smaller and scaled.
  renderer.max = 12;
  GLTexture small;
  ASSERT_TRUE(small.allocate(renderer, kSide, kSide, 15));
  EXPECT_EQ(small.allocWidth(), 12);
  ASSERT_TRUE(small.upload(renderer, 0, 0, kSide, kSide, red.data(), kSide * 4, 15, nullptr));
  EXPECT_TRUE(small.lastUploadConverted());
  EXPECT_TRUE(small.lastUploadWhole());
  small.release(renderer, false);

  GLTexture bad;
  EXPECT_FALSE(bad.allocate(renderer, 0, 4, 15));
  EXPECT_FALSE(bad.allocate(renderer, 4, 4, 16));
  EXPECT_FALSE(bad.upload(renderer, 0, 0, 1, 1, red.data(), 4, 15, nullptr));
  EXPECT_FALSE(bad.bind(renderer, 0, 1));
}

// An upload whose rows allow a wider alignment than the GL's default puts the default back: the context's other
// uploads send rows of whole words of any width, and a wider alignment left set made the GL read past their last
// row (a bitmap fill 341 pixels wide, in a context kept from test to test). Such an upload after it stays inside
// its rows.
TEST_F(TextureFixture, AnUploadLeavesTheDefaultAlignmentForTheNext) {
  GLTexture t;
  ASSERT_TRUE(t.allocate(renderer, kSide, kSide, 15));
  std::vector<uint64_t> words(size_t(kSide) * kSide / 2, 0xFF0000FFFF0000FFull);  // 8-byte rows, 8-byte aligned
  ASSERT_TRUE(t.upload(renderer, 0, 0, kSide, kSide, words.data(), kSide * 4, 15, nullptr));
  EXPECT_EQ(t.lastUnpackAlignment(), 8);
  GLint alignment = 0;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  EXPECT_EQ(alignment, 4);
  t.release(renderer, false);
  // Rows of 5 pixels (20 bytes) with the default: green, exactly as many bytes as the rows hold.
  constexpr int32_t kOdd = 5;
  std::vector<uint32_t> green(size_t(kOdd) * kSide, 0xFF00FF00u);
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kOdd, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, green.data());
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  glBindTexture(GL_TEXTURE_2D, 0);
  glDeleteTextures(1, &name);
}

}  // namespace
}  // namespace qz::gl

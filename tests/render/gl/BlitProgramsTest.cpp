#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <memory>

#include "platform/eagl/EaglContext.h"
#include "render/gl/BlitPrograms.h"

namespace qz::gl {
namespace {

// A context with a 16 x 16 framebuffer bound and one 2 x 1 texture on
// unit 0: left pixel (200, 100, 228, 255), right (10, 20, 30, 255).
class BlitFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    context = eagl::Context::create(2, nullptr);
    if (!context || !context->makeCurrent()) GTEST_SKIP() << "no EGL display with an OpenGL ES context here";
    target = eagl::createRenderTarget(16, 16);
    ASSERT_TRUE(target.complete());
    glViewport(0, 0, 16, 16);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const uint8_t texels[8] = {200, 100, 228, 255, 10, 20, 30, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  void TearDown() override {
    if (!context) return;
    set.release();
    glDeleteTextures(1, &texture);
    eagl::deleteRenderTarget(target);
    eagl::Context::clearCurrent();
  }
  // The whole 16 x 16 target in pixel coordinates (top row first).
  void draw(int type, const PlaneColourRecord* colour = nullptr, float black = 0) {
    const float proj[4] = {2.0f / 16, -2.0f / 16, -1, 1};
    const float quad[16] = {0, 0, 0, 0, 16, 0, 1, 0, 0, 16, 0, 1, 16, 16, 1, 1};
    eagl::clearColour(0, 0, 0, 0);
    set.drawQuad(proj, quad, colour, false, type, black);
  }
  std::unique_ptr<eagl::Context> context;
  eagl::RenderTarget target;
  GLuint texture = 0;
  GlBlitProgramSet set;
};

TEST_F(BlitFixture, EveryTypeWithAShaderBuildsOnMesa) {
  for (int type = 0; type < GlBlitProgramSet::kTypes; ++type) {
    const char* text = GlBlitProgramSet::fragmentShaderFor(type);
    uint32_t program = set.programFor(type);
    // Rectangle and external textures are not part of this GL.
    bool optional = type == 2 || type == 14;
    if (!text) {
      EXPECT_EQ(program, 0u) << type;
    } else if (!optional) {
      EXPECT_NE(program, 0u) << type;
    }
  }
  // Types 0, 3 and 4 share the text but not the program.
  EXPECT_NE(set.programFor(0), set.programFor(3));
  EXPECT_NE(set.programFor(3), set.programFor(4));
}

TEST_F(BlitFixture, CopiesAndSwapsRedAndBlue) {
  draw(0);
  EXPECT_EQ(eagl::readPixel(0, 0), 0xC864E4FFu);   // left half
  EXPECT_EQ(eagl::readPixel(15, 15), 0x0A141EFFu);  // right half
  draw(1);
  EXPECT_EQ(eagl::readPixel(0, 0), 0xE464C8FFu);
  // A type without a shader draws nothing.
  draw(5);
  EXPECT_EQ(eagl::readPixel(0, 0), 0u);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(BlitFixture, ColourMatrixIsSentOnlyWhenTheRecordChanges) {
  PlaneColourRecord identity{};
  identity.m[0] = identity.m[4] = identity.m[8] = 1;
  draw(13, &identity, 0);
  // red = Y', green = V' (blue input - 0.5), blue = U' (green input - 0.5), alpha 0.
  uint32_t p = eagl::readPixel(0, 0);
  EXPECT_NEAR(int(p >> 24), 200, 1);
  EXPECT_NEAR(int(p >> 16 & 255), 100, 2);
  EXPECT_EQ(int(p >> 8 & 255), 0);
  EXPECT_EQ(int(p & 255), 0);
  EXPECT_EQ(set.matrixUploads(), 1);
  draw(13, &identity, 0);
  EXPECT_EQ(set.matrixUploads(), 1);
  PlaneColourRecord darker = identity;
  darker.blackLevel = 16;
  draw(13, &darker, 16);
  EXPECT_EQ(set.matrixUploads(), 2);
  EXPECT_NEAR(int(eagl::readPixel(0, 0) >> 24), 200 - 16, 2);
}

TEST_F(BlitFixture, ForgetNamesRebuildsWithoutDeleting) {
  uint32_t first = set.programFor(0);
  ASSERT_NE(first, 0u);
  EXPECT_TRUE(set.forgetNames());
  uint32_t second = set.programFor(0);
  EXPECT_NE(second, first);
  // The old name was left alone: it is still a program of this context.
  EXPECT_TRUE(glIsProgram(first));
  glDeleteProgram(first);
  draw(0);
  EXPECT_EQ(eagl::readPixel(0, 0), 0xC864E4FFu);
}

}  // namespace
}  // namespace qz::gl

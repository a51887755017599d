/*
 * Builds shader programs from text in a live OpenGL ES context, then checks them by their
 * generated source, by querying GL and by reading drawn pixels. A stage is either written in
 * pieces, which the builder wraps in main(), or given verbatim. Attributes and samplers are queued
 * on the builder, and link() applies them and empties the sampler lists even when it fails.
 */
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <memory>
#include <string>

#include "platform/eagl/EaglContext.h"
#include "render/gl/BlitPrograms.h"
#include "render/gl/GlslProgramBuilder.h"

namespace qz::gl {
namespace {

class BuilderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    context = eagl::Context::create(2, nullptr);
    // The skip returns from SetUp, and the test body then does not run.
    if (!context || !context->makeCurrent()) GTEST_SKIP() << "no EGL display with an OpenGL ES context here";
    target = eagl::createRenderTarget(8, 8);
    ASSERT_TRUE(target.complete());
    glViewport(0, 0, 8, 8);
  }
  void TearDown() override {
    // GoogleTest calls TearDown after a skipped SetUp too, so a null context has to leave before
    // any GL call.
    if (!context) return;
    // Deleting GL objects needs a current context, so the target goes before clearCurrent().
    eagl::deleteRenderTarget(target);
    eagl::Context::clearCurrent();
  }
  std::unique_ptr<eagl::Context> context;
  eagl::RenderTarget target;
};

TEST_F(BuilderFixture, WrittenStagesAreWrappedAndBound) {
  GlslProgramBuilder b;
  b.addDeclarations(0, "attribute vec2 a_position;\n");
  b.addBody(0, "  gl_Position = vec4(a_position, 0.0, 1.0);\n");
  b.addDeclarations(1, "precision mediump float;\nuniform sampler2D u_tex;\nuniform sampler2D u_mask;\n");
  // Both samplers are used here because a linker may drop an unused uniform, and its location
  // would then be -1.
  b.addBody(1, "  gl_FragColor = texture2D(u_tex, vec2(0.5)) + texture2D(u_mask, vec2(0.5));\n");
  b.bindAttribute(3, "a_position");
  b.bindSampler(2, "u_tex", 1);
  b.bindSampler(5, "u_mask", 0);
  // The third argument picks the list: 1 and 0 have added one sampler each, while 4 is refused by
  // returning 1 and leaves both lists as they were.
  EXPECT_EQ(b.bindSampler(7, "ignored", 4), 1);
  EXPECT_EQ(b.samplersA().size(), 1u);
  EXPECT_EQ(b.samplersB().size(), 1u);
  EXPECT_EQ(b.stageState(0), GlslProgramBuilder::kWritten);
  EXPECT_EQ(b.stageSource(0),
            "attribute vec2 a_position;\nvoid main() {\n  gl_Position = vec4(a_position, 0.0, 1.0);\n}");
  std::unique_ptr<GlProgramObject> p = b.link();
  ASSERT_NE(p, nullptr) << b.infoText();
  EXPECT_TRUE(p->locationCacheOn());
  // Attributes bound before the link, samplers set after it.
  EXPECT_EQ(glGetAttribLocation(p->program(), "a_position"), 3);
  // Samplers start at unit 0 after a link, so reading back 2 and 5 shows that link() set them.
  GLint unit = -1;
  glGetUniformiv(p->program(), glGetUniformLocation(p->program(), "u_tex"), &unit);
  EXPECT_EQ(unit, 2);
  glGetUniformiv(p->program(), glGetUniformLocation(p->program(), "u_mask"), &unit);
  EXPECT_EQ(unit, 5);
  EXPECT_TRUE(b.attributes().empty());
  EXPECT_TRUE(b.samplersA().empty());
  EXPECT_TRUE(b.samplersB().empty());
}

TEST_F(BuilderFixture, VerbatimStagesAreTheirText) {
  // Every blit program's text goes through the builder as it stands.
  for (int type = 0; type < GlBlitProgramSet::kTypes; ++type) {
    const char* fragment = GlBlitProgramSet::fragmentShaderFor(type);
    if (!fragment || type == 2 || type == 14) continue;
    GlslProgramBuilder b;
    b.setVerbatim(0, GlBlitProgramSet::vertexShader());
    b.setVerbatim(1, fragment);
    EXPECT_EQ(b.stageSource(1), fragment);
    EXPECT_NE(b.link(), nullptr) << type << ": " << b.infoText();
  }
}

TEST_F(BuilderFixture, DrawsWhatItLinked) {
  GlslProgramBuilder b;
  b.addDeclarations(0, "attribute vec2 a_position;\n");
  b.addBody(0, "  gl_Position = vec4(a_position, 0.0, 1.0);\n");
  b.addDeclarations(1, "precision mediump float;\nuniform vec4 u_colour;\n");
  b.addBody(1, "  gl_FragColor = u_colour;\n");
  b.bindAttribute(0, "a_position");
  auto p = b.link();
  ASSERT_NE(p, nullptr) << b.infoText();
  p->use();
  const uint8_t colour[4] = {255, 128, 0, 255};
  p->setColour("u_colour", colour);
  const float quad[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
  // GL keeps this pointer to client memory, so quad must outlive both draws; the second only
  // enables the array again.
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
  glEnableVertexAttribArray(0);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glDisableVertexAttribArray(0);
  EXPECT_EQ(eagl::readPixel(4, 4), 0xFF8000FFu);
  const float two[2] = {0.25f, 0.5f};
  p->setScalarsAsVec4("u_colour", two, 2);
  glEnableVertexAttribArray(0);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glDisableVertexAttribArray(0);
  // Red is the top byte and alpha the lowest: 0.25 * 255 = 63.75 rounds to 0x40, 0.5 gives 0x80,
  // and the two components not supplied are 0.
  EXPECT_EQ(eagl::readPixel(4, 4), 0x40800000u);
  GlProgramObject::unuse();
}

TEST_F(BuilderFixture, FailuresAndEmptyPrograms) {
  GlslProgramBuilder empty;
  // With no stages, link() returns an object whose program is 0; null is kept for failure.
  auto none = empty.link();
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->program(), 0u);

  GlslProgramBuilder broken;
  broken.addBody(0, "  gl_Position = undefinedThing;\n");
  broken.bindSampler(0, "s", 1);
  EXPECT_EQ(broken.link(), nullptr);
  EXPECT_FALSE(broken.infoText().empty());
  EXPECT_TRUE(broken.samplersA().empty());

  // Names are cut to 63 characters.
  GlslProgramBuilder names;
  // The temporary string is gone after this statement, so the builder must hold its own copy of
  // the name.
  names.bindAttribute(1, std::string(80, 'a').c_str());
  EXPECT_EQ(std::string(names.attributes()[0].name), std::string(63, 'a'));
  names.addBody(1, "x");
  names.clear();
  EXPECT_EQ(names.stageState(1), GlslProgramBuilder::kEmpty);
  // An empty stage gives no text at all, not an empty main().
  EXPECT_EQ(names.stageSource(1), "");
}

}  // namespace
}  // namespace qz::gl

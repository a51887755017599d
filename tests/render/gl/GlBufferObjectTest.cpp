#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <memory>
#include <vector>

#include "platform/eagl/EaglContext.h"
#include "render/gl/GlBufferObject.h"

namespace qz::gl {
namespace {

TEST(GlBufferObject, UploadsAndRecyclesNames) {
  auto context = eagl::Context::create(2, nullptr);
  if (!context || !context->makeCurrent()) GTEST_SKIP() << "no EGL display with an OpenGL ES context here";
  {
    GlBufferNames names;
    std::unique_ptr<GLBufferObject> indices(names.createBufferObject());
    ASSERT_NE(indices, nullptr);
    const uint16_t six[6] = {0, 1, 2, 2, 1, 3};
    indices->setIndexData(6, six);
    EXPECT_EQ(indices->count(), 6);
    EXPECT_EQ(indices->components(), 1);
    indices->bind();
    GLint bytes = 0;
    glGetBufferParameteriv(GL_ELEMENT_ARRAY_BUFFER, GL_BUFFER_SIZE, &bytes);
    EXPECT_EQ(bytes, 12);
    indices->unbind();

    std::unique_ptr<GLBufferObject> vertices(names.createBufferObject());
    const float quad[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    vertices->setVertexData(4, 2, 4, quad);
    vertices->bind();
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &bytes);
    EXPECT_EQ(bytes, 32);
    vertices->unbind();

    uint32_t name = indices->name();
    indices->release();
    EXPECT_FALSE(indices->isValid());
    EXPECT_EQ(names.freeCount(), 1u);
    std::unique_ptr<GLBufferObject> again(names.createBufferObject());
    EXPECT_EQ(again->name(), name);
    EXPECT_EQ(names.liveCount(), 2u);
    again.reset();
    vertices.reset();
    EXPECT_EQ(names.liveCount(), 0u);
    EXPECT_EQ(names.freeCount(), 2u);
    names.deleteFreeNames();
    EXPECT_FALSE(glIsBuffer(name));
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  eagl::Context::clearCurrent();
}

// The registry lets buffers go in any order: a release gives the names of
// those left back last made first (the first made is made again first), and
// a buffer ended after its context was lost (its name forgotten) leaves the
// registry too, so that a later release of all never reaches it.
TEST(GlBufferObject, RegistryLetsBuffersGoInAnyOrder) {
  auto context = eagl::Context::create(2, nullptr);
  if (!context || !context->makeCurrent()) GTEST_SKIP() << "no EGL display with an OpenGL ES context here";
  {
    GlBufferNames names;
    std::vector<std::unique_ptr<GLBufferObject>> made;
    for (int i = 0; i < 8; ++i) made.emplace_back(names.createBufferObject());
    std::vector<uint32_t> kept;
    for (int i : {0, 2, 3, 5, 7}) kept.push_back(made[size_t(i)]->name());
    for (int i : {6, 1, 4}) made[size_t(i)].reset();
    EXPECT_EQ(names.liveCount(), 5u);
    EXPECT_EQ(names.freeCount(), 3u);
    names.deleteFreeNames();
    names.releaseAll();
    EXPECT_EQ(names.liveCount(), 0u);
    for (int i : {0, 2, 3, 5, 7}) EXPECT_FALSE(made[size_t(i)]->isValid());
    for (uint32_t name : kept) {
      std::unique_ptr<GLBufferObject> again(names.createBufferObject());
      EXPECT_EQ(again->name(), name);
      made.push_back(std::move(again));
    }
    EXPECT_EQ(names.liveCount(), 5u);
    // The context goes: names forgotten; the buffers end one by one after.
    names.forgetAll();
    for (size_t i = made.size() - 5; i < made.size(); i += 2) made[i].reset();
    EXPECT_EQ(names.liveCount(), 2u);
    names.releaseAll();
    made.clear();
    EXPECT_EQ(names.liveCount(), 0u);
    EXPECT_EQ(names.freeCount(), 0u);
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  eagl::Context::clearCurrent();
}

}  // namespace
}  // namespace qz::gl

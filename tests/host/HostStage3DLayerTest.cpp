// The host's layer over the main context (where no direct display draws):
// with threaded submission the device lends the main context to its
// worker, and the host's own GL uses on the player's thread, which begin by
// making it current, find it there again; the pictures are the synchronous
// device's. Upload workers write through a context of the main context's
// share group.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gpu3d/GlDevice3D.h"
#include "gpu3d/TextureUploadJobs.h"
#include "host/ios/GlContexts.h"
#include "host/ios/Host3DDevices.h"
#include "platform/eagl/EaglContext.h"
#include "support/gpu3d/ZeklAssembler.h"
#include "support/memory/TestHeap.h"

namespace qz {
namespace {

constexpr int32_t kW = 64, kH = 48;

struct Triangle {
  gpu3d::DeviceProgram* program = nullptr;
  gpu3d::DeviceVertexBuffer* vertices = nullptr;
  gpu3d::DeviceIndexBuffer* indices = nullptr;
  ~Triangle() {
    for (gpu3d::Resource3D* r : std::initializer_list<gpu3d::Resource3D*>{program, vertices, indices})
      if (r) r->release();
  }
};

void makeTriangle(gpu3d::Device3D& d, Triangle& t) {
  const std::vector<uint8_t> v = gpu3d::test::assembleZekl("vertex\n m44 o0, a0, c0\n mov v0, a1");
  const std::vector<uint8_t> f = gpu3d::test::assembleZekl("fragment\n mov o0, v0");
  t.program = d.createProgram();
  ASSERT_TRUE(t.program->upload(v.data(), v.size(), f.data(), f.size(), nullptr));
  const float data[] = {-0.2f, -0.2f, 0, 0, 1, 0, 1, 0.2f, -0.2f, 0, 1, 1, 0, 1, 0, 0.2f, 0, 0, 0, 1, 1};
  t.vertices = d.createVertexBuffer(3, 7, false, 0);
  ASSERT_TRUE(t.vertices->uploadBytes(reinterpret_cast<const uint8_t*>(data), 0, 3));
  const uint16_t index[] = {0, 1, 2};
  t.indices = d.createIndexBuffer(3, false);
  ASSERT_TRUE(t.indices->uploadIndices(index, 0, 3));
  d.setProgram(t.program);
  d.setVertexBufferAt(0, t.vertices, 0, 48, nullptr);
  d.setVertexBufferAt(1, t.vertices, 3, 64, nullptr);
}

// Triangles along a diagonal, each its own draw with its own translation.
void queueDraws(gpu3d::Device3D& d, Triangle& t, int from, int count) {
  for (int k = from; k < from + count; ++k) {
    const float x = -0.9f + 0.003f * float(k), y = 0.9f - 0.003f * float(k);
    const float m[16] = {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, 0, 0, 0, 0, 1};
    d.setProgramConstants(0, 0, 4, m, nullptr);
    ASSERT_TRUE(d.drawTriangles(t.indices, 0, 1, 1, nullptr));
  }
}

TEST(HostStage3DLayerTest, TheMainContextIsLentOnlyBetweenThePlayersOwnUses) {
  test::TestHeap heap;  // runtime threads run their bodies only while the page heap exists
  host::GlContexts gl;
  if (gl.createMain(4) != 4) GTEST_SKIP() << "no OpenGL ES 2 or 3 context here";
  eagl::Context* main = gl.mainContext();
  std::vector<uint32_t> pictures[2];
  for (const bool threaded : {false, true}) {
    std::string why;
    std::unique_ptr<gpu3d::Device3D> d;
    {
      host::MainContextScope frame(&gl);
      d = host::create3DDevice(&gl, 0, -1, 0, why, nullptr, threaded);
      ASSERT_NE(d, nullptr) << why;
      ASSERT_TRUE(d->initialize());
      ASSERT_TRUE(d->configureBackBuffer(kW, kH, 0, true, nullptr));
    }
    EXPECT_EQ(d->threadedSubmission(), threaded);
    auto owned = std::make_unique<Triangle>();
    Triangle& t = *owned;
    std::vector<uint32_t>& picture = pictures[threaded ? 1 : 0];
    picture.resize(size_t(kW) * kH);
    gpu3d::DeviceTexture* texture = nullptr;
    {
      // The host's frame: the device's work and the host's own GL in turns.
      host::MainContextScope frame(&gl);
      makeTriangle(*d, t);
      texture = d->createTexture(4, 4, 1, false, 0);
      ASSERT_NE(texture, nullptr);
      ASSERT_TRUE(d->clear(0, 0, 0, 1, 1, 0, 7, nullptr));
      queueDraws(*d, t, 0, 300);
      EXPECT_EQ(main->onLoan(), threaded);
      // An upload worker's context joins the share group of the context the submission worker holds.
      gpu3d::AsyncTextureUploads uploads;
      auto job = std::make_unique<gpu3d::TextureUploadJob>();
      job->data.assign(64, 0x80);
      job->stride = 16, job->width = 4, job->height = 4;
      uploads.start(texture, std::move(job), d->uploadContext(), "Texture3D async upload",
                    gpu3d::AsyncUploadState::UploadFailed);
      {
        host::MainContextScope own(&gl);
        // Current here again (the GL answers this thread), and nothing of the device's state is disturbed:
        // nothing else draws with this layer's context.
        ASSERT_TRUE(own.current());
        EXPECT_FALSE(main->onLoan());
        EXPECT_EQ(eagl::Context::current(), main);
        EXPECT_NE(eagl::Context::describeCurrent().rfind('?', 0), 0u) << eagl::Context::describeCurrent();
      }
      queueDraws(*d, t, 300, 300);
      EXPECT_EQ(uploads.collect().size(), 1u);
      EXPECT_EQ(uploads.state(), gpu3d::AsyncUploadState::Finished);
      auto* layer = static_cast<host::HostStage3DLayer*>(static_cast<gpu3d::GlDevice3D*>(d.get())->layer());
      EXPECT_EQ(layer->uploadRuns(), 1);
      ASSERT_TRUE(d->drawToBitmapData(picture.data(), kW, kH, kW * 4, nullptr));
      EXPECT_FALSE(main->onLoan());
      EXPECT_TRUE(d->present(false, nullptr));
    }
    texture->release();
    owned.reset();
    {
      host::MainContextScope frame(&gl);
      d.reset();
    }
    EXPECT_FALSE(main->onLoan());
  }
  EXPECT_EQ(pictures[0], pictures[1]);
  size_t lit = 0;
  for (uint32_t p : pictures[1]) lit += (p & 0xFFFFFF) != 0;
  EXPECT_GT(lit, size_t(kW) * kH / 10);
}

}  // namespace
}  // namespace qz

// The 3D device draws through the direct mode's Stage3D layer: its frames
// are shown beneath the CPU-rendered stage, where the stage leaves them
// room, and it learns when the display used the GL in between.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gpu3d/GlDevice3D.h"
#include "image/PngEncoder.h"
#include "render/gl/GlDirectDisplayContext.h"
#include "render/gl/stage3d/GlStage3DLayer.h"
#include "render/gl/RendererStage.h"
#include "support/gpu3d/ZeklAssembler.h"

#if QZ_HAVE_GLES2

namespace qz::gpu3d {
namespace {

constexpr int32_t kDrawableW = 96, kDrawableH = 64;
// The Stage3D's area on the stage, and its back buffer's size.
constexpr gl::GlRect kArea{16, 80, 8, 56};
constexpr int32_t kBackW = 64, kBackH = 48;

class LayerErrors : public Device3DErrors {
 public:
  void raise3DError(int number, bool, const std::string*) override { last = number; }
  int last = 0;
};

class RefusingGate : public gl::GpuUseGate {
 public:
  bool gpuWorkAllowed() override { return false; }
  void refuseBackgroundUse() override { ++refusals; }
  int refusals = 0;
};

void writeLayerPng(const std::vector<uint32_t>& p, int w, int h, const std::string& name) {
  std::vector<uint8_t> bytes;
  ByteVectorSink sink(&bytes);
  PngEncodeSource src;
  src.firstPixel = reinterpret_cast<const uint8_t*>(p.data());
  src.stride = w * 4;
  src.width = uint32_t(w);
  src.height = uint32_t(h);
  src.format = PngEncodeSource::kOpaque;
  if (!PngEncoder::encode(src, sink, PngEncoder::Compression::Fast)) return;
  std::ofstream f(std::string(QZ_GPU3D_OUT) + "/" + name + ".png", std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class Stage3DLayerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    owner = std::make_unique<gl::rtest::RendererStage>(3, kDrawableW, kDrawableH);
    if (!owner->context) GTEST_SKIP() << "no EGL display with an OpenGL ES context here";
    std::string log;
    auto made = gl::openGlDisplayContext(4, owner.get(), kDrawableW, kDrawableH, log);
    ASSERT_NE(made, nullptr) << log;
    display.reset(static_cast<gl::GlDirectDisplayContext*>(made.release()));
    layer = std::make_unique<gl::GlStage3DLayer>(display.get());
    // The same pictures with clears and draws submitted from the device's worker.
    threaded = std::getenv("QZ_GPU3D_THREADED") != nullptr;
    layer->setContext(owner->context.get(), threaded);
    device = std::make_unique<GlDevice3D>(layer.get(), -1, 0);
    layer->attachDevice(device.get());
    ASSERT_TRUE(device->initialize());
    layer->setStageRect(kArea.xmin, kArea.xmax, kArea.ymin, kArea.ymax);
  }
  void TearDown() override {
    device.reset();
    layer.reset();
    display.reset();
    owner.reset();
  }
  // The CPU stage: opaque white, transparent where the 3D area shows.
  void paintStage() {
    gl::GlDirectBackBuffer* back = display->backBuffer();
    ASSERT_TRUE(back->lock(nullptr));
    for (int32_t y = 0; y < kDrawableH; ++y)
      for (int32_t x = 0; x < kDrawableW; ++x) {
        const bool hole = x >= kArea.xmin && x < kArea.xmax && y >= kArea.ymin && y < kArea.ymax;
        back->row32(y)[x] = hole ? 0 : 0xFFFFFFFFu;
      }
    back->unlock(false);
  }
  // A red clear with a green triangle, apex up, in the back buffer.
  void drawTriangle() {
    ASSERT_TRUE(device->configureBackBuffer(kBackW, kBackH, 0, false, nullptr));
    const std::vector<uint8_t> v = test::assembleZekl("vertex\n mov o0, a0\n mov v0, a1");
    const std::vector<uint8_t> f = test::assembleZekl("fragment\n mov o0, v0");
    program = device->createProgram();
    ASSERT_TRUE(program->upload(v.data(), v.size(), f.data(), f.size(), &errors));
    const float data[] = {-0.8f, -0.8f, 0, 0, 1, 0, 1,  0.8f, -0.8f, 0, 0, 1, 0, 1,  0, 0.8f, 0, 0, 1, 0, 1};
    vertices = device->createVertexBuffer(3, 7, false, 0);
    ASSERT_TRUE(vertices->uploadBytes(reinterpret_cast<const uint8_t*>(data), 0, 3));
    const uint16_t index[] = {0, 1, 2};
    indices = device->createIndexBuffer(3, false);
    ASSERT_TRUE(indices->uploadIndices(index, 0, 3));
    device->setProgram(program);
    device->setVertexBufferAt(0, vertices, 0, 48, &errors);
    device->setVertexBufferAt(1, vertices, 3, 64, &errors);
    ASSERT_TRUE(device->clear(1, 0, 0, 1, 1, 0, 7, &errors));
    ASSERT_TRUE(device->drawTriangles(indices, 0, 1, 1, &errors));
  }
  void releaseResources() {
    if (indices) indices->release();
    if (vertices) vertices->release();
    if (program) program->release();
    indices = nullptr, vertices = nullptr, program = nullptr;
  }
  uint32_t presented(int32_t x, int32_t y) const {
    return owner->layer.presentedFrame()[size_t(y) * size_t(kDrawableW) + size_t(x)];
  }

  std::unique_ptr<gl::rtest::RendererStage> owner;
  std::unique_ptr<gl::GlDirectDisplayContext> display;
  std::unique_ptr<gl::GlStage3DLayer> layer;
  std::unique_ptr<GlDevice3D> device;
  bool threaded = false;
  LayerErrors errors;
  DeviceProgram* program = nullptr;
  DeviceVertexBuffer* vertices = nullptr;
  DeviceIndexBuffer* indices = nullptr;
};

// The presented drawable holds the stage where it is opaque and the
// device's frame, the right way up, in the Stage3D's area: the same pixels
// the device reads back for drawToBitmapData.
TEST_F(Stage3DLayerFixture, PresentShowsTheFrameBeneathTheStage) {
  paintStage();
  drawTriangle();
  std::vector<uint32_t> own(size_t(kBackW) * kBackH);
  ASSERT_TRUE(device->drawToBitmapData(own.data(), kBackW, kBackH, kBackW * 4, &errors));
  ASSERT_TRUE(device->present(true, &errors));
  EXPECT_EQ(layer->presents(), 1);
  EXPECT_TRUE(display->stage3DPresents);
  ASSERT_EQ(owner->layer.presentedWidth(), kDrawableW);
  std::vector<uint32_t> frame(owner->layer.presentedFrame().begin(), owner->layer.presentedFrame().end());
  writeLayerPng(frame, kDrawableW, kDrawableH, "gpu3d_stage3d_layer");
  int wrong = 0;
  for (int32_t y = 0; y < kDrawableH; ++y)
    for (int32_t x = 0; x < kDrawableW; ++x) {
      const bool in = x >= kArea.xmin && x < kArea.xmax && y >= kArea.ymin && y < kArea.ymax;
      const uint32_t want = in ? own[size_t(y - kArea.ymin) * kBackW + size_t(x - kArea.xmin)] : 0xFFFFFFFFu;
      wrong += (presented(x, y) | 0xFF000000u) != (want | 0xFF000000u);
    }
  EXPECT_EQ(wrong, 0);
  // Apex up: green near the area's top middle, red in its top corners.
  EXPECT_EQ(presented(kArea.xmin + 32, kArea.ymin + 12) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(presented(kArea.xmin + 2, kArea.ymin + 2) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(presented(kArea.xmin + 32, kArea.ymax - 6) & 0xFFFFFF, 0x00FF00u);
  // While the layer presents, the display's own present leaves the drawable alone.
  EXPECT_FALSE(display->present());
  releaseResources();
}

// The display's own frame in between makes the device set its GL state
// again; its own consecutive work does not.
TEST_F(Stage3DLayerFixture, AnotherUserOfTheGlIsReported) {
  bool forced = false;
  ASSERT_TRUE(layer->acquire(forced));
  layer->releaseAcquire();
  ASSERT_TRUE(layer->acquire(forced));
  EXPECT_FALSE(forced);
  layer->releaseAcquire();
  paintStage();
  ASSERT_TRUE(display->present());
  ASSERT_TRUE(layer->acquire(forced));
  EXPECT_TRUE(forced);
  layer->releaseAcquire();
  EXPECT_EQ(display->usageLock().usage(), gl::GlStage3DLayer::kUsageDevice);
}

// In the background the layer refuses GL work and the gate tells the
// script; the device reports its context as failed.
TEST_F(Stage3DLayerFixture, BackgroundUseIsRefused) {
  RefusingGate gate;
  gl::installGpuUseGate(&gate);
  bool forced = false;
  EXPECT_FALSE(layer->acquire(forced));
  EXPECT_FALSE(device->configureBackBuffer(kBackW, kBackH, 0, false, nullptr));
  gl::installGpuUseGate(nullptr);
  EXPECT_GE(gate.refusals, 1);
  EXPECT_EQ(device->driverInfo(), "OpenGL (Context Failed)");
}

// With the device's draws queued for its submission worker, the display's
// own GL work takes the context back first and the device's next GL work
// learns that the display used it; the layer's present then shows what the
// worker drew. Synchronously nothing moves and the same holds.
TEST_F(Stage3DLayerFixture, TheDisplaysOwnWorkFindsTheContextWhereverTheDeviceLeftIt) {
  paintStage();
  drawTriangle();
  EXPECT_EQ(device->threadedSubmission(), threaded);
  if (threaded) EXPECT_EQ(eagl::Context::current(), nullptr);
  // The display's own frame (the stage changed, say): current again here, and usage 4 in the lock.
  ASSERT_TRUE(display->makeCurrent());
  EXPECT_EQ(eagl::Context::current(), owner->context.get());
  EXPECT_FALSE(owner->context->onLoan());
  paintStage();
  {
    ScopedCriticalSection hold(display->usageLock());
    display->usageLock().take(gl::GlStage3DLayer::kUsagePresent, nullptr);
  }
  ASSERT_TRUE(device->drawTriangles(indices, 0, 1, 1, &errors)) << errors.last;
  std::vector<uint32_t> own(size_t(kBackW) * kBackH);
  ASSERT_TRUE(device->drawToBitmapData(own.data(), kBackW, kBackH, kBackW * 4, &errors));
  ASSERT_TRUE(device->present(true, &errors));
  if (threaded) EXPECT_GE(layer->workerScopes(), 3);
  EXPECT_EQ(presented(kArea.xmin + 32, kArea.ymin + 12) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(presented(kArea.xmin + 2, kArea.ymin + 2) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(presented(2, 2), 0xFFFFFFFFu);
  EXPECT_EQ(own[size_t(12) * kBackW + 32] & 0xFFFFFF, 0x00FF00u);
  releaseResources();
}

// The area decides whether the layer presents; a layer that goes hands
// presenting back to the display.
TEST_F(Stage3DLayerFixture, TheAreaDecidesWhoPresents) {
  paintStage();
  drawTriangle();
  ASSERT_TRUE(device->present(true, &errors));
  EXPECT_TRUE(display->stage3DPresents);
  layer->setStageRect(16, 16, 8, 56);
  EXPECT_FALSE(display->stage3DPresents);
  EXPECT_TRUE(display->present());
  layer->setStageRect(kArea.xmin, kArea.xmax, kArea.ymin, kArea.ymax);
  EXPECT_TRUE(display->stage3DPresents);
  releaseResources();
  device.reset();
  layer.reset();
  EXPECT_FALSE(display->stage3DPresents);
  EXPECT_EQ(display->stage3DLayerCount(), 0);
}

}  // namespace
}  // namespace qz::gpu3d

#endif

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
#include "render/bitmap/BitmapSurface.h"
#include "render/gl/EaglPlatform.h"
#include "render/gl/GlDirectDisplayContext.h"
#include "render/gl/stage3d/GlStage3DLayer.h"
#include "render/gl/video/GlVideoSurface.h"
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
  if (threaded) {
    EXPECT_EQ(eagl::Context::current(), nullptr);
  }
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
  if (threaded) {
    EXPECT_GE(layer->workerScopes(), 3);
  }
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


// The device drawing into the layer's framebuffer: the drawable's pixels,
// y down, read straight from the display's framebuffer.
class LayerFramebufferFixture : public Stage3DLayerFixture {
 protected:
  void SetUp() override {
    Stage3DLayerFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    device->useLayerFramebuffer(true);
  }
  std::vector<uint32_t> drawable() {
    EXPECT_TRUE(display->makeCurrent());
    EXPECT_TRUE(layer->bindFramebuffer());
    std::vector<uint8_t> rgba(size_t(kDrawableW) * kDrawableH * 4);
    glReadPixels(0, 0, kDrawableW, kDrawableH, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    std::vector<uint32_t> out(size_t(kDrawableW) * kDrawableH);
    for (int32_t y = 0; y < kDrawableH; ++y)
      for (int32_t x = 0; x < kDrawableW; ++x) {
        const uint8_t* p = &rgba[(size_t(kDrawableH - 1 - y) * kDrawableW + size_t(x)) * 4];
        out[size_t(y) * kDrawableW + size_t(x)] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
      }
    return out;
  }
  // Blue over the whole drawable, as a frame the device did not draw would leave it.
  void fillDrawableBlue() {
    ASSERT_TRUE(display->makeCurrent());
    ASSERT_TRUE(layer->bindFramebuffer());
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  static bool inArea(int32_t x, int32_t y) {
    return x >= kArea.xmin && x < kArea.xmax && y >= kArea.ymin && y < kArea.ymax;
  }
};

// Drawn into the drawable beneath the stage, the frame presents the picture
// the offscreen back buffer presents, and reads back the same pixels.
TEST_F(LayerFramebufferFixture, TheLayersFramebufferPresentsWhatTheOffscreenBackBufferDoes) {
  paintStage();
  device->useLayerFramebuffer(false);
  drawTriangle();
  std::vector<uint32_t> offscreen(size_t(kBackW) * kBackH);
  ASSERT_TRUE(device->drawToBitmapData(offscreen.data(), kBackW, kBackH, kBackW * 4, &errors));
  ASSERT_TRUE(device->present(true, &errors));
  const std::vector<uint32_t> composed(owner->layer.presentedFrame().begin(), owner->layer.presentedFrame().end());
  releaseResources();
  device.reset();
  device = std::make_unique<GlDevice3D>(layer.get(), -1, 0);
  layer->attachDevice(device.get());
  ASSERT_TRUE(device->initialize());
  device->useLayerFramebuffer(true);
  drawTriangle();
  EXPECT_TRUE(device->renderTargets().native());
  EXPECT_TRUE(layer->framebufferInUse());
  EXPECT_EQ(layer->originX(), kArea.xmin);
  EXPECT_EQ(layer->originY(), kDrawableH - kArea.ymax);
  // Not rounded to 32: the drawable is not made for the back buffer.
  EXPECT_EQ(device->renderTargets().configuredWidth(), kBackW);
  std::vector<uint32_t> own(size_t(kBackW) * kBackH);
  ASSERT_TRUE(device->drawToBitmapData(own.data(), kBackW, kBackH, kBackW * 4, &errors));
  EXPECT_EQ(own, offscreen);
  ASSERT_TRUE(device->present(true, &errors));
  EXPECT_TRUE(display->stage3DPresents);
  std::vector<uint32_t> frame(owner->layer.presentedFrame().begin(), owner->layer.presentedFrame().end());
  writeLayerPng(frame, kDrawableW, kDrawableH, "gpu3d_stage3d_layer_framebuffer");
  ASSERT_EQ(frame.size(), composed.size());
  int wrong = 0;
  for (size_t i = 0; i < frame.size(); ++i) wrong += (frame[i] | 0xFF000000u) != (composed[i] | 0xFF000000u);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(presented(kArea.xmin + 32, kArea.ymin + 12) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(presented(kArea.xmin + 2, kArea.ymin + 2) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(presented(2, 2), 0xFFFFFFFFu);
  // The stage alone, as the host asks after a stage change: nothing to compose again, nothing presented.
  const int presents = owner->layer.presentCount();
  EXPECT_TRUE(display->presentStage3DFrame());
  EXPECT_EQ(owner->layer.presentCount(), presents);
  releaseResources();
}

// A frame's preparation after a present clears the four bands around the
// Stage3D's rectangle to the stage's background and leaves the rectangle
// to the device; right after the configuration nothing is cleared.
TEST_F(LayerFramebufferFixture, FramePreparationClearsTheBandsAroundTheStageRectangle) {
  ASSERT_TRUE(device->configureBackBuffer(kBackW, kBackH, 0, false, nullptr));
  fillDrawableBlue();
  bool forced = false;
  ASSERT_TRUE(layer->acquire(forced));
  layer->releaseAcquire();
  for (uint32_t p : drawable()) ASSERT_EQ(p, 0xFF0000FFu);
  paintStage();
  drawTriangle();
  ASSERT_TRUE(device->present(true, &errors));
  EXPECT_TRUE(layer->presentedSinceClear());
  fillDrawableBlue();
  ASSERT_TRUE(layer->acquire(forced));
  // The clears set GL state behind the device's cache.
  EXPECT_TRUE(forced);
  layer->releaseAcquire();
  EXPECT_FALSE(layer->presentedSinceClear());
  const std::vector<uint32_t> after = drawable();
  int wrong = 0;
  for (int32_t y = 0; y < kDrawableH; ++y)
    for (int32_t x = 0; x < kDrawableW; ++x)
      wrong += after[size_t(y) * kDrawableW + size_t(x)] != (inArea(x, y) ? 0xFF0000FFu : 0xFFFFFFFFu);
  EXPECT_EQ(wrong, 0);
  // The next preparation, with nothing presented in between, clears nothing.
  fillDrawableBlue();
  ASSERT_TRUE(layer->acquire(forced));
  layer->releaseAcquire();
  for (uint32_t p : drawable()) ASSERT_EQ(p, 0xFF0000FFu);
  // The device's clear keeps to its rectangle.
  ASSERT_TRUE(device->clear(0, 1, 0, 1, 1, 0, 1, &errors));
  ASSERT_TRUE(device->drawToBitmapData(std::vector<uint32_t>(size_t(kBackW) * kBackH).data(), kBackW, kBackH,
                                       kBackW * 4, &errors));
  const std::vector<uint32_t> cleared = drawable();
  wrong = 0;
  for (int32_t y = 0; y < kDrawableH; ++y)
    for (int32_t x = 0; x < kDrawableW; ++x)
      wrong += cleared[size_t(y) * kDrawableW + size_t(x)] != (inArea(x, y) ? 0xFF00FF00u : 0xFF0000FFu);
  EXPECT_EQ(wrong, 0);
  releaseResources();
}

// A stage video lies beneath the device's frame also when the device draws
// into the drawable itself: each frame's preparation draws the video plane,
// the device's rectangle covers it where it lies and the stage goes over
// all. Outside the rectangle the picture is the one the display's own
// present composes (the frames before the device's first).
TEST_F(LayerFramebufferFixture, AStageVideoShowsBeneathTheDevicesOwnFrame) {
  constexpr int32_t kVw = 48, kVh = 32;
  const SRECT viewport{4, 4 + kVw, 28, 28 + kVh};  // over the area's bottom left and beyond it
  std::vector<uint8_t> y, u, v;
  for (int32_t r = 0; r < kVh; ++r)
    for (int32_t c = 0; c < kVw; ++c) y.push_back(uint8_t(30 + (4 * c + 3 * r) % 200));
  for (int32_t r = 0; r < kVh / 2; ++r)
    for (int32_t c = 0; c < kVw / 2; ++c) u.push_back(uint8_t(60 + 7 * c)), v.push_back(uint8_t(200 - 5 * r - c));
  VideoPicture picture;
  picture.planes = YuvPlanes{y.data(), u.data(), v.data(), kVw, kVw / 2};
  picture.width = kVw, picture.height = kVh, picture.matrix = VideoMatrix::Bt709, picture.fullRange = false;
  std::unique_ptr<gl::GlVideoSurface> video = display->createVideoSurface();
  ASSERT_NE(video, nullptr);
  ASSERT_TRUE(video->deliverPicture(0, picture));
  video->setViewport(viewport);
  video->setClip(SRECT{0, kDrawableW, 0, kDrawableH});
  video->updateGeometry(true);
  ASSERT_EQ(display->planeCount(), 1);
  auto inVideo = [&](int32_t x, int32_t py) {
    return x >= viewport.xmin && x < viewport.xmax && py >= viewport.ymin && py < viewport.ymax;
  };
  // The CPU's stage: white, holes where the 3D area and the plane show.
  gl::GlDirectBackBuffer* back = display->backBuffer();
  ASSERT_TRUE(back->lock(nullptr));
  for (int32_t py = 0; py < kDrawableH; ++py)
    for (int32_t x = 0; x < kDrawableW; ++x) back->row32(py)[x] = inArea(x, py) || inVideo(x, py) ? 0 : 0xFFFFFFFFu;
  back->unlock(false);
  ASSERT_TRUE(display->present());
  const std::vector<uint32_t> composed(owner->layer.presentedFrame().begin(), owner->layer.presentedFrame().end());
  ASSERT_EQ(composed.size(), size_t(kDrawableW) * kDrawableH);
  ASSERT_NE(composed[size_t(40) * kDrawableW + 8] & 0xFFFFFF, 0xFFFFFFu) << "the display's own present shows the picture";
  // Two of the device's frames: the second is prepared after the first's present.
  drawTriangle();
  ASSERT_TRUE(device->present(true, &errors));
  ASSERT_TRUE(device->clear(1, 0, 0, 1, 1, 0, 7, &errors));
  ASSERT_TRUE(device->drawTriangles(indices, 0, 1, 1, &errors));
  ASSERT_TRUE(device->present(true, &errors));
  EXPECT_TRUE(display->stage3DPresents);
  std::vector<uint32_t> frame(owner->layer.presentedFrame().begin(), owner->layer.presentedFrame().end());
  writeLayerPng(frame, kDrawableW, kDrawableH, "gpu3d_stage3d_layer_framebuffer_video");
  int wrongVideo = 0, wrongArea = 0, wrongStage = 0;
  for (int32_t py = 0; py < kDrawableH; ++py)
    for (int32_t x = 0; x < kDrawableW; ++x) {
      const uint32_t p = presented(x, py) & 0xFFFFFF;
      if (inArea(x, py))
        wrongArea += p != 0xFF0000u && p != 0x00FF00u;
      else if (inVideo(x, py))
        wrongVideo += p != (composed[size_t(py) * kDrawableW + size_t(x)] & 0xFFFFFF);
      else
        wrongStage += p != 0xFFFFFFu;
    }
  EXPECT_EQ(wrongVideo, 0) << "the picture beside the device's rectangle";
  EXPECT_EQ(wrongArea, 0) << "the device's frame over the picture";
  EXPECT_EQ(wrongStage, 0);
  releaseResources();
}

// A device attached while a stage video shows finds the drawable cleared
// and the plane drawn: its first frame, drawn into the drawable, shows the
// picture beside its rectangle and the stage's background around, not what
// the drawable held before.
TEST_F(LayerFramebufferFixture, AnAttachedDeviceFindsThePlanesDrawnForItsFirstFrame) {
  constexpr int32_t kVw = 32, kVh = 16;
  const SRECT viewport{2, 2 + kVw, 44, 44 + kVh};  // below the area's left part and beside it
  std::vector<uint8_t> y(size_t(kVw) * kVh), u(size_t(kVw / 2) * (kVh / 2)), v(u.size());
  for (size_t i = 0; i < y.size(); ++i) y[i] = uint8_t(40 + (i * 7) % 180);
  for (size_t i = 0; i < u.size(); ++i) u[i] = uint8_t(90 + i % 60), v[i] = uint8_t(170 - i % 50);
  VideoPicture picture;
  picture.planes = YuvPlanes{y.data(), u.data(), v.data(), kVw, kVw / 2};
  picture.width = kVw, picture.height = kVh;
  std::unique_ptr<gl::GlVideoSurface> video = display->createVideoSurface();
  ASSERT_NE(video, nullptr);
  ASSERT_TRUE(video->deliverPicture(0, picture));
  video->setViewport(viewport);
  video->setClip(SRECT{0, kDrawableW, 0, kDrawableH});
  video->updateGeometry(true);
  auto inVideo = [&](int32_t x, int32_t py) {
    return x >= viewport.xmin && x < viewport.xmax && py >= viewport.ymin && py < viewport.ymax;
  };
  gl::GlDirectBackBuffer* back = display->backBuffer();
  ASSERT_TRUE(back->lock(nullptr));
  for (int32_t py = 0; py < kDrawableH; ++py)
    for (int32_t x = 0; x < kDrawableW; ++x) back->row32(py)[x] = inArea(x, py) || inVideo(x, py) ? 0 : 0xFFFFFFFFu;
  back->unlock(false);
  ASSERT_TRUE(display->present());
  const std::vector<uint32_t> composed(owner->layer.presentedFrame().begin(), owner->layer.presentedFrame().end());
  ASSERT_EQ(composed.size(), size_t(kDrawableW) * kDrawableH);
  // A new device on a drawable that holds something else.
  device.reset();
  fillDrawableBlue();
  device = std::make_unique<GlDevice3D>(layer.get(), -1, 0);
  layer->attachDevice(device.get());
  ASSERT_TRUE(device->initialize());
  device->useLayerFramebuffer(true);
  drawTriangle();
  ASSERT_TRUE(device->present(true, &errors));
  int wrongVideo = 0, wrongArea = 0, wrongStage = 0;
  for (int32_t py = 0; py < kDrawableH; ++py)
    for (int32_t x = 0; x < kDrawableW; ++x) {
      const uint32_t p = presented(x, py) & 0xFFFFFF;
      if (inArea(x, py))
        wrongArea += p != 0xFF0000u && p != 0x00FF00u;
      else if (inVideo(x, py))
        wrongVideo += p != (composed[size_t(py) * kDrawableW + size_t(x)] & 0xFFFFFF);
      else
        wrongStage += p != 0xFFFFFFu;
    }
  EXPECT_EQ(wrongVideo, 0) << "the picture beside the device's rectangle";
  EXPECT_EQ(wrongArea, 0);
  EXPECT_EQ(wrongStage, 0) << "the drawable was cleared for the first frame";
  releaseResources();
}

// An antialias level asks the drawable for 2 to the level's samples, at
// most 4, which it takes at its next present; the device then draws
// multisampled into it, and reads back what the offscreen multisampled back
// buffer reads back.
TEST_F(LayerFramebufferFixture, AConfiguredFramebufferTakesTheLevelsSamples) {
  auto* platform = static_cast<gl::EAGLPlatform*>(display->platformGl());
  const std::pair<int32_t, int32_t> table[] = {{2, 4}, {3, 4}, {1, 2}, {0, 0}, {8, 4}};
  for (const auto& [level, samples] : table) {
    ASSERT_TRUE(layer->setSamples(level));
    EXPECT_EQ(platform->pendingSamples(), samples) << "level " << level;
    EXPECT_EQ(display->stage3DAntialias, level > 0);
  }
  if (device->apiLevel() < 3) GTEST_SKIP() << "multisampled back buffers need OpenGL ES 3";
  paintStage();
  auto drawAt = [&](int32_t level, std::vector<uint32_t>& out) {
    ASSERT_TRUE(device->configureBackBuffer(kBackW, kBackH, level, false, nullptr));
    if (!program) {
      drawTriangle();
      ASSERT_TRUE(device->configureBackBuffer(kBackW, kBackH, level, false, nullptr));
    }
    ASSERT_TRUE(device->clear(1, 0, 0, 1, 1, 0, 7, &errors));
    ASSERT_TRUE(device->drawTriangles(indices, 0, 1, 1, &errors));
    out.assign(size_t(kBackW) * kBackH, 0);
    ASSERT_TRUE(device->drawToBitmapData(out.data(), kBackW, kBackH, kBackW * 4, &errors));
    ASSERT_TRUE(device->present(true, &errors));
  };
  std::vector<uint32_t> first, second;
  drawAt(2, first);
  EXPECT_EQ(device->renderTargets().nativeSamples(), 4);
  EXPECT_EQ(platform->samples(), 4);
  drawAt(2, second);
  ASSERT_TRUE(layer->bindFramebuffer());
  GLint samples = 0;
  glGetIntegerv(GL_SAMPLES, &samples);
  EXPECT_EQ(samples, 4);
  // Edges between red and green take mixed values.
  int mixed = 0;
  for (uint32_t p : second) mixed += (p & 0xFFFFFF) != 0xFF0000u && (p & 0xFFFFFF) != 0x00FF00u;
  EXPECT_GT(mixed, 20);
  std::vector<uint32_t> offscreen;
  device->useLayerFramebuffer(false);
  // The same configuration is kept as it is: another one first.
  ASSERT_TRUE(device->configureBackBuffer(kBackW, kBackH, 0, false, nullptr));
  drawAt(2, offscreen);
  EXPECT_FALSE(device->renderTargets().native());
  EXPECT_EQ(device->renderTargets().samples(), 4);
  int differ = 0, worst = 0;
  for (size_t i = 0; i < second.size(); ++i)
    for (int s = 0; s < 32; s += 8) {
      const int d = std::abs(int((second[i] >> s) & 0xFF) - int((offscreen[i] >> s) & 0xFF));
      worst = std::max(worst, d);
      differ += d > 0;
    }
  EXPECT_LE(worst, 1) << differ << " channels differ";
  releaseResources();
}

// The layer's own copy into a bitmap: the right way up, opaque for format 1,
// the same pixels as the device's read-back for either back buffer; a 16-bit
// surface is refused.
class SixteenBitSurface final : public bitmap::BitmapSurface {
 public:
  SixteenBitSurface() : BitmapSurface(8, 8, 0, 0) {}
  bool hasPixels() const override { return false; }
};

TEST_F(LayerFramebufferFixture, TheLayersCopyIntoABitmapIsTheDevicesReadBack) {
  for (bool native : {false, true}) {
    SCOPED_TRACE(native ? "layer framebuffer" : "offscreen");
    device->useLayerFramebuffer(native);
    drawTriangle();
    // Half-transparent blue over the bottom rows shows which way up the copy is and what opacity does.
    ASSERT_TRUE(device->clear(0, 0, 0.5f, 0.5f, 1, 0, 1, &errors));
    ASSERT_TRUE(device->drawTriangles(indices, 0, 1, 1, &errors));
    std::vector<uint32_t> own(size_t(kBackW) * kBackH);
    ASSERT_TRUE(device->drawToBitmapData(own.data(), kBackW, kBackH, kBackW * 4, &errors));
    for (int32_t format : {1, 2}) {
      auto surface = bitmap::MemoryBitmapSurface::create(kBackW, kBackH, format);
      ASSERT_NE(surface, nullptr);
      ASSERT_TRUE(device->drawToBitmapData(*surface, &errors));
      ASSERT_TRUE(surface->lock(nullptr));
      int wrong = 0;
      for (int32_t y = 0; y < kBackH; ++y)
        for (int32_t x = 0; x < kBackW; ++x) {
          const uint32_t want = own[size_t(y) * kBackW + size_t(x)] | (format == 1 ? 0xFF000000u : 0);
          wrong += surface->row32(y)[x] != want;
        }
      surface->unlock(true);
      EXPECT_EQ(wrong, 0) << "format " << format;
    }
    SixteenBitSurface sixteen;
    EXPECT_FALSE(layer->drawToBitmapData(device->renderTargets(), sixteen));
    EXPECT_EQ(own[size_t(12) * kBackW + 32] & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(own[2] >> 24, 0x80u);
    releaseResources();
  }
}

// A depth choice the display's framebuffer was not made with cannot be the
// layer's back buffer: the configuration fails and the display presents
// its own frames.
TEST_F(LayerFramebufferFixture, ADepthChoiceTheDrawableLacksLeavesPresentingToTheDisplay) {
  EXPECT_FALSE(display->depthAndStencil());
  EXPECT_FALSE(device->configureBackBuffer(kBackW, kBackH, 0, true, nullptr));
  EXPECT_FALSE(display->stage3DPresents);
  EXPECT_FALSE(layer->framebufferInUse());
  paintStage();
  EXPECT_TRUE(display->present());
  ASSERT_TRUE(device->configureBackBuffer(kBackW, kBackH, 0, false, nullptr));
  EXPECT_TRUE(display->stage3DPresents);
}

// The layer's extension query takes whole names of the GL's list only.
TEST_F(LayerFramebufferFixture, ExtensionsAreWholeNamesOfTheList) {
  ASSERT_TRUE(display->makeCurrent());
  const std::string all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  const std::string first = all.substr(0, all.find(' '));
  ASSERT_FALSE(first.empty());
  EXPECT_TRUE(layer->hasExtension(first.c_str()));
  EXPECT_FALSE(layer->hasExtension(first.substr(0, first.size() - 1).c_str()));
  EXPECT_FALSE(layer->hasExtension("GL_"));
  EXPECT_FALSE(layer->hasExtension(""));
  layer->setDisabled(true);
  EXPECT_FALSE(layer->hasExtension(first.c_str()));
  EXPECT_TRUE(layer->layerValue());
  layer->setDisabled(false);
}

}  // namespace
}  // namespace qz::gpu3d

#endif

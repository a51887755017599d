#pragma once
// The GL benchmarks' world: a stage view of the headless drawable (one GL
// ES 2 context on whatever EGL the system gives: a software renderer where
// no GPU is present), a display context on it, the GPU renderer at render
// scale 1 and a plain layer of the stage's size as the frames' target.
// `ok` is false without a context (the benchmarks then skip).
#include <GLES2/gl2.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/eagl/EaglContext.h"
#include "render/gl/EaglPlatform.h"
#include "render/gl/GlDisplayContext.h"
#include "render/gl/GlRenderer.h"
#include "render/raster/CpuBitmapSurface.h"

namespace qz::bench {

class GlBenchStage : public gl::GlDisplayOwner, public gl::EaglHost {
 public:
  GlBenchStage(int32_t width, int32_t height) : layer(width, height), width_(width), height_(height) {
    context = eagl::Context::create(2, nullptr);
    if (context && !context->makeCurrent()) context.reset();
  }
  std::unique_ptr<gl::GLPlatform> createPlatformGl() override { return std::make_unique<gl::EAGLPlatform>(this); }
  bool fillDisplayConfiguration(gl::DisplayConfiguration& out) override {
    out.view = &layer;
    out.pixelWidth = width_;
    out.pixelHeight = height_;
    out.enabled = 1;
    out.redBits = out.greenBits = out.blueBits = out.alphaBits = 8;
    return true;
  }
  eagl::Context* glContext() override { return context.get(); }
  eagl::Layer* stageLayer() override { return &layer; }

  eagl::Layer layer;
  std::unique_ptr<eagl::Context> context;

 private:
  int32_t width_, height_;
};

struct GlBenchWorld {
  GlBenchWorld(int32_t width, int32_t height) : stage(width, height), width(width), height(height) {
    if (!stage.context) return;
    display = std::make_unique<gl::GlDisplayContext>(&stage, width, height, 2);
    if (!display->platformGl()) return;
    renderer = std::make_unique<gl::GlDisplayListRenderer>(display.get());
    renderer->initialize();
    renderer->setRenderScale(1);
    target = std::make_unique<gl::GpuLayer>(display->platformGl());
    target->renderTarget().setPlain(true);
    target->setSize(width, height);
    ok = true;
  }
  /// The owner lets go of its own GL objects first.
  ~GlBenchWorld() {
    renderer.reset();
    if (target) target->releaseGpuData();
  }
  GlBenchWorld(const GlBenchWorld&) = delete;
  GlBenchWorld& operator=(const GlBenchWorld&) = delete;

  /// The target's pixel at (x, y) (GL rows) as 0x00BBGGRR: reading it waits
  /// for the GL to finish the frame.
  uint32_t readPixel(int32_t x, int32_t y) {
    glBindFramebuffer(GL_FRAMEBUFFER, target->renderTarget().framebuffer());
    uint8_t p[4];
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
  }
  /// The whole target as premultiplied 0xAARRGGBB words, GL rows first to last.
  std::vector<uint32_t> pixels() {
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, target->renderTarget().framebuffer());
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    std::vector<uint32_t> out(size_t(width) * size_t(height));
    for (size_t i = 0; i < out.size(); ++i)
      out[i] = uint32_t(rgba[4 * i + 3]) << 24 | uint32_t(rgba[4 * i]) << 16 | uint32_t(rgba[4 * i + 1]) << 8 |
               rgba[4 * i + 2];
    return out;
  }

  GlBenchStage stage;
  int32_t width, height;
  std::unique_ptr<gl::GlDisplayContext> display;
  std::unique_ptr<gl::GlDisplayListRenderer> renderer;
  std::unique_ptr<gl::GpuLayer> target;
  bool ok = false;
};

/// How far a GPU frame (read-back rows of `width` pixels) is from the CPU's
/// surface: the share of pixels with a channel more than 24 apart, and the
/// worst channel difference. The GPU samples one point a pixel and the CPU
/// sixteen, so edges differ; inside shapes the two agree to rounding.
// Tiles of kTile x kTile pixels are compared on their own too: a shape missing on one side leaves most of a tile
// it covers far apart, however little of the frame it is, where edges alone leave less: at most 59% of a tile of
// shapes' or filters' edges, 78% of a tile of small glyphs (kTextTileShare). Left out of the 10,000-shape frame in
// turn, 88 of 109 shapes that change more than a tile's worth of pixels fail the check (GpuFrameBench with
// QZ_BENCH_CHECK_SKIP set).
constexpr int32_t kTile = 8;
constexpr double kTileShare = 0.7, kTextTileShare = 0.9;

struct FrameDifference {
  double farShare = 0;
  double worstTileShare = 0;  ///< The largest share of far pixels in one tile.
  int32_t worstTileX = 0, worstTileY = 0;
  int worst = 0;
  /// The frames are the same picture: fewer than 15 % of pixels far apart, and at most `tileShare` of any tile's.
  bool agrees(double tileShare = kTileShare) const { return farShare < 0.15 && worstTileShare <= tileShare; }
};

inline FrameDifference compareFrames(const std::vector<uint32_t>& gpu, CpuBitmapSurface& cpu, int32_t width,
                                     int32_t height) {
  FrameDifference r;
  size_t far = 0;
  const int32_t tilesX = (width + kTile - 1) / kTile, tilesY = (height + kTile - 1) / kTile;
  std::vector<int32_t> tileFar(size_t(tilesX) * size_t(tilesY), 0);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      uint32_t a = gpu[size_t(y) * size_t(width) + size_t(x)], b = cpu.row32(y)[x];
      int d = 0;
      for (int k : {24, 16, 8, 0}) d = std::max(d, std::abs(int(a >> k & 255) - int(b >> k & 255)));
      far += d > 24;
      tileFar[size_t(y / kTile) * size_t(tilesX) + size_t(x / kTile)] += d > 24;
      r.worst = std::max(r.worst, d);
    }
  r.farShare = double(far) / double(size_t(width) * size_t(height));
  for (int32_t ty = 0; ty < tilesY; ++ty)
    for (int32_t tx = 0; tx < tilesX; ++tx) {
      const int32_t w = std::min(kTile, width - tx * kTile), h = std::min(kTile, height - ty * kTile);
      const double share = double(tileFar[size_t(ty) * size_t(tilesX) + size_t(tx)]) / double(w * h);
      if (share > r.worstTileShare) r.worstTileShare = share, r.worstTileX = tx * kTile, r.worstTileY = ty * kTile;
    }
  return r;
}

}  // namespace qz::bench

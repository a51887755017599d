// A decoded YUV 4:2:0 picture shown in a stage frame: the GL video
// surface (the picture's planes copied into a frame slot, uploaded and
// converted by the blit program on whatever GL ES the system's EGL gives: a
// software renderer where no GPU is present) against the CPU video surface
// on one thread (the picture converted into a frame, its rows copied into
// the stage's frame). A GPU run ends with a one-pixel read that waits for
// the GL; a CPU run reads the frame's last pixel. Before timing, both
// frames are compared.
#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "GlBenchWorld.h"
#include "render/driver/VideoSurface.h"
#include "render/gl/video/GlVideoSurface.h"

namespace qz {
namespace {

struct Picture {
  int32_t w, h;
  std::vector<uint8_t> y, u, v;
  Picture(int32_t width, int32_t height) : w(width), h(height) {
    for (int32_t r = 0; r < h; r++)
      for (int32_t c = 0; c < w; c++) y.push_back(uint8_t(16 + (c * 3 + r * 5) % 220));
    for (int32_t r = 0; r < (h + 1) / 2; r++)
      for (int32_t c = 0; c < (w + 1) / 2; c++) {
        u.push_back(uint8_t(64 + (c * 7 + r) % 128));
        v.push_back(uint8_t(200 - (c + r * 3) % 150));
      }
  }
  VideoPicture record() const {
    VideoPicture p;
    p.planes = YuvPlanes{y.data(), u.data(), v.data(), w, (w + 1) / 2};
    p.width = w, p.height = h, p.matrix = VideoMatrix::Bt709, p.fullRange = false;
    return p;
  }
};

struct GpuSide {
  explicit GpuSide(const Picture& pic) : world(pic.w, pic.h), picture(pic) {
    if (!world.ok) return;
    // The target's framebuffer is made by the renderer's first frame on it.
    const SRECT all{0, pic.w, 0, pic.h};
    if (!world.renderer->beginRenderRects(world.target.get(), &all, 1, 0)) return;
    world.renderer->endRender();
    surface = world.display->createVideoSurface();
    surface->setViewport(SRECT{0, pic.w, 0, pic.h});
    surface->setClip(SRECT{0, pic.w, 0, pic.h});
    ok = surface->deliverPicture(0, pic.record()) && surface->updateGeometry(true);
  }
  // The surface goes before its display context.
  ~GpuSide() { surface.reset(); }
  uint32_t run() {
    surface->deliverPicture(0, picture.record());
    glBindFramebuffer(GL_FRAMEBUFFER, world.target->renderTarget().framebuffer());
    glViewport(0, 0, picture.w, picture.h);
    world.display->markStateDirty();
    world.display->drawPlanes();
    uint8_t px[4] = {};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    return uint32_t(px[0]) | uint32_t(px[1]) << 8 | uint32_t(px[2]) << 16;
  }
  /// The frame top row first, as 0xAARRGGBB.
  std::vector<uint32_t> frame() {
    run();
    std::vector<uint8_t> rgba(size_t(picture.w) * size_t(picture.h) * 4);
    glReadPixels(0, 0, picture.w, picture.h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    std::vector<uint32_t> out(size_t(picture.w) * size_t(picture.h));
    for (int32_t y = 0; y < picture.h; y++)
      for (int32_t x = 0; x < picture.w; x++) {
        const uint8_t* p = &rgba[(size_t(picture.h - 1 - y) * size_t(picture.w) + size_t(x)) * 4];
        out[size_t(y) * size_t(picture.w) + size_t(x)] =
            uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
      }
    return out;
  }
  bench::GlBenchWorld world;
  const Picture& picture;
  std::unique_ptr<gl::GlVideoSurface> surface;
  bool ok = false;
};

struct CpuSide {
  explicit CpuSide(const Picture& pic) : picture(pic), frame(size_t(pic.w) * size_t(pic.h)) {}
  uint32_t run() {
    surface.deliverPicture(0, picture.record());
    std::shared_ptr<const CpuBitmapSurface> b = surface.fetchCurrentBitmap();
    for (int32_t y = 0; y < picture.h; y++)
      std::memcpy(&frame[size_t(y) * size_t(picture.w)], b->row32(y), size_t(picture.w) * 4);
    return frame.back();
  }
  const Picture& picture;
  SoftwareVideoSurface surface;
  std::vector<uint32_t> frame;
};

const Picture& pictureOf(int32_t w, int32_t h) {
  static std::map<int64_t, std::unique_ptr<Picture>> pictures;
  std::unique_ptr<Picture>& p = pictures[int64_t(w) << 32 | h];
  if (!p) p = std::make_unique<Picture>(w, h);
  return *p;
}

// Both sides agree first: no channel more than 2 apart.
bool agree(GpuSide& gpu, CpuSide& cpu) {
  const std::vector<uint32_t> g = gpu.frame();
  cpu.run();
  int worst = 0;
  for (size_t i = 0; i < g.size(); i++)
    for (int s = 0; s < 32; s += 8)
      worst = std::max(worst, std::abs(int(g[i] >> s & 255) - int(cpu.frame[i] >> s & 255)));
  std::fprintf(stderr, "%dx%d: worst channel difference %d\n", gpu.picture.w, gpu.picture.h, worst);
  return worst <= 2;
}

void gpuVideo(benchmark::State& state) {
  const Picture& pic = pictureOf(int32_t(state.range(0)), int32_t(state.range(1)));
  GpuSide gpu(pic);
  if (!gpu.ok) return state.SkipWithError("no EGL display with an OpenGL ES context here");
  CpuSide cpu(pic);
  if (!agree(gpu, cpu)) return state.SkipWithError("the GPU and CPU frames differ");
  benchmark::DoNotOptimize(gpu.run());  // warm-up: programs and textures made
  for (auto _ : state) benchmark::DoNotOptimize(gpu.run());
}

void cpuVideo(benchmark::State& state) {
  const Picture& pic = pictureOf(int32_t(state.range(0)), int32_t(state.range(1)));
  CpuSide cpu(pic);
  benchmark::DoNotOptimize(cpu.run());  // warm-up: the frame made
  for (auto _ : state) benchmark::DoNotOptimize(cpu.run());
}

BENCHMARK(gpuVideo)->Args({640, 360})->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK(cpuVideo)->Args({640, 360})->Args({1280, 720})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qz

BENCHMARK_MAIN();

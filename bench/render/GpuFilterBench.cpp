// Bitmap filters on a 512 x 512 picture: the GPU renderer's filter passes
// (on whatever GL ES the system's EGL gives: a software renderer where no
// GPU is present) against the CPU filter records on one thread. A GPU run
// is the frame's clear, the filter's passes into a layer and a one-pixel
// read that waits for the GL; a CPU run is the record's apply into a
// surface of the grown size. Before timing, both outputs are compared.
#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "GlBenchWorld.h"
#include "render/bitmap/BitmapSurface.h"
#include "render/filters/BlurFilter.h"
#include "render/filters/DropShadowFilter.h"
#include "render/gl/GlRenderer.h"

namespace qz {
namespace {

constexpr int32_t kPic = 512, kMargin = 64, kFrame = kPic + 2 * kMargin;

// Seeded translucent discs on a transparent ground, premultiplied.
std::vector<uint32_t> picture() {
  std::vector<uint32_t> px(size_t(kPic) * kPic, 0);
  std::mt19937 rng(7);
  for (int i = 0; i < 40; ++i) {
    const int cx = int(rng() % kPic), cy = int(rng() % kPic), r = 10 + int(rng() % 60);
    const uint32_t a = 128 + rng() % 128, c = rng();
    for (int y = std::max(0, cy - r); y < std::min(kPic, cy + r); ++y)
      for (int x = std::max(0, cx - r); x < std::min(kPic, cx + r); ++x)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r) {
          auto k = [&](uint32_t v) { return (v * a + 127) / 255; };
          px[size_t(y) * kPic + size_t(x)] = a << 24 | k(c >> 16 & 255) << 16 | k(c >> 8 & 255) << 8 | k(c & 255);
        }
  }
  return px;
}

struct FilterWorld : bench::GlBenchWorld {
  std::unique_ptr<gl::GlTextureRef> texture;
  std::vector<uint32_t> words = picture();
  GLuint tex = 0;

  FilterWorld() : GlBenchWorld(kFrame, kFrame) {
    if (!ok) return;
    std::vector<uint8_t> rgba(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i) {
      rgba[4 * i] = uint8_t(words[i] >> 16), rgba[4 * i + 1] = uint8_t(words[i] >> 8);
      rgba[4 * i + 2] = uint8_t(words[i]), rgba[4 * i + 3] = uint8_t(words[i] >> 24);
    }
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kPic, kPic, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    texture = std::make_unique<gl::GlTextureRef>(tex, kPic, kPic, gl::TextureSource::kTransparent);
  }
  ~FilterWorld() {
    if (tex) glDeleteTextures(1, &tex);
  }
  // One GPU run; the frame's pixel at (x, y) waits for the GL.
  uint32_t gpuRun(const filters::FilterList& list) {
    SRECT all{0, kFrame, 0, kFrame};
    renderer->beginRenderRects(target.get(), &all, 1, 0);
    renderer->applyFilters(texture.get(), SRECT{0, kPic, 0, kPic},
                           SRECT{kMargin, kMargin + kPic, kMargin, kMargin + kPic}, list, nullptr, 1, 1);
    renderer->endRender();
    return readPixel(kFrame / 2, kFrame / 2);
  }
  std::vector<uint32_t> gpuFrame(const filters::FilterList& list) {
    gpuRun(list);
    return pixels();
  }
};

FilterWorld& world() {
  static FilterWorld w;
  return w;
}

// The CPU record's output, placed as the GPU places it.
std::vector<uint32_t> cpuFrame(filters::FilterRecord& r, const std::vector<uint32_t>& words) {
  auto src = bitmap::MemoryBitmapSurface::create(kPic, kPic, bitmap::kFormatPremultiplied);
  if (!src->lock(nullptr)) return {};
  for (int y = 0; y < kPic; ++y) std::copy_n(words.begin() + ptrdiff_t(y) * kPic, kPic, src->row32(y));
  src->unlock(false);
  SRECT bounds{0, kPic, 0, kPic}, grown;
  r.filterRect(bounds, bounds, &grown, 1, filters::FilterScale{});
  auto dst = bitmap::MemoryBitmapSurface::create(grown.xmax - grown.xmin, grown.ymax - grown.ymin,
                                                 bitmap::kFormatPremultiplied);
  r.apply(src.get(), bounds, dst.get(), grown, bounds, filters::FilterScale{});
  std::vector<uint32_t> out(size_t(kFrame) * kFrame, 0);
  if (!dst->lock(nullptr)) return out;
  for (int y = 0; y < dst->height(); ++y)
    for (int x = 0; x < dst->width(); ++x) {
      const int fx = kMargin + grown.xmin + x, fy = kMargin + grown.ymin + y;
      if (fx >= 0 && fy >= 0 && fx < kFrame && fy < kFrame) out[size_t(fy) * kFrame + size_t(fx)] = dst->row32(y)[x];
    }
  dst->unlock(true);
  return out;
}

using MakeRecord = std::function<std::unique_ptr<filters::FilterRecord>()>;

std::unique_ptr<filters::FilterRecord> bigBlur() {
  auto r = std::make_unique<filters::BlurFilterRecord>();
  r->blurX = r->blurY = 24, r->quality = 3;
  return r;
}
std::unique_ptr<filters::FilterRecord> dropShadow() {
  auto r = std::make_unique<filters::DropShadowFilterRecord>();
  r->blurX = r->blurY = 12, r->quality = 2, r->distance = 8;
  return r;
}

// Both sides agree first: few pixels more than 24 apart, over the frame and in each tile.
bool agree(const MakeRecord& make) {
  FilterWorld& w = world();
  filters::FilterList list;
  list.append(make());
  const std::vector<uint32_t> gpu = w.gpuFrame(list);
  const std::vector<uint32_t> cpu = cpuFrame(*list.first(), w.words);
  size_t far = 0;
  int worst = 0;
  constexpr int kTiles = (kFrame + bench::kTile - 1) / bench::kTile;
  std::vector<int> tileFar(size_t(kTiles) * kTiles, 0);
  for (size_t i = 0; i < gpu.size(); ++i) {
    int d = 0;
    for (int s = 0; s < 32; s += 8) d = std::max(d, std::abs(int(gpu[i] >> s & 255) - int(cpu[i] >> s & 255)));
    far += d > 24;
    tileFar[(i / kFrame / bench::kTile) * kTiles + (i % kFrame) / bench::kTile] += d > 24;
    worst = std::max(worst, d);
  }
  // A region filtered wrongly on one side leaves the tiles it covers far apart, however small it is.
  const double tile = double(*std::max_element(tileFar.begin(), tileFar.end())) / (bench::kTile * bench::kTile);
  std::fprintf(stderr, "%.2f%% of pixels more than 24 apart, at most %.0f%% of one %d-pixel tile's; largest channel "
               "difference %d\n", 100.0 * double(far) / double(gpu.size()), 100 * tile, bench::kTile, worst);
  return far < gpu.size() / 50 && tile <= bench::kTileShare;
}

void gpuFilter(benchmark::State& state, const MakeRecord& make) {
  FilterWorld& w = world();
  if (!w.ok) return state.SkipWithError("no EGL display with an OpenGL ES context here");
  if (!agree(make)) return state.SkipWithError("the GPU and CPU outputs differ");
  filters::FilterList list;
  list.append(make());
  benchmark::DoNotOptimize(w.gpuRun(list));  // warm-up: programs and layers made
  for (auto _ : state) benchmark::DoNotOptimize(w.gpuRun(list));
}

void cpuFilter(benchmark::State& state, const MakeRecord& make) {
  FilterWorld& w = world();
  auto r = make();
  benchmark::DoNotOptimize(cpuFrame(*r, w.words));  // warm-up
  for (auto _ : state) {
    std::vector<uint32_t> out = cpuFrame(*r, w.words);
    benchmark::DoNotOptimize(out.data());
  }
}

BENCHMARK_CAPTURE(gpuFilter, blur24q3, bigBlur)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(cpuFilter, blur24q3, bigBlur)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(gpuFilter, dropShadow12q2, dropShadow)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(cpuFilter, dropShadow12q2, dropShadow)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qz

BENCHMARK_MAIN();

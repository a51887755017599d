// A textured drawTriangles: a grid of triangles (400, then 2,000) mapping
// a 1024x1024 bitmap with translucent texels onto a 512x512 target, edges
// built and painted each iteration. Every triangle is a fill of its own
// over the same bitmap, so a cost paid per fill for the whole bitmap (its
// transparency scan) shows as time growing with the triangle count far
// beyond the painting's.

#include <benchmark/benchmark.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "render/raster/BitmapFill.h"
#include "render/raster/CpuBitmapSurface.h"
#include "render/raster/RenderContext.h"
#include "render/vector/GraphicsEdges.h"
#include "render/vector/VectorCommandList.h"

namespace {

using namespace qz;

constexpr int32_t kTexture = 1024, kTarget = 512, kScale = 4;

struct Owner : VectorListOwner {
  void drawingChanged() override {}
  int32_t swfVersion() const override { return 51; }
};

struct Use : VectorBitmapUse {
  explicit Use(const BitmapSource* s) : source(s) {}
  std::unique_ptr<VectorBitmapUse> copyFor(VectorListOwner*) const override { return std::make_unique<Use>(source); }
  const BitmapSource* pixels() const override { return source; }
  bool hasAlpha() const override { return true; }
  const BitmapSource* source;
};

struct Scene {
  std::vector<uint32_t> texels;
  BitmapSource source;
  Owner owner;
  std::unique_ptr<VectorCommandList> list;

  explicit Scene(int triangles) {
    // Opaque noise with one translucent texel at the end: a scan reads the whole bitmap.
    std::mt19937 random(47);
    texels.resize(size_t(kTexture) * kTexture);
    for (uint32_t& t : texels) t = 0xFF000000u | (random() & 0xFFFFFF);
    texels.back() = 0x80404040u;
    source = BitmapSource{reinterpret_cast<const uint8_t*>(texels.data()), kTexture, kTexture, kTexture * 4};
    list = std::make_unique<VectorCommandList>(&owner);
    const float one = 20;
    list->beginBitmapFill(&owner, std::make_unique<Use>(&source),
                          FixedMatrix{std::bit_cast<int32_t>(one), 0, 0, std::bit_cast<int32_t>(one), 0, 0,
                                      MatrixMode::Float},
                          0, 1, 0);
    const int cols = 20, rows = triangles / 2 / cols;
    std::vector<double> v, uvt;
    std::vector<int32_t> idx;
    for (int y = 0; y <= rows; y++)
      for (int x = 0; x <= cols; x++) {
        v.push_back(double(x) * kTarget / cols), v.push_back(double(y) * kTarget / rows);
        uvt.push_back(double(x) / cols), uvt.push_back(double(y) / rows);
      }
    for (int y = 0; y < rows; y++)
      for (int x = 0; x < cols; x++) {
        const int32_t a = y * (cols + 1) + x, b = a + 1, c = a + cols + 1, d = c + 1;
        idx.insert(idx.end(), {a, b, d, a, d, c});
      }
    list->drawTriangles(&owner, v.data(), uint32_t(v.size()), idx.data(), uint32_t(idx.size()), uvt.data(),
                        uint32_t(uvt.size()), 0);
  }

  void paint(CpuBitmapSurface& target) const {
    GraphicsWalk walk;
    walk.renderScale = kScale;
    FixedMatrix::setScaleFloat(walk.matrix, float(kScale) / 20, float(kScale) / 20);
    GraphicsRenderData data;
    buildGraphicsEdges(*list, walk, data);
    target.fill(0);
    RenderContext ctx;
    ctx.setTarget(&target, nullptr, kScale);
    if (const EdgeRecord* e = data.chain())
      if (ctx.addEdges(e)) ctx.paint();
  }
};

void BM_TexturedTriangles(benchmark::State& state) {
  Scene scene(int(state.range(0)));
  auto target = CpuBitmapSurface::create(kTarget, kTarget, kPixelPremultiplied32);
  scene.paint(*target);  // untimed warm-up
  // The grid covers the target: its middle shows the bitmap.
  const uint32_t mid = target->row32(kTarget / 2)[kTarget / 2];
  if (mid >> 24 != 0xFF) {
    std::fprintf(stderr, "the textured grid painted nothing at the centre\n");
    std::abort();
  }
  for (auto _ : state) {
    scene.paint(*target);
    benchmark::DoNotOptimize(target->row32(kTarget / 2)[kTarget / 2]);
  }
}
BENCHMARK(BM_TexturedTriangles)->Arg(400)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// The 10,000-shape frame (solid fills, half of them translucent) drawn by
// the GPU renderer in rendering mode 3 and by the CPU rasteriser at scale 4,
// both on this machine (the GPU side on whatever GL ES the system's EGL
// gives: a software renderer where no GPU is present). Meshes are built and
// uploaded before timing, as the mesh cache keeps them; a frame is the
// clear, every shape's set-up and draw, and a one-pixel read that waits for
// the GL. Before timing, the two frames are compared pixel by pixel.
// Counters: draw calls, program switches and blend-state changes a frame.
#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "GlBenchWorld.h"
#include "ShapeScene.h"
#include "render/gl/mesh/EdgeGeometry.h"
#include "render/gl/mesh/Paint.h"
#include "render/gl/mesh/ShapeMesh.h"
#include "render/raster/CpuBitmapSurface.h"
#include "render/raster/RenderContext.h"

namespace qz {
namespace {

constexpr int kW = bench::kSceneW, kH = bench::kSceneH;

struct GpuScene : bench::GlBenchWorld {
  std::vector<std::unique_ptr<gl::ShapeMesh>> meshes;
  TransformState state;

  GpuScene() : GlBenchWorld(kW, kH) {
    if (!ok) return;
    ok = false;
    std::vector<bench::SceneShape> scene = bench::makeShapeScene();
    for (size_t i = 0; i < scene.size(); ++i) {
      auto mesh = std::make_unique<gl::ShapeMesh>();
      mesh->prepareStyles(1, 0);
      gl::FillRecord* fill = mesh->fillRecordFor(1, false);
      const auto& path = scene[i].path;
      auto tw = [](double v) { return int32_t(std::lround(v * 20)); };
      for (size_t k = 0; k < path.size(); ++k) {
        const bench::SceneVertex& p = path[k];
        const bench::SceneVertex& q = path[(k + 1) % path.size()];
        gl::EdgeRecord e;
        e.x0 = tw(p.x), e.y0 = tw(p.y), e.x1 = tw(q.x), e.y1 = tw(q.y);
        e.cx = q.curve ? tw(q.cx) : (e.x0 + e.x1) / 2;
        e.cy = q.curve ? tw(q.cy) : (e.y0 + e.y1) / 2;
        e.flags = q.curve ? 0 : gl::kEdgeStraight;
        gl::addEdgeToMesh(*mesh, e, fill, nullptr, nullptr, false);
      }
      mesh->triangulateFills();
      auto* paint = new gl::SolidPaint();
      paint->setColor(scene[i].colourWord | (i % 2 ? 0xFF000000u : 0x80000000u));
      mesh->setFillPaint(1, paint);
      meshes.push_back(std::move(mesh));
    }
    TransformState::setIdentity(state, MatrixMode::Float);
    FixedMatrix::setScaleFloat(state.matrix, 1.0f / 20, 1.0f / 20);
    ok = true;
  }
  ~GpuScene() { meshes.clear(); }
  uint32_t frame() {
    SRECT all{0, kW, 0, kH};
    renderer->beginRenderRects(target.get(), &all, 1, 0xFFFFFFFFu);
    for (auto& m : meshes) m->draw(renderer.get(), state, nullptr);
    renderer->endRender();
    return readPixel(kW / 2, kH / 2);
  }
};

struct CpuScene {
  std::vector<FillStyle> fills;
  std::vector<std::vector<EdgeRecord>> edges;
  std::unique_ptr<CpuBitmapSurface> surface = CpuBitmapSurface::create(kW, kH, kPixelPremultiplied32);
  RenderContext ctx;
  CpuScene() {
    std::vector<bench::SceneShape> scene = bench::makeShapeScene();
    fills.resize(scene.size());
    edges.resize(scene.size());
    for (size_t i = 0; i < scene.size(); ++i) {
      uint32_t argb = scene[i].colourWord | (i % 2 ? 0xFF000000u : 0x80000000u), a = argb >> 24;
      auto pm = [a](uint32_t c) { return uint16_t((c * a + 127) / 255); };
      fills[i].color = ColorChannels{pm(argb & 0xff), pm((argb >> 8) & 0xff), pm((argb >> 16) & 0xff), uint16_t(a)};
      auto sub = [](double v) { return int32_t(std::lround(v * 4)); };
      const auto& path = scene[i].path;
      for (size_t k = 0; k < path.size(); ++k) {
        const bench::SceneVertex& p = path[k];
        const bench::SceneVertex& q = path[(k + 1) % path.size()];
        EdgeRecord r;
        r.fill0 = &fills[i];
        r.rule = kRuleNonZero;
        r.x0 = sub(p.x), r.y0 = sub(p.y), r.x1 = sub(q.x), r.y1 = sub(q.y);
        r.straight = q.curve ? 0 : 1;
        r.cx = q.curve ? sub(q.cx) : (r.x0 + r.x1) / 2;
        r.cy = q.curve ? sub(q.cy) : (r.y0 + r.y1) / 2;
        edges[i].push_back(r);
      }
      for (size_t k = 0; k + 1 < edges[i].size(); ++k) edges[i][k].next = &edges[i][k + 1];
    }
  }
  // `skip` leaves one shape out (the check's own test).
  uint32_t frame(int skip = -1) {
    ctx.setTarget(surface.get(), nullptr, 4);
    ctx.reset();
    ctx.compositeOverTarget = false;
    ctx.paintBackground(0xFFFFFF, false);
    for (size_t i = 0; i < edges.size(); ++i)
      if (int(i) != skip) ctx.addEdges(edges[i].data());
    ctx.paint();
    return surface->row32(kH / 2)[kW / 2];
  }
  std::vector<uint32_t> words() const {
    std::vector<uint32_t> out(size_t(kW) * kH);
    for (int32_t y = 0; y < kH; ++y) std::copy_n(surface->row32(y), kW, out.begin() + ptrdiff_t(y) * kW);
    return out;
  }
};

GpuScene& gpuScene() {
  static GpuScene s;
  return s;
}
CpuScene& cpuScene() {
  static CpuScene s;
  return s;
}

// Both pictures of the same frame must agree before either is timed.
bool framesAgree() {
  static int verdict = -1;
  if (verdict >= 0) return verdict == 1;
  GpuScene& g = gpuScene();
  CpuScene& c = cpuScene();
  g.frame();
  c.frame();
  const std::vector<uint32_t> gpu = g.pixels();
  bench::FrameDifference d = bench::compareFrames(gpu, *c.surface, kW, kH);
  std::printf("frames agree: %.2f%% of pixels more than 24 apart (edges); at most %.0f%% of one %d-pixel tile's (at "
              "%d,%d)\n", 100 * d.farShare, 100 * d.worstTileShare, bench::kTile, d.worstTileX, d.worstTileY);
  verdict = d.agrees() ? 1 : 0;
  if (verdict == 1 && std::getenv("QZ_BENCH_CHECK_SKIP")) {
    // The check's own test: shapes left out of the CPU frame in turn (a spread of them), counted where more than a
    // tile's worth of pixels of the frame change without them.
    const std::vector<uint32_t> whole = c.words();
    int tried = 0, inSight = 0, caught = 0;
    for (int skip = 1; skip < bench::kSceneShapes; skip += 37, ++tried) {
      c.frame(skip);
      const bool seen = bench::compareFrames(whole, *c.surface, kW, kH).farShare * kW * kH > bench::kTile * bench::kTile;
      const bool failed = !bench::compareFrames(gpu, *c.surface, kW, kH).agrees();
      inSight += seen;
      caught += seen && failed;
    }
    c.frame();
    std::printf("%d shapes left out in turn, %d of them in sight: the check fails for %d of those\n", tried, inSight,
                caught);
  }
  return verdict == 1;
}

void BM_GpuFrame_10000Shapes(benchmark::State& state) {
  GpuScene& g = gpuScene();
  if (!g.ok) {
    state.SkipWithError("no OpenGL ES context");
    return;
  }
  if (!framesAgree()) {
    state.SkipWithError("the GPU and CPU frames differ");
    return;
  }
  g.frame();  // warm-up: programs linked, meshes flattened and uploaded
  uint64_t draws0 = g.renderer->stats().drawCalls, programs0 = g.renderer->stats().programSwitches,
           blends0 = g.renderer->stats().blendStateChanges;
  int64_t frames = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(g.frame());
    ++frames;
  }
  const gl::RendererStats& s = g.renderer->stats();
  state.counters["draws/frame"] = double(s.drawCalls - draws0) / double(frames);
  state.counters["programs/frame"] = double(s.programSwitches - programs0) / double(frames);
  state.counters["blendChanges/frame"] = double(s.blendStateChanges - blends0) / double(frames);
  state.counters["shapes"] = bench::kSceneShapes;
  state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GpuFrame_10000Shapes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CpuFrame_10000Shapes(benchmark::State& state) {
  CpuScene& c = cpuScene();
  if (gpuScene().ok && !framesAgree()) {
    state.SkipWithError("the GPU and CPU frames differ");
    return;
  }
  c.frame();
  int64_t frames = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(c.frame());
    ++frames;
  }
  state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CpuFrame_10000Shapes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace qz

BENCHMARK_MAIN();

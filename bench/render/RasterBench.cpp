// 10,000 anti-aliased shapes (stars and curved blobs, opaque and
// translucent, solid, linear gradients and repeated smoothed bitmaps)
// filling a 1920x1080 frame: our rasteriser on one thread and
// in 2, 4 and 8 bands, and cairo filling the same paths in the same run.
// Before timing, the two frames are compared: they must agree within the
// anti-aliasing tolerance on average.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "ShapeScene.h"
#include "render/driver/RenderWorkerPool.h"
#include "render/raster/BitmapFill.h"
#include "render/raster/CpuBitmapSurface.h"
#include "render/raster/GradientFill.h"
#include "render/raster/RenderContext.h"

#ifdef QZ_HAVE_CAIRO
#include <cairo.h>
#endif

namespace {

using namespace qz;

constexpr int kW = bench::kSceneW, kH = bench::kSceneH, kShapes = bench::kSceneShapes, kScale = 4;

using Vertex = bench::SceneVertex;
struct Shape {
  std::vector<Vertex> path;
  uint32_t argb;
  bool gradient = false;  // linear, from argb to its inverse colour across the shape
  bool bitmap = false;    // the tile, repeated, a texel r / 8 pixels wide from (cx - r, cy - r)
  double cx = 0, cy = 0, r = 0;
};

// A 16 x 16 opaque tile of four colours with soft edges between them
// (premultiplied ARGB, as both sides read it).
constexpr int kTile = 16;
const std::vector<uint32_t>& tile() {
  static const std::vector<uint32_t> t = [] {
    std::vector<uint32_t> px(kTile * kTile);
    for (int y = 0; y < kTile; y++)
      for (int x = 0; x < kTile; x++)
        px[size_t(y * kTile + x)] = 0xFF000000u | uint32_t(x * 15) << 16 | uint32_t(y * 15) << 8 | uint32_t((x ^ y) * 15);
    return px;
  }();
  return t;
}
const BitmapSource& tileSource() {
  static const BitmapSource s{reinterpret_cast<const uint8_t*>(tile().data()), kTile, kTile, kTile * 4};
  return s;
}

struct Scene {
  std::vector<Shape> shapes;
  std::vector<FillStyle> fills;
  std::vector<std::vector<EdgeRecord>> edges;

  Scene() {
    std::vector<bench::SceneShape> scene = bench::makeShapeScene();
    shapes.resize(kShapes);
    fills.resize(kShapes);
    edges.resize(kShapes);
    for (int i = 0; i < kShapes; i++) {
      Shape& s = shapes[size_t(i)];
      double cx = scene[size_t(i)].cx, cy = scene[size_t(i)].cy, r = scene[size_t(i)].r;
      s.path = std::move(scene[size_t(i)].path);
      s.argb = scene[size_t(i)].colourWord | (i % 2 ? 0xFF000000u : 0x80000000u);
      uint32_t a = s.argb >> 24;
      auto pm = [a](uint32_t c) { return uint16_t((c * a + 127) / 255); };
      FillStyle& f = fills[size_t(i)];
      f.color = ColorChannels{pm(s.argb & 0xff), pm((s.argb >> 8) & 0xff), pm((s.argb >> 16) & 0xff), uint16_t(a)};
      if (i % 5 == 2) {
        s.gradient = true;
        s.cx = cx, s.cy = cy, s.r = r;
        f.kind = FillStyle::Kind::Gradient;
        f.type = 0x10;
        f.recordCount = 2;
        f.ratios[0] = 0, f.ratios[1] = 255;
        f.colors[0] = s.argb;
        f.colors[1] = (s.argb & 0xFF000000u) | (~s.argb & 0xFFFFFFu);
        double k = r / 16384.0, toPixels[6] = {k, 0, 0, k, cx, cy};
        prepareGradientFill(f, toPixels);
      } else if (i % 5 == 4) {
        s.bitmap = true;
        s.cx = cx, s.cy = cy, s.r = r;
        f.kind = FillStyle::Kind::Bitmap;
        f.type = 0x40;  // repeated, smoothed
        const double k = r / 8, toPixels[6] = {k, 0, 0, k, cx - r, cy - r};
        prepareBitmapFill(f, &tileSource(), toPixels, true);
      }
      auto sub = [](double v) { return int32_t(std::lround(v * kScale)); };
      auto& e = edges[size_t(i)];
      for (size_t k = 0; k < s.path.size(); k++) {
        const Vertex& p = s.path[k];
        const Vertex& q = s.path[(k + 1) % s.path.size()];
        EdgeRecord r;
        r.fill0 = &fills[size_t(i)];
        r.rule = kRuleNonZero;
        r.x0 = sub(p.x), r.y0 = sub(p.y), r.x1 = sub(q.x), r.y1 = sub(q.y);
        r.straight = q.curve ? 0 : 1;
        r.cx = q.curve ? sub(q.cx) : (r.x0 + r.x1) / 2;
        r.cy = q.curve ? sub(q.cy) : (r.y0 + r.y1) / 2;
        e.push_back(r);
      }
      for (size_t k = 0; k + 1 < e.size(); k++) e[k].next = &e[k + 1];
    }
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

// One context for every frame, as a stage keeps its own: its buffers stay
// allocated from frame to frame.
void paintOurs(CpuBitmapSurface& target, RenderWorkerPool* pool, int workers) {
  static RenderContext ctx;
  ctx.setTarget(&target, nullptr, kScale);
  ctx.reset();
  ctx.compositeOverTarget = false;
  ctx.workerPool = pool;
  ctx.maxWorkers = workers;
  ctx.paintBackground(0xFFFFFF, false);
  for (auto& e : scene().edges) ctx.addEdges(e.data());
  ctx.paint();
}

#ifdef QZ_HAVE_CAIRO
void paintCairo(cairo_surface_t* surface) {
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  for (const Shape& s : scene().shapes) {
    const Vertex& first = s.path[0];
    cairo_move_to(cr, first.x, first.y);
    Vertex cur = first;
    for (size_t k = 1; k <= s.path.size(); k++) {
      const Vertex& q = s.path[k % s.path.size()];
      if (q.curve) {
        cairo_curve_to(cr, cur.x + 2.0 / 3 * (q.cx - cur.x), cur.y + 2.0 / 3 * (q.cy - cur.y),
                       q.x + 2.0 / 3 * (q.cx - q.x), q.y + 2.0 / 3 * (q.cy - q.y), q.x, q.y);
      } else {
        cairo_line_to(cr, q.x, q.y);
      }
      cur = q;
    }
    cairo_close_path(cr);
    auto rgba = [](uint32_t c, double* v) {
      v[0] = ((c >> 16) & 255) / 255.0, v[1] = ((c >> 8) & 255) / 255.0, v[2] = (c & 255) / 255.0;
      v[3] = (c >> 24) / 255.0;
    };
    double c0[4];
    rgba(s.argb, c0);
    if (s.gradient) {
      // Our ramp runs -r .. +r over entries 0 .. 256, sampled at pixel corners.
      cairo_pattern_t* pat = cairo_pattern_create_linear(s.cx - s.r + 0.5, 0, s.cx + s.r + 0.5, 0);
      double c1[4];
      rgba((s.argb & 0xFF000000u) | (~s.argb & 0xFFFFFFu), c1);
      cairo_pattern_add_color_stop_rgba(pat, 0, c0[0], c0[1], c0[2], c0[3]);
      cairo_pattern_add_color_stop_rgba(pat, 255.0 / 256, c1[0], c1[1], c1[2], c1[3]);
      cairo_set_source(cr, pat);
      cairo_fill(cr);
      cairo_pattern_destroy(pat);
    } else if (s.bitmap) {
      static cairo_surface_t* image = [] {
        cairo_surface_t* im = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kTile, kTile);
        cairo_surface_flush(im);
        uint8_t* d = cairo_image_surface_get_data(im);
        const int stride = cairo_image_surface_get_stride(im);
        for (int y = 0; y < kTile; y++) std::memcpy(d + y * stride, &tile()[size_t(y * kTile)], kTile * 4);
        cairo_surface_mark_dirty(im);
        return im;
      }();
      cairo_pattern_t* pat = cairo_pattern_create_for_surface(image);
      const double k = s.r / 8;
      cairo_matrix_t m;
      cairo_matrix_init(&m, 1 / k, 0, 0, 1 / k, -(s.cx - s.r) / k, -(s.cy - s.r) / k);
      cairo_pattern_set_matrix(pat, &m);
      cairo_pattern_set_extend(pat, CAIRO_EXTEND_REPEAT);
      cairo_pattern_set_filter(pat, CAIRO_FILTER_BILINEAR);
      cairo_set_source(cr, pat);
      cairo_fill(cr);
      cairo_pattern_destroy(pat);
    } else {
      cairo_set_source_rgba(cr, c0[0], c0[1], c0[2], c0[3]);
      cairo_fill(cr);
    }
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
}
#endif

// Mean absolute channel difference between the two frames; aborts the run
// when they do not agree, so no timing is reported for different work.
void checkAgreement() {
  static bool checked = false;
  if (checked) return;
  checked = true;
  auto ours = CpuBitmapSurface::create(kW, kH, kPixelPremultiplied32);
  paintOurs(*ours, nullptr, 0);
#ifdef QZ_HAVE_CAIRO
  cairo_surface_t* cs = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  paintCairo(cs);
  const uint8_t* cp = cairo_image_surface_get_data(cs);
  int cstride = cairo_image_surface_get_stride(cs);
  double sum = 0;
  for (int y = 0; y < kH; y++) {
    const uint8_t* a = ours->pixels() + int64_t(y) * ours->stride();
    const uint8_t* b = cp + int64_t(y) * cstride;
    for (int x = 0; x < kW * 4; x++) sum += std::abs(int(a[x]) - int(b[x]));
  }
  double mean = sum / (double(kW) * kH * 4);
  std::fprintf(stderr, "frames agree: mean channel difference %.3f\n", mean);
  cairo_surface_destroy(cs);
  if (mean > 1.5) {
    std::fprintf(stderr, "our frame and cairo's differ\n");
    std::abort();
  }
#endif
}

void BM_Ours(benchmark::State& state) {
  checkAgreement();
  int bands = int(state.range(0));
  static RenderWorkerPool pool(8);
  auto target = CpuBitmapSurface::create(kW, kH, kPixelPremultiplied32);
  paintOurs(*target, bands > 1 ? &pool : nullptr, bands - 1);  // warm-up
  for (auto _ : state) {
    paintOurs(*target, bands > 1 ? &pool : nullptr, bands - 1);
    benchmark::DoNotOptimize(target->pixels()[int64_t(kH / 2) * target->stride()]);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Ours)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QZ_HAVE_CAIRO
void BM_Cairo(benchmark::State& state) {
  checkAgreement();
  cairo_surface_t* cs = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  paintCairo(cs);  // warm-up
  for (auto _ : state) {
    paintCairo(cs);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(cs)[int64_t(kH / 2) * cairo_image_surface_get_stride(cs)]);
    benchmark::ClobberMemory();
  }
  cairo_surface_destroy(cs);
}
BENCHMARK(BM_Cairo)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();

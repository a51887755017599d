// 10,000 anti-aliased shapes (stars and curved blobs, opaque and
// translucent, solid, linear gradients and repeated smoothed bitmaps)
// filling a 1920x1080 frame: our rasteriser on one thread and
// in 2, 4 and 8 bands, and cairo filling the same paths in the same run.
// Each side's timed frame builds its shapes from their paths: ours prepares
// the fills and edge records, cairo its paths and patterns. Before timing,
// the two frames are compared shape by shape and pixel by pixel
// (FrameAgreement.h); a difference ends the program.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../text/RunTimesReporter.h"
#include "FrameAgreement.h"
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

  Scene() {
    std::vector<bench::SceneShape> scene = bench::makeShapeScene();
    shapes.resize(kShapes);
    for (int i = 0; i < kShapes; i++) {
      Shape& s = shapes[size_t(i)];
      s.cx = scene[size_t(i)].cx, s.cy = scene[size_t(i)].cy, s.r = scene[size_t(i)].r;
      s.path = std::move(scene[size_t(i)].path);
      s.argb = scene[size_t(i)].colourWord | (i % 2 ? 0xFF000000u : 0x80000000u);
      s.gradient = i % 5 == 2;
      s.bitmap = i % 5 == 4;
    }
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

// A shape's pixel box (its path's and control points' bounds, grown by a pixel for anti-aliasing).
bench::PixelBox boxOf(const Shape& s) {
  double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
  for (const Vertex& v : s.path) {
    x0 = std::min({x0, v.x, v.curve ? v.cx : v.x}), x1 = std::max({x1, v.x, v.curve ? v.cx : v.x});
    y0 = std::min({y0, v.y, v.curve ? v.cy : v.y}), y1 = std::max({y1, v.y, v.curve ? v.cy : v.y});
  }
  return {int(std::floor(x0)) - 1, int(std::floor(y0)) - 1, int(std::ceil(x1)) + 1, int(std::ceil(y1)) + 1};
}

// Our side of a frame: each shape's fill prepared and its edge records built from its path, as cairo builds its
// paths and patterns, into storage kept from frame to frame as a stage keeps its own.
struct OurFrame {
  std::vector<FillStyle> fills;
  std::vector<EdgeRecord> edges;
  std::vector<size_t> firsts;  ///< Each shape's first edge.

  void build(const std::vector<Shape>& shapes) {
    fills.resize(shapes.size());
    edges.clear();
    firsts.clear();
    for (size_t i = 0; i < shapes.size(); i++) {
      const Shape& s = shapes[i];
      const uint32_t a = s.argb >> 24;
      auto pm = [a](uint32_t c) { return uint16_t((c * a + 127) / 255); };
      FillStyle& f = fills[i];
      f = FillStyle{};
      f.color = ColorChannels{pm(s.argb & 0xff), pm((s.argb >> 8) & 0xff), pm((s.argb >> 16) & 0xff), uint16_t(a)};
      if (s.gradient) {
        f.kind = FillStyle::Kind::Gradient;
        f.type = 0x10;
        f.recordCount = 2;
        f.ratios[0] = 0, f.ratios[1] = 255;
        f.colors[0] = s.argb;
        f.colors[1] = (s.argb & 0xFF000000u) | (~s.argb & 0xFFFFFFu);
        const double k = s.r / 16384.0, toPixels[6] = {k, 0, 0, k, s.cx, s.cy};
        prepareGradientFill(f, toPixels);
      } else if (s.bitmap) {
        f.kind = FillStyle::Kind::Bitmap;
        f.type = 0x40;  // repeated, smoothed
        const double k = s.r / 8, toPixels[6] = {k, 0, 0, k, s.cx - s.r, s.cy - s.r};
        prepareBitmapFill(f, &tileSource(), toPixels, true);
      }
      auto sub = [](double v) { return int32_t(std::lround(v * kScale)); };
      firsts.push_back(edges.size());
      for (size_t k = 0; k < s.path.size(); k++) {
        const Vertex& p = s.path[k];
        const Vertex& q = s.path[(k + 1) % s.path.size()];
        EdgeRecord r;
        r.fill0 = &f;
        r.rule = kRuleNonZero;
        r.x0 = sub(p.x), r.y0 = sub(p.y), r.x1 = sub(q.x), r.y1 = sub(q.y);
        r.straight = q.curve ? 0 : 1;
        r.cx = q.curve ? sub(q.cx) : (r.x0 + r.x1) / 2;
        r.cy = q.curve ? sub(q.cy) : (r.y0 + r.y1) / 2;
        edges.push_back(r);
      }
    }
    // Chained once every record has its place.
    for (size_t i = 0; i < firsts.size(); i++) {
      const size_t end = i + 1 < firsts.size() ? firsts[i + 1] : edges.size();
      for (size_t k = firsts[i]; k + 1 < end; k++) edges[k].next = &edges[k + 1];
    }
  }
};

// One context for every frame, as a stage keeps its own: its buffers stay
// allocated from frame to frame. `skip` leaves one shape out (the check's own test).
// `variant` (the frame hashes below) sets the render scale, linear light and compositing over the target without a
// background.
struct Variant {
  int scale = kScale;
  bool linear = false, composite = false;
};
void paintOurs(CpuBitmapSurface& target, RenderWorkerPool* pool, int workers, int skip = -1, Variant variant = {}) {
  static RenderContext ctx;
  static OurFrame frame;
  frame.build(scene().shapes);
  ctx.setTarget(&target, nullptr, variant.scale);
  ctx.reset();
  ctx.compositeOverTarget = variant.composite;
  ctx.linearLight = variant.linear;
  ctx.workerPool = pool;
  ctx.maxWorkers = workers;
  if (!variant.composite) ctx.paintBackground(0xFFFFFF, false);
  for (size_t i = 0; i < frame.firsts.size(); i++)
    if (int(i) != skip) ctx.addEdges(&frame.edges[frame.firsts[i]]);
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

// Each shape's box and the frame's pixels compared (FrameAgreement.h); a disagreement ends the program before
// anything is timed. With QZ_BENCH_CHECK_SKIP set, the check is also run with single shapes left out of our frame.
bool framesAgree() {
#ifdef QZ_HAVE_CAIRO
  std::vector<bench::PixelBox> boxes;
  for (const Shape& s : scene().shapes) boxes.push_back(boxOf(s));
  cairo_surface_t* cs = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  paintCairo(cs);
  const uint8_t* cp = cairo_image_surface_get_data(cs);
  const int cstride = cairo_image_surface_get_stride(cs);
  auto ours = CpuBitmapSurface::create(kW, kH, kPixelPremultiplied32);
  paintOurs(*ours, nullptr, 0);
  bool ok = bench::reportAgreement(
      "10,000 shapes", bench::compareFrames(ours->pixels(), ours->stride(), cp, cstride, kW, kH, boxes));
  if (ok && std::getenv("QZ_BENCH_CHECK_SKIP")) {
    // The check's own test: shapes left out of our frame in turn (a spread of them; every one would take long),
    // counted where more than kBoxPixels of the shape's pixels are in sight (our frame with and without it).
    auto whole = CpuBitmapSurface::create(kW, kH, kPixelPremultiplied32);
    paintOurs(*whole, nullptr, 0);
    int caught = 0, inSight = 0, tried = 0;
    for (int skip = 1; skip < kShapes; skip += 37) {
      paintOurs(*ours, nullptr, 0, skip);
      tried++;
      const bool seen = bench::compareFrames(whole->pixels(), whole->stride(), ours->pixels(), ours->stride(), kW, kH,
                                             {boxes[size_t(skip)]})
                            .worstBoxCount > bench::kBoxPixels;
      const bool failed =
          !bench::agrees(bench::compareFrames(ours->pixels(), ours->stride(), cp, cstride, kW, kH, boxes));
      inSight += seen;
      caught += seen && failed;
    }
    std::fprintf(stderr, "%d shapes left out in turn, %d of them in sight: the check fails for %d of those\n", tried,
                 inSight, caught);
  }
  cairo_surface_destroy(cs);
  return ok;
#else
  return true;
#endif
}

void BM_Ours(benchmark::State& state) {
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

// With QZ_BENCH_HASH set: the hashes of our frames at render scales 1, 2, 4, 8 and 16, with and without linear
// light and compositing (over a translucent pattern), in one band and four, so that two libraries' pictures can be
// compared byte for byte; nothing is timed.
void printFrameHashes() {
  RenderWorkerPool pool(3);
  auto target = CpuBitmapSurface::create(kW, kH, kPixelPremultiplied32);
  for (int scale : {1, 2, 4, 8, 16})
    for (bool linear : {false, true})
      for (bool composite : {false, true})
        for (int bands : {1, 4}) {
          if (composite) bench::fillPattern(target->pixels(), target->stride(), kW, kH);
          paintOurs(*target, bands > 1 ? &pool : nullptr, bands - 1, -1, Variant{scale, linear, composite});
          std::printf("10,000 shapes, scale %d, linear %d, composite %d, %d band(s): %016llx\n", scale, linear,
                      composite, bands,
                      static_cast<unsigned long long>(bench::frameHash(target->pixels(), target->stride(), kW, kH)));
        }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (std::getenv("QZ_BENCH_HASH")) {
    printFrameHashes();
    return 0;
  }
  if (!framesAgree()) return 1;
  qz::bench::RunTimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double cairo = reporter.time("BM_Cairo"), cairoCpu = reporter.cpuTime("BM_Cairo");
  if (cairo > 0)
    for (const char* bands : {"1", "2", "4", "8"})
      if (const double ours = reporter.time(std::string("BM_Ours/") + bands + "/"); ours > 0)
        std::printf("ours in %s band(s) / cairo: %.2f (CPU time %.2f)\n", bands, ours / cairo,
                    reporter.cpuTime(std::string("BM_Ours/") + bands + "/") / cairoCpu);
  benchmark::Shutdown();
  return 0;
}

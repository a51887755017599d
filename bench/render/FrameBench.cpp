// Two frames of 1920x1080 through the stage's frame driver, against cairo
// doing the same work in the same run:
// - dirty: 10,000 anti-aliased shapes, of which a 1% area changes each
//   frame; we repaint and present only the dirty rectangle, cairo repaints
//   the same rectangle (clipped, the same shapes that touch it);
// - text: 100 lines of 200 glyph outlines (quadratic curves with holes),
//   one fill per line as a glyph run is filed, on one band.
// Each side's timed frame builds what it fills from the outlines: ours the
// edge records of the items it paints, cairo their paths. Before timing, the
// frames are compared outline by outline and pixel by pixel
// (FrameAgreement.h), and our dirty repaint must equal our whole repaint
// exactly; a difference ends the program.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../text/RunTimesReporter.h"
#include "FrameAgreement.h"
#include "render/driver/DisplayContext.h"
#include "render/driver/PlayerStage.h"
#include "render/driver/RectOps.h"
#include "render/driver/RenderWorkerPool.h"
#include "render/raster/CpuBitmapSurface.h"
#include "render/raster/RenderContext.h"

#ifdef QZ_HAVE_CAIRO
#include <cairo.h>
#endif

namespace {

using namespace qz;

constexpr int kW = 1920, kH = 1080, kShapes = 10000, kScale = 4;

struct Vertex {
  double x, y;
  bool curve;
  double cx, cy;
};
// One filed item: closed contours in pixels, one colour.
struct Item {
  std::vector<std::vector<Vertex>> contours;
  uint32_t argb;
  FillStyle fill;
  std::vector<EdgeRecord> edges;  ///< Built by each frame that paints the item; the storage is kept.
  uint8_t rule = kRuleNonZero;
  SRECT bounds;  // sub-pixels
};

// The item's edge records from its outlines, as a frame that paints it builds them.
void buildEdges(Item& it) {
  auto sub = [](double v) { return int32_t(std::lround(v * kScale)); };
  it.edges.clear();
  for (const auto& c : it.contours) {
    for (size_t k = 0; k < c.size(); k++) {
      const Vertex& p = c[k];
      const Vertex& q = c[(k + 1) % c.size()];
      EdgeRecord r;
      r.fill0 = &it.fill;
      r.rule = it.rule;
      r.x0 = sub(p.x), r.y0 = sub(p.y), r.x1 = sub(q.x), r.y1 = sub(q.y);
      r.straight = q.curve ? 0 : 1;
      r.cx = q.curve ? sub(q.cx) : (r.x0 + r.x1) / 2;
      r.cy = q.curve ? sub(q.cy) : (r.y0 + r.y1) / 2;
      it.edges.push_back(r);
    }
  }
  for (size_t k = 0; k + 1 < it.edges.size(); k++) it.edges[k].next = &it.edges[k + 1];
}

void finish(Item& it, uint8_t rule) {
  uint32_t a = it.argb >> 24;
  auto pm = [a](uint32_t c) { return uint16_t((c * a + 127) / 255); };
  it.fill.color = ColorChannels{pm(it.argb & 0xff), pm((it.argb >> 8) & 0xff), pm((it.argb >> 16) & 0xff), uint16_t(a)};
  auto sub = [](double v) { return int32_t(std::lround(v * kScale)); };
  // Both sides fill the same outlines: the vertices as the sub-pixel grid holds them.
  for (auto& c : it.contours)
    for (Vertex& v : c) {
      v.x = sub(v.x) / double(kScale), v.y = sub(v.y) / double(kScale);
      v.cx = sub(v.cx) / double(kScale), v.cy = sub(v.cy) / double(kScale);
    }
  it.rule = rule;
  it.bounds = emptyRect();
  for (const auto& c : it.contours)
    for (const Vertex& v : c) {
      rect::includePoint(it.bounds, sub(v.x), sub(v.y));
      if (v.curve) rect::includePoint(it.bounds, sub(v.cx), sub(v.cy));
    }
}

std::vector<Item> shapes() {
  std::vector<Item> out(kShapes);
  std::mt19937 rng(2024);
  std::uniform_real_distribution<double> ux(-30, kW + 30), uy(-30, kH + 30), ur(4, 40), ua(0, 6.28);
  for (int i = 0; i < kShapes; i++) {
    Item& s = out[size_t(i)];
    double cx = ux(rng), cy = uy(rng), r = ur(rng), turn = ua(rng);
    int points = 3 + i % 5;
    bool blob = i % 3 == 0;
    std::vector<Vertex> path;
    for (int k = 0; k < points * 2; k++) {
      double ang = turn + M_PI * k / points, rr = (k & 1) ? r * 0.5 : r;
      Vertex v{cx + rr * std::cos(ang), cy + rr * std::sin(ang), false, 0, 0};
      if (blob) {
        if (k & 1) continue;
        double am = ang - M_PI / points;
        v.curve = true;
        v.cx = cx + r * 1.3 * std::cos(am);
        v.cy = cy + r * 1.3 * std::sin(am);
      }
      path.push_back(v);
    }
    s.contours.push_back(path);
    s.argb = uint32_t(rng()) | (i % 2 ? 0xFF000000u : 0x80000000u);
    finish(s, kRuleNonZero);
  }
  return out;
}

// A glyph: an outer rounded box of curves with a hole (even-odd), sizes
// and shapes varied by the character.
void addGlyph(std::vector<std::vector<Vertex>>& contours, double x, double y, int ch) {
  const double w = 5 + ch % 4, h = 8 + ch % 3, r = 1.5;
  auto rounded = [](double x0, double y0, double x1, double y1, double r) {
    return std::vector<Vertex>{{x0 + r, y0, false, 0, 0}, {x1 - r, y0, false, 0, 0}, {x1, y0 + r, true, x1, y0},
                               {x1, y1 - r, false, 0, 0}, {x1 - r, y1, true, x1, y1}, {x0 + r, y1, false, 0, 0},
                               {x0, y1 - r, true, x0, y1}, {x0, y0 + r, false, 0, 0}, {x0 + r, y0, true, x0, y0}};
  };
  contours.push_back(rounded(x, y - h, x + w, y, r));
  if (ch % 2) contours.push_back(rounded(x + 1.6, y - h + 1.6, x + w - 1.6, y - 1.6, 0.8));
}

std::vector<Item> textLines() {
  std::vector<Item> lines(100);
  std::mt19937 rng(7);
  for (int l = 0; l < 100; l++) {
    Item& it = lines[size_t(l)];
    it.argb = 0xFF101010 | (uint32_t(l * 37) & 0x7F) << 16;
    double y = 12.3 + l * 10.75;
    for (int g = 0; g < 200; g++) addGlyph(it.contours, 2.25 + g * 9.6, y, int(rng() % 97));
    finish(it, kRuleEvenOdd);
  }
  return lines;
}

// The stage's tree: filed items, culled by the dirty rectangles.
class ItemTree : public StageTree {
 public:
  explicit ItemTree(std::vector<Item>& items) : items_(items) {}
  void update(PlayerStage&, const TransformState&) override {}
  void paint(PlayerStage&, RenderContext& ctx, const TransformState&) override {
    for (Item& it : items_)
      if (ctx.intersectsDirtyRects(it.bounds)) {
        buildEdges(it);
        ctx.addEdges(it.edges.data());
      }
  }

 private:
  std::vector<Item>& items_;
};

struct StageFrame {
  explicit StageFrame(std::vector<Item>& items, int bands)
      : tree(items), pixels(size_t(kW) * kH), pool(8) {
    stage.setTree(&tree);
    context = std::make_unique<DisplayContext>(
        &stage, std::make_unique<BufferStageView>(PresentBuffer{pixels.data(), kW, kH, kW}));
    stage.updateViewMatrix(SRECT{0, kW * 20, 0, kH * 20}, SRECT{0, kW, 0, kH}, 2, 0);
    stage.renderContext().workerPool = bands > 1 ? &pool : nullptr;
    stage.renderContext().maxWorkers = bands - 1;
    context->renderFrame();
  }
  // Marks a 1% area (192 x 108 pixels) dirty at step i and renders.
  void dirtyFrame(int i) {
    const int32_t x = (i * 331) % (kW - 192), y = (i * 127) % (kH - 108);
    stage.invalidateRect(SRECT{x * kScale, (x + 192) * kScale, y * kScale, (y + 108) * kScale});
    context->renderFrame();
  }
  ItemTree tree;
  PlayerStage stage;
  std::vector<uint32_t> pixels;
  RenderWorkerPool pool;
  std::unique_ptr<DisplayContext> context;
};

// The dirty rectangle a stage frame paints for step i, grown as the stage grows it.
SRECT dirtyPixels(int i) {
  const int32_t x = (i * 331) % (kW - 192), y = (i * 127) % (kH - 108);
  return SRECT{x - 2, x + 192 + 2, y - 2, y + 108 + 2};
}

std::vector<Item>& sceneShapes() {
  static std::vector<Item> s = shapes();
  return s;
}
std::vector<Item>& sceneText() {
  static std::vector<Item> t = textLines();
  return t;
}

// `scale`, `linear` and `composite` (the frame hashes below): the render scale, linear light, and compositing over
// the target without a background.
void paintOursWhole(std::vector<Item>& items, CpuBitmapSurface& target, int bands, int scale = kScale,
                    bool linear = false, bool composite = false) {
  static RenderWorkerPool pool(8);
  // One context for every frame, as a stage keeps its own.
  static RenderContext ctx;
  ctx.setTarget(&target, nullptr, scale);
  ctx.reset();
  ctx.compositeOverTarget = composite;
  ctx.linearLight = linear;
  ctx.workerPool = bands > 1 ? &pool : nullptr;
  ctx.maxWorkers = bands - 1;
  if (!composite) ctx.paintBackground(0xFFFFFF, false);
  for (Item& it : items) {
    buildEdges(it);
    ctx.addEdges(it.edges.data());
  }
  ctx.paint();
}

#ifdef QZ_HAVE_CAIRO
void cairoPath(cairo_t* cr, const Item& it) {
  for (const auto& c : it.contours) {
    cairo_move_to(cr, c[0].x, c[0].y);
    Vertex cur = c[0];
    for (size_t k = 1; k <= c.size(); k++) {
      const Vertex& q = c[k % c.size()];
      if (q.curve) {
        cairo_curve_to(cr, cur.x + 2.0 / 3 * (q.cx - cur.x), cur.y + 2.0 / 3 * (q.cy - cur.y),
                       q.x + 2.0 / 3 * (q.cx - q.x), q.y + 2.0 / 3 * (q.cy - q.y), q.x, q.y);
      } else {
        cairo_line_to(cr, q.x, q.y);
      }
      cur = q;
    }
    cairo_close_path(cr);
  }
}

// Cairo paints the items that touch `clip` (pixels; null: everything).
void paintCairo(cairo_surface_t* surface, const std::vector<Item>& items, const SRECT* clip, bool evenOdd) {
  cairo_t* cr = cairo_create(surface);
  cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  SRECT sub = emptyRect();
  if (clip) {
    cairo_rectangle(cr, clip->xmin, clip->ymin, clip->xmax - clip->xmin, clip->ymax - clip->ymin);
    cairo_clip(cr);
    sub = *clip;
    rect::multiplyByFactor(sub, kScale);
  }
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  for (const Item& it : items) {
    if (clip && !rect::touches(sub, it.bounds)) continue;
    cairoPath(cr, it);
    uint32_t c = it.argb;
    cairo_set_source_rgba(cr, ((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0, (c & 255) / 255.0,
                          (c >> 24) / 255.0);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
}

#endif

// Each outline's box (a pixel wider for anti-aliasing).
std::vector<bench::PixelBox> outlineBoxes(const std::vector<Item>& items) {
  std::vector<bench::PixelBox> out;
  for (const Item& it : items)
    for (const auto& c : it.contours) {
      double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
      for (const Vertex& v : c) {
        x0 = std::min(x0, v.x), x1 = std::max(x1, v.x), y0 = std::min(y0, v.y), y1 = std::max(y1, v.y);
        if (v.curve)
          x0 = std::min(x0, v.cx), x1 = std::max(x1, v.cx), y0 = std::min(y0, v.cy), y1 = std::max(y1, v.cy);
      }
      out.push_back({int(std::floor(x0)) - 1, int(std::floor(y0)) - 1, int(std::ceil(x1)) + 1, int(std::ceil(y1)) + 1});
    }
  return out;
}

bool framesAgree() {
  // Our dirty repaints equal a whole repaint.
  StageFrame live(sceneShapes(), 1);
  for (int i = 1; i <= 3; i++) live.dirtyFrame(i);
  auto whole = CpuBitmapSurface::create(kW, kH, kPixelPremultiplied32);
  paintOursWhole(sceneShapes(), *whole, 1);
  for (int y = 0; y < kH; y++)
    for (int x = 0; x < kW; x++)
      if (live.pixels[size_t(y) * kW + x] != whole->row32(y)[x]) {
        std::fprintf(stderr, "a dirty repaint differs from the whole frame at %d,%d; nothing timed\n", x, y);
        return false;
      }
#ifdef QZ_HAVE_CAIRO
  struct Check {
    std::vector<Item>* items;
    bool evenOdd;
    const char* name;
  };
  for (Check c : {Check{&sceneShapes(), false, "shapes"}, Check{&sceneText(), true, "text"}}) {
    auto ours = CpuBitmapSurface::create(kW, kH, kPixelPremultiplied32);
    paintOursWhole(*c.items, *ours, 1);
    cairo_surface_t* cs = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
    paintCairo(cs, *c.items, nullptr, c.evenOdd);
    const bool ok = bench::reportAgreement(
        c.name, bench::compareFrames(ours->pixels(), ours->stride(), cairo_image_surface_get_data(cs),
                                     cairo_image_surface_get_stride(cs), kW, kH, outlineBoxes(*c.items)));
    cairo_surface_destroy(cs);
    if (!ok) return false;
  }
#endif
  return true;
}

void BM_DirtyOurs(benchmark::State& state) {
  StageFrame f(sceneShapes(), int(state.range(0)));
  int i = 0;
  f.dirtyFrame(i++);  // warm-up
  for (auto _ : state) {
    f.dirtyFrame(i++);
    benchmark::DoNotOptimize(f.pixels[size_t(kH / 2) * kW]);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DirtyOurs)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_TextOurs(benchmark::State& state) {
  auto target = CpuBitmapSurface::create(kW, kH, kPixelPremultiplied32);
  paintOursWhole(sceneText(), *target, int(state.range(0)));
  for (auto _ : state) {
    paintOursWhole(sceneText(), *target, int(state.range(0)));
    benchmark::DoNotOptimize(target->pixels()[int64_t(kH / 2) * target->stride()]);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_TextOurs)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QZ_HAVE_CAIRO
void BM_DirtyCairo(benchmark::State& state) {
  cairo_surface_t* cs = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  paintCairo(cs, sceneShapes(), nullptr, false);
  int i = 0;
  SRECT r = dirtyPixels(i++);
  paintCairo(cs, sceneShapes(), &r, false);  // warm-up
  for (auto _ : state) {
    SRECT d = dirtyPixels(i++);
    paintCairo(cs, sceneShapes(), &d, false);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(cs)[int64_t(kH / 2) * cairo_image_surface_get_stride(cs)]);
    benchmark::ClobberMemory();
  }
  cairo_surface_destroy(cs);
}
BENCHMARK(BM_DirtyCairo)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_TextCairo(benchmark::State& state) {
  cairo_surface_t* cs = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  paintCairo(cs, sceneText(), nullptr, true);
  for (auto _ : state) {
    paintCairo(cs, sceneText(), nullptr, true);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(cs)[int64_t(kH / 2) * cairo_image_surface_get_stride(cs)]);
    benchmark::ClobberMemory();
  }
  cairo_surface_destroy(cs);
}
BENCHMARK(BM_TextCairo)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// With QZ_BENCH_HASH set: the hashes of our frames of both scenes at render scales 1, 2, 4, 8 and 16, with and
// without linear light and compositing (over a translucent pattern), in one band and four, and of six dirty
// repaints in one band and four, so that two libraries' pictures can be compared byte for byte; nothing is timed.
void printFrameHashes() {
  auto target = CpuBitmapSurface::create(kW, kH, kPixelPremultiplied32);
  struct Scene {
    std::vector<Item>* items;
    const char* name;
  };
  for (Scene c : {Scene{&sceneShapes(), "shapes"}, Scene{&sceneText(), "text"}})
    for (int scale : {1, 2, 4, 8, 16})
      for (bool linear : {false, true})
        for (bool composite : {false, true})
          for (int bands : {1, 4}) {
            if (composite) bench::fillPattern(target->pixels(), target->stride(), kW, kH);
            paintOursWhole(*c.items, *target, bands, scale, linear, composite);
            std::printf("%s, scale %d, linear %d, composite %d, %d band(s): %016llx\n", c.name, scale, linear,
                        composite, bands,
                        static_cast<unsigned long long>(bench::frameHash(target->pixels(), target->stride(), kW, kH)));
          }
  for (int bands : {1, 4}) {
    StageFrame live(sceneShapes(), bands);
    for (int i = 1; i <= 6; i++) {
      live.dirtyFrame(i);
      std::printf("dirty repaint %d, %d band(s): %016llx\n", i, bands,
                  static_cast<unsigned long long>(bench::frameHash(
                      reinterpret_cast<const uint8_t*>(live.pixels.data()), kW * 4, kW, kH)));
    }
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
  struct Pair {
    const char *name, *ours, *cairo;
  };
  for (Pair p : {Pair{"1% dirty frame, 1 band", "BM_DirtyOurs/1/", "BM_DirtyCairo"},
                 Pair{"text frame, 1 band", "BM_TextOurs/1/", "BM_TextCairo"}}) {
    const double ours = reporter.time(p.ours), cairo = reporter.time(p.cairo);
    if (ours > 0 && cairo > 0)
      std::printf("%s: ours / cairo %.2f (CPU time %.2f)\n", p.name, ours / cairo,
                  reporter.cpuTime(p.ours) / reporter.cpuTime(p.cairo));
  }
  benchmark::Shutdown();
  return 0;
}

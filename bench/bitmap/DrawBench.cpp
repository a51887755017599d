// BitmapData.draw of a sprite holding 200 shapes (curved quadrilaterals of
// ten sizes and colours, half of them translucent) into a 1024x1024
// transparent bitmap at the default quality (four sub-pixels a pixel).
// BM_DrawSprite: the display subtree drawn through drawSubtree (edges built
//   for the draw's matrix, painted in row bands shared with the render
//   workers, released), the bitmap cleared first. Its CPU column counts the
//   calling thread only; compare wall times. Pinned to one core (taskset),
//   the process has no render workers: one thread against cairo's one;
//   bench/run_all.py times the scaling with more cores apart.
// BM_CairoPeer (when Debian's libcairo2-dev is installed): cairo fills the
//   same outlines (quadratics raised to cubics) into a cleared ARGB32 image
//   of the same size. The two pictures are checked to agree before timing.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "display/list/DisplayList.h"
#include "display/render/NodeBitmapDraw.h"
#include "memory/gc/GC.h"
#include "render/bitmap/BitmapDraw.h"
#include "support/swf/SwfBuilder.h"

#if QZ_HAVE_CAIRO
#include <cairo.h>
#endif

namespace {

constexpr int32_t kSide = 1024, kShapes = 200;

struct Blob {
  int32_t w, h;  // twips
  qz::swf::Rgba colour;
};

Blob blobOf(int k) {
  return Blob{1500 + 400 * k, 1000 + 300 * k,
              {uint8_t(25 * k), uint8_t(255 - 20 * k), 120, uint8_t(k % 2 ? 255 : 160)}};
}

struct Placement {
  int k;
  int32_t x, y;  // twips
};

std::vector<Placement> placements() {
  std::vector<Placement> out;
  std::mt19937 rng(20261218);
  std::uniform_int_distribution<int32_t> at(-1000, kSide * 20 - 2000);
  for (int i = 0; i < kShapes; ++i) out.push_back({i % 10, at(rng), at(rng)});
  return out;
}

struct Scene {
  Scene() : gc(nullptr), enter(&gc), list(&gc, &link) {
    qz::test::SwfBuilder swf(10);
    for (int k = 0; k < 10; ++k) {
      Blob b = blobOf(k);
      qz::swf::Shape s;
      s.fills.push_back(qz::swf::FillStyle::solid(b.colour));
      s.moveTo(0, 0).styles(1u, std::nullopt, std::nullopt).lineBy(b.w, 0).curveBy(b.w / 3, b.h / 2, -b.w / 3, b.h / 2)
          .lineBy(-b.w, 0).lineBy(0, -b.h);
      swf.tags.defineShape(uint16_t(k + 1), s, 3);
    }
    qz::swf::TagStream sprite;
    int depth = 1;
    for (const Placement& p : placements())
      sprite.placeObject2({.depth = uint16_t(depth++), .characterId = uint16_t(p.k + 1),
                           .matrix = qz::swf::Matrix::translate(p.x, p.y)});
    sprite.showFrame();
    swf.tags.defineSprite(20, 1, sprite);
    swf.tags.placeObject2({.depth = 1, .characterId = 20});
    swf.tags.showFrame();
    image = swf.bytes();
    movie = std::make_unique<qz::NodeTimeline>(&link, &list);
    movie->openImage(image.data(), int32_t(image.size()));
    movie->gotoFrame(0, false);
    spriteNode = movie->node()->childAtDepth(1);
    if (!spriteNode) std::abort();
    bitmap.reset(qz::bitmap::BitmapDataCore::createBlank(kSide, kSide, true, 0, 13));
  }

  void draw() {
    bitmap->surface()->fillRect(nullptr, 0);
    auto subtree = qz::drawableSubtree(spriteNode);
    if (!qz::bitmap::drawSubtree(bitmap.get(), *subtree, nullptr, nullptr, nullptr, nullptr, false, nullptr).ok())
      std::abort();
  }

  qz::test::TestPlayerLink link;
  qz::GC gc;
  qz::GCEnterScope enter;
  qz::DisplayList list;
  std::vector<uint8_t> image;
  std::unique_ptr<qz::NodeTimeline> movie;
  qz::DisplayNode* spriteNode = nullptr;
  qz::bitmap::CoreRef bitmap;
};

Scene& scene() {
  static Scene s;
  return s;
}

#if QZ_HAVE_CAIRO
struct CairoPeer {
  CairoPeer() {
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
    cr = cairo_create(surface);
  }
  ~CairoPeer() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  void draw(const std::vector<Placement>& shapes) {
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    for (const Placement& p : shapes) {
      Blob b = blobOf(p.k);
      const double x = p.x / 20.0, y = p.y / 20.0, w = b.w / 20.0, h = b.h / 20.0;
      // The quadratic from (x + w, y) through (x + 4w/3, y + h/2) to (x + w, y + h), as a cubic.
      const double cx = x + w + w / 3, cy = y + h / 2;
      cairo_move_to(cr, x, y);
      cairo_line_to(cr, x + w, y);
      cairo_curve_to(cr, x + w + 2.0 / 3 * (cx - (x + w)), y + 2.0 / 3 * (cy - y), x + w + 2.0 / 3 * (cx - (x + w)),
                     y + h + 2.0 / 3 * (cy - (y + h)), x + w, y + h);
      cairo_line_to(cr, x, y + h);
      cairo_close_path(cr);
      cairo_set_source_rgba(cr, b.colour.r / 255.0, b.colour.g / 255.0, b.colour.b / 255.0, b.colour.a / 255.0);
      cairo_fill(cr);
    }
    cairo_surface_flush(surface);
  }
  uint32_t pixel(int32_t x, int32_t y) const {
    const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface) +
                                                        size_t(y) * size_t(cairo_image_surface_get_stride(surface)));
    return row[x];
  }
  cairo_surface_t* surface;
  cairo_t* cr;
};

CairoPeer& peer() {
  static CairoPeer p;
  return p;
}
#endif

// The two pictures agree (mean channel difference below 0.5; where
// anti-aliased edges of overlapping shapes meet, a channel may differ by up
// to half the range in at most 0.1% of the pixels), or the run stops.
void checkAgreement() {
  static bool checked = false;
  if (checked) return;
  checked = true;
  Scene& s = scene();
  s.draw();
#if QZ_HAVE_CAIRO
  peer().draw(placements());
  double sum = 0, worst = 0;
  int64_t far = 0;
  for (int32_t y = 0; y < kSide; y++)
    for (int32_t x = 0; x < kSide; x++) {
      uint32_t a = s.bitmap->row(y)[x], b = peer().pixel(x, y);
      double most = 0;
      for (int sh = 0; sh < 32; sh += 8) {
        double d = std::fabs(double((a >> sh) & 255) - double((b >> sh) & 255));
        sum += d;
        most = std::max(most, d);
      }
      worst = std::max(worst, most);
      far += most > 32;
    }
  double mean = sum / (double(kSide) * kSide * 4);
  std::fprintf(stderr, "draw against cairo: mean channel difference %.3f, worst %.0f, %lld pixels off by more than 32\n",
               mean, worst, static_cast<long long>(far));
  if (mean >= 0.5 || worst > 128 || far > int64_t(kSide) * kSide / 1000) std::abort();
#endif
}

void BM_DrawSprite(benchmark::State& state) {
  checkAgreement();
  Scene& s = scene();
  for (auto _ : state) {
    s.draw();
    benchmark::DoNotOptimize(s.bitmap->row(kSide / 2)[kSide / 2]);
  }
}
BENCHMARK(BM_DrawSprite)->Unit(benchmark::kMillisecond);

#if QZ_HAVE_CAIRO
void BM_CairoPeer(benchmark::State& state) {
  checkAgreement();
  const std::vector<Placement> shapes = placements();
  for (auto _ : state) {
    peer().draw(shapes);
    benchmark::DoNotOptimize(peer().pixel(kSide / 2, kSide / 2));
  }
}
BENCHMARK(BM_CairoPeer)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();

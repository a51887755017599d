// Hit testing 10,000 points.
// BM_ShapePoints: one curved shape of 240 edges (three star contours, even-odd),
//   each point through the shape test; the peer asks cairo's in-fill test of
//   the same path (quadratics raised to cubics) the same points. The answers
//   are checked to agree (points within two twips of the outline aside) before timing.
// BM_TargetSearch: the interactive target under each point in a scene of
//   1,000 sprites, each holding two shapes (a square and the star).
// BM_TargetSearchFullWalk: the same targets by the plain walk over every
//   node, the search's peer; both name the same target for every point
//   before timing.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "display/list/DisplayNode.h"
#include "display/render/HitTest.h"
#include "memory/gc/GC.h"
#include "support/swf/SwfBuilder.h"

#if QZ_HAVE_CAIRO
#include <cairo.h>
#endif

namespace {

constexpr int kPoints = 10000;

struct Edge {
  double sx, sy, cx, cy, ax, ay;
};

// Three overlapping stars of 80 curved edges each, around (2000, 2000).
qz::swf::Shape starShape(std::vector<Edge>* edges) {
  qz::swf::Shape s;
  s.fills = {qz::swf::FillStyle{.color = {255, 0, 0, 255}}};
  for (int k = 0; k < 3; ++k) {
    double cx0 = 1600 + 400 * k, cy0 = 2000;
    constexpr int kEdges = 80;
    auto vertex = [&](int i) {
      double a = 2 * M_PI * i / kEdges;
      double r = (i % 2) ? 700 : 1600;
      return std::pair<int32_t, int32_t>{int32_t(std::lround(cx0 + r * std::cos(a))), int32_t(std::lround(cy0 + r * std::sin(a)))};
    };
    auto [x0, y0] = vertex(0);
    s.moveTo(x0, y0).styles(std::nullopt, 1u, std::nullopt);
    int32_t px = x0, py = y0;
    for (int i = 1; i <= kEdges; ++i) {
      auto [x, y] = vertex(i % kEdges);
      double a = 2 * M_PI * (i - 0.5) / kEdges;
      int32_t qx = int32_t(std::lround(cx0 + 1300 * std::cos(a))), qy = int32_t(std::lround(cy0 + 1300 * std::sin(a)));
      s.curveBy(qx - px, qy - py, x - qx, y - qy);
      edges->push_back({double(px), double(py), double(qx), double(qy), double(x), double(y)});
      px = x;
      py = y;
    }
  }
  return s;
}

struct Scene {
  Scene() : gc(nullptr), enter(&gc), movie(&link) {
    std::vector<Edge> e;
    qz::test::SwfBuilder swf;
    swf.tags.defineShape(1, starShape(&e), 3);
    swf.tags.defineShape(2, qz::swf::Shape::rectangle(0, 0, 600, 600, {0, 128, 255}), 1);
    swf.open(movie);
    qz::test::runToStop(movie);
    edges = e;
    std::mt19937 rng(20261218);
    std::uniform_int_distribution<int> u(0, 4000);
    for (int i = 0; i < kPoints; ++i) points.push_back({u(rng), u(rng)});
  }
  qz::test::TestPlayerLink link;
  qz::GC gc;
  qz::GCEnterScope enter;
  qz::SwfContent movie;
  std::vector<Edge> edges;
  std::vector<qz::SPOINT> points;
};

Scene& scene() {
  static Scene s;
  return s;
}

int ourShapeAnswers(Scene& s, std::vector<uint8_t>* out) {
  const qz::CharacterRecord* star = s.movie.findCharacter(1);
  int inside = 0;
  for (const qz::SPOINT& p : s.points) {
    bool hit = qz::shapeContainsPoint(star, qz::FixedMatrix{}, p);
    if (out) out->push_back(hit);
    inside += hit;
  }
  return inside;
}

#if QZ_HAVE_CAIRO
struct CairoPath {
  explicit CairoPath(const std::vector<Edge>& edges) {
    surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cr = cairo_create(surface);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    for (size_t i = 0; i < edges.size(); ++i) {
      const Edge& e = edges[i];
      if (i % 80 == 0) cairo_move_to(cr, e.sx, e.sy);
      cairo_curve_to(cr, e.sx + 2.0 / 3 * (e.cx - e.sx), e.sy + 2.0 / 3 * (e.cy - e.sy), e.ax + 2.0 / 3 * (e.cx - e.ax),
                     e.ay + 2.0 / 3 * (e.cy - e.ay), e.ax, e.ay);
      if (i % 80 == 79) cairo_close_path(cr);
    }
  }
  ~CairoPath() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  cairo_surface_t* surface;
  cairo_t* cr;
};

int cairoAnswers(Scene& s, CairoPath& path, std::vector<uint8_t>* out) {
  int inside = 0;
  for (const qz::SPOINT& p : s.points) {
    bool hit = cairo_in_fill(path.cr, p.x, p.y);
    if (out) out->push_back(hit);
    inside += hit;
  }
  return inside;
}
#endif

void BM_ShapePoints(benchmark::State& state) {
  Scene& s = scene();
  for (auto _ : state) benchmark::DoNotOptimize(ourShapeAnswers(s, nullptr));
  state.counters["inside"] = ourShapeAnswers(s, nullptr);
}
BENCHMARK(BM_ShapePoints)->Unit(benchmark::kMillisecond);

#if QZ_HAVE_CAIRO
void BM_ShapePointsCairo(benchmark::State& state) {
  Scene& s = scene();
  CairoPath path(s.edges);
  // Agreement first: cairo flattens curves to a tolerance, so points close to
  // the outline may differ; no other may.
  std::vector<uint8_t> ours, theirs;
  ourShapeAnswers(s, &ours);
  cairoAnswers(s, path, &theirs);
  int differ = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    if (ours[i] == theirs[i]) continue;
    const qz::SPOINT& p = s.points[i];
    bool near = false;
    for (double dx = -2; dx <= 2 && !near; dx += 1)
      for (double dy = -2; dy <= 2 && !near; dy += 1) near = cairo_in_fill(path.cr, p.x + dx, p.y + dy) != theirs[i];
    if (!near) ++differ;
  }
  if (differ) {
    state.SkipWithError("cairo and the shape test disagree away from the outline");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(cairoAnswers(s, path, nullptr));
  state.counters["inside"] = cairoAnswers(s, path, nullptr);
}
BENCHMARK(BM_ShapePointsCairo)->Unit(benchmark::kMillisecond);
#endif

// The sprite scene of BM_TargetSearch, made once.
struct SpriteScene {
  explicit SpriteScene(Scene& s) : gc(&s.gc) {
    qz::DisplayNode* stage = qz::DisplayNode::create(&s.gc);
    stage->setFlags(qz::nodeflag::kVisible);
    nodes.push_back(stage);
    for (int i = 0; i < 1000; ++i) {
      qz::DisplayNode* sprite = qz::DisplayNode::create(&s.gc);
      sprite->setFlags(qz::nodeflag::kVisible);
      qz::FixedMatrix m{0x4000, 0, 0, 0x4000, (i % 40) * 100, (i / 40) * 160, qz::MatrixMode::Fixed16};
      sprite->setMatrix(m);
      stage->linkChildBefore(sprite, nullptr);
      for (uint16_t id : {2, 1}) {
        qz::DisplayNode* shape = qz::DisplayNode::create(&s.gc, s.movie.findCharacter(id));
        shape->setFlags(qz::nodeflag::kVisible);
        sprite->linkChildBefore(shape, nullptr);
      }
    }
    hold = std::make_unique<qz::CollectorRoot>(&s.gc, nodes.data(), nodes.size() * sizeof(qz::DisplayNode*));
  }
  qz::DisplayNode* stage() const { return nodes[0]; }
  qz::GC* gc;
  std::vector<qz::DisplayNode*> nodes;
  std::unique_ptr<qz::CollectorRoot> hold;
};

SpriteScene& spriteScene() {
  static SpriteScene s(scene());
  return s;
}

// Each point's target, by the search or by the plain walk over every node.
int targets(Scene& s, qz::DisplayNode* stage, bool fullWalk, std::vector<qz::DisplayNode*>* out) {
  int found = 0;
  for (const qz::SPOINT& p : s.points) {
    qz::DisplayNode* t = fullWalk ? qz::findInteractiveTargetByFullWalk(stage, p) : qz::findInteractiveTarget(stage, p);
    if (out) out->push_back(t);
    found += t != nullptr;
  }
  return found;
}

void targetSearch(benchmark::State& state, bool fullWalk) {
  Scene& s = scene();
  qz::DisplayNode* stage = spriteScene().stage();
  // The two walks must name the same target for every point.
  std::vector<qz::DisplayNode*> quick, full;
  targets(s, stage, false, &quick);
  targets(s, stage, true, &full);
  if (quick != full) {
    state.SkipWithError("the search and the full walk disagree");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(targets(s, stage, fullWalk, nullptr));
  state.counters["found"] = targets(s, stage, fullWalk, nullptr);
}

void BM_TargetSearch(benchmark::State& state) { targetSearch(state, false); }
BENCHMARK(BM_TargetSearch)->Unit(benchmark::kMillisecond);

void BM_TargetSearchFullWalk(benchmark::State& state) { targetSearch(state, true); }
BENCHMARK(BM_TargetSearchFullWalk)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

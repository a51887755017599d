// The 10,000 shapes of the raster benchmark's scene (stars and curved blobs
// from the same seed, in twips) turned into GPU fill meshes: edges made
// monotone, the trapezoid sweep, flattening at the 100% zoom tolerance and
// the triangle indices. Beside it, the work a zoom change costs: flattening
// and indices again over the swept meshes. Both build the same triangles,
// checked before timing.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "render/gl/mesh/ShapeMesh.h"

namespace {

using namespace qz::gl;

constexpr int kW = 1920, kH = 1080, kShapes = 10000;

struct Vertex {
  double x, y;
  bool curve;
  double cx, cy;
};

std::vector<std::vector<Vertex>> scenePaths() {
  std::mt19937 rng(2024);
  std::uniform_real_distribution<double> ux(-30, kW + 30), uy(-30, kH + 30), ur(4, 40), ua(0, 6.28);
  std::vector<std::vector<Vertex>> paths(kShapes);
  for (int i = 0; i < kShapes; i++) {
    double cx = ux(rng), cy = uy(rng), r = ur(rng), turn = ua(rng);
    int points = 3 + i % 5;
    bool blob = i % 3 == 0;
    for (int k = 0; k < points * 2; k++) {
      double a = turn + M_PI * k / points, rr = (k & 1) ? r * 0.5 : r;
      Vertex v{cx + rr * std::cos(a), cy + rr * std::sin(a), false, 0, 0};
      if (blob) {
        if (k & 1) continue;
        double am = a - M_PI / points;
        v.curve = true;
        v.cx = cx + r * 1.3 * std::cos(am);
        v.cy = cy + r * 1.3 * std::sin(am);
      }
      paths[size_t(i)].push_back(v);
    }
    rng();  // the colour the raster scene draws here
  }
  return paths;
}

const std::vector<std::vector<Vertex>>& paths() {
  static const auto p = scenePaths();
  return p;
}

// 100% zoom: twips to pixels at render scale 1.
const int32_t kTolerance = ShapeMesh::toleranceFor(0.05f, 0, 0, 0.05f, 1);

std::unique_ptr<ShapeMesh> buildMesh(const std::vector<Vertex>& path) {
  auto mesh = std::make_unique<ShapeMesh>();
  mesh->prepareStyles(1, 0);
  FillRecord* fill = mesh->fillRecordFor(1, false);
  auto tw = [](double v) { return int32_t(std::lround(v * 20)); };
  int32_t px = tw(path.back().x), py = tw(path.back().y);
  for (const Vertex& v : path) {
    int32_t x = tw(v.x), y = tw(v.y);
    EdgeRecord e{px, py, x, y, v.curve ? tw(v.cx) : px, v.curve ? tw(v.cy) : py,
                 uint16_t(v.curve ? 0 : kEdgeStraight), 0, 0};
    addEdgeToMesh(*mesh, e, fill, nullptr, nullptr, false);
    px = x, py = y;
  }
  mesh->triangulateFills();
  mesh->flatten(kTolerance);
  mesh->buildAllFillIndices();
  return mesh;
}

size_t triangleCount(const std::vector<std::unique_ptr<ShapeMesh>>& meshes) {
  size_t n = 0;
  for (const auto& m : meshes) n += m->fillRecords[0]->indices.size() / 3;
  return n;
}

void BM_TriangulateScene(benchmark::State& state) {
  std::vector<std::unique_ptr<ShapeMesh>> meshes;
  for (auto _ : state) {
    meshes.clear();
    for (const auto& p : paths()) meshes.push_back(buildMesh(p));
    benchmark::DoNotOptimize(meshes.data());
  }
  state.counters["triangles"] = double(triangleCount(meshes));
}

void BM_ReflattenScene(benchmark::State& state) {
  std::vector<std::unique_ptr<ShapeMesh>> meshes;
  for (const auto& p : paths()) meshes.push_back(buildMesh(p));
  size_t built = triangleCount(meshes);
  // Flattening again at the same tolerance must give the same triangles.
  for (auto& m : meshes) {
    m->flatten(kTolerance);
    m->buildAllFillIndices();
  }
  if (triangleCount(meshes) != built) {
    std::fprintf(stderr, "re-flattening changed the triangles\n");
    std::abort();
  }
  int32_t tol[2] = {kTolerance / 16, kTolerance};
  int round = 0;
  for (auto _ : state) {
    int32_t t = tol[round++ & 1];
    for (auto& m : meshes) {
      m->flatten(t);
      m->buildAllFillIndices();
    }
    benchmark::DoNotOptimize(meshes.data());
  }
  state.counters["triangles"] = double(triangleCount(meshes));
}

BENCHMARK(BM_TriangulateScene)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReflattenScene)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

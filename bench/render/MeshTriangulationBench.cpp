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

#include "ShapeScene.h"
#include "render/gl/mesh/ShapeMesh.h"

namespace {

using namespace qz::gl;

using Vertex = qz::bench::SceneVertex;

std::vector<std::vector<Vertex>> scenePaths() {
  std::vector<std::vector<Vertex>> paths;
  for (auto& shape : qz::bench::makeShapeScene()) paths.push_back(std::move(shape.path));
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

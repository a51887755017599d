// Random paths through the GPU fill triangulation: edges made monotone, the
// sweep, flattening and index building. Every index must name a vertex,
// every triangle must lie within the path's bounds, and the triangles' area
// must be the filled area under the fill rule.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "render/gl/mesh/ShapeMesh.h"

namespace {

using qz::gl::EdgeRecord;
using qz::gl::FillRecord;
using qz::gl::ShapeMesh;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "mesh triangulation: %s\n", what);
  std::abort();
}

// The filled area of the mesh's flattened edges under the rule, by
// scanlines integrated exactly along x; `slack` gets its error bound.
double scanlineArea(const ShapeMesh& mesh, bool evenOdd, double& slack) {
  struct Seg {
    double x0, y0, x1, y1;
    int dir;
  };
  std::vector<Seg> segs;
  double ymin = 1e18, ymax = -1e18, sumDx = 0;
  for (const EdgeRecord& e : mesh.edges) {
    int sign = (e.flags & qz::gl::kEdgeWinding) ? -1 : 1;
    for (uint32_t k = 0; k + 1 < e.pointCount; ++k) {
      const float* p = &mesh.positions[2 * size_t(e.firstVertex + k)];
      Seg s{p[0], p[1], p[2], p[3], 0};
      if (s.y0 == s.y1) continue;
      s.dir = (s.y1 > s.y0 ? 1 : -1) * sign;
      segs.push_back(s);
      ymin = std::min({ymin, s.y0, s.y1});
      ymax = std::max({ymax, s.y0, s.y1});
      sumDx += std::fabs(s.x1 - s.x0);
    }
  }
  slack = 0;
  if (segs.empty()) return 0;
  const int rows = 256;
  double dy = (ymax - ymin) / rows, area = 0;
  std::vector<std::pair<double, int>> xs;
  for (int r = 0; r < rows; ++r) {
    double y = ymin + (r + 0.5) * dy;
    xs.clear();
    for (const Seg& s : segs) {
      if (!((s.y0 <= y && y < s.y1) || (s.y1 <= y && y < s.y0))) continue;
      xs.emplace_back(s.x0 + (y - s.y0) * (s.x1 - s.x0) / (s.y1 - s.y0), s.dir);
    }
    std::sort(xs.begin(), xs.end());
    int w = 0;
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
      w += xs[i].second;
      if (evenOdd ? (w & 1) : w != 0) area += (xs[i + 1].first - xs[i].first) * dy;
    }
  }
  // The midpoint rule errs by at most a row's height per unit of x an edge
  // spans. The sweep orders edges by y in whole twips: edges closer than a
  // twip may swap, a twip's height along their length. Each crossing
  // handled at the twip before it may leave a sliver of half a twip times
  // the height.
  slack = (dy + 1) * sumDx + 0.5 * (ymax - ymin) * double(mesh.edges.size()) * double(mesh.edges.size()) + 1;
  return area;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qz::fuzz::FuzzInput in(data, size);
  uint8_t mode = in.byte();
  bool evenOdd = mode & 1;
  int32_t tolerance = 16 << (2 * ((mode >> 1) & 3));
  ShapeMesh mesh;
  mesh.prepareStyles(1, 0);
  FillRecord* fill = mesh.fillRecordFor(1, evenOdd);
  int32_t penX = 0, penY = 0, startX = 0, startY = 0;
  double bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
  auto grow = [&](int32_t x, int32_t y) {
    bx0 = std::min(bx0, double(x)), by0 = std::min(by0, double(y));
    bx1 = std::max(bx1, double(x)), by1 = std::max(by1, double(y));
  };
  auto edge = [&](int32_t cx, int32_t cy, int32_t x, int32_t y, bool straight) {
    EdgeRecord e{penX, penY, x, y, cx, cy, uint16_t(straight ? qz::gl::kEdgeStraight : 0), 0, 0};
    qz::gl::addEdgeToMesh(mesh, e, fill, nullptr, nullptr, false);
    grow(cx, cy);
    grow(x, y);
    penX = x, penY = y;
  };
  auto coord = [&]() { return int32_t(int16_t(in.u16())) / 4; };
  for (int n = 0; n < 48 && in.restSize() > 0; ++n) {
    uint8_t op = in.byte() & 3;
    if (op == 0) {
      if (penX != startX || penY != startY) edge(penX, penY, startX, startY, true);
      penX = startX = coord();
      penY = startY = coord();
      grow(penX, penY);
    } else if (op == 2) {
      int32_t cx = coord(), cy = coord(), x = coord(), y = coord();
      edge(cx, cy, x, y, false);
    } else {
      int32_t x = coord(), y = coord();
      edge(x, y, x, y, true);
    }
  }
  if (penX != startX || penY != startY) edge(penX, penY, startX, startY, true);
  mesh.triangulateFills();
  if (!mesh.flatten(tolerance)) return 0;
  mesh.buildAllFillIndices();
  size_t vertices = mesh.positions.size() / 2;
  double triArea = 0;
  const std::vector<uint16_t>& idx = fill->indices;
  if (idx.size() % 3) fail("indices come in threes");
  for (size_t i = 0; i < idx.size(); i += 3) {
    double p[6];
    for (int k = 0; k < 3; ++k) {
      if (idx[i + size_t(k)] >= vertices) fail("index past the vertices");
      p[2 * k] = mesh.positions[2 * size_t(idx[i + size_t(k)])];
      p[2 * k + 1] = mesh.positions[2 * size_t(idx[i + size_t(k)]) + 1];
      if (p[2 * k] < bx0 - 1 || p[2 * k] > bx1 + 1 || p[2 * k + 1] < by0 - 1 || p[2 * k + 1] > by1 + 1)
        fail("triangle outside the path's bounds");
    }
    triArea += std::fabs((p[2] - p[0]) * (p[5] - p[1]) - (p[3] - p[1]) * (p[4] - p[0])) / 2;
  }
  double slack = 0;
  double exact = scanlineArea(mesh, evenOdd, slack);
  if (std::fabs(triArea - exact) > 0.02 * exact + slack) {
    std::fprintf(stderr, "triangles %.1f, filled %.1f, slack %.1f, %zu edges\n", triArea, exact, slack, mesh.edges.size());
    for (const EdgeRecord& e : mesh.edges)
      std::fprintf(stderr, "  (%d,%d)-(%d,%d) c(%d,%d) flags %x points %u\n", e.x0, e.y0, e.x1, e.y1, e.cx, e.cy, e.flags, e.pointCount);
    fail("area differs from the filled area");
  }
  return 0;
}

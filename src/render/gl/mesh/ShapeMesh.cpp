#include "render/gl/mesh/ShapeMesh.h"

#include <algorithm>
#include <cmath>

#include "render/gl/mesh/Paint.h"

namespace qz::gl {

ShapeMesh::~ShapeMesh() {
  for (Paint* p : fillPaints) delete p;
  for (StrokeStyle* s : strokeStyles) delete s;
}

void ShapeMesh::prepareStyles(uint32_t fillCount, uint32_t lineCount) {
  fillPaints.assign(size_t(fillCount) + 1, nullptr);
  fillRecords.reserve(size_t(fillCount) + 1);
  strokeStyles.assign(size_t(lineCount) + 1, nullptr);
  strokeRecords.resize(size_t(lineCount) + 1);
}

FillRecord* ShapeMesh::fillRecordFor(int32_t index, bool evenOdd) {
  for (auto& r : fillRecords)
    if (r->styleIndex == index) return r.get();
  auto r = std::make_unique<FillRecord>();
  r->styleIndex = index;
  r->mesh = this;
  r->evenOdd = evenOdd ? 1 : 0;
  fillRecords.push_back(std::move(r));
  return fillRecords.back().get();
}

StrokeRecord* ShapeMesh::strokeRecordFor(int32_t index) {
  if (index < 0) return nullptr;
  if (size_t(index) >= strokeRecords.size()) strokeRecords.resize(size_t(index) + 1);
  auto& slot = strokeRecords[size_t(index)];
  if (!slot) {
    slot = std::make_unique<StrokeRecord>();
    slot->styleIndex = index;
    slot->mesh = this;
  }
  return slot.get();
}

void ShapeMesh::setFillPaint(uint32_t index, Paint* paint) {
  if (index == fillPaints.size())
    fillPaints.push_back(paint);
  else if (index < fillPaints.size())
    fillPaints[index] = paint;
}

void ShapeMesh::setStrokeStyle(uint32_t index, StrokeStyle* style) {
  if (index == strokeStyles.size())
    strokeStyles.push_back(style);
  else if (index < strokeStyles.size())
    strokeStyles[index] = style;
}

bool ShapeMesh::hasStrokes() const {
  return std::any_of(strokeRecords.begin(), strokeRecords.end(), [](const auto& r) { return r != nullptr; });
}

void ShapeMesh::triangulateFills() {
  for (auto& r : fillRecords) triangulateFill(*r);
}

void ShapeMesh::shrinkToFit() {
  fillPaints.shrink_to_fit();
  strokeStyles.shrink_to_fit();
  edges.shrink_to_fit();
  fillRecords.shrink_to_fit();
  strokeRecords.shrink_to_fit();
  positions.shrink_to_fit();
  normals.shrink_to_fit();
  for (auto& r : fillRecords) {
    r->edges.shrink_to_fit();
    r->indices.shrink_to_fit();
    r->trapezoids.shrink_to_fit();
  }
  for (auto& r : strokeRecords) {
    if (!r) continue;
    r->edges.shrink_to_fit();
    r->hairlineIndices.shrink_to_fit();
    r->triangleIndices.shrink_to_fit();
    r->joins.shrink_to_fit();
  }
}

size_t ShapeMesh::memorySize() const {
  size_t n = 216 + 32 * edges.capacity() + 8 * (positions.capacity() / 2 + normals.capacity() / 2 +
                                                fillRecords.capacity()) +
             8 * strokeRecords.capacity();
  for (const auto& r : fillRecords)
    n += 1000 + 48 * r->trapezoids.capacity() + 2 * (r->edges.capacity() + r->indices.capacity());
  for (const auto& r : strokeRecords)
    if (r)
      n += 112 + 2 * (r->edges.capacity() + r->hairlineIndices.capacity() + r->triangleIndices.capacity()) +
           4 * r->joins.capacity();
  return n;
}

int32_t ShapeMesh::toleranceFor(float a, float b, float c, float d, int32_t renderScale) {
  constexpr double kMax = 16777216.0;  // 2^24
  double m = std::max(double(a) * a + double(b) * b, double(c) * c + double(d) * d);
  if (m == 0 || !(m == m)) return int32_t(kMax);
  double half = double(renderScale) / 2;
  return int32_t(std::min(half * half / m, kMax));
}

bool ShapeMesh::prepareFlattening(int32_t tolerance, bool& flattened) {
  flattened = false;
  if (minTolerance < 1) return false;
  int32_t tol = std::max(tolerance, minTolerance);
  if (lastTolerance == -1 || int64_t(tol) > 4 * int64_t(lastTolerance) || tol < (lastTolerance >> 2)) {
    if (!flatten(tol)) {
      minTolerance = 0;
      return false;
    }
    lastTolerance = tol;
    flattened = true;
  }
  return true;
}

bool ShapeMesh::flatten(int32_t tolerance) {
  positions.clear();
  normals.clear();
  bool strokes = hasStrokes();
  std::vector<float>* cornerNormals = strokes ? &normals : nullptr;
  // 1. Chain corners of every fill.
  for (auto& r : fillRecords) {
    if (positions.size() / 2 >= kMaxVertices) return false;
    emitFillCorners(*r, positions, cornerNormals);
  }
  // 2. Edge points; stroked edges twice, with opposite normals.
  float tol = float(tolerance);
  for (EdgeRecord& e : edges) {
    uint32_t count = uint32_t(positions.size() / 2);
    if (count >= kMaxVertices) return false;
    e.firstVertex = count;
    positions.reserve(positions.size() + 2 * 256);
    uint32_t n;
    if (strokes && (e.flags & kEdgeStroked)) {
      n = flattenEdgeWithNormals(e, positions, normals, kFlattenDepth, tol);
      size_t from = 2 * size_t(count);
      for (uint32_t i = 0; i < n; ++i) {
        positions.push_back(positions[from + 2 * i]);
        positions.push_back(positions[from + 2 * i + 1]);
        normals.push_back(-normals[from + 2 * i]);
        normals.push_back(-normals[from + 2 * i + 1]);
      }
    } else {
      n = flattenEdge(e, positions, kFlattenDepth, tol);
      if (strokes) normals.resize(positions.size(), 0.0f);
    }
    e.pointCount = uint16_t(n);
  }
  // NOTE: the last edge may add up to 512 vertices after the check above;
  // past 16 bits its indices would wrap onto other vertices.
  return positions.size() / 2 <= kMaxVertices;
}

void ShapeMesh::buildAllFillIndices() {
  for (auto& r : fillRecords) buildFillIndices(*r);
}

}  // namespace qz::gl

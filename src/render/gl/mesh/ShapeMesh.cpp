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

// Drawing through the GPU renderer.

#include "render/gl/GlBufferObject.h"
#include "render/gl/GlRenderer.h"
#include "render/gl/mesh/StrokeTessellation.h"
#include "render/vector/Scale9Mapping.h"

namespace qz::gl {
namespace {

constexpr uint32_t kGlOutOfMemory = 0x505;

void matrix2x2(const FixedMatrix& m, float out[4]) {
  if (m.isFloat()) {
    out[0] = m.floatA(), out[1] = m.floatB(), out[2] = m.floatC(), out[3] = m.floatD();
  } else {
    const float k = 1.0f / 65536.0f;
    out[0] = float(m.a) * k, out[1] = float(m.b) * k, out[2] = float(m.c) * k, out[3] = float(m.d) * k;
  }
}

// The 2x2 part of `second` after `first`.
void product2x2(const float first[4], const float second[4], float out[4]) {
  const float a = second[0] * first[0] + second[2] * first[1], b = second[1] * first[0] + second[3] * first[1];
  const float c = second[0] * first[2] + second[2] * first[3], d = second[1] * first[2] + second[3] * first[3];
  out[0] = a, out[1] = b, out[2] = c, out[3] = d;
}

SPOINT rounded(FloatPoint p) { return SPOINT{roundToInt(p.x), roundToInt(p.y)}; }

// The mapping from where the grid puts a paint's box to where the plain
// matrix would: the paint then follows the shape through the grid. False
// when it is the identity (no mapping needed).
bool nineSliceTextureMapping(const NineSliceRecord& s9, const FixedMatrix& matrix, float x0, float y0, float x1,
                             float y1, FixedMatrix& out) {
  const FloatPoint corners[3] = {{x0, y0}, {x1, y0}, {x0, y1}};
  SPOINT from[3], to[3];
  for (int i = 0; i < 3; ++i) {
    FloatPoint plain;
    FixedMatrix::transformFloatPoint(matrix, corners[i], plain);
    to[i] = rounded(plain);
    from[i] = rounded(nineSliceMapped(s9, corners[i]));
  }
  FloatMatrix::mapTriangle(from, to, out);
  FixedMatrix identity;
  FixedMatrix::setIdentity(identity, MatrixMode::Float);
  return !(out == identity);
}

// Under a grid a stroke's normals are turned for the cell each vertex is
// in, so it is extruded across the mapped path as the CPU strokes it. The
// program takes a normal through the inverse transpose of the draw's
// matrix `m`; the cell's inverse transpose is wanted, so the normal goes
// through m's transpose first.
void turnNormalsForCells(const NineSliceRecord& s9, const float m[4], const float* positions, const float* normals,
                         size_t floats, std::vector<float>& out) {
  out.resize(floats);
  for (size_t i = 0; i + 1 < floats; i += 2) {
    float c[4];
    nineSliceCell2x2(s9, FloatPoint{positions[i], positions[i + 1]}, c);
    const float sign = c[0] * c[3] - c[1] * c[2] < 0 ? -1.0f : 1.0f;
    const float nx = normals[i], ny = normals[i + 1];
    const float tx = sign * (c[3] * nx - c[1] * ny), ty = sign * (c[0] * ny - c[2] * nx);
    out[i] = m[0] * tx + m[1] * ty;
    out[i + 1] = m[2] * tx + m[3] * ty;
  }
}

}  // namespace

// An edge's points are extruded across the path as the grid maps it (a
// segment reaching into another cell runs the way its mapped ends run),
// each normal made from its neighbours' mapped points, turned to the side
// the cell's normal points to.
void ShapeMesh::alongMappedEdges(const NineSliceRecord& s9, const float m[4], const StrokeRecord& record,
                                 std::vector<float>& turned) const {
  const float det = m[0] * m[3] - m[1] * m[2];
  if (det == 0) return;
  for (uint16_t index : record.edges) {
    const EdgeRecord& e = edges[index];
    const size_t n = e.pointCount, g0 = e.firstVertex;
    if (n < 2 || 2 * (g0 + 2 * n) > turned.size() || 2 * (g0 + 2 * n) > positions.size()) continue;
    auto mapped = [&](size_t k) {
      return nineSliceMapped(s9, FloatPoint{positions[2 * (g0 + k)], positions[2 * (g0 + k) + 1]});
    };
    for (size_t k = 0; k < n; ++k) {
      const FloatPoint a = mapped(k == 0 ? 0 : k - 1), b = mapped(k + 1 < n ? k + 1 : n - 1);
      float dx = -(b.y - a.y), dy = b.x - a.x;
      float* t = &turned[2 * (g0 + k)];
      // The device normal the cell's turning stands for (the program applies m's inverse transpose) gives the side.
      const float wx = (m[3] * t[0] - m[1] * t[1]) / det, wy = (m[0] * t[1] - m[2] * t[0]) / det;
      if (dx * wx + dy * wy < 0) dx = -dx, dy = -dy;
      if (dx == 0 && dy == 0) continue;
      const float ox = m[0] * dx + m[1] * dy, oy = m[2] * dx + m[3] * dy;
      t[0] = ox, t[1] = oy;
      turned[2 * (g0 + n + k)] = -ox, turned[2 * (g0 + n + k) + 1] = -oy;
    }
  }
}

namespace {

uint32_t lastGlError(GlDisplayListRenderer& renderer) {
  GlDisplayContext* c = renderer.displayContext();
  return c ? c->checkGlError() : 0;
}

}  // namespace

// A point through the grid: the composite matrix, the matrix of the cell
// it then falls in (a threshold reached counts), the matrix to the root.
FloatPoint nineSliceMapped(const NineSliceRecord& s9, FloatPoint p) {
  FixedMatrix::transformFloatPoint(s9.composite, p, p);
  int row = (p.y >= float(s9.inner.ymin)) + (p.y >= float(s9.inner.ymax));
  int col = (p.x >= float(s9.inner.xmin)) + (p.x >= float(s9.inner.xmax));
  FixedMatrix::transformFloatPoint(s9.slices[3 * row + col], p, p);
  FixedMatrix::transformFloatPoint(s9.toRoot, p, p);
  return p;
}

void nineSliceRecordOf(const Scale9Mapping& mapping, NineSliceRecord& out) {
  out.inner = mapping.grid();
  mapping.stageMatrices(out.composite, out.slices, out.toRoot);
}

void nineSliceCell2x2(const NineSliceRecord& s9, FloatPoint p, float out[4]) {
  FixedMatrix::transformFloatPoint(s9.composite, p, p);
  int row = (p.y >= float(s9.inner.ymin)) + (p.y >= float(s9.inner.ymax));
  int col = (p.x >= float(s9.inner.xmin)) + (p.x >= float(s9.inner.xmax));
  float inner[4], cell[4], outer[4], t[4];
  matrix2x2(s9.composite, inner);
  matrix2x2(s9.slices[3 * row + col], cell);
  matrix2x2(s9.toRoot, outer);
  product2x2(inner, cell, t);
  product2x2(t, outer, out);
}

double nineSliceScale2(const NineSliceRecord& s9) {
  float inner[4], outer[4];
  matrix2x2(s9.composite, inner);
  matrix2x2(s9.toRoot, outer);
  double most = 0;
  for (const FixedMatrix& cell : s9.slices) {
    float m[4], t[4];
    matrix2x2(cell, m);
    product2x2(inner, m, t);
    product2x2(t, outer, m);
    most = std::max({most, double(m[0]) * m[0] + double(m[1]) * m[1], double(m[2]) * m[2] + double(m[3]) * m[3]});
  }
  return most;
}

void ShapeMesh::BufferDeleter::operator()(GLBufferObject* b) const { delete b; }

void ShapeMesh::useClientArrays() {
  clientArrays = 1;
  vertexBuffer_.reset();
  normalBuffer_.reset();
  indexBuffers_.clear();
}

bool ShapeMesh::drawWith(GlDisplayListRenderer* renderer, const TransformState& state,
                         const NineSliceRecord* nineSlice, Paint* overridePaint) {
  // 1. Never drawable once flattening failed.
  if (!renderer || minTolerance < 1) return false;
  // 2. What there is to draw.
  bool fills = !fillRecords.empty();
  // A mask covers its lines too: they mark the stencil as fills do.
  bool strokes = !overridePaint && hasStrokes();
  if ((!fills && !strokes) || edges.empty()) return true;
  // 3.-4. Flatten for the drawing scale.
  float m[4];
  matrix2x2(state.matrix, m);
  int32_t tol = toleranceFor(m[0], m[1], m[2], m[3], std::max(1, renderer->renderScale()));
  // Under a grid a curve is flattened for the cell that stretches most.
  if (nineSlice) {
    const float k = float(std::sqrt(nineSliceScale2(*nineSlice)));
    tol = std::min(tol, toleranceFor(k, 0, 0, k, std::max(1, renderer->renderScale())));
  }
  bool flattened = false;
  if (!prepareFlattening(tol, flattened)) return false;
  tol = std::max(tol, minTolerance);
  // Fill indices come first: closing a chain may add a vertex at the
  // crossing of its chords, which the upload below must include.
  if (flattened) {
    buildAllFillIndices();
    for (Buffer& b : indexBuffers_) b.reset();
  }
  // 5. The vertices in buffer objects (again when indices or stroke caps
  //    added vertices since the last upload).
  if (!clientArrays) {
    if (vertexBuffer_ && !vertexBuffer_->isValid()) vertexBuffer_.reset();
    bool stale = vertexBuffer_ && size_t(vertexBuffer_->count()) != positions.size() / 2;
    if (flattened || !vertexBuffer_ || stale) {
      if (!vertexBuffer_) vertexBuffer_.reset(renderer->createBufferObject());
      if (!vertexBuffer_) {
        clientArrays = 1;
      } else {
        vertexBuffer_->setVertexData(4, 2, int32_t(positions.size() / 2), positions.data());
        if (lastGlError(*renderer) == kGlOutOfMemory) return false;
      }
      // Strokes draw from the arrays (their caps and joins add vertices per
      // draw), so only fills use the buffers.
    }
  }
  // 6. Fills, then strokes.
  if (fills) drawFills(*renderer, state, nineSlice, overridePaint, flattened);
  if (strokes) drawStrokes(*renderer, state, nineSlice, flattened, tol);
  return true;
}

void ShapeMesh::drawFills(GlDisplayListRenderer& renderer, const TransformState& state,
                          const NineSliceRecord* nineSlice, Paint* overridePaint, bool rebuild) {
  if (indexBuffers_.size() < fillRecords.size()) indexBuffers_.resize(fillRecords.size());
  for (size_t i = 0; i < fillRecords.size(); ++i) {
    FillRecord& rec = *fillRecords[i];
    Buffer& indexBuffer = indexBuffers_[i];
    // 1. The paint.
    Paint* paint = overridePaint;
    if (!paint && rec.styleIndex >= 0 && size_t(rec.styleIndex) < fillPaints.size()) paint = fillPaints[rec.styleIndex];
    if (!paint) continue;
    // 2. Indices for this flattening (built with it, before the upload).
    (void)rebuild;
    if (rec.indices.empty()) continue;
    // 3. Their buffer.
    if (!clientArrays && vertexBuffer_) {
      if (indexBuffer && !indexBuffer->isValid()) indexBuffer.reset();
      if (!indexBuffer) {
        indexBuffer.reset(renderer.createBufferObject());
        if (indexBuffer) {
          indexBuffer->setIndexData(int32_t(rec.indices.size()), rec.indices.data());
          if (lastGlError(renderer) == kGlOutOfMemory) {
            indexBuffer.reset();
            return;
          }
        }
      }
    }
    // 4. Under a grid, the paint follows the shape: its box's corners as
    //    the grid maps them, taken to where the plain matrix maps them.
    FixedMatrix mapping;
    bool mapped = false;
    if (nineSlice) {
      float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
      for (uint16_t v : rec.indices) {
        x0 = std::min(x0, positions[2 * size_t(v)]), x1 = std::max(x1, positions[2 * size_t(v)]);
        y0 = std::min(y0, positions[2 * size_t(v) + 1]), y1 = std::max(y1, positions[2 * size_t(v) + 1]);
      }
      mapped = nineSliceTextureMapping(*nineSlice, state.matrix, std::floor(x0), std::floor(y0), std::ceil(x1),
                                       std::ceil(y1), mapping);
    }
    // 5. Set up and draw; a plain solid fill joins the renderer's batch.
    if (!nineSlice && !overridePaint && paint->kind == Paint::kSolid && renderer.canBatchFill() &&
        renderer.batchSolidFill(&state, *static_cast<const SolidPaint*>(paint), positions.data(), rec.indices.data(),
                                int32_t(rec.indices.size())))
      continue;
    if (!renderer.setupPaint(&state, nineSlice, 0, paint, nullptr, 0, mapped ? &mapping : nullptr)) continue;
    if (!clientArrays && vertexBuffer_ && indexBuffer)
      renderer.drawBufferMesh(vertexBuffer_.get(), nullptr, nullptr, indexBuffer.get());
    else
      renderer.drawIndexedTriangles(positions.data(), nullptr, rec.indices.data(), int32_t(rec.indices.size()));
  }
}

void ShapeMesh::drawStrokes(GlDisplayListRenderer& renderer, const TransformState& state,
                            const NineSliceRecord* nineSlice, bool rebuild, int32_t tolerance) {
  float m[4];
  matrix2x2(state.matrix, m);
  // 1. Translucent strokes over each other draw each pixel once.
  bool depthLayers = false;
  if (!renderer.isDrawingMask()) {
    const ColorTransformRecord& ct = state.colorTransform;
    bool translucent = ct.flags && (ct.alphaMultiplier < 256 || ct.alphaOffset < 0);
    for (StrokeStyle* s : strokeStyles)
      if (s && s->paint && s->paint->translucent) translucent = true;
    depthLayers = renderer.blendNeedsLayer(&state, 0, translucent);
  }
  // 2. A singular matrix draws nothing.
  float det = m[0] * m[3] - m[1] * m[2];
  if (det == 0) return;
  const int32_t u = std::max(1, renderer.renderScale());
  const float inverse[4] = {m[3] / det, -m[1] / det, -m[2] / det, m[0] / det};
  StrokeExtras extras;
  std::vector<float> turned, turnedExtras;
  for (size_t i = 0; i < strokeRecords.size(); ++i) {
    StrokeRecord* rec = strokeRecords[i].get();
    if (!rec || rec->edges.empty() || i >= strokeStyles.size() || !strokeStyles[i] || !strokeStyles[i]->paint)
      continue;
    StrokeStyle& style = *strokeStyles[i];
    // 3. Lines or extruded triangles by the scaled width.
    float scale = strokeWidthScale(style.scaleFlags, m, u);
    bool hairline = strokeIsHairline(scale * style.width, u);
    // 4. Indices for the mode.
    buildStrokeIndices(*rec, style, rebuild, hairline, float(tolerance));
    std::vector<uint16_t>& list = hairline ? rec->hairlineIndices : rec->triangleIndices;
    if (list.empty()) continue;
    // 5. Under a grid: the stroked edges' box as the matrix and as the grid
    //    map it, each grown by half the width.
    FixedMatrix mapping;
    bool mapped = false;
    if (nineSlice) {
      SRECT box = emptyRect();
      for (uint16_t index : rec->edges) {
        const EdgeRecord& e = edges[index];
        for (SPOINT p : {SPOINT{e.x0, e.y0}, SPOINT{e.x1, e.y1}}) {
          if (isEmptyRect(box)) box = SRECT{p.x, p.x, p.y, p.y};
          box.xmin = std::min(box.xmin, p.x), box.xmax = std::max(box.xmax, p.x);
          box.ymin = std::min(box.ymin, p.y), box.ymax = std::max(box.ymax, p.y);
        }
      }
      SRECT plain = emptyRect(), grid = emptyRect();
      if (!isEmptyRect(box)) {
        FixedMatrix::transformRect(state.matrix, box, plain);
        const FloatPoint corners[4] = {{float(box.xmin), float(box.ymin)}, {float(box.xmax), float(box.ymin)},
                                       {float(box.xmin), float(box.ymax)}, {float(box.xmax), float(box.ymax)}};
        for (const FloatPoint& c : corners) {
          SPOINT q = rounded(nineSliceMapped(*nineSlice, c));
          if (isEmptyRect(grid)) grid = SRECT{q.x, q.x, q.y, q.y};
          grid.xmin = std::min(grid.xmin, q.x), grid.xmax = std::max(grid.xmax, q.x);
          grid.ymin = std::min(grid.ymin, q.y), grid.ymax = std::max(grid.ymax, q.y);
        }
        int32_t grow = int32_t(style.width / 2);
        for (SRECT* r : {&plain, &grid})
          if (!isEmptyRect(*r)) r->xmin -= grow, r->xmax += grow, r->ymin -= grow, r->ymax += grow;
        FixedMatrix::mapRectToRect(grid, plain, mapping, MatrixMode::Float);
        FixedMatrix identity;
        FixedMatrix::setIdentity(identity, MatrixMode::Float);
        mapped = !(mapping == identity);
      }
    }
    // 6. Set up and draw.
    if (depthLayers) renderer.beginDepthLayer();
    if (renderer.setupPaint(&state, nineSlice, hairline ? 2 : 3, style.paint, &style, 0, mapped ? &mapping : nullptr)) {
      if (hairline) {
        renderer.drawIndexedLines(positions.data(), list.data(), int32_t(list.size()));
      } else {
        // Turned after the indices were built: their caps and joins add vertices.
        const float* strokeNormals = normals.data();
        if (nineSlice) {
          turnNormalsForCells(*nineSlice, m, positions.data(), normals.data(),
                              std::min(positions.size(), normals.size()), turned);
          alongMappedEdges(*nineSlice, m, *rec, turned);
          strokeNormals = turned.data();
        }
        renderer.drawIndexedTriangles(positions.data(), strokeNormals, list.data(), int32_t(list.size()));
        extras.clear();
        float halfDevice = std::max(0.5f, style.width / 2 * scale);
        addDeviceCapsAndJoins(*rec, style, m, inverse, halfDevice, extras, nineSlice);
        const float* extraNormals = extras.normals.data();
        if (nineSlice && !extras.indices.empty()) {
          turnNormalsForCells(*nineSlice, m, extras.positions.data(), extras.normals.data(),
                              std::min(extras.positions.size(), extras.normals.size()), turnedExtras);
          extraNormals = turnedExtras.data();
        }
        if (!extras.indices.empty())
          renderer.drawIndexedTriangles(extras.positions.data(), extraNormals, extras.indices.data(),
                                        int32_t(extras.indices.size()));
      }
    }
    if (depthLayers) renderer.endDepthLayer();
  }
}

}  // namespace qz::gl

#include "render/gl/mesh/GpuTriangleMesh.h"

#include "render/driver/Geometry.h"
#include "render/gl/GlRenderer.h"
#include "render/gl/mesh/Paint.h"
#include "render/gl/mesh/ShapeMesh.h"

#include <algorithm>

namespace qz::gl {

namespace {

void appendVertex(const GpuTriangleBatch& b, int32_t a, std::vector<float>& out) {
  float u = 0, v = 0, w = 1;
  if (b.uvs && b.hasT) {
    u = b.uvs[3 * size_t(a)], v = b.uvs[3 * size_t(a) + 1], w = b.uvs[3 * size_t(a) + 2];
  } else if (b.uvs) {
    u = b.uvs[2 * size_t(a)], v = b.uvs[2 * size_t(a) + 1];
  }
  const float vertex[GpuTriangleMesh::kFloatsPerVertex] = {b.positions[2 * size_t(a)], b.positions[2 * size_t(a) + 1],
                                                           u, v, w};
  out.insert(out.end(), vertex, vertex + GpuTriangleMesh::kFloatsPerVertex);
}

}  // namespace

GpuTriangleMesh::~GpuTriangleMesh() = default;

std::unique_ptr<GpuTriangleMesh> GpuTriangleMesh::create(const GpuTriangleBatch& b) {
  // 1. Something to draw, in arrays whose byte sizes fit 32 bits.
  if (b.vertexCount <= 0 || !b.positions || !b.fill) return nullptr;
  const int32_t indexCount = b.indices ? b.indexCount : 0;
  if (uint64_t(b.vertexCount) * 20 > 0xFFFFFFFFull || uint64_t(std::max(indexCount, 0)) * 20 > 0xFFFFFFFFull)
    return nullptr;
  std::unique_ptr<GpuTriangleMesh> m(new GpuTriangleMesh());
  // The whole triangles before the first index that names no vertex.
  auto validPrefix = [&]() {
    for (int32_t i = 0; i < indexCount; ++i)
      if (b.indices[i] < 0 || b.indices[i] >= b.vertexCount) return i / 3 * 3;
    return indexCount;
  };
  if (b.vertexCount < kIndexedLimit) {
    // 3. Indices as 16-bit values, then every vertex in order.
    const int32_t n = validPrefix();
    m->indices.reserve(size_t(std::max(n, 0)));
    for (int32_t i = 0; i < n; ++i) m->indices.push_back(uint16_t(b.indices[i]));
    m->vertices.reserve(size_t(b.vertexCount) * kFloatsPerVertex);
    for (int32_t a = 0; a < b.vertexCount; ++a) appendVertex(b, a, m->vertices);
  } else if (indexCount > 0) {
    // 4a. Too many vertices for 16-bit indices: one vertex per index.
    const int32_t n = validPrefix();
    m->vertices.reserve(size_t(n) * kFloatsPerVertex);
    for (int32_t i = 0; i < n; ++i) appendVertex(b, b.indices[i], m->vertices);
  } else {
    // 4b. Drawn in order.
    m->vertices.reserve(size_t(b.vertexCount) * kFloatsPerVertex);
    for (int32_t a = 0; a < b.vertexCount; ++a) appendVertex(b, a, m->vertices);
  }
  // 5. The paint: u, v and w address the bitmap directly when given.
  auto paint = std::make_unique<BitmapPaint>();
  paint->bitmap = b.fill->bitmap;
  paint->texture = b.fill->texture;
  paint->repeat = b.fill->repeat;
  paint->smooth = b.fill->smooth;
  paint->translucent = b.fill->translucent;
  if (b.uvs) {
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    paint->setMatrix3D(kIdentity);
    paint->perVertexUvt = 1;
  } else {
    paint->setMatrix(b.fill->matrix);
  }
  m->paint = std::move(paint);
  // 6. Culling.
  m->culling = b.culling;
  return m;
}

bool GpuTriangleMesh::draw(GlDisplayListRenderer* renderer, const TransformState& state,
                           const NineSliceRecord* nineSlice) {
  if (!renderer || vertices.empty()) return false;
  if (nineSlice) return drawThroughGrid(*renderer, state, *nineSlice);
  if (!renderer->setupPaint(&state, nullptr, 0, paint.get(), nullptr, 0, nullptr)) return false;
  // Culling names faces as they face on screen (y down); drawn unflipped,
  // the GL's winding runs the other way round.
  const int32_t face = renderer->flipY() ? culling : -culling;
  if (indices.empty())
    return renderer->drawUvtTriangles(vertices.data(), int32_t(vertexCount()), nullptr, 0, face);
  return renderer->drawUvtTriangles(vertices.data(), int32_t(vertexCount()), indices.data(), int32_t(indices.size()),
                                    face);
}

bool GpuTriangleMesh::drawThroughGrid(GlDisplayListRenderer& renderer, const TransformState& state,
                                      const NineSliceRecord& s9) {
  // Every vertex through the grid on the CPU (its cell is the vertex's
  // own), drawn in device units, one triangle's vertices after another.
  TransformState device = state;
  FixedMatrix::setIdentity(device.matrix, MatrixMode::Float);
  BitmapPaint own = *paint;
  FloatMatrix toBitmap;  // shape coordinates to bitmap pixels
  FloatMatrix::invert(paint->matrix, toBitmap);
  FixedMatrix toShape;  // device units back to shape coordinates, without the grid
  FixedMatrix::invert(state.matrix, toShape, MatrixMode::Float);
  float bw = 1, bh = 1;
  if (!own.perVertexUvt) {
    // The fill's matrix places the bitmap: each triangle's texture follows
    // it from its box before the grid to the box the grid moved it to.
    if (!own.texture || own.texture->contentWidth() <= 0 || own.texture->contentHeight() <= 0) return false;
    bw = float(own.texture->contentWidth()), bh = float(own.texture->contentHeight());
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    own.setMatrix3D(kIdentity);
    own.perVertexUvt = 1;
  }
  const size_t triangles = (indices.empty() ? vertexCount() : indices.size()) / 3;
  std::vector<float> mapped;
  mapped.reserve(triangles * 3 * kFloatsPerVertex);
  for (size_t t = 0; t < triangles; ++t) {
    const float* v[3];
    FloatPoint p[3], d[3], q[3];
    for (int k = 0; k < 3; ++k) {
      const size_t at = indices.empty() ? 3 * t + size_t(k) : indices[3 * t + size_t(k)];
      v[k] = vertices.data() + at * kFloatsPerVertex;
      p[k] = FloatPoint{v[k][0], v[k][1]};
      d[k] = nineSliceMapped(s9, p[k]);
      FixedMatrix::transformFloatPoint(toShape, d[k], q[k]);
    }
    // The box of the shape points and of the mapped ones taken back.
    auto box = [](const FloatPoint (&pts)[3], float out[4]) {
      out[0] = std::min({pts[0].x, pts[1].x, pts[2].x}), out[1] = std::min({pts[0].y, pts[1].y, pts[2].y});
      out[2] = std::max({pts[0].x, pts[1].x, pts[2].x}), out[3] = std::max({pts[0].y, pts[1].y, pts[2].y});
    };
    float pb[4], qb[4];
    box(p, pb), box(q, qb);
    for (int k = 0; k < 3; ++k) {
      float out[kFloatsPerVertex] = {d[k].x, d[k].y, v[k][2], v[k][3], v[k][4]};
      if (paint->perVertexUvt == 0) {
        // Where the point lies in its box, in the box before the grid.
        FloatPoint at = p[k];
        if (qb[2] > qb[0]) at.x = pb[0] + (q[k].x - qb[0]) * (pb[2] - pb[0]) / (qb[2] - qb[0]);
        if (qb[3] > qb[1]) at.y = pb[1] + (q[k].y - qb[1]) * (pb[3] - pb[1]) / (qb[3] - qb[1]);
        const float px = toBitmap.a * at.x + toBitmap.c * at.y + toBitmap.tx;
        const float py = toBitmap.b * at.x + toBitmap.d * at.y + toBitmap.ty;
        out[2] = px / bw, out[3] = py / bh, out[4] = 1;
      }
      mapped.insert(mapped.end(), out, out + kFloatsPerVertex);
    }
  }
  if (mapped.empty()) return false;
  if (!renderer.setupPaint(&device, nullptr, 0, &own, nullptr, 0, nullptr)) return false;
  const int32_t face = renderer.flipY() ? culling : -culling;
  return renderer.drawUvtTriangles(mapped.data(), int32_t(mapped.size() / kFloatsPerVertex), nullptr, 0, face);
}

}  // namespace qz::gl

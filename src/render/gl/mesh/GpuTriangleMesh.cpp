#include "render/gl/mesh/GpuTriangleMesh.h"

#include "render/driver/Geometry.h"
#include "render/gl/GlRenderer.h"
#include "render/gl/mesh/Paint.h"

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

bool GpuTriangleMesh::draw(GlDisplayListRenderer* renderer, const TransformState& state, const NineSliceRecord*) {
  if (!renderer || vertices.empty()) return false;
  if (!renderer->setupPaint(&state, nullptr, 0, paint.get(), nullptr, 0, nullptr)) return false;
  // Culling names faces as they face on screen (y down); drawn unflipped,
  // the GL's winding runs the other way round.
  const int32_t face = renderer->flipY() ? culling : -culling;
  if (indices.empty())
    return renderer->drawUvtTriangles(vertices.data(), int32_t(vertexCount()), nullptr, 0, face);
  return renderer->drawUvtTriangles(vertices.data(), int32_t(vertexCount()), indices.data(), int32_t(indices.size()),
                                    face);
}

}  // namespace qz::gl

/*
 * Turns a stream of pen calls into drawable parts and later draws the finished list. The sink
 * forwards each part's path to a shared builder between beginPart and finishPart, and finishPart
 * wraps the resulting mesh in a part that answers emptiness, size and draw by asking that mesh.
 * Textured triangles skip the builder and become a part directly. At draw time the bitmap paints
 * get their textures before the parts that use them are drawn.
 */
#include "render/gl/mesh/GpuShapeSink.h"

#include "render/bitmap/BitmapDataCore.h"
#include "render/driver/Geometry.h"
#include "render/gl/BitmapTextureCache.h"
#include "render/gl/GlRenderer.h"
#include "render/gl/mesh/GpuTriangleMesh.h"
#include "render/gl/mesh/Paint.h"
#include "render/gl/mesh/ShapeBuilder.h"
#include "render/gl/mesh/ShapeMesh.h"

namespace qz::gl {

GpuMeshPart::GpuMeshPart(std::unique_ptr<ShapeMesh> mesh) : mesh_(std::move(mesh)) {}
// Defined here, where ShapeMesh is complete: the header only forward-declares it, and unique_ptr
// needs the full type to delete it.
GpuMeshPart::~GpuMeshPart() = default;

void GpuMeshPart::setFill(uint32_t index, std::unique_ptr<Paint> fill) {
  // Slots fill in order from 1; one past the next would be lost, so it goes.
  if (index > mesh_->fillSlotCount()) return;
  // The mesh keeps raw pointers, so a paint being replaced is deleted before its slot is
  // overwritten. An index equal to the count appends and has nothing to delete.
  if (index < mesh_->fillSlotCount()) delete mesh_->fillPaints[index];
  mesh_->setFillPaint(index, fill.release());
}

void GpuMeshPart::setLineStyle(uint32_t index, std::unique_ptr<StrokeStyle> line) {
  if (index > mesh_->lineSlotCount()) return;
  if (index < mesh_->lineSlotCount()) delete mesh_->strokeStyles[index];
  mesh_->setStrokeStyle(index, line.release());
}

bool GpuMeshPart::isEmpty() const { return mesh_->isEmpty(); }
size_t GpuMeshPart::memorySize() const { return mesh_->memorySize(); }
bool GpuMeshPart::draw(GlDisplayListRenderer& renderer, const TransformState& state,
                       const NineSliceRecord* nineSlice) {
  return !mesh_->isEmpty() && mesh_->draw(&renderer, state, nineSlice);
}

GpuTrianglePart::GpuTrianglePart(std::unique_ptr<GpuTriangleMesh> mesh) : mesh_(std::move(mesh)) {}
GpuTrianglePart::~GpuTrianglePart() = default;
bool GpuTrianglePart::isEmpty() const { return mesh_->isEmpty(); }
size_t GpuTrianglePart::memorySize() const { return mesh_->memorySize(); }
bool GpuTrianglePart::draw(GlDisplayListRenderer& renderer, const TransformState& state,
                           const NineSliceRecord* nineSlice) {
  return mesh_->draw(&renderer, state, nineSlice);
}

GpuShapeSink::GpuShapeSink(ShapeBuilder& builder, bool wide) : builder_(builder), wide_(wide) {}

void GpuShapeSink::beginPart() {
  builder_.setWideCoordinates(wide_);
  builder_.begin(0, 0);
}

std::unique_ptr<GpuShapePart> GpuShapeSink::finishPart() {
  std::unique_ptr<ShapeMesh> mesh = builder_.finish();
  // No mesh means no part, so callers must expect null here.
  if (!mesh) return nullptr;
  return std::make_unique<GpuMeshPart>(std::move(mesh));
}

void GpuShapeSink::selectFill(int32_t index, bool evenOdd) { builder_.setFill1(index, evenOdd); }
void GpuShapeSink::selectLineStyle(int32_t index) { builder_.setLine(index); }
void GpuShapeSink::moveTo(int32_t x, int32_t y) { builder_.moveTo(x, y); }
void GpuShapeSink::lineTo(int32_t x, int32_t y) { builder_.lineTo(x, y); }
void GpuShapeSink::curveTo(int32_t cx, int32_t cy, int32_t ax, int32_t ay) { builder_.curveTo(cx, cy, ax, ay); }

std::unique_ptr<GpuShapePart> GpuShapeSink::makeTriangleMesh(const GpuTriangleBatch& batch, BitmapPaint** paint) {
  std::unique_ptr<GpuTriangleMesh> mesh = GpuTriangleMesh::create(batch);
  if (!mesh || mesh->isEmpty()) return nullptr;
  // The caller gets a borrowed pointer, valid only as long as the part lives. It is taken before
  // the mesh is moved away, and stays unwritten when null is returned.
  if (paint) *paint = mesh->paint.get();
  return std::make_unique<GpuTrianglePart>(std::move(mesh));
}

bool drawGpuShapeList(GpuShapeList& list, GlDisplayListRenderer& renderer, const TransformState& state,
                      const NineSliceRecord* nineSlice) {
  for (auto& [paint, core] : list.bitmapFills) {
    // Looked up again on each draw, because the paint does not own its texture. A fill without a
    // core gets no texture and counts as opaque.
    paint->texture = core ? renderer.bitmapTextures().textureFor(core) : nullptr;
    paint->translucent = core && core->transparent() ? 1 : 0;
  }
  bool any = false;
  // The draw call stands left of the ||, so a part that drew does not short-circuit the ones after
  // it.
  for (auto& part : list.parts) any = part->draw(renderer, state, nineSlice) || any;
  if (list.cache) list.cache->touch(&list);
  return any;
}

}  // namespace qz::gl

#pragma once
// The GPU renderer's side of a drawing's export: a path sink over the
// renderer's shape builder, whose parts are shape meshes, and the draw of
// the shape list the export made.

#include <memory>

#include "render/vector/GpuPathSink.h"

namespace qz {
struct TransformState;
}

namespace qz::gl {

class GlDisplayListRenderer;
class GpuTriangleMesh;
class ShapeBuilder;
class ShapeMesh;
struct NineSliceRecord;

/// A part: one shape mesh, owning its paints and line styles.
class GpuMeshPart final : public GpuShapePart {
 public:
  explicit GpuMeshPart(std::unique_ptr<ShapeMesh> mesh);
  ~GpuMeshPart() override;
  void setFill(uint32_t index, std::unique_ptr<Paint> fill) override;
  void setLineStyle(uint32_t index, std::unique_ptr<StrokeStyle> line) override;
  bool isEmpty() const override;
  size_t memorySize() const override;
  bool draw(GlDisplayListRenderer& renderer, const TransformState& state, const NineSliceRecord* nineSlice) override;
  ShapeMesh& mesh() const { return *mesh_; }

 private:
  std::unique_ptr<ShapeMesh> mesh_;
};

/// A part of textured triangles: one triangle mesh with its own paint.
class GpuTrianglePart final : public GpuShapePart {
 public:
  explicit GpuTrianglePart(std::unique_ptr<GpuTriangleMesh> mesh);
  ~GpuTrianglePart() override;
  void setFill(uint32_t, std::unique_ptr<Paint>) override {}
  void setLineStyle(uint32_t, std::unique_ptr<StrokeStyle>) override {}
  bool isEmpty() const override;
  size_t memorySize() const override;
  bool draw(GlDisplayListRenderer& renderer, const TransformState& state, const NineSliceRecord* nineSlice) override;
  GpuTriangleMesh& mesh() const { return *mesh_; }

 private:
  std::unique_ptr<GpuTriangleMesh> mesh_;
};

/// Sends a part's pen calls to `builder` (the renderer's; not owned). Fills
/// go on the edges' right side, so the non-zero rule counts their direction.
class GpuShapeSink final : public GpuPathSink {
 public:
  /// `wide`: coordinates reach beyond 16 bits.
  GpuShapeSink(ShapeBuilder& builder, bool wide);
  void beginPart() override;
  std::unique_ptr<GpuShapePart> finishPart() override;
  void selectFill(int32_t index, bool evenOdd) override;
  void selectLineStyle(int32_t index) override;
  void moveTo(int32_t x, int32_t y) override;
  void lineTo(int32_t x, int32_t y) override;
  void curveTo(int32_t cx, int32_t cy, int32_t ax, int32_t ay) override;
  std::unique_ptr<GpuShapePart> makeTriangleMesh(const GpuTriangleBatch& batch, BitmapPaint** paint) override;

 private:
  ShapeBuilder& builder_;
  bool wide_;
};

/// Draws every part of `list` under `state` (its bitmap paints given their
/// textures first) and marks it drawn in its cache; false when nothing drew.
bool drawGpuShapeList(GpuShapeList& list, GlDisplayListRenderer& renderer, const TransformState& state,
                      const NineSliceRecord* nineSlice);

}  // namespace qz::gl

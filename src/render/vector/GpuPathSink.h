#pragma once
// Where a drawing's commands go when the GPU draws them: a sink that
// collects outlines with their fills and line styles, part by part, and
// turns each part into a tessellated shape. The export
// (VectorCommandList::exportToGpuSink) fixes what is sent and in which
// order; the GPU renderer's sink (gl::GpuShapeSink) does the tessellation.
// Coordinates are integer twips of the node's own space; style indices are
// 1-based positions in the export's lists of the current part, 0 for none.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "render/gl/MeshCache.h"

namespace qz {

namespace bitmap {
class BitmapDataCore;
}
struct TransformState;
namespace gl {
class Paint;
class BitmapPaint;
class GlDisplayListRenderer;
class StrokeStyle;
struct GpuTriangleBatch;
struct NineSliceRecord;
}  // namespace gl

/// One tessellated part: its edges and the slots its styles go in.
class GpuShapePart {
 public:
  virtual ~GpuShapePart() = default;
  /// Takes the paint of fill `index` (1-based, in order).
  virtual void setFill(uint32_t index, std::unique_ptr<gl::Paint> fill) = 0;
  /// Takes the line style `index` (1-based, in order).
  virtual void setLineStyle(uint32_t index, std::unique_ptr<gl::StrokeStyle> line) = 0;
  /// Nothing was drawn into it.
  virtual bool isEmpty() const = 0;
  /// Estimated bytes (what the mesh cache counts).
  virtual size_t memorySize() const = 0;
  /// Draws the part under `state`; false when it drew nothing.
  virtual bool draw(gl::GlDisplayListRenderer& renderer, const TransformState& state,
                    const gl::NineSliceRecord* nineSlice) = 0;
};

/// What one export made: its parts in drawing order, kept with the command
/// list and entered in the renderer's mesh cache (its evict callback is the
/// list's VectorCommandList::gpuShapeReleased).
class GpuShapeList : public gl::MeshCacheEntry {
 public:
  std::vector<std::unique_ptr<GpuShapePart>> parts;
  /// The bitmap paints of the parts (owned by them) and the bitmap data
  /// each samples: a texture is looked up again at every draw, so a cached
  /// shape never holds one the texture cache let go of.
  std::vector<std::pair<gl::BitmapPaint*, bitmap::BitmapDataCore*>> bitmapFills;
};

class GpuPathSink {
 public:
  virtual ~GpuPathSink() = default;
  /// Starts a part (an unfinished one is dropped).
  virtual void beginPart() = 0;
  /// Ends the open subpath and tessellates the part (null without one).
  virtual std::unique_ptr<GpuShapePart> finishPart() = 0;
  /// Fills what follows with fill `index` under the even-odd or non-zero rule.
  virtual void selectFill(int32_t index, bool evenOdd) = 0;
  virtual void selectLineStyle(int32_t index) = 0;
  virtual void moveTo(int32_t x, int32_t y) = 0;
  virtual void lineTo(int32_t x, int32_t y) = 0;
  virtual void curveTo(int32_t cx, int32_t cy, int32_t ax, int32_t ay) = 0;
  /// A part of textured triangles, apart from the open part (null when the
  /// batch draws nothing); `paint` gets the bitmap paint it samples with.
  virtual std::unique_ptr<GpuShapePart> makeTriangleMesh(const gl::GpuTriangleBatch& batch,
                                                         gl::BitmapPaint** paint) = 0;
};

}  // namespace qz

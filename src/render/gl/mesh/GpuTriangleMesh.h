#pragma once
// A triangle-list command of the drawing API on the GPU: an immutable copy
// of its geometry in the vertex layout the renderer's uvt triangles take
// ({x, y, u, v, w}, five floats), 16-bit indices, and a bitmap paint made
// from the command's fill. It answers the same operations as a shape mesh
// so that the pipeline caches and draws it like one. Player's thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qz {
struct TransformState;
}

namespace qz::gl {

class BitmapPaint;
class GlDisplayListRenderer;
class Paint;
class StrokeStyle;
struct NineSliceRecord;

/// One conversion's input, filled by the pipeline; nothing here is owned.
struct GpuTriangleBatch {
  const float* positions = nullptr;  ///< x, y per vertex (twips).
  int32_t vertexCount = 0;
  const float* uvs = nullptr;  ///< u, v (or u, v, t) per vertex; null for none.
  uint8_t hasT = 0;            ///< uvs hold three values per vertex.
  const int32_t* indices = nullptr;  ///< Three per triangle; null for none.
  int32_t indexCount = 0;
  int32_t culling = 0;  ///< -1 culls front faces, 0 none, 1 back faces.
  const BitmapPaint* fill = nullptr;
};

class GpuTriangleMesh {
 public:
  static constexpr int32_t kFloatsPerVertex = 5;
  /// 16-bit indices reach fewer vertices than this.
  static constexpr int32_t kIndexedLimit = 65535;

  /// Null when the batch has no vertices, no positions or no fill, or
  /// when its arrays would not fit a 32-bit byte count.
  static std::unique_ptr<GpuTriangleMesh> create(const GpuTriangleBatch& batch);
  ~GpuTriangleMesh();
  GpuTriangleMesh(const GpuTriangleMesh&) = delete;
  GpuTriangleMesh& operator=(const GpuTriangleMesh&) = delete;

  /// The paint's program, then the triangles; false when the paint cannot
  /// be set up (no texture yet, nothing visible).
  bool draw(GlDisplayListRenderer* renderer, const TransformState& state, const NineSliceRecord* nineSlice);
  /// No override paint applies to a textured mesh: nothing is drawn.
  bool drawWith(GlDisplayListRenderer*, const TransformState&, const NineSliceRecord*, Paint*) { return false; }
  uint32_t fillSlotCount() const { return paint ? 1u : 0u; }
  uint32_t lineSlotCount() const { return 0; }
  void setFillPaint(uint32_t, Paint*) {}
  void setStrokeStyle(uint32_t, StrokeStyle*) {}
  bool isEmpty() const { return vertices.empty(); }
  void shrinkToFit() {}
  size_t memorySize() const { return 20 * vertexCount() + 2 * indices.size(); }
  void useClientArrays() {}

  size_t vertexCount() const { return vertices.size() / kFloatsPerVertex; }

  std::unique_ptr<BitmapPaint> paint;  ///< Made for the mesh.
  int32_t culling = 0;
  std::vector<float> vertices;     ///< kFloatsPerVertex per vertex.
  std::vector<uint16_t> indices;   ///< Empty: the vertices in order.

 private:
  GpuTriangleMesh() = default;
  /// Under a scaling grid: the vertices mapped on the CPU, drawn in device units.
  bool drawThroughGrid(GlDisplayListRenderer& renderer, const TransformState& state, const NineSliceRecord& s9);
};

}  // namespace qz::gl

#pragma once
// The CPU side of a GPU shape: its monotone edges, the fill and stroke
// records built from them, and the vertex arrays they are flattened into for
// the scale the shape is drawn at. A mesh keeps its flattening between draws
// and flattens again only when the drawing scale changed by more than a
// factor of four. Uploading and drawing belong to the GL renderer.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "render/driver/Geometry.h"
#include "render/gl/mesh/EdgeGeometry.h"
#include "render/gl/mesh/FillTriangulation.h"
#include "render/gl/mesh/StrokeTessellation.h"

namespace qz {
class Scale9Mapping;
}

namespace qz::gl {

class Paint;
class StrokeStyle;
class GlDisplayListRenderer;
class GLBufferObject;
struct NineSliceRecord;

/// The record that draws through `mapping`, the grid mapping the CPU's
/// paint uses: its inner matrix, its cells and its outer matrix, so both
/// paths place every point alike.
void nineSliceRecordOf(const Scale9Mapping& mapping, NineSliceRecord& out);
/// A point through the record as the vertex program maps it.
FloatPoint nineSliceMapped(const NineSliceRecord& s9, FloatPoint p);
/// The 2x2 part of the whole mapping of the cell `p` falls in.
void nineSliceCell2x2(const NineSliceRecord& s9, FloatPoint p, float out[4]);
/// The largest squared scale of the record's cells (what a curve is
/// flattened for).
double nineSliceScale2(const NineSliceRecord& s9);

class ShapeMesh {
 public:
  /// Vertex indices are 16-bit: a mesh stays below this many vertices.
  static constexpr uint32_t kMaxVertices = 65535;
  /// Maximum recursion of curve flattening.
  static constexpr int kFlattenDepth = 7;

  ShapeMesh() = default;
  ShapeMesh(const ShapeMesh&) = delete;
  ShapeMesh& operator=(const ShapeMesh&) = delete;
  virtual ~ShapeMesh();

  /// Sizes the style lists for fillCount + 1 and lineCount + 1 entries
  /// (entry 0 stays empty: style 0 means none).
  void prepareStyles(uint32_t fillCount, uint32_t lineCount);
  /// The record of a fill style, made on first use (its rule then wins).
  FillRecord* fillRecordFor(int32_t index, bool evenOdd);
  StrokeRecord* strokeRecordFor(int32_t index);
  /// An index equal to the list's length appends; a smaller one replaces
  /// (the caller disposes of what it replaced). The mesh owns what it holds.
  void setFillPaint(uint32_t index, Paint* paint);
  void setStrokeStyle(uint32_t index, StrokeStyle* style);
  uint32_t fillSlotCount() const { return uint32_t(fillPaints.size()); }
  uint32_t lineSlotCount() const { return uint32_t(strokeStyles.size()); }

  bool isEmpty() const { return edges.empty(); }
  bool hasStrokes() const;
  /// Sweeps every fill into trapezoids (when the builder finishes).
  void triangulateFills();
  void shrinkToFit();
  size_t memorySize() const;

  /// The flattening tolerance (twips²) for a draw whose 2x2 part is
  /// (a, b, c, d) at the renderer's integer scale.
  static int32_t toleranceFor(float a, float b, float c, float d, int32_t renderScale);
  /// Flattens again when the tolerance moved by more than a factor of four
  /// (or never flattened). `flattened` tells whether it did. False when the
  /// mesh cannot be drawn (too many vertices, now or before).
  bool prepareFlattening(int32_t tolerance, bool& flattened);
  /// Corners and edge points at `tolerance`; false on too many vertices.
  bool flatten(int32_t tolerance);
  /// After flattening: every fill's indices.
  void buildAllFillIndices();

  /// Draws the fills and strokes through `renderer` under `state`; false on
  /// failure (never drawable, or out of GL memory for the vertices).
  bool draw(GlDisplayListRenderer* renderer, const TransformState& state, const NineSliceRecord* nineSlice) {
    return drawWith(renderer, state, nineSlice, nullptr);
  }
  /// An override paint fills every fill region and suppresses strokes
  /// (glyphs in a text colour, masks).
  bool drawWith(GlDisplayListRenderer* renderer, const TransformState& state, const NineSliceRecord* nineSlice,
                Paint* overridePaint);
  /// Draws from the arrays in memory from now on; the buffers go.
  void useClientArrays();
  GLBufferObject* vertexBuffer() const { return vertexBuffer_.get(); }
  GLBufferObject* normalBuffer() const { return normalBuffer_.get(); }

  // Fields (the GL side adds its buffer objects).
  std::vector<Paint*> fillPaints;                        ///< By fill style; owned.
  std::vector<StrokeStyle*> strokeStyles;                ///< By line style; owned.
  std::vector<EdgeRecord> edges;                         ///< In insertion order.
  std::vector<std::unique_ptr<FillRecord>> fillRecords;  ///< In creation order.
  std::vector<std::unique_ptr<StrokeRecord>> strokeRecords;  ///< By line style; null where unused.
  std::vector<float> positions;                          ///< x, y pairs in twips.
  std::vector<float> normals;                            ///< Parallel to positions when stroked.
  uint8_t clientArrays = 0;
  int32_t lastTolerance = -1;  ///< Of the current arrays; -1 when never flattened.
  int32_t minTolerance = 1;    ///< 0 once flattening failed: never drawn again.

 private:
  void drawFills(GlDisplayListRenderer& renderer, const TransformState& state, const NineSliceRecord* nineSlice,
                 Paint* overridePaint, bool rebuild);
  /// Under a grid: the normals of `record`'s edge points in `turned` made
  /// across the mapped path.
  void alongMappedEdges(const NineSliceRecord& s9, const float m[4], const StrokeRecord& record,
                        std::vector<float>& turned) const;
  void drawStrokes(GlDisplayListRenderer& renderer, const TransformState& state, const NineSliceRecord* nineSlice,
                   bool rebuild, int32_t tolerance);
  struct BufferDeleter {
    void operator()(GLBufferObject* b) const;
  };
  using Buffer = std::unique_ptr<GLBufferObject, BufferDeleter>;
  Buffer vertexBuffer_, normalBuffer_;
  std::vector<Buffer> indexBuffers_;  ///< Parallel to fillRecords.
};

}  // namespace qz::gl

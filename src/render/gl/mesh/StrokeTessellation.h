#pragma once
// Stroke tessellation for extrusion in the vertex program: every flattened
// point of a stroked edge is in the mesh twice, with its left normal and its
// negated normal, and the program moves each vertex by the half width along
// its transformed, normalised normal. The vertex data therefore does not
// depend on the width; only indices, round caps and round joins are built
// here. Square caps and miter tips depend on the transform and are made per
// draw. Thin strokes are drawn as lines through the same points.

#include <cstdint>
#include <vector>

namespace qz::gl {

class ShapeMesh;
class StrokeStyle;
struct NineSliceRecord;

/// The stroke of one line style of a mesh.
struct StrokeRecord {
  int32_t styleIndex = 0;
  ShapeMesh* mesh = nullptr;               ///< Owner.
  std::vector<uint16_t> edges;             ///< Stroked edges, in path order.
  std::vector<uint16_t> hairlineIndices;   ///< Pairs (lines).
  std::vector<uint16_t> triangleIndices;   ///< Triples.
  std::vector<int32_t> joins;              ///< Six per join: previous point, corner, next point.

  StrokeRecord() { joins.reserve(72); }
  /// Records the corner at (cx, cy) between the segments from p0 and to p2.
  void addJoin(int32_t x0, int32_t y0, int32_t cx, int32_t cy, int32_t x2, int32_t y2) {
    joins.insert(joins.end(), {x0, y0, cx, cy, x2, y2});
  }
};

/// Vertices and triangles made for one draw: square caps and miter tips.
/// Indices count from the first of these vertices.
struct StrokeExtras {
  std::vector<float> positions;
  std::vector<float> normals;
  std::vector<uint16_t> indices;
  void clear() {
    positions.clear();
    normals.clear();
    indices.clear();
  }
};

/// Builds the record's indices for the mode; round caps and joins append
/// vertices to the mesh's arrays. `tolerance` is the flattening's (twips²).
void buildStrokeIndices(StrokeRecord& record, const StrokeStyle& geometry, bool rebuild, bool hairline,
                        float tolerance);
/// Square caps and miter tips for the draw matrix's 2x2 part `m` (a, b, c,
/// d) and its inverse, with the half width in device units.
/// Under a scaling grid (`nineSlice`) each cap and tip is laid out for the
/// cell its point is in.
void addDeviceCapsAndJoins(const StrokeRecord& record, const StrokeStyle& geometry, const float m[4],
                           const float inverse[4], float halfDevice, StrokeExtras& out,
                           const NineSliceRecord* nineSlice = nullptr);

/// The device scale of a stroke's width under `m` (a, b, c, d), following
/// its scale flags; `renderScale` is the renderer's integer scale.
float strokeWidthScale(int32_t scaleFlags, const float m[4], int32_t renderScale);
/// Strokes at most a device pixel wide are drawn as lines; wider ones are
/// extruded, so that their joins and caps show as the CPU draws them.
inline bool strokeIsHairline(float scaledWidth, int32_t renderScale) { return scaledWidth <= float(renderScale); }

}  // namespace qz::gl

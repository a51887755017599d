#pragma once
// Fill triangulation in two stages. Once per mesh, a sweep along x over a
// fill's monotone edges cuts the filled region (even-odd or non-zero) into
// vertical trapezoids between integer x positions, bounded above and below
// by two edges, and links neighbours that continue the same boundaries into
// chains. At each flattening, every chain with the flattened points of its
// boundary edges becomes an x-monotone polygon, triangulated into 16-bit
// indices. Curves are never flattened before the topology is known, so a
// mesh re-flattens for a new zoom without sweeping again.

#include <cstdint>
#include <vector>

#include "render/gl/mesh/EdgeGeometry.h"

namespace qz::gl {

class ShapeMesh;

inline constexpr uint16_t kNoLink = 0xffff;

/// The first boundary is the one with the smaller y.
struct Trapezoid {
  int32_t xLeft, yFirstLeft, xRight, yFirstRight, xRight2, ySecondRight, xLeft2, ySecondLeft;
  uint16_t prevLink = kNoLink, nextLink = kNoLink;
  int32_t secondEdge = -1, firstEdge = -1;  ///< Edge indices in the mesh.
  uint32_t firstVertex = 0;       ///< Set when the corners are emitted.
};

/// One slot of a fill's intersection cache.
struct IntersectionSlot {
  int32_t edgeA = -1, edgeB = -1;  ///< The pair, smaller index first.
  FPoint points[4];
  int32_t count = 0;
};

/// The triangulation state of one fill style of a mesh.
struct FillRecord {
  IntersectionSlot intersectionCache[16];
  int32_t styleIndex = 0;
  ShapeMesh* mesh = nullptr;       ///< Owner.
  std::vector<uint16_t> edges;     ///< Edge indices; released after the sweep.
  std::vector<uint16_t> indices;   ///< Three per triangle; rebuilt per flattening.
  void* indexBuffer = nullptr;     ///< The GPU's copy of indices; owned by the GL side.
  std::vector<Trapezoid> trapezoids;
  int32_t evenOdd = 1;             ///< 1 even-odd, 0 non-zero.
};

struct SweepEvent {
  enum Kind : int32_t { kEnd = 1, kIntersection = 2, kStart = 3 };
  float x;
  int32_t y;
  int32_t dx, dy;
  int32_t kind;
  int32_t edgeA, edgeB;  ///< edgeB only for intersections.
};

/// The sweep's order: P before N.
bool compareSweepEvents(const SweepEvent& p, const SweepEvent& n, const std::vector<EdgeRecord>& edges);

/// Sweeps the record's edges into trapezoids (once, when the mesh is finished).
void triangulateFill(FillRecord& record);
/// Appends the record's chain corners to `positions` (float pairs) and sets
/// each trapezoid's firstVertex; `normals` (when given) gets zeros alongside.
void emitFillCorners(FillRecord& record, std::vector<float>& positions, std::vector<float>* normals);
/// Rebuilds the record's indices from the mesh's flattened edges and corners.
void buildFillIndices(FillRecord& record);
/// Triangulates the x-monotone polygon of chains A and B (vertex indices
/// into `positions`) into `out`.
void triangulateMonotone(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b,
                         const std::vector<float>& positions, std::vector<uint16_t>& out);

}  // namespace qz::gl

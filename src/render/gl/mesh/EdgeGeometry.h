#pragma once
// Edges of GPU shapes: straight segments and quadratic curves in integer
// twips, as SWF shapes define them. Before an edge is stored in a mesh it is
// made to run left to right and split until it is monotone in x and y, so the
// fill sweep can treat each edge as a function y(x). Flattening into points
// happens later, at draw time, for the scale a mesh is drawn at.

#include <cstdint>
#include <vector>

namespace qz::gl {

class ShapeMesh;
struct FillRecord;
struct StrokeRecord;

/// Flags of an EdgeRecord.
enum EdgeFlag : uint16_t {
  kEdgeStraight = 1,
  kEdgeStroked = 2,
  kEdgeReversed = 4,     ///< Endpoints swapped by normalisation.
  kEdgeStartCap = 8,     ///< First edge of a subpath (in path order).
  kEdgeEndCap = 0x10,    ///< Last edge of an open subpath (in path order).
  kEdgeWinding = 0x20,   ///< Winding direction for non-zero; toggled with kEdgeReversed.
};

struct EdgeRecord {
  int32_t x0 = 0, y0 = 0;  ///< Start.
  int32_t x1 = 0, y1 = 0;  ///< End.
  int32_t cx = 0, cy = 0;  ///< Control point; ignored when straight.
  uint16_t flags = 0;
  uint16_t pointCount = 0;   ///< Points of the last flattening.
  uint32_t firstVertex = 0;  ///< First of those points in the mesh's vertex arrays.

  bool straight() const { return (flags & kEdgeStraight) != 0; }
  bool reversed() const { return (flags & kEdgeReversed) != 0; }
};

/// A point in float twips.
struct FPoint {
  float x, y;
};

/// Makes the edge run left to right (then top to bottom).
void normalizeEdgeDirection(EdgeRecord& e);
/// The curve's control point is on its chord (or an endpoint).
bool isFlatCurve(const EdgeRecord& e);
/// De Casteljau in fixed point at t (16.16, 0 < t < 65536). `wide` forms
/// coordinate differences in 64 bits (coordinates beyond 16 bits).
void splitCurve(const EdgeRecord& e, int32_t t, bool wide, EdgeRecord& left, EdgeRecord& right);
/// True when it split; otherwise `e` was made straight in place.
bool splitAtXExtremum(EdgeRecord& e, bool wide, EdgeRecord& left, EdgeRecord& right);
/// True when it split; otherwise the control y was clamped in place.
bool splitAtYExtremum(EdgeRecord& e, bool wide, EdgeRecord& left, EdgeRecord& right);

/// Normalises, splits into monotone pieces and stores them in the mesh,
/// listing each in the fill records (when they differ) and the line record.
/// False when the mesh cannot take more edges (16-bit edge indices).
bool addEdgeToMesh(ShapeMesh& mesh, const EdgeRecord& edge, FillRecord* fill0, FillRecord* fill1,
                   StrokeRecord* line, bool wide);

// Point queries on a monotone edge (x0 <= x1).
int32_t curveYAtX(const EdgeRecord& e, int32_t x);
float curveYAtXFloat(const EdgeRecord& e, int32_t x);
/// y as curveYAtX and the (unnormalised) tangent there.
int32_t curveYAndSlopeAtX(const EdgeRecord& e, int32_t x, int32_t& dx, int32_t& dy);
/// A curve's direction a sixteenth of the way along it.
void startDirectionOfCurve(const EdgeRecord& e, int32_t& dx, int32_t& dy);
FPoint evalQuadratic(const EdgeRecord& e, float t);

/// Walks a curve in 8 equal parameter steps, points in 24.8 fixed point.
class QuadStepper {
 public:
  explicit QuadStepper(const EdgeRecord& e);
  /// Advances to the next point; false after the 8th step.
  bool step();
  int32_t steps() const { return step_; }
  int64_t prevX() const { return px_; }
  int64_t prevY() const { return py_; }
  int64_t x() const { return x_; }
  int64_t y() const { return y_; }

 private:
  // NOTE: the forward differences of a quadratic in 24.8 over 8 steps are
  // exact, so each point is evaluated directly from the Bernstein weights
  // (which sum to 64): the same values, without a running error to reason about.
  int64_t p0x_, p0y_, cx_, cy_, p1x_, p1y_;
  int64_t px_ = 0, py_ = 0, x_ = 0, y_ = 0;
  int32_t step_ = -1;
};

/// Up to four crossings of two monotone edges, independent of argument order.
int intersectEdges(const EdgeRecord& a, const EdgeRecord& b, FPoint out[4]);
/// Pieces the last curve-and-curve crossing search on this thread looked at:
/// what it costs, measured without a clock.
int lastCurveCrossingWork();

/// Appends the edge's points (float pairs) within `tolerance` (a squared
/// distance in twips²); a curve gives at most 256. Returns the count.
uint32_t flattenEdge(const EdgeRecord& e, std::vector<float>& points, int maxDepth, float tolerance);
/// The same points, and per point the left normal of the local direction
/// (not normalised) into `normals`.
uint32_t flattenEdgeWithNormals(const EdgeRecord& e, std::vector<float>& points, std::vector<float>& normals,
                                int maxDepth, float tolerance);

}  // namespace qz::gl

#pragma once
// Display nodes in 3D: a node that script gives a z, an x or y rotation, a
// 3D scale or a Matrix3D keeps a Transform3DState (its local Matrix3D, in
// twips, and the rotations and scales script last read or wrote), and the
// perspective projection that applies to it (its own, an ancestor's, or the
// default of its movie's root) maps its points onto the stage.
//
// The projection: a point at stage (X, Y, Z) twips is seen from an eye at
// the projection centre, focalLength in front of the z = 0 plane, so it
// lands at centre + focal x (X - centre) / (Z + focal); points on z = 0 stay
// where they are. Points at or behind the near plane (Z + focal below
// focal / 20) are not shown.

#include <cstdint>
#include <memory>
#include <vector>

#include "display/geom/Matrix3D.h"
#include "display/swf/SwfRecords.h"

namespace qz {

class DisplayNode;

/// A serial no other call gave (of the process).
uint64_t nextChangeSerial();

/// The 3D part of one node.
struct Transform3DState {
  Matrix3D local;                        ///< node twips to parent twips
  double rotation[3] = {0, 0, 0};        ///< degrees, while cacheValid
  double scale[3] = {1, 1, 1};           ///< while cacheValid
  bool cacheValid = true;
  /// The node's subtree as last drawn flat for its projection
  /// (display/render/NodeSurface3D.h), and whether it must be drawn again.
  std::shared_ptr<void> surface;
  bool surfaceStale = true;
  /// Taken afresh whenever anything of the subtree changes: what a picture
  /// of the whole subtree was painted from.
  uint64_t changeSerial = nextChangeSerial();
  /// Drawn node by node, the pictures of the flat nodes below with effects
  /// of their own (display/render/NodeSurface3D.h), each with the change
  /// serial it was painted at.
  struct PartSurface {
    const DisplayNode* node;  ///< Compared only.
    uint64_t serial;
    std::shared_ptr<void> surface;
  };
  std::vector<PartSurface> partSurfaces;
  /// Drawn node by node, the quad of its opaque background as last filed.
  std::shared_ptr<void> background;
  /// Stores rotations (radians, as degrees) and scales; the cache is valid.
  void storeDecomposition(const double rotationRadians[3], const double scales[3]);
  /// Refills the cache from the local matrix when it is stale (a failed
  /// decomposition gives rotations 0 and scales 1).
  void refreshCache();
  /// The local matrix from the cache: scaled, then rotated about x, y and
  /// z, then the translation the matrix had.
  void rebuildFromCache();
};

/// A perspective projection: field of view, projection centre (pixels as
/// script sees it) and the focal length and matrices built from them for
/// an area and render scale.
struct ProjectionRecord {
  Matrix3D projection;        ///< view to device
  float renderScale = 4;
  int32_t halfWidth = 1000;   ///< device units
  int32_t halfHeight = 1000;
  float centreX = 250, centreY = 250;           ///< pixels
  float deviceCentreX = 1000, deviceCentreY = 1000;
  double fieldOfView = 0.9599310885968813;      ///< radians (55 degrees)
  float focalLength = 0;                        ///< device units
  Matrix3D plainProjection;   ///< the perspective and the half-size scale only
  float depthMin = 0, depthMax = 0;
  bool built = false;

  /// The defaults: 55 degrees over 500 x 500 pixels at render scale 4.
  ProjectionRecord();
  /// Over `rect` (twips), centred in it.
  ProjectionRecord(const SRECT& rect, int32_t renderScale, double fieldOfViewDegrees, const FixedMatrix& m);
  /// Takes `source`'s settings and rebuilds for its area (unbuilt after).
  void copyFrom(const ProjectionRecord& source);
  /// Looks at (`x`, `y`) pixels: the centre set and the matrices rebuilt
  /// for the same area through `pixelToDevice`.
  void recentre(float x, float y, const FixedMatrix& pixelToDevice);
  /// The focal length and matrices for an area of `width` x `height`
  /// twips at `scale`, followed by `m`; nothing while built.
  void build(int32_t width, int32_t height, int32_t scale, const FixedMatrix& m);

  /// Twips on the stage: the focal length and the centre.
  double focalTwips() const { return renderScale != 0 ? double(focalLength) * 20 / renderScale : 0; }
  double centreTwipsX() const { return double(centreX) * 20; }
  double centreTwipsY() const { return double(centreY) * 20; }
};

/// The node's 3D state, or null for a 2D node.
Transform3DState* transform3DOf(const DisplayNode* node);
/// Makes the node a 3D node (its local matrix from its 2D matrix) and
/// invalidates it; the state.
Transform3DState* make3D(DisplayNode* node);
/// Makes the node 2D again (its 2D matrix untouched).
void drop3D(DisplayNode* node);
/// Whether the node or an ancestor is 3D.
bool inThreeD(const DisplayNode* node);

/// The node's own projection record, or null.
ProjectionRecord* ownProjection(const DisplayNode* node);
void setOwnProjection(DisplayNode* node, std::shared_ptr<ProjectionRecord> record);
/// The projection that applies to the node: its own, its nearest
/// ancestor's, else the default of its movie's root (built on first use
/// from the movie's frame).
const ProjectionRecord& projectionFor(const DisplayNode* node);

/// The node's own transform as a 3D matrix: the local matrix of a 3D node,
/// else its 2D matrix lifted (z kept).
Matrix3D localMatrix3D(const DisplayNode* node);
/// Node twips to stage twips (x, y and z), through every ancestor; a node
/// in 3D drawn with a scroll rectangle moves what lies below it back by the
/// scroll, in its plane (scrolls above the topmost 3D node move the whole
/// projection on the stage instead, which the frame's view takes).
Matrix3D concatenated3D(const DisplayNode* node);
/// The same for the node's own content: moved back by its own scroll too.
Matrix3D contentConcatenated3D(const DisplayNode* node);

/// A stage point (X, Y, Z twips) through `p` onto the stage plane; false
/// at or behind the near plane.
bool projectStagePoint(const ProjectionRecord& p, double X, double Y, double Z, double* sx, double* sy);
/// A point of the node's space (twips) on the stage as the projection
/// shows it; false when it is not shown.
bool nodePointToStage(const DisplayNode* node, double x, double y, double z, double* sx, double* sy);
/// The point of the node's plane (z = 0 in its space) under stage point
/// (`sx`, `sy`) twips: local twips; false when the ray misses the plane
/// or, with `shownOnly`, meets it where nothing shows: behind the near
/// plane (or behind the eye, the ray drawn backwards).
bool stagePointTo3DLocal(const DisplayNode* node, double sx, double sy, double* x, double* y, bool shownOnly = false);
/// The stage box (twips) of `local` (a rectangle of the node's space) as
/// projected; empty when nothing of it is shown.
SRECT projectedBounds(const DisplayNode* node, const SRECT& local);
/// The same for `local` in the twips of the node's own content (moved by its own scroll).
SRECT projectedContentBounds(const DisplayNode* node, const SRECT& local);
/// The stage box (twips) of what the node's subtree shows: the content of
/// each node of it projected from where it lies in 3D (a flat child in its
/// 3D parent's plane, a 3D child in its own), a node drawn with a scroll
/// rectangle by its box; empty when nothing is shown.
SRECT projectedSubtreeBounds(const DisplayNode* node, bool withoutStrokes);

}  // namespace qz

#pragma once
// Which display object lies under a stage point: the shape test of one
// node's content (the fill rule of the rasteriser: edges crossing the ray
// to the left of the point toggle or wind their fills), the test of a node
// and its subtree with masks and clip layers, hitTestPoint, and the
// interactive target search with its mouseEnabled, mouseChildren, hit-area
// and button rules. Points and matrices are in twips.

#include <cstdint>
#include <vector>

#include "display/swf/SwfRecords.h"

namespace qz {

class DisplayNode;
struct CharacterRecord;

/// The peer flags the target search reads (NodeScriptHooks::mouseFlags).
namespace mouseflag {
constexpr uint8_t kEnabled = 0x1;
constexpr uint8_t kChildren = 0x2;
constexpr uint8_t kButtonMode = 0x4;
}  // namespace mouseflag

/// One point's nearest outline vertex within a radius (stage twips).
struct HitCandidate {
  SPOINT point{};
  int32_t radius = 0;
  SPOINT nearest{};
  int32_t distance = 0;  ///< Starts at the radius.
  /// Takes `q` when it is nearer than what was found so far.
  void offer(SPOINT q);
};

/// The touch tolerance of one target search: when nothing lies exactly
/// under the point, the interactive object whose content comes nearest
/// within the radius (stage twips).
struct HitRecord {
  SPOINT point{};
  int32_t radiusX = 0, radiusY = 0;
  SRECT area = emptyRect();  ///< Candidates must lie inside it.
  int32_t maxRadius = 0;
  DisplayNode* target = nullptr;  ///< The nearest candidate's object; null for none.
  SPOINT candidatePoint{};
  int32_t distance = 0;
  void init(SPOINT p, int32_t rx, int32_t ry, const SRECT& inside);
  /// `node` becomes the candidate when `c` is nearer and inside the area.
  void offer(DisplayNode* node, const HitCandidate& c);
};

/// Whether the filled area of shape character `shape`, drawn through `m`
/// (shape twips to stage twips), holds `p`. Damaged records end the test
/// with what was read.
bool shapeContainsPoint(const CharacterRecord* shape, const FixedMatrix& m, SPOINT p);

/// The node's own content drawn through `m` holds `p`: shapes exactly,
/// other content by its bounds (edges included).
bool hitTestContent(const DisplayNode* node, const FixedMatrix& m, SPOINT p);
/// The node or something below it holds `p`; `parentToStage` maps the
/// node's parent space. Invisible nodes are passed over unless
/// `ignoreVisibility`; a masked node needs the point inside its mask too,
/// and clip layers hide the siblings they clip where the point is outside.
bool hitTestSubtree(const DisplayNode* node, const FixedMatrix& parentToStage, SPOINT p, bool ignoreVisibility);
/// Every node of the subtree whose own content holds `p`, in visiting
/// order (parents before children, earlier siblings first), into
/// `collect`; masks and clip layers apply as for hitTestSubtree. True when
/// any was found.
bool collectHits(const DisplayNode* node, const FixedMatrix& parentToStage, SPOINT p, bool ignoreVisibility,
                 std::vector<DisplayNode*>& collect);
/// Whether an ancestor of the node has a scroll rectangle.
bool hasScrolledAncestor(const DisplayNode* node);
/// The matrix from the node's parent space to the stage as the content is
/// drawn (each scrolled ancestor moves what lies below it) into `out`;
/// with `clipped`, false when a scrolled ancestor's box does not hold `p`.
bool drawnParentMatrix(const DisplayNode* node, SPOINT p, bool clipped, FixedMatrix* out);
/// The move, in the stage's twips, that the scrolls above the topmost node
/// in 3D at or above `node` give what the projection places (everything
/// above that node is flat, so it is a shift); false, and no move, without
/// such a node or scroll.
bool threeDScrollShift(const DisplayNode* node, double* dx, double* dy);
/// The node's matrix, then its drawn parent matrix: where the frame draws
/// the node's space. The plain concatenated matrix with no scrolled ancestor.
FixedMatrix drawnConcatenatedMatrix(const DisplayNode* node);
/// DisplayObject.hitTestPoint: with `shapeFlag` the content under the
/// point, else the node's stage bounds (edges included) where drawn; below
/// a scrolled ancestor only inside its box either way.
bool hitTestPoint(const DisplayNode* node, SPOINT stagePoint, bool shapeFlag);
/// The topmost interactive object under `stagePoint` below `stage`, or null
/// (the stage itself is the caller's answer then). With `record`, the
/// nearest object within its radius is kept there as well.
DisplayNode* findInteractiveTarget(DisplayNode* stage, SPOINT stagePoint, HitRecord* record = nullptr);
/// The same search visiting every node bottom up and passing nothing over:
/// the plain walk the quick one must always agree with.
DisplayNode* findInteractiveTargetByFullWalk(DisplayNode* stage, SPOINT stagePoint, HitRecord* record = nullptr);

/// The target of a touch: the exact target, or the nearby candidate when
/// there is none; when both exist the nearby one is taken when it lies
/// within `closeEnough` twips, inside the exact one's bounds, the exact
/// one's area is more than 20 times its own and (content above SWF 16) it
/// is not drawn below the exact one.
DisplayNode* touchTarget(DisplayNode* stage, SPOINT stagePoint, int32_t radiusX, int32_t radiusY, const SRECT& area,
                         int32_t closeEnough, int32_t swfVersion);

}  // namespace qz

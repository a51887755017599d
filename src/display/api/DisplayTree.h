#pragma once
// What script does to the display tree: insertion at an index and removal
// through the display list's script operations, the change marks, and the
// 2D geometry of a node as script sees it (pixels, degrees, fractions) over
// the tree's matrices and bounds. The natives raise the errors these answer.

#include <cstdint>

#include "display/list/DisplayNode.h"

namespace qz {

class DisplayList;
class DisplayObject;
class SwfPlayerLink;

namespace displaytree {

/// Script changes of the trees in `list`'s collector go through `list` (the
/// player's own, whose stage node decides what is on stage) until it is
/// unregistered. Without one, each change uses a short-lived list whose
/// stage is the stage object's node of the tree. The caller keeps it alive.
void registerList(DisplayList* list);
void unregisterList(DisplayList* list);

/// The stage object at the top of `node`'s ancestry, or null.
DisplayObject* stageOf(const DisplayNode* node);
inline bool isOnStage(const DisplayNode* node) { return stageOf(node) != nullptr; }

/// Marks the node changed and scripted, and its ancestors as holding a
/// changed child.
void touch(DisplayNode* node);
/// Pairs `node` with the mask `mask` (null: with none), undoing both
/// sides' old pairings first.
void pairMask(DisplayNode* node, DisplayNode* mask);

enum class TreeResult {
  Done,
  Recursion,  ///< a removal of this node is under way (error 2094)
  Ancestor,   ///< the child is the parent or one of its ancestors (error 2150)
  Lost,       ///< the list was damaged or the content stopped while the events ran
};

/// Inserts `child` into `parent` at script index `index` (list order). A
/// child of another parent is removed from it first, with "removed" and, on
/// a stage, "removedFromStage" when `sendEvents`; within the same parent it
/// moves without those. Then "added" (bubbling) and, on a stage,
/// "addedToStage" to the child and every descendant. Runs listeners.
/// `link` (may be null) is the player's, whose aborted content stops it.
TreeResult insertChildAt(DisplayNode* parent, DisplayNode* child, int32_t index, bool sendEvents,
                         SwfPlayerLink* link = nullptr);
/// Removes `child` from its parent: "removed" (bubbling) and, on a stage,
/// "removedFromStage" to the subtree first, while it is still linked.
/// Runs listeners.
TreeResult removeFromParent(DisplayNode* child, bool sendEvents, SwfPlayerLink* link = nullptr);

// ---- 2D geometry, script units -------------------------------------------------------------
// Script-made matrices are float mode; the node's cached rotation and scales
// are what script reads back (scales as fractions here, percent in the node).

/// A text field's x and y are its box's top left corner (the bounds origin
/// through its matrix), so that an auto-sized box keeps the edge it is sized
/// from; other nodes' are their translation.
double x(const DisplayNode* node);
double y(const DisplayNode* node);
/// Pixels to twips: NaN counts as 0, truncated toward zero, saturated.
int32_t toTwips(double pixels);
void setX(DisplayNode* node, double pixels);
void setY(DisplayNode* node, double pixels);
void setScaleX(DisplayNode* node, double scale);
void setScaleY(DisplayNode* node, double scale);
/// Degrees in -180 .. 180; the skew between the axes is kept.
void setRotation(DisplayNode* node, double degrees);
double alpha(const DisplayNode* node);
void setAlpha(DisplayNode* node, double alpha);

/// The bounds of the node's content and its descendants in its own space
/// (twips); empty when there is nothing. Strokes count unless `withoutStrokes`.
SRECT localBounds(const DisplayNode* node, bool withoutStrokes = false);
/// The local bounds through the node's matrix (its parent's space).
SRECT boundsInParent(const DisplayNode* node);
/// Changes the x (or y) scale so that the width (or height) in the parent's
/// space becomes `pixels`; nothing for a node without extent or a NaN.
void setWidth(DisplayNode* node, double pixels);
void setHeight(DisplayNode* node, double pixels);

/// Node space to top space and back, twips.
SPOINT localToGlobal(const DisplayNode* node, SPOINT p);
SPOINT globalToLocal(const DisplayNode* node, SPOINT p);
/// A stage point in float twips to the node's own space, unrounded (a null
/// node keeps it). With `device`, the point is taken in that space first and
/// mapped through its inverse. False, the point unchanged, when a matrix on
/// the way cannot be inverted or the point does not meet a 3D node's plane.
bool globalToLocalFloat(const DisplayNode* node, double* x, double* y, const FixedMatrix* device = nullptr);
/// The node's local bounds in `target`'s space (null: its own); empty when none.
SRECT boundsIn(const DisplayNode* node, const DisplayNode* target, bool withoutStrokes = false);
/// The node's local bounds in the space of its top ancestor.
SRECT globalBounds(const DisplayNode* node);
/// Where the stage's pointer last was, in the node's own space (twips);
/// false when no stage list of the node's collector has seen the pointer.
bool pointerIn(const DisplayNode* node, SPOINT* local);

}  // namespace displaytree
}  // namespace qz

#pragma once
// Where a display node is: its matrix and colour transform concatenated
// through its ancestors, and the bounds of its content and subtree. All in
// twips; the top node of a tree (the stage's node) contributes its own
// matrix as the stage matrix. A walk applies the innermost matrix first.

#include "display/swf/SwfRecords.h"

namespace qz {

class DisplayNode;
struct DrawnScroll;
enum class CharacterKind : int32_t;

/// True when `node` is `other` or lies below it; false for a null `other`.
bool isDescendantOf(const DisplayNode* node, const DisplayNode* other);

/// The matrix from the node's parent space to the stage: each ancestor's
/// matrix, innermost first. Identity for a node without parent.
FixedMatrix parentMatrix(const DisplayNode* node);
/// The node's matrix, then parentMatrix.
FixedMatrix concatenatedMatrix(const DisplayNode* node);
/// The colour transforms from the top down to the node, the node's innermost.
ColorTransformRecord concatenatedColorTransform(const DisplayNode* node);
/// `a` applied first, then `b`.
FixedMatrix concatMatrices(const FixedMatrix& a, const FixedMatrix& b);

/// Kinds with no content of their own (their children have it).
bool isContainerKind(CharacterKind kind);
/// The node's own content bounds, without children, in its own space.
/// Without strokes is the edge bounds, except for content of SWF 7 and
/// earlier (and for a timeline without movie), which keeps its strokes.
SRECT contentBounds(const DisplayNode* node, bool includeStrokes);
/// The node and its subtree as shown: in its parent's space, or in the
/// stage's through the matrices the frame draws with.
SRECT nodeBounds(const DisplayNode* node, bool inStageSpace, bool withoutStrokes);
/// The node's matrix in its parent's plane: its 2D matrix, or for a 3D node
/// the x and y of its 3D transform (its footprint seen straight on).
FixedMatrix planeMatrix(const DisplayNode* node);
/// The node and its subtree through `m` (the node's matrix already in it);
/// children in 3D by their footprint in their parent's plane.
SRECT boundsWalk(const DisplayNode* node, const FixedMatrix& m, bool withoutStrokes);
/// The scroll rectangle `node` was last drawn with into `out`; false when
/// none. A rectangle script sets counts for hit tests, point conversions
/// and bounds from the frame that first draws it, as one it takes away
/// does until the next frame draws the node without it.
bool drawnScrollOf(const DisplayNode* node, DrawnScroll* out);
/// The box of a scroll rectangle in the node's own space: its width and
/// height from the node's origin.
SRECT scrollBox(const DrawnScroll& s);
/// boundsWalk as the frame shows the subtree: a node drawn with a scroll
/// rectangle measures as its box (its width and height from its origin),
/// whatever lies below it.
SRECT shownBoundsWalk(const DisplayNode* node, const FixedMatrix& m, bool withoutStrokes);

/// `r` grown to hold `other`; an empty rectangle on either side keeps the other.
void mergeRect(SRECT& r, const SRECT& other);
bool rectContains(const SRECT& r, SPOINT p);

}  // namespace qz

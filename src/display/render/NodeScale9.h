#pragma once
// Which scaling grid a node draws through: its own (a sprite or shape with
// a scale9Grid), or, for a shape or morph shape, its parent's, the shape's
// matrix joining the grid's inner matrix. A grid that cannot apply (see
// Scale9Mapping::build) leaves the node drawn plainly.

#include "render/driver/Geometry.h"

namespace qz {

class DisplayNode;
class Scale9Mapping;

/// Whether the node has a grid set, or is a shape under a parent with one.
bool hasScale9Grid(const DisplayNode* node);

/// What a grid measures: the node's own content without strokes and its
/// direct children's (static and edit text and text lines count for
/// nothing), the children's mapped through their matrices, except children
/// with a timeline of SWF 11 or earlier, whose bounds are taken as they are.
SRECT scale9ContentBounds(const DisplayNode* node);

/// The mapping for `node` drawn through `toDevice` (its own matrix and its
/// ancestors', to device units), built in `storage`; null when none applies.
/// `top`, when given, is drawn without its own matrix (the top of a draw
/// into bitmap data): identity stands in for it.
const Scale9Mapping* scale9ForNode(const DisplayNode* node, const FixedMatrix& toDevice, Scale9Mapping& storage,
                                   const DisplayNode* top = nullptr);

}  // namespace qz

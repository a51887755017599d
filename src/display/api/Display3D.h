#pragma once
// The 3D property engine of the display objects (Display3DNatives.cpp):
// what the geometry natives do for a node that has a Transform3DState.
// Pixels and degrees, as script sees them; a 3D rotation or scale goes
// through the state's cached decomposition, then rebuilds the local matrix.
// After each change the object's Matrix3D (if any) reads the node again; a
// set that leaves the stored value (or the rebuilt matrix) as it was marks
// the node as the script's but repaints nothing.

#include "display/swf/SwfRecords.h"

namespace qz {

class DisplayObject;
struct Transform3DState;

namespace display3d {

/// The node's 3D state, or null for a 2D node (or no node).
Transform3DState* stateOf(DisplayObject* o);
/// Makes the node 3D (invalidated, scripted); null without a node.
Transform3DState* ensure3D(DisplayObject* o);
/// The object's Matrix3D reads its node again.
void refreshMatrixObject(DisplayObject* o);

/// Axis 0 x, 1 y, 2 z. Each does nothing (or gives 0) for a 2D node.
double translation(DisplayObject* o, int axis);
void setTranslation(DisplayObject* o, int axis, double pixels);
double rotation(DisplayObject* o, int axis);
void setRotation(DisplayObject* o, int axis, double degrees);
/// The z scale of a 2D node is 1.
double scale(DisplayObject* o, int axis);
void setScale(DisplayObject* o, int axis, double value);
/// The local bounds through the node's 3D matrix, unprojected (twips of
/// the parent's plane).
SRECT boundsInParent(DisplayObject* o);
/// Width (axis 0) or height (1) in pixels by the scale of that axis.
void setExtent(DisplayObject* o, int axis, double pixels);

}  // namespace display3d
}  // namespace qz

/*
 * Answers the player's drag arithmetic with display geometry: matrices between a node's parent
 * space and device sub-pixels, translations read and written, and the drop target under the
 * pointer. Touch points are stored already scaled to device units, so they can go into the same
 * conversions as other pointer positions. Device points return to stage space through the inverse
 * of the stage's root transform. Nodes under a 3D transform take separate paths, since a 2D matrix
 * cannot describe their placement.
 */
#include "display/list/NodeDrags.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "display/api/Display3D.h"
#include "display/api/DisplayObject.h"
#include "display/api/DisplayTree.h"
#include "display/list/DisplayList.h"
#include "display/list/DisplayNode.h"
#include "display/render/HitTest.h"
#include "display/render/Node3D.h"
#include "display/render/NodeGeometry.h"
#include "render/driver/PlayerStage.h"

namespace qz {

namespace {

DisplayNode* asNode(void* node) { return static_cast<DisplayNode*>(node); }

// Rounds halves away from zero (2.5 gives 3, -2.5 gives -3). NaN becomes 0, and the clamp comes
// before the cast because a value outside int32 range could not be converted.
int32_t nearest(double v) {
  if (!(v == v)) return 0;
  return static_cast<int32_t>(std::lround(std::clamp(v, -2147483648.0, 2147483647.0)));
}

// The slash path of `node` below its movie's root ("/a/b"; "/" for the root).
std::string slashPath(const DisplayNode* node) {
  std::string path;
  // The walk stops at a node without a grandparent, so neither the movie's root nor the stage
  // above it adds a segment. Names go in at the front because the climb runs from leaf to root; an
  // unnamed node leaves an empty segment, as in "/a//b".
  for (const DisplayNode* n = node; n && n->parent() && n->parent()->parent(); n = n->parent()) {
    path.insert(0, "/" + (n->hasName() ? n->name() : std::string()));
  }
  return path.empty() ? "/" : path;
}

}  // namespace

void NodeDrags::touchAt(int32_t id, double x, double y, bool ended) {
  auto it = std::find_if(touches_.begin(), touches_.end(), [&](const Touch& t) { return t.id == id; });
  if (ended) {
    if (it != touches_.end()) touches_.erase(it);
    return;
  }
  // With a render scale of 4, a touch at x 10.3 is kept as 41 sub-pixels (41.2 rounded).
  double s = stage_.renderScale();
  DragPoint p{nearest(x * s), nearest(y * s)};
  if (it == touches_.end()) {
    touches_.push_back({id, p});
  } else {
    it->device = p;
  }
}

bool NodeDrags::parentOnStage(void* node) {
  DisplayNode* n = asNode(node);
  return n && n->parent() && list_.isOnStage(n->parent());
}

bool NodeDrags::uses3D(void* node) { return inThreeD(asNode(node)); }

DragMatrix NodeDrags::parentToDevice(void* node) {
  // Onto the pointer where the frame draws the node's parent space.
  FixedMatrix parent = parentMatrix(asNode(node));
  if (hasScrolledAncestor(asNode(node))) drawnParentMatrix(asNode(node), SPOINT{}, false, &parent);
  // The parent's matrix applies first and the stage's root transform second; swapping them would
  // scale the parent's offsets wrongly.
  FixedMatrix m = concatMatrices(parent, stage_.rootTransform.matrix);
  double d[6];
  FixedMatrix::toDoubles(d, m);
  return DragMatrix{d[0], d[1], d[2], d[3], d[4], d[5]};
}

DragPoint NodeDrags::translation(void* node) {
  // Elements 12 and 13 of the 3D matrix are its x and y translation. Element 14, the depth, is
  // neither reported here nor changed by setTranslation.
  if (const Transform3DState* s = transform3DOf(asNode(node))) return DragPoint{nearest(s->local.m[12]), nearest(s->local.m[13])};
  const FixedMatrix& m = asNode(node)->matrix();
  return DragPoint{m.tx, m.ty};
}

void NodeDrags::setTranslation(void* node, DragPoint t) {
  DisplayNode* n = asNode(node);
  if (Transform3DState* s = transform3DOf(n)) {
    s->local.m[12] = float(t.x);
    s->local.m[13] = float(t.y);
    n->invalidate();
    n->setFlags(nodeflag::kScripted);
    // The object's Matrix3D follows its node.
    if (DisplayObject* o = DisplayObject::ofNode(n)) display3d::refreshMatrixObject(o);
    return;
  }
  FixedMatrix m = n->matrix();
  // An unmoved 2D node returns early, so it is not redrawn and does not gain the scripted flag.
  if (m.tx == t.x && m.ty == t.y) return;
  m.tx = t.x;
  m.ty = t.y;
  n->setMatrix(m);
  n->invalidate(nodeflag::kPositionChanged);
  n->setFlags(nodeflag::kScripted);
}

DragPoint NodeDrags::deviceToNode(void* node, DragPoint p) {
  DisplayNode* n = asNode(node);
  // In 3D: onto the plane the node moves in, its parent's.
  if (inThreeD(n) && n->parent()) {
    FixedMatrix inv;
    if (!FixedMatrix::invert(stage_.rootTransform.matrix, inv, MatrixMode::Float)) return DragPoint{};
    SPOINT at;
    FixedMatrix::transformPoint(inv, SPOINT{p.x, p.y}, at);
    double x = 0, y = 0;
    if (!stagePointTo3DLocal(n->parent(), at.x, at.y, &x, &y)) return DragPoint{};
    return DragPoint{nearest(x), nearest(y)};
  }
  // In 2D the node's whole drawn matrix is inverted, giving a point in the node's own space. A
  // matrix without an inverse, such as one scaled to zero, yields a default point.
  FixedMatrix m = concatMatrices(drawnConcatenatedMatrix(n), stage_.rootTransform.matrix), inv;
  if (!FixedMatrix::invert(m, inv, MatrixMode::Float)) return DragPoint{};
  SPOINT out;
  FixedMatrix::transformPoint(inv, SPOINT{p.x, p.y}, out);
  return DragPoint{out.x, out.y};
}

void NodeDrags::setDragFlags(void* node, bool dragging, bool lockCenter) {
  DisplayNode* n = asNode(node);
  n->setDragFlags(dragging, lockCenter);
  // The scripted flag is set when a drag starts and stays set after it ends.
  if (dragging) n->setFlags(nodeflag::kScripted);
}

void NodeDrags::updateDropTarget(void* node, DragPoint pointer) {
  DisplayNode* n = asNode(node);
  DisplayNode* stage = list_.stageNode();
  if (!stage) return;
  FixedMatrix inv;
  if (!FixedMatrix::invert(stage_.rootTransform.matrix, inv, MatrixMode::Float)) return;
  SPOINT at;
  FixedMatrix::transformPoint(inv, SPOINT{pointer.x, pointer.y}, at);
  // The dragged node is hidden for the search: it lies under the pointer.
  bool shown = n->hasFlag(nodeflag::kVisible);
  // Every early return lies above this line, so the node cannot be left hidden. The flag comes
  // back only if it was set before, which keeps an invisible node invisible.
  n->clearFlags(nodeflag::kVisible);
  std::vector<DisplayNode*> hits;
  collectHits(stage, FixedMatrix{}, at, false, hits);
  if (shown) n->setFlags(nodeflag::kVisible);
  // The last hit is drawn on top; the object is the one nearest it with a peer.
  DisplayNode* target = nullptr;
  for (auto it = hits.rbegin(); it != hits.rend() && !target; ++it) {
    // Climbs from the hit to its closest ancestor with a script object, stopping below the stage.
    // If none has one, the next hit down is tried; with no target at all, the node gets null and
    // an empty path.
    for (DisplayNode* h = *it; h && h != stage && !target; h = h->parent()) {
      if (h->scriptObject()) target = h;
    }
  }
  n->setDropTarget(target, target ? slashPath(target) : std::string());
}

bool NodeDrags::touchPosition(int32_t touchId, DragPoint* out) {
  for (const Touch& t : touches_) {
    if (t.id == touchId) {
      *out = t.device;
      return true;
    }
  }
  // For an unknown or ended touch, the caller's point is left untouched.
  return false;
}

}  // namespace qz

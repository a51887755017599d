#include "display/api/DisplayTree.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "display/api/DisplayObject.h"
#include "vm/core/VmCore.h"

namespace qz::displaytree {

namespace {

constexpr double kDegrees = 180.0 / 3.14159265358979323846;

const DisplayNode* topOf(const DisplayNode* node) {
  while (node->parent()) node = node->parent();
  return node;
}

void sendEvent(DisplayNode* node, const char* type, bool bubbles) {
  DisplayObject* peer = DisplayObject::ofNode(node);
  if (!peer) return;
  peer->dispatchSimpleEvent(peer->core()->internLatin1Chars(type), bubbles, false);
}

// "removed" and, on a stage, "removedFromStage" while the node is still linked.
void sendRemovalEvents(DisplayNode* node) {
  bool onStage = isOnStage(node);
  sendEvent(node, "removed", true);
  if (onStage) sendToSubtree(node, "removedFromStage");
}

int32_t saturate(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483647.0) return -std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

void toFloatMode(FixedMatrix& m) {
  if (!m.isFloat()) FixedMatrix::toFloat(m);
}

// Angle of the x axis and skew of the y axis from the matrix, for the signed
// cached scales; the cached rotation when an axis has no length.
void anglesOf(const DisplayNode* node, double* ax, double* skew) {
  double e[6];
  FixedMatrix::toDoubles(e, node->matrix());
  double rot = node->rotation() / kDegrees;
  double sx = node->scaleX(), sy = node->scaleY();
  *ax = rot;
  *skew = 0;
  if ((e[0] == 0 && e[1] == 0) || (e[2] == 0 && e[3] == 0)) return;
  double angleX = std::atan2(e[1], e[0]) + (sx < 0 ? M_PI : 0);
  double angleY = std::atan2(-e[2], e[3]) + (sy < 0 ? M_PI : 0);
  *skew = std::remainder(angleY - angleX, 2 * M_PI);
}

// The matrix from the cached rotation and scales (percent) and `skew`.
void rebuild(DisplayNode* node, double rotationDegrees, double scaleXPercent, double scaleYPercent, double skew) {
  FixedMatrix m = node->matrix();
  toFloatMode(m);
  double ax = rotationDegrees / kDegrees, ay = ax + skew;
  double sx = scaleXPercent / 100, sy = scaleYPercent / 100;
  FixedMatrix::set(m, m.tx, m.ty, sx * std::cos(ax), sx * std::sin(ax), -sy * std::sin(ay), sy * std::cos(ay));
  node->setMatrix(m);
  node->setRotationAndScale(rotationDegrees, scaleXPercent, scaleYPercent);
  touch(node);
}

SRECT unite(const SRECT& a, const SRECT& b) {
  if (isEmptyRect(a)) return b;
  if (isEmptyRect(b)) return a;
  return SRECT{std::min(a.xmin, b.xmin), std::max(a.xmax, b.xmax), std::min(a.ymin, b.ymin),
               std::max(a.ymax, b.ymax)};
}

// The bounds `node` would have in its parent with x and y scales 1.
SRECT boundsAtUnitScale(const DisplayNode* node) {
  double ax, skew;
  anglesOf(node, &ax, &skew);
  FixedMatrix m;
  m.mode = MatrixMode::Float;
  double ay = ax + skew;
  FixedMatrix::set(m, 0, 0, std::cos(ax), std::sin(ax), -std::sin(ay), std::cos(ay));
  SRECT out;
  FixedMatrix::transformRect(m, localBounds(node), out);
  return out;
}

}  // namespace

DisplayObject* stageOf(const DisplayNode* node) {
  if (!node) return nullptr;
  DisplayObject* top = DisplayObject::ofNode(topOf(node));
  return top && top->isStageObject() ? top : nullptr;
}

void touch(DisplayNode* node) {
  node->setFlags(nodeflag::kChanged | nodeflag::kScripted);
  for (DisplayNode* p = node->parent(); p && !p->hasFlag(nodeflag::kChildChanged); p = p->parent()) {
    p->setFlags(nodeflag::kChildChanged);
  }
}

void sendToSubtree(DisplayNode* node, const char* type) {
  // Listeners may change the tree: the peers are taken first, held by a root.
  std::vector<DisplayObject*> peers;
  std::vector<DisplayNode*> stack{node};
  while (!stack.empty()) {
    DisplayNode* n = stack.back();
    stack.pop_back();
    if (DisplayObject* p = DisplayObject::ofNode(n)) peers.push_back(p);
    size_t at = stack.size();
    for (DisplayNode* c = n->firstChild(); c; c = c->nextSibling()) stack.push_back(c);
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(at), stack.end());
  }
  if (peers.empty()) return;
  CollectorRoot root(node->gc(), peers.data(), peers.size() * sizeof(DisplayObject*));
  String* t = peers.front()->core()->internLatin1Chars(type);
  for (DisplayObject* p : peers) p->dispatchSimpleEvent(t, false, false);
}

TreeResult insertChildAt(DisplayNode* parent, DisplayNode* child, int32_t index, bool sendEvents) {
  if (!parent || !child) return TreeResult::Done;
  if (DisplayNode* old = child->parent()) {
    if (old != parent && sendEvents) {
      sendRemovalEvents(child);
      // A listener may have moved things so that the insertion makes a cycle.
      if (child->isSelfOrAncestorOf(parent)) return TreeResult::Ancestor;
    }
    if (DisplayNode* still = child->parent()) {
      if (!still->unlinkChild(child)) return TreeResult::Lost;
      touch(still);
    }
  }
  if (child->isSelfOrAncestorOf(parent)) return TreeResult::Ancestor;
  DisplayNode* before = parent->firstChild();
  for (int32_t i = 0; i < index && before; ++i) before = before->nextSibling();
  parent->linkChildBefore(child, before);
  child->setDepth(DisplayNode::kScriptDepth);
  child->setFlags(nodeflag::kInsertedAtIndex);
  touch(child);
  if (sendEvents) {
    sendEvent(child, "added", true);
    if (child->parent() && isOnStage(child)) sendToSubtree(child, "addedToStage");
  }
  return TreeResult::Done;
}

TreeResult removeFromParent(DisplayNode* child, bool sendEvents) {
  DisplayNode* parent = child->parent();
  if (!parent) return TreeResult::Done;
  if (child->hasFlag(nodeflag::kRemoving)) return TreeResult::Recursion;
  child->setFlags(nodeflag::kRemoving);
  if (sendEvents) sendRemovalEvents(child);
  child->clearFlags(nodeflag::kRemoving);
  // Listeners may have removed or moved it already.
  if (child->parent() != parent) return TreeResult::Done;
  touch(child);
  parent->unlinkChild(child);
  child->setDepth(DisplayNode::kScriptDepth);
  child->releaseRenderDataTree(false);
  return TreeResult::Done;
}

// ---- 2D geometry ---------------------------------------------------------------------------

double x(const DisplayNode* node) { return node->matrix().tx / 20.0; }
double y(const DisplayNode* node) { return node->matrix().ty / 20.0; }

int32_t toTwips(double pixels) { return saturate(pixels * 20); }

void setX(DisplayNode* node, double pixels) {
  FixedMatrix m = node->matrix();
  m.tx = toTwips(pixels);
  node->setMatrix(m);
  touch(node);
}

void setY(DisplayNode* node, double pixels) {
  FixedMatrix m = node->matrix();
  m.ty = toTwips(pixels);
  node->setMatrix(m);
  touch(node);
}

void setScaleX(DisplayNode* node, double scale) {
  double ax, skew;
  anglesOf(node, &ax, &skew);
  rebuild(node, node->rotation(), scale * 100, node->scaleY(), skew);
}

void setScaleY(DisplayNode* node, double scale) {
  double ax, skew;
  anglesOf(node, &ax, &skew);
  rebuild(node, node->rotation(), node->scaleX(), scale * 100, skew);
}

void setRotation(DisplayNode* node, double degrees) {
  if (!std::isfinite(degrees)) return;
  double r = std::fmod(degrees, 360.0);
  if (r > 180) r -= 360;
  if (r < -180) r += 360;
  double ax, skew;
  anglesOf(node, &ax, &skew);
  rebuild(node, r, node->scaleX(), node->scaleY(), skew);
}

double alpha(const DisplayNode* node) { return node->instance().colorTransform.alphaMultiplier / 256.0; }

void setAlpha(DisplayNode* node, double value) {
  ColorTransformRecord cx = node->instance().colorTransform;
  double m = std::isnan(value) ? 0 : std::clamp(value * 256, -32768.0, 32767.0);
  cx.alphaMultiplier = static_cast<int16_t>(m);
  ColorTransformRecord::updateFlags(cx);
  node->setColorTransform(cx);
  touch(node);
}

SRECT localBounds(const DisplayNode* node) {
  SRECT r = node->bounds();
  for (DisplayNode* c = node->firstChild(); c; c = c->nextSibling()) r = unite(r, boundsInParent(c));
  return r;
}

SRECT boundsInParent(const DisplayNode* node) {
  SRECT out;
  FixedMatrix::transformRect(node->matrix(), localBounds(node), out);
  return out;
}

void setWidth(DisplayNode* node, double pixels) {
  if (std::isnan(pixels)) return;
  SRECT unit = boundsAtUnitScale(node);
  if (isEmptyRect(unit) || unit.xmax == unit.xmin) return;
  double ax, skew;
  anglesOf(node, &ax, &skew);
  rebuild(node, node->rotation(), pixels * 20 / double(unit.xmax - unit.xmin) * 100, node->scaleY(), skew);
}

void setHeight(DisplayNode* node, double pixels) {
  if (std::isnan(pixels)) return;
  SRECT unit = boundsAtUnitScale(node);
  if (isEmptyRect(unit) || unit.ymax == unit.ymin) return;
  double ax, skew;
  anglesOf(node, &ax, &skew);
  rebuild(node, node->rotation(), node->scaleX(), pixels * 20 / double(unit.ymax - unit.ymin) * 100, skew);
}

FixedMatrix concatenatedMatrix(const DisplayNode* node) {
  FixedMatrix acc = node->matrix();
  for (const DisplayNode* p = node->parent(); p; p = p->parent()) {
    FixedMatrix outer = p->matrix();
    FixedMatrix::concat(acc, outer, acc);
  }
  return acc;
}

SPOINT localToGlobal(const DisplayNode* node, SPOINT p) {
  SPOINT out;
  FixedMatrix::transformPoint(concatenatedMatrix(node), p, out);
  return out;
}

SPOINT globalToLocal(const DisplayNode* node, SPOINT p) {
  FixedMatrix m = concatenatedMatrix(node), inv;
  FixedMatrix::invert(m, inv, m.mode);
  SPOINT out;
  FixedMatrix::transformPoint(inv, p, out);
  return out;
}

SRECT boundsIn(const DisplayNode* node, const DisplayNode* target) {
  SRECT local = localBounds(node);
  if (!target || target == node || isEmptyRect(local)) return local;
  FixedMatrix toTop = concatenatedMatrix(node);
  FixedMatrix fromTop = concatenatedMatrix(target), inv;
  FixedMatrix::invert(fromTop, inv, fromTop.mode);
  FixedMatrix both;
  FixedMatrix::concat(toTop, inv, both);
  SRECT out;
  FixedMatrix::transformRect(both, local, out);
  return out;
}

SRECT globalBounds(const DisplayNode* node) {
  SRECT out;
  FixedMatrix::transformRect(concatenatedMatrix(node), localBounds(node), out);
  return out;
}

bool contentCovers(const DisplayNode* node, SPOINT p) {
  SRECT own;
  FixedMatrix::transformRect(concatenatedMatrix(node), node->bounds(), own);
  if (rectContains(own, p)) return true;
  for (DisplayNode* c = node->firstChild(); c; c = c->nextSibling()) {
    if (contentCovers(c, p)) return true;
  }
  return false;
}

}  // namespace qz::displaytree

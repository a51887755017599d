#include "display/api/DisplayTree.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "display/api/DisplayObject.h"
#include "display/list/DisplayList.h"
#include "display/list/MainStage.h"
#include "display/render/HitTest.h"
#include "display/render/Node3D.h"
#include "display/render/NodeGeometry.h"
#include "player/Player.h"
#include "text/fields/TextFieldCore.h"

namespace qz::displaytree {

namespace {

constexpr double kDegrees = 180.0 / 3.14159265358979323846;

const DisplayNode* topOf(const DisplayNode* node) {
  while (node->parent()) node = node->parent();
  return node;
}

std::mutex gListsLock;
std::vector<DisplayList*>& lists() {
  static std::vector<DisplayList*> all;
  return all;
}

DisplayList* registeredList(GC* gc) {
  std::lock_guard<std::mutex> guard(gListsLock);
  for (DisplayList* l : lists()) {
    if (l->collector() == gc) return l;
  }
  return nullptr;
}

// The list a script change goes through: the registered one, or a
// short-lived one whose stage is the tree's stage object.
class ScriptList {
 public:
  ScriptList(DisplayNode* a, DisplayNode* b, SwfPlayerLink* link) {
    list_ = registeredList(a->gc());
    if (list_) return;
    // The player's main stage keeps the list of its tree.
    if (Player* player = link ? link->scriptPlayer() : nullptr) {
      for (PlayerStageHooks* hooks : player->stages()) {
        auto* stage = dynamic_cast<MainStage*>(hooks);
        if (stage && stage->displayList().collector() == a->gc()) {
          list_ = &stage->displayList();
          return;
        }
      }
    }
    own_.emplace(a->gc(), link);
    DisplayObject* stage = stageOf(a);
    if (!stage && b) stage = stageOf(b);
    if (stage) own_->setStageNode(stage->node());
    list_ = &*own_;
  }
  DisplayList* operator->() { return list_; }

 private:
  DisplayList* list_ = nullptr;
  std::optional<DisplayList> own_;
};

TreeResult resultOf(DisplayList::ListResult r) {
  switch (r) {
    case DisplayList::ListResult::Done:
      return TreeResult::Done;
    case DisplayList::ListResult::AddsAncestor:
      return TreeResult::Ancestor;
    case DisplayList::ListResult::Recursion:
      return TreeResult::Recursion;
    case DisplayList::ListResult::Stopped:
      break;
  }
  return TreeResult::Lost;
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

// A set that leaves what is drawn as it was: the node is the script's from
// now on (the timeline no longer moves it), but nothing is repainted.
void markScripted(DisplayNode* node) { node->setFlags(nodeflag::kScripted); }

// Stores `m` and marks the node changed, unless `m` is the matrix it has.
void storeMatrix(DisplayNode* node, const FixedMatrix& m) {
  if (m == node->matrix()) return markScripted(node);
  node->setMatrix(m);
  touch(node);
}

// The matrix from the cached rotation and scales (percent) and `skew`.
void rebuild(DisplayNode* node, double rotationDegrees, double scaleXPercent, double scaleYPercent, double skew) {
  FixedMatrix m = node->matrix();
  toFloatMode(m);
  double ax = rotationDegrees / kDegrees, ay = ax + skew;
  double sx = scaleXPercent / 100, sy = scaleYPercent / 100;
  FixedMatrix::set(m, m.tx, m.ty, sx * std::cos(ax), sx * std::sin(ax), -sy * std::sin(ay), sy * std::cos(ay));
  node->setRotationAndScale(rotationDegrees, scaleXPercent, scaleYPercent);
  storeMatrix(node, m);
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

void registerList(DisplayList* list) {
  if (!list) return;
  std::lock_guard<std::mutex> guard(gListsLock);
  auto& all = lists();
  if (std::find(all.begin(), all.end(), list) == all.end()) all.push_back(list);
}

void unregisterList(DisplayList* list) {
  std::lock_guard<std::mutex> guard(gListsLock);
  auto& all = lists();
  all.erase(std::remove(all.begin(), all.end(), list), all.end());
}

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

void pairMask(DisplayNode* node, DisplayNode* mask) {
  auto unpair = [](DisplayNode* a) {
    DisplayNode* b = a->instance().maskLink.get();
    if (!b) return;
    if (b->instance().maskLink.get() == a) {
      b->setMaskLink(nullptr);
      b->clearFlags(nodeflag::kIsMask);
      touch(b);
    }
    a->setMaskLink(nullptr);
    a->clearFlags(nodeflag::kIsMask);
  };
  unpair(node);
  if (mask && mask != node) {
    unpair(mask);
    node->setMaskLink(mask);
    mask->setMaskLink(node);
    mask->setFlags(nodeflag::kIsMask);
    touch(mask);
  }
  touch(node);
}

TreeResult insertChildAt(DisplayNode* parent, DisplayNode* child, int32_t index, bool sendEvents,
                         SwfPlayerLink* link) {
  if (!parent || !child) return TreeResult::Done;
  DisplayNode* old = child->parent();
  ScriptList list(parent, child, link);
  TreeResult r = resultOf(list->insertChildAt(child, parent, index, sendEvents));
  if (old && child->parent() != old) touch(old);
  if (child->parent()) touch(child);
  return r;
}

TreeResult removeFromParent(DisplayNode* child, bool sendEvents, SwfPlayerLink* link) {
  DisplayNode* parent = child ? child->parent() : nullptr;
  if (!parent) return TreeResult::Done;
  ScriptList list(child, nullptr, link);
  TreeResult r = resultOf(list->removeDisplayNode(child, sendEvents));
  if (r == TreeResult::Done && child->parent() != parent) {
    touch(parent);
    // Out of the tree: its drawing data is made again when it returns.
    if (!child->parent()) child->releaseRenderDataTree(false);
  }
  return r;
}

// ---- 2D geometry ---------------------------------------------------------------------------

namespace {

// A text field's x and y are where its box starts, not its origin: an
// auto-sized field moves its box's left edge (right and center auto-size)
// and keeps its position on screen. The box's origin through the matrix
// without translation, in twips; 0 for other nodes and empty bounds.
double fieldOriginOffset(const DisplayNode* node, int axis) {
  const TextFieldCore* field = node->textField();
  if (!field || isEmptyRect(field->bounds)) return 0;
  double m[6];
  FixedMatrix::toDoubles(m, node->matrix());
  const double x0 = field->bounds.xmin, y0 = field->bounds.ymin;
  return axis == 0 ? m[0] * x0 + m[2] * y0 : m[1] * x0 + m[3] * y0;
}

}  // namespace

double x(const DisplayNode* node) { return (node->matrix().tx + fieldOriginOffset(node, 0)) / 20.0; }
double y(const DisplayNode* node) { return (node->matrix().ty + fieldOriginOffset(node, 1)) / 20.0; }

int32_t toTwips(double pixels) { return saturate(pixels * 20); }

void setX(DisplayNode* node, double pixels) {
  FixedMatrix m = node->matrix();
  m.tx = saturate(double(toTwips(pixels)) - fieldOriginOffset(node, 0));
  storeMatrix(node, m);
}

void setY(DisplayNode* node, double pixels) {
  FixedMatrix m = node->matrix();
  m.ty = saturate(double(toTwips(pixels)) - fieldOriginOffset(node, 1));
  storeMatrix(node, m);
}

// A scale or rotation equal to the stored one leaves the matrix alone: built
// again from the cached values it could drift by a rounding.
void setScaleX(DisplayNode* node, double scale) {
  if (scale * 100 == node->scaleX()) return markScripted(node);
  double ax, skew;
  anglesOf(node, &ax, &skew);
  rebuild(node, node->rotation(), scale * 100, node->scaleY(), skew);
}

void setScaleY(DisplayNode* node, double scale) {
  if (scale * 100 == node->scaleY()) return markScripted(node);
  double ax, skew;
  anglesOf(node, &ax, &skew);
  rebuild(node, node->rotation(), node->scaleX(), scale * 100, skew);
}

void setRotation(DisplayNode* node, double degrees) {
  if (!std::isfinite(degrees)) return;
  double r = std::fmod(degrees, 360.0);
  if (r > 180) r -= 360;
  if (r < -180) r += 360;
  if (r == node->rotation()) return markScripted(node);
  double ax, skew;
  anglesOf(node, &ax, &skew);
  rebuild(node, r, node->scaleX(), node->scaleY(), skew);
}

double alpha(const DisplayNode* node) { return node->instance().colorTransform.alphaMultiplier / 256.0; }

void setAlpha(DisplayNode* node, double value) {
  ColorTransformRecord cx = node->instance().colorTransform;
  double m = std::isnan(value) ? 0 : std::clamp(value * 256, -32768.0, 32767.0);
  if (static_cast<int16_t>(m) == cx.alphaMultiplier) return markScripted(node);
  cx.alphaMultiplier = static_cast<int16_t>(m);
  ColorTransformRecord::updateFlags(cx);
  node->setColorTransform(cx);
  touch(node);
}

SRECT localBounds(const DisplayNode* node, bool withoutStrokes) {
  return shownBoundsWalk(node, FixedMatrix{}, withoutStrokes);
}

SRECT boundsInParent(const DisplayNode* node) { return nodeBounds(node, false, false); }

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

namespace {

int32_t twipsNear(double v) { return int32_t(std::clamp(std::floor(v + 0.5), -2147483648.0, 2147483647.0)); }

}  // namespace

// Below a 3D node points go through the projection (display/render/Node3D.h);
// else through the matrix the frame draws the node with, so a point inside a
// scrolled sprite is where it shows.
SPOINT localToGlobal(const DisplayNode* node, SPOINT p) {
  SPOINT out;
  if (inThreeD(node)) {
    double sx = 0, sy = 0;
    nodePointToStage(node, p.x, p.y, 0, &sx, &sy);
    return SPOINT{twipsNear(sx), twipsNear(sy)};
  }
  FixedMatrix::transformPoint(drawnConcatenatedMatrix(node), p, out);
  return out;
}

SPOINT globalToLocal(const DisplayNode* node, SPOINT p) {
  if (inThreeD(node)) {
    double x = 0, y = 0;
    stagePointTo3DLocal(node, p.x, p.y, &x, &y);
    return SPOINT{twipsNear(x), twipsNear(y)};
  }
  FixedMatrix m = drawnConcatenatedMatrix(node), inv;
  FixedMatrix::invert(m, inv, m.mode);
  SPOINT out;
  FixedMatrix::transformPoint(inv, p, out);
  return out;
}

namespace {

// The inverse of `m` applied to (x, y) in doubles; false when m is singular.
bool invertPoint(const FixedMatrix& m, double* x, double* y) {
  double e[6];
  FixedMatrix::toDoubles(e, m);
  double det = e[0] * e[3] - e[1] * e[2];
  if (det == 0 || !std::isfinite(det)) return false;
  double dx = *x - e[4], dy = *y - e[5];
  double lx = (e[3] * dx - e[2] * dy) / det, ly = (e[0] * dy - e[1] * dx) / det;
  if (!std::isfinite(lx) || !std::isfinite(ly)) return false;
  *x = lx;
  *y = ly;
  return true;
}

}  // namespace

bool globalToLocalFloat(const DisplayNode* node, double* x, double* y, const FixedMatrix* device) {
  // Work on copies so that a singular matrix part way leaves the point as it was.
  double px = *x, py = *y;
  if (device && !invertPoint(*device, &px, &py)) return false;
  if (node && inThreeD(node)) {
    if (!stagePointTo3DLocal(node, px, py, &px, &py)) return false;
  } else if (node && !invertPoint(drawnConcatenatedMatrix(node), &px, &py)) {
    return false;
  }
  *x = px;
  *y = py;
  return true;
}

SRECT boundsIn(const DisplayNode* node, const DisplayNode* target, bool withoutStrokes) {
  SRECT local = localBounds(node, withoutStrokes);
  if (!target || target == node || isEmptyRect(local)) return local;
  if (inThreeD(node) || inThreeD(target)) {
    // What the projection shows of the subtree, its corners taken onto the target's plane.
    SRECT shown = projectedSubtreeBounds(node, withoutStrokes);
    if (isEmptyRect(shown)) return shown;
    SRECT out = emptyRect();
    for (int32_t x : {shown.xmin, shown.xmax}) {
      for (int32_t y : {shown.ymin, shown.ymax}) {
        SPOINT q = globalToLocal(target, SPOINT{x, y});
        mergeRect(out, SRECT{q.x, q.x, q.y, q.y});
      }
    }
    return out;
  }
  FixedMatrix toTop = drawnConcatenatedMatrix(node);
  FixedMatrix fromTop = drawnConcatenatedMatrix(target), inv;
  FixedMatrix::invert(fromTop, inv, fromTop.mode);
  SRECT out;
  FixedMatrix::transformRect(concatMatrices(toTop, inv), local, out);
  return out;
}

SRECT globalBounds(const DisplayNode* node) {
  return inThreeD(node) ? projectedSubtreeBounds(node, false) : nodeBounds(node, true, false);
}

bool pointerIn(const DisplayNode* node, SPOINT* local) {
  DisplayList* list = registeredList(node->gc());
  SPOINT at;
  if (!list || !list->pointer(&at)) return false;
  *local = globalToLocal(node, at);
  return true;
}

}  // namespace qz::displaytree

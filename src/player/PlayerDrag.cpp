// Drags: the mouse's drag target and one per touch point, moved by the
// pointer and constrained to a rectangle of the parent's coordinates.
#include <algorithm>
#include <cmath>

#include "player/Player.h"
#include "player/PlayerDrag.h"

namespace qz {

namespace {

// Nearest integer, held inside the 32-bit range (a nearly singular matrix
// can map a pointer anywhere).
int32_t toTwips(double v) {
  // NaN is the one value unequal to itself. It would pass through the clamp unchanged and has no
  // defined integer result, so it becomes 0 here.
  if (!(v == v)) return 0;
  // Clamping has to come before rounding, because converting an out-of-range double to an integer
  // has no defined result. Both limits are exact as doubles.
  v = std::clamp(v, -2147483648.0, 2147483647.0);
  return static_cast<int32_t>(std::lround(v));
}

// Inverts an affine matrix and writes the result only on success. With a = d = 2, b = c = 0 and tx
// = 10, det is 4, so the inverse has a = 0.5 and tx = (0 - 2 * 10) / 4 = -5; a device x of 30 then
// maps to 0.5 * 30 - 5 = 10.
bool invert(const DragMatrix& m, DragMatrix* out) {
  double det = m.a * m.d - m.b * m.c;
  // A zero determinant, as from a parent scaled to nothing, has no inverse. A tiny but nonzero one
  // is accepted, and the huge coordinates it can produce are held in range by toTwips.
  if (det == 0 || !std::isfinite(det)) return false;
  out->a = m.d / det;
  out->b = -m.b / det;
  out->c = -m.c / det;
  out->d = m.a / det;
  out->tx = (m.c * m.ty - m.d * m.tx) / det;
  out->ty = (m.b * m.tx - m.a * m.ty) / det;
  return true;
}

// Sets the flag when it changes the value but never clears it, so one flag can collect the result
// of both axes. The caller must initialise it to false.
void clampAxis(int32_t* v, int32_t lo, int32_t hi, bool* clamped) {
  if (*v < lo) {
    *v = lo;
    *clamped = true;
  } else if (*v > hi) {
    *v = hi;
    *clamped = true;
  }
}

// Turns two edges in pixels into an ordered pair in twips, 20 to the pixel. Edges 10 and -5 become
// 200 and -100, stored as lo = -100 and hi = 200, which gives clampAxis the lo <= hi it relies on.
void orderPair(double a, double b, int32_t* lo, int32_t* hi) {
  int32_t x = toTwips(a * 20), y = toTwips(b * 20);
  *lo = std::min(x, y);
  *hi = std::max(x, y);
}

}  // namespace

DragBounds DragBounds::fromPixels(bool bounded, double left, double top, double right, double bottom) {
  DragBounds r;
  // The default record has xmin at kNoBounds, which is the only field isSet looks at.
  if (!bounded) return r;
  orderPair(left, right, &r.xmin, &r.xmax);
  orderPair(top, bottom, &r.ymin, &r.ymax);
  return r;
}

// Makes the node the mouse's drag target, replacing an earlier one. A null node or a missing node
// service leaves the current drag as it is.
void Player::startDrag(void* node, bool lockCenter, bool bounded, double left, double top, double right,
                       double bottom) {
  if (!node || !dragNodes_) return;
  // Only one node may carry the mouse's drag flag, so a different earlier node loses it here. When
  // the same node is dragged again, its flags are simply set anew at the end.
  if (drag_.node && drag_.node != node) dragNodes_->setDragFlags(drag_.node, false, false);
  drag_.node = node;
  drag_.lockCenter = lockCenter;
  // A relative drag measures its first move from this point, so the node does not jump when the
  // drag begins.
  drag_.last = mousePosition_;
  drag_.bounds = DragBounds::fromPixels(bounded, left, top, right, bottom);
  dragNodes_->setDragFlags(node, true, lockCenter);
}

// Ends the mouse's drag. The drop target is refreshed while drag_.node is still set, since
// updateDropTarget reads that field and would return early once it is null.
void Player::stopDrag() {
  if (!drag_.node) return;
  updateDropTarget();
  if (dragNodes_) dragNodes_->setDragFlags(drag_.node, false, false);
  drag_.node = nullptr;
}

void Player::updateDropTarget() {
  // While the player is paused the node keeps the drop target it had.
  if (paused_ || !drag_.node || !dragNodes_) return;
  dragNodes_->updateDropTarget(drag_.node, mousePosition_);
}

// Moves the dragged node after the pointer. The pointer is both input and output: in the 2D case
// it is pulled back by whatever the constraint refused, and the caller sees the changed value.
// Touch drags run through here too, with their own state swapped into drag_ and mousePosition_.
void Player::updateDrag(DragPoint* pointer) {
  // 1.
  if (paused_ || !drag_.node || !dragNodes_ || !pointer) return;
  void* node = drag_.node;
  // A node whose parent has left the stage ends its drag at once, with no move and no new drop
  // target. updateTouchDrag detects this by the cleared drag_.node.
  if (!dragNodes_->parentOnStage(node)) {
    dragNodes_->setDragFlags(node, false, false);
    drag_.node = nullptr;
    return;
  }
  // 2.
  if (dragNodes_->uses3D(node)) {
    update3DDrag(pointer, node, drag_.lockCenter);
    return;
  }
  // 3.
  DragMatrix m = dragNodes_->parentToDevice(node);
  DragMatrix inv;
  // Without an inverse the pointer cannot be mapped into the parent, so this move is skipped.
  // drag_.last stays as it was, and the next usable move covers the whole distance since then.
  if (!invert(m, &inv)) return;
  // 4.
  DragPoint t;
  if (drag_.lockCenter) {
    // With a locked centre the node's origin goes straight to the pointer's place in the parent,
    // so the inverse's translation is included.
    t.x = toTwips(inv.a * pointer->x + inv.c * pointer->y + inv.tx);
    t.y = toTwips(inv.b * pointer->x + inv.d * pointer->y + inv.ty);
  } else {
    // The difference is last minus new, hence the subtraction below, and it is taken in doubles
    // because the 32-bit subtraction could overflow. The translation of the inverse cancels out
    // between two points and is left out. In a parent scaled by 2, with last.x = 100, pointer x =
    // 140 and old.x = 50, dx is -40 and t.x = 50 - (0.5 * -40) = 70.
    double dx = static_cast<double>(drag_.last.x) - pointer->x, dy = static_cast<double>(drag_.last.y) - pointer->y;
    DragPoint old = dragNodes_->translation(node);
    t.x = toTwips(old.x - (inv.a * dx + inv.c * dy));
    t.y = toTwips(old.y - (inv.b * dx + inv.d * dy));
  }
  // 5. The pointer moves by what the constraint took off, so the next
  //    relative move starts where the node stopped.
  if (drag_.bounds.isSet()) {
    // Keeps the unconstrained position, because the pointer correction below needs the distance
    // between it and the clamped one.
    DragPoint free = t;
    bool clamped = false;
    clampAxis(&t.x, drag_.bounds.xmin, drag_.bounds.xmax, &clamped);
    clampAxis(&t.y, drag_.bounds.ymin, drag_.bounds.ymax, &clamped);
    if (clamped) {
      // The distance taken off is in parent coordinates, so the forward matrix, without its
      // translation, turns it into device units. Continuing the example of the parent scaled by 2,
      // an xmax of 60 clamps 70 to 60; ex is -10 and the pointer goes from 140 back to 140 + 2 *
      // -10 = 120.
      double ex = static_cast<double>(t.x) - free.x, ey = static_cast<double>(t.y) - free.y;
      pointer->x = toTwips(pointer->x + m.a * ex + m.c * ey);
      pointer->y = toTwips(pointer->y + m.b * ex + m.d * ey);
    }
  }
  // 6.
  dragNodes_->setTranslation(node, t);
  // Both stored positions take the corrected pointer, and mousePosition_ must be set before the
  // drop target is looked up, since updateDropTarget reads it.
  drag_.last = *pointer;
  mousePosition_ = *pointer;
  updateDropTarget();
}

// The drag step for a node with a 3D transform on itself or an ancestor. Unlike the 2D step it
// never changes the caller's pointer; it handles the constraint by holding back drag_.last on each
// clamped axis instead.
void Player::update3DDrag(DragPoint* pointer, void* node, bool lockCenter) {
  if (paused_ || !node || !dragNodes_ || !pointer) return;
  DragPoint from = dragNodes_->deviceToNode(node, drag_.last);
  // Both points are mapped before the node is moved, so their difference is taken in one
  // coordinate space.
  DragPoint to = dragNodes_->deviceToNode(node, *pointer);
  DragPoint t = dragNodes_->translation(node);
  if (lockCenter) {
    t = to;
  } else {
    t.x = toTwips(static_cast<double>(t.x) + to.x - from.x);
    t.y = toTwips(static_cast<double>(t.y) + to.y - from.y);
  }
  // Each axis has a flag of its own, because x may be held by the constraint while y moves freely.
  bool clampedX = false, clampedY = false;
  if (drag_.bounds.isSet()) {
    clampAxis(&t.x, drag_.bounds.xmin, drag_.bounds.xmax, &clampedX);
    clampAxis(&t.y, drag_.bounds.ymin, drag_.bounds.ymax, &clampedY);
  }
  dragNodes_->setTranslation(node, t);
  // A relative move keeps the last pointer on an axis the constraint held.
  if (lockCenter || !clampedX) drag_.last.x = pointer->x;
  // When y is clamped in a relative drag, last.y stays behind, so later moves are still measured
  // from the old point. With a locked centre the position does not depend on the last pointer,
  // which therefore always advances.
  if (lockCenter || !clampedY) drag_.last.y = pointer->y;
  // The true pointer is stored even when an axis was clamped, so the drop target is looked up
  // under the real position.
  mousePosition_ = *pointer;
  updateDropTarget();
}

// ---- touch drags ----

TouchDragRecord* Player::findTouchDrag(int32_t touchId) const {
  // A linear search by touch id, giving null for an unknown one. The record belongs to
  // touchDrags_; because each is held by a unique_ptr, its address survives growth of the vector,
  // but not endDrags.
  for (const auto& r : touchDrags_) {
    if (r->touchId == touchId) return r.get();
  }
  return nullptr;
}

void* Player::touchDragNode(int32_t touchId) const {
  TouchDragRecord* r = findTouchDrag(touchId);
  // A record outlives its drag and is reused by a later one with the same id, so finding a record
  // does not prove that a drag is running.
  return r && r->dragging ? r->drag.node : nullptr;
}

void Player::startTouchDrag(int32_t touchId, void* node, bool lockCenter, bool bounded, double left, double top,
                            double right, double bottom) {
  DragPoint at;
  // The starting position comes from the display side; a touch it does not know cannot start a
  // drag, and any existing record stays unchanged.
  if (!node || !dragNodes_ || !dragNodes_->touchPosition(touchId, &at)) return;
  TouchDragRecord* r = findTouchDrag(touchId);
  if (!r) {
    // Each touch id gets one record, made on its first drag. It is allocated on its own because
    // its collector root is registered with the address of its drag field, which must not move
    // when the vector grows.
    touchDrags_.push_back(std::make_unique<TouchDragRecord>(collector(), touchId));
    r = touchDrags_.back().get();
  } else if (r->drag.node && r->drag.node != node) {
    // The touch was already dragging another node, which must lose its flag before the record is
    // taken over.
    dragNodes_->setDragFlags(r->drag.node, false, false);
  }
  r->drag.node = node;
  r->drag.last = at;
  r->drag.lockCenter = lockCenter;
  r->drag.bounds = DragBounds::fromPixels(bounded, left, top, right, bottom);
  r->position = at;
  r->dragging = true;
  dragNodes_->setDragFlags(node, true, lockCenter);
}

namespace {

// The player's drag state swapped with a touch's for one step.
struct SwappedDrag {
  // Exchanges the mouse's drag and position with the touch's, so that updateDrag and
  // updateDropTarget, which know only the player's fields, work on the touch. While it is alive
  // the touch record holds the mouse's state, so code inside the scope must not read the record as
  // the touch's own.
  SwappedDrag(DragRecord& player, DragPoint& mouse, TouchDragRecord& touch)
      : player(player), mouse(mouse), touch(touch) {
    std::swap(player, touch.drag);
    std::swap(mouse, touch.position);
  }
  // Swapping again restores the mouse's state and carries every change made during the step into
  // the touch record. As a destructor it also runs when the step returns early or throws.
  ~SwappedDrag() {
    std::swap(player, touch.drag);
    std::swap(mouse, touch.position);
  }
  DragRecord& player;
  DragPoint& mouse;
  TouchDragRecord& touch;
};

}  // namespace

// Moves the node dragged by one touch. Returns false when that touch has no running drag, and true
// when it had one on entry, even if this step ended it.
bool Player::updateTouchDrag(int32_t touchId, DragPoint position) {
  TouchDragRecord* r = findTouchDrag(touchId);
  if (!r || !r->dragging || !r->drag.node) return false;
  {
    SwappedDrag swap(drag_, mousePosition_, *r);
    // The position is this function's own copy, so the constraint may correct it without affecting
    // the caller.
    updateDrag(&position);
  }
  // Stores the position explicitly, since updateDrag can return before it updates the swapped-in
  // one, for instance while paused.
  r->position = position;
  if (!r->drag.node) r->dragging = false;  // its node left the stage
  return true;
}

// Ends one touch's drag but keeps its record for reuse. A touch that is not dragging is ignored.
void Player::stopTouchDrag(int32_t touchId) {
  TouchDragRecord* r = findTouchDrag(touchId);
  if (!r || !r->dragging) return;
  {
    // The inner block must close before the flags are cleared: until the swap is undone, r->drag
    // holds the mouse's drag, and the mouse's node would lose its flag instead.
    SwappedDrag swap(drag_, mousePosition_, *r);
    updateDropTarget();
  }
  if (dragNodes_ && r->drag.node) dragNodes_->setDragFlags(r->drag.node, false, false);
  r->drag.node = nullptr;
  r->dragging = false;
}

// Forgets the mouse's drag and every touch's without calling the node service, so drag flags and
// drop targets on the nodes stay as they are. Clearing the vector destroys the touch records
// together with their collector roots.
void Player::endDrags() {
  drag_ = DragRecord{};
  touchDrags_.clear();
}

}  // namespace qz

/*
 * Turns focus keys into changes of a focus candidate: handleFocusKey() chooses between tabNext(),
 * moveInDirection() and activateFocused(). Both kinds of move gather the eligible nodes afresh
 * with collect(), pick one, ask content through focusChangePrevented(), then call setCandidate()
 * and after it focusOn(), which reads the bounds just stored. The candidate and its predecessor
 * sit in weak lists inside State, while their rectangles are plain members; refresh() uses the
 * remembered rectangle to find a successor in the same place. Gathering reads tabEnabled through
 * script, so even building the order can run content's code.
 */
#include "display/events/TabFocus.h"

#include <algorithm>
#include <cmath>

#include "display/api/DisplayObject.h"
#include "display/events/EventDispatcherObject.h"
#include "display/list/DisplayNode.h"
#include "memory/gc/GC.h"
#include "render/driver/Geometry.h"
#include "vm/containers/VmLists.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"

namespace qz::events {

namespace {

constexpr int32_t kNoKey = INT32_MIN;

// The reading-order key of a rectangle: y weighs six times x.
int32_t placeKey(const SRECT& r) { return r.xmin / 3 + r.ymin * 2; }

bool isButton(DisplayNode* node, DisplayObject* object) {
  return node->kind() == 2 || (object && (object->flags & DisplayObject::kSimpleButton));
}

bool actsAsButton(DisplayObject* object) { return object && (object->flags & DisplayObject::kButtonMode); }

// The gap between R and X, as the length of the horizontal and vertical gaps.
int64_t rectGap(const SRECT& r, const SRECT& x) {
  // Widening to 64 bits before subtracting keeps the difference of far-apart int32 coordinates
  // from overflowing. Overlapping spans give 0, so gaps of 60 across and 80 down give 100.
  int64_t dx = x.xmax < r.xmin ? int64_t(r.xmin) - x.xmax : x.xmin > r.xmax ? int64_t(x.xmin) - r.xmax : 0;
  int64_t dy = x.ymax < r.ymin ? int64_t(r.ymin) - x.ymax : x.ymin > r.ymax ? int64_t(x.ymin) - r.ymax : 0;
  return std::llround(std::sqrt(double(dx * dx + dy * dy)));
}

// The looser test of each pair decides, so a candidate may overlap R. Up compares bottom edges:
// with R at y 100..200, an object at y 150..190 qualifies because 190 < 200. Left compares left
// edges, Right the right edges.
bool qualifies(const SRECT& r, const SRECT& c, FocusDirection d) {
  switch (d) {
    case FocusDirection::Up:
      return c.ymax < r.ymax || c.ymax < r.ymin;
    case FocusDirection::Down:
      return r.ymax < c.ymax || r.ymax < c.ymin;
    case FocusDirection::Right:
      return r.xmax < c.xmin || r.xmax < c.xmax;
    case FocusDirection::Left:
      return c.xmax < r.xmin || c.xmin < r.xmin;
  }
  return false;
}

// Whether A (new) beats B (kept) as the nearer object in direction `d` from R.
bool nearer(const SRECT& r, FocusDirection d, const SRECT& a, const SRECT* b) {
  if (!b) return true;
  bool vertical = d == FocusDirection::Up || d == FocusDirection::Down;
  // Overlap is measured on the axis across the movement, and strictly, so rectangles that merely
  // share an edge do not overlap.
  auto overlaps = [&](const SRECT& x) {
    return vertical ? x.xmin < r.xmax && r.xmin < x.xmax : x.ymin < r.ymax && r.ymin < x.ymax;
  };
  bool ao = overlaps(a), bo = overlaps(*b);
  // Lying in R's row or column outranks distance: an overlapping object far away beats a close one
  // off to the side.
  if (ao != bo) return ao;
  // Going down, an object that starts at or above R's bottom edge beats one that starts wholly
  // below it, before any distance is compared.
  if (d == FocusDirection::Down) {
    bool aBelow = a.ymin > r.ymax, bBelow = b->ymin > r.ymax;
    if (aBelow != bBelow) return !aBelow;
  }
  int64_t ga = rectGap(r, a), gb = rectGap(r, *b);
  if (ga != gb) return ga < gb;
  // On equal gaps the kept object stays, unless both rectangles are identical; then the later one
  // in display order replaces it.
  return a == *b;
}

}  // namespace

struct TabFocus::State {
  explicit State(GC* gc) : root(gc, this, sizeof *this), candidate(gc, 1), previous(gc, 1) {}
  CollectorRoot root;  ///< First: what follows is scanned.
  WeakPointerList candidate;
  WeakPointerList previous;

  static DisplayNode* get(const WeakPointerList& l) { return l.length() ? static_cast<DisplayNode*>(l.at(0)) : nullptr; }
  // Clearing first keeps the list at one entry at most, which get() relies on when it reads index
  // 0. Putting null leaves it empty.
  static void put(WeakPointerList& l, DisplayNode* n) {
    l.clear();
    if (n) l.add(n);
  }
};

TabFocus::TabFocus(GC* gc, TabFocusHost& host)
    : host_(host),
      state_(std::make_unique<State>(gc)),
      candidateBounds_(emptyRect()),
      previousBounds_(emptyRect()),
      focusRect_(emptyRect()) {}
TabFocus::~TabFocus() = default;

DisplayNode* TabFocus::candidate() const { return State::get(state_->candidate); }

bool TabFocus::isTabEnabled(DisplayNode* node, int32_t* tabIndex) {
  *tabIndex = -1;
  DisplayObject* object = DisplayObject::ofNode(node);
  if (!object || !object->isInteractiveObject()) return false;
  DisplayNode* stage = host_.stageNode();
  // The stage's first child keeps -1 here, so a tabIndex on it does not switch the whole order to
  // tabIndex mode.
  if (!(stage && node->parent() == stage && stage->firstChild() == node)) *tabIndex = node->instance().tabIndex;
  // The getter knows each class's default (buttons yes, sprites in button mode).
  bool enabled = false;
  VmCore* vm = object->core();
  // The property read can run script and throw. The handler drops the error and the object counts
  // as not enabled.
  guardScript(
      vm, kTryFrameNative,
      [&] {
        enabled = valueToBoolean(
            object->toplevel()->getPublicProperty(objectToValue(object), vm->internLatin1Chars("tabEnabled")));
      },
      [](ThrownValue*) {});
  return enabled;
}

void TabFocus::collect(DisplayNode* container, bool* tabIndexInUse, std::vector<DisplayNode*>& out) {
  for (DisplayNode* child = container->firstChild(); child; child = child->nextSibling()) {
    // Skipping here leaves out the whole subtree, not just this child.
    if (!child->hasFlag(nodeflag::kVisible) || child->tornDown()) continue;
    int32_t index = -1;
    bool enabled = isTabEnabled(child, &index);
    // The first tabIndex found throws away the nodes gathered for reading order, and from then on
    // nodes without one are passed over. The flag is shared through the recursion. With indexes
    // -1, -1, 5, -1 only the third node remains, if enabled; a disabled node's tabIndex still
    // makes the switch.
    if (!*tabIndexInUse && index != -1) {
      *tabIndexInUse = true;
      out.clear();
    }
    if (enabled && (index != -1 || !*tabIndexInUse)) out.push_back(child);
    DisplayObject* object = DisplayObject::ofNode(child);
    if (isButton(child, object)) continue;
    // tabChildren set to false hides the descendants only; the child itself was already added
    // above.
    if (object && !object->legacyFlag(DisplayObject::LegacyFlag::TabChildren, true)) continue;
    collect(child, tabIndexInUse, out);
  }
}

std::vector<TabEntry> TabFocus::tabOrder() {
  std::vector<TabEntry> order;
  DisplayNode* stage = host_.stageNode();
  if (!stage) return order;
  bool tabIndexInUse = false;
  std::vector<DisplayNode*> nodes;
  collect(stage, &tabIndexInUse, nodes);
  for (DisplayNode* n : nodes) {
    SRECT b = host_.stageBounds(n);
    order.push_back({n, b, tabIndexInUse ? n->instance().tabIndex : placeKey(b)});
  }
  // Stability leaves nodes with equal keys in display order.
  std::stable_sort(order.begin(), order.end(), [](const TabEntry& a, const TabEntry& b) { return a.key < b.key; });
  // Positions replace the raw values so that duplicates become distinct: tabIndexes 3, 3, 7 turn
  // into keys 0, 1, 2. tabNext() searches for strictly larger or smaller keys and would otherwise
  // step over the second 3.
  if (tabIndexInUse) {
    for (size_t i = 0; i < order.size(); ++i) order[i].key = int32_t(i);
  }
  return order;
}

bool TabFocus::focusChangePrevented(DisplayNode* next, uint32_t keyCode, bool shiftKey) {
  // Content below version 9 gets no event, so its moves cannot be prevented.
  if (host_.swfVersion() < 9) return false;
  DisplayNode* focus = host_.focusNode();
  DisplayNode* stage = host_.stageNode();
  DisplayObject* target = DisplayObject::ofNode(focus ? focus : stage);
  if (!target) return false;
  DisplayObject* related = next ? DisplayObject::ofNode(next) : nullptr;
  VmCore* vm = target->core();
  return target->dispatchFocusEvent(vm->internLatin1Chars("keyFocusChange"), true, true, related, shiftKey, keyCode,
                                    nullptr);
}

void TabFocus::setCandidate(DisplayNode* node, const SRECT& bounds) {
  State::put(state_->candidate, node);
  // Bounds are emptied together with the node, so no stale rectangle remains for a missing
  // candidate.
  candidateBounds_ = node ? bounds : emptyRect();
}

bool TabFocus::drawsFocusRect(DisplayNode* node) {
  // Drawn unless the object (or the stage it defers to) turned it off.
  const int32_t own = node->focusRect();
  // -1 means the node has no setting of its own. If the stage object or its settings are absent
  // too, the rectangle is drawn.
  if (own != -1) return own != 0;
  DisplayObject* stage = DisplayObject::ofNode(host_.stageNode());
  return !stage || !stage->stageSettings() || stage->stageSettings()->stageFocusRect;
}

// Takes the rectangle from candidateBounds_, so setCandidate() must already have run for this same
// node.
void TabFocus::focusOn(DisplayNode* node) {
  focusRect_ = emptyRect();
  if (node && drawsFocusRect(node)) focusRect_ = candidateBounds_;
  host_.setFocusNode(node);
}

void TabFocus::refreshFocusRect() {
  // Only a rectangle on show is kept up to date; none is made here.
  if (isEmptyRect(focusRect_)) return;
  DisplayNode* focus = host_.focusNode();
  if (!focus) return;
  // Once this empties the rectangle, the check above keeps it hidden until focusOn() shows it
  // again.
  focusRect_ = drawsFocusRect(focus) ? host_.stageBounds(focus) : emptyRect();
}

void TabFocus::tabNext(bool backward, uint32_t keyCode, bool shiftKey, int32_t* wrap) {
  if (wrap) *wrap = 0;
  // The host's focus wins over the remembered candidate, since it may have moved by other means
  // than these keys.
  if (DisplayNode* focus = host_.focusNode()) setCandidate(focus, host_.stageBounds(focus));
  DisplayNode* current = candidate();
  // With no candidate the search starts from a low key: -466 (-66 plus -400) from version 9 on, so
  // objects slightly above or left of the origin are still found going forward, and -1 before
  // that.
  int32_t start = host_.swfVersion() >= 9 ? placeKey(SRECT{-200, -200, -200, -200}) : -1;
  if (current) {
    int32_t index = current->instance().tabIndex;
    start = index != -1 ? index : placeKey(candidateBounds_);
  }
  std::vector<TabEntry> order = tabOrder();
  int32_t count = int32_t(order.size());
  if (count == 0) {
    setCandidate(nullptr, emptyRect());
    if (wrap) *wrap = backward ? -1 : 1;
    // The event is still sent when there is nowhere to go; its answer is ignored because no move
    // follows.
    focusChangePrevented(nullptr, keyCode, shiftKey);
    focusRect_ = emptyRect();
    return;
  }
  // The order's keys are positions in tabIndex mode, so the raw value has to be translated. With
  // tabIndexes 10, 20, 30 and the current at 20, start becomes 1; left at 20, no key would be
  // larger and the move would wrap.
  if (current && current->instance().tabIndex != -1) {
    for (const TabEntry& e : order) {
      if (e.node == current) start = e.key;
    }
  }
  int32_t chosen = -1;
  int32_t wrapped = 0;
  if (!backward) {
    for (int32_t i = 0; i < count && chosen < 0; ++i) {
      if (order[i].key > start) chosen = i;
    }
    if (chosen < 0) chosen = 0, wrapped = 1;
    // The search can land on the current node itself when its remembered bounds are older than its
    // place now, for example a remembered key of 100 against 140 in the order. One more step gets
    // past it.
    if (order[chosen].node == current && !wrapped) {
      chosen += 1;
      if (chosen >= count) chosen = 0, wrapped = 1;
    }
  } else {
    for (int32_t i = count - 1; i >= 0 && chosen < 0; --i) {
      if (order[i].key < start) chosen = i;
    }
    if (chosen < 0) chosen = count - 1, wrapped = -1;
    if (order[chosen].node == current && !wrapped) {
      chosen -= 1;
      if (chosen < 0) chosen = count - 1, wrapped = -1;
    }
  }
  if (wrap) *wrap = wrapped;
  // Asked before the wrap check, so listeners also hear of a move that then stops at the end. A
  // prevented move reports no wrap.
  if (focusChangePrevented(order[chosen].node, keyCode, shiftKey)) {
    if (wrap) *wrap = 0;
    return;
  }
  // With a wrap report the move stops at the end of the order.
  if (wrap && wrapped) return;
  setCandidate(order[chosen].node, order[chosen].bounds);
  focusOn(order[chosen].node);
}

void TabFocus::moveInDirection(FocusDirection direction, uint32_t keyCode) {
  DisplayNode* current = candidate();
  if (!current) return;
  const SRECT r = candidateBounds_;
  bool tabIndexInUse = false;
  std::vector<DisplayNode*> nodes;
  if (DisplayNode* stage = host_.stageNode()) collect(stage, &tabIndexInUse, nodes);
  DisplayNode* best = nullptr;
  SRECT bestBounds = emptyRect();
  for (DisplayNode* n : nodes) {
    if (n == current) continue;
    SRECT c = host_.stageBounds(n);
    if (isEmptyRect(c) || !qualifies(r, c, direction)) continue;
    if (nearer(r, direction, c, best ? &bestBounds : nullptr)) {
      best = n;
      bestBounds = c;
    }
  }
  if (best) {
    if (focusChangePrevented(best, keyCode, false)) return;
    setCandidate(best, bestBounds);
  } else if (host_.swfVersion() <= 8) {
    return;
  }
  focusOn(candidate());
}

bool TabFocus::activateFocused() {
  DisplayNode* node = candidate();
  if (!node) return false;
  DisplayObject* object = DisplayObject::ofNode(node);
  if (!isButton(node, object) && !actsAsButton(object)) return false;
  // A button node without a script object gets no click but still counts as activated.
  if (object) {
    double sx = 0, sy = 0;
    host_.pointerPoint(&sx, &sy);
    VmCore* vm = object->core();
    object->dispatchMouseEvent(vm->internLatin1Chars("click"), true, false, nullptr, 0, 0, sx, sy, false, false,
                               nullptr);
  }
  return true;
}

void TabFocus::refresh() {
  bool tabIndexInUse = false;
  std::vector<DisplayNode*> nodes;
  if (DisplayNode* stage = host_.stageNode()) collect(stage, &tabIndexInUse, nodes);
  for (DisplayNode* n : nodes) {
    SRECT b = host_.stageBounds(n);
    // Matches by exact rectangle rather than by node, so an object that replaced the old one in
    // the same place takes over. Neither the host's focus nor the drawn rectangle is touched in
    // that case.
    if (b == candidateBounds_) {
      setCandidate(n, b);
      return;
    }
  }
  setCandidate(nullptr, emptyRect());
  tabNext(false, 0, false);
}

bool TabFocus::handleFocusKey(const KeyEventRecord& record) {
  uint32_t code = record.code;
  if (code == 18) {
    // When the candidate is gone, Tab resumes from the one saved by the previous focus key instead
    // of from the start.
    if (!candidate() && State::get(state_->previous)) {
      setCandidate(State::get(state_->previous), previousBounds_);
    }
    State::put(state_->previous, candidate());
    previousBounds_ = candidateBounds_;
    tabNext(record.shift, 9, record.shift);
    return candidate() != nullptr;
  }
  DisplayNode* current = candidate();
  // Apart from Tab, keys act only while a focus rectangle is showing.
  if (!current || isEmptyRect(focusRect_) || (record.isKeyType && (code == 77 || code == 81))) return false;
  State::put(state_->previous, current);
  previousBounds_ = candidateBounds_;
  if (record.isKeyType && (code == 1 || code == 2 || code == 14 || code == 15)) {
    FocusDirection d = code == 1    ? FocusDirection::Left
                       : code == 2  ? FocusDirection::Right
                       : code == 14 ? FocusDirection::Up
                                    : FocusDirection::Down;
    // Indexed by the record's code, which is 1 or 2 here, so slot 0 is just padding. The event
    // carries 37 to 40 rather than the record's own codes.
    static constexpr uint32_t kArrowKeyCodes[] = {0, 37, 39};
    moveInDirection(d, code <= 2 ? kArrowKeyCodes[code] : code == 14 ? 38 : 40);
  } else if (code == 13 || code == 32) {
    if (!activateFocused()) {
      int32_t swf = host_.swfVersion();
      // From version 10 on, a focused object that is no button leaves the key unused; otherwise
      // the candidate is looked up again and the key counts as used.
      if (host_.focusNode() && swf > 9) return false;
      refresh();
    }
    return true;
  }
  return candidate() != nullptr;
}

}  // namespace qz::events

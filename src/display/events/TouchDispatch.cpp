/*
 * Turns touch, stylus and gesture records into script events on the display object under the
 * point. dispatch() hit-tests a record, converts its samples and walks the phase bits in a fixed
 * order, from begin to end; overStep() and outStep() compare the object now hit with the one
 * remembered for that point and send the over, out and roll events. The ids and the weak lists
 * `over` and `begin` are parallel arrays, so entries must be added and removed at the same index
 * in all three. send() reads the record, position and samples that dispatch() stores first.
 */
#include "display/events/TouchDispatch.h"

#include "display/events/EventDispatcherObject.h"
#include "display/events/PointerDispatch.h"
#include "memory/gc/GC.h"
#include "vm/containers/VmLists.h"
#include "vm/core/VmCore.h"

namespace qz::events {

// Weak references to the objects the touch points remember, in memory the
// collector scans: per live point the object it is over and the one it
// began on (parallel to `ids`), the stylus's, and the gesture's target.
struct TouchDispatch::State {
  explicit State(GC* gc)
      : root(gc, this, sizeof *this), over(gc, 4), begin(gc, 4), hoverOver(gc, 1), gestureTarget(gc, 1) {}
  CollectorRoot root;  ///< First: what follows is scanned.
  WeakPointerList over;
  WeakPointerList begin;
  WeakPointerList hoverOver;
  WeakPointerList gestureTarget;
};

// A touch point: an index into the state's lists, or the stylus's hover point.
struct TouchDispatch::Point {
  int32_t index;  ///< -1: the hover point
};

namespace {

EventDispatcherObject* first(const WeakPointerList& l) {
  return l.length() ? static_cast<EventDispatcherObject*>(l.at(0)) : nullptr;
}

void putFirst(WeakPointerList& l, EventDispatcherObject* o) {
  l.clear();
  if (o) l.add(o);
}

// The list has no store: the few entries are written again.
void setAt(WeakPointerList& l, uint32_t i, EventDispatcherObject* o) {
  std::vector<void*> all;
  // Null entries are copied back as well, since dropping one would shift the later points away
  // from their ids.
  for (uint32_t j = 0; j < l.length(); ++j) all.push_back(j == i ? o : l.at(j));
  l.clear();
  for (void* p : all) l.add(p);
}

// The object and its display parents, innermost first.
std::vector<EventDispatcherObject*> chainOf(EventDispatcherObject* o) {
  std::vector<EventDispatcherObject*> chain;
  // The cap ends the walk even if the parent links are very deep or form a loop.
  for (; o && chain.size() < 4096; o = o->propagationParent()) chain.push_back(o);
  return chain;
}

struct Flavour {
  const char* over;
  const char* out;
  const char* rollOver;
  const char* rollOut;
};
constexpr Flavour kTouch{"touchOver", "touchOut", "touchRollOver", "touchRollOut"};
constexpr Flavour kProximity{"proximityOver", "proximityOut", "proximityRollOver", "proximityRollOut"};

}  // namespace

TouchDispatch::TouchDispatch(GC* gc, PointerHost& host) : host_(host), state_(std::make_unique<State>(gc)) {}
TouchDispatch::~TouchDispatch() = default;

uint32_t TouchDispatch::touchPoints() const { return static_cast<uint32_t>(ids_.size()); }
bool TouchDispatch::hovering() const { return hovering_; }

// The result says whether the event was dispatched, and a null target counts as not. record_
// points at the caller's record, so this may run only inside dispatch().
bool TouchDispatch::send(EventDispatcherObject* target, const char* type, bool bubbles, ScriptObject* related) {
  if (!target) return false;
  bool dispatched = false;
  // Only the first event built from a sample carries its samples.
  target->dispatchTouchEvent(target->core()->internLatin1Chars(type), bubbles, false, *record_, stageX_, stageY_,
                             related, &samples_, &dispatched);
  return dispatched;
}

EventDispatcherObject* TouchDispatch::overOf(Point p) const {
  return p.index < 0 ? first(state_->hoverOver) : static_cast<EventDispatcherObject*>(state_->over.at(uint32_t(p.index)));
}

void TouchDispatch::setOver(Point p, EventDispatcherObject* o) {
  if (p.index < 0) {
    putFirst(state_->hoverOver, o);
  } else {
    setAt(state_->over, uint32_t(p.index), o);
  }
}

bool TouchDispatch::overStep(Point point, EventDispatcherObject* hit, EventDispatcherObject* target, bool proximity) {
  const Flavour& f = proximity ? kProximity : kTouch;
  EventDispatcherObject* p = overOf(point);
  std::vector<EventDispatcherObject*> a = chainOf(target);
  // An object that has left the stage gets no roll-out chain, though it is still sent its own out
  // event below.
  std::vector<EventDispatcherObject*> b = p && host_.isOnStage(p) ? chainOf(p) : std::vector<EventDispatcherObject*>();
  // Strips the ancestors both chains share, from the outermost inward. Moving from Y to X inside
  // the same group G leaves just Y and X, so G sees neither a roll-out nor a roll-over.
  while (!a.empty() && !b.empty() && a.back() == b.back()) {
    a.pop_back();
    b.pop_back();
  }
  bool any = false;
  if (hit && !p) {
    // Remembered before any listener runs. No object was left, so the full chain up to the root
    // gets its roll-over.
    setOver(point, hit);
    for (EventDispatcherObject* o : a) any |= send(o, f.rollOver, false, nullptr);
    any |= send(target, f.over, true, nullptr);
    return any;
  }
  // Also covers a point that was over nothing and still is.
  if (hit == p) return false;
  // Leaving P (for another object, or for nothing).
  bool stylusLeaves = false;
  // The primary touch is leaving the object the stylus hovers over, so the proximity events are
  // sent along with the touch ones. Forgetting the hover object keeps the hover point from sending
  // its out events a second time.
  if (!proximity && record_->primaryPoint && hovering_ && first(state_->hoverOver) == p) {
    any |= send(p, "proximityOut", true, hit);
    state_->hoverOver.clear();
    stylusLeaves = true;
  }
  any |= send(p, f.out, true, hit);
  for (EventDispatcherObject* o : b) {
    if (stylusLeaves) any |= send(o, "proximityRollOut", false, hit);
    any |= send(o, f.rollOut, false, hit);
  }
  if (!hit) {
    setOver(point, nullptr);
    return any;
  }
  for (EventDispatcherObject* o : a) any |= send(o, f.rollOver, false, p);
  any |= send(target, f.over, true, p);
  setOver(point, hit);
  return any;
}

// Sends the whole chain its roll-outs, since the point itself is ending and no ancestor stays
// under it. The remembered object is not cleared here; dispatch() does that afterwards.
bool TouchDispatch::outStep(Point point, EventDispatcherObject* hit, bool proximity) {
  const Flavour& f = proximity ? kProximity : kTouch;
  EventDispatcherObject* p = overOf(point);
  if (!p) return false;
  bool any = send(p, f.out, true, nullptr);
  if (host_.isOnStage(p)) {
    for (EventDispatcherObject* o : chainOf(p)) any |= send(o, f.rollOut, false, hit);
  }
  return any;
}

int32_t TouchDispatch::find(int32_t id) const {
  for (size_t i = 0; i < ids_.size(); ++i) {
    if (ids_[i] == id) return static_cast<int32_t>(i);
  }
  return -1;
}

bool TouchDispatch::dispatch(const TouchEventData& record) {
  if (host_.paused()) return false;
  bool swallowed = false;
  EventDispatcherObject* hit = host_.hitTest(int32_t(record.x), int32_t(record.y), &swallowed);
  if (swallowed) return false;
  // The root stands in as receiver when nothing is hit, but `hit` stays null so that the over
  // steps can tell empty stage from an object.
  EventDispatcherObject* target = hit ? hit : host_.stageRoot();
  if (!target) return false;
  host_.viewToStage(int32_t(record.x), int32_t(record.y), &stageX_, &stageY_);
  record_ = &record;
  samples_.clear();
  // Samples reach script as stage pixels.
  for (uint32_t i = 0; record.samples && i + 2 < record.samplesLength; i += 3) {
    double sx = 0, sy = 0;
    host_.viewToStage(int32_t(record.samples[i]), int32_t(record.samples[i + 1]), &sx, &sy);
    samples_.insert(samples_.end(), {float(sx / 20), float(sy / 20), record.samples[i + 2]});
  }
  State& s = *state_;
  const uint8_t phase = record.stage;
  bool any = false;
  // The phases are bits and several can be set in one record, so these are separate checks rather
  // than a switch.
  if (phase & TouchEventData::kBegan) {
    int32_t i = find(record.id);
    // An id that begins again without having ended reuses its slot, with the over object forgotten
    // and the start object replaced.
    if (i >= 0) {
      setAt(s.over, uint32_t(i), nullptr);
      setAt(s.begin, uint32_t(i), target);
    } else {
      ids_.push_back(record.id);
      s.over.add(nullptr);
      s.begin.add(target);
    }
    any |= send(target, "touchBegin", true, nullptr);
  }
  if (phase & TouchEventData::kProximityBegan) {
    hovering_ = true;
    s.hoverOver.clear();
    any |= send(target, "proximityBegin", true, nullptr);
  }
  if (phase & TouchEventData::kHover) {
    // A hover without a preceding proximity begin sends nothing but is reported as handled.
    if (!hovering_) return true;
    any |= send(target, "proximityMove", true, nullptr);
    any |= overStep(Point{-1}, hit, target, true);
  }
  if (phase & TouchEventData::kProximityEnded) {
    if (!hovering_) return true;
    any |= send(target, "proximityEnd", true, nullptr);
    // Must run before the list is cleared, as it reads the hover object from there.
    any |= outStep(Point{-1}, hit, true);
    hovering_ = false;
    s.hoverOver.clear();
  }
  if (phase & TouchEventData::kContact) {
    int32_t i = find(record.id);
    if (i < 0) return true;
    // A sample that also begins or ends its point moves no listener's touchMove.
    if (phase == TouchEventData::kContact) any |= send(target, "touchMove", true, nullptr);
    // Runs even for a sample that begins the point, so the first touchOver can follow touchBegin
    // within the same record.
    any |= overStep(Point{i}, hit, target, false);
  }
  if (phase & TouchEventData::kEnded) {
    int32_t i = find(record.id);
    if (i < 0) return true;
    any |= send(target, "touchEnd", true, nullptr);
    // A tap needs the touch to end on the target it began on: pressed on A and released on B gives
    // none, unless the host tracks B as a menu item.
    if (target == s.begin.at(uint32_t(i)) || (hit && host_.trackAsMenu(hit))) {
      any |= send(target, "touchTap", true, nullptr);
    }
    any |= outStep(Point{i}, hit, false);
    // Removal comes after outStep(), which still reads this slot, and takes the same index out of
    // all three arrays so later points keep their match.
    s.over.removeAt(uint32_t(i));
    s.begin.removeAt(uint32_t(i));
    ids_.erase(ids_.begin() + i);
  }
  return any;
}

bool TouchDispatch::dispatchGesture(const GestureRecord& record) {
  if (host_.paused()) return false;
  // A continuing gesture stays with the object it started on even when the point has moved off it.
  // If that object is no longer remembered, a fresh hit test chooses a target, falling back to the
  // stage root.
  EventDispatcherObject* target = record.continuing ? first(state_->gestureTarget) : nullptr;
  if (!target) {
    target = host_.hitTestStagePoint(record.x, record.y);
    if (!target) target = host_.stageRoot();
    putFirst(state_->gestureTarget, target);
  }
  if (!target) return false;
  bool dispatched = false;
  target->dispatchGestureEvent(target->core()->internLatin1Chars(gestureTypeName(record.kind)), true, false, record,
                               &dispatched);
  return dispatched;
}

}  // namespace qz::events

/*
 * Turns one pointer input into the script events it causes. An input is first resolved to a
 * target, the hit object or else the stage root, and to a stage position kept in members that send
 * attaches to outgoing events. The kind then picks the path: moves go on to the over/out step,
 * releases decide about clicks, and the other buttons use a shorter press/release pairing. Clicks
 * depend on what earlier inputs left in State, so a press has to be dispatched before its release.
 */
#include "display/events/PointerDispatch.h"

#include <vector>

#include "display/events/EventDispatcherObject.h"
#include "display/events/InputRecords.h"
#include "memory/gc/GC.h"
#include "vm/containers/VmLists.h"
#include "vm/core/VmCore.h"

namespace qz::events {

namespace {

// A pending first click expires after this long; a second click within the
// first 499 ms of it counts as a double click.
constexpr int32_t kClickExpiryMs = 500;
constexpr int32_t kDoubleClickMs = 499;

}  // namespace

// Weak references to the objects the pointer remembers, in memory the
// collector scans.
struct PointerDispatch::State {
  // The root receives this State's address and size, so a State must stay where it was built; the
  // owner holds it through a unique_ptr.
  explicit State(GC* gc)
      : root(gc, this, sizeof *this), down(gc, 1), lastClick(gc, 1), over(gc, 1), rightDown(gc, 1), middleDown(gc, 1) {}
  CollectorRoot root;  ///< First: what follows is scanned.
  WeakPointerList down;
  WeakPointerList lastClick;
  WeakPointerList over;
  WeakPointerList rightDown;
  WeakPointerList middleDown;
  int32_t lastClickTime = 0;
  // True while lastClickTime can start a double click. It can be false while lastClick still holds
  // an object, for instance after a move.
  bool lastClickSet = false;

  static EventDispatcherObject* get(const WeakPointerList& l) {
    return l.length() ? static_cast<EventDispatcherObject*>(l.at(0)) : nullptr;
  }
  // Clearing first keeps each list at one entry at most, which is why get reads only index 0. A
  // null object just empties the list.
  static void put(WeakPointerList& l, EventDispatcherObject* o) {
    l.clear();
    if (o) l.add(o);
  }
  void clearLastClick() {
    lastClick.clear();
    lastClickSet = false;
  }
};

PointerDispatch::PointerDispatch(GC* gc, PointerHost& host) : host_(host), state_(std::make_unique<State>(gc)) {}
PointerDispatch::~PointerDispatch() = default;

EventDispatcherObject* PointerDispatch::overObject() const { return State::get(state_->over); }

// Returns whether the event was dispatched, not whether it was prevented; that answer goes to
// `prevented`, which stays untouched when the target is null.
bool PointerDispatch::send(EventDispatcherObject* target, const char* type, bool bubbles, ScriptObject* related,
                           int32_t clickCount, bool* prevented) {
  if (!target) return false;
  bool dispatched = false;
  bool answer = target->dispatchMouseEvent(target->core()->internLatin1Chars(type), bubbles, false, related, 0,
                                           clickCount, stageX_, stageY_, host_.buttonDown(), movement_, &dispatched);
  if (prevented) *prevented = answer;
  return dispatched;
}

namespace {

// The object and its display parents, innermost first.
std::vector<EventDispatcherObject*> chainOf(EventDispatcherObject* o) {
  std::vector<EventDispatcherObject*> chain;
  // The cap ends the walk even if the parent links form a loop.
  for (; o && chain.size() < 4096; o = o->propagationParent()) chain.push_back(o);
  return chain;
}

}  // namespace

bool PointerDispatch::overStep(EventDispatcherObject* target, bool outside) {
  EventDispatcherObject* h = State::get(state_->over);
  std::vector<EventDispatcherObject*> a = chainOf(target);
  // An object that has left the stage gets an empty chain, so it still receives mouseOut below but
  // no rollOut is sent.
  std::vector<EventDispatcherObject*> b = h && host_.isOnStage(h) ? chainOf(h) : std::vector<EventDispatcherObject*>();
  // Shared ancestors are stripped from the outer end, since the pointer never left them. Moving
  // from B to A under the same parent P leaves only A and B; moving from B to P itself leaves a
  // empty, so P gets no second rollOver.
  while (!a.empty() && !b.empty() && a.back() == b.back()) {
    a.pop_back();
    b.pop_back();
  }
  bool newestFirst = host_.swfVersion() >= 10;
  auto each = [](std::vector<EventDispatcherObject*>& list, bool innermostFirst, auto&& fn) {
    if (innermostFirst) {
      for (EventDispatcherObject* o : list) fn(o);
    } else {
      for (auto it = list.rbegin(); it != list.rend(); ++it) fn(*it);
    }
  };
  bool any = false;
  if (outside) {
    if (!h) return false;
    // The new over object is stored before any event goes out, here and below, so a listener that
    // asks for overObject sees the new state.
    State::put(state_->over, nullptr);
    any |= send(h, "mouseOut", true, nullptr, 0);
    each(b, newestFirst, [&](EventDispatcherObject* o) { any |= send(o, "rollOut", false, nullptr, 0); });
    return any;
  }
  if (!h) {
    State::put(state_->over, target);
    each(a, true, [&](EventDispatcherObject* o) { any |= send(o, "rollOver", false, nullptr, 0); });
    any |= send(target, "mouseOver", true, nullptr, 0);
    return any;
  }
  if (h == target) return false;
  State::put(state_->over, target);
  any |= send(h, "mouseOut", true, target, 0);
  each(b, true, [&](EventDispatcherObject* o) { any |= send(o, "rollOut", false, target, 0); });
  each(a, newestFirst, [&](EventDispatcherObject* o) { any |= send(o, "rollOver", false, h, 0); });
  any |= send(target, "mouseOver", true, h, 0);
  return any;
}

bool PointerDispatch::release(EventDispatcherObject* hit, EventDispatcherObject* u, int32_t clickHint) {
  State& s = *state_;
  EventDispatcherObject* d = State::get(s.down);
  EventDispatcherObject* l = State::get(s.lastClick);
  // Lets a release click an object that was not the one pressed. It needs a real hit; the stage
  // root standing in for a miss does not qualify.
  bool menuHit = hit && hit == u && host_.trackAsMenu(u);
  int32_t count = 0;
  if (clickHint == -1) {
    if (!u || (u != d && !menuHit)) {
      s.clearLastClick();
    } else {
      int32_t now = host_.clockMillis();
      if (u != l) {
        s.lastClickTime = now;
        s.lastClickSet = true;
        State::put(s.lastClick, u);
      } else if (s.lastClickSet && now - s.lastClickTime <= kDoubleClickMs && host_.doubleClickEnabled(u)) {
        s.clearLastClick();
        count = 2;
      } else {
        s.lastClickTime = now;
        s.lastClickSet = true;
      }
    }
  } else if (!u || (clickHint < 2 ? clickHint != 0 : (u != d || u != l))) {
    count = u && u == d ? 1 : 0;
  } else {
    count = clickHint;
  }
  bool any = send(u, "mouseUp", true, nullptr, count);
  if (host_.swfVersion() >= 16 && d && d != u) any |= send(d, "releaseOutside", true, nullptr, 0);
  if (u && (u == d || menuHit)) {
    bool twice = count == 2 && host_.doubleClickEnabled(u);
    any |= send(u, twice ? "doubleClick" : "click", true, nullptr, 0);
    // Restores the object even after a double click cleared it, but leaves lastClickSet alone.
    State::put(s.lastClick, u);
  }
  s.down.clear();
  return any;
}

bool PointerDispatch::otherButton(PointerKind kind, EventDispatcherObject* target, int32_t clickHint) {
  bool right = kind == PointerKind::RightPress || kind == PointerKind::RightRelease;
  WeakPointerList& down = right ? state_->rightDown : state_->middleDown;
  if (kind == PointerKind::RightPress || kind == PointerKind::MiddlePress) {
    State::put(down, target);
    bool any = send(target, right ? "rightMouseDown" : "middleMouseDown", true, nullptr, clickHint);
    // The right button is the context gesture: the object under the pointer shows its menu, unless a
    // listener prevents it.
    if (right && target) {
      bool dispatched = false;
      target->dispatchMouseEvent(target->core()->internLatin1Chars("contextMenu"), true, true, nullptr, 0, 0, stageX_,
                                 stageY_, host_.buttonDown(), false, &dispatched);
      any |= dispatched;
    }
    return any;
  }
  // Read before down is cleared. A press and release that both miss share the stage root, so they
  // still pair up as a click on it.
  bool same = target && target == State::get(down);
  bool any = send(target, right ? "rightMouseUp" : "middleMouseUp", true, nullptr, same ? 1 : 0);
  if (same) any |= send(target, right ? "rightClick" : "middleClick", true, nullptr, 0);
  down.clear();
  return any;
}

bool PointerDispatch::dispatch(PointerKind kind, int32_t x, int32_t y, int32_t clickHint, uint8_t* out) {
  if (out) *out = 0;
  if (host_.paused()) return false;
  State& s = *state_;
  bool swallowed = false;
  // Left skips the hit test and so always counts as outside.
  EventDispatcherObject* hit = kind == PointerKind::Left ? nullptr : host_.hitTest(x, y, &swallowed);
  if (swallowed) return false;
  EventDispatcherObject* target = hit ? hit : host_.stageRoot();
  bool outside = !hit;
  host_.viewToStage(x, y, &stageX_, &stageY_);
  bool moving = kind == PointerKind::Move || kind == PointerKind::MoveWithMovement;
  if (moving || kind == PointerKind::OverUpdate || kind == PointerKind::Left) {
    if (s.lastClickSet && State::get(s.lastClick) && host_.clockMillis() - s.lastClickTime > kClickExpiryMs) {
      s.clearLastClick();
    }
    // A move between two clicks stops them counting as double here, but the object is kept, so a
    // host hint of 2 can still match it in release.
    if (moving) s.lastClickSet = false;
  }
  bool any = false;
  switch (kind) {
    case PointerKind::Move:
    case PointerKind::MoveWithMovement:
      // Only the move itself carries the movement values.
      movement_ = kind == PointerKind::MoveWithMovement;
      any |= send(target, "mouseMove", true, nullptr, 0);
      movement_ = false;
      any |= overStep(target, outside);
      break;
    case PointerKind::OverUpdate:
    case PointerKind::Left:
      any |= overStep(target, outside);
      break;
    case PointerKind::Press: {
      // Remembered for the release, which compares its own target with this one.
      State::put(s.down, target);
      bool prevented = false;
      any |= send(target, "mouseDown", true, nullptr, clickHint, &prevented);
      if (out) *out = prevented ? 1 : 0;
      break;
    }
    case PointerKind::Release:
      any |= release(hit, target, clickHint);
      break;
    case PointerKind::DoubleClick:
      any |= send(target, "doubleClick", true, nullptr, 2);
      s.clearLastClick();
      break;
    default:
      any |= otherButton(kind, target, clickHint);
      break;
  }
  return any;
}

}  // namespace qz::events

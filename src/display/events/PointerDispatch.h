#pragma once
// The pointer's ActionScript 3 events: which object under the pointer gets
// mouseMove, mouseDown, mouseUp, click, doubleClick, releaseOutside, the
// right and middle buttons' events (a right press is also the
// "contextMenu" gesture, cancelable), and mouseOver/mouseOut with
// rollOver/rollOut as the pointer moves between objects. The stage's hit
// test and the objects' flags come through PointerHost; this keeps the
// pointer's state (the pressed object, the last click, the object under the
// pointer), weakly.
//
// Player's thread only; every operation runs listeners.

#include <cstdint>
#include <memory>

#include "vm/core/VmFwd.h"

namespace qz::events {

class EventDispatcherObject;

class PointerHost {
 public:
  /// The script object of the top-most interactive object at the view
  /// point, or null. `*swallowed` set: the hit swallows pointer input
  /// (text authored as static text) and nothing is dispatched.
  virtual EventDispatcherObject* hitTest(int32_t x, int32_t y, bool* swallowed) = 0;
  /// The script object of the stage's root, which stands in when nothing is hit.
  virtual EventDispatcherObject* stageRoot() = 0;
  virtual bool paused() = 0;
  /// The player's clock, ms.
  virtual int32_t clockMillis() = 0;
  virtual int32_t swfVersion() = 0;
  virtual bool doubleClickEnabled(EventDispatcherObject*) = 0;
  virtual bool trackAsMenu(EventDispatcherObject*) { return false; }
  virtual bool isOnStage(EventDispatcherObject*) { return true; }
  /// Any of the player's mouse buttons held (MouseEvent.buttonDown).
  virtual bool buttonDown() { return false; }
  /// The script object of the top-most interactive object at a stage point
  /// (twips), or null.
  virtual EventDispatcherObject* hitTestStagePoint(int32_t sx, int32_t sy) {
    bool swallowed = false;
    return hitTest(sx / 20, sy / 20, &swallowed);
  }
  /// The view point as a stage point in twips.
  virtual void viewToStage(int32_t x, int32_t y, double* sx, double* sy) {
    *sx = x * 20.0;
    *sy = y * 20.0;
  }

 protected:
  ~PointerHost() = default;
};

/// The pointer's kinds of input.
enum class PointerKind : int32_t {
  Move = 1, OverUpdate = 2, Press = 3, Release = 4, Left = 5, RightPress = 6, RightRelease = 7, MiddlePress = 8,
  MiddleRelease = 9, DoubleClick = 10, MoveWithMovement = 11
};

class PointerDispatch {
 public:
  /// The state lives in memory of `gc` (weak references to the objects).
  PointerDispatch(GC* gc, PointerHost& host);
  ~PointerDispatch();
  PointerDispatch(const PointerDispatch&) = delete;
  PointerDispatch& operator=(const PointerDispatch&) = delete;

  /// One pointer input at the view point. `clickHint` is the host's click
  /// count, -1 to count clicks here. Press and release events carry the
  /// click count, a host's double click 2, every other event 0. `*out` gets the press event's
  /// defaultPrevented flag for presses, else 0. True when some event
  /// reached script.
  bool dispatch(PointerKind kind, int32_t x, int32_t y, int32_t clickHint, uint8_t* out = nullptr);

  /// The object the pointer is over (null when none or collected).
  EventDispatcherObject* overObject() const;

 private:
  struct State;
  bool send(EventDispatcherObject* target, const char* type, bool bubbles, ScriptObject* related, int32_t clickCount,
            bool* prevented = nullptr);
  bool overStep(EventDispatcherObject* target, bool outside);
  bool release(EventDispatcherObject* hit, EventDispatcherObject* target, int32_t clickHint);
  bool otherButton(PointerKind kind, EventDispatcherObject* target, int32_t clickHint);

  PointerHost& host_;
  std::unique_ptr<State> state_;
  double stageX_ = 0, stageY_ = 0;
  bool movement_ = false;
};

}  // namespace qz::events

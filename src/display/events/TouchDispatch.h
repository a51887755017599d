#pragma once
// Touch points and gestures to script: touchBegin/Move/End/Tap with
// touchOver/Out and touchRollOver/RollOut as a point moves between objects,
// the stylus's proximity events, and one gesture event per gesture phase on
// the object the gesture began over. The stage's hit test and flags come
// through the pointer's host; this keeps the live touch points, the stylus's
// hover point and the gesture target, weakly.
//
// Player's thread only; every operation runs listeners.

#include <cstdint>
#include <memory>
#include <vector>

#include "display/events/InputRecords.h"
#include "vm/core/VmFwd.h"

namespace qz::events {

class EventDispatcherObject;
class PointerHost;

class TouchDispatch {
 public:
  TouchDispatch(GC* gc, PointerHost& host);
  ~TouchDispatch();
  TouchDispatch(const TouchDispatch&) = delete;
  TouchDispatch& operator=(const TouchDispatch&) = delete;

  /// One touch sample: its phase bits in the order begin, proximity begin,
  /// hover move, proximity end, move, end. A move or end of a point never
  /// begun (or a hover step without a stylus in proximity) ends it with true.
  /// True when an event reached script.
  bool dispatch(const TouchEventData& record);
  /// One gesture record: a first phase hit-tests its stage point, a
  /// continuing one keeps the gesture's target while it lives.
  bool dispatchGesture(const GestureRecord& record);

  /// Live touch points (begun, not yet ended).
  uint32_t touchPoints() const;
  bool hovering() const;

 private:
  struct State;
  struct Point;
  bool send(EventDispatcherObject* target, const char* type, bool bubbles, ScriptObject* related);
  EventDispatcherObject* overOf(Point p) const;
  void setOver(Point p, EventDispatcherObject* o);
  bool overStep(Point point, EventDispatcherObject* hit, EventDispatcherObject* target, bool proximity);
  bool outStep(Point point, EventDispatcherObject* hit, bool proximity);
  int32_t find(int32_t id) const;

  PointerHost& host_;
  std::unique_ptr<State> state_;
  const TouchEventData* record_ = nullptr;
  std::vector<float> samples_;
  std::vector<int32_t> ids_;  ///< live points' ids, parallel to the state's lists
  bool hovering_ = false;
  double stageX_ = 0, stageY_ = 0;
};

}  // namespace qz::events

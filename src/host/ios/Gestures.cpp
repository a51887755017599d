/*
 * Turns touch events into gesture records. GestureTracker keeps the touches that are down; with
 * exactly two, update compares where they began with where they are in a TouchTransform,
 * GestureState decides which kinds that makes, and handle passes records to the sink. Swipes and
 * two-finger taps bypass GestureState and rest on flags and one shared timer. The timer expires
 * only inside advanceTo, so the times passed in must come from one clock.
 */
#include "host/ios/Gestures.h"

#include <algorithm>
#include <cmath>

namespace qz::host {

namespace {

// Slightly above 180/pi: the constant the angle has always been scaled by.
constexpr double kDegreesPerRadian = 57.29577951471995;

float distance(ViewPoint a, ViewPoint b) { return std::hypot(b.x - a.x, b.y - a.y); }

ViewPoint midpoint(ViewPoint a, ViewPoint b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// Truncation to an integer that never overflows.
int32_t whole(float v) {
  // The negated test also catches NaN, which becomes 0.
  if (!(v > -2147483648.0f)) return v != v ? 0 : INT32_MIN;
  // As a float this limit is 2147483648, so whatever stays below it fits an int32_t.
  if (v >= 2147483647.0f) return INT32_MAX;
  return int32_t(v);
}

}  // namespace

float angleOfLine(ViewPoint a, ViewPoint b, float viewHeight) {
  double ay = double(viewHeight) - a.y, by = double(viewHeight) - b.y;
  double mx = (double(a.x) + b.x) / 2, my = (ay + by) / 2;
  // The x difference goes first, so the angle is measured from straight up: (0,0) to (10,0) in a
  // view 100 high is atan2(5, 0), 90 degrees, and a line going straight up gives 0.
  return float(std::atan2(double(b.x) - mx, by - my) * kDegreesPerRadian);
}

TouchTransform::TouchTransform(ViewPoint i0, ViewPoint c0, ViewPoint i1, ViewPoint c1, float viewHeight) {
  rotation_ = angleOfLine(c0, c1, viewHeight) - angleOfLine(i0, i1, viewHeight);
  float initial = distance(i0, i1), now = distance(c0, c1);
  // Fingers that began on one point give no measure of zoom.
  scale_ = initial > 0 ? now / initial : 1.0f;
  zoomDistance_ = now - initial;
  // On each axis the first finger picks the direction and the farther move that way wins: 5 and 12
  // give 12, -5 and -12 give -12, 5 and -12 give 5.
  auto axis = [](float d0, float d1) { return d0 < 0 ? std::min(d0, d1) : std::max(d0, d1); };
  translation_ = {axis(c0.x - i0.x, c1.x - i1.x), axis(c0.y - i0.y, c1.y - i1.y)};
  absoluteTranslation_ = std::hypot(translation_.x, translation_.y);
}

void GestureState::begin() {
  current_ = previous_ = TouchTransform();
  currentGesture_ = previousGesture_ = 0;
  ended_ = false;
}

void GestureState::addTransform(const TouchTransform& t) {
  previous_ = current_;
  current_ = t;
  // Saved before the bits change, so phaseOf can tell a kind that has just appeared from one
  // already running.
  previousGesture_ = currentGesture_;
  if (currentGesture_ == 4) return;  // a pan stays a pan
  // Bits are only added until the next begin. Zoom and rotation can join each other, while a pan
  // needs both absent and then shuts them out.
  if (!(currentGesture_ & 2) && std::fabs(t.rotation()) > 6.0f) currentGesture_ |= 2;
  if (currentGesture_ & 1) return;
  if (std::fabs(t.zoomDistance()) > 16.0f) {
    currentGesture_ |= 1;
  } else if (currentGesture_ == 0 && t.absoluteTranslation() > 20.0f) {
    currentGesture_ |= 4;
  }
}

ViewPoint GestureState::translation() const {
  return {current_.translation().x - previous_.translation().x, current_.translation().y - previous_.translation().y};
}

uint8_t GestureState::phaseOf(int32_t bit) const {
  if (ended_) return kGestureEnd;
  return (previousGesture_ & bit) ? kGestureUpdate : kGestureBegin;
}

// The value is the change since the last update, so movement before the zoom was recognised is not
// included: fingers 100 apart, then 110, then 120, begin the zoom at the second update with 1.2 -
// 1.1 + 1 = 1.1.
bool GestureState::hasZoom(float* value, uint8_t* phase) const {
  if (!(currentGesture_ & 1)) return false;
  *phase = phaseOf(1);
  *value = ended_ ? 1.0f : scale();
  return *value != 1.0f || *phase == kGestureBegin || ended_;
}

bool GestureState::hasRotation(float* value, uint8_t* phase) const {
  if (!(currentGesture_ & 2)) return false;
  *phase = phaseOf(2);
  *value = ended_ ? 0.0f : rotation();
  return *value != 0.0f || *phase == kGestureBegin || ended_;
}

bool GestureState::hasPan(ViewPoint* value, uint8_t* phase) const {
  if (!(currentGesture_ & 4)) return false;
  *phase = phaseOf(4);
  *value = translation();
  return ended_ || *phase == kGestureBegin || value->x != 0 || value->y != 0;
}

// ---- Tracker -------------------------------------------------------------------------------------

GestureTracker::GestureTracker(float viewHeight, Sink sink, ToStage toStage)
    : viewHeight_(viewHeight), sink_(std::move(sink)), toStage_(std::move(toStage)) {}

const std::vector<std::string>& GestureTracker::supportedGestures() {
  static const std::vector<std::string> names{"gestureZoom", "gesturePan", "gestureRotate", "gestureTwoFingerTap",
                                              "gestureSwipe"};
  return names;
}

// The pointer goes stale once infos_ grows or shrinks, so callers must finish with it first.
GestureTracker::Info* GestureTracker::find(int64_t touch) {
  for (Info& info : infos_) {
    if (info.touch == touch) return &info;
  }
  return nullptr;
}

ViewPoint GestureTracker::stagePoint(ViewPoint p) const {
  ViewPoint whole0{float(whole(p.x)), float(whole(p.y))};
  return toStage_ ? toStage_(whole0) : whole0;
}

void GestureTracker::handle(GestureRecord& record) {
  if (inputMode_ != 2 || !sink_) return;
  record.continuation = record.phase != kGestureBegin && record.phase != kGestureAll;
  sink_(record);
}

void GestureTracker::touchBegan(int64_t touch, ViewPoint p, double now) {
  if (find(touch)) return;
  if (infos_.empty()) mouseTouch_ = touch;
  infos_.push_back(Info{touch, p, p, now});
  if (infos_.size() == 1) {
    couldBeTapBegin_ = couldBeSwipe_ = true;
    startTimer(now);
  } else {
    // A second finger rules out a swipe and makes a two-finger tap possible; a third rules out the
    // tap too.
    cancelTimer();
    couldBeTapBegin_ = couldBeSwipe_ = false;
    couldBeTapEnd_ = infos_.size() == 2;
  }
}

void GestureTracker::touchMoved(int64_t touch, ViewPoint p, double now) {
  advanceTo(now);
  Info* info = find(touch);
  if (!info) return;
  info->current = p;
  if (touch == mouseTouch_ && couldBeSwipe_) checkSwipe(now);
  if (infos_.size() != 2) return;
  if (info->transformInput) {
    update();
  } else if (currentTransformGesture_ == 0 &&
             (distance(infos_[0].initial, infos_[0].current) > 20.0f ||
              distance(infos_[1].initial, infos_[1].current) > 20.0f)) {
    state_.begin();
    update();
    infos_[0].transformInput = infos_[1].transformInput = true;
  }
}

void GestureTracker::touchEnded(int64_t touch, ViewPoint p, double now) {
  // Run first, so a late lift cannot complete a tap: with the first finger up at 10.0, the second
  // must follow before 10.5.
  advanceTo(now);
  Info* info = find(touch);
  if (!info) return;
  info->current = p;
  if (couldBeTapBegin_) {
    cancelTimer();
    couldBeTapBegin_ = false;
  } else if (infos_.size() == 2) {
    twoFingerTap_ = midpoint(infos_[0].initial, infos_[1].initial);
    couldBeTapEnd_ = true;
    startTimer(now);
  }
  // Must precede the erase, since the closing update needs both touches. endTransform also
  // withdraws the tap flag just set, so a drag does not end as a tap.
  if (info->transformInput) {
    endTransform();
  } else if (currentTransformGesture_ == 8) {
    currentTransformGesture_ = 0;
  }
  infos_.erase(infos_.begin() + (info - infos_.data()));
  if (touch == mouseTouch_) mouseTouch_ = -1;
  if (couldBeTapEnd_ && infos_.empty()) {
    cancelTimer();
    couldBeTapEnd_ = false;
    GestureRecord record;
    record.type = "gestureTwoFingerTap";
    record.transform = false;
    ViewPoint at = stagePoint(twoFingerTap_);
    record.x = whole(at.x);
    record.y = whole(at.y);
    record.phase = kGestureAll;
    handle(record);
  }
}

void GestureTracker::advanceTo(double now) {
  if (timerDue_ >= 0 && now >= timerDue_) {
    cancelTimer();
    couldBeTapBegin_ = couldBeTapEnd_ = false;
  }
}

void GestureTracker::update() {
  if (infos_.size() < 2) return;
  const Info& a = infos_[0];
  const Info& b = infos_[1];
  state_.addTransform(TouchTransform(a.initial, a.current, b.initial, b.current, viewHeight_));
  GestureRecord record;
  record.transform = true;
  record.phase = kGestureUpdate;
  // Taken from where the fingers began, so the place stays the same throughout a gesture.
  ViewPoint at = stagePoint(midpoint(a.initial, b.initial));
  record.x = whole(at.x);
  record.y = whole(at.y);
  float value = 0;
  uint8_t phase = 0;
  // One record for the update: later kinds carry what earlier ones set.
  if (state_.hasZoom(&value, &phase)) {
    record.type = "gestureZoom";
    record.scaleX = record.scaleY = value;
    record.phase = phase;
    handle(record);
  }
  if (state_.hasRotation(&value, &phase)) {
    record.type = "gestureRotate";
    record.rotation = value;
    record.phase = phase;
    handle(record);
  }
  ViewPoint pan;
  if (state_.hasPan(&pan, &phase)) {
    record.type = "gesturePan";
    record.offsetX = pan.x;
    record.offsetY = pan.y;
    record.phase = phase;
    handle(record);
  }
}

void GestureTracker::endTransform() {
  // Marked ended before the update, so that its records carry kGestureEnd.
  state_.end();
  update();
  for (Info& info : infos_) info.transformInput = false;
  currentTransformGesture_ = 0;
  couldBeTapBegin_ = couldBeTapEnd_ = false;
}

void GestureTracker::checkSwipe(double now) {
  // While a swipe is possible the first touch is the only one down, because a second finger clears
  // couldBeSwipe_.
  const Info& info = infos_[0];
  float dx = info.current.x - info.initial.x, dy = info.current.y - info.initial.y;
  double dt = now - info.initialTime;
  GestureRecord record;
  double travelled = 0;
  // 80 points right and 10 down in 0.2 s give offsetX 1 and velocity 400; the offset is a
  // direction, not a distance. 70 right and 40 down is no swipe, but later moves may still make
  // one.
  if (std::fabs(dx) >= 64 && std::fabs(dy) <= 32) {
    record.offsetX = dx > 0 ? 1.0f : -1.0f;
    travelled = dx;
  } else if (std::fabs(dy) >= 64 && std::fabs(dx) <= 32) {
    record.offsetY = dy > 0 ? 1.0f : -1.0f;
    travelled = dy;
  } else {
    return;
  }
  // A swipe reported at the instant it began has no measurable speed.
  record.velocity = dt > 0 ? std::fabs(travelled / dt) : 0.0;
  couldBeTapBegin_ = false;
  cancelTimer();
  currentTransformGesture_ = 8;
  record.transform = true;
  record.type = "gestureSwipe";
  ViewPoint at = stagePoint(info.initial);
  record.x = whole(at.x);
  record.y = whole(at.y);
  record.phase = kGestureAll;
  handle(record);
  // One swipe per touch, however far the finger goes on moving.
  couldBeSwipe_ = false;
  currentTransformGesture_ = 0;
}

}  // namespace qz::host

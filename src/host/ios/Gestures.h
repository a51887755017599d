#pragma once
// Gestures the stage view recognises from raw touches: zoom, rotate and pan
// from two moving fingers, a one-finger swipe and a two-finger tap. Each is
// handed on as a gesture record; only in gesture input mode do records
// reach the player.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qz::host {

struct ViewPoint {
  float x = 0;
  float y = 0;
};

enum GesturePhase : uint8_t { kGestureUpdate = 1, kGestureBegin = 2, kGestureEnd = 4, kGestureAll = 8 };

struct GestureRecord {
  std::string type;  ///< "gestureZoom", "gesturePan", "gestureRotate", "gestureTwoFingerTap", "gestureSwipe"
  uint8_t phase = 0;
  int32_t x = 0, y = 0;  ///< stage pixels
  bool transform = false;
  float scaleX = 1.0f, scaleY = 1.0f;
  float offsetX = 0, offsetY = 0;
  float rotation = 0;  ///< degrees
  double velocity = 0;  ///< view points per second (swipes)
  bool continuation = false;
};

/// Angle of the line from `a` to `b` in degrees, y measured upwards in a
/// view of height `viewHeight` (a horizontal line gives 90 or -90).
float angleOfLine(ViewPoint a, ViewPoint b, float viewHeight);

/// Two touches compared between where they began and where they are.
class TouchTransform {
 public:
  /// The neutral transform: no rotation, scale 1, no translation.
  TouchTransform() = default;
  TouchTransform(ViewPoint initial0, ViewPoint current0, ViewPoint initial1, ViewPoint current1, float viewHeight);
  float rotation() const { return rotation_; }
  float scale() const { return scale_; }
  ViewPoint translation() const { return translation_; }
  float zoomDistance() const { return zoomDistance_; }
  float absoluteTranslation() const { return absoluteTranslation_; }

 private:
  float rotation_ = 0, scale_ = 1.0f, zoomDistance_ = 0, absoluteTranslation_ = 0;
  ViewPoint translation_;
};

/// Which of zoom (1), rotate (2) and pan (4) one two-finger gesture is.
class GestureState {
 public:
  void begin();
  void end() { ended_ = true; }
  void addTransform(const TouchTransform& t);
  /// Changes since the previous update.
  float rotation() const { return current_.rotation() - previous_.rotation(); }
  float scale() const { return current_.scale() - previous_.scale() + 1.0f; }
  ViewPoint translation() const;
  bool hasZoom(float* value, uint8_t* phase) const;
  bool hasRotation(float* value, uint8_t* phase) const;
  bool hasPan(ViewPoint* value, uint8_t* phase) const;
  int32_t currentGesture() const { return currentGesture_; }

 private:
  uint8_t phaseOf(int32_t bit) const;
  int32_t currentGesture_ = 0, previousGesture_ = 0;
  TouchTransform current_, previous_;
  bool ended_ = false;
};

/// The stage view's share of gestures: follows touches (view points, times
/// in seconds of the host clock) and reports records.
class GestureTracker {
 public:
  using Sink = std::function<void(const GestureRecord&)>;
  /// View point to stage pixels (the stage view's scaling).
  using ToStage = std::function<ViewPoint(ViewPoint)>;
  GestureTracker(float viewHeight, Sink sink, ToStage toStage = {});

  /// 0 none, 1 touch point, 2 gesture: records are handed on only in 2.
  void setInputMode(uint8_t mode) { inputMode_ = mode; }
  void touchBegan(int64_t touch, ViewPoint p, double now);
  void touchMoved(int64_t touch, ViewPoint p, double now);
  void touchEnded(int64_t touch, ViewPoint p, double now);
  /// Runs the two-finger timer when its time has come.
  void advanceTo(double now);

  /// "gestureZoom", "gesturePan", "gestureRotate", "gestureTwoFingerTap", "gestureSwipe".
  static const std::vector<std::string>& supportedGestures();

 private:
  struct Info {
    int64_t touch;
    ViewPoint initial, current;
    double initialTime;
    bool transformInput = false;
  };
  Info* find(int64_t touch);
  void handle(GestureRecord& record);
  ViewPoint stagePoint(ViewPoint p) const;
  void update();
  void endTransform();
  void checkSwipe(double now);
  void startTimer(double now) { timerDue_ = now + 0.5; }
  void cancelTimer() { timerDue_ = -1; }

  float viewHeight_;
  Sink sink_;
  ToStage toStage_;
  uint8_t inputMode_ = 2;
  std::vector<Info> infos_;
  int64_t mouseTouch_ = -1;
  GestureState state_;
  int32_t currentTransformGesture_ = 0;
  bool couldBeTapBegin_ = false, couldBeTapEnd_ = false, couldBeSwipe_ = false;
  ViewPoint twoFingerTap_;
  double timerDue_ = -1;
};

}  // namespace qz::host

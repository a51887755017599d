#pragma once
// The switches that configure the player and the host, and the stage view
// controller's share of keeping an edited text visible above the soft
// keyboard by moving the whole stage.

#include <cstdint>
#include <string>

namespace qz::platform {
class UserDefaults;
}

namespace qz::host {

struct PlayerConfiguration {
  static int32_t displayQuality() { return 1; }
  static int32_t pixelFormat() { return 2; }
  /// 4 for the descriptor's render mode "direct", 3 for "gpu", else 1.
  static int32_t renderingEngineType(const std::string& renderMode);
  /// The defaults' switches (absent keys are NO).
  static bool isAccelerometerMuted(const platform::UserDefaults& defaults);
  static bool isDeviceRotationMuted(const platform::UserDefaults& defaults);
  static bool isCoreSurfaceEnabled(const platform::UserDefaults& defaults);
};

/// The stage's vertical shift, moved in 0.25 s animations; a request made
/// while one runs is reached by one follow-up animation to the last target.
class StageViewController {
 public:
  static constexpr double kAnimationSeconds = 0.25;
  struct Rect {
    double x, y, width, height;
  };

  explicit StageViewController(double boundsHeight) : boundsHeight_(boundsHeight) {}
  /// Shifts the stage so that `text` shows inside `visible` (the part the
  /// keyboard leaves), centred when it has to move; never down, and never
  /// by more than the bounds height minus the visible height.
  void scrollRectIntoView(const Rect& text, const Rect& visible);
  /// Ends a running animation when its time has come, then starts the
  /// follow-up one if a newer target is pending.
  void advanceTo(double now);

  void setNow(double now) { now_ = now; }
  void setStageWebViewScrolled(bool value) { webViewScrolled_ = value; }
  /// The view's vertical translation (negative: moved up).
  double translationY() const { return ty_; }
  double pendingTranslationY() const { return pending_; }
  bool isTextFieldTransforming() const { return animating_; }
  int animationsStarted() const { return animations_; }

 private:
  void animateTo(double ty);

  double boundsHeight_;
  double ty_ = 0;
  double pending_ = 0;
  bool animating_ = false;
  bool webViewScrolled_ = false;
  double now_ = 0;
  double animationEnds_ = 0;
  int animations_ = 0;
};

}  // namespace qz::host

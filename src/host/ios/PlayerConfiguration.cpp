/*
 * Reads the player's switches and moves the stage to keep edited text in view. scrollRectIntoView
 * works out a target and animateTo starts towards it unless an animation is running; advanceTo,
 * fed with the time, ends that one and goes on to the latest target.
 */
#include "host/ios/PlayerConfiguration.h"

#include <algorithm>

#include "platform/foundation/UserDefaults.h"

namespace qz::host {

int32_t PlayerConfiguration::renderingEngineType(const std::string& renderMode) {
  if (renderMode == "direct") return 4;
  if (renderMode == "gpu") return 3;
  return 1;
}

bool PlayerConfiguration::isAccelerometerMuted(const platform::UserDefaults& d) {
  return d.boolForKey("VQIsAccelerometerMuted");
}
bool PlayerConfiguration::isDeviceRotationMuted(const platform::UserDefaults& d) {
  return d.boolForKey("VQIsDeviceRotationMuted");
}
bool PlayerConfiguration::isCoreSurfaceEnabled(const platform::UserDefaults& d) {
  return d.boolForKey("VQIsCoreSurfaceEnabled");
}

void StageViewController::scrollRectIntoView(const Rect& r, const Rect& v) {
  if (webViewScrolled_) return;
  double a = 0;
  // Text already inside the visible part keeps a shift of 0, which brings a moved stage back.
  if (!(r.y >= v.y && r.y + r.height <= v.y + v.height)) {
    // Visible y 0, height 300 and text y 400, height 20 give 400 - 140 = 260; bounds of 480 cap
    // that at 180.
    a = r.y - v.y - (v.height - r.height) / 2;
    a = std::min(a, boundsHeight_ - v.height);
    a = std::max(a, 0.0);
  }
  // The view ends up shifted up by exactly `a`, whatever its shift was.
  pending_ = -a;
  if (animating_) return;
  animateTo(pending_);
}

void StageViewController::animateTo(double ty) {
  if (ty == ty_) return;
  animating_ = true;
  ++animations_;
  ty_ = ty;  // the model value moves at once; the screen follows for 0.25 s
  animationEnds_ = now_ + kAnimationSeconds;
}

void StageViewController::advanceTo(double now) {
  now_ = now;
  if (!animating_ || now < animationEnds_) return;
  animating_ = false;
  // Starts nothing when the pending target is the one just reached.
  animateTo(pending_);
}

}  // namespace qz::host

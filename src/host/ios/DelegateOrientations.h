#pragma once
// The application delegate's share of orientations: the interface mask a
// device orientation gives, the orientations the application supports for
// a window, and the observer that follows the device while the
// descriptor's orientation animation is "none". Also the one-time alert for
// content that would need its byte code interpreted.

#include <cstdint>
#include <functional>
#include <string>

namespace qz::host {

/// Interface orientation masks: bit 1 << orientation (2 portrait, 4 upside
/// down, 8 landscape right, 16 landscape left; 30 all four).
constexpr int32_t kAllOrientations = 30;

/// Device orientation 1 to 4 gives the interface mask that keeps the
/// content upright (device landscape left is interface landscape right);
/// every other value (unknown, face up, face down) gives all four.
int32_t interfaceOrientationMaskForDeviceOrientation(int32_t deviceOrientation);

/// What the supported-orientations question of a window reads.
struct WindowOrientationQuery {
  double systemVersion = 12.0;
  bool animationNone = false;           ///< the descriptor's orientation animation is "none"
  int32_t currentSupported = kAllOrientations;
  std::string aspectRatioKey;           ///< "CTAspectRatio" of the bundle's keys
  bool hasWindow = true;
  int32_t statusBarOrientation = 1;     ///< 0 when unknown
  int32_t controllerAspectRatio = 0;    ///< the standalone controller's (1, 2, 3), 0 when none
};
int32_t supportedInterfaceOrientationsForWindow(const WindowOrientationQuery& q);

/// Follows the device's orientation: a mask other than all four that
/// differs from the current one becomes current, and the root view
/// controller is asked to evaluate its orientations again.
class DeviceOrientationObserver {
 public:
  explicit DeviceOrientationObserver(std::function<void()> reevaluate) : reevaluate_(std::move(reevaluate)) {}
  void deviceOrientationChanged(int32_t deviceOrientation);
  void setCurrentSupportedOrientations(int32_t mask);
  int32_t currentSupportedOrientations() const { return current_; }

 private:
  std::function<void()> reevaluate_;
  int32_t current_ = kAllOrientations;
};

/// The alert for content that would run uncompiled byte code: shown (to the
/// log, answering its one button) once per process; false when it was
/// shown before.
bool showUncompiledCodeAlert(const std::function<void(const std::string&)>& log);
/// The alert's texts.
extern const char* const kUncompiledCodeTitle;
extern const char* const kUncompiledCodeMessage;
/// Tests: the alert may show again.
void resetUncompiledCodeAlert();

}  // namespace qz::host

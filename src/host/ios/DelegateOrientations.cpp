#include "host/ios/DelegateOrientations.h"

#include <atomic>

namespace qz::host {

int32_t interfaceOrientationMaskForDeviceOrientation(int32_t deviceOrientation) {
  switch (deviceOrientation) {
    case 1: return 2;
    case 2: return 4;
    case 3: return 8;
    case 4: return 16;
    default: return kAllOrientations;
  }
}

int32_t supportedInterfaceOrientationsForWindow(const WindowOrientationQuery& q) {
  // 1.
  if (q.systemVersion < 8) return kAllOrientations;
  // 2.
  if (q.animationNone) return q.currentSupported;
  // 3.
  int32_t mask = q.aspectRatioKey == "landscape" ? 24 : q.aspectRatioKey == "portrait" ? 6 : kAllOrientations;
  if (!q.hasWindow) return mask;
  // 4. The status bar's orientations join the mask (as bits: a sum would
  // carry into orientations nobody asked for, or past the four).
  if (q.statusBarOrientation == 3 || q.statusBarOrientation == 4) {
    mask |= 24;
  } else if (q.statusBarOrientation == 1 || q.statusBarOrientation == 2) {
    mask |= 6;
  } else {
    mask = kAllOrientations;
  }
  // 5. The standalone controller's aspect ratio decides when it has one.
  switch (q.controllerAspectRatio) {
    case 1: return 6;
    case 2: return 24;
    case 3: return kAllOrientations;
    default: return mask;
  }
}

void DeviceOrientationObserver::deviceOrientationChanged(int32_t deviceOrientation) {
  int32_t mask = interfaceOrientationMaskForDeviceOrientation(deviceOrientation);
  if (mask != kAllOrientations && mask != current_) setCurrentSupportedOrientations(mask);
}

void DeviceOrientationObserver::setCurrentSupportedOrientations(int32_t mask) {
  current_ = mask;
  if (reevaluate_) reevaluate_();
}

const char* const kUncompiledCodeTitle = "Uncompiled ActionScript";
const char* const kUncompiledCodeMessage =
    "Your application is attempting to run uncompiled ActionScript, probably due to the use of an embedded SWF. "
    "This is unsupported on iOS. See the runtime's developer documentation on packaging content for the device.";

namespace {
std::atomic<bool> gUncompiledShown{false};
}  // namespace

bool showUncompiledCodeAlert(const std::function<void(const std::string&)>& log) {
  if (gUncompiledShown.exchange(true)) return false;
  // Alerts on this device go to the log and answer their only button.
  if (log) log(std::string("alert \"") + kUncompiledCodeTitle + "\": " + kUncompiledCodeMessage + " [Continue]");
  return true;
}

void resetUncompiledCodeAlert() { gUncompiledShown.store(false); }

}  // namespace qz::host

/*
 * Holds the launch image view until someone detaches it or the stage loads, and applies one device
 * rotation to it. loadView() must come before viewDidLoad(), because it resets the listening flag
 * that viewDidLoad() sets. The services are optional callbacks, each tested before it is called.
 */
#include "host/ios/LaunchImage.h"

namespace qz::host {

LaunchImageController::LaunchImageController(const LaunchDescriptor* descriptor, LaunchServices services)
    : descriptor_(descriptor), services_(std::move(services)) {}

// Ends the orientation notices if they are still on, so each begin made by
// startListeningForRotation() gets its end.
LaunchImageController::~LaunchImageController() { stopListeningForRotation(); }

void LaunchImageController::loadView() {
  hasLaunchCompleted_ = false;
  defaultImageView_.reset();
  listeningForRotation_ = false;
  defaultImageView_ = std::make_shared<ImageView>();
  if (descriptor_) defaultImageView_->image = descriptor_->currentLaunchImage();
  if (descriptor_ && descriptor_->hasDefaultOrientation() && services_.storeLaunchOrientation) {
    services_.storeLaunchOrientation(descriptor_->wantsLandscape() ? 3 : 1);
  }
}

void LaunchImageController::startListeningForRotation() {
  // The flag keeps begin and end calls paired however often either method is called.
  if (listeningForRotation_) return;
  if (services_.generateDeviceOrientationNotifications) services_.generateDeviceOrientationNotifications(true);
  listeningForRotation_ = true;
}

void LaunchImageController::stopListeningForRotation() {
  if (!listeningForRotation_) return;
  if (services_.generateDeviceOrientationNotifications) services_.generateDeviceOrientationNotifications(false);
  listeningForRotation_ = false;
}

void LaunchImageController::deviceDidRotate(int32_t d) {
  // A notice can still be queued after the controller stopped listening.
  if (!listeningForRotation_ || d < 1 || d > 4) return;
  if (services_.setStatusBarOrientation) services_.setStatusBarOrientation(d);
  setImageViewForDeviceOrientation(d);
  if (services_.storeLaunchOrientation) services_.storeLaunchOrientation(d);
  // Stopping makes the reading count once: after 5 (ignored, still listening) and 3 (applied), a
  // following 4 is dropped by the check at the top.
  stopListeningForRotation();
}

void LaunchImageController::setImageViewForDeviceOrientation(int32_t o) {
  // Once the view is detached or dropped, a rotation still reaches the status bar and the stored
  // orientation, but there is no image to swap.
  if (!defaultImageView_) return;
  if (descriptor_) defaultImageView_->image = descriptor_->defaultImageForDeviceOrientation(o);
  if (services_.keyWindowBounds) defaultImageView_->frame = services_.keyWindowBounds();
}

// Ownership moves to the caller, so a second call returns null and stageLoaded() no longer touches
// the view.
std::shared_ptr<ImageView> LaunchImageController::detachImageView() {
  std::shared_ptr<ImageView> view = std::move(defaultImageView_);
  defaultImageView_.reset();
  if (view) view->removeFromSuperview();
  return view;
}

void LaunchImageController::stageLoaded() {
  hasLaunchCompleted_ = true;
  if (defaultImageView_) {
    defaultImageView_->removeFromSuperview();
    defaultImageView_.reset();
  }
}

bool LaunchImageController::shouldAutorotate() const { return services_.systemVersion >= 8.0; }

// Bit n stands for interface orientation n, so the mask is 2 + 8 + 16 = 26.
int32_t LaunchImageController::supportedInterfaceOrientations() const {
  // Portrait, landscape left and right.
  return services_.systemVersion >= 8.0 ? (1 << 1) | (1 << 3) | (1 << 4) : 0;
}

}  // namespace qz::host

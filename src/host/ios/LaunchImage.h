#pragma once
// The launch screen: the controller that shows the launch image from the
// moment the window is shown until the stage takes over. It follows the
// device orientation once (the first valid reading turns the status bar,
// swaps the image and becomes the launch orientation); the native
// window's binding takes the image view from it, or the stage's load
// drops it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/ios/Rotation.h"

namespace qz::host {

/// A view that shows one image; `superview` is whatever holds it now.
struct ImageView {
  std::string image;
  ViewRect frame;
  const void* superview = nullptr;
  void removeFromSuperview() { superview = nullptr; }
};

/// What the launch screen asks of the application descriptor.
class LaunchDescriptor {
 public:
  virtual ~LaunchDescriptor() = default;
  virtual std::string currentLaunchImage() const = 0;
  /// The image for interface orientation `orientation` (1 to 4).
  virtual std::string defaultImageForDeviceOrientation(int32_t orientation) const = 0;
  virtual bool hasDefaultOrientation() const = 0;
  virtual bool wantsLandscape() const = 0;
};

/// The application services the controller calls.
struct LaunchServices {
  std::function<void(int32_t)> storeLaunchOrientation;       ///< the delegate's launch orientation
  std::function<void(int32_t)> setStatusBarOrientation;
  std::function<void(bool)> generateDeviceOrientationNotifications;  ///< begin (true) or end
  std::function<ViewRect()> keyWindowBounds;
  double systemVersion = 12.0;
};

class LaunchImageController {
 public:
  LaunchImageController(const LaunchDescriptor* descriptor, LaunchServices services);
  ~LaunchImageController();
  LaunchImageController(const LaunchImageController&) = delete;
  LaunchImageController& operator=(const LaunchImageController&) = delete;

  /// Makes the image view and reports a descriptor's start orientation.
  void loadView();
  /// Starts following the device orientation.
  void viewDidLoad() { startListeningForRotation(); }
  void startListeningForRotation();
  void stopListeningForRotation();
  /// A device-orientation notice: only the first reading from 1 to 4 counts
  /// (unknown, face up and face down are ignored).
  void deviceDidRotate(int32_t deviceOrientation);
  void setImageViewForDeviceOrientation(int32_t orientation);

  /// Hands the image view over (out of its superview); null when there is none.
  std::shared_ptr<ImageView> detachImageView();
  /// The stage has loaded: the image view is dropped.
  void stageLoaded();

  bool shouldAutorotate() const;
  /// 0 before system 8 (the controller turns the status bar itself); from
  /// 8 on what a plain controller answers: every orientation but upside down.
  int32_t supportedInterfaceOrientations() const;

  /// The controller's view: the image view while it is held.
  const std::shared_ptr<ImageView>& view() const { return defaultImageView_; }
  bool hasLaunchCompleted() const { return hasLaunchCompleted_; }
  bool listeningForRotation() const { return listeningForRotation_; }
  int64_t orientation() const { return orientation_; }
  void setOrientation(int64_t value) { orientation_ = value; }

 private:
  const LaunchDescriptor* descriptor_;
  LaunchServices services_;
  bool hasLaunchCompleted_ = false;
  int64_t orientation_ = 0;
  std::shared_ptr<ImageView> defaultImageView_;
  bool listeningForRotation_ = false;
};

}  // namespace qz::host

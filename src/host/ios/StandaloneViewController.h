#pragma once
// The root view controller of the application window while content runs,
// and the responder chain that leads to it. The controller owns the
// stage's interface orientation: which orientations may be offered, whether
// a proposed turn is taken (older content may cancel it), content-asked
// turns and their rotation step, full screen (the status bar hidden) with a
// toggle that arrives during a turn replayed after it, the hand-over from
// the launch image once the stage's first content is ready, and hardware
// key presses passed on to the stage view.
//
// Everything runs on the main thread; what the controller does to the
// screen, the stage and the content goes through StandaloneControllerHost.
// Orientations are interface orientations (1 portrait, 2 upside down,
// 3 landscape right, 4 landscape left, 0 unknown); aspect ratios 1
// portrait, 2 landscape, 3 any.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/ios/InputRecords.h"
#include "host/ios/Rotation.h"

namespace qz::host {

/// A view or controller that can ask orientation and full-screen questions
/// of whoever answers them further up its chain. Every getter asks the next
/// responder and answers its reply (0, false, or aspect ratio 3 at the end
/// of the chain); every setter passes the value on and does nothing at the
/// end. The root view controller answers them itself and ends the chain.
class Responder {
 public:
  virtual ~Responder() = default;
  Responder* nextResponder() const { return next_; }
  void setNextResponder(Responder* next) { next_ = next; }

  virtual int32_t orientation() const { return next_ ? next_->orientation() : 0; }
  virtual int32_t pendingOrientation() const { return next_ ? next_->pendingOrientation() : 0; }
  virtual bool autoOrients() const { return next_ && next_->autoOrients(); }
  virtual int32_t aspectRatio() const { return next_ ? next_->aspectRatio() : 3; }
  virtual bool isReorienting() const { return next_ && next_->isReorienting(); }
  virtual void setOrientation(int32_t o) {
    if (next_) next_->setOrientation(o);
  }
  virtual void setAutoOrients(bool on) {
    if (next_) next_->setAutoOrients(on);
  }
  virtual void setAspectRatio(int32_t ratio) {
    if (next_) next_->setAspectRatio(ratio);
  }
  virtual bool isFullScreen() const { return next_ && next_->isFullScreen(); }
  virtual void setFullScreen(bool on) {
    if (next_) next_->setFullScreen(on);
  }

 private:
  Responder* next_ = nullptr;  ///< Not owned.
};

/// A hardware key press as the window reports it.
struct KeyPress {
  int hidUsage = 0;
  std::string characters;
  KeyModifiers modifiers;
};

/// What the controller does to the screen, the stage view, the content and
/// the application. The defaults stand for a device without the feature.
class StandaloneControllerHost {
 public:
  virtual ~StandaloneControllerHost() = default;
  // ---- The device ----
  virtual double systemVersion() const { return 12.0; }
  /// The player's API version; 0 while there is no player.
  virtual int32_t apiVersion() const = 0;
  /// Whether the main stage has a display context (the player exists).
  virtual bool hasDisplayContext() const = 0;
  virtual bool padDevice() const { return false; }
  /// The descriptor names a start orientation.
  virtual bool hasDefaultOrientation() const { return false; }
  /// The device's machine string ("iPhone11,2", ...).
  virtual std::string machine() const { return {}; }
  /// Whether the bundle's keys hold `key` (whatever its value).
  virtual bool hasInfoKey(const std::string& key) const { (void)key; return false; }
  virtual bool launchScreenPresent() const { return false; }
  /// The device's orientation as an interface orientation (0 unknown).
  virtual int32_t deviceOrientation() const { return 0; }
  // ---- The status bar ----
  virtual int32_t statusBarOrientation() const { return 1; }
  virtual void setStatusBarOrientation(int32_t o) { (void)o; }
  virtual ViewRect statusBarFrame() const { return {}; }
  virtual double statusBarAnimationSeconds() const { return 0.3; }
  virtual bool statusBarHidden() const = 0;
  virtual void setStatusBarHidden(bool hidden) = 0;
  // ---- The stage view and the stage ----
  virtual void updateOrientation(int32_t o) = 0;
  virtual void updateFullScreenRect() {}
  /// The stage's orientation-changing event (interface orientations);
  /// true when the content prevented the turn.
  virtual bool dispatchOrientationChanging(int32_t before, int32_t after) = 0;
  virtual void dispatchOrientationChange(int32_t before, int32_t after) = 0;
  /// The display context hears of a full-screen change.
  virtual void fullScreenChanged(bool on) = 0;
  /// The layout inside the host entry: `renderNow` renders at once, else
  /// the stage is invalidated and shown again.
  virtual void layout(bool renderNow) = 0;
  virtual void invalidateStage() = 0;
  /// The container and its superview take the stage's background colour.
  virtual void syncBackgroundColor() {}
  /// The container's bounds and transform after a rotation step.
  virtual void viewGeometryChanged(const ViewRect& bounds, const Affine2D& transform) {
    (void)bounds, (void)transform;
  }
  virtual void setAnimationsEnabled(bool on) { (void)on; }
  virtual void unhideView() {}
  /// The launch image held until the stage shows: turned (image
  /// orientation code), and let go.
  virtual void rotateLaunchImage(int32_t turn) { (void)turn; }
  virtual void dropLaunchImage() {}
  virtual bool holdsLaunchImage() const { return false; }
  /// The stage view's key input; pressBegan answers whether the content
  /// prevented the default action.
  virtual bool pressBegan(const KeyPress& press) = 0;
  virtual void pressEnded(const KeyPress& press) = 0;
  // ---- The application ----
  /// "CTViewWillRotateNotification", "CTViewDidRotateNotification".
  virtual void post(const char* notification) { (void)notification; }
  /// Runs `fn` at the next turn of the main run loop.
  virtual void runOnNextTurn(std::function<void()> fn) = 0;
  virtual void beginDeviceOrientationNotifications(bool on) { (void)on; }
  /// The delegate's side of the start: the launch screen stops following
  /// the device and answers the orientation it ended in; the stage loaded.
  virtual void stopListeningForLaunchRotation() {}
  virtual int32_t orientationAtLaunchEnd() { return 1; }
  virtual void stageLoaded() {}
  /// The delegate's controller becomes the window's root (a launch screen).
  virtual void makeRootViewController() {}
};

class StandaloneViewController final : public Responder {
 public:
  explicit StandaloneViewController(StandaloneControllerHost& host) : host_(host) {}
  ~StandaloneViewController() override;
  StandaloneViewController(const StandaloneViewController&) = delete;
  StandaloneViewController& operator=(const StandaloneViewController&) = delete;

  // ---- Start-up ----
  /// Takes the orientation the launch ended in (only recorded while the
  /// stage is not loaded).
  void viewDidLoad();
  /// The stage view announced its first content ("CTStageViewDidLoadNotification"):
  /// the first layout, and one run-loop turn later the stage shows.
  void stageViewDidLoad();
  bool isStageLoaded() const { return stageLoaded_; }
  bool isStageLoadCodeReady() const { return stageLoadCodeReady_; }
  void setAppDidBecomeActive(bool on) { appDidBecomeActive_ = on; }

  // ---- Orientation questions of the window ----
  int32_t supportedInterfaceOrientations() const;
  bool shouldAutorotate() const { return !stageLoaded_ || autoOrients_; }
  bool shouldAutorotateAsPerAspectRatio(int32_t o) const;
  /// Whether to take the proposed `o`; a taken one reaches the stage view.
  bool shouldAutorotateToInterfaceOrientation(int32_t o);
  /// The system turns the interface (from system 8 on: a size transition).
  void viewWillTransitionToSize();
  void willRotateToInterfaceOrientation(int32_t o, double duration);
  void willAnimateRotationToInterfaceOrientation(int32_t o, double duration);
  void didRotateFromInterfaceOrientation(int32_t from);
  /// A device-orientation notice.
  void deviceDidRotate();
  static int32_t deviceOrientation() { return lastDeviceOrientation_; }
  /// All four screen edges (15) defer system gestures while full screen.
  int32_t preferredScreenEdgesDeferringSystemGestures() const { return isFullScreen() ? 15 : 0; }

  // ---- The responder chain's end ----
  int32_t orientation() const override { return orientation_; }
  int32_t pendingOrientation() const override { return pendingOrientation_; }
  bool autoOrients() const override { return autoOrients_; }
  int32_t aspectRatio() const override { return aspectRatio_; }
  bool isReorienting() const override { return reorienting_; }
  /// A content-asked turn: only recorded as pending unless the stage is
  /// loaded, no turn runs and `o` is a new orientation.
  void setOrientation(int32_t o) override;
  void setAutoOrients(bool on) override { autoOrients_ = on; }
  void setAspectRatio(int32_t ratio) override { aspectRatio_ = ratio; }
  /// Full screen is the status bar hidden.
  bool isFullScreen() const override { return host_.statusBarHidden(); }
  void setFullScreen(bool on) override;
  void hideTheStatusBar(bool hide) { host_.setStatusBarHidden(hide); }

  // ---- Hardware keys ----
  /// Each press goes to the stage view; returns the presses whose default
  /// the content did not prevent (for the next responder).
  std::vector<KeyPress> pressesBegan(const std::vector<KeyPress>& presses);
  void pressesEnded(const std::vector<KeyPress>& presses);
  void pressesCancelled(const std::vector<KeyPress>& presses) { pressesEnded(presses); }

  // ---- The container's layout ----
  /// The layout with its flag set while the stage's first content is ready
  /// but not shown; a running turn also invalidates the whole stage.
  void updateLayout();
  const ViewRect& viewBounds() const { return viewBounds_; }
  void setViewBounds(const ViewRect& bounds) { viewBounds_ = bounds; }
  const Affine2D& viewTransform() const { return viewTransform_; }
  bool userInitiatedRotation() const { return userInitiatedRotation_; }
  bool fullScreenChangePending() const { return fullScreenChangePending_; }
  bool listeningForRotation() const { return listening_; }

  /// A new process: the values the class shares start over (tests).
  static void resetSharedState();

 private:
  OrientationState state() const;
  void stageLoadedStep();
  void unhideView();
  void finalizeAnimation();
  void rotationDidStop();
  void didReorientFromOrientation(int32_t from);
  void startListeningForRotation();
  void stopListeningForRotation();

  StandaloneControllerHost& host_;
  bool stageLoaded_ = false;
  bool stageLoadCodeReady_ = false;
  int32_t orientation_ = 0;
  bool reorienting_ = false;
  bool userInitiatedRotation_ = false;
  bool fullScreenChangePending_ = false;
  int32_t pendingOrientation_ = 0;
  RotationContext context_;
  bool hasContext_ = false;
  int32_t aspectRatio_ = 3;
  bool autoOrients_ = false;
  bool listening_ = false;
  bool appDidBecomeActive_ = false;
  bool willReorientStatusBar_ = false;
  bool fullScreenBeforeLandscape_ = false;
  bool restorePortraitFullScreenMode_ = false;
  ViewRect oldBounds_;
  Affine2D oldTransform_;
  bool willHideStatusBar_ = false;
  ViewRect viewBounds_;
  Affine2D viewTransform_;
  /// Set while the controller lives: scheduled steps of a controller that
  /// went away do nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  // Shared by the class: the device orientation of the last notice, and
  // the portrait status bar (0 unknown, 1 full screen, 2 shown).
  static int32_t lastDeviceOrientation_;
  static int32_t portraitStatusBar_;
};

}  // namespace qz::host

/*
 * Turns the app's view between interface orientations and shows the stage once its content is
 * ready. A turn asked for through setOrientation changes the transform at once and finishes on the
 * host's next turn through finalizeAnimation and rotationDidStop; a system turn goes through the
 * willRotate, willAnimate and didRotate steps. A completed change of orientation ends in
 * didReorientFromOrientation, which lowers reorienting_, lays out and reports it. Requests that
 * come too early or during a turn wait in pendingOrientation_ or fullScreenChangePending_.
 */
#include "host/ios/StandaloneViewController.h"


namespace qz::host {

// These two belong to the class, so their values outlive a controller until resetSharedState puts
// them back to 0.
int32_t StandaloneViewController::lastDeviceOrientation_ = 0;
int32_t StandaloneViewController::portraitStatusBar_ = 0;

namespace {

// Devices whose status bar comes back from landscape by the bundle's keys
// rather than as it was.
bool isNotchDevice(const std::string& machine) {
  static const char* const kMachines[] = {"iPhone10,3", "iPhone10,6", "iPhone11,2",
                                          "iPhone11,4", "iPhone11,6", "iPhone11,8"};
  for (const char* m : kMachines)
    if (machine == m) return true;
  return false;
}

}  // namespace

// Callbacks still queued hold a weak pointer to alive_; they do nothing once it is false or gone,
// so they do not touch a destroyed controller.
StandaloneViewController::~StandaloneViewController() {
  *alive_ = false;
  stopListeningForRotation();
}

void StandaloneViewController::resetSharedState() {
  lastDeviceOrientation_ = 0;
  portraitStatusBar_ = 0;
}

// Taken afresh for each question, so an answer given in mid-turn sees the current reorienting_ and
// willReorientStatusBar_.
OrientationState StandaloneViewController::state() const {
  OrientationState s;
  s.orientation = orientation_;
  s.aspectRatio = aspectRatio_;
  s.autoOrients = autoOrients_;
  s.stageLoaded = stageLoaded_;
  s.padDevice = host_.padDevice();
  s.reorienting = reorienting_;
  s.willReorientStatusBar = willReorientStatusBar_;
  s.hasDefaultOrientation = host_.hasDefaultOrientation();
  s.apiVersion = host_.apiVersion();
  s.systemVersion = host_.systemVersion();
  return s;
}

// ---- Start-up --------------------------------------------------------------------------------

void StandaloneViewController::viewDidLoad() {
  host_.stopListeningForLaunchRotation();
  orientation_ = host_.orientationAtLaunchEnd();
  // Starts no turn: the argument equals orientation_, so setOrientation just records it as
  // pending.
  setOrientation(orientation_);
}

void StandaloneViewController::stageViewDidLoad() { stageLoadedStep(); }

void StandaloneViewController::stageLoadedStep() {
  // 1. The stage's first content is ready.
  stageLoadCodeReady_ = true;
  // 2. With a launch screen the delegate's controller becomes the root.
  if (host_.systemVersion() >= 8 && host_.launchScreenPresent()) host_.makeRootViewController();
  // 3. A running turn reschedules this when it ends.
  if (reorienting_) return;
  // 4. The first layout, then the stage shows one turn later.
  host_.layout(true);
  host_.syncBackgroundColor();
  std::weak_ptr<bool> alive = alive_;
  host_.runOnNextTurn([this, alive] {
    if (auto a = alive.lock(); a && *a) unhideView();
  });
}

void StandaloneViewController::unhideView() {
  // Set first, because setOrientation only records its argument while this is false. An
  // orientation asked for before the stage was loaded can then be carried out below.
  stageLoaded_ = true;
  if (host_.systemVersion() >= 8) orientation_ = host_.statusBarOrientation();
  if (pendingOrientation_ != 0 && pendingOrientation_ != orientation_) setOrientation(pendingOrientation_);
  startListeningForRotation();
  if (autoOrients_ && host_.padDevice()) {
    // Only 1 to 4 name an interface orientation; unknown (0), face up (5) and face down (6) are
    // left out.
    const int32_t d = host_.deviceOrientation();
    if (d >= 1 && d <= 4 && d != orientation_ && shouldAutorotateToInterfaceOrientation(d)) setOrientation(d);
  }
  host_.setAnimationsEnabled(true);
  host_.unhideView();
  if (host_.holdsLaunchImage()) host_.dropLaunchImage();
  host_.stageLoaded();
}

void StandaloneViewController::startListeningForRotation() {
  // The flag keeps the start and stop requests to the host paired, however often either method is
  // called.
  if (listening_) return;
  listening_ = true;
  host_.beginDeviceOrientationNotifications(true);
}

void StandaloneViewController::stopListeningForRotation() {
  if (!listening_) return;
  listening_ = false;
  host_.beginDeviceOrientationNotifications(false);
}

void StandaloneViewController::deviceDidRotate() { lastDeviceOrientation_ = host_.deviceOrientation(); }

// ---- Orientation questions --------------------------------------------------------------------

int32_t StandaloneViewController::supportedInterfaceOrientations() const {
  // The host:: prefix picks the free function; without it the name would find this member.
  return host::supportedInterfaceOrientations(state());
}

bool StandaloneViewController::shouldAutorotateAsPerAspectRatio(int32_t o) const {
  return host::shouldAutorotateAsPerAspectRatio(state(), o);
}

// More than a question: it can dispatch to the content, and an accepted orientation is passed to
// the host at once.
bool StandaloneViewController::shouldAutorotateToInterfaceOrientation(int32_t o) {
  // Without a display context there is no content to ask.
  const bool haveContent = host_.hasDisplayContext();
  const bool accept = shouldAutorotateTo(state(), o, [&](int32_t from, int32_t to) {
    return haveContent && host_.dispatchOrientationChanging(from, to);
  });
  if (accept) host_.updateOrientation(o);
  return accept;
}

// ---- Content-asked turns ----------------------------------------------------------------------

void StandaloneViewController::setOrientation(int32_t o) {
  // Even 0 or the current orientation replaces the pending one, so the latest request counts. With
  // 1 current and 3 pending before the stage loads, asking for 1 leaves unhideView no pending turn
  // to make, if the orientation is still 1 then.
  if (!stageLoaded_ || reorienting_ || o == 0 || o == orientation_) {
    pendingOrientation_ = o;
    return;
  }
  const double version = host_.systemVersion();
  // 1. The turn starts.
  host_.post("CTViewWillRotateNotification");
  reorienting_ = true;
  // 2. The status bar before.
  ViewRect before = host_.statusBarFrame();
  // 3. The window's geometry is kept for the system's own turn that follows.
  if (version >= 8) {
    // Saved before the transform changes below; willRotateToInterfaceOrientation puts both back,
    // so that the system's turn starts from the old geometry.
    oldTransform_ = viewTransform_;
    oldBounds_ = viewBounds_;
    userInitiatedRotation_ = true;
    willHideStatusBar_ = !isFullScreen();
    // With the bar already at the target orientation the flag is dropped, which keeps
    // finalizeAnimation from calling hideTheStatusBar(true).
    if (willHideStatusBar_ && o == host_.statusBarOrientation()) {
      willHideStatusBar_ = false;
      hideTheStatusBar(false);
    }
  } else {
    // Raised just around the call, so that state() shows it to an orientation question asked
    // meanwhile.
    willReorientStatusBar_ = true;
    host_.setStatusBarOrientation(o);
    willReorientStatusBar_ = false;
  }
  // 4. From system 7 on the status bar overlays the content: no room for it.
  ViewRect after = host_.statusBarFrame();
  if (version >= 7) {
    before.width = before.height = 0;
    after.width = after.height = 0;
  }
  // 6. The step, 7. turned at once (the animation has no frames to show
  // here), 8. its bounds on the next turn, then its end.
  context_ = makeRotationContext(viewBounds_, viewTransform_, orientation_, o, before, after,
                                 host_.statusBarAnimationSeconds());
  hasContext_ = true;
  host_.syncBackgroundColor();
  viewTransform_ = context_.newTransform;
  std::weak_ptr<bool> alive = alive_;
  host_.runOnNextTurn([this, alive] {
    if (auto a = alive.lock(); a && *a) {
      // The order matters: the new bounds have to reach the host before rotationDidStop leads to
      // the layout and the report.
      finalizeAnimation();
      rotationDidStop();
    }
  });
  // 9.
  pendingOrientation_ = o;
}

void StandaloneViewController::finalizeAnimation() {
  if (!hasContext_) return;
  viewBounds_ = context_.newBounds;
  host_.viewGeometryChanged(viewBounds_, viewTransform_);
  if (host_.systemVersion() >= 8 && willHideStatusBar_) hideTheStatusBar(true);
}

void StandaloneViewController::rotationDidStop() {
  if (!hasContext_) return;
  // When a system turn has already set this orientation, the change is not reported a second time.
  if (orientation_ != context_.afterOrientation) {
    orientation_ = context_.afterOrientation;
    didReorientFromOrientation(context_.beforeOrientation);
  }
}

void StandaloneViewController::didReorientFromOrientation(int32_t from) {
  // Lowered before the rest: a handler run by the dispatch below may ask for another turn, which
  // would otherwise only be recorded, and stageLoadedStep returns early while this is up.
  reorienting_ = false;
  if (stageLoaded_ && host_.hasDisplayContext()) {
    host_.layout(false);
    host_.invalidateStage();
    host_.updateOrientation(orientation_);
    host_.dispatchOrientationChange(from, orientation_);
    host_.post("CTViewDidRotateNotification");
  } else if (!stageLoaded_ && stageLoadCodeReady_) {
    std::weak_ptr<bool> alive = alive_;
    host_.runOnNextTurn([this, alive] {
      if (auto a = alive.lock(); a && *a) stageLoadedStep();
    });
  }
}

// ---- System turns -----------------------------------------------------------------------------

void StandaloneViewController::viewWillTransitionToSize() {
  if (!autoOrients_) return;
  const int32_t d = host_.deviceOrientation();
  // Kept because didRotateFromInterfaceOrientation overwrites orientation_. Going from 1 to 3, the
  // pending value and then orientation_ become 3, and the change is reported as from 1 to 3.
  const int32_t c = orientation_;
  willRotateToInterfaceOrientation(d, 0);
  // The transition runs along and completes at once here.
  if (d == c) {
    // The will step raised the flag, and no did step follows here to lower it.
    reorienting_ = false;
  } else {
    willAnimateRotationToInterfaceOrientation(d, host_.statusBarAnimationSeconds());
    didRotateFromInterfaceOrientation(c);
  }
}

void StandaloneViewController::willRotateToInterfaceOrientation(int32_t t, double duration) {
  (void)duration;
  const double version = host_.systemVersion();
  if (version >= 8) {
    if (userInitiatedRotation_) {
      if (t == orientation_) host_.setAnimationsEnabled(false);
      viewTransform_ = oldTransform_;
      viewBounds_ = oldBounds_;
    }
    // Noted before the turn, since willAnimateRotationToInterfaceOrientation may set the status
    // bar back to this state.
    fullScreenBeforeLandscape_ = isFullScreen();
    if (!isNotchDevice(host_.machine())) {
      restorePortraitFullScreenMode_ = true;
    } else if (lastDeviceOrientation_ == 1) {
      portraitStatusBar_ = isFullScreen() ? 1 : 2;
      restorePortraitFullScreenMode_ = false;
    } else {
      if (portraitStatusBar_ == 0) portraitStatusBar_ = host_.hasInfoKey("UIStatusBarHidden") ? 2 : 1;
      restorePortraitFullScreenMode_ = portraitStatusBar_ == 1;
    }
  }
  if (host_.apiVersion() >= 25) {
    if (!stageLoaded_ && host_.holdsLaunchImage() && version >= 8 && !host_.launchScreenPresent()) {
      host_.rotateLaunchImage(launchImageTurn(orientation_, t, host_.padDevice()));
      host_.setAnimationsEnabled(false);
    }
    // Too late to stop the turn: the answer is not used.
    if (host_.hasDisplayContext()) (void)host_.dispatchOrientationChanging(orientation_, t);
  }
  pendingOrientation_ = t;
  reorienting_ = true;
}

void StandaloneViewController::willAnimateRotationToInterfaceOrientation(int32_t o, double duration) {
  (void)o, (void)duration;
  host_.syncBackgroundColor();
  if (host_.systemVersion() >= 8 && restorePortraitFullScreenMode_) {
    host_.setStatusBarHidden(fullScreenBeforeLandscape_);
    host_.updateFullScreenRect();
    restorePortraitFullScreenMode_ = false;
  }
}

void StandaloneViewController::didRotateFromInterfaceOrientation(int32_t from) {
  orientation_ = pendingOrientation_;
  if (appDidBecomeActive_) {
    lastDeviceOrientation_ = host_.deviceOrientation();
    appDidBecomeActive_ = false;
  }
  didReorientFromOrientation(from);
  // Has to come after didReorientFromOrientation: with reorienting_ still up, setFullScreen would
  // only note the change again.
  if (fullScreenChangePending_) {
    fullScreenChangePending_ = false;
    setFullScreen(!isFullScreen());
  }
  if (host_.systemVersion() >= 8) {
    if (userInitiatedRotation_) {
      userInitiatedRotation_ = false;
      host_.setAnimationsEnabled(true);
    }
    // Takes back the hideTheStatusBar(true) made in finalizeAnimation, now that the system's turn
    // is over.
    if (willHideStatusBar_) {
      hideTheStatusBar(false);
      willHideStatusBar_ = false;
    }
  }
}

// ---- Full screen ------------------------------------------------------------------------------

void StandaloneViewController::setFullScreen(bool on) {
  if (on == isFullScreen()) return;
  if (reorienting_) {
    // Applied once the turn ends, as a toggle of the state then.
    fullScreenChangePending_ = true;
    return;
  }
  host_.setStatusBarHidden(on);
  host_.updateFullScreenRect();
  if (host_.hasDisplayContext()) host_.fullScreenChanged(on);
  // An explicit choice cancels a restore still due, which would otherwise put back the older state
  // during the next animation step.
  restorePortraitFullScreenMode_ = false;
}

// ---- Keys and layout --------------------------------------------------------------------------

std::vector<KeyPress> StandaloneViewController::pressesBegan(const std::vector<KeyPress>& presses) {
  // Keeps the order of the presses and leaves out those the host took, so an empty result means
  // that none is left to handle.
  std::vector<KeyPress> unhandled;
  for (const KeyPress& p : presses)
    if (!host_.pressBegan(p)) unhandled.push_back(p);
  return unhandled;
}

void StandaloneViewController::pressesEnded(const std::vector<KeyPress>& presses) {
  for (const KeyPress& p : presses) host_.pressEnded(p);
}

void StandaloneViewController::updateLayout() {
  // True from the moment the stage's content is ready until the stage is shown, the same value
  // stageLoadedStep passes for the first layout.
  host_.layout(stageLoadCodeReady_ && !stageLoaded_);
  if (reorienting_) host_.invalidateStage();
}

}  // namespace qz::host

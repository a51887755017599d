/*
 * Carries a window's closing, activation, display state and size between script, the host services
 * and the screen's window. Requests from script go down to the screen window, and its reports come
 * back through displayStateChanged(), which sends the events. Calls that outlive the window, such
 * as a posted close or a state report, reach it through the weak side of closer_. Script listeners
 * can run inside many of these methods, so state is set before a dispatch or checked again after
 * it.
 */
#include "host/ios/NativeWindow.h"

#include <algorithm>
#include <climits>
#include <iterator>

#include "host/ios/LaunchImage.h"
#include "host/ios/PermissionManager.h"
#include "memory/platform/CategoryLog.h"

namespace qz::host {

namespace {

// Marks bounds_ as not set yet; bounds() tests xmin alone.
constexpr int32_t kUnsetEdge = 0x7FFFFFF;
// The log category of "playerinstancemanagement.txt".
constexpr int kLogCategoryPlayerInstances = 3;

void toXywh(const SRECT& r, double out[4]) {
  out[0] = r.xmin;
  out[1] = r.ymin;
  // Subtracting as double keeps extreme edges from overflowing 32 bits.
  out[2] = double(r.xmax) - r.xmin;
  out[3] = double(r.ymax) - r.ymin;
}

}  // namespace

const char* displayStateName(int32_t state) {
  switch (state) {
    case kDisplayNormal: return "normal";
    case kDisplayMinimized: return "minimized";
    case kDisplayMaximized: return "maximized";
    default: return nullptr;
  }
}

// False covers three cases: no script object, a runtime that refuses entry, and a listener that
// let the resize pass.
bool PlatformWindow::notifyResize(const SRECT& before, const SRECT& after) {
  if (!script_) return false;
  if (services_.enterRuntime && !services_.enterRuntime()) return false;
  double b[4], a[4];
  toXywh(before, b);
  toXywh(after, a);
  return script_->dispatchBoundsEvent(b, a);
}

// ---- The application's window ------------------------------------------------------------------

IosPlatformWindow::IosPlatformWindow(WindowServices services, ClosedCallback closed)
    : PlatformWindow(std::move(services), std::move(closed)),
      bounds_{kUnsetEdge, kUnsetEdge, kUnsetEdge, kUnsetEdge},
      closer_(std::make_shared<IosPlatformWindow*>(this)) {
  if (services_.rootPlayer) {
    logToCategoryFile(kLogCategoryPlayerInstances, "StartupTime1: %llu\n", (unsigned long long)services_.startupTime1);
    logToCategoryFile(kLogCategoryPlayerInstances, "StartupTime2: %llu\n", (unsigned long long)services_.startupTime2);
  }
}

IosPlatformWindow::~IosPlatformWindow() {
  *closer_ = nullptr;
  closed_ = closing_ = false;
}

void IosPlatformWindow::close() {
  if (closed_ || closing_) return;
  // Set before the close is posted, so a second close() does nothing and activation or
  // display-state requests are refused while it is pending.
  closing_ = true;
  if (!services_.mainQueue || (services_.inSystemInitiatedExit && services_.inSystemInitiatedExit())) {
    closeNow();
    return;
  }
  std::weak_ptr<IosPlatformWindow*> closer = closer_;
  services_.mainQueue->post([closer] {
    auto held = closer.lock();
    if (held && *held) (*held)->closeNow();
  });
}

void IosPlatformWindow::closeNow() {
  if (services_.enterRuntime && !services_.enterRuntime()) return;
  // Not cancelable, since the decision has been made by now; mayClose() is the call that lets a
  // listener object.
  if (script_) script_->dispatchWindowEvent("closing", false);
  closed();
}

bool IosPlatformWindow::mayClose() {
  if (!script_) return true;
  return !script_->dispatchWindowEvent("closing", true);
}

void IosPlatformWindow::closed() {
  // Set before the event, so a "close" listener that calls close() again returns at once. The
  // callback must leave this window alive, because services_ is read after it.
  closed_ = true;
  if (script_) script_->dispatchWindowEvent("close", false);
  if (closedCallback_) closedCallback_(this);
  if (services_.fullCollection) services_.fullCollection();
}

void IosPlatformWindow::activate() {
  if (closed_ || closing_) return;
  setActive(true);
  if (screen_) screen_->makeKeyAndVisible();
}

void IosPlatformWindow::setVisible(bool) {
  // Whatever the value: the device's window is always shown.
  if (closed_ || closing_) return;
  if (screen_) screen_->makeKeyAndVisible();
}

void IosPlatformWindow::setScreenWindow(ScreenWindow* screen) {
  screen_ = screen;
  if (!screen_) return;
  // The current state is adopted without an event; only later reports send them.
  displayState_ = screen_->displayState();
  // Either may go first: a report after this window went finds nothing.
  std::weak_ptr<IosPlatformWindow*> self = closer_;
  screen_->setDisplayStateHandler([self](int32_t state) {
    auto held = self.lock();
    if (held && *held) (*held)->displayStateChanged(state);
  });
}

void IosPlatformWindow::requestDisplayState(int32_t state) {
  if (closed_ || closing_ || !screen_ || state == displayState_) return;
  // A listener may refuse a change script asked for.
  if (script_ && script_->dispatchDisplayStateEvent("displayStateChanging", true, displayStateName(displayState_),
                                                    displayStateName(state))) {
    return;
  }
  // A listener may have closed the window or changed its state meanwhile.
  if (closed_ || closing_ || state == displayState_) return;
  // Must be recorded before the call below, because a ScreenWindow may report back from inside it,
  // as the default one does. Minimizing from normal stores 1, the report of 1 matches, and no
  // second "displayStateChanging" goes out.
  requestedState_ = state;
  screen_->requestDisplayState(state);
}

void IosPlatformWindow::displayStateChanged(int32_t state) {
  if (closed_ || !displayStateName(state)) return;
  bool asked = requestedState_ == state;
  // Any valid report uses up the request, even one for another state: asked for 1 and told 2, the
  // window treats 2 as the window manager's own change.
  requestedState_ = -1;
  if (state == displayState_) return;
  const char* before = displayStateName(displayState_);
  const char* after = displayStateName(state);
  // If the runtime refuses entry the events are lost, but displayState_ below still follows the
  // screen.
  bool dispatch = script_ && (!services_.enterRuntime || services_.enterRuntime());
  // The window manager has already done it: nothing can hold it back.
  if (dispatch && !asked) script_->dispatchDisplayStateEvent("displayStateChanging", false, before, after);
  displayState_ = state;
  // script_ is tested again because the listener above may have detached the script object.
  if (dispatch && script_) script_->dispatchDisplayStateEvent("displayStateChange", false, before, after);
}

void IosPlatformWindow::setSize(int32_t width, int32_t height) {
  if (screen_ && !screen_->isStageView()) screen_->setFrame(width, height);
}

SRECT IosPlatformWindow::bounds() const {
  // Until setBounds() is called the answer follows the screen: 320 by 480 reads as {0, 320, 0,
  // 480}, and without a screen all edges are 0.
  if (bounds_.xmin != kUnsetEdge) return bounds_;
  int32_t w = screen_ ? screen_->width() : 0, h = screen_ ? screen_->height() : 0;
  return SRECT{0, w, 0, h};
}

void IosPlatformWindow::initWindow(const WindowOptions* options) {
  // Copies only the WindowOptions part of this object.
  if (options) static_cast<WindowOptions&>(*this) = *options;
  LaunchImageController* launch = services_.launchController;
  bool laterSystem = services_.systemVersion >= 8.0;
  // A full-screen application has no launch storyboard.
  bool storyboard = !services_.requiresFullScreen && services_.hasLaunchStoryboard;
  std::shared_ptr<ImageView> imageView;
  if (launch) {
    // With a storyboard on system 8 or later the launch screen stays root and keeps its view,
    // which is merely shared here. Otherwise the view is detached, the standalone controller
    // becomes root, and the view has to be put back into the window.
    if (storyboard && laterSystem) {
      // The storyboard's view stays with the launch screen as well.
      launch->stopListeningForRotation();
      imageView = launch->view();
    } else {
      imageView = launch->detachImageView();
    }
  }
  if (services_.attachStageView) services_.attachStageView();
  if (!(laterSystem && storyboard) && services_.makeControllerRoot) services_.makeControllerRoot();
  if (imageView && services_.storeImageView) services_.storeImageView(imageView, !(laterSystem && storyboard));
}

void IosPlatformWindow::loadContent(const std::string& url) {
  if (services_.loadRootContent) services_.loadRootContent(url);
}

void IosPlatformWindow::activateFromHost() {
  // Suppression holds back only the host's activation changes; activate() ignores it.
  if (!activationSuppressed_) setActive(true);
}

void IosPlatformWindow::deactivateFromHost() {
  if (!activationSuppressed_) setActive(false);
}

void WorkerPlatformWindow::setBounds(const SRECT& r) {
  // Only the size is kept. The 64-bit difference is clamped, so edges -2147483648 and 2147483647
  // give a width of 2147483647 instead of wrapping.
  width_ = int32_t(std::clamp<int64_t>(int64_t(r.xmax) - r.xmin, INT32_MIN, INT32_MAX));
  height_ = int32_t(std::clamp<int64_t>(int64_t(r.ymax) - r.ymin, INT32_MIN, INT32_MAX));
}

}  // namespace qz::host

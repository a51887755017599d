#include "host/ios/NativeWindow.h"

#include <algorithm>
#include <climits>
#include <iterator>

#include "host/ios/LaunchImage.h"
#include "host/ios/PermissionManager.h"
#include "memory/platform/CategoryLog.h"

namespace qz::host {

namespace {

constexpr int32_t kUnsetEdge = 0x7FFFFFF;
// The log category of "playerinstancemanagement.txt".
constexpr int kLogCategoryPlayerInstances = 3;

struct Name {
  const char* text;
  int32_t value;
};

bool lookUp(const Name* names, size_t count, const std::string& text, int32_t* out) {
  for (size_t i = 0; i < count; ++i) {
    if (text == names[i].text) {
      *out = names[i].value;
      return true;
    }
  }
  return false;
}

constexpr Name kChromeNames[] = {{"none", 3}, {"standard", 0}, {"alternate", 1}, {"utility", 2}};
constexpr Name kTypeNames[] = {{"normal", 0}, {"lightweight", 1}, {"utility", 2}, {"modal", 3}, {"embedded", 4}};
constexpr Name kRenderModeNames[] = {{"auto", 0}, {"cpu", 1}, {"gpu", 2}, {"direct", 3}};

int32_t clampToInt(double v) {
  if (!(v > -2147483648.0)) return v != v ? 0 : INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return int32_t(v);
}

void toXywh(const SRECT& r, double out[4]) {
  out[0] = r.xmin;
  out[1] = r.ymin;
  out[2] = double(r.xmax) - r.xmin;
  out[3] = double(r.ymax) - r.ymin;
}

}  // namespace

// ---- Options ------------------------------------------------------------------------------------

const char* WindowOptions::systemChromeName() const {
  switch (systemChrome) {
    case 1: return "alternate";
    case 2: return "utility";
    case 3: return "none";
    default: return "standard";
  }
}

const char* WindowOptions::typeName() const {
  switch (type) {
    case 0: return "normal";
    case 1:
    case 3: return "lightweight";  // a modal window reads back as lightweight
    case 2: return "utility";
    case 4: return "embedded";
    default: return nullptr;
  }
}

const char* WindowOptions::renderModeName() const {
  switch (renderMode) {
    case 0: return "auto";
    case 1: return "cpu";
    case 2: return "gpu";
    case 3: return "direct";
    default: return nullptr;
  }
}

bool WindowOptions::setSystemChrome(const std::string& name) {
  return lookUp(kChromeNames, std::size(kChromeNames), name, &systemChrome);
}
bool WindowOptions::setType(const std::string& name) { return lookUp(kTypeNames, std::size(kTypeNames), name, &type); }
bool WindowOptions::setRenderMode(const std::string& name) {
  return lookUp(kRenderModeNames, std::size(kRenderModeNames), name, &renderMode);
}

// ---- Base window --------------------------------------------------------------------------------

PlatformWindow::PlatformWindow(WindowServices services, ClosedCallback closed)
    : services_(std::move(services)), closedCallback_(std::move(closed)) {}

PlatformWindow::~PlatformWindow() = default;

void PlatformWindow::maxSizeInPixels(int32_t* w, int32_t* h) const {
  double dw = 0, dh = 0;
  maxSize(&dw, &dh);
  *w = clampToInt(dw);
  *h = clampToInt(dh);
}

void PlatformWindow::setX(int32_t x) {
  SRECT r = bounds();
  int64_t width = int64_t(r.xmax) - r.xmin;
  r.xmin = x;
  r.xmax = int32_t(std::clamp<int64_t>(x + width, INT32_MIN, INT32_MAX));
  setBounds(r);
}

void PlatformWindow::setY(int32_t y) {
  SRECT r = bounds();
  int64_t height = int64_t(r.ymax) - r.ymin;
  r.ymin = y;
  r.ymax = int32_t(std::clamp<int64_t>(y + height, INT32_MIN, INT32_MAX));
  setBounds(r);
}

void PlatformWindow::setWidth(int32_t w) {
  SRECT r = bounds();
  r.xmax = int32_t(std::clamp<int64_t>(int64_t(r.xmin) + w, INT32_MIN, INT32_MAX));
  setBounds(r);
}

void PlatformWindow::setHeight(int32_t h) {
  SRECT r = bounds();
  r.ymax = int32_t(std::clamp<int64_t>(int64_t(r.ymin) + h, INT32_MIN, INT32_MAX));
  setBounds(r);
}

void PlatformWindow::setActive(bool active) {
  if (services_.enterRuntime && !services_.enterRuntime()) return;
  active_ = active;
  if (activationEvents_ && script_) script_->dispatchWindowEvent(active ? "activate" : "deactivate", false);
  activationChanged(active);
}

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
  if (script_) script_->dispatchWindowEvent("closing", false);
  closed();
}

bool IosPlatformWindow::mayClose() {
  if (!script_) return true;
  return !script_->dispatchWindowEvent("closing", true);
}

void IosPlatformWindow::closed() {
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

void IosPlatformWindow::setSize(int32_t width, int32_t height) {
  if (screen_ && !screen_->isStageView()) screen_->setFrame(width, height);
}

SRECT IosPlatformWindow::bounds() const {
  if (bounds_.xmin != kUnsetEdge) return bounds_;
  int32_t w = screen_ ? screen_->width() : 0, h = screen_ ? screen_->height() : 0;
  return SRECT{0, w, 0, h};
}

void IosPlatformWindow::initWindow(const WindowOptions* options) {
  if (options) static_cast<WindowOptions&>(*this) = *options;
  LaunchImageController* launch = services_.launchController;
  bool laterSystem = services_.systemVersion >= 8.0;
  // A full-screen application has no launch storyboard.
  bool storyboard = !services_.requiresFullScreen && services_.hasLaunchStoryboard;
  std::shared_ptr<ImageView> imageView;
  if (launch) {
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
  if (!activationSuppressed_) setActive(true);
}

void IosPlatformWindow::deactivateFromHost() {
  if (!activationSuppressed_) setActive(false);
}

void WorkerPlatformWindow::setBounds(const SRECT& r) {
  width_ = int32_t(std::clamp<int64_t>(int64_t(r.xmax) - r.xmin, INT32_MIN, INT32_MAX));
  height_ = int32_t(std::clamp<int64_t>(int64_t(r.ymax) - r.ymin, INT32_MIN, INT32_MAX));
}

}  // namespace qz::host

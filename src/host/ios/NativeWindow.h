#pragma once
// The native window behind a stage. The device has one real window: most
// window management answers fixed values; what is real is activation and
// key-window state, bounds, the display state (normal, minimized,
// maximized) with its "displayStateChanging" and "displayStateChange"
// events, and closing with its "closing" and "close" events. A worker's
// player gets a window with no screen at all.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "memory/base/ScreenRecord.h"
#include "player/platform/NativeWindow.h"

namespace qz::menus {
class PlatformMenu;
}

namespace qz::host {

class MainThreadQueue;
class LaunchImageController;
struct ImageView;

/// Window creation options, also the native side of NativeWindowInitOptions.
struct WindowOptions {
  int32_t type = 0;          ///< 0 normal, 1 lightweight, 2 utility, 3 modal, 4 embedded
  int32_t systemChrome = 0;  ///< 0 standard, 1 alternate, 2 utility, 3 none
  int32_t renderMode = 0;    ///< 0 auto, 1 cpu, 2 gpu, 3 direct
  bool transparent = false;
  bool minimizable = true;
  bool maximizable = true;
  bool resizable = true;

  /// Script names of the fields. typeName and renderModeName answer null
  /// for values outside their tables; modal reads back as "lightweight".
  const char* systemChromeName() const {
    switch (systemChrome) {
      case 1: return "alternate";
      case 2: return "utility";
      case 3: return "none";
      default: return "standard";
    }
  }
  const char* typeName() const {
    switch (type) {
      case 0: return "normal";
      case 1:
      case 3: return "lightweight";  // a modal window reads back as lightweight
      case 2: return "utility";
      case 4: return "embedded";
      default: return nullptr;
    }
  }
  const char* renderModeName() const {
    switch (renderMode) {
      case 0: return "auto";
      case 1: return "cpu";
      case 2: return "gpu";
      case 3: return "direct";
      default: return nullptr;
    }
  }
  /// Writes by name; false (ArgumentError 2004 for the caller, field kept)
  /// for a name outside the table.
  bool setSystemChrome(const std::string& name) {
    return pick(name, {{"none", 3}, {"standard", 0}, {"alternate", 1}, {"utility", 2}}, &systemChrome);
  }
  bool setType(const std::string& name) {
    return pick(name, {{"normal", 0}, {"lightweight", 1}, {"utility", 2}, {"modal", 3}, {"embedded", 4}}, &type);
  }
  bool setRenderMode(const std::string& name) {
    return pick(name, {{"auto", 0}, {"cpu", 1}, {"gpu", 2}, {"direct", 3}}, &renderMode);
  }

 private:
  struct Name {
    const char* text;
    int32_t value;
  };
  // The first name that matches gives its code.
  static bool pick(const std::string& text, std::initializer_list<Name> names, int32_t* out) {
    for (const Name& n : names) {
      if (text == n.text) {
        *out = n.value;
        return true;
      }
    }
    return false;
  }
};

/// What a window reaches of the script side: its NativeWindow object.
class WindowScriptObject {
 public:
  virtual ~WindowScriptObject() = default;
  /// A plain event, not bubbling; true when a listener prevented its default.
  virtual bool dispatchWindowEvent(const std::string& type, bool cancelable) = 0;
  /// "resize" with the bounds before and after (x, y, width, height).
  virtual bool dispatchBoundsEvent(const double before[4], const double after[4]) = 0;
  /// A NativeWindowDisplayStateEvent, not bubbling, with the states before
  /// and after ("normal", "minimized", "maximized"); true when a listener
  /// prevented it.
  virtual bool dispatchDisplayStateEvent(const std::string& type, bool cancelable, const char* before,
                                         const char* after) {
    (void)type, (void)cancelable, (void)before, (void)after;
    return false;
  }
};

/// Display-state codes: what NativeWindow.displayState reads for each.
enum : int32_t { kDisplayNormal = 0, kDisplayMinimized = 1, kDisplayMaximized = 2 };
/// "normal", "minimized", "maximized"; null for any other code.
const char* displayStateName(int32_t state);

/// The screen's window as the host shows it (the SDL window, or the
/// headless surface).
class ScreenWindow {
 public:
  virtual ~ScreenWindow() = default;
  virtual bool isKeyWindow() const = 0;
  virtual void makeKeyAndVisible() = 0;
  virtual int32_t width() const = 0;
  virtual int32_t height() const = 0;
  virtual void setFrame(int32_t width, int32_t height) = 0;
  /// True when this window is the player's stage view itself.
  virtual bool isStageView() const { return false; }

  /// The display state the window system last reported.
  int32_t displayState() const { return displayState_; }
  /// Asks the window system for a display state; its answer comes through
  /// reportDisplayState. Here a virtual window that changes at once; a
  /// desktop window answers when its window manager has done it (or never,
  /// when it refuses).
  virtual void requestDisplayState(int32_t state) { reportDisplayState(state); }
  /// The window system changed the display state, asked or not.
  void reportDisplayState(int32_t state) {
    displayState_ = state;
    if (displayStateHandler_) displayStateHandler_(state);
  }
  /// Who hears the reports (the platform window over this one).
  void setDisplayStateHandler(std::function<void(int32_t)> handler) { displayStateHandler_ = std::move(handler); }

 private:
  int32_t displayState_ = kDisplayNormal;
  std::function<void(int32_t)> displayStateHandler_;
};

/// The host services a window calls.
struct WindowServices {
  MainThreadQueue* mainQueue = nullptr;             ///< the next run-loop turn
  std::function<bool()> inSystemInitiatedExit;      ///< the application is ending
  std::function<bool()> enterRuntime;               ///< false when the runtime cannot be entered now
  std::function<void()> fullCollection;             ///< a full collection of the player's collector
  std::function<void(const std::string&)> loadRootContent;

  // The root player's start-up times, logged when its window is made.
  bool rootPlayer = false;
  uint64_t startupTime1 = 0;  ///< the launch time the delegate stored (ms since 1970)
  uint64_t startupTime2 = 0;  ///< the time the player was made (ms since 1970)

  // What the main window's initWindow binds: the delegate's window, whose
  // root view controller is the launch screen, and the standalone controller.
  LaunchImageController* launchController = nullptr;  ///< the window's root view controller, when it is the launch screen
  bool requiresFullScreen = false;                     ///< "UIRequiresFullScreen"
  bool hasLaunchStoryboard = false;                    ///< "UILaunchStoryboardName" names a storyboard of the bundle
  double systemVersion = 12.0;
  /// The stage view takes the player, and a platform view for the display
  /// context is attached (replacing the one before).
  std::function<void()> attachStageView;
  /// The standalone controller's view is hidden and it becomes the window's root.
  std::function<void()> makeControllerRoot;
  /// The standalone controller keeps the launch image view; `intoWindow`:
  /// it goes into the window first, behind everything.
  std::function<void(std::shared_ptr<ImageView>, bool intoWindow)> storeImageView;
};

class PlatformWindow : public WindowOptions, public NativeWindow {
 public:
  using ClosedCallback = std::function<void(PlatformWindow*)>;
  PlatformWindow(WindowServices services, ClosedCallback closed)
      : services_(std::move(services)), closedCallback_(std::move(closed)) {}
  virtual ~PlatformWindow() = default;
  PlatformWindow(const PlatformWindow&) = delete;
  PlatformWindow& operator=(const PlatformWindow&) = delete;

  void setScriptObject(WindowScriptObject* object) { script_ = object; }
  WindowScriptObject* scriptObject() const { return script_; }

  /// 0 "normal" (never minimised or maximised here).
  virtual int32_t displayState() const { return kDisplayNormal; }
  virtual void minimize() {}
  virtual void maximize() {}
  virtual void restore() {}
  virtual bool startMove() = 0;
  virtual bool startResize(int32_t edge) = 0;
  virtual void close() = 0;
  virtual bool orderToFront() = 0;
  virtual bool orderToBack() = 0;
  virtual bool orderInFrontOf(PlatformWindow*) { return true; }
  virtual bool orderInBackOf(PlatformWindow*) { return true; }
  virtual void activate() = 0;
  virtual bool isActive() const = 0;
  virtual std::string title() const { return "NULL"; }
  virtual void setTitle(const std::string&) {}
  virtual void minSize(double* w, double* h) const { *w = 0, *h = 0; }
  virtual void setMinSize(double, double) {}
  virtual void maxSize(double* w, double* h) const { *w = 320.0, *h = 480.0; }
  virtual void setMaxSize(double, double) {}
  virtual bool isVisible() const { return true; }
  virtual void setVisible(bool value) = 0;
  virtual bool isAlwaysInFront() const = 0;
  virtual void setAlwaysInFront(bool) {}
  virtual bool isClosed() const = 0;
  /// Asks for the user's attention (`critical`: urgently); nothing here.
  virtual void notifyUser(bool critical) { (void)critical; }
  /// Stage pixels to the screen's: the device's window is the screen.
  virtual void globalToScreen(double* x, double* y) const { (void)x, (void)y; }
  /// The window's menu: the device's window shows none, and keeps none given to it.
  virtual menus::PlatformMenu* menu() const { return nullptr; }
  virtual void setMenu(menus::PlatformMenu* menu) { (void)menu; }
  virtual void maxSizeInPixels(int32_t* w, int32_t* h) const {
    double dw = 0, dh = 0;
    maxSize(&dw, &dh);
    *w = clampToInt(dw);
    *h = clampToInt(dh);
  }
  virtual void setSize(int32_t width, int32_t height) = 0;
  virtual SRECT bounds() const = 0;
  virtual void setBounds(const SRECT& r) = 0;
  /// Move or size one edge through bounds/setBounds.
  virtual void setX(int32_t x) {
    SRECT r = bounds();
    int64_t width = int64_t(r.xmax) - r.xmin;
    r.xmin = x;
    r.xmax = clampEdge(x + width);
    setBounds(r);
  }
  virtual void setY(int32_t y) {
    SRECT r = bounds();
    int64_t height = int64_t(r.ymax) - r.ymin;
    r.ymin = y;
    r.ymax = clampEdge(y + height);
    setBounds(r);
  }
  virtual void setWidth(int32_t w) {
    SRECT r = bounds();
    r.xmax = clampEdge(int64_t(r.xmin) + w);
    setBounds(r);
  }
  virtual void setHeight(int32_t h) {
    SRECT r = bounds();
    r.ymax = clampEdge(int64_t(r.ymin) + h);
    setBounds(r);
  }
  virtual bool requiresSoftwareRendering() const { return false; }
  virtual void initWindow(const WindowOptions* options) = 0;
  virtual bool isMinimized() const { return false; }
  /// Makes the window active or not, dispatching "activate"/"deactivate"
  /// to the script object when activation events are wanted.
  virtual void setActive(bool active) {
    if (services_.enterRuntime && !services_.enterRuntime()) return;
    active_ = active;
    if (activationEvents_ && script_) script_->dispatchWindowEvent(active ? "activate" : "deactivate", false);
    activationChanged(active);
  }
  virtual void activationChanged(bool) {}
  /// Whether script listens for "move" or "moving"; nothing moves here.
  virtual void setMoveEventsWanted(bool wanted) { (void)wanted; }
  virtual void loadContent(const std::string& url) = 0;

  /// The stage view's frame changed: "resize" to the script object; true
  /// when a listener prevented it.
  bool notifyResize(const SRECT& before, const SRECT& after);
  bool activeFlag() const { return active_; }

 protected:
  static int32_t clampEdge(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
  static int32_t clampToInt(double v) {
    if (!(v > -2147483648.0)) return v != v ? 0 : INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return int32_t(v);
  }

  WindowServices services_;
  ClosedCallback closedCallback_;
  WindowScriptObject* script_ = nullptr;
  bool activationEvents_ = true;
  bool active_ = false;
};

/// The application's one window.
class IosPlatformWindow : public PlatformWindow {
 public:
  IosPlatformWindow(WindowServices services, ClosedCallback closed);
  ~IosPlatformWindow() override;

  bool startMove() override { return false; }
  bool startResize(int32_t) override { return false; }
  /// Closes once: at once in the system's exit, else on the next turn.
  void close() override;
  bool orderToFront() override { return true; }
  bool orderToBack() override { return true; }
  void activate() override;
  bool isActive() const override { return screen_ && screen_->isKeyWindow(); }
  void setVisible(bool value) override;
  bool isAlwaysInFront() const override { return true; }
  bool isClosed() const override { return closed_; }
  /// The state the screen's window last reported.
  int32_t displayState() const override { return displayState_; }
  bool isMinimized() const override { return displayState_ == kDisplayMinimized; }
  /// Each asks the screen's window for its state after a cancelable
  /// "displayStateChanging"; "displayStateChange" follows the window's report.
  void minimize() override { requestDisplayState(kDisplayMinimized); }
  void maximize() override { requestDisplayState(kDisplayMaximized); }
  void restore() override { requestDisplayState(kDisplayNormal); }
  /// The screen's window reports a state: "displayStateChange" with the
  /// states before and after, led by a "displayStateChanging" that cannot
  /// be cancelled when script did not ask for it (the window manager did).
  void displayStateChanged(int32_t state);
  void setSize(int32_t width, int32_t height) override;
  SRECT bounds() const override;
  void setBounds(const SRECT& r) override { bounds_ = r; }
  /// Copies the options and binds the window to the screen: the stage
  /// view, the platform view, and the launch image handed to the
  /// standalone controller.
  void initWindow(const WindowOptions* options) override;
  void loadContent(const std::string& url) override;

  /// Binds the screen's window; its display-state reports reach this window.
  void setScreenWindow(ScreenWindow* screen);
  void setActivationSuppressed(bool value) { activationSuppressed_ = value; }
  /// True when no listener cancels "closing".
  bool mayClose();
  /// The window has closed: "close", the callback, a full collection.
  void closed();
  void activateFromHost();
  void deactivateFromHost();
  bool isClosing() const { return closing_; }

 private:
  /// The deferred close: "closing", then closed().
  void closeNow();
  void requestDisplayState(int32_t state);

  ScreenWindow* screen_ = nullptr;
  int32_t displayState_ = kDisplayNormal;
  int32_t requestedState_ = -1;  ///< what script asked for and the screen has not reported yet
  bool closed_ = false;
  bool closing_ = false;
  bool activationSuppressed_ = false;
  SRECT bounds_;
  // Cleared by the destructor, so a close already scheduled, or a report
  // of the screen's window, finds nothing.
  std::shared_ptr<IosPlatformWindow*> closer_;
};

/// The window of a worker's player: no screen, only a size.
class WorkerPlatformWindow : public IosPlatformWindow {
 public:
  using IosPlatformWindow::IosPlatformWindow;
  bool startMove() override { return true; }
  bool startResize(int32_t) override { return true; }
  bool orderToFront() override { return false; }
  bool orderToBack() override { return false; }
  bool orderInFrontOf(PlatformWindow*) override { return false; }
  bool orderInBackOf(PlatformWindow*) override { return false; }
  void activate() override {}
  bool isActive() const override { return true; }
  void setVisible(bool) override {}
  bool isAlwaysInFront() const override { return false; }
  bool isClosed() const override { return false; }
  void setSize(int32_t width, int32_t height) override { width_ = width, height_ = height; }
  SRECT bounds() const override { return SRECT{0, width_, 0, height_}; }
  void setBounds(const SRECT& r) override;
  void initWindow(const WindowOptions*) override {}
  void loadContent(const std::string&) override {}
  void setActive(bool) override {}

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
};

}  // namespace qz::host

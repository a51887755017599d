#pragma once
// The system web view as the host's web view controller calls it: one page
// view drawn off screen (its pictures taken as snapshots), its loads and
// history, its navigation decisions, load failures and certificate
// troubles, and the script panels of the page. Errors arrive in the
// device's terms (domain "NSURLErrorDomain" with its negative codes,
// "WebKitErrorDomain" 102 for a load a policy decision interrupted), so the
// controller reads them as it would on the device.
//
// Backed by WebKitGTK over GTK 3. Everything runs on the thread that made
// the first view, which pumps the library's events (`pumpWebViewEvents`).
// The web content runs in processes of the library's own; one context per
// process holds them, and `shutDownWebViews` ends them.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qz::webkit {

/// How a navigation came about (the device's numbering).
enum class NavigationType : int32_t { LinkActivated = 0, FormSubmitted = 1, BackForward = 2, Reload = 3,
                                      FormResubmitted = 4, Other = -1 };

struct NavigationAction {
  std::string url;  ///< Absolute text of the request's URL.
  NavigationType type = NavigationType::Other;
  bool newWindow = false;  ///< The page asked for a new window (a target frame that is no main frame).
};

struct LoadError {
  std::string domain;  ///< "NSURLErrorDomain" or "WebKitErrorDomain".
  int64_t code = 0;
  std::string description;
  std::string failingUrl;
};

/// What the view tells its controller. Each call may load, stop or destroy
/// nothing of the view it comes from except through the calls documented.
class WebViewDelegate {
 public:
  /// Answer true to let the navigation go on. Called once per navigation.
  virtual bool decideNavigation(const NavigationAction& action) = 0;
  virtual void provisionalNavigationStarted() = 0;
  virtual void navigationFinished() = 0;
  /// After a failure no finish of the same navigation follows.
  virtual void navigationFailed(const LoadError& error) = 0;
  /// The server's certificate was refused for `host`; the failure of the
  /// load follows (code -1202).
  virtual void serverTrustFailed(const std::string& host) = 0;
  virtual void scriptAlert(const std::string& message) = 0;
  virtual bool scriptConfirm(const std::string& message) = 0;
  /// Nothing: cancelled.
  virtual std::optional<std::string> scriptPrompt(const std::string& message, const std::string& defaultText) = 0;

 protected:
  ~WebViewDelegate() = default;
};

/// Whether web views can be made here: a display the toolkit can open.
/// Answered once per process.
bool webViewsAvailable();
/// Runs the events that are due, without waiting.
void pumpWebViewEvents();
/// Runs events until `done` answers true or `timeoutMs` of waiting passed;
/// whether `done` answered true.
bool pumpWebViewEventsUntil(const std::function<bool()>& done, int32_t timeoutMs);
/// The toolkit's key name of a key given as its HID usage and the text it
/// types; 0 when neither names one.
uint32_t keyvalForKey(int32_t hidUsage, const std::string& text);
/// Lets the web content's processes go once no view is left; the next view
/// starts new ones.
void shutDownWebViews();

class WebKitView {
 public:
  /// Null when no view can be made (`webViewsAvailable` false).
  /// `mediaNeedsUserAction`: media plays only after a user gesture;
  /// `documentEndScript` runs in every main frame once its document is parsed.
  static std::unique_ptr<WebKitView> create(WebViewDelegate* delegate, bool mediaNeedsUserAction,
                                            const std::string& documentEndScript);
  ~WebKitView();
  WebKitView(const WebKitView&) = delete;
  WebKitView& operator=(const WebKitView&) = delete;

  void loadUrl(const std::string& url);
  /// `data` shown as a page of `mimeType` under `baseUrl`.
  void loadData(const std::string& data, const std::string& mimeType, const std::string& baseUrl);
  void reload();
  void stop();
  void goBack();
  void goForward();
  bool canGoBack() const;
  /// The URL going back or forward would load; empty when there is none.
  std::string backUrl() const;
  std::string forwardUrl() const;
  bool canGoForward() const;
  bool isLoading() const;
  /// Empty when the view has none.
  std::string url() const;
  std::string title() const;
  bool mediaNeedsUserAction() const { return mediaNeedsUserAction_; }
  /// Runs `script` in the current page; its result is not waited for.
  void evaluateScript(const std::string& script);
  /// Runs `work` from the event loop soon after, unless this view is gone by
  /// then (a load may not start inside a navigation's decision).
  void runSoon(std::function<void()> work);
  /// Certificates that failed for `host` are accepted from now on.
  void trustHost(const std::string& host);

  /// The view's size in device pixels (0 hides it).
  void setSize(int32_t width, int32_t height);
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  /// A pointer press (phase 0), move (1) or release (2) of the primary
  /// button at (`x`, `y`), view pixels from the top left.
  void sendPointer(int32_t phase, double x, double y);
  /// A key going down or up: `keyval` in the toolkit's key names (see
  /// `keyvalForKey`), `text` what it types (UTF-8, may be empty). The view
  /// takes the keyboard focus first.
  void sendKey(bool down, uint32_t keyval, const std::string& text);
  /// Moves whenever the page may look different (a repaint, a load's
  /// progress, a new size): a picture taken at an older count is stale.
  uint64_t repaints() const;
  /// The page as shown, scaled over `width` x `height` premultiplied ARGB
  /// pixels (native 32-bit words, `stride` bytes a row). Waits for the
  /// picture; false (pixels untouched) when the view has no size or none came.
  bool snapshot(uint32_t* pixels, int32_t width, int32_t height, int32_t stride);

  struct Impl;

 private:
  WebKitView(WebViewDelegate* delegate, bool mediaNeedsUserAction);
  std::unique_ptr<Impl> impl_;
  bool mediaNeedsUserAction_;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

}  // namespace qz::webkit

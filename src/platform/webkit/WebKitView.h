#pragma once
// The system web view as the host's web view controller calls it: one page
// view drawn off screen (its pictures taken as snapshots), its loads and
// history, its navigation decisions, load failures and certificate
// troubles, and the script panels of the page. Errors arrive in the
// device's terms (domain "NSURLErrorDomain" with its negative codes,
// "WebKitErrorDomain" 102 for a load a policy decision interrupted), so the
// controller reads them as it would on the device.
//
// Backed by WebKitGTK over GTK 3, in a module of its own opened when the
// process first asks whether views can be made (WebKitModule.h): without
// a display or the module no view is made, and nothing of the toolkit is
// mapped. Everything runs on the thread that made the first view, which
// pumps the library's events (`pumpWebViewEvents`).
// The web content runs in processes of the library's own. Each view has a
// network session (an ephemeral context) of its own, so that a certificate
// one view's user chose to trust is trusted there only, and for as long as
// that view keeps trusting it.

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
  /// After a failure no finish of the same navigation follows. A load the
  /// engine drops on its own (its requests cancelled, nothing taking it
  /// over) is not told: it starts again once, and its start is not told again.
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

/// Whether web views can be made here: a display the toolkit can open, and
/// the module. Answered once per process; the first true answer opens the
/// module.
bool webViewsAvailable();
/// Runs the events that are due, without waiting. Nothing before the first
/// view could be made: it never opens the module.
void pumpWebViewEvents();
/// Runs events until `done` answers true or `timeoutMs` of waiting passed;
/// whether `done` answered true.
bool pumpWebViewEventsUntil(const std::function<bool()>& done, int32_t timeoutMs);
/// The toolkit's key name of a key given as its HID usage and the text it
/// types; 0 when neither names one or the module cannot be opened.
uint32_t keyvalForKey(int32_t hidUsage, const std::string& text);
/// Runs what the ended views left due, so that their web content's
/// processes go.
void shutDownWebViews();

/// What a server probe tells its owner, each call from the event loop,
/// none after the probe was cancelled or destroyed.
class ServerProbeDelegate {
 public:
  /// The server's certificate did not verify for `host`. True: the owner
  /// takes the trouble itself, and the certificate is refused. False: the
  /// default handling, which accepts only a certificate the view was told
  /// to trust for that host (`WebKitView::trustHost`).
  virtual bool probeCanAuthenticate(const std::string& host) = 0;
  /// The server answered (its status line and headers arrived).
  virtual void probeReceivedResponse() = 0;
  /// The connection failed, a refused certificate among the causes.
  virtual void probeFailed(const LoadError& error) = 0;

 protected:
  ~ServerProbeDelegate() = default;
};

/// A connection of its own to a server (not the page's): it reads the
/// server's certificate and whether that verifies, and asks for the page
/// once. Ends at the first answer, when cancelled or when destroyed.
class ServerProbeBackend;
class WebViewBackend;

class ServerProbe {
 public:
  ~ServerProbe();
  ServerProbe(const ServerProbe&) = delete;
  ServerProbe& operator=(const ServerProbe&) = delete;
  /// Nothing more reaches the delegate. Callable from its calls.
  void cancel();
  /// Started and neither answered nor cancelled.
  bool running() const;
  /// The server's certificate (PEM) and the SHA-256 of its DER form (lower
  /// case hex): empty until the handshake read it.
  std::string certificatePem() const;
  std::string certificateSha256() const;
  /// Why the certificate did not verify; empty when it did or was not read.
  std::string certificateTrouble() const;

 private:
  friend class WebKitView;
  explicit ServerProbe(std::unique_ptr<ServerProbeBackend> backend);
  std::unique_ptr<ServerProbeBackend> backend_;  ///< The module's probe.
};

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
  /// `data` shown as a page of `mimeType` under `baseUrl`, once the
  /// delegate let the navigation go (it may be asked before this returns).
  /// Any type but "application/xhtml+xml" is shown as HTML. The page gets a
  /// history item under `baseUrl`, an XHTML one only when that is an http URL.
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
  /// The certificate last refused for `host` is accepted for it from the
  /// next load this view starts on (the page's own navigations before then
  /// still refuse it).
  void trustHost(const std::string& host);
  /// Every certificate `trustHost` accepted is refused again from the next
  /// load this view starts on. The history stays.
  void forgetTrustedHosts();
  /// Starts a probe of the server of `url` for `delegate`; null when the
  /// URL names no server.
  std::unique_ptr<ServerProbe> probeServer(const std::string& url, ServerProbeDelegate* delegate);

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

 private:
  WebKitView(std::unique_ptr<WebViewBackend> backend, bool mediaNeedsUserAction);
  std::unique_ptr<WebViewBackend> backend_;  ///< The module's view.
  bool mediaNeedsUserAction_;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

}  // namespace qz::webkit

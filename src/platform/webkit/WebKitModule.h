#pragma once
// The web view's calls into WebKitGTK, GTK and libsoup are a shared module
// of our own ("libqz_platform_webview.so", WebKitGtk.cpp), opened when the
// process first asks whether web views can be made and a display is named:
// a session that shows no web view never maps the toolkit and the hundred
// libraries it brings. The module is found as the decoder module is
// (`platformModulePath`). When it cannot be opened, no web view can be made
// (`webViewsAvailable` answers false), as on a machine without a display.
//
// Both sides come from one build and share the C++ library: the table
// starts with its own size, and a module whose table differs in size is
// refused. The module's objects are used through the classes below and
// deleted through them; the module stays open once opened.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qz::webkit {

class WebViewDelegate;
class ServerProbeDelegate;

/// The module's server probe (`ServerProbe` forwards to it). Destroying it
/// cancels it.
class ServerProbeBackend {
 public:
  virtual ~ServerProbeBackend() = default;
  virtual void cancel() = 0;
  virtual bool running() const = 0;
  virtual std::string certificatePem() const = 0;
  virtual std::string certificateSha256() const = 0;
  virtual std::string certificateTrouble() const = 0;
};

/// The module's web view (`WebKitView` forwards to it; the calls are the
/// view's, documented there).
class WebViewBackend {
 public:
  virtual ~WebViewBackend() = default;
  virtual void loadUrl(const std::string& url) = 0;
  virtual void loadData(const std::string& data, const std::string& mimeType, const std::string& baseUrl) = 0;
  virtual void reload() = 0;
  virtual void stop() = 0;
  virtual void goBack() = 0;
  virtual void goForward() = 0;
  virtual bool canGoBack() const = 0;
  virtual bool canGoForward() const = 0;
  virtual std::string backUrl() const = 0;
  virtual std::string forwardUrl() const = 0;
  virtual bool isLoading() const = 0;
  virtual std::string url() const = 0;
  virtual std::string title() const = 0;
  virtual void evaluateScript(const std::string& script) = 0;
  virtual void runSoon(std::function<void()> work) = 0;
  virtual void trustHost(const std::string& host) = 0;
  virtual void forgetTrustedHosts() = 0;
  /// Null when the URL names no server.
  virtual ServerProbeBackend* probeServer(const std::string& url, ServerProbeDelegate* delegate) = 0;
  /// Sizes already clamped to 0 and above.
  virtual void setSize(int32_t width, int32_t height) = 0;
  virtual void sendPointer(int32_t phase, double x, double y) = 0;
  virtual void sendKey(bool down, uint32_t keyval, const std::string& text) = 0;
  virtual uint64_t repaints() const = 0;
  virtual bool snapshot(uint32_t* pixels, int32_t width, int32_t height, int32_t stride) = 0;
};

/// What the module offers.
struct WebKitModuleApi {
  size_t size;
  /// Opens the display the environment names; answered once.
  bool (*available)();
  /// Runs the events that are due, or until `done` (see pumpWebViewEventsUntil).
  void (*pump)();
  bool (*pumpUntil)(const std::function<bool()>& done, int32_t timeoutMs);
  uint32_t (*keyvalForKey)(int32_t hidUsage, const std::string& text);
  /// A view; only after `available` answered true.
  WebViewBackend* (*createView)(WebViewDelegate* delegate, bool mediaNeedsUserAction,
                                const std::string& documentEndScript);
};

/// The module of this process, opened on the first call and kept open; null
/// when it cannot be opened. Called from the views' thread only.
const WebKitModuleApi* webKitModule();

/// Whether webKitModule() opened the module already (without opening it).
bool webKitModuleOpened();

/// Opens the module at `path` (absolute): null, with nothing opened, for a
/// missing file, a file that is no module of ours, or a table of another size.
const WebKitModuleApi* openWebKitModule(const std::string& path);

/// Where webKitModule() looks, in order (`which` 0 and 1); see
/// `platformModulePath`.
std::string webKitModulePath(int which);

/// The name of the module's file.
inline constexpr const char* kWebKitModuleFile = "libqz_platform_webview.so";

}  // namespace qz::webkit

extern "C" {
/// The module's entry point (a C name, looked up by dlsym).
const qz::webkit::WebKitModuleApi* qz_platform_webkit_module();
}

// The web view's side in the program: every call goes to the module's view
// (WebKitModule.h), which the first question whether views can be made opens.
#include "platform/webkit/WebKitView.h"

#include <cstdlib>

#include "platform/webkit/WebKitModule.h"

namespace qz::webkit {

namespace {

// Kept apart from the module's own record: an opened module whose available() answers false leaves
// `module` null here.
struct ViewsOfProcess {
  bool probed = false;
  // The module's table once a display and the module were there; null before and otherwise.
  const WebKitModuleApi* module = nullptr;
};

ViewsOfProcess& viewsOfProcess() {
  static ViewsOfProcess p;
  return p;
}

}  // namespace

bool webViewsAvailable() {
  ViewsOfProcess& p = viewsOfProcess();
  if (!p.probed) {
    // Set before the attempt, so a false answer is final too: a DISPLAY set later in the process
    // changes nothing.
    p.probed = true;
    // Without a display the module is never opened.
    const char* display = std::getenv("DISPLAY");
    // An unset and an empty DISPLAY both count as no display.
    const WebKitModuleApi* module = display && *display ? webKitModule() : nullptr;
    if (module && module->available()) p.module = module;
  }
  return p.module != nullptr;
}

void pumpWebViewEvents() {
  // Reads the stored table instead of calling webKitModule(), so pumping cannot open the module or
  // run before available() answered true.
  if (const WebKitModuleApi* module = viewsOfProcess().module) module->pump();
}

bool pumpWebViewEventsUntil(const std::function<bool()>& done, int32_t timeoutMs) {
  // Asked first, so a condition that already holds gives true even without a module. If it does
  // not hold and there is no module, the answer is false at once: a timeoutMs of 5000 is not
  // waited out.
  if (done()) return true;
  const WebKitModuleApi* module = viewsOfProcess().module;
  return module && module->pumpUntil(done, timeoutMs);
}

uint32_t keyvalForKey(int32_t hidUsage, const std::string& text) {
  // Asks webKitModule() directly, so this needs neither a display nor an earlier
  // webViewsAvailable(), and may itself be the call that opens the module.
  const WebKitModuleApi* module = webKitModule();
  return module ? module->keyvalForKey(hidUsage, text) : 0;
}

// A single pump of the due events; the module stays open, and without a usable one this does
// nothing.
void shutDownWebViews() { pumpWebViewEvents(); }

// Takes ownership of a backend that must not be null, since the methods below use it unchecked;
// probeServer() tests for that first.
ServerProbe::ServerProbe(std::unique_ptr<ServerProbeBackend> backend) : backend_(std::move(backend)) {}
// Defined here because deleting the backend needs its complete type, which WebKitView.h only
// forward declares.
ServerProbe::~ServerProbe() = default;
void ServerProbe::cancel() { backend_->cancel(); }
bool ServerProbe::running() const { return backend_->running(); }
std::string ServerProbe::certificatePem() const { return backend_->certificatePem(); }
std::string ServerProbe::certificateSha256() const { return backend_->certificateSha256(); }
std::string ServerProbe::certificateTrouble() const { return backend_->certificateTrouble(); }

WebKitView::WebKitView(std::unique_ptr<WebViewBackend> backend, bool mediaNeedsUserAction)
    : backend_(std::move(backend)), mediaNeedsUserAction_(mediaNeedsUserAction) {}

std::unique_ptr<WebKitView> WebKitView::create(WebViewDelegate* delegate, bool mediaNeedsUserAction,
                                               const std::string& documentEndScript) {
  // webViewsAvailable() has to run before the table is used below: its true answer is what
  // guarantees that `module` is not null.
  if (!delegate || !webViewsAvailable()) return nullptr;
  std::unique_ptr<WebViewBackend> backend(
      viewsOfProcess().module->createView(delegate, mediaNeedsUserAction, documentEndScript));
  // The module may still fail to make a view. Stopping here means that each WebKitView has a
  // backend, which the forwarding methods rely on.
  if (!backend) return nullptr;
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<WebKitView>(new WebKitView(std::move(backend), mediaNeedsUserAction));
}

WebKitView::~WebKitView() = default;

void WebKitView::loadUrl(const std::string& url) { backend_->loadUrl(url); }
void WebKitView::loadData(const std::string& data, const std::string& mimeType, const std::string& baseUrl) {
  backend_->loadData(data, mimeType, baseUrl);
}
void WebKitView::reload() { backend_->reload(); }
void WebKitView::stop() { backend_->stop(); }
void WebKitView::goBack() { backend_->goBack(); }
void WebKitView::goForward() { backend_->goForward(); }
bool WebKitView::canGoBack() const { return backend_->canGoBack(); }
bool WebKitView::canGoForward() const { return backend_->canGoForward(); }
std::string WebKitView::backUrl() const { return backend_->backUrl(); }
std::string WebKitView::forwardUrl() const { return backend_->forwardUrl(); }
bool WebKitView::isLoading() const { return backend_->isLoading(); }
std::string WebKitView::url() const { return backend_->url(); }
std::string WebKitView::title() const { return backend_->title(); }
void WebKitView::evaluateScript(const std::string& script) { backend_->evaluateScript(script); }
void WebKitView::runSoon(std::function<void()> work) { backend_->runSoon(std::move(work)); }
void WebKitView::trustHost(const std::string& host) { backend_->trustHost(host); }
void WebKitView::forgetTrustedHosts() { backend_->forgetTrustedHosts(); }

std::unique_ptr<ServerProbe> WebKitView::probeServer(const std::string& url, ServerProbeDelegate* delegate) {
  // The raw pointer from the module is owned from here on; a null one becomes a null probe, not a
  // ServerProbe without a backend.
  std::unique_ptr<ServerProbeBackend> backend(backend_->probeServer(url, delegate));
  if (!backend) return nullptr;
  return std::unique_ptr<ServerProbe>(new ServerProbe(std::move(backend)));
}

void WebKitView::setSize(int32_t width, int32_t height) {
  // Negative sizes become 0 before they are stored and forwarded, so width() and height() agree
  // with what the backend was given: setSize(-5, 300) stores and sends 0 and 300.
  width_ = width > 0 ? width : 0;
  height_ = height > 0 ? height : 0;
  backend_->setSize(width_, height_);
}

void WebKitView::sendPointer(int32_t phase, double x, double y) { backend_->sendPointer(phase, x, y); }
void WebKitView::sendKey(bool down, uint32_t keyval, const std::string& text) {
  backend_->sendKey(down, keyval, text);
}
uint64_t WebKitView::repaints() const { return backend_->repaints(); }
bool WebKitView::snapshot(uint32_t* pixels, int32_t width, int32_t height, int32_t stride) {
  return backend_->snapshot(pixels, width, height, stride);
}

}  // namespace qz::webkit

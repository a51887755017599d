/*
 * Puts web views on the stage by keeping each one off screen, compositing its picture into the
 * stage's pixels and passing pointer and key events back to it. The program drives a view through
 * IosStageWebView, which starts each load and keeps the flags that its location and title answers
 * depend on, while the controller and the engine's view carry the load out. Reports to the program
 * go through enter(), which drops them once the view is closed or has no listener. The free
 * functions at the end share one list of living views and one pressed view. Since a report or a
 * snapshot can end views, code that runs after either looks a view up in that list again before
 * using it.
 */
#include "host/ios/IosStageWebView.h"

#include "host/ios/WebViewUrls.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <optional>
#include <strings.h>
#include <vector>

#include "render/bitmap/BitmapDataCore.h"
#include "render/bitmap/BitmapSurface.h"
#include "render/bitmap/api/BitmapDataObject.h"
#include "storage/filesystem/FilePaths.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"

namespace qz::host {

namespace {

// Run at the end of every main frame's parse: a device-width view port and text that keeps its size.
constexpr const char* kDocumentEndScript =
    "var meta = document.createElement('meta');"
    "meta.setAttribute('name', 'viewport');"
    "meta.setAttribute('content', 'width = device-width, initial-scale = 1.0, user-scalable = yes');"
    "document.getElementsByTagName('head')[0].appendChild(meta);"
    "var style = document.createElement('style');"
    "style.innerHTML = 'body { -webkit-text-size-adjust:auto; }';"
    "document.getElementsByTagName('head')[0].appendChild(style);";

constexpr const char* kEmptyWebPage = "<html><body></body></html>";

// Error number reported with an unsupported address; other load errors are reported with 0.
constexpr int32_t kUnsupportedProtocol = 3229;

// Keeps its own copy of the host callbacks, so the object given to installStageWebViewFactory need
// not outlive that call. Each view made here receives them in turn.
class HostStageWebViewFactory final : public webview::StageWebViewFactory {
 public:
  explicit HostStageWebViewFactory(const WebViewHost& host) : host_(host) {}
  bool isSupported() override { return webkit::webViewsAvailable(); }
  webview::PlatformStageWebView* create(VmCore* core, webview::StageWebViewListener* listener,
                                        bool media) override {
    return IosStageWebView::create(core, listener, media, host_);
  }

 private:
  WebViewHost host_;
};

// Owns the factory registered with the webview layer, which is given only a raw pointer; the
// factory must therefore stay here for as long as it is registered.
std::unique_ptr<HostStageWebViewFactory>& installedFactory() {
  static std::unique_ptr<HostStageWebViewFactory> factory;
  return factory;
}

// Every web view alive, in the order made (the later drawn above).
// Never destroyed: a view may end after the program's statics.
std::vector<IosStageWebView*>& liveViews() {
  static auto* views = new std::vector<IosStageWebView*>;
  return *views;
}

// The view a press went to: it takes the moves and the release.
IosStageWebView* gPressed = nullptr;

// Compares pointers without following them, so it can be asked about a view that has already been
// deleted.
bool alive(IosStageWebView* v) { return std::find(liveViews().begin(), liveViews().end(), v) != liveViews().end(); }

// The port is in stage pixels and stageToView takes twips, 20 to a pixel: a port from x 10 to 110
// is passed as 200 to 2200. SRECT lists xmin, xmax, ymin, ymax, in that order.
SRECT shownRect(IosStageWebView* v, const std::function<SRECT(const SRECT&)>& stageToView) {
  const SRECT& port = v->viewPort();
  return stageToView(SRECT{port.xmin * 20, port.xmax * 20, port.ymin * 20, port.ymax * 20});
}

}  // namespace

IosStageWebView::IosStageWebView(webview::StageWebViewListener* listener, VmCore* core, const WebViewHost& host)
    : PlatformStageWebView(listener, core), host_(host) {}

// Builds the controller first because the engine's view needs it at creation. If the engine gives
// no view, the result is null and the controller is freed on return. Otherwise the caller gets a
// raw pointer, and the object lives until close() has the controller delete it.
IosStageWebView* IosStageWebView::create(VmCore* core, webview::StageWebViewListener* listener,
                                         bool mediaPlaybackRequiresUserAction, const WebViewHost& host) {
  auto controller = std::make_unique<CTStageWebViewController>(host.panels);
  std::unique_ptr<webkit::WebKitView> view =
      webkit::WebKitView::create(controller.get(), mediaPlaybackRequiresUserAction, kDocumentEndScript);
  if (!view) return nullptr;
  auto* out = new IosStageWebView(listener, core, host);
  controller->setParent(out);
  controller->setWebView(view.get());
  out->controller_ = std::move(controller);
  out->view_ = std::move(view);
  liveViews().push_back(out);
  return out;
}

IosStageWebView::~IosStageWebView() {
  // Leaving the list and the pressed slot comes first, so a loop still walking a copy of the list
  // finds this view gone.
  std::erase(liveViews(), this);
  if (gPressed == this) gPressed = nullptr;
  // The view first: it may still tell the controller of its stop.
  view_.reset();
  controller_.reset();
}

String* IosStageWebView::text(const std::string& s) {
  return core()->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(s.data()), int32_t(s.size()));
}

// Runs a report inside the host's own entry wrapper if it has one, or directly. The work captures
// locals by reference, and callers such as dispatchLocationChanging read a result straight after,
// so the wrapper must run it before returning. The closed and listener tests are repeated inside
// because either may have changed by the time the work runs.
void IosStageWebView::enter(const std::function<void(webview::StageWebViewListener*)>& report) {
  if (closed || !listener()) return;
  auto work = [&] {
    if (!closed && listener()) report(listener());
  };
  if (host_.enter) {
    host_.enter(work);
  } else {
    work();
  }
}

// Returns true if the listener refused the navigation. With the view closed or no listener the
// answer stays false, so the navigation goes on.
bool IosStageWebView::dispatchLocationChanging(const std::string& url) {
  bool prevented = false;
  enter([&](webview::StageWebViewListener* l) { prevented = l->locationChanging(text(url)); });
  return prevented;
}

void IosStageWebView::dispatchLocationChange() {
  enter([](webview::StageWebViewListener* l) { l->locationChange(); });
}

void IosStageWebView::reportLoadError(const std::string& message) {
  if (closed) return;
  // Set before the report, so a listener that asks for the title or location from its error
  // handler already gets the answers for a failed load.
  loadFailed = true;
  enter([&](webview::StageWebViewListener* l) { l->error(text(message), 0); });
}

void IosStageWebView::reportUnsupportedProtocol(const std::string& url) {
  if (closed) return;
  loadFailed = true;
  enter([&](webview::StageWebViewListener* l) {
    l->error(text("The protocol is not supported.: " + url), kUnsupportedProtocol);
  });
}

void IosStageWebView::dispatchComplete() {
  if (closed) return;
  loadFailed = false;
  // stringLoad is still set during this report, so location() called from the listener returns the
  // loaded text directly. Both flags are cleared only afterwards.
  enter([](webview::StageWebViewListener* l) { l->complete(); });
  programNavigation = false;
  stringLoad = false;
}

void IosStageWebView::dispatchFocusIn(int32_t direction) {
  enter([&](webview::StageWebViewListener* l) { l->focusIn(direction); });
}

void IosStageWebView::dispatchFocusOut(int32_t direction) {
  enter([&](webview::StageWebViewListener* l) { l->focusOut(direction); });
}

// Reports only a change of side: a second press inside a focused view, or outside an unfocused
// one, does nothing.
void IosStageWebView::updateFocusForTouch(bool inside) {
  if (focused && !inside) {
    dispatchFocusOut(1);
    focused = false;
  } else if (!focused && inside) {
    dispatchFocusIn(1);
    focused = true;
  }
}

// The listener goes first, so that stopping and loading the blank page report nothing to the
// program. No member may be touched after the last call.
void IosStageWebView::close() {
  dropListener();
  closed = true;
  stop();
  controller_->setTearDown(true);
  view_->loadData(kEmptyWebPage, "text/html", "about:blank");
  // Deletes this object.
  controller_->cleanEverythingUp();
}

void IosStageWebView::stop() {
  if (view_) view_->stop();
  // Callers that start a navigation must set programNavigation after calling stop(), since it is
  // cleared here.
  programNavigation = false;
}

void IosStageWebView::reload() {
  if (closed) return;
  stop();
  loadFailed = false;
  controller_->resetRequestsFinishedCount();
  programNavigation = true;
  view_->reload();
}

void IosStageWebView::historyBack() {
  if (closed) return;
  stop();
  loadFailed = false;
  controller_->resetRequestsFinishedCount();
  programNavigation = true;
  // A page loaded from a string has a made-up address that no server answers, so its stored text
  // is loaded again; the engine's own history step is used only if there is none.
  if (!loadStoredString(view_->backUrl())) view_->goBack();
}

void IosStageWebView::historyForward() {
  if (closed) return;
  stop();
  loadFailed = false;
  controller_->resetRequestsFinishedCount();
  programNavigation = true;
  if (!loadStoredString(view_->forwardUrl())) view_->goForward();
}

// Returns false for an empty address or one without stored text, and the caller then navigates
// normally. The MIME type falls back to "text/html".
bool IosStageWebView::loadStoredString(const std::string& url) {
  // The text is loaded again at once, as the decision of the navigation there would have it, rather than
  // starting that navigation only to refuse it.
  std::optional<std::string> text = url.empty() ? std::nullopt : controller_->getContentHTMLFromBaseURL(url);
  if (!text) return false;
  loadStringWithBaseURL(url, *text, controller_->getMimeTypeFromBaseURL(url).value_or("text/html"));
  return true;
}

bool IosStageWebView::isHistoryBackEnabled() { return !closed && view_->canGoBack(); }
bool IosStageWebView::isHistoryForwardEnabled() { return !closed && view_->canGoForward(); }

// A page loaded from a string is known to the program by its text: after loadString of "<p>hi</p>"
// this returns "<p>hi</p>", not the generated address. Null once closed.
String* IosStageWebView::location() {
  if (closed) return nullptr;
  const std::string last = controller_->lastRequestedURL().value_or("");
  if (stringLoad) return text(last);
  const std::string current = view_->url();
  if (!loadFailed && current.empty()) return text("about:blank");
  std::string answer;
  // While a load is running or after it failed, the engine's address is not used. The controller's
  // reported location is, unless it is empty and no change has been dispatched yet, when the last
  // requested address stands in.
  if (loadFailed || view_->isLoading()) {
    const std::string& reported = controller_->webViewLocation();
    if (controller_->locationChangeDispatched() || !reported.empty()) {
      answer = reported;
    } else {
      answer = last;
    }
  } else {
    answer = current;
  }
  // Maps a generated base address back to the text loaded under it, for string pages whose
  // stringLoad flag has been cleared.
  if (std::optional<std::string> loaded = controller_->getContentHTMLFromBaseURL(answer)) return text(*loaded);
  return text(answer);
}

String* IosStageWebView::title() {
  if (closed) return nullptr;
  if (loadFailed || view_->isLoading()) return text("");
  return text(view_->title());
}

// Sorts the request by classifyURL: above 5 it is refused before the current page is disturbed, 2
// is a file, 4 is a script for the current page, and the rest must be, or be made, well formed. A
// null url counts as empty text.
void IosStageWebView::loadURL(String* url) {
  const std::string requested = url ? utf8String(url) : std::string();
  const int32_t kind = classifyURL(requested);
  if (kind > 5) {
    controller_->setLastRequestedURL(requested);
    reportUnsupportedProtocol(requested);
    return;
  }
  if (closed) return;
  stop();
  loadFailed = false;
  stringLoad = false;
  controller_->resetRequestsFinishedCount();
  programNavigation = true;
  std::string target;
  if (kind == 2) {
    std::string path = requested;
    if (path.compare(0, 4, "file") == 0 && path.size() >= 5 && strncasecmp(path.c_str(), "file:", 5) == 0)
      path = path.substr(5);
    // "file:///a" and "file://localhost/a" name the same path.
    if (path.compare(0, 2, "//") == 0) {
      size_t slash = path.find('/', 2);
      path = slash == std::string::npos ? "/" : path.substr(slash);
    }
    // Standardised as an absolute path: "/a/./b/../c" as "/a/c", never above the root.
    if (path.empty() || path[0] != '/') path.insert(0, 1, '/');
    target = fileUrlOfPath(storage::percentDecode(storage::standardizePath(path, "")));
  } else if (kind == 4) {
    // The whole text, its "javascript:" a label, runs in the current page; nothing navigates.
    view_->evaluateScript(requested);
    programNavigation = false;
    // Returns before setLastRequestedURL, so the script's text never becomes the page's location.
    return;
  } else if (isWellFormedURL(requested)) {
    // The text is tried as it stands, then escaped in two ways, and the first well-formed result
    // is loaded. If none is, target stays empty and the request is reported as unsupported below.
    target = requested;
  } else if (std::string escaped = escapeURLString(requested, "%#"); isWellFormedURL(escaped)) {
    target = escaped;
  } else if (std::string escaped2 = escapeURLString(requested, "#"); isWellFormedURL(escaped2)) {
    target = escaped2;
  }
  if (target.empty()) {
    programNavigation = false;
    controller_->setLastRequestedURL(requested);
    reportUnsupportedProtocol(requested);
    return;
  }
  // Recorded before loading starts, as location() falls back on it until the controller has a
  // location to report.
  controller_->setLastRequestedURL(target);
  view_->loadUrl(target);
}

void IosStageWebView::loadString(String* value, String* mimeType) {
  if (closed) return;
  stop();
  loadFailed = false;
  stringLoad = false;
  controller_->resetRequestsFinishedCount();
  loadStringWithBaseURL("", value ? utf8String(value) : std::string(),
                        mimeType ? utf8String(mimeType) : std::string("text/html"));
}

// An empty baseUrl means a new string, which gets a generated address and is stored under it.
// loadStoredString passes the address it found, so the text is not stored twice.
void IosStageWebView::loadStringWithBaseURL(const std::string& baseUrl, const std::string& value,
                                            const std::string& mimeType) {
  programNavigation = true;
  stringLoad = true;
  // Holds the text itself rather than the base address, because location() returns it as it is
  // while stringLoad is set.
  controller_->setLastRequestedURL(value);
  std::string base = baseUrl;
  if (base.empty()) {
    // A host of a reserved name no site can have, unique to the second.
    base = "http://stagewebview-" + std::to_string(int64_t(std::time(nullptr))) + "-loadstring.invalid/";
    controller_->addString(base, value, mimeType);
  }
  view_->loadData(value, mimeType, base);
}

// Does nothing until the view is attached and its listener has a stage. The size set here holds
// until drawStageWebViews finds the port shown at another size.
void IosStageWebView::updateFrame() {
  webview::StageWebViewListener* l = listener();
  if (closed || !l || !l->stageDisplayContext() || !attached_) return;
  // The page is drawn off screen at the view port's size in stage pixels.
  const SRECT& port = viewPort();
  view_->setSize(port.xmax - port.xmin, port.ymax - port.ymin);
}

void IosStageWebView::attachToStage(ScriptObject*) {
  if (closed) return;
  attached_ = true;
  updateFrame();
}

void IosStageWebView::detachFromStage(ScriptObject*) {
  attached_ = false;
  if (view_) view_->setSize(0, 0);
}

// Takes the page at the bitmap's size, not the view port's. The checks that can give up come
// before or at the lock, so once it is held the code always reaches unlock.
bool IosStageWebView::drawViewPortToBitmapData(BitmapDataObject* bitmap) {
  if (closed || !bitmap || !bitmap->core()) return false;
  bitmap::BitmapDataCore* core = bitmap->core();
  if (!core->ensureOwnPixels()) return false;
  bitmap::BitmapSurface* surface = core->surface();
  if (!surface || (surface->format() != bitmap::kFormatOpaque && surface->format() != bitmap::kFormatPremultiplied)) return false;
  if (!surface->lock(nullptr)) return false;
  const int32_t width = surface->width(), height = surface->height();
  const bool drawn = view_->snapshot(reinterpret_cast<uint32_t*>(surface->pixels()), width, height, surface->stride());
  // Only a successful snapshot marks the bitmap as changed, and it marks the whole of it.
  if (drawn) core->markDirty(SRECT{0, width, 0, height});
  surface->unlock(!drawn);
  return drawn;
}

bool IosStageWebView::shown() {
  const SRECT& port = viewPort();
  return !closed && attached_ && view_ && listener() && listener()->stageDisplayContext() && port.xmax > port.xmin &&
         port.ymax > port.ymin;
}

// Reuses the last picture while the size and the engine's repaint count are unchanged, so a still
// page costs no snapshot per frame. The pointer belongs to the view and is good only until a new
// picture is taken or the view ends.
const std::vector<uint32_t>* IosStageWebView::shownPicture(int32_t width, int32_t height) {
  if (!shown() || width <= 0 || height <= 0 || width > 8192 || height > 8192) return nullptr;
  const uint64_t repaints = view_->repaints();
  if (!picture_.empty() && pictureWidth_ == width && pictureHeight_ == height && pictureRepaints_ == repaints)
    return &picture_;
  std::vector<uint32_t> taken(size_t(width) * size_t(height), 0);
  if (!view_->snapshot(taken.data(), width, height, width * 4)) return picture_.empty() ? nullptr : &picture_;
  picture_ = std::move(taken);
  pictureWidth_ = width;
  pictureHeight_ = height;
  // Counted before the snapshot: a repaint while it was taken makes the next frame take another.
  pictureRepaints_ = repaints;
  return &picture_;
}

bool stageWebViewsShown() {
  return std::any_of(liveViews().begin(), liveViews().end(), [](IosStageWebView* v) { return v->shown(); });
}

// Composites the views in creation order over pixels, whose rows are width pixels long with no
// padding. Returns true if at least one view had a picture.
bool drawStageWebViews(uint32_t* pixels, int32_t width, int32_t height,
                       const std::function<SRECT(const SRECT&)>& stageToView) {
  bool drawn = false;
  // A snapshot runs the engine's events, which may end views: walk a copy and check each is still there.
  const std::vector<IosStageWebView*> views = liveViews();
  for (IosStageWebView* v : views) {
    // The list is searched before v->shown(), because v may already be deleted.
    if (std::find(liveViews().begin(), liveViews().end(), v) == liveViews().end() || !v->shown()) continue;
    const SRECT at = shownRect(v, stageToView);
    const int32_t pw = at.xmax - at.xmin, ph = at.ymax - at.ymin;
    // The native view's frame is the port as the stage's view matrix shows it (scale, letterboxing, full
    // screen): the page is laid out at that size, not stretched from the port's.
    webkit::WebKitView* view = v->webView();
    if (pw > 0 && ph > 0 && pw <= 8192 && ph <= 8192 && (view->width() != pw || view->height() != ph))
      view->setSize(pw, ph);
    const std::vector<uint32_t>* picture = v->shownPicture(pw, ph);
    if (!picture) continue;
    // Clips the view to the target on all sides. With at.xmin at -10 the loop starts at x 0 and
    // reads source column 10.
    for (int32_t y = std::max(0, at.ymin); y < std::min(height, at.ymax); ++y) {
      const uint32_t* src = picture->data() + size_t(y - at.ymin) * size_t(pw);
      uint32_t* row = pixels + size_t(y) * size_t(width);
      for (int32_t x = std::max(0, at.xmin); x < std::min(width, at.xmax); ++x) {
        const uint32_t s = src[x - at.xmin], a = s >> 24;
        if (a == 255) {
          row[x] = s;
          continue;
        }
        // Premultiplied over premultiplied.
        uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
          const uint32_t sc = (s >> shift) & 0xff, dc = (row[x] >> shift) & 0xff;
          // Works per channel, alpha included: source 64 with alpha 128 over 200 gives 64 + 200 *
          // 127 / 255 = 163. The cap at 255 keeps a sum from spilling into the next channel's
          // bits.
          out |= std::min<uint32_t>(255, sc + dc * (255 - a) / 255) << shift;
        }
        row[x] = out;
      }
    }
    drawn = true;
  }
  return drawn;
}

// Phase 0 is a press, 2 the release, and other values go to the pressed view as moves. Returns
// true if a web view takes the event.
bool pointerToStageWebViews(int32_t phase, double x, double y,
                            const std::function<SRECT(const SRECT&)>& stageToView) {
  IosStageWebView* target = nullptr;
  if (phase == 0) {
    gPressed = nullptr;
    const std::vector<IosStageWebView*> views = liveViews();
    // Walked backwards, because later views are drawn above: where two overlap, the upper one gets
    // the press. The right and bottom edges are outside.
    for (auto it = views.rbegin(); it != views.rend() && !target; ++it) {
      if (!(*it)->shown()) continue;
      const SRECT at = shownRect(*it, stageToView);
      if (x >= at.xmin && x < at.xmax && y >= at.ymin && y < at.ymax) target = *it;
    }
    // The focus follows the press: out of every other view, into this one. A report may end views.
    for (IosStageWebView* v : views)
      if (v != target && alive(v) && v->focused) v->controller()->pointInsideWebView(false);
    if (!target || !alive(target)) return false;
    gPressed = target;
  } else {
    target = gPressed;
    if (phase == 2) gPressed = nullptr;
    // If the pressed view has been hidden since, its moves and release still count as taken but
    // are not delivered. If it was deleted, its destructor cleared gPressed and the result is
    // false.
    if (!target || !alive(target) || !target->shown()) return target != nullptr;
  }
  const SRECT at = shownRect(target, stageToView);
  const int32_t pw = at.xmax - at.xmin, ph = at.ymax - at.ymin;
  webkit::WebKitView* view = target->webView();
  if (pw <= 0 || ph <= 0 || !view) return true;
  // The view is laid out at the port's size: the shown rectangle's pixels scale to its own.
  const double vx = (x - at.xmin) * view->width() / pw, vy = (y - at.ymin) * view->height() / ph;
  if (phase == 0) {
    target->controller()->setTapPoint(vx, vy);
    target->controller()->pointInsideWebView(true);
    // The focus report may have ended the view, and the engine pointer taken above would then be
    // dangling.
    if (!alive(target)) return true;
  }
  view->sendPointer(phase, vx, vy);
  return true;
}

// Gives the key to the first focused view that is shown. It counts as taken even if it maps to no
// key value and nothing is sent. The text goes with the press only.
bool keyToStageWebViews(bool down, int32_t hidUsage, const std::string& text) {
  for (IosStageWebView* v : liveViews()) {
    if (!v->focused || !v->shown() || !v->webView()) continue;
    const uint32_t keyval = webkit::keyvalForKey(hidUsage, text);
    if (keyval) v->webView()->sendKey(down, keyval, down ? text : std::string());
    return true;
  }
  return false;
}

bool IosStageWebView::mediaPlaybackRequiresUserAction() { return !view_ || view_->mediaNeedsUserAction(); }

void installStageWebViewFactory(const WebViewHost* host) {
  std::unique_ptr<HostStageWebViewFactory>& factory = installedFactory();
  if (!host) {
    // Unregisters the factory only if it is still the one in use, so one registered by other code
    // is left in place.
    if (factory && webview::stageWebViewFactory() == factory.get()) webview::setStageWebViewFactory(nullptr);
    factory.reset();
    return;
  }
  factory = std::make_unique<HostStageWebViewFactory>(*host);
  // Needed on each install, as the assignment above destroyed the factory registered before.
  webview::setStageWebViewFactory(factory.get());
}

void pumpStageWebViews() { webkit::pumpWebViewEvents(); }

}  // namespace qz::host

#include "host/ios/IosStageWebView.h"

#include <cctype>
#include <cstring>
#include <ctime>
#include <optional>
#include <strings.h>
#include <vector>

#include "media/video/util/HostNameAscii.h"
#include "render/bitmap/BitmapDataCore.h"
#include "render/bitmap/BitmapSurface.h"
#include "render/bitmap/api/BitmapDataObject.h"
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

struct WebScheme {
  const char* name;
  int32_t kind;
};
constexpr WebScheme kWebSchemes[] = {{"http", 0}, {"https", 1}, {"file", 2}, {"data", 3}, {"javascript", 4},
                               {"about", 5}, {"tel", 6},   {"sms", 7},  {"app", 8},  {"app-storage", 9}};
constexpr int32_t kOtherScheme = 1000;
constexpr int32_t kUnsupportedProtocol = 3229;

bool schemeEqualsIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

int urlHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// RFC 3986's query characters: unreserved, sub-delims, ":", "@", "/" and "?".
bool urlQueryCharacter(unsigned char c) {
  return std::isalnum(c) || std::strchr("-._~!$&'()*+,;=:@/?", c) != nullptr;
}

std::string urlPercentDecoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = urlHexDigit(text[i + 1]);
      int lo = urlHexDigit(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += char(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// "/a/./b/../c" as "/a/c"; a trailing "/" goes.
std::string fileStandardisedPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

// A file URL of an absolute path, its bytes outside the path characters escaped.
std::string fileUrlOfPath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::strchr("-._~!$&'()*+,;=:@/", c)) {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::u16string utf8ToUtf16Units(const std::string& utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = utf8[i];
    uint32_t cp = c;
    int extra = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : 0;
    if (extra) cp = c & (0x3f >> extra);
    ++i;
    for (int k = 0; k < extra && i < utf8.size(); ++k, ++i) cp = (cp << 6) | (uint8_t(utf8[i]) & 0x3f);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += char16_t(0xd800 + (cp >> 10));
      out += char16_t(0xdc00 + (cp & 0x3ff));
    } else {
      out += char16_t(cp);
    }
  }
  return out;
}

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

std::unique_ptr<HostStageWebViewFactory>& installedFactory() {
  static std::unique_ptr<HostStageWebViewFactory> factory;
  return factory;
}

}  // namespace

int32_t classifyURL(const std::string& text) {
  if (text.empty()) return kOtherScheme;
  if (text[0] == '/') return 2;
  size_t colon = text.find(':');
  if (colon == std::string::npos || colon >= 32) return kOtherScheme;
  const std::string scheme = text.substr(0, colon);
  for (const WebScheme& s : kWebSchemes)
    if (schemeEqualsIgnoringCase(scheme, s.name)) return s.kind;
  return kOtherScheme;
}

bool isWellFormedURL(const std::string& text) {
  size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    unsigned char c = text[i];
    if (!(std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.')))) return false;
  }
  int hashes = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = text[i];
    if (c <= 0x20 || c >= 0x7f || std::strchr("<>\"{}|\\^`", c)) return false;
    if (c == '#' && ++hashes > 1) return false;
    if (c == '%' && (i + 2 >= text.size() || urlHexDigit(text[i + 1]) < 0 || urlHexDigit(text[i + 2]) < 0)) return false;
  }
  return true;
}

std::string escapeURLString(const std::string& text, const std::string& keep) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string scheme, rest = text;
  if (size_t sep = text.find("://"); sep != std::string::npos) {
    scheme = text.substr(0, sep + 3);
    rest = text.substr(sep + 3);
  }
  size_t tailAt = rest.find_first_of("/?#");
  std::string authority = tailAt == std::string::npos ? rest : rest.substr(0, tailAt);
  std::string tail;
  if (tailAt != std::string::npos) {
    for (unsigned char c : rest.substr(tailAt)) {
      if (urlQueryCharacter(c) || keep.find(char(c)) != std::string::npos) {
        tail += char(c);
      } else {
        tail += '%';
        tail += kHex[c >> 4];
        tail += kHex[c & 15];
      }
    }
  }
  std::string user, port, host = authority;
  if (size_t at = host.find('@'); at != std::string::npos) {
    user = host.substr(0, at + 1);
    host = host.substr(at + 1);
  }
  if (size_t colon = host.find(':'); colon != std::string::npos) {
    port = host.substr(colon);
    host = host.substr(0, colon);
  }
  if (!host.empty()) {
    if (std::optional<std::string> ascii = media::hostNameToAscii(utf8ToUtf16Units(host))) host = *ascii;
  }
  return scheme + user + host + port + tail;
}

IosStageWebView::IosStageWebView(webview::StageWebViewListener* listener, VmCore* core, const WebViewHost& host)
    : PlatformStageWebView(listener, core), host_(host) {}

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
  return out;
}

IosStageWebView::~IosStageWebView() {
  // The view first: it may still tell the controller of its stop.
  view_.reset();
  controller_.reset();
}

String* IosStageWebView::text(const std::string& s) {
  return core()->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(s.data()), int32_t(s.size()));
}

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

void IosStageWebView::updateFocusForTouch(bool inside) {
  if (focused && !inside) {
    dispatchFocusOut(1);
    focused = false;
  } else if (!focused && inside) {
    dispatchFocusIn(1);
    focused = true;
  }
}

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
  view_->goBack();
}

void IosStageWebView::historyForward() {
  if (closed) return;
  stop();
  loadFailed = false;
  controller_->resetRequestsFinishedCount();
  programNavigation = true;
  view_->goForward();
}

bool IosStageWebView::isHistoryBackEnabled() { return !closed && view_->canGoBack(); }
bool IosStageWebView::isHistoryForwardEnabled() { return !closed && view_->canGoForward(); }

String* IosStageWebView::location() {
  if (closed) return nullptr;
  const std::string last = controller_->lastRequestedURL().value_or("");
  if (stringLoad) return text(last);
  const std::string current = view_->url();
  if (!loadFailed && current.empty()) return text("about:blank");
  std::string answer;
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
  if (std::optional<std::string> loaded = controller_->getContentHTMLFromBaseURL(answer)) return text(*loaded);
  return text(answer);
}

String* IosStageWebView::title() {
  if (closed) return nullptr;
  if (loadFailed || view_->isLoading()) return text("");
  return text(view_->title());
}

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
    target = fileUrlOfPath(urlPercentDecoded(fileStandardisedPath(path)));
  } else if (kind == 4) {
    // The whole text, its "javascript:" a label, runs in the current page; nothing navigates.
    view_->evaluateScript(requested);
    programNavigation = false;
    return;
  } else if (isWellFormedURL(requested)) {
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

void IosStageWebView::loadStringWithBaseURL(const std::string& baseUrl, const std::string& value,
                                            const std::string& mimeType) {
  programNavigation = true;
  stringLoad = true;
  controller_->setLastRequestedURL(value);
  std::string base = baseUrl;
  if (base.empty()) {
    // A host of a reserved name no site can have, unique to the second.
    base = "http://stagewebview-" + std::to_string(int64_t(std::time(nullptr))) + "-loadstring.invalid/";
    controller_->addString(base, value, mimeType);
  }
  view_->loadData(value, mimeType, base);
}

void IosStageWebView::updateFrame() {
  webview::StageWebViewListener* l = listener();
  if (closed || !l || !l->stageDisplayContext() || !attached_) return;
  // The page is drawn off screen at the view port's size in stage pixels; the stage shows its pictures.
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

bool IosStageWebView::drawViewPortToBitmapData(BitmapDataObject* bitmap) {
  if (closed || !bitmap || !bitmap->core()) return false;
  bitmap::BitmapDataCore* core = bitmap->core();
  if (!core->ensureOwnPixels()) return false;
  bitmap::BitmapSurface* surface = core->surface();
  if (!surface || (surface->format() != bitmap::kFormatOpaque && surface->format() != bitmap::kFormatPremultiplied)) return false;
  if (!surface->lock(nullptr)) return false;
  const int32_t width = surface->width(), height = surface->height();
  const bool drawn = view_->snapshot(reinterpret_cast<uint32_t*>(surface->pixels()), width, height, surface->stride());
  if (drawn) core->markDirty(SRECT{0, width, 0, height});
  surface->unlock(!drawn);
  return drawn;
}

bool IosStageWebView::mediaPlaybackRequiresUserAction() { return !view_ || view_->mediaNeedsUserAction(); }

void installStageWebViewFactory(const WebViewHost* host) {
  std::unique_ptr<HostStageWebViewFactory>& factory = installedFactory();
  if (!host) {
    if (factory && webview::stageWebViewFactory() == factory.get()) webview::setStageWebViewFactory(nullptr);
    factory.reset();
    return;
  }
  factory = std::make_unique<HostStageWebViewFactory>(*host);
  webview::setStageWebViewFactory(factory.get());
}

void pumpStageWebViews() { webkit::pumpWebViewEvents(); }

}  // namespace qz::host

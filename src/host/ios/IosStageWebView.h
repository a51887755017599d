#pragma once
// The native side of one StageWebView: a system web view (the WebKit
// stand-in, drawn off screen at the view port's size) with its controller
// (StageWebViewController.h). It loads URLs and strings, keeps the history,
// answers location and title, draws the view port into a BitmapData, and
// turns the controller's reports into the StageWebView's events, each
// inside the host's entry sequence. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/webview/StageWebViewClasses.h"
#include "host/ios/StageWebViewController.h"
#include "host/ios/WebViewUrls.h"

namespace qz::host {

/// What the web views need of the host.
struct WebViewHost {
  /// Runs `work` inside the host entry sequence; not at all when the entry
  /// is refused.
  std::function<void(const std::function<void()>& work)> enter;
  /// Null: the logged panels.
  WebViewPanels* panels = nullptr;
};

class IosStageWebView final : public webview::PlatformStageWebView {
 public:
  /// Null when no web view can be made here.
  static IosStageWebView* create(VmCore* core, webview::StageWebViewListener* listener,
                                 bool mediaPlaybackRequiresUserAction, const WebViewHost& host);
  ~IosStageWebView() override;

  // webview::PlatformStageWebView
  void close() override;
  void stop() override;
  void reload() override;
  String* location() override;
  String* title() override;
  bool isHistoryBackEnabled() override;
  void historyBack() override;
  bool isHistoryForwardEnabled() override;
  void historyForward() override;
  void loadURL(String* url) override;
  void loadString(String* text, String* mimeType) override;
  void updateFrame() override;
  void attachToStage(ScriptObject* stage) override;
  void detachFromStage(ScriptObject* stage) override;
  bool drawViewPortToBitmapData(BitmapDataObject* bitmap) override;
  bool mediaPlaybackRequiresUserAction() override;

  // Called by the controller.
  bool dispatchLocationChanging(const std::string& url);
  void dispatchLocationChange();
  void reportLoadError(const std::string& text);
  void reportUnsupportedProtocol(const std::string& url);
  void dispatchComplete();
  void dispatchFocusIn(int32_t direction);
  void dispatchFocusOut(int32_t direction);
  void loadStringWithBaseURL(const std::string& baseUrl, const std::string& text, const std::string& mimeType);
  void updateFocusForTouch(bool inside);
  void scrollAboveKeyboard(double height) { keyboardHeight = height > 0 ? height : 0; }
  void restoreAfterKeyboard() { keyboardHeight = 0; }

  bool programNavigation = false;
  bool focused = false;
  double tapPointX = 0, tapPointY = 0;
  bool loadFailed = false;
  bool stringLoad = false;
  bool closed = false;
  double keyboardHeight = 0;

  /// The page as the stage's frames show it at `width` x `height` pixels
  /// (premultiplied ARGB): the last snapshot, taken again only when the
  /// page repainted or the size changed since. Null when none can be taken.
  const std::vector<uint32_t>* shownPicture(int32_t width, int32_t height);
  /// Over a stage, with a view port, not closed.
  bool shown();

  CTStageWebViewController* controller() const { return controller_.get(); }
  webkit::WebKitView* webView() const { return view_.get(); }
  bool attached() const { return attached_; }

 private:
  IosStageWebView(webview::StageWebViewListener* listener, VmCore* core, const WebViewHost& host);
  /// `report` inside the entry sequence, unless closed or refused.
  void enter(const std::function<void(webview::StageWebViewListener*)>& report);
  String* text(const std::string& s);
  /// Loads the text stored under `url` (a string's generated base URL); false when none is.
  bool loadStoredString(const std::string& url);

  WebViewHost host_;
  std::unique_ptr<CTStageWebViewController> controller_;
  std::unique_ptr<webkit::WebKitView> view_;
  bool attached_ = false;  ///< Shown over a stage.
  std::vector<uint32_t> picture_;
  int32_t pictureWidth_ = 0, pictureHeight_ = 0;
  uint64_t pictureRepaints_ = 0;  ///< The view's repaint count the picture was taken at.
};

/// A pointer press (phase 0), move (1) or release (2) at (`x`, `y`) in the
/// pixels `stageToView` maps twips to. A press over a shown web view's view
/// port goes to that view (the last made on top), which takes the focus and
/// the moves and the release that follow; a press elsewhere takes the focus
/// from the views that had it. True when a view took it: the stage hears
/// nothing of it, as of a touch on a native view over the stage.
bool pointerToStageWebViews(int32_t phase, double x, double y,
                            const std::function<SRECT(const SRECT&)>& stageToView);
/// A key (its HID usage and the text it types) for the shown web view that
/// has the focus; true when one took it.
bool keyToStageWebViews(bool down, int32_t hidUsage, const std::string& text);

/// Whether any web view shows over a stage.
bool stageWebViewsShown();
/// Draws every shown web view's picture over `pixels` (premultiplied ARGB,
/// `width` x `height`, rows of `width`): each view port, in stage pixels,
/// placed where `stageToView` maps it (twips to those pixels). Taking a
/// picture runs the web engine's due events. Whether any was drawn.
bool drawStageWebViews(uint32_t* pixels, int32_t width, int32_t height,
                       const std::function<SRECT(const SRECT&)>& stageToView);

/// The factory StageWebViews use: the host's web views over `host`, or none
/// (null: uninstalled). Web views are supported where the stand-in can make them.
void installStageWebViewFactory(const WebViewHost* host);
/// Runs the web views' due events; a tick of the host calls it.
void pumpStageWebViews();

}  // namespace qz::host

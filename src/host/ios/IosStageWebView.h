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
};

/// The factory StageWebViews use: the host's web views over `host`, or none
/// (null: uninstalled). Web views are supported where the stand-in can make them.
void installStageWebViewFactory(const WebViewHost* host);
/// Runs the web views' due events; a tick of the host calls it.
void pumpStageWebViews();

}  // namespace qz::host

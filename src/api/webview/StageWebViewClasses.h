#pragma once
// StageWebView's native side: the platform web view every StageWebView
// drives (`PlatformStageWebView`, made by the factory the host installs),
// the listener through which the platform reports back, and the script
// object that turns those reports into events.
//
// Until the host installs its factory no web view is supported and none is
// made; tests put a factory of their own in its place. Main thread only.

#include <cstdint>

#include "display/api/WebViewPlatform.h"
#include "display/events/EventDispatcherObject.h"
#include "display/events/NativeClass.h"
#include "memory/base/ScreenRecord.h"
#include "memory/gc/GC.h"
#include "vm/core/ScriptValue.h"

namespace qz {

class BitmapDataObject;
class DisplayContext;
class MainStage;
class Player;
class String;
class VmCore;

namespace webview {

class StageWebViewObject;

/// A native record's link to its StageWebView: the collector sees it and
/// it keeps nothing alive, so it reads null once the object has died.
class StageWebViewLink {
 public:
  /// `object` null: no link.
  StageWebViewLink(GC* gc, StageWebViewObject* object);
  StageWebViewLink(const StageWebViewLink&) = delete;
  StageWebViewLink& operator=(const StageWebViewLink&) = delete;
  StageWebViewObject* get() const;
  void clear() { cell_ = nullptr; }

 private:
  GCWeakRef* cell_ = nullptr;  ///< Kept by root_.
  CollectorRoot root_;
};

/// What the platform web view reports to. Every report but the last two is
/// dropped once the owner is disposed.
class StageWebViewListener : public gl::WebViewOwner {
 public:
  /// A cancelable "locationChanging"; true when a listener prevented it.
  virtual bool locationChanging(String* url) = 0;
  virtual void locationChange() = 0;
  /// An "error" event; code 0 stands for 3228.
  virtual void error(String* text, int32_t code) = 0;
  virtual void complete() = 0;
  /// Direction codes: 1 "none", 2 "top", 3 "bottom".
  virtual void focusIn(int32_t direction) = 0;
  virtual void focusOut(int32_t direction) = 0;
  virtual void webMessage(String* text) = 0;
  virtual StageWebViewObject* owner() = 0;
  /// The display context of the stage showing the view; null: on none.
  virtual DisplayContext* stageDisplayContext() = 0;

 protected:
  ~StageWebViewListener() = default;
};

/// The platform's web view. Owned by its StageWebView until `close`, which
/// ends (deletes) it.
class PlatformStageWebView : public gl::WebViewPlatform {
 public:
  /// `listener`: a StageWebView's (its `owner`), or null.
  PlatformStageWebView(StageWebViewListener* listener, VmCore* core);

  /// Drops the listener and deletes this object.
  virtual void close() = 0;
  virtual void stop() = 0;
  virtual void reload() = 0;
  /// Null once closed.
  virtual String* location() = 0;
  virtual String* title() = 0;
  virtual bool isHistoryBackEnabled() = 0;
  virtual void historyBack() = 0;
  virtual bool isHistoryForwardEnabled() = 0;
  virtual void historyForward() = 0;
  virtual void loadURL(String* url) = 0;
  virtual void loadString(String* text, String* mimeType) = 0;
  virtual void postMessage(String*) {}
  virtual void assignFocus(int32_t) {}
  /// Places the native view at the view port.
  virtual void updateFrame() = 0;
  /// `stage`: the stage's script object.
  virtual void attachToStage(ScriptObject* stage) = 0;
  virtual void detachFromStage(ScriptObject* stage) = 0;
  virtual void nativeFocusOut() {}
  /// True when drawn; the bitmap is unchanged otherwise.
  virtual bool drawViewPortToBitmapData(BitmapDataObject* bitmap) = 0;
  /// Draws at once and sends "webViewDrawComplete"; false: nothing is left to come.
  virtual bool drawViewPortAsyncBitmap(BitmapDataObject* bitmap) {
    completeDrawToBitmap(bitmap);
    return false;
  }
  virtual bool drawViewPortAsyncEncoded(ScriptValue options) {
    completeDrawEncoded(options);
    return false;
  }
  virtual void setMediaPlaybackRequiresUserAction(bool) {}
  virtual bool mediaPlaybackRequiresUserAction() = 0;

  /// Null once the listener was dropped or its StageWebView has died.
  StageWebViewListener* listener() const;
  gl::WebViewOwner* owner() const override { return listener(); }
  VmCore* core() const { return core_; }

 protected:
  void dropListener() { link_.clear(); }
  void applyViewPort(const SRECT&) override { updateFrame(); }
  bool drawInto(BitmapDataObject* bitmap) override { return drawViewPortToBitmapData(bitmap); }

 private:
  StageWebViewLink link_;
  VmCore* core_;
};

/// Where StageWebViews find their platform.
class StageWebViewFactory {
 public:
  virtual ~StageWebViewFactory() = default;
  /// The player's capability answer for web views.
  virtual bool isSupported() = 0;
  /// Null when no web view can be made.
  virtual PlatformStageWebView* create(VmCore* core, StageWebViewListener* listener,
                                       bool mediaPlaybackRequiresUserAction) = 0;
};

/// The factory in use; null: none installed (nothing supported).
StageWebViewFactory* stageWebViewFactory();
/// The host's factory, or a test's (null: none again). It outlives every
/// StageWebView.
void setStageWebViewFactory(StageWebViewFactory* factory);

class DisposeTimer;

class StageWebViewObject : public events::EventDispatcherObject, public StageWebViewListener {
 public:
  StageWebViewObject(DispatchTable* table, ScriptObject* delegate);
  ~StageWebViewObject() override;

  PlatformStageWebView* platform() const { return platform_; }
  void setPlatform(PlatformStageWebView* platform) { platform_ = platform; }
  bool disposed() const { return disposed_; }
  void setDisposed() { disposed_ = true; }
  Player* player() const { return player_; }
  void setPlayer(Player* player) { player_ = player; }
  /// The main stage the hidden sprite is on; null: none.
  MainStage* shownOn() const { return shownOn_; }
  void setShownOn(MainStage* stage) { shownOn_ = stage; }
  DisposeTimer* disposeTimer() const { return disposeTimer_; }
  void setDisposeTimer(DisposeTimer* timer) { disposeTimer_ = timer; }
  /// The deferred end of dispose: the view leaves the stage and closes.
  void finishDispose();
  /// Closes the platform view (its `close` ends it).
  void closePlatform();

  // StageWebViewListener
  bool locationChanging(String* url) override;
  void locationChange() override;
  void error(String* text, int32_t code) override;
  void complete() override;
  void focusIn(int32_t direction) override;
  void focusOut(int32_t direction) override;
  void webMessage(String* text) override;
  StageWebViewObject* owner() override { return this; }
  DisplayContext* stageDisplayContext() override;
  events::EventDispatcherObject* eventDispatcher() override { return this; }
  DisplayContext* displayContext() override { return stageDisplayContext(); }

 private:
  PlatformStageWebView* platform_ = nullptr;  ///< Owned until closed.
  DisposeTimer* disposeTimer_ = nullptr;      ///< The player's timer list owns it.
  Player* player_ = nullptr;
  MainStage* shownOn_ = nullptr;
  bool disposed_ = false;
};

using StageWebViewClass = events::NativeClass<StageWebViewObject>;

}  // namespace webview
}  // namespace qz

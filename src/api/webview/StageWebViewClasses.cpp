// StageWebView's natives and compiled bodies, its listener's events, the
// deferred end of dispose, and the hidden sprite's compiled handlers.
#include "api/webview/StageWebViewClasses.h"

#include <cmath>

#include "apilib/BitmapData.h"
#include "apilib/Event.h"
#include "apilib/FocusEvent.h"
#include "apilib/KeyboardEvent.h"
#include "apilib/NativeWindow.h"
#include "apilib/Rectangle.h"
#include "apilib/Stage.h"
#include "apilib/StageWebView.h"
#include "apilib/StageWebViewImpl.h"
#include "apilib_block.h"
#include "apilib_classes.h"
#include "display/api/DisplayObject.h"
#include "display/api/TimelineObjects.h"
#include "display/list/MainStage.h"
#include "player/Player.h"
#include "player/PlayerTimers.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "render/bitmap/api/BitmapDataObject.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/exec/AotBody.h"
#include "vm/names/Multiname.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"

namespace qz::webview {

// Script-side reads and calls on display objects, without a caller's frame
// (the dispose pass runs from the timer list). May run script.
ScriptValue scriptGet(ScriptObject* object, const char* name) {
  if (!object) return kUndefinedValue;
  return object->toplevel()->getPublicProperty(objectToValue(object), object->core()->internLatin1Chars(name));
}
ScriptValue scriptCall(ScriptObject* object, const char* name, std::initializer_list<ScriptValue> args) {
  VmCore* core = object->core();
  Toplevel* top = object->toplevel();
  ScriptValue self = objectToValue(object);
  Multiname m(core->publicNamespaceForCurrentApi(), core->internLatin1Chars(name));
  ScriptValue argv[8] = {self};
  int32_t argc = 0;
  for (ScriptValue a : args) argv[++argc] = a;
  return top->callProperty(self, &m, argc, argv, top->dispatchTableOf(self));
}
// The stage the sprite is on; null: none.
ScriptObject* stageOfSprite(ScriptObject* sprite) {
  ScriptValue stage = scriptGet(sprite, "stage");
  return isObjectValue(stage) ? valueObject(stage) : nullptr;
}

namespace {

StageWebViewFactory* gFactory = nullptr;

String* latin1(VmCore* vm, const char* text) { return vm->internLatin1Chars(text); }

// Below this API level media always waits for a user action.
constexpr int32_t kMediaChoiceLevel = 69;
// Code of this API level or older has the view port limited to the 16-bit twips range.
constexpr int32_t kBoundedViewPortLevel = 80;
constexpr int32_t kUnsetEdge = 0x7ffffff;
constexpr int32_t kLoadError = 3228;

}  // namespace

StageWebViewLink::StageWebViewLink(GC* gc, StageWebViewObject* object)
    : cell_(object && gc ? gc->weakRefFor(static_cast<ScriptObject*>(object)) : nullptr),
      root_(gc, &cell_, sizeof cell_) {}

StageWebViewObject* StageWebViewLink::get() const {
  return cell_ ? static_cast<StageWebViewObject*>(static_cast<ScriptObject*>(cell_->get())) : nullptr;
}

PlatformStageWebView::PlatformStageWebView(StageWebViewListener* listener, VmCore* core)
    : gl::WebViewPlatform(core, nullptr), link_(core ? core->gc() : nullptr, listener ? listener->owner() : nullptr),
      core_(core) {}

StageWebViewListener* PlatformStageWebView::listener() const { return link_.get(); }

StageWebViewFactory* stageWebViewFactory() { return gFactory; }
void setStageWebViewFactory(StageWebViewFactory* factory) { gFactory = factory; }

// The one-shot pass that finishes dispose. The object and the timer forget
// each other when either goes first.
class DisposeTimer final : public PlayerTimer {
 public:
  DisposeTimer(Player* player, SecurityContext* context, StageWebViewObject* object)
      : PlayerTimer(false, player, nullptr, context, 0), object_(player->collector(), object) {}
  ~DisposeTimer() override {
    if (StageWebViewObject* object = object_.get()) object->setDisposeTimer(nullptr);
  }
  void fire() override {
    StageWebViewObject* object = object_.get();
    object_.clear();
    cancel();
    if (!object) return;
    object->setDisposeTimer(nullptr);
    object->finishDispose();
  }
  void forget() { object_.clear(); }

 private:
  StageWebViewLink object_;
};

StageWebViewObject::StageWebViewObject(DispatchTable* table, ScriptObject* delegate)
    : EventDispatcherObject(table, delegate) {}

StageWebViewObject::~StageWebViewObject() {
  if (disposeTimer_) disposeTimer_->forget();
  // Collected with the content or without: the player may be gone, so only
  // the native view is taken off (the stage's list goes its own way).
  if (platform_ && shownOn_) platform_->detachFromStage(nullptr);
  closePlatform();
}

void StageWebViewObject::closePlatform() {
  PlatformStageWebView* platform = platform_;
  platform_ = nullptr;
  if (platform) platform->close();
}

void StageWebViewObject::finishDispose() {
  if (!platform_) return;
  abc_apilib::as::StageWebView self(this);
  abc_apilib::as::StageWebViewImpl impl = self._impl();
  if (ScriptObject* sprite = impl.raw()) {
    // Nothing thrown leaves the timer's pass.
    guardScript(core(), kTryFrameNative, [&] {
      if (ScriptObject* stage = stageOfSprite(sprite)) {
        platform_->detachFromStage(stage);
        scriptCall(stage, "removeChild", {objectToValue(sprite)});
      }
    }, [](ThrownValue*) {});
    impl._owner(nullptr);
  }
  shownOn_ = nullptr;
  self._impl(nullptr);
  closePlatform();
}

bool StageWebViewObject::locationChanging(String* url) {
  if (disposed_) return false;
  return dispatchLocationChangeEvent(latin1(core(), "locationChanging"), false, true, url);
}

void StageWebViewObject::locationChange() {
  if (disposed_ || !platform_) return;
  dispatchLocationChangeEvent(latin1(core(), "locationChange"), false, false, platform_->location());
}

void StageWebViewObject::error(String* text, int32_t code) {
  if (disposed_) return;
  dispatchErrorEvent(latin1(core(), "error"), false, false, text, code ? code : kLoadError);
}

void StageWebViewObject::complete() {
  if (disposed_) return;
  dispatchSimpleEvent(latin1(core(), "complete"), false, false);
}

namespace {
const char* directionName(int32_t code) { return code == 2 ? "top" : code == 3 ? "bottom" : "none"; }
}  // namespace

void StageWebViewObject::focusIn(int32_t direction) {
  if (disposed_) return;
  dispatchFocusChangeEvent(latin1(core(), "focusIn"), false, false, latin1(core(), directionName(direction)));
}

void StageWebViewObject::focusOut(int32_t direction) {
  if (disposed_) return;
  dispatchFocusChangeEvent(latin1(core(), "focusOut"), false, false, latin1(core(), directionName(direction)));
}

void StageWebViewObject::webMessage(String* text) {
  if (disposed_) return;
  dispatchTextEvent(latin1(core(), "webMessage"), false, false, text, nullptr);
}

DisplayContext* StageWebViewObject::stageDisplayContext() {
  return shownOn_ ? &shownOn_->displayContext() : nullptr;
}

}  // namespace qz::webview

namespace qz::abc_apilib {

using namespace as;
using webview::StageWebViewObject;

namespace {

// The usability guard: a view to drive that is not disposed.
webview::PlatformStageWebView* usable(StageWebViewObject* self, MethodEnv* env) {
  if (!self->platform() || self->disposed()) playerTop(env)->throwPlayerError(ErrorId::InvalidParameter);
  return self->platform();
}

void requireNonNull(const void* value, const char* name, MethodEnv* env) {
  if (!value) playerTop(env)->throwPlayerError(ErrorId::NullParameter, {env->core()->internLatin1Chars(name)});
}

String* latin1(MethodEnv* env, const char* text) { return env->core()->internLatin1Chars(text); }

ClassClosure* apiClass(MethodEnv* env, int32_t index) { return playerTop(env)->apiClasses()->get(uint32_t(index)); }

[[noreturn]] void invalid(MethodEnv* env) { playerTop(env)->throwPlayerError(ErrorId::InvalidParameter); }

// The view port's size in pixels.
int32_t portWidth(const SRECT& r) { return r.xmax - r.xmin; }
int32_t portHeight(const SRECT& r) { return r.ymax - r.ymin; }

// A bitmap of the view port's size, or exactly twice it both ways.
void requireDrawableSize(StageWebViewObject* self, BitmapDataObject* bitmap, MethodEnv* env) {
  const SRECT& port = self->platform()->viewPort();
  const int32_t w = bitmap->core() ? bitmap->core()->width() : 0, h = bitmap->core() ? bitmap->core()->height() : 0;
  const int32_t pw = portWidth(port), ph = portHeight(port);
  if (!((w == pw && h == ph) || (w == 2 * pw && h == 2 * ph))) invalid(env);
}

using webview::scriptCall;
using webview::stageOfSprite;

}  // namespace

// public function StageWebView(...args) {
//   if (!player.isRootPlayer) throw new IllegalOperationError(3731);
//   super(); init(args); }
void StageWebView_ctor(StageWebView self, ScriptObject* args_, MethodEnv* env) {
  AotBody cx(env);
  Player* player = PlayerVmCore::playerOf(env);
  if (!player || !player->isRootPlayer()) playerTop(env)->throwPlayerError(ErrorId::FeatureNotAvailableHere);
  cx.constructSuper(self);
  self.init(static_cast<ArrayObject*>(args_));
}

bool StageWebView_static_get_isSupported(webview::StageWebViewClass*, MethodEnv* env) {
  Player* player = PlayerVmCore::playerOf(env);
  if (!player || !player->isRootPlayer()) return false;
  webview::StageWebViewFactory* factory = webview::stageWebViewFactory();
  return factory && factory->isSupported();
}

void StageWebView_init(StageWebViewObject* self, ArrayObject* args_, MethodEnv* env) {
  AotBody cx(env);
  const uint32_t count = args_ ? args_->readLength() : 0;
  bool media = true;
  if (count == 1) {
    ScriptValue only = args_->getByIndex(0);
    if (isBooleanValue(only)) {
      media = true;
    } else if (isObjectValue(only)) {
      ScriptValue held = kUndefinedValue;
      if (valueObject(only)->getDynamicOwnProperty(stringToValue(latin1(env, "mediaPlaybackRequiresUserAction")),
                                                   &held))
        media = held != kFalseValue;
    } else {
      invalid(env);
    }
  } else if (count == 2) {
    ScriptValue first = args_->getByIndex(0), second = args_->getByIndex(1);
    if (!isBooleanValue(first) || !isBooleanValue(second)) invalid(env);
    media = second == kTrueValue;
  } else if (count > 2) {
    invalid(env);
  }
  Player* player = PlayerVmCore::playerOf(env);
  PlayerVmCore* vm = PlayerVmCore::of(env->core());
  if (vm && vm->apiVersion() < webview::kMediaChoiceLevel) media = true;
  StageWebView handle(self);
  handle._impl(StageWebViewImpl::make(cx));
  self->setPlayer(player);
  webview::StageWebViewFactory* factory = webview::stageWebViewFactory();
  webview::PlatformStageWebView* platform = factory ? factory->create(env->core(), self, media) : nullptr;
  if (!platform) {
    playerTop(env)->throwPlayerError(BuiltinClass::IllegalOperationError, ErrorId::MethodNotImplemented,
                                     {latin1(env, "StageWebView")});
  }
  self->setPlatform(platform);
}

void StageWebView_loadURL(StageWebViewObject* self, String* url_, MethodEnv* env) {
  requireNonNull(url_, "url", env);
  usable(self, env)->loadURL(url_);
}

void StageWebView_loadString(StageWebViewObject* self, String* text_, String* mimeType_, MethodEnv* env) {
  requireNonNull(text_, "text", env);
  requireNonNull(mimeType_, "mimeType", env);
  webview::PlatformStageWebView* platform = usable(self, env);
  if (mimeType_->equalsCString("javascript:postMessage")) {
    platform->postMessage(text_);
    return;
  }
  platform->loadString(text_, mimeType_);
}

void StageWebView_stop(StageWebViewObject* self, MethodEnv* env) { usable(self, env)->stop(); }
void StageWebView_reload(StageWebViewObject* self, MethodEnv* env) { usable(self, env)->reload(); }
void StageWebView_historyBack(StageWebViewObject* self, MethodEnv* env) { usable(self, env)->historyBack(); }
void StageWebView_historyForward(StageWebViewObject* self, MethodEnv* env) { usable(self, env)->historyForward(); }
bool StageWebView_get_isHistoryBackEnabled(StageWebViewObject* self, MethodEnv* env) {
  return usable(self, env)->isHistoryBackEnabled();
}
bool StageWebView_get_isHistoryForwardEnabled(StageWebViewObject* self, MethodEnv* env) {
  return usable(self, env)->isHistoryForwardEnabled();
}
String* StageWebView_get_location(StageWebViewObject* self, MethodEnv* env) { return usable(self, env)->location(); }
String* StageWebView_get_title(StageWebViewObject* self, MethodEnv* env) { return usable(self, env)->title(); }

ScriptObject* StageWebView_get_viewPort(StageWebViewObject* self, MethodEnv* env) {
  const SRECT port = usable(self, env)->viewPort();
  if (port.xmin == 0 && port.xmax == 0 && port.ymin == 0 && port.ymax == 0) return nullptr;
  AotBody cx(env);
  return Rectangle::make(cx, port.xmin, port.ymin, portWidth(port), portHeight(port)).raw();
}

void StageWebView_set_viewPort(StageWebViewObject* self, ScriptObject* rect_, MethodEnv* env) {
  webview::PlatformStageWebView* platform = usable(self, env);
  SRECT port{0, 0, 0, 0};
  if (rect_) {
    Rectangle rect(rect_);
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    if (std::isnan(x) || std::isnan(y) || std::isnan(w) || std::isnan(h)) invalid(env);
    if (std::isinf(x) || std::isinf(y) || std::isinf(w) || std::isinf(h)) invalid(env);
    if (env->core()->currentApiVersion() <= webview::kBoundedViewPortLevel &&
        (x < -8192 || x > 8191 || y < -8192 || y > 8191 || w >= 8192 || h >= 8192)) {
      playerTop(env)->throwPlayerError(BuiltinClass::ArgumentError, ErrorId::IndexOutOfBounds);
    }
    // Ties to even, as the rounding mode of the machine does.
    const double rx = std::nearbyint(x), ry = std::nearbyint(y), rw = std::nearbyint(w), rh = std::nearbyint(h);
    // Out of the 32-bit range is no view port either.
    if (std::fabs(rx) > 2e9 || std::fabs(ry) > 2e9 || std::fabs(rw) > 2e9 || std::fabs(rh) > 2e9 ||
        std::fabs(rx + rw) > 2e9 || std::fabs(ry + rh) > 2e9)
      invalid(env);
    port.xmin = int32_t(rx);
    port.xmax = int32_t(rx + rw);
    port.ymin = int32_t(ry);
    port.ymax = int32_t(ry + rh);
    if (port.xmin == webview::kUnsetEdge || rw < 0 || rh < 0) invalid(env);
  }
  const SRECT& now = platform->viewPort();
  if (now.xmin == port.xmin && now.xmax == port.xmax && now.ymin == port.ymin && now.ymax == port.ymax) return;
  platform->setViewPort(port);
}

::qz::DisplayObject* StageWebView_get_stage(StageWebViewObject* self, MethodEnv* env) {
  usable(self, env);
  return static_cast<::qz::DisplayObject*>(stageOfSprite(StageWebView(self)._impl().raw()));
}

// public function set stage(value:Stage):void {
//   if (_currentNativeWindow) { _currentNativeWindow.removeEventListener(Event.CLOSE, onWindowClosed);
//     _currentNativeWindow = null; }
//   if (value && value.nativeWindow) { value.nativeWindow.addEventListener(Event.CLOSE, onWindowClosed, false, 0,
//     true); _currentNativeWindow = value.nativeWindow; }
//   _stage = value; }
void StageWebView_set_stage(StageWebView self, Stage value_, MethodEnv* env) {
  AotBody cx(env);
  if (self._currentNativeWindow().raw()) {
    cx.call(self._currentNativeWindow(), "removeEventListener"_name, "close"_str, cx.get(self, "onWindowClosed"_name));
    self._currentNativeWindow(nullptr);
  }
  if (value_.raw()) {
    ScriptValue window = cx.get(value_, "nativeWindow"_name);
    if (isObjectValue(window)) {
      cx.call(window, "addEventListener"_name, "close"_str, cx.get(self, "onWindowClosed"_name), false, 0, true);
      self._currentNativeWindow(NativeWindow(valueObject(window)));
    }
  }
  self._stage(value_);
}

void StageWebView_set__stage(StageWebViewObject* self, ::qz::DisplayObject* value_, MethodEnv* env) {
  webview::PlatformStageWebView* platform = usable(self, env);
  StageWebView handle(self);
  StageWebViewImpl impl = handle._impl();
  ScriptObject* sprite = impl.raw();
  ScriptObject* current = stageOfSprite(sprite);
  if (current == static_cast<ScriptObject*>(value_)) return;
  if (current) {
    platform->detachFromStage(current);
    scriptCall(current, "removeChild", {objectToValue(sprite)});
    self->setShownOn(nullptr);
    if (!value_) {
      impl._owner(nullptr);
      return;
    }
  } else {
    if (!value_) return;
    impl._owner(handle);
  }
  scriptCall(static_cast<ScriptObject*>(value_), "addChild", {objectToValue(sprite)});
  self->setShownOn(mainStageOf(self->player(), value_->node()));
  platform->attachToStage(value_);
}

// public function dispose():void {
//   if (_currentNativeWindow) { _currentNativeWindow.removeEventListener(Event.CLOSE, onWindowClosed);
//     _currentNativeWindow = null; }
//   _dispose(); }
void StageWebView_dispose(StageWebView self, MethodEnv* env) {
  AotBody cx(env);
  if (self._currentNativeWindow().raw()) {
    cx.call(self._currentNativeWindow(), "removeEventListener"_name, "close"_str, cx.get(self, "onWindowClosed"_name));
    self._currentNativeWindow(nullptr);
  }
  self._dispose();
}

void StageWebView__dispose(StageWebViewObject* self, MethodEnv* env) {
  usable(self, env);
  self->setDisposed();
  Player* player = self->player();
  if (!player) return;
  auto timer = std::make_unique<webview::DisposeTimer>(player, playerTop(env)->callerSecurityContext(), self);
  self->setDisposeTimer(timer.get());
  player->intervalTimers().addTimer(std::move(timer));
}

// public function onWindowClosed(event:Event):void {
//   var window:NativeWindow = event.target as NativeWindow;
//   if (window && window.stage == stage) { try { stage = null; } catch (e:*) {} }
//   if (_currentNativeWindow) { _currentNativeWindow.removeEventListener(Event.CLOSE, onWindowClosed);
//     _currentNativeWindow = null; } }
void StageWebView_onWindowClosed(StageWebView self, Event event_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue target = cx.get(event_, "target"_name);
  ClassClosure* windowClass = apiClass(env, kClass_NativeWindow);
  if (isObjectValue(target) && windowClass &&
      valueObject(target)->traits()->isSubtypeOf(windowClass->instanceTraits())) {
    cx.tryCatch([&] {
      if (cx.get(target, "stage"_name) == cx.get(self, "stage"_name)) cx.set(self, "stage"_name, kNullObjectValue);
    }, catchAs(kAnyType, [](ScriptValue) {}));
  }
  if (self._currentNativeWindow().raw()) {
    cx.call(self._currentNativeWindow(), "removeEventListener"_name, "close"_str, cx.get(self, "onWindowClosed"_name));
    self._currentNativeWindow(nullptr);
  }
}

void StageWebView_assignFocus(StageWebViewObject* self, String* direction_, MethodEnv* env) {
  webview::PlatformStageWebView* platform = usable(self, env);
  requireNonNull(direction_, "direction", env);
  const SRECT& port = platform->viewPort();
  if (!stageOfSprite(StageWebView(self)._impl().raw()) || port.xmin == port.xmax || port.ymin == port.ymax) return;
  int32_t code = 0;
  if (direction_->equalsCString("bottom")) {
    code = 3;
  } else if (direction_->equalsCString("top")) {
    code = 2;
  } else if (direction_->equalsCString("none")) {
    code = 1;
  } else {
    invalid(env);
  }
  platform->assignFocus(code);
}

void StageWebView_drawViewPortToBitmapData(StageWebViewObject* self, BitmapDataObject* bitmap_, MethodEnv* env) {
  requireNonNull(bitmap_, "bitmap", env);
  webview::PlatformStageWebView* platform = usable(self, env);
  requireDrawableSize(self, bitmap_, env);
  platform->drawViewPortToBitmapData(bitmap_);
}

void StageWebView_drawViewPortAsync(StageWebViewObject* self, ScriptValue target_, MethodEnv* env) {
  if (isNullOrUndefined(target_)) requireNonNull(nullptr, "target", env);
  StageWebView handle(self);
  if (!isNullOrUndefined(handle._drawTarget())) invalid(env);
  webview::PlatformStageWebView* platform = usable(self, env);
  auto isA = [&](int32_t index) {
    ClassClosure* cls = apiClass(env, index);
    return isObjectValue(target_) && cls && valueObject(target_)->traits()->isSubtypeOf(cls->instanceTraits());
  };
  bool pending = false;
  if (isA(kClass_BitmapData)) {
    auto* bitmap = static_cast<BitmapDataObject*>(valueObject(target_));
    requireDrawableSize(self, bitmap, env);
    pending = platform->drawViewPortAsyncBitmap(bitmap);
  } else if (isA(kClass_PNGEncoderOptions) || isA(kClass_JPEGEncoderOptions)) {
    pending = platform->drawViewPortAsyncEncoded(target_);
  } else {
    invalid(env);
  }
  // A platform that draws later keeps the target until it has.
  if (pending && self->platform()) handle._drawTarget(target_);
}

bool StageWebView_get_mediaPlaybackRequiresUserAction(StageWebViewObject* self, MethodEnv* env) {
  return usable(self, env)->mediaPlaybackRequiresUserAction();
}
void StageWebView_set_mediaPlaybackRequiresUserAction(StageWebViewObject* self, bool value_, MethodEnv* env) {
  usable(self, env)->setMediaPlaybackRequiresUserAction(value_);
}

void StageWebView_postMessage(StageWebViewObject*, String*, MethodEnv* env) { invalid(env); }

// public function StageWebViewImpl() {
//   super(); focusRect = false; tabIndex = -1; tabEnabled = true;
//   addEventListener(FocusEvent.KEY_FOCUS_CHANGE, onKeyFocusChange);
//   addEventListener(FocusEvent.FOCUS_OUT, onFocusOut);
//   addEventListener(KeyboardEvent.KEY_DOWN, onKeyDown, false, int.MAX_VALUE);
//   addEventListener(KeyboardEvent.KEY_UP, onKeyUp, false, int.MAX_VALUE); }
void StageWebViewImpl_ctor(StageWebViewImpl self, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self);
  cx.set(self, "focusRect"_name, false);
  cx.set(self, "tabIndex"_name, -1);
  cx.set(self, "tabEnabled"_name, true);
  cx.call(self, "addEventListener"_name, "keyFocusChange"_str, cx.get(self, "onKeyFocusChange"_name), false, 0,
          false);
  cx.call(self, "addEventListener"_name, "focusOut"_str, cx.get(self, "onFocusOut"_name), false, 0, false);
  cx.call(self, "addEventListener"_name, "keyDown"_str, cx.get(self, "onKeyDown"_name), false, 2147483647, false);
  cx.call(self, "addEventListener"_name, "keyUp"_str, cx.get(self, "onKeyUp"_name), false, 2147483647, false);
}

namespace {
// The keys the stage hears even while the web view has the focus: BACK, MENU and SEARCH.
bool passedOnKey(AotBody& cx, KeyboardEvent event) {
  const double code = cx.toNumber(cx.get(event, "keyCode"_name));
  return code == 16777238.0 || code == 16777234.0 || code == 16777247.0;
}
}  // namespace

// public function onKeyDown(event:KeyboardEvent):void {
//   if (keyCode is BACK, MENU or SEARCH) {
//     if (stage) { var passed:Boolean = stage.dispatchEvent(event); event.stopImmediatePropagation();
//       if (!passed) event.preventDefault(); }
//     else { event.stopImmediatePropagation(); event.preventDefault(); } } }
void StageWebViewImpl_onKeyDown(StageWebViewImpl self, KeyboardEvent event_, MethodEnv* env) {
  AotBody cx(env);
  if (!passedOnKey(cx, event_)) return;
  ScriptValue stage = cx.get(self, "stage"_name);
  if (isObjectValue(stage)) {
    const bool passed = aotValueToBoolean(cx.call(stage, "dispatchEvent"_name, event_));
    cx.call(event_, "stopImmediatePropagation"_name);
    if (!passed) cx.call(event_, "preventDefault"_name);
  } else {
    cx.call(event_, "stopImmediatePropagation"_name);
    cx.call(event_, "preventDefault"_name);
  }
}

// public function onKeyUp(event:KeyboardEvent):void {
//   if (keyCode is BACK, MENU or SEARCH) { if (stage) stage.dispatchEvent(event); event.stopImmediatePropagation(); } }
void StageWebViewImpl_onKeyUp(StageWebViewImpl self, KeyboardEvent event_, MethodEnv* env) {
  AotBody cx(env);
  if (!passedOnKey(cx, event_)) return;
  ScriptValue stage = cx.get(self, "stage"_name);
  if (isObjectValue(stage)) cx.call(stage, "dispatchEvent"_name, event_);
  cx.call(event_, "stopImmediatePropagation"_name);
}

// public function onFocusOut(event:FocusEvent):void {
//   if (event.relatedObject && contains(event.relatedObject)) { if (stage) stage.focus = this; }
//   else onNativeFocusOut(); }
void StageWebViewImpl_onFocusOut(StageWebViewImpl self, FocusEvent event_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue related = cx.get(event_, "relatedObject"_name);
  if (isObjectValue(related) && aotValueToBoolean(cx.call(self, "contains"_name, related))) {
    ScriptValue stage = cx.get(self, "stage"_name);
    if (isObjectValue(stage)) cx.set(stage, "focus"_name, self);
    return;
  }
  self.onNativeFocusOut();
}

// public function onKeyFocusChange(event:FocusEvent):void { event.preventDefault(); }
void StageWebViewImpl_onKeyFocusChange(StageWebViewImpl, FocusEvent event_, MethodEnv* env) {
  AotBody cx(env);
  cx.call(event_, "preventDefault"_name);
}

void StageWebViewImpl_onNativeFocusOut(::qz::DisplayObject* self, MethodEnv*) {
  StageWebView owner = StageWebViewImpl(self)._owner();
  if (!owner.raw()) return;
  if (webview::PlatformStageWebView* platform = static_cast<StageWebViewObject*>(owner.raw())->platform())
    platform->nativeFocusOut();
}

}  // namespace qz::abc_apilib

#include "host/ios/AppController.h"
#if QZ_HAVE_DIAGNOSTICS
#include "diagnostics/telemetry/PlayerTelemetry.h"
#endif

#include "services/extensions/ExtensionRegistry.h"

#include <signal.h>

#include <optional>

#include "host/ios/DirectStageDisplay.h"
#include "host/ios/GlContexts.h"
#include "host/ios/MicrophoneHost.h"
#include "media/microphone/MicrophoneDevice.h"
#include "host/ios/GpuStageDisplay.h"
#include "render/driver/VideoSurface.h"
#include "render/gl/GlGpuDisplayContext.h"
#include "host/ios/Host3DDevices.h"
#include "gpu3d/Device3D.h"
#include "host/ios/PlayerConfiguration.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <vector>

#include "services/application/ApplicationClasses.h"
#include "services/clipboard/PlatformClipboard.h"
#include "services/windows/WindowClasses.h"
#include "display/events/ImeBridge.h"
#include "host/ios/api/SensorClasses.h"
#include "net/loader/LoaderStreams.h"
#include "services/windows/MenuClasses.h"
#include "display/text/EditStringTable.h"
#include "display/text/RuntimeResources.h"
#include "display/render/NodeGeometry.h"
#include "display/text/TextFieldInput.h"
#include "media/sound/IosAudioOutput.h"
#include "media/sound/MixerPlayerHooks.h"
#include "media/sound/legacy/LegacySound.h"
#include "media/video/decode/H264CodecWrapper.h"
#include "media/video/decode/VideoDecoder.h"
#include "media/video/netstream/LegacyNetStream.h"
#include "media/video/netstream/NetStreamObject.h"
#include "net/http/PlatformUrlStream.h"
#include "net/http/PlayerNetworking.h"
#include "net/loading/LegacyMovieLoads.h"
#include "net/socket/LegacyXmlSocket.h"
#include "net/rtmp/NetConnectionCore.h"
#include "player/legacy/LegacyArrayClass.h"
#include "player/legacy/LegacyDate.h"
#include "player/legacy/LegacyExternalInterface.h"
#include "player/legacy/LegacyStringClass.h"
#include "player/legacy/LegacyStyleSheet.h"
#include "player/legacy/LegacyTextFormat.h"
#include "player/legacy/LegacyXml.h"
#include "player/legacy/LegacyRuntime.h"
#include "platform/audiotoolbox/AudioQueue.h"
#include "platform/sdl2/SdlWindow.h"
#include "host/ios/LanguageTags.h"
#include "host/ios/IosStageWebView.h"
#include "host/ios/StageTextControl.h"
#include "host/ios/StageTextHosting.h"
#include "apilib_classes.h"
#include "player/PlayerToplevel.h"
#include "render/bitmap/api/BitmapDataObject.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/CallFrame.h"
#include "vm/core/ValueConversions.h"
#include "vm/names/Multiname.h"
#include "vm/object/ClassClosure.h"
#include "vm/runtime/TryFrame.h"
#include "host/ios/TextEditController.h"
#include "text/fields/TextFieldCore.h"
#include "player/PlayerCapabilities.h"
#include <unistd.h>
#include "host/ios/AppDescriptor.h"
#include "host/ios/SensorEventSources.h"
#include "host/ios/CleanupRegistry.h"
#include "host/ios/AudioOutput.h"
#include "host/ios/StreamOutputFactory.h"
#include "host/ios/DelegateOrientations.h"
#include "host/ios/DeviceServices.h"
#include "host/ios/ExitSignals.h"
#include "host/ios/FileDialogHost.h"
#include "host/ios/HostGpuGate.h"
#include "host/ios/WorkerRunLoop.h"
#include "memory/platform/VmPlatform.h"
#include "security/AppUrls.h"
#include "vm/builtins/math/Random.h"
#include "vm/isolate/Aggregate.h"
#include "host/ios/GlContexts.h"
#include "host/ios/MicrophoneHost.h"
#include "media/microphone/MicrophoneDevice.h"
#include "host/ios/LaunchImage.h"
#include "host/ios/NativeWindow.h"
#include "host/ios/PlatformView.h"
#include "host/ios/PlayerConfiguration.h"
#include "host/ios/PlatformServices.h"
#include "host/ios/RootContent.h"
#include "host/ios/SettingsFolders.h"
#include "storage/api/FileReferenceObject.h"
#include "net/local/LocalConnectionNatives.h"
#include "storage/api/LegacyFileReference.h"
#include "storage/filesystem/PlayerFileSystems.h"
#include "storage/sharedobject/LocalSharedObject.h"
#include "host/ios/StandaloneViewController.h"
#include "host/ios/SwfVersionGate.h"
#include "host/ios/WorkerContent.h"
#include "memory/base/TextEncoding.h"
#include "memory/gc/GC.h"
#include "memory/heap/EnterFrame.h"
#include "memory/heap/FixedMalloc.h"
#include "memory/heap/Locks.h"
#include "memory/heap/PageHeap.h"
#include "memory/heap/PlayerGlobals.h"
#include "diagnostics/debugger/PlayerDebugger.h"
#include "player/PlayerSettingsStore.h"
#include "player/Player.h"
#include "player/PlayerScriptScope.h"
#include "player/PlayerVmCore.h"
#include "player/platform/HeadlessPlatform.h"
#include "player/platform/PlatformFactory.h"
#include "player/workers/WorkerHost.h"
#include "text/fonts/engine/EngineContext.h"
#include "display/api/DisplayObject.h"
#include "display/api/StageServices.h"
#include "display/events/GameInput.h"
#include "display/events/StageInput.h"
#include "display/list/DisplayNode.h"
#include "display/list/MainStage.h"
#include "display/swf/PlayerSwfLink.h"
#include "render/driver/DisplayContext.h"

namespace qz {

using host::PermissionManager;

// The display context's gesture record: its kind by the event type's name,
// its point in twips; every step but the first continues the gesture.
events::GestureRecord displayGestureRecord(const host::GestureRecord& g) {
  events::GestureRecord r;
  for (uint8_t k = 0; k <= uint8_t(events::GestureKind::DirectionalTap); ++k) {
    if (g.type == events::gestureTypeName(events::GestureKind(k))) r.kind = events::GestureKind(k);
  }
  r.continuing = !(g.phase & (events::GestureRecord::kBegin | events::GestureRecord::kAll));
  r.phase = g.phase;
  r.x = int32_t(std::clamp<int64_t>(int64_t(g.x) * 20, INT32_MIN, INT32_MAX));
  r.y = int32_t(std::clamp<int64_t>(int64_t(g.y) * 20, INT32_MIN, INT32_MAX));
  r.transform = g.transform;
  r.scaleX = g.scaleX;
  r.scaleY = g.scaleY;
  r.offsetX = g.offsetX;
  r.offsetY = g.offsetY;
  r.rotation = g.rotation;
  r.velocity = g.velocity;
  return r;
}

namespace {

// The desktop's pixels are the device screen's points.
constexpr double kScreenScale = 1.0;

// The stage's view: its frames go to the host's surface, and its input
// method is the host's. In mode 4 the CPU's screen also feeds the direct
// display, which composes and presents each frame on the GPU. Full screen
// is the platform view's, once the window attached one: its request goes
// up the responder chain to the root view controller, whose notice of the
// change reaches the display context before the request returns.
class SurfaceStageView final : public BufferStageView {
 public:
  SurfaceStageView(PresentBuffer buffer, std::function<void()> ended, host::DirectStageDisplay* direct,
                   std::function<host::IosPlatformView*()> platformView,
                   std::function<host::GpuStageDisplay*()> gpu = nullptr)
      : BufferStageView(buffer),
        buffer_(buffer),
        ended_(std::move(ended)),
        direct_(direct),
        platformView_(std::move(platformView)),
        gpu_(std::move(gpu)) {}
  void endComposition(int32_t) override { ended_(); }
  // The soft keyboard is the platform view's editor's, once the window attached the view.
  bool softKeyboardAvailable() override {
    host::IosPlatformView* view = platformView_();
    return view && view->textEditor();
  }
  bool showSoftKeyboard(bool show) override {
    host::IosPlatformView* view = platformView_();
    return view && view->textEditor() && view->textEditor()->requestSoftKeyboard(show);
  }
  bool isFullScreen() override {
    host::IosPlatformView* view = platformView_();
    return view && view->isFullScreen();
  }
  // Whether the view is in the state asked for (a change asked for during
  // a turn comes once the turn ends, with its own notice).
  bool setFullScreen(bool on, bool interactive) override {
    host::IosPlatformView* view = platformView_();
    if (!view) return !on;
    view->setFullScreen(on, interactive);
    return view->isFullScreen() == on;
  }
  // Orientation is the platform view's too: a turn content asks for goes
  // to the root view controller, which turns the window.
  bool turns() override { return platformView_() != nullptr; }
  std::string orientation() override {
    host::IosPlatformView* view = platformView_();
    return view ? view->orientation() : std::string();
  }
  void setOrientation(const std::string& name) override {
    if (host::IosPlatformView* view = platformView_()) view->setOrientation(name);
  }
  void setAspectRatio(const std::string& name) override {
    if (host::IosPlatformView* view = platformView_()) view->setAspectRatio(name);
  }
  std::string deviceOrientation() override {
    host::IosPlatformView* view = platformView_();
    return view ? view->deviceOrientation() : std::string();
  }
  bool autoOrients() override {
    host::IosPlatformView* view = platformView_();
    return view && view->autoOrients();
  }
  void setAutoOrients(bool value) override {
    if (host::IosPlatformView* view = platformView_()) view->setAutoOrients(value);
  }
  std::vector<std::string> supportedOrientations() override {
    host::IosPlatformView* view = platformView_();
    return view ? view->supportedOrientations() : std::vector<std::string>();
  }
  /// The host's surface was resized: the next frame rebuilds over it.
  void resized(PresentBuffer buffer) {
    buffer_ = buffer;
    setBuffer(buffer);
    // The direct screen presents into the host's buffer too, which the
    // resize made anew.
    if (directScreen_) directScreen_->setPresentBuffer(buffer);
  }
  // Mode 3 draws without a screen surface: a stage video's surface is the
  // GPU display's, whose planes its frames compose beneath the display list.
  std::unique_ptr<VideoSurface> createVideoSurface() override {
    host::GpuStageDisplay* gpu = gpu_ ? gpu_() : nullptr;
    return gpu && gpu->drawing() ? gpu->createVideoSurface() : nullptr;
  }
  // Mode 3's renderer places the stage in the drawable itself.
  bool rendersDisplayList() override {
    host::GpuStageDisplay* gpu = gpu_ ? gpu_() : nullptr;
    return gpu && gpu->drawing();
  }
  std::unique_ptr<DisplaySurface> createSurface(DisplayContext* context, int32_t type, int32_t mode, SurfaceSize size,
                                                SurfaceSize fullSize) override {
    // A surface made here replaces the last (the display context owns them).
    directScreen_ = nullptr;
    if (type != 0 || !direct_ || !direct_->drawing())
      return BufferStageView::createSurface(context, type, mode, size, fullSize);
    auto screen = std::make_unique<host::DirectScreenSurface>(context, size, buffer_, direct_);
    directScreen_ = screen.get();
    return screen;
  }

 private:
  PresentBuffer buffer_;
  std::function<void()> ended_;
  host::DirectStageDisplay* direct_;  ///< Not owned; null outside mode 4.
  host::DirectScreenSurface* directScreen_ = nullptr;  ///< The last screen made for `direct_` (the context's).
  std::function<host::IosPlatformView*()> platformView_;  ///< Null until the window attached one.
  std::function<host::GpuStageDisplay*()> gpu_;  ///< Mode 3's display (null outside mode 3).
};

// A text field's own rectangle (twips) on the stage, through the matrices of its node and its ancestors.
SRECT fieldStageBounds(const TextFieldCore& field) {
  SRECT b = field.bounds;
  if (!field.node) return b;
  const FixedMatrix m = concatenatedMatrix(field.node);
  SPOINT corners[4] = {{b.xmin, b.ymin}, {b.xmax, b.ymin}, {b.xmin, b.ymax}, {b.xmax, b.ymax}};
  SRECT out{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
  for (SPOINT& c : corners) {
    FixedMatrix::transformPoint(m, c, c);
    out = SRECT{std::min(out.xmin, c.x), std::max(out.xmax, c.x), std::min(out.ymin, c.y), std::max(out.ymax, c.y)};
  }
  return out;
}

// The UTF-16 offset of the code point `n` of `units` (its end when beyond).
int32_t unitOffset(const char16_t* units, int32_t count, int32_t n) {
  int32_t i = 0;
  for (; i < count && n > 0; --n) i += (units[i] >= 0xD800 && units[i] < 0xDC00 && i + 1 < count) ? 2 : 1;
  return i;
}

}  // namespace

// Input runs listeners: it enters the runtime as every host callback does.
template <class F>
void enteredForInput(Player* player, F&& work) {
  if (!player) return;
  runEntered([&] {
    GCEnterScope enter(player->collector());
    work();
  });
}

// ---- Clock ---------------------------------------------------------------------------------------

namespace {
constexpr int64_t kUnitsPerMs = 600;
}  // namespace

void HostClock::advance(double ms) {
  if (ms > 0) virtualUnits_.fetch_add(std::llround(ms * double(kUnitsPerMs)));
}

void HostClock::makeVirtual() {
  if (virtual_) return;
  virtualUnits_.store(nowMillis() * kUnitsPerMs);
  virtual_ = true;
}

int64_t HostClock::nowMillis() const {
  if (virtual_) return virtualUnits_.load() / kUnitsPerMs;
  if (realStart_ < 0) realStart_ = host::monotonicMillis64();
  return host::monotonicMillis64() - realStart_;
}

int32_t HostClock::playerMillis() const {
  // Wraps as the platform's 31-bit tick count does; the player joins the
  // readings into a rising time, so frames and timers go on past 24.8 days.
  return int32_t(nowMillis() & INT32_MAX);
}

uint64_t HostClock::wallMillis() const {
  // A fixed start keeps headless records the same from run to run.
  constexpr uint64_t kVirtualEpoch = 1767225600000ull;  // 2026-01-01T00:00:00Z
  if (virtual_) return kVirtualEpoch + uint64_t(nowMillis());
  return uint64_t(host::wallClockMillis());
}

// ---- The platform player, the root movie's link and the stage ------------------------------------

class HostPlayer final : public Player {
 public:
  HostPlayer(PlayerGlobals* globals, GC* gc, AppController* app) : Player(globals, gc, nullptr), app_(app) {}
  static Player* construct(void* storage, PlayerGlobals* globals, GC* gc, void* host) {
    return new (storage) HostPlayer(globals, gc, static_cast<AppController*>(host));
  }
  int32_t currentTime() override { return app_->clock().playerMillis(); }
  void deleteSelf() override {
    this->~HostPlayer();
    FixedMalloc::instance()->free(this);
  }
  // The display link drives every tick; no timer of the player's own runs.
  bool startHostPlayTimer(int32_t) override { return true; }
  void stopHostPlayTimer() override {}
  bool platformActive() override { return app_->isActive(); }
  bool mayRunInBackground() override { return app_->keepsRunningInBackground(); }
  // The statistics requests 1 and 2 write the frame statistics line.
  void reportStatistics(int kind) override {
    if (kind == 1 || kind == 2) logFrameStatistics();
  }
  void traceOutput(const char* line) override { app_->log(line ? line : ""); }

 private:
  AppController* app_;
};

// The platform player's answers: URLs open in another application (none
// headless), host commands change what they may of the stage, and
// System.setClipboard writes the text every general clipboard reads (the
// desktop's in a window).
class HostPlatform final : public HeadlessPlatform {
 public:
  explicit HostPlatform(AppController* app) : HeadlessPlatform([app](const std::string& l) { app->log(l); }), app_(app) {}
  // Recorded as headless; in a window the desktop's URL opener takes web
  // addresses and the bundle's own files (the platform call hands the URL
  // over as one argument, never through a shell). A file URL is content's
  // path: only one that stays inside the bundle, links resolved, is opened.
  void navigateHost(const HostNavigation& action) override {
    HeadlessPlatform::navigateHost(action);
    std::string url = action.url;
    if (const std::string resolved = host::urlToOpen(url, ""); host::isFileUrl(resolved)) {
      const Player* player = app_->player();
      url = host::bundleFileUrl(resolved, player ? player->applicationFolders().bundle : "");
      if (url.empty()) return app_->log("no file of the application is " + loggedUrl(action.url) + ": not opened");
    }
    if (!host::openUrl(url, "", app_->apiVersion(), app_->urlOpener()))
      app_->log("no application here opens " + loggedUrl(action.url));
  }
  void hostCommand(const std::string& command, const std::string& argument) override {
    host::handleHostCommand(command, argument, &app_->hostCommandEffects());
  }
  // Console messages are known by their symbolic names on this device.
  std::string localizedText(int32_t id) override { return stringForLocalizedId(id); }
  void setClipboardText(const std::string& text) override {
    HeadlessPlatform::setClipboardText(text);
    clipboard::systemTextClipboard()->setText(text);
  }
  // The window's pointer follows Mouse.hide and Mouse.show.
  void setCursorVisible(bool visible) override {
    HeadlessPlatform::setCursorVisible(visible);
    sdl::Window::showCursor(visible);
  }
  // The desktop's pointer stands over the view, headless too (where the
  // shapes are only recorded), so content sees one device either way.
  bool supportsCursor() override { return true; }
  void setPointerCursor(int32_t cursor) override {
    HeadlessPlatform::setPointerCursor(cursor);
    using Shape = sdl::Window::CursorShape;
    static constexpr Shape kShapes[] = {Shape::Default, Shape::Arrow, Shape::Hand, Shape::Hand, Shape::IBeam};
    sdl::Window::setCursorShape(cursor >= 0 && cursor < 5 ? kShapes[cursor] : Shape::Default);
  }
  void errorAlert(const std::string& title, const std::string& message, bool fatal) override {
    app_->errorWithTitle(title, message, fatal);
  }
  // Remote notifications: the device's three styles; a subscription naming
  // a style outside them registers nothing.
  std::vector<std::string> remoteNotificationStyles() override { return host::supportedNotificationStyles(); }
  void subscribeRemoteNotifications(const std::vector<std::string>& styles) override {
    int32_t types = host::notificationTypeBits(&styles);
    if (types >= 0) app_->registerNotificationTypes(types);
  }
  void unsubscribeRemoteNotifications() override { app_->registerNotificationTypes(0); }

  int32_t permissionStatus(int32_t kind) override {
    host::PermissionManager* permissions = host::PermissionManager::instance();
    return permissions ? permissions->permissionStatus(kind) : host::kPermissionUnknown;
  }
  int32_t requestPermission(int32_t kind) override {
    host::PermissionManager* permissions = host::PermissionManager::instance();
    return permissions ? permissions->requestNow(kind) : host::kPermissionUnknown;
  }
  // The offscreen context in the main context's share group, with its
  // render target bound; null when it cannot be had.
  void* createGraphicsContext() override {
    host::GlContexts* gl = app_->glContexts();
    if (!gl || !gl->createOffscreen()) {
      if (gl && !gl->lastError().empty()) app_->log(gl->lastError());
      return nullptr;
    }
    return gl;
  }
  void releaseGraphicsContext() override {
    if (host::GlContexts* gl = app_->glContexts()) gl->releaseOffscreen();
  }
  // The descriptor's depthAndStencil counts in the direct render mode only.
  bool descriptorDepthAndStencil(bool* value) override {
    const host::AppDescriptor& d = app_->descriptor();
    const std::optional<bool> depth = d.depthAndStencil();
    if (d.renderMode() != "direct" || !depth) return false;
    *value = *depth;
    return true;
  }
  // Stage3D contexts in the direct mode: OpenGL ES devices over the main context.
  Stage3DDevice* create3DDevice(DisplayContext*, int32_t renderMode, int32_t profile, bool*, int32_t) override {
    std::string why;
    std::unique_ptr<gpu3d::Device3D> device =
        host::create3DDevice(app_->glContexts(), renderMode, profile, app_->apiVersion(), why, app_->directDisplay(),
                             app_->options().threadedSubmission3D);
    if (!device) app_->log(why);
    return device.release();
  }
  // NOTE: the offscreen context stays current until it is released.
  // Byte code in the root content: the user hears of it once per process.
  void uncompiledScript() override {
    host::showUncompiledCodeAlert([this](const std::string& line) { app_->log(line); });
  }
  // This machine, with the device screen the window stands for.
  PlatformCapabilities deviceCapabilities(int32_t swfVersion) override {
    const std::string languages = preferredLanguages();
    host::DeviceInfo device = host::DeviceInfo::current(app_->surface().width(), app_->surface().height());
    device.screenScale = kScreenScale;
    device.contentScale = app_->stageViewScale();
    const host::DeviceCapabilities c = host::collectDeviceCapabilities(swfVersion, device, languages);
    PlatformCapabilities out;
    out.manufacturer = c.manufacturer;
    out.screenResolutionX = c.screenResolutionX;
    out.screenResolutionY = c.screenResolutionY;
    out.screenColor = c.screenColor;
    out.pixelAspectRatio = c.pixelAspectRatio;
    out.os = c.os;
    out.cpuArchitecture = c.cpuArchitecture;
    out.cpuAddressSize = c.cpuAddressSize;
    out.language = c.language;
    out.hasIme = c.hasIme;
    out.supports32BitProcesses = c.supports32BitProcesses;
    out.supports64BitProcesses = c.supports64BitProcesses;
    out.screenDpi = c.screenDpi;
    out.preferredLanguages = languages;
    return out;
  }

 private:
  AppController* app_;
};

// The stage view as the platform view sees it: the host's surface, whose
// orientation and full-screen questions go up the responder chain to the
// root view controller.
class HostStageView final : public host::StageView, public host::Responder {
 public:
  explicit HostStageView(const StageSurface* surface) : surface_(surface) {}
  bool isFullScreen() const override { return Responder::isFullScreen(); }
  void setFullScreen(bool on) override { Responder::setFullScreen(on); }
  int32_t orientation() const override { return Responder::orientation(); }
  int32_t pendingOrientation() const override { return Responder::pendingOrientation(); }
  void setOrientation(int32_t o) override { Responder::setOrientation(o); }
  void setAspectRatio(int32_t ratio) override { Responder::setAspectRatio(ratio); }
  bool autoOrients() const override { return Responder::autoOrients(); }
  void setAutoOrients(bool value) override { Responder::setAutoOrients(value); }
  double contentWidth() const override { return surface_->width(); }
  double contentHeight() const override { return surface_->height(); }
  void setNeedsDisplay() override {}
  void setDisplayTarget(host::DisplayTarget*) override {}
  void endEditing() override {}

 private:
  const StageSurface* surface_;
};

// What the root view controller does on this device: a screen that never
// turns (so only content asks for turns), a window whose full-screen state
// stands for the hidden status bar, the stage's events inside the host
// entry, and the run loop's next turn on the main queue.
class HostControllerHost final : public host::StandaloneControllerHost {
 public:
  explicit HostControllerHost(AppController* app) : app_(app) {}
  // NOTE: the controller takes the path of systems before 8, where it turns
  // the status bar itself: from 8 on a content-asked turn hides the status
  // bar until the system's own turn that follows shows it again, and on
  // this screen no system turn follows, so the stage would stay full screen.
  double systemVersion() const override { return 7.0; }
  int32_t apiVersion() const override { return app_->player() ? app_->apiVersion() : 0; }
  bool hasDisplayContext() const override { return app_->player() && app_->mainStage(); }
  bool hasDefaultOrientation() const override { return app_->descriptor().hasDefaultOrientation(); }
  std::string machine() const override { return host::DeviceInfo::current(0, 0).machine; }
  int32_t deviceOrientation() const override { return app_->deviceOrientation(); }
  // As a device does, the first notice comes soon after they are asked
  // for; later ones as the user turns the device (AppController::turnDevice).
  void beginDeviceOrientationNotifications(bool on) override {
    if (!on) return;
    AppController* app = app_;
    app->mainQueue().post([app] {
      if (host::StandaloneViewController* controller = app->rootController()) controller->deviceDidRotate();
    });
  }
  bool statusBarHidden() const override { return statusBarHidden_; }
  void setStatusBarHidden(bool hidden) override { statusBarHidden_ = hidden; }
  // The stage view's turn is the interface's.
  void updateOrientation(int32_t o) override { app_->interfaceWillRotateToOrientation(o); }
  void post(const char* notification) override { app_->postNotification(notification); }
  bool dispatchOrientationChanging(int32_t before, int32_t after) override {
    bool prevented = false;
    enteredForInput(app_->player(), [&] {
      PlayerScriptScope scope(app_->player());
      prevented = app_->mainStage()->displayContext().dispatchOrientationChanging(before, after);
    });
    return prevented;
  }
  void dispatchOrientationChange(int32_t before, int32_t after) override {
    enteredForInput(app_->player(), [&] {
      PlayerScriptScope scope(app_->player());
      (void)app_->mainStage()->displayContext().dispatchOrientationChange(before, after);
    });
  }
  void fullScreenChanged(bool on) override {
    DisplayContext& context = app_->mainStage()->displayContext();
    // Heard once: a state the display context records already needs no notice.
    if (context.isFullScreen() == on) return;
    const host::IosPlatformView* view = app_->platformView();
    const bool interactive = on && view && view->isFullScreenInteractive();
    enteredForInput(app_->player(), [&] {
      PlayerScriptScope scope(app_->player());
      context.onFullScreenChanged(on, interactive);
    });
  }
  // A turn's new bounds: the window turns when its long side lies across
  // the orientation turned to (a landscape stage in a portrait window). A
  // window that already lies so stays, and the controller turns from its
  // real size next time.
  void viewGeometryChanged(const host::ViewRect& bounds, const host::Affine2D&) override {
    host::StandaloneViewController* controller = app_->rootController();
    if (!controller) return;
    const int32_t w = int32_t(std::lround(bounds.width)), h = int32_t(std::lround(bounds.height));
    const int32_t o = controller->pendingOrientation();
    const bool landscape = o == 3 || o == 4;
    if ((o >= 1 && o <= 4) && w != h && (w > h) == landscape) app_->viewBoundsChanged(w, h);
    const StageSurface& surface = app_->surface();
    controller->setViewBounds(host::ViewRect{bounds.x, bounds.y, double(surface.width()), double(surface.height())});
  }
  // The stage takes the container's size: after a turn the stage hears
  // "resize" here, in its new orientation, before the turn's change event.
  void layout(bool renderNow) override {
    (void)renderNow;  // the next tick renders either way
    if (MainStage* stage = app_->mainStage()) {
      const StageSurface& surface = app_->surface();
      enteredForInput(app_->player(), [&] {
        PlayerScriptScope scope(app_->player());
        stage->layout(surface.width(), surface.height(), stage->layoutFlags());
      });
    }
    invalidateStage();
  }
  void invalidateStage() override {
    if (MainStage* stage = app_->mainStage()) stage->invalidateAll();
  }
  bool pressBegan(const host::KeyPress& press) override { return app_->deliverKey(press, true); }
  void pressEnded(const host::KeyPress& press) override { (void)app_->deliverKey(press, false); }
  void runOnNextTurn(std::function<void()> fn) override { app_->mainQueue().post(std::move(fn)); }
  int32_t orientationAtLaunchEnd() override {
    const host::LaunchImageController* launch = app_->launchController();
    const int64_t o = launch ? launch->orientation() : 0;
    return o >= 1 && o <= 4 ? int32_t(o) : 1;
  }

 private:
  AppController* app_;
  bool statusBarHidden_ = false;
};

// What the application object of script asks of this device.
class HostApplicationServices final : public host::ApplicationServices {
 public:
  explicit HostApplicationServices(AppController* app) : app_(app) {}
  uint32_t secondsSinceLastUserInput() override { return app_->secondsSinceLastUserInput(); }
  void requestExit(int32_t code) override { app_->requestExit(code); }
  void applySystemIdleMode(const std::string& mode) override {
    // The screen of this device never dims on its own.
    app_->log("system idle mode: " + mode);
  }
  std::string applicationPath() override { return app_->options().bundle; }

 private:
  AppController* app_;
};

// The device's window as the host shows it: the stage view's surface, the
// key window once shown. Its display state is the desktop window's while one
// shows the stage (`request` set), else a virtual one's.
class HostScreenWindow final : public host::ScreenWindow {
 public:
  HostScreenWindow(const StageSurface* surface, const std::function<void(int32_t)>* request)
      : surface_(surface), request_(request) {}
  void requestDisplayState(int32_t state) override {
    if (*request_) {
      (*request_)(state);
    } else {
      ScreenWindow::requestDisplayState(state);
    }
  }
  bool isKeyWindow() const override { return key_; }
  void makeKeyAndVisible() override { key_ = true; }
  int32_t width() const override { return surface_->width(); }
  int32_t height() const override { return surface_->height(); }
  void setFrame(int32_t, int32_t) override {}
  bool isStageView() const override { return true; }

 private:
  const StageSurface* surface_;
  const std::function<void(int32_t)>* request_;
  bool key_ = false;
};

// The root player's platform factory: the first window script makes is the
// device's window the host bound at launch.
class HostPlatformFactory final : public PlatformFactory {
 public:
  explicit HostPlatformFactory(AppController* app) : app_(app) {}
  NativeWindow* createNativeWindow(PlatformInterface*, WindowDisplay*, NativeWindow*) override {
    host::IosPlatformWindow* window = app_->mainWindow();
    return window && !window->scriptObject() ? window : nullptr;
  }
  StageServices* createStageServices(void* stageObject, Toplevel*) override {
    return StageServices::makeMain(static_cast<DisplayObject*>(stageObject)).release();
  }
  // The Stage class's: the device turns (its keys in the window, a replay's
  // turn lines headless), so the stage does while its view turns.
  StageServices* createToplevelStageServices(Toplevel*) override { return StageServices::makeMain(nullptr).release(); }

 private:
  AppController* app_;
};

// ---- Controller ----------------------------------------------------------------------------------

// ---- Menus ---------------------------------------------------------------------------------------

// The host's menus: the one shown is kept (a root of the player's collector and a count: a root alone gives
// none, and an object of none is freed at a reap) until a choice or a cancel.
class AppController::HostMenus final : public menus::MenuPresenter {
 public:
  HostMenus(AppController& app, GC* gc) : app_(app), root_(gc, &shown_, sizeof shown_) {}
  ~HostMenus() { drop(); }

  void showMenu(events::EventDispatcherObject* menu, double stageX, double stageY) override {
    drop();
    shown_ = menu;
    retainCountedRef(&shown_);
    std::string line = "menu at " + std::to_string(int(stageX)) + "," + std::to_string(int(stageY)) + ":";
    describe(menu, line);
    app_.log(line);
  }
  events::EventDispatcherObject* shown() const { return shown_; }
  void drop() {
    if (shown_) releaseCountedRef(&shown_);
  }
  /// The shown menu with its count, which the caller gives back; none is shown from now on.
  uintptr_t take() {
    uintptr_t word = reinterpret_cast<uintptr_t>(shown_);
    shown_ = nullptr;
    return word;
  }

 private:
  static void describe(events::EventDispatcherObject* menu, std::string& line) {
    uint32_t n = menus::itemCount(menu);
    std::vector<menus::ItemView> entries = menus::clipboardEntries(menu);
    if (n == 0 && entries.empty()) line += " (empty)";
    for (uint32_t i = 0; i < n + entries.size(); ++i) {
      menus::ItemView v = i < n ? menus::viewOf(menus::itemAt(menu, i)) : entries[i - n];
      line += (i ? ", " : " ") + std::to_string(i + 1) + " " + (v.separator ? std::string("-") : v.label);
      if (v.checked) line += " (checked)";
      if (!v.enabled && !v.separator) line += " (disabled)";
      if (v.submenu) line += " >";
    }
  }

  AppController& app_;
  events::EventDispatcherObject* shown_ = nullptr;
  CollectorRoot root_;
};

namespace {

// The runtime's own resources ship beside the host program, in "resources".
std::string runtimeResourceFolder() {
  char path[4096];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  std::string exe(path, size_t(n));
  size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash) + "/resources";
}

}  // namespace

bool AppController::menuShown() const { return menus_ && menus_->shown(); }

bool AppController::chooseMenuItem(const std::vector<int32_t>& path) {
  if (!menus_ || !menus_->shown()) return false;
  events::EventDispatcherObject* menu = menus_->shown();
  // Counted until the choice is over: its listeners may show another menu.
  uintptr_t held = menus_->take();
  struct Held {
    uintptr_t& word;
    ~Held() { releaseCountedRef(&word); }
  } giveBack{held};
  if (path.empty()) return false;
  bool chosen = false;
  enteredForInput(player_, [&] {
    // Past the items come a clipboard menu's edit entries.
    uint32_t items = menus::itemCount(menu);
    if (path.size() == 1 && path[0] > int32_t(items)) {
      chosen = menus::chooseClipboardEntry(menu, uint32_t(path[0]) - items - 1);
      return;
    }
    events::EventDispatcherObject* item = nullptr;
    for (size_t i = 0; i < path.size() && menu; ++i) {
      item = path[i] >= 1 ? menus::itemAt(menu, uint32_t(path[i] - 1)) : nullptr;
      menu = i + 1 < path.size() && item ? menus::viewOf(item).submenu : nullptr;
      if (!item || (i + 1 < path.size() && !menu)) {
        item = nullptr;
        break;
      }
    }
    chosen = item && menus::selectMenuItem(item);
  });
  if (!chosen) log("menu: nothing chosen");
  return chosen;
}

namespace {
// The controllers alive (their exit sequences not yet run): the last to end
// runs the host's cleanup registry.
std::vector<AppController*>& liveControllers() {
  static auto* live = new std::vector<AppController*>();
  return *live;
}
}  // namespace

// NOTE: no process-exit hook ends a controller still alive: a hook
// registered at the first construction runs after every static made later
// is gone (the display tree's list registry among them), and the teardown
// would read freed memory. The host ends through its exit sequence: main
// returning, the content's exit, or a signal routed to it.
AppController::AppController(const HostOptions& options, bool virtualClock, LogFn log)
    : options_(options),
      clock_(virtualClock),
      log_(std::move(log)),
      interfaceOrientation_([this](const char* name) { postNotification(name); },
                            [this](std::function<void()> fn) { mainQueue_.post(std::move(fn)); }),
      descriptor_(std::make_unique<host::AppDescriptor>()),
      workers_(std::make_unique<host::HostWorkerHost>()),
      gpuGate_(std::make_unique<host::HostGpuGate>(*this)) {
  // The font engine's process-wide context (its cached fonts, fallback lists
  // and the record of its built-in font) goes with the host's clean-up,
  // before the globals and the heap, when the last controller ends.
  if (liveControllers().empty())
    host::HostCleanupRegistry::add(std::make_unique<host::FunctionCleanup>(&destroyFontEngineContext));
  liveControllers().push_back(this);
}

AppController::~AppController() { willTerminate(); }

void AppController::registerNotificationTypes(int32_t types) {
  notificationTypes_ = types;
  log("notifications registered: types " + std::to_string(types));
}

void AppController::log(const std::string& line) const {
  if (log_) {
    log_(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

bool AppController::launch() {
  auto fail = [&](const std::string& why) {
    lastError_ = why;
    log("the root content did not start: " + why);
    return false;
  };
  // Random draws repeat from run to run headless, and in a window when a seed is given.
  if (clock_.isVirtual() || options_.seedGiven) {
    setRandomRunSeed(options_.seed, true);
    ownsRunSeed_ = true;
  }
  useVirtualTime();
  launchTime_ = clock_.wallMillis();
  // A bundle folder carries the descriptor; a lone SWF file runs on its defaults
  // under the newest namespace.
  const bool folder = isBundleFolder(options_.bundle);
  std::string appRoot = options_.bundle, name = kRootSwfName;
  int32_t namespaceApi = host::kInitialApiVersion;
  if (folder) {
    std::string why;
    if (!descriptor_->load(options_.bundle, &why)) log(why + "; the keys after it take their defaults");
    host::AppDescriptor::Device device;
    device.machine = host::DeviceInfo::current(0, 0).machine;
    device.longSide = std::max(options_.width, options_.height);
    descriptor_->setDevice(device);
    // The root content is the file the descriptor names inside the bundle.
    std::string content = descriptor_->initialWindowContent();
    if (content.rfind("http://", 0) == 0 || content.rfind("https://", 0) == 0) {
      return fail("the descriptor names web content (" + content + "), which the host does not load");
    }
    name = content.substr(content.find_last_of('/') == std::string::npos ? 0 : content.find_last_of('/') + 1);
    if (name.empty() || name == "." || name == "..") return fail("the descriptor names no root content file");
    namespaceApi = host::descriptorApiVersion(descriptor_->namespaceURI());
  } else {
    size_t slash = options_.bundle.rfind('/');
    appRoot = slash == std::string::npos ? "." : options_.bundle.substr(0, slash);
    name = options_.bundle.substr(slash == std::string::npos ? 0 : slash + 1);
  }
  // The stage view draws at the screen's scale only where the descriptor asks for it.
  geometry_ = host::StageGeometry(qz::stageViewScale(
      isHighResSupported(folder, descriptor_->displayMode(), descriptor_->displayModeExcludedDevices(), kScreenScale,
                         host::DeviceInfo::current(0, 0).machine),
      kScreenScale));
  {
    // The launch screen is the window's first root view controller.
    host::LaunchServices services;
    services.keyWindowBounds = [this] { return host::ViewRect{0, 0, double(surface_.width()), double(surface_.height())}; };
    launch_ = std::make_unique<host::LaunchImageController>(folder ? descriptor_.get() : nullptr, std::move(services));
    launch_->loadView();
    launch_->viewDidLoad();
  }
  std::vector<uint8_t> image;
  std::string error, shortNote, rootPath;
  // A root HTML page plays in the movie that shows it in a web view.
  if (!readRootContent(options_.bundle, image, error, name,
                       options_.width > 0 ? options_.width : kHtmlRootStageWidth,
                       options_.height > 0 ? options_.height : kHtmlRootStageHeight, &shortNote, &rootPath))
    return fail(error);
  if (!shortNote.empty()) log(shortNote);
  {
    // The root SWF is "app:/" and its name in the bundle folder (or the file given).
    host::SwfVersionGate gate;
    gate.maxSwfMajorVersion = descriptor_->maxSWFMajorVersion();
    if (!gate.check("app:/" + name, namespaceApi, appRoot)) {
      return fail("error 3311: the root SWF (version " + std::to_string(host::appSwfVersion("app:/" + name, appRoot)) +
                  ") is newer than this runtime accepts (" + std::to_string(gate.maxSwfMajorVersion) + ")");
    }
    apiVersion_ = gate.apiVersion;
  }
  {
    // Defaults that cannot be read are left out: the run goes on without them.
    std::string root = dataRoot(options_.dataDir, kApplicationId), why;
    if (!root.empty() && !defaults_.load(root + "/defaults", &why)) log(why + "; the defaults are not used");
  }
  try {
    host::initTimeBase();
    if (!PageHeap::instance()) {
      initMemorySystemGlobals();
      SpinLockGuard guard(memorySystemSpinLock());
      const PageHeapConfig config = applicationPageHeapConfig();
      if (config.hardLimit != PageHeapConfig::kNoHardLimit || config.softLimit != 0) {
        log("the page heap's limits: hard " +
            (config.hardLimit == PageHeapConfig::kNoHardLimit ? std::string("none")
                                                               : std::to_string(config.hardLimit) + " pages") +
            ", soft " + (config.softLimit == 0 ? std::string("none") : std::to_string(config.softLimit) + " pages"));
      }
      // A heap that cannot even take its initial pages is out of memory before
      // there is a frame to unwind to.
      if (config.hardLimit < config.initialSize) {
        outOfMemory_ = true;
        requestExit(kOutOfMemoryExit);
        log("out of memory: the page heap's hard limit of " + std::to_string(config.hardLimit) +
            " pages (QZGC_HEAP_LIMIT) is below its initial " + std::to_string(config.initialSize) +
            " pages; the run ends with " + std::to_string(kOutOfMemoryExit));
        return false;
      }
      PageHeap::create(config);
      ownsHeap_ = true;
    }
    entry_ = std::make_unique<HeapEntry>();
    if (!entry_->entered()) return fail("the memory system is unavailable");
    // Workers the content starts run under this host.
    installWorkerHost(workers_.get());
    globals_ = std::make_unique<PlayerGlobals>();
    globals_->ownsPlayerCollectors = true;
    globals_->isDebugger = options_.debugger;
    if (options_.debugger) installRemoteDebugger();
    settingsFolders_ = std::make_unique<host::SettingsFolders>(appRoot, dataRoot(options_.dataDir, kApplicationId));
    globals_->fileSystem = settingsFolders_.get();
    // Loader.load of a URL reads through the platform URL streams; "app:/" is the bundle folder.
    {
      const std::string root = dataRoot(options_.dataDir, kApplicationId);
      net::installLoaderUrlStreams(appRoot, root.empty() ? std::string() : root + "/Local Store");
    }
    // The asset caches stay with the user's own data, not in a shared folder.
    if (const std::string root = dataRoot(options_.dataDir, kApplicationId); !root.empty()) {
      globals_->cacheFolder = root + "/Caches";
      // Shared objects: the application's in its storage folder ("Local
      // Store", as "app-storage:" URLs), other content's under "Documents".
      globals_->applicationId = descriptor_->appID();
      globals_->storageBase = root + "/Documents";
      globals_->dataRoot = root;
    }
    PlayerFactory factory{sizeof(HostPlayer), &HostPlayer::construct};
    player_ = PlayerHost::createPlayer(globals_.get(), nullptr, this, factory);
    if (!player_) return fail("the player could not be created");
#if QZ_HAVE_DIAGNOSTICS
    // Telemetry, when the bundle's configuration names a receiver.
    telemetry_ = tlm::PlayerTelemetry::startFromFolder(*player_, appRoot);
#endif
    // The player's two file-system instances, under the same data root; the
    // descriptor's content names the shared-object folder a link may keep.
    {
      storage::FileSystemConfig files = storage::FileSystemConfig::defaults(kApplicationId);
      if (!globals_->dataRoot.empty()) files.dataRoot = globals_->dataRoot;
      files.initialWindowContent = descriptor_->initialWindowContent();
      (void)storage::PlayerFileSystems::attach(player_, files);
    }
    // "app:" URLs name files of the bundle, "app-storage:" ones files under the data root.
    {
      std::error_code error;
      const std::filesystem::path bundle = std::filesystem::absolute(appRoot, error);
      player_->setApplicationFolders(error ? appRoot : bundle.lexically_normal().string(),
                                     dataRoot(options_.dataDir, kApplicationId));
      // The network road reads "app:" and "app-storage:" files where the player's folders say.
      net::LocalUrlRoots::instance().resolve = [folders = player_->applicationFolders()](const std::string& url,
                                                                                    std::string* path) {
        return appUrlToPath(folders, url.c_str(), path);
      };
    }
    // The file dialogs: the answers given ahead, then (in a window with a terminal) a prompt there.
    {
      const bool prompt = !clock_.isVirtual() && isatty(STDIN_FILENO) == 1;
      fileDialogs_ = std::make_unique<host::FileDialogHost>(prompt ? &std::cin : nullptr, prompt ? &std::cerr : nullptr,
                                                            [this](const std::string& line) { log(line); });
      for (const auto& [save, path] : options_.dialogAnswers) fileDialogs_->give(host::commandLineAnswer(save, path));
      if (storage::FileReferenceManager* files = storage::FileReferenceManager::ensure(player_))
        files->setDialogs(fileDialogs_.get());
    }
    // Policy files and the tick's network services, before any content loads.
    net::attachPlayerNetworking(*player_);
    playerMadeTime_ = clock_.wallMillis();
    if (options_.debugger) {
      // Debugger mode: a port means listening for it, a host connecting to it.
      PlayerSettingsStore& settings = player_->settingsStore();
      settings.setInt("debuggerPort", options_.debugPort);
      settings.setBool("debuggerListenForConnection", options_.debugPort != -1);
      if (!options_.debugHost.empty()) {
        settings.setValue("debuggerMachine", SettingValue::ofText(options_.debugHost));
        settings.setBool("debuggerLocalhost", false);
        settings.setBool("debuggerDontShow", false);
      } else {
        settings.setBool("debuggerDontShow", true);
      }
    }
    player_->setPlatform(std::make_unique<HostPlatform>(this));
    player_->setPlatformFactory(std::make_unique<HostPlatformFactory>(this));
    // The descriptor chooses the base of relative URLs before any content runs.
    player_->setResolveUrlAgainstRoot(descriptor_->resolveURLAgainstRootSWF());
    menus_ = std::make_unique<HostMenus>(*this, player_->collector());
    setRuntimeResources(runtimeResourceFolder(), splitLanguages(preferredLanguages()));
    player_->setMenuPresenter(menus_.get());
    // The player's GL context, for the engine the descriptor's render mode
    // asks for; a machine without one runs on the CPU engine all the same.
    gl_ = std::make_unique<host::GlContexts>();
    int32_t engine = gl_->createMain(host::PlayerConfiguration::renderingEngineType(descriptor_->renderMode()));
    log("rendering engine " + std::to_string(engine) +
        (gl_->mainApi() ? " over OpenGL ES " + std::to_string(gl_->mainApi()) : std::string(" without OpenGL ES")));
    // NOTE: nothing here draws with the context, and each GL user makes it
    // current for its own stretch of work (MainContextScope): it is not
    // left current between them.
    host::GlContexts::yieldCurrent();

    link_ = std::make_unique<PlayerSwfLink>(player_);
    // The runtime's VM core exists from the launch on, whether the root has
    // scripts or not: its timeline's objects are script objects.
    enteredForInput(player_, [&] { player_->ensureVmCore(); });
    if (!player_->vmCore()) return fail("the runtime's VM core could not be made");
    // The stage keeps reading the root SWF's bytes while it plays.
    rootImage_ = std::move(image);
    SRECT frame{};
    {
      RootMovie header(link_.get());
      if (rootImage_.size() > size_t(INT32_MAX) || !header.openImage(rootImage_.data(), int32_t(rootImage_.size()))) {
        return fail("'" + rootPath + "' has a damaged SWF header");
      }
      frame = header.frameRect();
    }
    int32_t w = options_.width, h = options_.height;
    if (w == 0 || h == 0) {
      const SRECT& r = frame;
      int64_t cw = (int64_t(r.xmax) - r.xmin) / 20, ch = (int64_t(r.ymax) - r.ymin) / 20;
      if (cw < 1 || ch < 1 || cw > 16384 || ch > 16384) return fail("the root SWF's stage size is out of range");
      w = int32_t(cw);
      h = int32_t(ch);
    }
    surface_.resize(w, h);
    geometry_.setContentSize(host::ViewSize{double(w), double(h)});
    geometry_.setBounds(host::ViewSize{double(w), double(h)});
    gestures_ = std::make_unique<host::GestureTracker>(float(h), [this](const host::GestureRecord& g) {
      if (sink_) enteredForInput(player_, [&] { sink_->handleGesture(displayGestureRecord(g)); });
    });
    // Rendering mode 4: the CPU's frames are composed on the GPU with what
    // lies beneath them; without a context the CPU composes them alone.
    if (engine == 4) {
      std::string why;
      directDisplay_ = host::DirectStageDisplay::open(gl_.get(), &surface_, 1, why);
      if (directDisplay_) {
        directDisplay_->onFailure = [this](const std::string& line) { log(line); };
        directDisplay_->onNotice = [this](const std::string& line) { log(line); };
        log("rendering mode 4: the stage is composed and presented on the GPU");
      } else {
        log(why);
      }
    }
    stage_ = std::make_unique<MainStage>(
        player_->collector(), link_.get(),
        std::make_unique<SurfaceStageView>(PresentBuffer{surface_.pixels(), w, h, w}, [this] { compositionEnded(); },
                                           directDisplay_.get(), [this] { return view_.get(); },
                                           engine == 3 ? std::function<host::GpuStageDisplay*()>(
                                                             [this] { return gpuDisplay_.get(); })
                                                       : nullptr));
    // Rendering mode 3: the stage's frames are drawn on the GPU into the
    // surface; without a context the CPU draws them, as it does for the other modes.
    if (engine == 3) {
      std::string why;
      gpuDisplay_ = host::GpuStageDisplay::open(gl_.get(), &surface_, stage_->playerStage().renderScale(), why);
      if (gpuDisplay_) {
        gpuDisplay_->onFailure = [this](const std::string& line) { log(line); };
        stage_->setGpuFrames(gpuDisplay_.get());
        log("rendering mode 3: the display list is drawn on the GPU");
      } else {
        log(why);
      }
    }
    // The first frame's script blocks are parsed while the root opens: inside the collector, as every entry is.
    bool opened = false;
    enteredForInput(player_, [&] {
      opened = stage_->openRoot(rootImage_.data(), int32_t(rootImage_.size()), w, h, "app:/" + name);
    });
    if (!opened) {
      return fail("'" + rootPath + "' has a damaged SWF header");
    }
    // Movies the older script layer loads into levels and clips.
    net::attachLegacyMovieLoads(*player_);
    // The older script layer's file references.
    storage::ensureLegacyFileReferenceNatives();
    // The older script layer's local connections.
    net::ensureLocalConnectionNatives();
    // The older script layer's sounds.
    media::ensureLegacySoundNatives();
    // The older script layer's external interface (no host page here).
    legacy::ensureLegacyExternalInterfaceNatives();
    // The older script layer's style sheets (CSS, font lists, colours).
    legacy::ensureLegacyStyleSheetNatives();
    // On every domain's global object, as each is made.
    enteredForInput(player_, [&] {
      if (legacy::LegacyRuntime* rt = player_->legacyRuntime()) {
        rt->addGlobalInstaller(&net::installMovieClipLoaderClass);
        rt->addGlobalInstaller(&net::installLocalConnectionClass);
        rt->addGlobalInstaller(&net::installLegacyXmlSocketClass);
        rt->addGlobalInstaller(&net::installLegacyNetConnectionClass);
        rt->addGlobalInstaller(&media::installLegacyNetStreamClass);
        rt->addGlobalInstaller(&legacy::installLegacyDateClass);
        rt->addGlobalInstaller(&installLegacySharedObjectClass);
        rt->addGlobalInstaller(&legacy::installLegacyStringClass);
        rt->addGlobalInstaller(&legacy::installLegacyArrayClass);
        rt->addGlobalInstaller(&legacy::installLegacyXmlClasses);
        rt->addGlobalInstaller(&legacy::installLegacyTextFormatClass);
      }
    });
    // A file that ended early is all the stream there is.
    if (!shortNote.empty()) {
      stage_->rootTimeline()->endStreamAtData();
      stage_->failRootLoad(2036);
    }
    // Stage3D contexts come with the direct engine.
    if (gl_->engineType() == 4) stage_->displayContext().setRenderMode(kRenderDirect);
    bindMainWindow();
    // Headless runs play at the virtual clock's rate: the same run plays the same sound.
    if (!audio_) audio_ = clock_.isVirtual() ? std::make_unique<VirtualClockAudioDevice>() : makeNullAudioDevice();
    installPcmOutput();
    installMicrophones();
    installMediaAudioSession();
    // Streamed audio plays through outputs of its own, on the same kind of device.
    if (!streamDeviceMaker_ && clock_.isVirtual()) {
      streamDevices_ = std::make_unique<VirtualStreamDevices>();
      streamDeviceMaker_ = [devices = streamDevices_.get()] { return devices->make(); };
    }
    installStreamOutputFactory(streamDeviceMaker_ ? streamDeviceMaker_ : AudioDeviceMaker(makeNullAudioDevice));
    streamOutputsInstalled_ = true;
    // H.264 of NetStreams decodes through the platform's decoder.
    media::installPlatformH264Decoder();
    player_->setAudioHooks(&media::mixerPlayerHooks());
    // Video a timeline carries decodes through the video subsystem's decoders.
    media::installTimelineVideoDecoders();
    player_->addMovie(stage_.get());
    player_->addStage(stage_.get());
    // Touches reach content as the mouse and as gestures: the device's player starts in gesture mode.
    stage_->input().setInputMode(events::MultitouchMode::Gesture);
    sink_ = &stage_->input();
    player_->setPlaying(true);
    player_->startFrameClock();
    if (link_->isContentAborted()) return fail("the root SWF is damaged");
    publishApplication();
    // The content is entered: it is activated, and hears its launch once
    // its first frame has run.
    player_->setActive(true);
    // The root content has started: device permissions may be asked from now on.
    // Capture permissions are kept under the data root, asked once per kind.
    const std::string root = dataRoot(options_.dataDir, kApplicationId);
    auto source = std::make_unique<host::DevicePermissionSource>(
        root.empty() ? std::string() : root + "/device-permissions", options_.denyCamera, options_.denyMicrophone);
    if (PermissionManager* permissions =
            PermissionManager::start(player_->collector(), &mainQueue_, std::move(source))) {
      permissions->setApiVersion(apiVersion_);
    }
    installSensors();
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return true;
}

bool AppController::describeGpuSurface(GpuSurfaceDescription& out) const {
  auto* context = gpuDisplay_ ? dynamic_cast<gl::GlGpuDisplayContext*>(gpuDisplay_->displayContext()) : nullptr;
  gl::GlDisplayListRenderer* renderer = context ? context->existingRenderer() : nullptr;
  if (!stage_ || !renderer) return false;
  out.nativeHandle = 0;
  out.platformView = stageView_.get();
  // The stage view's size in pixels: its points at the screen's scale.
  out.pixelWidth = viewOwner_ ? viewOwner_->pixelWidth : int32_t(surface_.width() * stageViewScale());
  out.pixelHeight = viewOwner_ ? viewOwner_->pixelHeight : int32_t(surface_.height() * stageViewScale());
  out.valid = 1;
  out.rendererCapability = renderer->capabilities().framebufferFetch ? 1 : 0;
  out.redBits = out.greenBits = out.blueBits = out.alphaBits = 8;
  out.playerSurfaceFlag = 0;
  out.cleared = 0;
  const uint8_t mode2 = gl_ && gl_->displayContextMode() == 2 ? 1 : 0;
  for (uint8_t& flag : out.modeFlags) flag = mode2;
  return true;
}

void AppController::viewBoundsChanged(int32_t width, int32_t height) {
  if (width < 1 || height < 1 || (width == surface_.width() && height == surface_.height())) return;
  surface_.resize(width, height);
  geometry_.setContentSize(host::ViewSize{double(width), double(height)});
  geometry_.setBounds(host::ViewSize{double(width), double(height)});
  if (viewOwner_) {
    viewOwner_->pixelWidth = width;
    viewOwner_->pixelHeight = height;
  }
  // The stage is laid out for it at the turn's end (the controller's layout).
  if (stage_) static_cast<SurfaceStageView*>(stage_->displayContext().view())->resized(PresentBuffer{surface_.pixels(), width, height, width});
}

void AppController::bindMainWindow() {
  stageView_ = std::make_unique<HostStageView>(&surface_);
  // The window's root view controller ends the stage view's chain.
  controllerHost_ = std::make_unique<HostControllerHost>(this);
  controller_ = std::make_unique<host::StandaloneViewController>(*controllerHost_);
  controller_->setViewBounds(host::ViewRect{0, 0, double(surface_.width()), double(surface_.height())});
  controller_->setAspectRatio(descriptor_->wantsPortrait() ? 1 : descriptor_->wantsLandscape() ? 2 : 3);
  controller_->setAutoOrients(descriptor_->autoOrients());
  controller_->viewDidLoad();
  stageView_->setNextResponder(controller_.get());
  viewOwner_ = std::make_unique<host::ViewOwner>();
  viewOwner_->apiVersion = apiVersion_;
  viewOwner_->renderingEngineType = gl_ ? gl_->engineType() : 1;
  viewOwner_->pixelWidth = surface_.width();
  viewOwner_->pixelHeight = surface_.height();
  // The device's orientation as the controller last heard it (unknown before its first notice).
  viewOwner_->deviceOrientation = [] { return host::StandaloneViewController::deviceOrientation(); };
  host::WindowServices s;
  s.mainQueue = &mainQueue_;
  s.inSystemInitiatedExit = [this] { return inExitSequence_; };
  s.enterRuntime = [this] { return player_ != nullptr; };
  s.fullCollection = [this] {
    if (player_) player_->collector()->requestFullCollection();
  };
  s.rootPlayer = true;
  s.startupTime1 = launchTime_;
  s.startupTime2 = playerMadeTime_;
  s.launchController = launch_.get();
  s.attachStageView = [this] {
    // The stage's own display context paints the frames: the view makes no
    // rendering target of its own.
    host::IosPlatformView::Descriptor d;
    d.wantsPortrait = descriptor_->wantsPortrait();
    d.wantsLandscape = descriptor_->wantsLandscape();
    d.autoOrients = descriptor_->autoOrients();
    auto editor = makeTextEditor();
    view_ = std::make_unique<host::IosPlatformView>(viewOwner_.get(), stageView_.get(), std::move(editor), d);
  };
  s.storeImageView = [this](std::shared_ptr<host::ImageView> view, bool) { launchImage_ = std::move(view); };
  window_ = std::make_unique<host::IosPlatformWindow>(std::move(s), [this](host::PlatformWindow*) { mainWindowClosed(); });
  screenWindow_ = std::make_unique<HostScreenWindow>(&surface_, &requestDisplayState_);
  window_->setScreenWindow(screenWindow_.get());
  window_->initWindow(nullptr);
}

// The application object is made with the root content, so that invoke
// events are kept for listeners from the start; it gets the identity and
// the packaged descriptor before content can ask for them.
void AppController::publishApplication() {
  lastInputMillis_ = clock_.nowMillis();
  appServices_ = std::make_unique<HostApplicationServices>(this);
  enteredForInput(player_, [&] {
    PlayerScriptScope scope(player_);
    Toplevel* top = stage_ && stage_->rootTimeline() ? player_->vmCore()->toplevelForMovie(stage_->rootTimeline()) : nullptr;
    if (!top) {
      log("the root content has no script domain: no application object");
      return;
    }
    host::NativeApplicationObject* app = host::nativeApplication(top);
    if (!app) return;
    host::ApplicationIdentity id;
    id.applicationId = descriptor_->appID();
    id.version = descriptor_->version();
    id.descriptorXml = descriptor_->applicationXml();
    app->setIdentity(std::move(id));
    app->setServices(appServices_.get());
    // The packaged extensions the descriptor lists, before the content's first frame runs.
    extensions::setHideExtensionSymbols(descriptor_->hideQoxSymbols());
    if (isBundleFolder(options_.bundle)) extensions::registerExtensionsAtLaunch(top, options_.bundle, descriptor_->extensions());
    // The root content's window: the device's window around the main stage.
    host::WindowOptions options;
    options.transparent = options.minimizable = options.maximizable = options.resizable = false;
    if (!host::createRootWindow(top, options, descriptor_->initialWindowTitle())) {
      log("the root content's window could not be made");
    }
  });
}

// The root content has run its first frame: its stage hears "resize", its
// window is activated, and the application hears "status" (code "primary")
// and the launch's invoke: a URL handed over before, else a standard one
// with the application's arguments.
void AppController::dispatchLaunchEvents() {
  haveEntered_ = true;
  withApplication([&](host::NativeApplicationObject* app) {
    host::WindowObject* window = host::initialWindow(app->toplevel());
    if (DisplayObject* stage = window ? window->stage() : nullptr) {
      stage->dispatchSimpleEvent(app->core()->internLatin1Chars("resize"), false, false);
    }
    if (window) host::activateWindow(window);
    VmCore* core = app->core();
    app->dispatchStatusEvent(core->internLatin1Chars("status"), false, false, core->internLatin1Chars("primary"),
                             core->internLatin1Chars("status"));
  });
  std::unique_ptr<std::vector<std::pair<std::string, std::string>>> notification = std::move(pendingNotification_);
  if (std::unique_ptr<PendingUrl> pending = std::move(pendingUrl_)) {
    openUrl(pending->url, pending->sourceApp, pending->annotation);
  } else if (notification && apiVersion_ >= 25) {
    withApplication([&](host::NativeApplicationObject* app) {
      host::dispatchInvokeWithObject(app, *notification, "notification", currentDirectory());
    });
  } else {
    host::InvokeArguments args(options_.contentArgs.begin(), options_.contentArgs.end());
    // A launcher's request to hear system events is no argument of the application.
    if (!args.empty() && args.front() == "-RegisterForSystemEvents") args.erase(args.begin());
    withApplication([&](host::NativeApplicationObject* app) {
      host::dispatchInvoke(app, args, "standard", currentDirectory());
    });
  }
}

void AppController::launchedByNotification(std::vector<std::pair<std::string, std::string>> payload) {
  if (terminated_ || haveEntered_) return;
  pendingNotification_ = std::make_unique<std::vector<std::pair<std::string, std::string>>>(std::move(payload));
}

// The process's working folder, the launch's current directory ("/" when it cannot be read).
std::string AppController::currentDirectory() {
  std::vector<char> buf(4096);
  return getcwd(buf.data(), buf.size()) ? std::string(buf.data()) : std::string("/");
}

// The window closed while the application goes on: the application ends
// unless it keeps running without windows or a listener holds on to it.
void AppController::mainWindowClosed() {
  if (inExitSequence_ || terminated_) return;
  host::NativeApplicationObject* app = nativeApplication();
  if (app && !app->autoExit()) return;
  bool prevented = false;
  exitingDispatched_ = true;
  withApplication([&](host::NativeApplicationObject* a) { prevented = host::dispatchCancelableEvent(a, "exiting"); });
  if (prevented) {
    exitingDispatched_ = false;
    log("the last window closed; a listener keeps the application running");
    return;
  }
  requestExit(0);
}

host::NativeApplicationObject* AppController::nativeApplication() const {
  PlayerVmCore* core = player_ ? player_->vmCore() : nullptr;
  return core ? static_cast<host::NativeApplicationObject*>(core->nativeApplication()) : nullptr;
}

template <class Fn>
void AppController::withApplication(Fn&& fn) {
  host::NativeApplicationObject* app = nativeApplication();
  if (!app) return;
  enteredForInput(player_, [&] {
    PlayerScriptScope scope(player_);
    fn(app);
  });
}

void AppController::openUrl(const std::string& url, const std::string& sourceApp, const std::string& annotation) {
  if (terminated_) return;
  if (!haveEntered_) {
    pendingUrl_ = std::make_unique<PendingUrl>(PendingUrl{url, sourceApp, annotation});
    return;
  }
  auto orNull = [](const std::string& s) { return s.empty() ? std::optional<std::string>() : std::optional<std::string>(s); };
  withApplication([&](host::NativeApplicationObject* app) {
    if (apiVersion_ < 25) {
      host::dispatchInvoke(app, {url}, "");
    } else {
      host::dispatchInvoke(app, {url, orNull(sourceApp), orNull(annotation)}, "openUrl");
    }
  });
}

void AppController::continueBrowsingActivity(const std::string& pageUrl) {
  if (terminated_) return;
  if (!haveEntered_) {
    pendingUrl_ = std::make_unique<PendingUrl>(PendingUrl{pageUrl, "", ""});
    return;
  }
  withApplication([&](host::NativeApplicationObject* app) {
    host::dispatchInvoke(app, {pageUrl}, apiVersion_ < 25 ? "" : "openUrl");
  });
}

bool AppController::allowsExtension(ExtensionPoint kind) {
  if (kind != ExtensionPoint::Keyboard || (player_ && !nativeApplication())) return true;
  if (terminated_ || !player_) return false;
  std::string value;
  withApplication([&](host::NativeApplicationObject* app) {
    value = host::descriptorText(app, {"iPhone", "disableCustomKeyboard"});
  });
  return value != "true";
}

void AppController::openFiles(const std::vector<std::string>& paths) {
  if (terminated_ || !haveEntered_) return;
  host::InvokeArguments args(paths.begin(), paths.end());
  withApplication([&](host::NativeApplicationObject* app) { lastInvokeCancelled_ = host::dispatchInvoke(app, args, ""); });
}

uint32_t AppController::secondsSinceLastUserInput() const {
  int64_t ms = clock_.nowMillis() - lastInputMillis_;
  return ms <= 0 ? 0 : uint32_t(std::min<int64_t>(ms / 1000, UINT32_MAX));
}

void AppController::errorWithTitle(const std::string& title, const std::string& message, bool fatal) {
  if (terminated_) return;
  log("alert \"" + title + "\": " + message + " [Thanks]");
  if (fatal) mainQueue_.post([this] { requestExit(1); });
}

PageHeapConfig applicationPageHeapConfig() {
  // The environment's limits are the only cap on the application's memory.
  // Running out unwinds to the host's frame (no exit code in the heap):
  // the player is shut down there and the host ends the run with 128.
  PageHeapConfig config;
  config.initialSize = 256;
  return config;
}

void AppController::outOfMemory() {
  if (outOfMemory_) return;
  outOfMemory_ = true;
  std::string limit;
  if (PageHeap* heap = PageHeap::instance(); heap && heap->config().hardLimit != PageHeapConfig::kNoHardLimit) {
    limit = " (the page heap's hard limit of " + std::to_string(heap->config().hardLimit) + " pages, QZGC_HEAP_LIMIT)";
  }
  // The abort ends at this thread's outermost frame: leaving it tells the
  // heap's listeners, and no later entry of this thread runs content. The
  // player is shut down in a frame of its own.
  entry_.reset();
  requestExit(kOutOfMemoryExit);
  const bool hadPlayer = player_ != nullptr;
  willTerminate();
  log("out of memory" + limit + (hadPlayer ? ": the player was shut down" : "") + "; the run ends with " +
      std::to_string(kOutOfMemoryExit));
}

void AppController::requestExit(int32_t code) {
  if (terminated_) return;
  exitRequested_ = true;
  exitCode_ = code;
}

void AppController::audioRouteChanged(int reason) {
  if (terminated_ || !routeChangeListenerInstalled()) return;
  log(reason == 1 ? "a new sound output is connected" : "the sound output is gone");
  onAudioRouteChange(reason);
}

void AppController::setAudioDevice(std::unique_ptr<AudioDevice> device) {
  bool installed = pcmOutput_ != nullptr;
  if (installed) {
    media::closeProcessAudioOutput();
    platform::setPcmOutputDevice(nullptr);
    pcmOutput_.reset();
  }
  if (audio_) audio_->stop();
  audio_ = std::move(device);
  if (audio_) publishAudioRoute(*audio_);
  if (installed) installPcmOutput();
}

void AppController::installMicrophones() {
  if (options_.microphoneFile.empty()) return;
  std::string error;
  microphones_ = host::makeFileMicrophone(options_.microphoneFile, [this] { return clock_.isVirtual(); }, error);
  if (!microphones_) {
    log("the microphone file '" + options_.microphoneFile + "' cannot be used: " + error);
    return;
  }
  media::setMicrophoneEnumerator(microphones_.get());
  // Headless, the file is heard at the virtual clock's pace and its packets
  // are stamped on it.
  if (clock_.isVirtual()) media::setMicrophoneClock([this] { return clock_.playerMillis(); });
}

void AppController::installPcmOutput() {
  media::closeProcessAudioOutput();
  // On a virtual clock the mixer stamps what it plays on that clock: a
  // stream's audio clock compares the stamps with the player's time.
  if (clock_.isVirtual()) media::processAudioOutput()->setClock([this] { return clock_.playerMillis(); });
  pcmOutput_ = makePcmOutputDevice(audio_.get());
  platform::setPcmOutputDevice(pcmOutput_.get());
}

void AppController::useVirtualTime() {
  if (!clock_.isVirtual() || virtualTime_) return;
  virtualTime_ = std::make_unique<VirtualTime>();
  virtualTime_->advanceTo(clock_.nowMillis());
  workers_->setVirtualTime(virtualTime_.get());
  // Dates, in every isolate, come from the same clock.
  wallClock_ = std::make_unique<WallClockOverride>();
  wallClock_->now = [](void* c) { return int64_t(static_cast<HostClock*>(c)->wallMillis()); };
  wallClock_->context = &clock_;
  setWallClockOverride(wallClock_.get());
}

void AppController::settleWorkers() {
  if (!virtualTime_) return;
  bool settled = virtualTime_->settle([this] {
    Aggregate* aggregate = player_ ? player_->aggregate() : nullptr;
    return aggregate ? aggregate->startedWorkerCount() : 0;
  });
  if (!settled && !workersUnsettledLogged_) {
    workersUnsettledLogged_ = true;
    log("the workers did not come to rest within 10 s of a tick: this run may not repeat");
  }
}

void AppController::settleStreams() {
  if (!player_ || media::NetStreamService::settleStreams(player_) || streamsUnsettledLogged_) return;
  streamsUnsettledLogged_ = true;
  log("a stream's decoding did not catch up within 10 s of a tick: this run may not repeat");
}

void AppController::tick() {
  if (terminated_ || !player_) return;
  // An abort on another thread (a worker's) left this one's frame standing:
  // the heap stays aborted, so the run ends here as if it had been ours.
  if (PageHeap* heap = PageHeap::instance(); heap && heap->status() == MemoryStatus::Aborted) {
    outOfMemory();
    return;
  }
  if (clock_.isVirtual()) {
    useVirtualTime();
    clock_.advance(tickPeriodMs());
    // The streams decode what the new time is due, as real time lets them,
    // before the sound of the tick's time plays and before the tick's work.
    settleStreams();
    // The sound of the tick's time plays before the tick's work.
    if (auto* device = dynamic_cast<VirtualClockAudioDevice*>(audio_.get())) device->advance(tickPeriodMs());
    if (streamDevices_) streamDevices_->advance(tickPeriodMs());
    // The workers do what is due by the new time before the root's frame.
    virtualTime_->advanceTo(clock_.nowMillis());
    settleWorkers();
  }
  ++ticks_;
  // The GL engines' work of the tick (3D draws, the GPU frame) finds the
  // main context current: no switch and yield per call.
  std::optional<host::MainContextScope> frameGl;
  if (gl_ && gl_->engineType() >= 3 && gl_->mainApi() >= 2) frameGl.emplace(gl_.get());
  mainQueue_.drain();
  if (host::HostSensorProvider* sensors = host::HostSensorProvider::installed())
    sensors->pump(double(clock_.nowMillis()) / 1000);
  host::pumpStageWebViews();
  checkProximityState();
  if (terminated_ || !player_) return;
  if (gestures_) gestures_->advanceTo(double(clock_.nowMillis()) / 1000.0);
  // Until the root's first frame has played every tick plays one: the frame
  // clock puts it an interval after the launch, which the first tick's time
  // (whole milliseconds, read short) may not reach, and that tick would
  // present the empty stage.
  player_->doPlay(player_->framesPlayed() == 0 ? 0 : 1);
  // The player's sockets after its tick: connect results, output, input.
  enteredForInput(player_, [&] { player_->serviceAsyncObjects(); });
  // What the GPU presented this tick (the stage's frame, a Stage3D's) shows.
  if (directDisplay_) directDisplay_->showPresented();
  placeCaret();
  followStageTextViewPorts();
  if (pan_) pan_->advanceTo(double(clock_.nowMillis()) / 1000.0);
  for (const std::string& note : workers_->takeNotes()) log(note);
  if (int signo = host::takeExitSignal()) {
    // Asked from outside to end: the exit sequence the application would run itself.
    log(std::string(signo == SIGINT ? "SIGINT" : "SIGTERM") + ": the application ends through its exit sequence");
    requestExit(128 + signo);
  }
  if (!haveEntered_ && player_->framesPlayed() > 0) {
    // The stage view's first frame tells the window its frame ("resize").
    if (window_) {
      enteredForInput(player_, [&] {
        PlayerScriptScope scope(player_);
        window_->notifyResize(window_->bounds(), SRECT{0, surface_.width(), 0, surface_.height()});
      });
    }
    dispatchLaunchEvents();
  }
  // The stage has shown itself: the launch image goes.
  if (launch_ && !launch_->hasLaunchCompleted() && player_->framesPlayed() > 0) {
    launch_->stageLoaded();
    launchImage_.reset();
    // The stage view's first content: the root controller shows the stage
    // at the next turn.
    if (controller_) controller_->stageViewDidLoad();
  }
  if (exitRequested_) {
    log("the application exits with " + std::to_string(exitCode_));
    willTerminate();
  }
}

// ---- Lifecycle -----------------------------------------------------------------------------------

void AppController::windowDisplayStateChanged(int32_t state) {
  if (!screenWindow_ || terminated_) return;
  if (!player_) return screenWindow_->reportDisplayState(state);
  enteredForInput(player_, [&] {
    PlayerScriptScope scope(player_);
    screenWindow_->reportDisplayState(state);
  });
}

void AppController::willResignActive() {
  if (inResignation_ || terminated_) return;
  inResignation_ = true;
  active_ = false;
  if (player_) {
    // Content hears "deactivate"; the screen shows the state at the moment focus went.
    player_->setActive(false);
    if (window_) enteredForInput(player_, [&] {
      PlayerScriptScope scope(player_);
      window_->deactivateFromHost();
    });
    player_->updateScreen();
    player_->handleHostEvent(Player::kHostEventDeactivated);
    player_->setForeground(false);
  }
}

void AppController::didBecomeActive() {
  if (proximityCovered_) return;
  if (!inResignation_ || terminated_) return;
  inResignation_ = false;
  inBackground_ = false;
  if (player_) {
    player_->setForeground(true);
    player_->handleHostEvent(Player::kHostEventActivated);
  }
  if (player_ && playerWasPaused_) {
    player_->setPaused(false);
    player_->setPlayerFlag(Player::kFlagInBackground, false);
    player_->setAllNetStreamsPaused(false);
    log("Player resumed");
    playerWasPaused_ = false;
  }
  active_ = true;
  if (player_) {
    player_->setActive(true);
    if (window_) enteredForInput(player_, [&] {
      PlayerScriptScope scope(player_);
      window_->activateFromHost();
    });
    withApplication([&](host::NativeApplicationObject* app) { host::dispatchInvoke(app, {}, ""); });
  }
  // The next turn's end re-reads the device's orientation.
  if (controller_) controller_->setAppDidBecomeActive(true);
}

void AppController::didEnterBackground() {
  if (terminated_) return;
  inBackground_ = true;
  if (!inResignation_) willResignActive();
  // The system ends such an application itself; nothing more here.
  if (descriptor_->exitsOnSuspend()) return;
  // Background modes ("audio" while sound plays), or the content's
  // executeInBackground (a background task that never expires on this
  // device), keep the frames running.
  if (keepsRunningInBackground()) return;
  if (player_ && !playerWasPaused_) {
    withApplication([&](host::NativeApplicationObject* app) { host::dispatchPlainEvent(app, "suspend"); });
    playerWasPaused_ = true;
    // The streams' time stands and their sound stops with the player.
    player_->setPlayerFlag(Player::kFlagInBackground, true);
    player_->setAllNetStreamsPaused(true);
    player_->setPaused(true);
    log("Player paused");
  }
}

void AppController::proximityChanged(bool covered) {
  bool changed = covered != proximityCovered_;
  proximityCovered_ = covered;
  if (changed && !lastProximityState_ && covered) {
    lastProximityState_ = true;
    didEnterBackground();
  }
}

void AppController::checkProximityState() {
  if (!lastProximityState_ || proximityCovered_) return;
  lastProximityState_ = false;
  didBecomeActive();
  if (stage_) stage_->invalidateAll();
}

void AppController::didReceiveMemoryWarning() {
  log("Application received a memory warning from the system.");
  if (!player_ || terminated_) return;
  if (PageHeap* heap = PageHeap::instance()) heap->freeMemoryBytes(0xFFFFFFFFu);
}

void AppController::willTerminate() {
  if (terminated_) return;
  terminated_ = true;
  // The main window closes at once in the exit sequence, and the content
  // hears "exiting"; closing windows no longer ends the application itself.
  inExitSequence_ = true;
  withApplication([&](host::NativeApplicationObject* app) { app->setAutoExit(false); });
  if (window_) window_->close();
  withApplication([&](host::NativeApplicationObject* app) {
    // Closing the last window may have told the content already.
    if (!exitingDispatched_) host::dispatchPlainEvent(app, "exiting");
    app->setServices(nullptr);
  });
  PermissionManager::shutDown();
  if (host::HostSensorProvider* sensors = host::HostSensorProvider::installed()) sensors->setHost({});
  host::installStageWebViewFactory(nullptr);
  if (microphones_ && media::microphoneEnumerator() == microphones_.get()) {
    media::setMicrophoneEnumerator(nullptr);
    media::setMicrophoneClock(nullptr);
  }
  mainQueue_.drain();
  if (player_ && stage_) {
    // The stage's tree lives on the player's collector: it goes first.
    player_->removeStage(stage_.get());
    player_->removeMovie(stage_.get());
    if (sink_ == &stage_->input()) sink_ = nullptr;
    stage_.reset();
  }
  // The renderer's caches let go of what the definitions and bitmaps left.
  gpuDisplay_.reset();
  if (player_) player_->setMenuPresenter(nullptr);
  menus_.reset();
  // The player's sounds end before the player: their channels point into it.
  media::closeProcessAudioOutput();
  // No tick follows: a worker still waiting for its turn (one that was starting) goes on, and the player's
  // destruction below, which waits for the workers, does not wait out the lockstep's patience.
  if (virtualTime_) virtualTime_->release();
#if QZ_HAVE_DIAGNOSTICS
  // The stream's last records go before the player does.
  telemetry_.reset();
#endif
  // The StageTexts that go with the player report nothing into it.
  if (stageTexts_) stageTexts_->close();
  if (player_) {
    // Closed while whole: a close left to the destructor reaches only the base.
    player_->close();
    // Its destruction waits for the workers; then no new one can start.
    Player::destroy(player_);
    player_ = nullptr;
  }
  // The process's caption table goes with the host's clean-up.
  EditStringTable::releaseInstance();
  if (&qz::workerHost() == workers_.get()) installWorkerHost(nullptr);
  if (pcmOutput_) {
    media::closeProcessAudioOutput();
    if (media::IosAudioOutput* mixer = media::existingAudioOutput()) mixer->setClock(nullptr);
    platform::setPcmOutputDevice(nullptr);
    pcmOutput_.reset();
  }
  // The player's streams went with it; later ones get no output of this host.
  if (streamOutputsInstalled_) installStreamOutputFactory(nullptr);
  streamOutputsInstalled_ = false;
  // The workers are gone: the process's clocks and draws are its own again.
  workers_->setVirtualTime(nullptr);
  if (wallClock_) setWallClockOverride(nullptr);
  if (ownsRunSeed_) setRandomRunSeed(0, false);
  ownsRunSeed_ = false;
  if (audio_) audio_->stop();
  // After the player: its 3D devices drew through the display's layers.
  directDisplay_.reset();
  gl_.reset();
  window_.reset();
  screenWindow_.reset();
  view_.reset();
  launchImage_.reset();
  launch_.reset();
  stage_.reset();
  rootImage_.clear();
  link_.reset();
  // Process-wide objects registered with the host go before the globals and
  // the heap, once no controller uses them any more.
  auto& live = liveControllers();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  if (live.empty()) host::HostCleanupRegistry::runAll();
  globals_.reset();
  entry_.reset();
  if (ownsHeap_ && PageHeap::instance()) {
    PageHeap::destroyGlobal();
    resetMemorySystemGlobals();
  }
  ownsHeap_ = false;
}

// ---- Input ---------------------------------------------------------------------------------------

namespace {
// A second tap of the mouse touch counts as a double click when it begins
// this soon after the first ended, this near to where it ended.
constexpr int64_t kDoubleTapMillis = 500;
constexpr float kDoubleTapDistance = 10;
}  // namespace

bool AppController::keepsRunningInBackground() {
  // The descriptor's background modes are read once.
  if (backgroundModes_ < 0) {
    backgroundModes_ = 0;
    for (const std::string& mode : descriptor_->backgroundModes()) {
      if (mode == "audio") backgroundModes_ |= kAudioBackgroundMode;
      if (mode == "location") backgroundModes_ |= kLocationBackgroundMode;
    }
  }
  // Location keeps the application running only while location updates run.
  if ((backgroundModes_ & kLocationBackgroundMode) && sensors::locationUpdatesEnabled()) return true;
  // Audio keeps the application running only while its player plays sound.
  if ((backgroundModes_ & kAudioBackgroundMode) && player_ && player_->audioActivityCount() > 0) return true;
  bool flag = false;
  if (host::NativeApplicationObject* app = nativeApplication()) flag = app->executeInBackground();
  return flag;
}

host::ViewPoint AppController::stagePoint(float x, float y) const {
  // This host shows no full-screen source rectangle: the mapping is the fit
  // alone, of the point where the panned stage view shows it.
  return geometry_.scaledPoint(host::ViewPoint{x, float(y + panShift())}, host::FullScreenState{});
}

double AppController::panShift() const { return pan_ ? -pan_->translationY() * kScreenScale : 0; }

// The stage view's controller pans it (the model value moves at once, the animation is the screen's).
std::function<bool()> AppController::contentBehaviour(BehaviorFlagBit flag) {
  return [this, flag] {
    PlayerVmCore* core = player_ ? player_->vmCore() : nullptr;
    if (!core) return false;
    return currentBehaviorFlag(core, flag, stage_ ? stage_->rootTimeline() : nullptr);
  };
}

std::function<void(const host::PointRect&, const host::PointRect&)> AppController::panTo() {
  return [this](const host::PointRect& text, const host::PointRect& visible) {
    if (!pan_) return;
    pan_->setNow(double(clock_.nowMillis()) / 1000.0);
    pan_->scrollRectIntoView({text.x, text.y, text.width, text.height},
                             {visible.x, visible.y, visible.width, visible.height});
  };
}

AppController::TouchInfo* AppController::touchOf(int64_t key) {
  for (TouchInfo& t : touches_)
    if (t.key == key) return &t;
  return nullptr;
}

void AppController::deliverTouch(const TouchInfo& touch, uint8_t stage) {
  TouchEventData record;
  record.timestamp = clock_.wallMillis();
  record.id = touch.id;
  record.primaryPoint = touch.isMouse;
  record.x = touch.x;
  record.y = touch.y;
  record.stage = stage;
  if (sink_) enteredForInput(player_, [&] { sink_->handleTouch(record); });
}

void AppController::touchBegan(int64_t key, float viewX, float viewY) {
  if (terminated_ || touchOf(key)) return;
  // The shown keyboard covers the bottom of the view: a touch there is the keyboard's.
  if (textEditor_ && textEditor_->isTouchPointInsideSoftKeyboardViewArea(viewX / kScreenScale, viewY / kScreenScale))
    return;
  // A StageText's control lies over the stage: a tap on it starts its editing.
  if (host::IosPlatformStageText* control =
          stageTexts_ && touches_.empty()
              ? stageTexts_->controlAt(viewX / kScreenScale, (viewY + panShift()) / kScreenScale)
              : nullptr) {
    lastInputMillis_ = clock_.nowMillis();
    enteredForInput(player_, [&] { (void)control->beginEditing(); });
    return;
  }
  // A web view lies over the stage too: a press on it is the page's, and so is the rest of that touch.
  if (stage_ && touches_.empty() && !webViewTouched_ &&
      host::pointerToStageWebViews(0, viewX, viewY + panShift(),
                                   [this](const SRECT& twips) { return stage_->stageToView(twips); })) {
    lastInputMillis_ = clock_.nowMillis();
    webViewTouch_ = key, webViewTouched_ = true;
    return;
  }
  // Plain names, not a structured binding: the lambdas below capture them.
  const host::ViewPoint at = stagePoint(viewX, viewY);
  const float x = at.x, y = at.y;
  lastInputMillis_ = clock_.nowMillis();
  touches_.push_back(TouchInfo{key, nextTouchId_++, touches_.empty(), x, y});
  const TouchInfo touch = touches_.back();
  if (touch.isMouse) {
    const bool again = tapCount_ > 0 && clock_.nowMillis() - lastTapMillis_ <= kDoubleTapMillis &&
                       std::hypot(x - lastTapX_, y - lastTapY_) <= kDoubleTapDistance;
    tapCount_ = again ? tapCount_ + 1 : 1;
    if (sink_) enteredForInput(player_, [&] { sink_->handleMouse(0, int32_t(x), int32_t(y)); });
  }
  deliverTouch(touch, TouchEventData::kContact | TouchEventData::kBegan);
  if (gestures_) gestures_->touchBegan(touch.id, {x, y}, double(clock_.nowMillis()) / 1000.0);
}

void AppController::touchesBegan(std::vector<NewTouch> touches) {
  std::stable_sort(touches.begin(), touches.end(), [](const NewTouch& a, const NewTouch& b) {
    return compareTouchTimestamps(a.timestamp, b.timestamp) < 0;
  });
  for (const NewTouch& t : touches) touchBegan(t.key, t.x, t.y);
}

void AppController::installSensors() {
  host::SensorHost sensors;
  sensors.enter = [this](const std::function<void()>& work) {
    if (terminated_) return;
    enteredForInput(player_, [&] {
      PlayerScriptScope scope(player_);
      work();
    });
  };
  sensors.stageOrientation = [this] { return view_ ? view_->orientation() : std::string(); };
  sensors.deviceOrientation = [this] { return deviceOrientation_; };
  sensors.accelerometerMutedByUser = [this] { return host::PlayerConfiguration::isAccelerometerMuted(defaults_); };
  sensors.deviceRotationMutedByUser = [this] { return host::PlayerConfiguration::isDeviceRotationMuted(defaults_); };
  sensors.muteAccelerometer = player_->globals() ? player_->globals()->config.muteAccelerometer : 255;
  sensors.hasInfoKey = [this](const char* key) { return descriptor_ && descriptor_->has(key); };
  const host::WebViewHost webViews{sensors.enter};
  host::installStageWebViewFactory(&webViews);
  host::HostSensorProvider::install(std::move(sensors));
  if (!sensorsObserved_) {
    sensorsObserved_ = true;
    addNotificationObserver([](const std::string& name) {
      host::HostSensorProvider* p = host::HostSensorProvider::installed();
      if (p && name == "CTViewDidRotateNotification") p->viewDidRotate();
    });
  }
}

void AppController::postNotification(const char* name) {
  // A copy: an observer may add another, which hears the next name.
  const auto observers = notificationObservers_;
  for (const auto& observer : observers) observer(name);
}

void AppController::touchMoved(int64_t key, float viewX, float viewY) {
  if (webViewTouched_ && webViewTouch_ == key && !terminated_ && stage_) {
    lastInputMillis_ = clock_.nowMillis();
    host::pointerToStageWebViews(1, viewX, viewY + panShift(),
                                 [this](const SRECT& twips) { return stage_->stageToView(twips); });
    return;
  }
  // Only a touch moves: a pointer without a pressed button is no touch.
  TouchInfo* t = terminated_ ? nullptr : touchOf(key);
  if (!t) return;
  const host::ViewPoint at = stagePoint(viewX, viewY);
  const float x = at.x, y = at.y;
  lastInputMillis_ = clock_.nowMillis();
  t->x = x, t->y = y;
  const TouchInfo touch = *t;
  if (touch.isMouse && sink_) enteredForInput(player_, [&] { sink_->handleMouse(2, int32_t(x), int32_t(y)); });
  deliverTouch(touch, TouchEventData::kContact);
  if (gestures_) gestures_->touchMoved(touch.id, {x, y}, double(clock_.nowMillis()) / 1000.0);
}

void AppController::touchEnded(int64_t key, float viewX, float viewY) {
  if (webViewTouched_ && webViewTouch_ == key) {
    webViewTouched_ = false;
    if (terminated_ || !stage_) return;
    lastInputMillis_ = clock_.nowMillis();
    host::pointerToStageWebViews(2, viewX, viewY + panShift(),
                                 [this](const SRECT& twips) { return stage_->stageToView(twips); });
    return;
  }
  TouchInfo* t = terminated_ ? nullptr : touchOf(key);
  if (!t) return;
  const host::ViewPoint at = stagePoint(viewX, viewY);
  const float x = at.x, y = at.y;
  lastInputMillis_ = clock_.nowMillis();
  t->x = x, t->y = y;
  const TouchInfo touch = *t;
  touches_.erase(touches_.begin() + (t - touches_.data()));
  if (touch.isMouse) {
    if (sink_) enteredForInput(player_, [&] { sink_->handleMouse(1, int32_t(x), int32_t(y)); });
    if (tapCount_ == 2 && sink_) enteredForInput(player_, [&] { sink_->handleDoubleClick(int32_t(x), int32_t(y)); });
    lastTapMillis_ = clock_.nowMillis();
    lastTapX_ = x, lastTapY_ = y;
  }
  deliverTouch(touch, TouchEventData::kEnded);
  if (gestures_) gestures_->touchEnded(touch.id, {x, y}, double(clock_.nowMillis()) / 1000.0);
}

void AppController::secondaryButton(bool down, float x, float y) {
  if (terminated_) return;
  lastInputMillis_ = clock_.nowMillis();
  // A new gesture takes the place of a menu still shown.
  if (down && menus_) menus_->drop();
  if (sink_) enteredForInput(player_, [&] { sink_->handleSecondaryButton(down, int32_t(x), int32_t(y)); });
}

// ---- Game controllers ----------------------------------------------------------------------------

const void* AppController::controllerKey(int32_t id) const {
  for (const auto& c : controllers_) {
    if (c->id == id) return c.get();
  }
  return nullptr;
}

namespace {

// The manager wants UTF-16; what it cannot show it replaces itself.
std::u16string controllerName(const std::string& utf8) {
  std::u16string out;
  for (unsigned char c : utf8) {
    if (c < 0x80) out += char16_t(c);
    else if ((c & 0xC0) != 0x80) out += u'\uFFFD';
  }
  return out;
}

}  // namespace

void AppController::controllerConnected(int32_t id, const std::string& name) {
  if (terminated_ || !player_ || controllerKey(id)) return;
  lastInputMillis_ = clock_.nowMillis();
  controllers_.push_back(std::make_unique<ControllerToken>(ControllerToken{id}));
  const void* key = controllers_.back().get();
  std::u16string vendor = controllerName(name);
  enteredForInput(player_, [&] {
    if (auto* m = events::GameInputManager::ofPlayer(player_)) m->controllerConnected(key, vendor, events::GamepadProfile::Extended);
  });
}

void AppController::controllerDisconnected(int32_t id) {
  const void* key = controllerKey(id);
  if (!key) return;
  if (!terminated_ && player_) {
    enteredForInput(player_, [&] {
      if (auto* m = events::GameInputManager::ofPlayer(player_)) m->controllerDisconnected(key);
    });
  }
  // The token goes with the device; the manager compares keys only.
  controllers_.erase(std::remove_if(controllers_.begin(), controllers_.end(), [&](auto& c) { return c->id == id; }),
                     controllers_.end());
}

void AppController::controllerValue(int32_t id, int32_t index, double value) {
  const void* key = controllerKey(id);
  if (terminated_ || !player_ || !key) return;
  lastInputMillis_ = clock_.nowMillis();
  enteredForInput(player_, [&] {
    if (auto* m = events::GameInputManager::ofPlayer(player_)) m->controlValue(key, index, value);
  });
}

void AppController::controllerPaused(int32_t id) {
  const void* key = controllerKey(id);
  if (terminated_ || !player_ || !key) return;
  lastInputMillis_ = clock_.nowMillis();
  enteredForInput(player_, [&] {
    if (auto* m = events::GameInputManager::ofPlayer(player_)) m->controllerPaused(key);
  });
}

void AppController::keyPress(int hidUsage, const std::string& characters, KeyModifiers modifiers, bool down) {
  if (terminated_) return;
  lastInputMillis_ = clock_.nowMillis();
  if (zoomKey(hidUsage, modifiers, down)) return;
  if (turnKey(hidUsage, modifiers, down)) return;
  // A StageText's control that edits takes the keys it edits with, as the
  // native editor of a field does (typed text comes as the commit after).
  if (stageTexts_ && stageTexts_->editing()) {
    if (!down) {
      if (hidUsage == 40 || hidUsage == 42 || hidUsage == 79 || hidUsage == 80) return;
    } else if (feedStageText(ScriptedInput::Kind::KeyDown, hidUsage, characters, modifiers.shift)) {
      return;
    }
  }
  // While the native editor edits a field, it takes the keys it edits with
  // (typed text reaches it as the commit that follows the key).
  if (editingFocusedField()) {
    if (!down) {
      if (hidUsage == 40 || hidUsage == 42 || hidUsage == 79 || hidUsage == 80) return;
    } else if (feedTextEditor(ScriptedInput::Kind::KeyDown, hidUsage, characters, modifiers.shift)) {
      return;
    }
  }
  // A web view with the focus takes every key, as the native view over the stage would.
  if (host::keyToStageWebViews(down, hidUsage, characters)) return;
  host::KeyPress press{hidUsage, characters, modifiers};
  // The window's root view controller hands each press to the stage view.
  if (controller_) {
    if (down) {
      (void)controller_->pressesBegan({press});
    } else {
      controller_->pressesEnded({press});
    }
    return;
  }
  (void)deliverKey(press, down);
}

bool AppController::zoomKey(int hidUsage, KeyModifiers modifiers, bool down) {
  if (!modifiers.control || modifiers.alternate || modifiers.command) return false;
  // Keyboard usages: "=" 46 and keypad "+" 87, "-" 45 and keypad "-" 86, "0" 39, "1" 30.
  enum class Zoom { In, Out, WholeMovie, ActualSize };
  Zoom zoom;
  switch (hidUsage) {
    case 46: case 87: zoom = Zoom::In; break;
    case 45: case 86: zoom = Zoom::Out; break;
    case 39: zoom = Zoom::WholeMovie; break;
    case 30: zoom = Zoom::ActualSize; break;
    default: return false;
  }
  if (!down || !stage_) return true;
  enteredForInput(player_, [&] {
    PlayerScriptScope scope(player_);
    switch (zoom) {
      case Zoom::In: stage_->zoomBy(0x8000, nullptr); break;
      case Zoom::Out: stage_->zoomBy(0x20000, nullptr); break;
      case Zoom::WholeMovie: stage_->resetZoom(); break;
      case Zoom::ActualSize: stage_->showAll(); break;
    }
  });
  return true;
}

bool AppController::turnKey(int hidUsage, KeyModifiers modifiers, bool down) {
  // Control and Alt with an arrow: Control alone with an arrow moves a text
  // field's caret to its line's ends.
  if (!modifiers.control || !modifiers.alternate || modifiers.command || modifiers.shift) return false;
  // Keyboard usages: right arrow 79, left arrow 80. A quarter turn to the
  // left takes upright (1) to landscape left (3), then upside down (2),
  // then landscape right (4); to the right goes the other way round.
  static constexpr int32_t kLeftOf[5] = {0, 3, 4, 2, 1};
  static constexpr int32_t kRightOf[5] = {0, 4, 3, 1, 2};
  if (hidUsage != 79 && hidUsage != 80) return false;
  if (down) turnDevice(hidUsage == 80 ? kLeftOf[deviceOrientation_] : kRightOf[deviceOrientation_]);
  return true;
}

void AppController::turnDevice(int32_t orientation) {
  if (terminated_ || orientation < 1 || orientation > 4 || orientation == deviceOrientation_) return;
  deviceOrientation_ = orientation;
  log(std::string("device turned: ") + host::deviceOrientationName(orientation));
  host::StandaloneViewController* c = controller_.get();
  if (!c) return;
  // 1. The device's notice, heard while the controller listens for it.
  if (c->listeningForRotation()) c->deviceDidRotate();
  // 2. The system turns the interface to the device's orientation (their
  // numbers agree) when the controller lets it: not during a turn, only
  // while it turns itself, only to an orientation it offers, and only when
  // it takes this one (older content may cancel it there).
  const int32_t from = c->orientation(), to = orientation;
  if (to == from || c->isReorienting() || !c->shouldAutorotate()) return;
  if ((c->supportedInterfaceOrientations() & (1 << to)) == 0) return;
  if (!c->shouldAutorotateToInterfaceOrientation(to)) return;
  // 3. The turn as a system before 8 makes it (the controller's version
  // here): the window takes its new sides while the turn animates, so the
  // stage is laid out in them ("resize") before "orientationChange".
  const double seconds = controllerHost_->statusBarAnimationSeconds();
  // The keyboard hides while the view turns and shows again once it has.
  const bool keyboardUp = keyboard_ && keyboard_->isShown();
  if (keyboardUp) {
    keyboard_->setReorienting(true);
    keyboard_->willHide();
    keyboard_->didHide();
  }
  c->willRotateToInterfaceOrientation(to, seconds);
  const int32_t w = surface_.width(), h = surface_.height();
  const bool landscape = to == 3 || to == 4;
  if (w != h && (w > h) != landscape) viewBoundsChanged(h, w);
  c->setViewBounds(host::ViewRect{0, 0, double(surface_.width()), double(surface_.height())});
  c->willAnimateRotationToInterfaceOrientation(to, seconds);
  c->didRotateFromInterfaceOrientation(from);
  if (keyboardUp) {
    keyboard_->setReorienting(false);
    keyboard_->requestShow();
  }
}

bool AppController::deliverKey(const host::KeyPress& key, bool down) {
  if (terminated_) return false;
  // The keyboard's menu key (usage 101) is the context gesture; it types nothing.
  if (key.hidUsage == 101) {
    if (down && sink_) enteredForInput(player_, [&] { sink_->handleContextKey(); });
    return false;
  }
  // This machine has no device back key. A keyboard's Back key (and the mouse's back button) is it; Escape is it
  // too, after its own key down, unless content took Escape and prevented its default action.
  bool backKey = key.hidUsage == kBackKeyUsage;
  KeyEventRecord record = backKey ? backKeyRecord(key.modifiers)
                                  : keyRecordForPress(key.hidUsage, key.characters, key.modifiers);
  if (record.code == 0 || !sink_) return false;
  bool escape = record.isKeyType && record.code == uint32_t(kEscapeKeyCode);
  bool prevented = false;
  enteredForInput(player_, [&] {
    if (down) {
      sink_->keyDown(record, &prevented);
      // The keys that move or use the keyboard focus also reach the stage as
      // a key press, unless content prevented their key down.
      KeyEventRecord press;
      if (!prevented && stage_ && sink_ == &stage_->input() && focusKeyPress(record, &press)) {
        stage_->input().handleKeyPress(press, false);
      }
      if (escape && !prevented) {
        escapeIsBack_ = true;
        sink_->keyDown(backKeyRecord(key.modifiers), &prevented);
      }
    } else {
      sink_->keyUp(record);
      if (escape && escapeIsBack_) {
        escapeIsBack_ = false;
        sink_->keyUp(backKeyRecord(key.modifiers));
      }
    }
  });
  return prevented;
}

DisplayObject* AppController::compositionTarget() const {
  if (!stage_) return nullptr;
  if (DisplayObject* focused = DisplayObject::ofNode(stage_->focus())) return focused;
  ScriptObject* stage = stage_->stageObject();
  return stage ? DisplayObject::ofValue(objectToValue(stage)) : nullptr;
}

void AppController::textComposition(const std::string& text, int32_t cursor, int32_t length) {
  if (terminated_ || !player_) return;
  // The native editors show their own composition.
  if (feedStageText(ScriptedInput::Kind::Compose, 0, text, false)) return;
  if (feedTextEditor(ScriptedInput::Kind::Compose, 0, text, false)) return;
  if (text.empty() && !composing_) return;
  lastInputMillis_ = clock_.nowMillis();
  Utf16Buffer units;
  units.fromUtf8(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
  int32_t start = unitOffset(units.units(), units.count(), std::max(cursor, 0));
  int32_t end = start + unitOffset(units.units() + start, units.count() - start, std::max(length, 0));
  composing_ = !text.empty();
  enteredForInput(player_, [&] {
    DisplayObject* target = compositionTarget();
    if (!target) return;
    ime::InteractiveIme& ime = ime::imeOperationsOf(target);
    ime.imeUpdateComposition(target, std::u16string_view(units.units() ? units.units() : u"", size_t(units.count())),
                             start, end);
    // The client's bounds of its composition range, for the candidates.
    int32_t first = 0, last = 0;
    SRECT bounds{};
    if (placeComposition_ && composing_ && ime.imeCompositionRange(target, &first, &last) &&
        ime.imeTextBounds(target, first, last, &bounds)) {
      // The client's pixels, through its place on the stage, in the view's.
      SRECT twips{bounds.xmin * 20, bounds.xmax * 20, bounds.ymin * 20, bounds.ymax * 20};
      if (DisplayNode* node = target->node()) {
        const FixedMatrix m = concatenatedMatrix(node);
        SPOINT a{twips.xmin, twips.ymin}, b{twips.xmax, twips.ymax};
        FixedMatrix::transformPoint(m, a, a);
        FixedMatrix::transformPoint(m, b, b);
        twips = SRECT{std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y)};
      }
      caretPlaced_ = stage_->stageToView(twips);
      placeComposition_(caretPlaced_);
    }
  });
}

void AppController::placeCaret() {
  if (!placeComposition_ || composing_ || !stage_ || !player_) return;
  DisplayNode* focus = stage_->focus();
  if (!focus || !focus->textField()) return;
  SRECT caret{};
  bool shown = false;
  enteredForInput(player_, [&] { shown = textFieldCaretOnStage(focus, &caret); });
  if (!shown) return;
  const SRECT view = stage_->stageToView(caret);
  if (view.xmin == caretPlaced_.xmin && view.xmax == caretPlaced_.xmax && view.ymin == caretPlaced_.ymin &&
      view.ymax == caretPlaced_.ymax)
    return;
  caretPlaced_ = view;
  placeComposition_(view);
}

// The stand-in keyboard covers the bottom of the view; the editor's calls
// into the runtime act on the main stage.
std::unique_ptr<host::TextEditController> AppController::makeTextEditor() {
  const double width = surface_.width() / kScreenScale, height = surface_.height() / kScreenScale;
  keyboard_ = std::make_unique<host::SoftKeyboard>(width, height, std::floor(height * 0.4), kScreenScale);
  pan_ = std::make_unique<host::StageViewController>(height);
  installStageTexts();
  editHost_ = std::make_unique<host::TextEditHost>();
  host::TextEditHost& h = *editHost_;
  h.screenScale = kScreenScale;
  // The field itself shows the text each edit copies back, with its caret
  // and selection; while a composition is under way the view draws the
  // editor (the field's text with the composition at the caret) over it.
  h.hidesFieldText = false;
  h.drawsComposition = true;
  h.enter = [this](const std::function<void()>& work) {
    if (terminated_ || !player_) return false;
    bool ran = false;
    enteredForInput(player_, [&] {
      ran = true;
      work();
    });
    return ran;
  };
  h.focusedField = [this]() -> TextFieldCore* {
    DisplayNode* focus = stage_ ? stage_->focus() : nullptr;
    TextFieldCore* field = focus ? focus->textField() : nullptr;
    return field && !(field->flags & TextFieldCore::kReadOnly) ? field : nullptr;
  };
  // Answers whether a listener cancelled it.
  h.softKeyboardActivating = [this] {
    if (!stage_) return false;
    const bool cancelled = stage_->displayContext().onSoftKeyboard(2, 0, 0, 0, 0, false);
    // The field that asked for the keyboard is the one that hears it go.
    DisplayNode* focus = stage_->focus();
    TextFieldCore* field = focus ? focus->textField() : nullptr;
    keyboardRequester_ = !cancelled && field ? field->weak_from_this() : std::weak_ptr<TextFieldCore>();
    return cancelled;
  };
  h.softKeyboardActivate = [this](const SRECT& r) {
    if (stage_) stage_->displayContext().onSoftKeyboard(1, r.xmin, r.ymin, r.xmax - r.xmin, r.ymax - r.ymin, false);
  };
  h.softKeyboardDeactivate = [this](const char* trigger) {
    if (!stage_) return;
    DisplayContext& dc = stage_->displayContext();
    // Also after Return took the focus from it, the field that asked hears the keyboard go.
    std::shared_ptr<TextFieldCore> requester = keyboardRequester_.lock();
    keyboardRequester_.reset();
    if (requester && requester->node && !dc.softKeyboardTarget()) dc.setSoftKeyboardTarget(requester->node);
    if (dc.softKeyboardTarget())
      dc.onSoftKeyboard(0, 0, 0, 0, 0, std::string_view(trigger) == "userTriggered");
    else
      dc.onSoftKeyboardHidden();
  };
  h.fieldChanged = [this](TextFieldCore& field) {
    DisplayNode* focus = stage_ ? stage_->focus() : nullptr;
    DisplayObject* object = focus && focus->textField() == &field ? DisplayObject::ofNode(focus) : nullptr;
    if (object) object->dispatchSimpleEvent(object->core()->internLatin1Chars("change"), true, false);
  };
  h.returnKey = [this] {
    host::KeyPress ret{40, "\r", {}};
    (void)deliverKey(ret, true);
    (void)deliverKey(ret, false);
    if (stage_) stage_->setFocus(nullptr);
  };
  h.redraw = [](TextFieldCore& field) {
    if (TextFieldCore::redrawNode) TextFieldCore::redrawNode(field);
  };
  // The field's rectangle through its place on the stage.
  h.globalBounds = [](TextFieldCore& field) { return fieldStageBounds(field); };
  // The field's scale on the stage, through its node and its ancestors.
  h.gutterPoint = [](TextFieldCore& field, double* x, double* y) {
    if (!field.node) return;
    FixedMatrix m = concatenatedMatrix(field.node);
    if (!m.isFloat()) FixedMatrix::toFloat(m);
    double d[6];
    FixedMatrix::toDoubles(d, m);
    *x = 2 * std::hypot(d[0], d[1]);
    *y = 2 * std::hypot(d[2], d[3]);
  };
  h.scrollRectIntoView = panTo();
  h.selectAllFlag = contentBehaviour(kBehaviorSelectAll);
  h.panningEnabled = descriptor_ ? descriptor_->softKeyboardBehavior() != "none" : true;
  h.viewWidth = width;
  h.viewHeight = height;
  auto editor = std::make_unique<host::TextEditController>(h, *keyboard_);
  textEditor_ = editor.get();
  return editor;
}

bool AppController::editingFocusedField() {
  if (!textEditor_ || !textEditor_->editedField()) return false;
  DisplayNode* focus = stage_ ? stage_->focus() : nullptr;
  if (focus && focus->textField() == textEditor_->editedField()) return true;
  // The content moved the focus off the field: its session ends, and the
  // input goes where the focus is.
  enteredForInput(player_, [&] { (void)textEditor_->request(false); });
  return false;
}

bool AppController::feedTextEditor(ScriptedInput::Kind kind, int32_t usage, const std::string& characters,
                                   bool shift) {
  if (!editingFocusedField()) return false;
  ScriptedInput line;
  line.kind = kind;
  line.usage = usage;
  line.characters = characters;
  return textEditor_->feed(line, shift);
}

void AppController::textCommitted(const std::string& text) {
  if (terminated_ || !player_) return;
  if (!composing_ && feedStageText(ScriptedInput::Kind::Commit, 0, text, false)) return;
  if (!composing_ && feedTextEditor(ScriptedInput::Kind::Commit, 0, text, false)) return;
  if (!composing_) {
    // Typed text without a composition edits the focused text field, if one has the keyboard.
    DisplayNode* focus = stage_ ? stage_->focus() : nullptr;
    if (!focus || !focus->textField() || text.empty()) return;
    lastInputMillis_ = clock_.nowMillis();
    Utf16Buffer typed;
    typed.fromUtf8(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
    enteredForInput(player_, [&] {
      typeIntoFocusedTextField(focus, std::u16string_view(typed.units() ? typed.units() : u"", size_t(typed.count())));
    });
    return;
  }
  lastInputMillis_ = clock_.nowMillis();
  composing_ = false;
  Utf16Buffer units;
  units.fromUtf8(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
  enteredForInput(player_, [&] {
    DisplayObject* target = compositionTarget();
    if (!target) return;
    ime::imeOperationsOf(target).imeConfirmComposition(
        target, std::u16string_view(units.units() ? units.units() : u"", size_t(units.count())), false);
  });
}

void AppController::compositionEnded() {
  composing_ = false;
  if (cancelComposition_) cancelComposition_();
}

// The StageTexts of the root player get controls on the view's keyboard;
// their view ports map through the stage's place in the view.
void AppController::installStageTexts() {
  host::StageTextHost h;
  h.screenScale = kScreenScale;
  h.enter = [this](const std::function<void()>& work) {
    if (terminated_ || !player_) return false;
    bool ran = false;
    enteredForInput(player_, [&] {
      ran = true;
      work();
    });
    return ran;
  };
  h.stageOf = [this](ScriptObject* stage) -> std::optional<host::StageTextStage> {
    if (!stage_ || stage != stage_->stageObject()) return std::nullopt;
    // A square of 1000 pixels (in twips) through the stage's mapping to the view.
    const SRECT view = stage_->stageToView(SRECT{0, 20000, 0, 20000});
    // What the controls are placed by now.
    stageTextMapping_ = view;
    stageTextSize_ = {stage_->stageWidth(), stage_->stageHeight()};
    host::StageTextStage m;
    m.translateX = view.xmin;
    m.translateY = view.ymin;
    m.scaleX = (view.xmax - view.xmin) / 1000.0;
    m.scaleY = (view.ymax - view.ymin) / 1000.0;
    m.deviceScaleY = m.scaleY;
    return m;
  };
  if (descriptor_) h.appFonts = descriptor_->appFonts();
  h.keyboardRectFlag = contentBehaviour(kBehaviorKeyboardRect);
  host::StageTextEnvironment env;
  env.selectAllFlag = contentBehaviour(kBehaviorSelectAll);
  env.strictLengthFlag = contentBehaviour(kBehaviorStrictLength);
  env.alwaysDeactivateFlag = contentBehaviour(kBehaviorAlwaysDeactivate);
  env.panningEnabled = descriptor_ ? descriptor_->softKeyboardBehavior() != "none" : true;
  env.scrollRectIntoView = panTo();
  env.viewWidth = surface_.width() / kScreenScale;
  stageTexts_ = std::make_unique<host::HostStageTextProvider>(std::move(h), *keyboard_, env, player_);
  stagetext::setStageTextProvider(stageTexts_.get());
}

bool AppController::feedStageText(ScriptedInput::Kind kind, int32_t usage, const std::string& characters,
                                  bool shift) {
  if (!stageTexts_ || !stageTexts_->editing() || terminated_ || !player_) return false;
  ScriptedInput line;
  line.kind = kind;
  line.usage = usage;
  line.characters = characters;
  lastInputMillis_ = clock_.nowMillis();
  bool taken = false;
  enteredForInput(player_, [&] { taken = stageTexts_->feed(line, shift); });
  return taken;
}

// The shown StageTexts' controls over the stage's pixels, each drawn by its
// own text field code at its frame (the controls float over the stage view).
const StageSurface& AppController::presented() {
  if (terminated_ || !player_) return surface_;
  std::vector<host::IosPlatformStageText*> shown;
  const std::vector<host::IosPlatformStageText*> none;
  for (host::IosPlatformStageText* c : stageTexts_ ? stageTexts_->controls() : none) {
    const host::StageTextControl& control = c->control();
    const host::PointRect f = control.shownRect();
    if (control.attached() && control.visible() && f.width > 0 && f.height > 0 && c->callbacks() &&
        c->viewPort().xmin != stagetext::PlatformStageText::kUnset)
      shown.push_back(c);
  }
  // Drawings of controls that went are let go.
  const int32_t shift = int32_t(std::lround(panShift()));
  // The native editor of a text field shows while it composes.
  TextFieldCore* composing = textEditor_ && textEditor_->editedField() && !textEditor_->editor().composition.empty()
                                 ? textEditor_->editedField()
                                 : nullptr;
  std::erase_if(controlDrawings_, [&](const auto& entry) {
    return entry.first != composing && std::find(shown.begin(), shown.end(), entry.first) == shown.end();
  });
  const bool webViews = stage_ && host::stageWebViewsShown();
  if (shown.empty() && !composing && shift <= 0 && !webViews) return surface_;
  const int32_t w = surface_.width(), h = surface_.height();
  if (presented_.width() != w || presented_.height() != h) presented_.resize(w, h);
  std::copy(surface_.pixels(), surface_.pixels() + size_t(w) * size_t(h), presented_.pixels());
  // The web views' pages over their view ports, below the native text controls.
  if (webViews)
    host::drawStageWebViews(presented_.pixels(), w, h, [&](const SRECT& twips) { return stage_->stageToView(twips); });
  // The drawing stretched over `view`, only where `cut` lets it show (all pixels).
  auto over = [&](const ControlDrawing& drawing, const SRECT& view, const SRECT& cut) {
    if (drawing.pixels.empty()) return;
    const int32_t x0 = view.xmin, y0 = view.ymin, fw = view.xmax - view.xmin, fh = view.ymax - view.ymin;
    if (fw <= 0 || fh <= 0) return;
    const int32_t top = std::max({0, y0, cut.ymin}), bottom = std::min({h, y0 + fh, cut.ymax});
    const int32_t left = std::max({0, x0, cut.xmin}), right = std::min({w, x0 + fw, cut.xmax});
    for (int32_t y = top; y < bottom; ++y) {
      const int32_t sy = std::min(drawing.height - 1, int32_t(int64_t(y - y0) * drawing.height / fh));
      uint32_t* row = presented_.pixels() + size_t(y) * size_t(w);
      for (int32_t x = left; x < right; ++x) {
        const int32_t sx = std::min(drawing.width - 1, int32_t(int64_t(x - x0) * drawing.width / fw));
        const uint32_t src = drawing.pixels[size_t(sy) * size_t(drawing.width) + size_t(sx)];
        const uint32_t a = src >> 24;
        if (a == 0) continue;
        // Straight source over the premultiplied surface.
        uint32_t out = 0;
        for (int shift = 0; shift < 24; shift += 8) {
          const uint32_t sc = ((src >> shift) & 0xff) * a / 255, dc = (row[x] >> shift) & 0xff;
          out |= std::min<uint32_t>(255, sc + dc * (255 - a) / 255) << shift;
        }
        const uint32_t da = row[x] >> 24;
        out |= std::min<uint32_t>(255, a + da * (255 - a) / 255) << 24;
        row[x] = out;
      }
    }
  };
  for (host::IosPlatformStageText* c : shown) {
    ControlDrawing& drawing = controlDrawings_[c];
    drawStageTextControl(*c, drawing);
    // The drawing (view-port pixels) over the control's frame (points), nearest pixel,
    // cut to what its clipping view shows.
    auto pixels = [](const host::PointRect& r) {
      return SRECT{int32_t(std::lround(r.x * kScreenScale)), int32_t(std::lround((r.x + r.width) * kScreenScale)),
                   int32_t(std::lround(r.y * kScreenScale)), int32_t(std::lround((r.y + r.height) * kScreenScale))};
    };
    over(drawing, pixels(c->control().frame()), pixels(c->control().shownRect()));
  }
  if (composing) {
    ControlDrawing& drawing = controlDrawings_[composing];
    SRECT view{};
    drawComposingField(*composing, drawing, &view);
    over(drawing, view, view);
  }
  // The panned view shows its content moved up; below it nothing of the stage.
  if (shift > 0) {
    uint32_t* px = presented_.pixels();
    const int32_t rows = std::max(0, h - shift);
    std::copy(px + size_t(shift) * size_t(w), px + size_t(h) * size_t(w), px);
    std::fill(px + size_t(rows) * size_t(w), px + size_t(h) * size_t(w), 0xff000000u);
  }
  return presented_;
}

// The native editor over a field while it composes: the editor's text with
// the composition at the caret, in the field's own format and size, drawn
// by a text field of this runtime; `view` is where the field shows.
void AppController::drawComposingField(TextFieldCore& field, ControlDrawing& drawing, SRECT* view) {
  const host::NativeFieldEditor& editor = textEditor_->editor();
  std::u16string shown = editor.text;
  const int32_t at = std::clamp(std::min(editor.anchor, editor.caret), 0, int32_t(shown.size()));
  shown.insert(size_t(at), editor.composition);
  *view = stage_ ? stage_->stageToView(fieldStageBounds(field)) : SRECT{};
  const int32_t w = (field.bounds.xmax - field.bounds.xmin) / 20, h = (field.bounds.ymax - field.bounds.ymin) / 20;
  if (w <= 0 || h <= 0 || w > 8192 || h > 8192 || !field.node || !stage_) {
    drawing = ControlDrawing{};
    return;
  }
  std::u16string key = shown;
  key += char16_t(w), key += char16_t(h);
  if (key == drawing.key && !drawing.pixels.empty()) return;
  drawing.key = std::move(key);
  drawing.pixels.clear();
  DisplayObject* object = DisplayObject::ofNode(field.node);
  if (!object) return;
  enteredForInput(player_, [&] {
    auto* top = static_cast<PlayerToplevel*>(object->toplevel());
    VmCore* core = object->core();
    ClassClosure* fieldClass = top->apiClasses()->get(uint32_t(abc_apilib::kClass_TextField));
    ClassClosure* bitmapClass = top->apiClasses()->get(uint32_t(abc_apilib::kClass_BitmapData));
    if (!fieldClass || !bitmapClass) return;
    auto name = [&](const char* n) { return core->internLatin1Chars(n); };
    auto call = [&](ScriptValue o, const char* n, std::initializer_list<ScriptValue> args) {
      Multiname m(core->publicNamespaceForCurrentApi(), name(n));
      ScriptValue argv[4] = {o};
      int32_t argc = 0;
      for (ScriptValue a : args) argv[++argc] = a;
      return top->callProperty(o, &m, argc, argv, top->dispatchTableOf(o));
    };
    guardScript(core, kTryFrameNative, [&] {
      CallFrame frame;
      frame.setCodeContext(player_->vmCore()->movieScriptContext(stage_->rootTimeline()));
      frame.enter(core);
      const ScriptValue original = objectToValue(object);
      ScriptValue none[1] = {objectToValue(fieldClass)};
      const ScriptValue copy = fieldClass->construct(0, none);
      top->setPublicProperty(copy, name("defaultTextFormat"), call(original, "getTextFormat", {}));
      for (const char* p : {"multiline", "wordWrap", "displayAsPassword", "embedFonts"})
        top->setPublicProperty(copy, name(p), top->getPublicProperty(original, name(p)));
      top->setPublicProperty(copy, name("width"), intToValue(w));
      top->setPublicProperty(copy, name("height"), intToValue(h));
      top->setPublicProperty(copy, name("text"),
                             stringToValue(core->internUtf16Chars(shown.data(), int32_t(shown.size()))));
      ScriptValue args[5] = {objectToValue(bitmapClass), intToValue(w), intToValue(h), kTrueValue, uintToValue(0)};
      const ScriptValue bitmap = bitmapClass->construct(4, args);
      call(bitmap, "draw", {copy});
      auto* data = dynamic_cast<BitmapDataObject*>(valueObject(bitmap));
      if (data && data->core()) {
        drawing.width = w, drawing.height = h;
        drawing.pixels.resize(size_t(w) * size_t(h));
        for (int32_t y = 0; y < h; ++y)
          for (int32_t x = 0; x < w; ++x) drawing.pixels[size_t(y) * size_t(w) + size_t(x)] = data->core()->getPixel32(x, y);
        // The composition underlined and the caret after it, where the copy lays its characters out.
        const int32_t count = int32_t(editor.composition.size());
        auto box = [&](int32_t index, double out[4]) {
          const ScriptValue r = call(copy, "getCharBoundaries", {intToValue(index)});
          if (!isObjectValue(r) || isNullValue(r)) return false;
          int32_t i = 0;
          for (const char* p : {"x", "y", "width", "height"})
            out[i++] = valueToNumber(top->getPublicProperty(r, name(p)));
          return true;
        };
        std::vector<std::array<double, 4>> boxes;
        for (int32_t i = 0; i < count && i < 4096; ++i) {
          double b[4];
          if (box(at + i, b)) boxes.push_back({b[0], b[1], b[2], b[3]});
        }
        markComposition(drawing, boxes, 0xff000000u | (editor.color & 0xffffffu));
      }
      call(bitmap, "dispose", {});
      frame.exit(core);
    }, [](ThrownValue*) {});
  });
}

// The composition's characters underlined along the bottom of their boxes
// (x, y, width, height, drawing pixels) and the caret after the last, in
// `argb`: what the native editor shows while the input method composes.
void AppController::markComposition(ControlDrawing& drawing, const std::vector<std::array<double, 4>>& boxes,
                                    uint32_t argb) {
  auto put = [&](int32_t x, int32_t y) {
    if (x >= 0 && y >= 0 && x < drawing.width && y < drawing.height)
      drawing.pixels[size_t(y) * size_t(drawing.width) + size_t(x)] = argb;
  };
  for (const auto& b : boxes) {
    const int32_t y = int32_t(std::ceil(b[1] + b[3])) - 1;
    for (int32_t x = int32_t(std::floor(b[0])); x < int32_t(std::ceil(b[0] + b[2])); ++x) put(x, y);
  }
  if (boxes.empty()) return;
  const auto& last = boxes.back();
  const int32_t x = int32_t(std::ceil(last[0] + last[2]));
  for (int32_t y = int32_t(std::floor(last[1])); y < int32_t(std::ceil(last[1] + last[3])); ++y) put(x, y);
}

// Asks the StageText to draw its control into a transparent bitmap of its
// view port's size, again only when what the control shows changed.
void AppController::drawStageTextControl(host::IosPlatformStageText& control, ControlDrawing& drawing) {
  const SRECT vp = control.viewPort();
  const int32_t vw = vp.xmax - vp.xmin, vh = vp.ymax - vp.ymin;
  if (vw <= 0 || vh <= 0 || vw > 8192 || vh > 8192) {
    drawing = ControlDrawing{};
    return;
  }
  const stagetext::StageTextProperties& p = control.properties();
  std::u16string key = control.shownText();
  // The composition draws underlined: the same text committed draws anew.
  int32_t composingAt = -1, composingLength = 0;
  control.compositionRange(&composingAt, &composingLength);
  for (uint32_t word : {uint32_t(composingAt), uint32_t(composingLength), uint32_t(vw), uint32_t(vh),
                        uint32_t(control.fontSize()), p.textColor, p.styleFlags, uint32_t(p.textAlign),
                        p.backgroundColor, p.borderColor, uint32_t(control.displayAsPassword())})
    key += char16_t(word >> 16), key += char16_t(word & 0xffff);
  if (p.fontFamily) key += *p.fontFamily;
  if (key == drawing.key && !drawing.pixels.empty()) return;
  drawing.key = std::move(key);
  drawing.pixels.clear();
  ScriptObject* object = control.callbacks() ? control.callbacks()->scriptObject() : nullptr;
  if (!object) return;
  if (!stage_) return;
  enteredForInput(player_, [&] {
    auto* top = static_cast<PlayerToplevel*>(object->toplevel());
    VmCore* core = object->core();
    ClassClosure* cls = top->apiClasses()->get(uint32_t(abc_apilib::kClass_BitmapData));
    if (!cls) return;
    guardScript(core, kTryFrameNative, [&] {
      // As the root content (the only one whose StageTexts have controls) draws it.
      CallFrame frame;
      frame.setCodeContext(player_->vmCore()->movieScriptContext(stage_->rootTimeline()));
      frame.enter(core);
      ScriptValue args[5] = {objectToValue(cls), intToValue(vw), intToValue(vh), kTrueValue, uintToValue(0)};
      ScriptValue bitmap = cls->construct(4, args);
      Multiname draw(core->publicNamespaceForCurrentApi(), core->internLatin1Chars("drawViewPortToBitmapData"));
      ScriptValue call[2] = {objectToValue(object), bitmap};
      ScriptValue self = objectToValue(object);
      top->callProperty(self, &draw, 1, call, top->dispatchTableOf(self));
      auto* data = dynamic_cast<BitmapDataObject*>(valueObject(bitmap));
      if (!data || !data->core()) return;
      drawing.width = vw, drawing.height = vh;
      drawing.pixels.resize(size_t(vw) * size_t(vh));
      for (int32_t y = 0; y < vh; ++y)
        for (int32_t x = 0; x < vw; ++x) drawing.pixels[size_t(y) * size_t(vw) + size_t(x)] = data->core()->getPixel32(x, y);
      Multiname dispose(core->publicNamespaceForCurrentApi(), core->internLatin1Chars("dispose"));
      ScriptValue none[1] = {bitmap};
      top->callProperty(bitmap, &dispose, 0, none, top->dispatchTableOf(bitmap));
      frame.exit(core);
    }, [](ThrownValue*) {});
  });
}

// A stage resized or laid out anew (the view resized or turned) moves every
// control on it: its view port is applied again, which content hears as
// "complete".
void AppController::followStageTextViewPorts() {
  if (!stageTexts_ || !stage_ || terminated_ || !player_) return;
  ScriptObject* stage = stage_->stageObject();
  const SRECT view = stage_->stageToView(SRECT{0, 20000, 0, 20000});
  const std::pair<int32_t, int32_t> size{stage_->stageWidth(), stage_->stageHeight()};
  const bool moved = view.xmin != stageTextMapping_.xmin || view.xmax != stageTextMapping_.xmax ||
                     view.ymin != stageTextMapping_.ymin || view.ymax != stageTextMapping_.ymax ||
                     size != stageTextSize_;
  stageTextMapping_ = view;
  stageTextSize_ = size;
  if (!moved || !stage) return;
  const std::vector<host::IosPlatformStageText*> controls = stageTexts_->controls();
  enteredForInput(player_, [&] {
    for (host::IosPlatformStageText* c : controls) {
      // Only controls still alive and on the stage (a listener may dispose of others).
      const auto& live = stageTexts_->controls();
      if (std::find(live.begin(), live.end(), c) == live.end() || !c->control().attached()) continue;
      c->setViewPort(stage, c->viewPort());
    }
  });
}

}  // namespace qz

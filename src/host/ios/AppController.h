#pragma once
// The application delegate of the host: launch (heap, player, root
// content), the display-link tick that drives every frame, the lifecycle
// (focus, background, memory warnings, termination) and the stage view
// that turns pointer and key input into the player's records.
//
// Both ways to run use it: headless, a virtual clock advances one
// display-link period per tick as fast as the machine allows; in a window,
// the window's loop calls tick() at the display's rate.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <array>
#include <vector>

#include "host/ios/DeviceServices.h"
#include "media/microphone/MicrophoneSource.h"
#include "player/BehaviorFlagBytes.h"
#include "host/ios/HostOptions.h"
#include "host/ios/Gestures.h"
#include "host/ios/HostUtilities.h"
#include "host/ios/StageGeometry.h"
#include "host/ios/InputRecords.h"
#include "host/ios/InputScript.h"
#include "host/ios/PermissionManager.h"
#include "host/ios/StageSurface.h"
#include "memory/base/ScreenRecord.h"  // SRECT
#include "platform/foundation/UserDefaults.h"

namespace qz {

class Player;
class PlayerGlobals;
class TextFieldCore;
class HeapEntry;
class MainStage;
class DisplayObject;
struct SRECT;
class SwfPlayerLink;
namespace tlm {
class PlayerTelemetry;
}
class AudioDevice;
class VirtualStreamDevices;
namespace platform {
class PcmOutputDevice;
}
class HostStageView;
class HostControllerHost;
class HostApplicationServices;
class HostScreenWindow;
class VirtualTime;
struct WallClockOverride;
struct PageHeapConfig;

namespace host {
class AppDescriptor;
class FileDialogHost;
class GlContexts;
class DirectStageDisplay;
class GpuStageDisplay;
class HostWorkerHost;
class HostGpuGate;
class NativeApplicationObject;
class LaunchImageController;
class IosPlatformWindow;
class IosPlatformView;
class SoftKeyboard;
class TextEditController;
struct TextEditHost;
class HostStageTextProvider;
class StageViewController;
struct PointRect;
class IosPlatformStageText;
class SettingsFolders;
struct ImageView;
struct ViewOwner;
struct KeyPress;
class StandaloneViewController;
}  // namespace host

/// Where the stage view delivers input: the display context's sinks.
using events::StageInputSink;

/// The gesture record the display context takes for one the host recognised.
events::GestureRecord displayGestureRecord(const host::GestureRecord& g);

/// The host's clock: virtual (headless) or the monotonic clock.
class HostClock {
 public:
  explicit HostClock(bool isVirtual) : virtual_(isVirtual) {}
  bool isVirtual() const { return virtual_; }
  /// Milliseconds since launch, never going back.
  int64_t nowMillis() const;
  /// The player's 32-bit clock: nowMillis modulo 2^31.
  int32_t playerMillis() const;
  /// Wall-clock ms since 1970: a fixed start plus nowMillis when virtual.
  uint64_t wallMillis() const;
  /// Virtual clocks only: moves on by `ms` (kept in 1/600 ms, so 60 Hz
  /// periods add up without drift).
  void advance(double ms);
  /// Becomes a virtual clock at the time it shows now (a window that did
  /// not open leaves the run headless).
  void makeVirtual();

 private:
  bool virtual_;
  std::atomic<int64_t> virtualUnits_{0};  ///< read by workers' threads (dates)
  mutable int64_t realStart_ = -1;
};

/// What the platform player tells of the GPU surface its main stage draws
/// into: the view, its pixels, the colour depths, the renderer's capability
/// and the display-context mode's flags.
struct GpuSurfaceDescription {
  uintptr_t nativeHandle = 0;          ///< No native handle is handed out: 0.
  const void* platformView = nullptr;  ///< The stage view.
  int32_t pixelWidth = 0, pixelHeight = 0;
  uint8_t valid = 0;
  /// The renderer's own answer: it reads what is drawn beneath (framebuffer fetch).
  uint8_t rendererCapability = 0;
  uint8_t redBits = 0, greenBits = 0, blueBits = 0, alphaBits = 0;
  uint8_t playerSurfaceFlag = 0;  ///< The player's surface flag (this player sets none).
  uint8_t cleared = 0;
  uint8_t modeFlags[3] = {0, 0, 0};  ///< Each 1 in display-context mode 2.
};

/// The page heap the application runs on: its initial size fixed at 256
/// pages, its hard and soft limits from `QZGC_HEAP_LIMIT` and
/// `QZGC_HEAP_SOFT_LIMIT`; running out unwinds to the host's frame after the
/// heap's "error: out of memory", the player is shut down and the process
/// ends with `kOutOfMemoryExit`.
PageHeapConfig applicationPageHeapConfig();
/// The exit code of a run that ran out of memory.
constexpr int32_t kOutOfMemoryExit = 128;

class AppController {
 public:
  using LogFn = std::function<void(const std::string&)>;
  static constexpr double kDisplayLinkHz = 60.0;

  /// `log` receives the host's log lines (stderr when empty).
  AppController(const HostOptions& options, bool virtualClock, LogFn log = {});
  ~AppController();
  AppController(const AppController&) = delete;
  AppController& operator=(const AppController&) = delete;

  /// Creates the heap and the player and starts the root content. False
  /// with the reason logged (and kept in lastError) when the content
  /// cannot start: the host then ends instead of showing a blank stage.
  bool launch();
  const std::string& lastError() const { return lastError_; }
  /// The API version the root content runs at (from its SWF version).
  int32_t apiVersion() const { return apiVersion_; }

  /// One tick: the player's frame work, then the surface.
  void tick();
  /// Time to the next tick: the display link's period, or the 0.25 s timer
  /// that replaces it while the application is resigned active.
  double tickPeriodMs() const { return inResignation_ ? 250.0 : 1000.0 / kDisplayLinkHz; }
  int64_t ticks() const { return ticks_; }

  // ---- Lifecycle ----
  void willResignActive();
  void didBecomeActive();
  void didEnterBackground();
  void didReceiveMemoryWarning();
  /// The proximity sensor's report (this device has none: only tests play
  /// one). Becoming covered sends the application to the background, and
  /// activation waits while it stays covered.
  void proximityChanged(bool covered);
  /// Run by each tick: a sensor no longer covered brings the application
  /// back and the whole stage repaints.
  void checkProximityState();
  /// The exit sequence; runs once, later calls do nothing.
  void willTerminate();
  /// The out-of-memory abort has unwound to the host's frame (the
  /// controller's): the frame is left, the player shut down, and the run
  /// ends with `kOutOfMemoryExit`.
  void outOfMemory();
  /// True once the out-of-memory abort ended the run.
  bool ranOutOfMemory() const { return outOfMemory_; }
  bool isActive() const { return active_; }
  /// From entering the background until the application is active again:
  /// no GPU work then (the host's gate answers the GL context scopes).
  bool inBackground() const { return inBackground_; }
  /// Whether frames run while the application is in the background: the
  /// descriptor's background modes name "location" while location updates
  /// run, or "audio" while the player plays sound, or the content set
  /// NativeApplication.executeInBackground.
  bool keepsRunningInBackground();
  bool inResignation() const { return inResignation_; }
  bool terminated() const { return terminated_; }

  // ---- Stage view input (stage pixels) ----
  /// The mouse pointer is a touch of its own key: the left button down,
  /// moves while down, up.
  static constexpr int64_t kMouseTouch = INT64_MIN;
  void pointerDown(float x, float y) { touchBegan(kMouseTouch, x, y); }
  void pointerMove(float x, float y) { touchMoved(kMouseTouch, x, y); }
  void pointerUp(float x, float y) { touchEnded(kMouseTouch, x, y); }
  /// A finger (or replayed pointer) `key` touches, moves and lifts; keys
  /// are the caller's, any number down at once. The first touch to begin
  /// while none is down is the mouse touch until it ends: it alone gives
  /// mouse events, and a quick second tap of it a double click. A key
  /// already down does not begin again; one not down neither moves nor ends.
  void touchBegan(int64_t key, float x, float y);
  /// Touches that began together (one event of the window): taken in the
  /// order of their timestamps (seconds), those of equal time as given.
  struct NewTouch {
    int64_t key;
    float x, y;
    double timestamp;
  };
  void touchesBegan(std::vector<NewTouch> touches);
  void touchMoved(int64_t key, float x, float y);
  void touchEnded(int64_t key, float x, float y);
  /// The touches down now, in the order they began.
  size_t touchesDown() const { return touches_.size(); }
  /// A hardware key goes down or up: through the window's root view
  /// controller to the stage view.
  void keyPress(int hidUsage, const std::string& characters, KeyModifiers modifiers, bool down);
  /// The host's zoom keys, with Control held: "=" (or the keypad's "+")
  /// zooms in twice about the view's centre, "-" out, "0" shows the whole
  /// movie again and "1" its actual size. True when `hidUsage` with
  /// `modifiers` is one of them (its press and release then stay the
  /// host's); `down` runs the command.
  bool zoomKey(int hidUsage, KeyModifiers modifiers, bool down);
  /// The host's keys that turn the device, with Control and Alt held: the
  /// left arrow turns it a quarter to the left (anticlockwise), the right
  /// arrow a quarter to the right. True when `hidUsage` with `modifiers` is
  /// one of them (its press and release then stay the host's); `down` turns.
  bool turnKey(int hidUsage, KeyModifiers modifiers, bool down);
  /// The device is turned to lie in `orientation` (UIKit's device
  /// orientations: 1 upright, 2 upside down, 3 landscape left, 4 landscape
  /// right; others are ignored, as is the orientation it lies in). The root
  /// view controller hears the device's notice while it listens, then the
  /// system turns the interface to match where the controller lets it: the
  /// stage hears "orientationChanging", the window's sides swap when the new
  /// orientation wants its long side the other way, then "resize" and
  /// "orientationChange". Runs script code.
  void turnDevice(int32_t orientation);
  /// Where the device lies now (1 until it is turned).
  int32_t deviceOrientation() const { return deviceOrientation_; }
  /// The stage view's end of a key: its record to the stage's input;
  /// answers whether the content prevented a key down's default.
  bool deliverKey(const host::KeyPress& key, bool down);
  /// Hands an input line to the native editor while it edits a field;
  /// answers whether it took it.
  bool feedTextEditor(ScriptedInput::Kind kind, int32_t usage, const std::string& characters, bool shift);
  /// Whether the native editor edits the focused field; a session whose
  /// field lost the focus ends here.
  bool editingFocusedField();
  // ---- The stage view's input method (text UTF-8; cursor and length in characters) ----
  /// A composition step: the text composed so far, the cursor and the
  /// length of the selection after it. It goes to the object with the
  /// keyboard focus (else the stage), whose client (an IIMEClient a listener
  /// of "imeStartComposition" named) hears it. An empty text while
  /// composing tells the client the composition is gone.
  void textComposition(const std::string& text, int32_t cursor, int32_t length);
  /// Text the input method committed: it ends the composition under way
  /// (the client confirms it and a "textInput" carries it). Without one it
  /// is typed into the focused text field, if any (the window's typed
  /// characters come this way); otherwise nothing happens.
  void textCommitted(const std::string& text);
  /// Whether a composition is under way.
  bool composing() const { return composing_; }
  /// The view's native editor of text fields (null before the window
  /// attached the view): while it edits a field, keys, compositions and
  /// commits go to it.
  host::TextEditController* textEditor() const { return textEditor_; }
  /// The StageTexts' controls (null before the window attached the view).
  host::HostStageTextProvider* stageTexts() const { return stageTexts_.get(); }
  /// Run when content lets go of the composition (nobody named a client):
  /// the window drops what its input method composes.
  void setCompositionCanceller(std::function<void()> cancel) { cancelComposition_ = std::move(cancel); }
  /// Told after each composition step where the client shows the text
  /// being composed, and after a frame that moved the caret of the focused
  /// input field (view pixels): the window's input method places its
  /// candidates there.
  void setCompositionPlacer(std::function<void(const SRECT&)> place) { placeComposition_ = std::move(place); }
  /// Asks the desktop's window for a display state (0 normal, 1 minimized,
  /// 2 maximized) while one shows the stage; without it (headless) the
  /// stage's window is virtual and changes at once.
  void setDisplayStateRequester(std::function<void(int32_t)> request) { requestDisplayState_ = std::move(request); }
  /// The desktop's window reports its display state (asked or not): the
  /// root content's window hears it.
  void windowDisplayStateChanged(int32_t state);
  /// The secondary (right) button, the context gesture.
  void secondaryButton(bool down, float x, float y);

  // ---- Menus ----
  /// The host shows a menu as a line of the log, its items numbered from 1;
  /// `path` chooses in it (an item, then an item of that item's submenu,
  /// ...), empty drops it. False when no menu is shown or the path names no
  /// item that can be chosen; the menu goes away either way.
  bool chooseMenuItem(const std::vector<int32_t>& path);
  bool menuShown() const;
  // ---- Game controllers (stage view input; `id` the device's own number) ----
  /// A controller was connected (its name may be empty); it appears to
  /// content at the next frame.
  void controllerConnected(int32_t id, const std::string& name);
  void controllerDisconnected(int32_t id);
  /// Its control `index` reads `value` (the game-input side's numbering and signs).
  void controllerValue(int32_t id, int32_t index, double value);
  void controllerPaused(int32_t id);

  /// Replaces the stage's own input sink (tests); null drops input.
  void setInputSink(StageInputSink* sink) { sink_ = sink; }

  // ---- Requests from outside ----
  /// Another application hands over `url` (its source and an annotation
  /// text, empty when none). Before the launch the URL waits for the root
  /// content's start and becomes its launch invoke; after it, an invoke
  /// event carries it: the URL alone below API 25, else the URL, the source
  /// and the annotation (null when empty) with the reason "openUrl".
  void openUrl(const std::string& url, const std::string& sourceApp, const std::string& annotation);
  /// A web page's activity handed over from another device (a browsing
  /// activity with its page URL): before the launch it waits as an opened
  /// URL with no source or annotation; after it, the invoke event carries
  /// the URL alone, with the reason "openUrl" from API 25 on.
  void continueBrowsingActivity(const std::string& pageUrl);
  /// Files handed to the application after the launch (earlier ones are
  /// not kept on this device): an invoke event with their paths.
  void openFiles(const std::vector<std::string>& paths);
  /// The remote notification (its keys and their values' texts) that
  /// started the application, handed over before the launch; afterwards
  /// ignored here. From API 25 on, with no URL handed over, the launch's
  /// invoke carries it as one object with the reason "notification".
  void launchedByNotification(std::vector<std::pair<std::string, std::string>> payload);
  /// Whether a system extension of `kind` may serve the application: a
  /// custom keyboard is refused when the descriptor's "iPhone" element says
  /// "disableCustomKeyboard" true, and when the runtime cannot be entered;
  /// every other kind is allowed.
  enum class ExtensionPoint { Keyboard, Other };
  bool allowsExtension(ExtensionPoint kind);
  /// Whether the last invoke event for opened files had its default prevented.
  bool lastInvokeEventCancelled() const { return lastInvokeCancelled_; }

  // ---- The application object of script ----
  /// The root content's application object (made at launch), or null.
  host::NativeApplicationObject* nativeApplication() const;
  /// Whole seconds since the last pointer or key input (the launch counts as input).
  uint32_t secondsSinceLastUserInput() const;
  /// An alert with the one button "Thanks", which the log shows and
  /// answers; a fatal one ends the application with 1 at the next turn,
  /// through its exit sequence.
  void errorWithTitle(const std::string& title, const std::string& message, bool fatal);
  /// The content asked to exit: the run ends after this tick with `code`.
  void requestExit(int32_t code);
  bool exitRequested() const { return exitRequested_; }
  int32_t exitCode() const { return exitCode_; }

  // ---- Sound ----
  /// The device sound plays on: the window's, or a null device that plays
  /// at wall-clock rate (made at launch).
  AudioDevice* audioDevice() const { return audio_.get(); }
  void setAudioDevice(std::unique_ptr<AudioDevice> device);
  /// Makes the device of each stream's own output (the window sets it;
  /// headless streams play at the clock's rate). Before the launch.
  void setStreamAudioDeviceMaker(std::function<std::unique_ptr<AudioDevice>()> maker) {
    streamDeviceMaker_ = std::move(maker);
  }
  /// The audio queues play through audio_ (the sound output closes first).
  void installPcmOutput();
  void installMicrophones();
  /// The sound route changed: 1 a new output (taken for headphones), 2 the
  /// output played on went. Heard once a sound output listens for it.
  void audioRouteChanged(int reason);

  // ---- The system ----
  /// The scale the stage view draws at: the screen's where the descriptor
  /// asks for high resolution and does not exclude this machine, else 1
  /// (decided at launch).
  double stageViewScale() const { return geometry_.screenScale(); }
  /// The interface orientation the host utilities record: the stage view's
  /// turns, told at once and recorded on the next turn of the run loop.
  const InterfaceOrientationRecord& interfaceOrientation() const { return interfaceOrientation_; }
  /// The host's notifications ("CTViewWillRotateNotification", ...): each
  /// observer hears every name posted, in order.
  void addNotificationObserver(std::function<void(const std::string&)> observer) {
    notificationObservers_.push_back(std::move(observer));
  }
  void postNotification(const char* name);
  /// The sensor sources, over this controller's player and view.
  void installSensors();
  /// The root view controller's container has new bounds (a turn): the
  /// surface takes the new size and the stage is laid out for it.
  void viewBoundsChanged(int32_t width, int32_t height);
  /// Tells the recorded interface orientation of a turn of the stage view.
  void interfaceWillRotateToOrientation(int32_t orientation) {
    interfaceOrientation_.interfaceWillRotateToOrientation(orientation);
  }
  /// How URLs are opened in other applications (none headless: nothing opens).
  void setUrlOpener(host::UrlOpener opener) { urlOpener_ = std::move(opener); }
  const host::UrlOpener& urlOpener() const { return urlOpener_; }
  /// The last host command's changes to the stage.
  const host::HostCommandEffects& hostCommandEffects() const { return commandEffects_; }
  host::HostCommandEffects& hostCommandEffects() { return commandEffects_; }
  /// The notification types content last registered the application for
  /// (4 alert, 2 sound, 1 badge; 0 after an unsubscription), -1 before any.
  /// This desktop has no remote-notification service, so a registration is
  /// only recorded and logged.
  int32_t registeredNotificationTypes() const { return notificationTypes_; }
  void registerNotificationTypes(int32_t types);
  /// The launch screen until the stage has shown its first frame.
  host::LaunchImageController* launchController() const { return launch_.get(); }
  /// The launch image the standalone controller keeps until the stage shows.
  const std::shared_ptr<host::ImageView>& launchImageView() const { return launchImage_; }
  host::IosPlatformWindow* mainWindow() const { return window_.get(); }
  /// The bundle's descriptor (read at launch; the defaults for a lone SWF file).
  const host::AppDescriptor& descriptor() const { return *descriptor_; }
  /// Where workers the content starts get their players, loops and stages.
  host::HostWorkerHost& workerHost() const { return *workers_; }
  host::IosPlatformView* platformView() const { return view_.get(); }
  /// The window's root view controller (made with the main window), or null.
  host::StandaloneViewController* rootController() const { return controller_.get(); }
  /// The player's OpenGL ES contexts (made with the player).
  host::GlContexts* glContexts() const { return gl_.get(); }
  /// The display of rendering mode 3 (null in the other modes).
  host::GpuStageDisplay* gpuDisplay() const { return gpuDisplay_.get(); }
  /// The display of rendering mode 4 (null in the other modes, and when
  /// none could be made: the CPU composes then).
  host::DirectStageDisplay* directDisplay() const { return directDisplay_.get(); }
  /// Fills `out` when the main stage's display context draws with a GPU
  /// renderer (rendering mode 3, once its first frame made the renderer);
  /// false, `out` untouched, otherwise.
  bool describeGpuSurface(GpuSurfaceDescription& out) const;

  // ---- Readers ----
  /// The application's defaults: the key file "defaults" under the data root.
  const platform::UserDefaults& defaults() const { return defaults_; }
  /// Work other threads hand to the main thread; run at the start of each tick.
  host::MainThreadQueue& mainQueue() { return mainQueue_; }
  HostClock& clock() { return clock_; }
  Player* player() const { return player_; }
  /// The display side's main stage: the root movie's tree and the frames.
  MainStage* mainStage() const { return stage_.get(); }
  const StageSurface& surface() const { return surface_; }
  /// What the view shows: the stage's surface with the native text
  /// controls drawn over it (the surface itself when none shows).
  const StageSurface& presented();
  StageSurface& surface() { return surface_; }
  const HostOptions& options() const { return options_; }
  void log(const std::string& line) const;
  /// The file dialogs content's browse and save requests ask (made with the player; null before).
  host::FileDialogHost* fileDialogs() const { return fileDialogs_.get(); }

 private:
  struct TouchInfo {
    int64_t key;
    int32_t id;  ///< The record's id: one process-wide counter from 0.
    bool isMouse;
    float x, y;
  };
  TouchInfo* touchOf(int64_t key);
  /// A point of the view in stage pixels.
  host::ViewPoint stagePoint(float x, float y) const;
  void deliverTouch(const TouchInfo& touch, uint8_t stage);
  void bindMainWindow();
  /// The object a composition step goes to: the focus, else the stage.
  DisplayObject* compositionTarget() const;
  /// The view's end of the composition: content let go of it.
  void compositionEnded();
  void mainWindowClosed();
  static std::string currentDirectory();
  void dispatchLaunchEvents();
  /// Gives the input method the caret of the focused input field when it moved.
  void placeCaret();
  void publishApplication();
  /// Runs `fn` with the application object inside the host entry (not when there is none).
  template <class Fn>
  void withApplication(Fn&& fn);

  /// A virtual clock's run: the workers' lockstep, dates from the clock,
  /// seeded random draws. Once the clock is virtual; undone at termination.
  void useVirtualTime();
  void settleWorkers();
  /// Virtual clock: the player's NetStreams decode what the tick's time is due.
  void settleStreams();

  HostOptions options_;
  HostClock clock_;
  std::unique_ptr<VirtualTime> virtualTime_;
  std::unique_ptr<WallClockOverride> wallClock_;
  bool ownsRunSeed_ = false;
  bool workersUnsettledLogged_ = false;
  bool streamsUnsettledLogged_ = false;
  LogFn log_;
  std::unique_ptr<host::FileDialogHost> fileDialogs_;  ///< Outlives the player's file-reference manager.
  std::string lastError_;
  std::unique_ptr<HeapEntry> entry_;
  std::unique_ptr<host::SettingsFolders> settingsFolders_;  ///< The globals' file system; outlives them.
  std::unique_ptr<PlayerGlobals> globals_;
  std::unique_ptr<SwfPlayerLink> link_;
#if QZ_HAVE_DIAGNOSTICS
  std::unique_ptr<tlm::PlayerTelemetry> telemetry_;  ///< When the bundle's telemetry.cfg names a receiver.
#endif
  std::vector<uint8_t> rootImage_;  ///< the inflated root SWF, read by the stage while it plays
  std::unique_ptr<MainStage> stage_;
  Player* player_ = nullptr;
  StageSurface surface_;
  StageSurface presented_;  ///< The surface with the native controls over it.
  /// Each shown StageText control's last drawing (straight ARGB, view-port pixels), by what it showed.
  struct ControlDrawing {
    std::u16string key;
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
  };
  std::map<const void*, ControlDrawing> controlDrawings_;
  void drawStageTextControl(host::IosPlatformStageText& control, ControlDrawing& drawing);
  void drawComposingField(TextFieldCore& field, ControlDrawing& drawing, SRECT* view);
  static void markComposition(ControlDrawing& drawing, const std::vector<std::array<double, 4>>& boxes,
                              uint32_t argb);
  StageInputSink* sink_ = nullptr;
  bool composing_ = false;
  // An Escape key down went on as the back key: its key up does too.
  bool escapeIsBack_ = false;
  std::function<void()> cancelComposition_;
  std::function<void(const SRECT&)> placeComposition_;
  std::function<void(int32_t)> requestDisplayState_;
  SRECT caretPlaced_{0, 0, 0, 0};  ///< The caret rectangle last given to placeComposition_ (view pixels).
  std::unique_ptr<AudioDevice> audio_;
  std::unique_ptr<media::MicrophoneEnumerator> microphones_;  ///< --microphone's file, installed while running.
  std::unique_ptr<platform::PcmOutputDevice> pcmOutput_;  ///< audio_ as the audio queues' device.
  std::function<std::unique_ptr<AudioDevice>()> streamDeviceMaker_;
  /// Headless with the virtual clock: the stream outputs' devices, which the tick plays.
  std::unique_ptr<VirtualStreamDevices> streamDevices_;
  bool streamOutputsInstalled_ = false;
  std::unique_ptr<host::GestureTracker> gestures_;
  /// The stage view's points to stage pixels: the window shows the stage whole.
  host::StageGeometry geometry_;
  InterfaceOrientationRecord interfaceOrientation_;
  std::vector<std::function<void(const std::string&)>> notificationObservers_;
  class HostMenus;
  std::unique_ptr<HostMenus> menus_;  ///< Goes before the player's collector.
  platform::UserDefaults defaults_;
  host::MainThreadQueue mainQueue_;
  host::UrlOpener urlOpener_;
  host::HostCommandEffects commandEffects_;
  int32_t notificationTypes_ = -1;
  std::unique_ptr<host::AppDescriptor> descriptor_;
  std::unique_ptr<host::HostWorkerHost> workers_;
  std::unique_ptr<host::GlContexts> gl_;
  /// Rendering mode 3's display, when the descriptor asks for "gpu" and a
  /// context could be made; goes after the stage, before the contexts.
  std::unique_ptr<host::GpuStageDisplay> gpuDisplay_;
  std::unique_ptr<host::DirectStageDisplay> directDisplay_;
  std::unique_ptr<HostApplicationServices> appServices_;
  std::unique_ptr<host::LaunchImageController> launch_;
  std::shared_ptr<host::ImageView> launchImage_;
  std::unique_ptr<HostStageView> stageView_;
  std::unique_ptr<HostControllerHost> controllerHost_;
  std::unique_ptr<host::StandaloneViewController> controller_;  ///< Goes before its host.
  std::unique_ptr<host::ViewOwner> viewOwner_;
  /// The stand-in system keyboard and the view's native editor of text
  /// fields (owned by the view), made with the view.
  std::unique_ptr<host::SoftKeyboard> keyboard_;
  /// The StageTexts' controls on that keyboard (installed with the view).
  std::unique_ptr<host::HostStageTextProvider> stageTexts_;
  /// The stage view's pan that keeps an edited text above the keyboard (made with the view).
  std::unique_ptr<host::StageViewController> pan_;
  /// How far the pan moved the stage view up now, in view pixels.
  double panShift() const;
  std::function<void(const host::PointRect&, const host::PointRect&)> panTo();
  /// Reads `flag` of the running content's behaviour record as it is asked.
  std::function<bool()> contentBehaviour(BehaviorFlagBit flag);
  void installStageTexts();
  /// The stage's mapping to the view as the controls were last placed by.
  SRECT stageTextMapping_{0, 0, 0, 0};
  std::pair<int32_t, int32_t> stageTextSize_{-1, -1};
  void followStageTextViewPorts();
  /// Hands an input line to the StageText control that edits; answers whether it took it.
  bool feedStageText(ScriptedInput::Kind kind, int32_t usage, const std::string& characters, bool shift);
  std::unique_ptr<host::TextEditController> makeTextEditor();
  std::unique_ptr<host::TextEditHost> editHost_;
  std::unique_ptr<host::IosPlatformView> view_;
  host::TextEditController* textEditor_ = nullptr;
  /// The field whose session raised the keyboard, until the keyboard's hide reaches it.
  std::weak_ptr<TextFieldCore> keyboardRequester_;
  std::unique_ptr<host::IosPlatformWindow> window_;
  std::unique_ptr<HostScreenWindow> screenWindow_;
  uint64_t launchTime_ = 0;      // ms since 1970, when the launch began
  int64_t lastInputMillis_ = 0;  // the host clock at the last user input
  int32_t exitCode_ = 0;
  bool exitRequested_ = false;
  bool haveEntered_ = false;  // the root content ran its first frame and heard its launch
  bool proximityCovered_ = false;     // what the sensor reports now
  bool lastProximityState_ = false;   // covered was seen and not yet undone
  bool lastInvokeCancelled_ = false;
  // The connected controllers: the address of each one's token is what the
  // game-input side knows it by.
  struct ControllerToken {
    int32_t id;
  };
  std::vector<std::unique_ptr<ControllerToken>> controllers_;
  const void* controllerKey(int32_t id) const;
  struct PendingUrl {
    std::string url, sourceApp, annotation;
  };
  std::unique_ptr<PendingUrl> pendingUrl_;  // a URL handed over before the launch
  // The notification that started the application, until the launch's invoke.
  std::unique_ptr<std::vector<std::pair<std::string, std::string>>> pendingNotification_;
  uint64_t playerMadeTime_ = 0;  // ms since 1970, when the player was made
  bool inExitSequence_ = false;
  bool exitingDispatched_ = false;  // the last window's close told the content it ends
  int32_t apiVersion_ = 0;
  bool sensorsObserved_ = false;
  int32_t deviceOrientation_ = 1;  ///< The device stands upright until the user turns it.
  int64_t ticks_ = 0;
  bool ownsHeap_ = false;
  bool active_ = true;
  bool inBackground_ = false;
  std::unique_ptr<host::HostGpuGate> gpuGate_;  ///< Installed while this controller lives.
  bool inResignation_ = false;
  bool playerWasPaused_ = false;
  bool terminated_ = false;
  bool outOfMemory_ = false;
  static constexpr int8_t kAudioBackgroundMode = 1;
  static constexpr int8_t kLocationBackgroundMode = 2;
  int8_t backgroundModes_ = -1;  ///< The descriptor's background modes (bits above); -1 not yet read.
  std::vector<TouchInfo> touches_;  ///< Down now, in the order they began.
  int32_t nextTouchId_ = 0;
  int64_t webViewTouch_ = 0;  ///< The touch a web view took (valid while webViewTouched_).
  bool webViewTouched_ = false;
  // The mouse touch's taps: where and when the last one ended, and how many in a row.
  int32_t tapCount_ = 0;
  int64_t lastTapMillis_ = 0;
  float lastTapX_ = 0, lastTapY_ = 0;
};

}  // namespace qz

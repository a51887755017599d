#pragma once
// The questions the player core cannot answer itself and asks of the
// platform player: graphics context, navigation in a host page, the
// platform interface, messages to the user, the debugger connection,
// remote notifications, view size, present hooks. The base answers are the
// ones a player without a platform gives; operations marked pure have none.
// The host timer, the clock and the deleting destructor are the Player's own
// virtual operations (player/Player.h).

#include <cstdint>
#include <string>
#include <vector>

#include "player/legacy/LegacyValue.h"

namespace qz {

class PlatformInterface;
class PlatformAudioDecoder;
class NativeWindow;
class DisplayContext;
class Stage3DDevice;
class PlatformVideoView;

/// A URL action handed to the host page.
struct HostNavigation {
  std::string url;
  std::string target;
  std::string postData;
};

/// `url` as a log line names it: without its query and fragment, which may
/// carry what the page is told.
inline std::string loggedUrl(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

/// The device as the capabilities describe it (the platform's share of the
/// capabilities object and of the server string).
struct PlatformCapabilities {
  std::string manufacturer;
  uint32_t screenResolutionX = 0, screenResolutionY = 0;
  std::string screenColor = "color";
  int32_t pixelAspectRatio = 1;
  std::string os;
  std::string cpuArchitecture;
  int32_t cpuAddressSize = 64;
  std::string language = "en";
  bool hasIme = false;
  bool supports32BitProcesses = true;
  bool supports64BitProcesses = true;
  int32_t screenDpi = 72;
  std::string preferredLanguages = "en";  ///< Language tags joined by ";".
};

/// Answers of the platform player. Player's thread; none runs script code.
class PlayerPlatformOperations {
 public:
  virtual ~PlayerPlatformOperations() = default;

  // ---- Graphics context ----
  virtual void* createGraphicsContext() { return nullptr; }
  virtual void releaseGraphicsContext() {}

  // ---- Windows ----
  /// The stored active window (not owned here).
  virtual NativeWindow* activeWindow() { return activeWindow_; }
  virtual void setActiveWindow(NativeWindow* window) { activeWindow_ = window; }

  // ---- Texts and messages ----
  virtual std::string labelText() { return {}; }
  /// The localized text `id` (empty without a platform table).
  virtual std::string localizedText(int32_t id) {
    (void)id;
    return {};
  }
  /// A message for the user; the base shows it on the platform. (While the
  /// debugger halts the player the message pump keeps it instead.)
  virtual int32_t showMessage(const std::string& text, const std::string& title, int32_t flags) {
    return showPlatformMessage(text, title, flags);
  }
  virtual int32_t showPlatformMessage(const std::string& text, const std::string& title, int32_t flags) {
    (void)text, (void)title, (void)flags;
    return 1;
  }
  /// A line for the platform's system log.
  virtual void writePlatformLog(const std::string& line) { (void)line; }
  /// The host application's error alert with its one button; a fatal one
  /// ends the application. Nothing without a host.
  virtual void errorAlert(const std::string& title, const std::string& message, bool fatal) {
    (void)title, (void)message, (void)fatal;
  }
  /// A host command ("KJCommand:quit" when content aborts); nothing by default.
  virtual void hostCommand(const std::string& command, const std::string& argument) { (void)command, (void)argument; }
  /// A text command of trusted older content (class 1066); nothing by default.
  virtual void textCommand(const std::string& text) { (void)text; }
  /// The device's capability values for content of `swfVersion`. The base
  /// describes a screenless device of the answers' defaults.
  virtual PlatformCapabilities deviceCapabilities(int32_t swfVersion) {
    (void)swfVersion;
    return {};
  }
  /// The platform's decision on local shared objects of other domains.
  virtual bool allowsForeignStorage() { return false; }
  /// The name of the renderer's mode in the frame statistics.
  virtual std::string renderModeName() { return "cpu"; }
  /// The touch screen: 1 finger, 2 stylus, anything else none.
  virtual int32_t touchscreenType() { return 1; }
  /// System.setClipboard's text (UTF-8), once the caller passed its checks.
  /// A platform without a shared clipboard ignores it.
  virtual void setClipboardText(const std::string& text) { (void)text; }
  /// The local-security dialog: 2 when the user chose to open the settings.
  /// A device without the dialog answers 0.
  virtual int32_t localSecurityDialog(const std::string& path, const std::string& other, int32_t flags) {
    (void)path, (void)other, (void)flags;
    return 0;
  }
  /// The language code of the player's texts.
  virtual std::string languageCode() { return "en"; }
  /// Application content's platform request through the older script
  /// layer's security class: `number` (0 asks the default request) and a
  /// text; the answer is a value of that layer. This platform has no such
  /// request: undefined.
  virtual legacy::LegacyValue legacySecurityRequest(int32_t number, const std::string& text) {
    (void)number, (void)text;
    return legacy::kLegacyUndefined;
  }

  // ---- Host page and platform ----
  /// Hands a URL action to the browser or host.
  virtual void navigateHost(const HostNavigation& action) = 0;
  virtual PlatformInterface* platformInterface() = 0;
  virtual void updatePointerCursor() = 0;
  /// Shows or hides the pointer over the player's view (Mouse.show and
  /// Mouse.hide); a platform without a pointer ignores it.
  virtual void setCursorVisible(bool visible) { (void)visible; }
  /// Whether the view has a pointer whose shape script may choose.
  virtual bool supportsCursor() { return false; }
  /// The pointer's shape over the view: 0 auto, 1 arrow, 2 button, 3 hand,
  /// 4 ibeam (asked only where supportsCursor answers true).
  virtual void setPointerCursor(int32_t cursor) { (void)cursor; }
  /// The part of the stage full screen shows, in view pixels (xmin at
  /// 0x7FFFFFF: the whole stage).
  virtual void setFullScreenSourceRect(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax) {
    (void)xmin, (void)xmax, (void)ymin, (void)ymax;
  }
  /// The view's content size changed.
  virtual void resizeViewContent(int32_t width, int32_t height) = 0;

  // ---- Start-up variables ----
  /// URL-encoded variables the host gives the root movie; empty for none.
  virtual std::string startupVariables() { return {}; }
  virtual void releaseStartupVariables() {}
  virtual int32_t startupVariablesCodePage() { return 0; }

  // ---- Debugger ----
  /// The debugger's host address asked of the user; empty for none.
  virtual std::string askDebuggerHost() = 0;
  virtual bool acceptDebuggerConnection(const std::string& host, int32_t port) {
    (void)host, (void)port;
    return false;
  }
  virtual bool deferWhileHalted() { return false; }

  // ---- Remote notifications ----
  /// Style names among "alert", "sound" and "badge".
  virtual std::vector<std::string> remoteNotificationStyles() = 0;
  /// Every style when `styles` is empty.
  virtual void subscribeRemoteNotifications(const std::vector<std::string>& styles) = 0;
  virtual void unsubscribeRemoteNotifications() = 0;

  // ---- Life ----
  /// The root content held byte code this device does not run (its
  /// compiled blocks run; byte code is skipped). The platform may tell the user.
  virtual void uncompiledScript() {}
  virtual void onScreenIdleTimer() {}
  virtual void onStoppedAfterOutOfMemory() {}
  /// Milliseconds a script may run before the timeout error.
  virtual int32_t defaultScriptTimeLimit() { return 15000; }

  // ---- Rendering and media ----
  /// Event kind 19 is the one the platform handles itself.
  virtual bool isPlatformEventKind(int32_t kind) { return kind == 19; }
  virtual bool offersStageVideo() { return true; }
  /// Whether the surface presents its retained frame again when nothing is dirty.
  virtual bool representRetainedFrame() { return false; }
  /// Told before the stage video planes are made again; true to go on.
  virtual bool stageVideoNotice() { return true; }
  /// A 3D device for the stage 3D layer `slot` of `context` (owned by the
  /// caller) in render mode `renderMode`, profile code `profile` (-1: any);
  /// null when none can be made. Setting `*retry` asks to be asked again at
  /// the next frame. This machine makes none.
  virtual Stage3DDevice* create3DDevice(DisplayContext* context, int32_t renderMode, int32_t profile, bool* retry,
                                        int32_t slot) {
    (void)context, (void)renderMode, (void)profile, (void)retry, (void)slot;
    return nullptr;
  }
  /// The application descriptor's depthAndStencil choice of the direct
  /// render mode: false when it gave none, else true with `*value` set.
  virtual bool descriptorDepthAndStencil(bool* value) {
    (void)value;
    return false;
  }
  /// A platform decoder for an audio format; null for the built-in ones.
  virtual PlatformAudioDecoder* platformAudioDecoder(int32_t format) {
    (void)format;
    return nullptr;
  }
  virtual bool hasPresentHook() { return false; }
  virtual bool presentHookDeclines() { return false; }
  /// Presents `count` rectangles {x, y, width, height} through the platform.
  virtual void presentThroughPlatform(int32_t count, const int32_t* rectangles) { (void)count, (void)rectangles; }
  /// Asked at the FileAttributes tag of a movie with direct blitting;
  /// nonzero stops reading that movie's tags.
  virtual int32_t directBlitAnswer(const void* movie) {
    (void)movie;
    return 0;
  }

  /// The status of device permission `kind` (4: camera) as the player's
  /// constant-string number (562 granted); 561 "unknown" where nobody keeps
  /// permissions.
  virtual int32_t permissionStatus(int32_t kind) {
    (void)kind;
    return 561;
  }
  /// Asks for permission `kind` when still open; the status after (the
  /// answer when the platform gives it at once).
  virtual int32_t requestPermission(int32_t kind) { return permissionStatus(kind); }
  /// A platform video player for a stage video (owned by the caller); null
  /// when the device has none, as here.
  virtual PlatformVideoView* createVideoView() { return nullptr; }

  // ---- The stored platform word ----
  virtual void setPlatformWord(uint32_t word) { platformWord_ = word; }
  virtual uint32_t platformWord() { return platformWord_; }

 private:
  NativeWindow* activeWindow_ = nullptr;  ///< Not owned.
  uint32_t platformWord_ = 0;
};

}  // namespace qz

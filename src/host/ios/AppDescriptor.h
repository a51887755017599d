#pragma once
// The application descriptor as the host reads it at launch: the bundle's
// "Info.plist" keys (a property list, XML or binary, or a key file of
// "key = value" lines), each answered
// from the file or from the defaults record; the descriptor namespaces'
// API versions; and the choice of the launch image. The packaged XML
// descriptor ("META-INF/ZUL/application.xml") is only read as text, for
// the native application object.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/ios/LaunchImage.h"
#include "platform/foundation/PropertyList.h"

namespace qz::host {

/// The host part of the descriptor namespaces' URIs: reserved, never resolves.
constexpr const char* kDescriptorNamespacePrefix = "http://ns.qz.invalid/zul/application/";

/// The API version of descriptor namespace `uri`; 1 for one not in the table.
int32_t descriptorApiVersion(const std::string& uri);

/// True when `machine` is on `list` (words separated by spaces): a word
/// with a comma must equal it, any other word must begin it.
bool machineListMatches(const std::string& list, const std::string& machine);

/// A launch image: a file of the bundle and the turn to show it with
/// (0 none, 1 half turn, 2 a quarter turn of -90 degrees, 3 of +90).
struct LaunchImageChoice {
  std::string file;  ///< empty: none
  int32_t rotation = 0;
  bool operator==(const LaunchImageChoice&) const = default;
};

class AppDescriptor final : public LaunchDescriptor {
 public:
  /// The device the launch image is chosen for.
  struct Device {
    std::string model = "Linux";  ///< "iPad", "iPhone", "iPod Touch", ...
    std::string machine;          ///< hardware identifier ("iPhone7,2")
    int32_t longSide = 0;         ///< H: the longer side of the screen in points
    double nativeScale = 1.0;
    bool statusBarLandscape = false;
    int32_t deviceOrientation = 0;  ///< 0 unknown, 1-4 as interface orientations, 5/6 face up/down
  };

  AppDescriptor() = default;
  /// Reads `bundle`'s "Info.plist" (none: every key takes its default) and
  /// its packaged "META-INF/ZUL/application.xml" (none: no text). False,
  /// with the reason in `error`, when the keys cannot be read: a damaged
  /// property list gives no keys, a key file's bad line keeps the keys
  /// before it.
  bool load(const std::string& bundle, std::string* error);
  /// Takes `bytes` as the "Info.plist" file's (tests, fuzzing).
  bool parse(const std::string& bytes, std::string* error);
  void setDevice(const Device& device) { device_ = device; }
  /// Whether a file of the bundle exists (a bundle-folder test by default).
  void setFileExists(std::function<bool(const std::string&)> exists) { exists_ = std::move(exists); }

  // ---- keys ----
  std::string initialWindowContent() const;
  std::string initialWindowTitle() const { return string("CTInitialWindowTitle", "TestApp"); }
  std::string version() const { return string("CFBundleShortVersionString", "1.0"); }
  std::string namespaceURI() const;
  std::string appID() const { return string("CFBundleIdentifier", "org.qz.invalid.TestApp"); }
  /// "cpu" also when the device's machine is on CTForceRenderModeCPUDevices.
  std::string renderMode() const;
  /// The depthAndStencil key ("true" gives true), when given.
  std::optional<bool> depthAndStencil() const;
  std::string softKeyboardBehavior() const { return string("CTSoftKeyboardBehavior", "pan"); }
  std::string debugHost() const { return string("DebugHost", ""); }
  std::string displayMode() const { return string("CTRequestedDisplayResolution", "standard"); }
  /// Empty when absent (no default).
  std::string displayModeExcludedDevices() const { return string("CTDisplayResolutionExcludedDevices", ""); }
  std::string orientationAnimation() const { return string("CTOrientationAnimation", "standard"); }
  bool debugMode() const { return flag("DebugMode", false); }
  bool pushNotificationEnabled() const { return flag("CTPushNotificationEnabled", false); }
  bool autoOrients() const { return flag("CTAutoOrients", false); }
  bool wantsLandscape() const override;
  bool wantsPortrait() const;
  bool hasDefaultOrientation() const override;
  bool exitsOnSuspend() const { return flag("UIApplicationExitsOnSuspend", false); }
  /// "UIBackgroundModes": the words of the key ("audio", "location", ...).
  std::vector<std::string> backgroundModes() const;
  /// The application's own font files ("UIAppFonts").
  std::vector<std::string> appFonts() const;
  bool resolveURLAgainstRootSWF() const { return flag("CTResolveURLAgainstRootSWF", false); }
  bool wantsTextureUploadTracking() const { return flag("CTTextureUploadTracking", false); }
  bool wantsFullScreen() const { return flag("UIStatusBarHidden", true); }
  bool enablePingback() const { return flag("EnablePingback", false); }
  /// Whether native extensions' entry points carry their identifier ("CTHideQoxSymbols").
  bool hideQoxSymbols() const { return flag("CTHideQoxSymbols", false); }
  int32_t incomingDebugPort() const { return integer("incomingDebugPort", -1); }
  int32_t maxSWFMajorVersion() const { return integer("CTMaxSWFMajorVersion", 51); }
  /// The extension identifiers (the array's strings, or a key file's words).
  std::vector<std::string> extensions() const;
  bool isPadDevice() const { return device_.model == "iPad"; }
  bool initialWindowVisible() const { return false; }
  /// Whether "Info.plist" has the key.
  bool has(const std::string& name) const { return key(name) != nullptr; }
  /// The packaged XML descriptor's text (empty when the bundle has none).
  const std::string& applicationXml() const { return applicationXml_; }

  // ---- launch image ----
  std::string deviceModelSuffix() const;
  std::string launchImageFileBase() const;
  LaunchImageChoice defaultImage() const;
  /// `didFallback`: 0 the suffix's image, 1 the fallback's, 2 defaultImage.
  LaunchImageChoice defaultImageForOrientationSuffix(const std::string& suffix, const std::string* fallback,
                                                     bool doFallback, int32_t* didFallback) const;
  LaunchImageChoice launchImageForIpadPro12inch() const;
  LaunchImageChoice launchImageForDescriptorOrientation() const;
  LaunchImageChoice imageForDeviceOrientation(int32_t orientation) const;
  LaunchImageChoice launchImage() const;
  bool landscapeImageAbsent() const { return landscapeImageAbsent_; }

  // LaunchDescriptor: the files chosen.
  std::string currentLaunchImage() const override { return launchImage().file; }
  std::string defaultImageForDeviceOrientation(int32_t orientation) const override {
    return imageForDeviceOrientation(orientation).file;
  }

 private:
  bool readKeys(const std::string& bytes, std::string* error);
  const platform::PlistValue* key(const std::string& name) const;
  /// The key's value as a string, when present.
  std::optional<std::string> text(const std::string& name) const;
  std::vector<std::string> stringList(const char* name) const;
  std::string string(const char* key, const char* fallback) const;
  bool flag(const char* key, bool fallback) const;
  int32_t integer(const char* key, int32_t fallback) const;
  bool exists(const std::string& file) const;
  /// The image `file` when the bundle has it, else none.
  LaunchImageChoice imageIfPresent(const std::string& file, int32_t rotation = 0) const;

  platform::PlistValue info_;  ///< the keys: a dictionary, empty when none were read
  std::string bundle_;
  std::string applicationXml_;
  Device device_;
  std::function<bool(const std::string&)> exists_;
  mutable bool landscapeImageAbsent_ = false;
  mutable bool renderModeChecked_ = false;
  mutable std::string renderMode_;
};

}  // namespace qz::host

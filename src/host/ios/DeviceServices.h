#pragma once
// What the player answers about the device (capabilities, screen DPI,
// language) and the small system actions content asks for: opening a URL
// elsewhere, keeping the screen awake, notification registration, alerts.
// (The player's device fonts are kept by the text layer's DeviceFontCache.)

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qz::host {

/// The device as the host describes it.
struct DeviceInfo {
  std::string systemName = "Linux";
  std::string systemVersion;
  std::string machine;      ///< the uname machine
  bool padIdiom = false;
  double screenScale = 1.0;  ///< the main screen's scale
  double contentScale = 1.0; ///< the scale content is drawn at
  int32_t keyWindowWidth = 0, keyWindowHeight = 0;
  bool appOnDesktop = false;
  /// This machine's values, with the key window's size.
  static DeviceInfo current(int32_t keyWindowWidth, int32_t keyWindowHeight);
};

struct DeviceCapabilities {
  std::string manufacturer;
  uint32_t screenResolutionX = 0, screenResolutionY = 0;
  std::string screenColor = "color";
  int32_t pixelAspectRatio = 1;
  std::string os;
  std::string cpuArchitecture;
  int32_t cpuAddressSize = 64;
  std::string language;
  bool hasIme = false;
  bool supports32BitProcesses = true;
  bool supports64BitProcesses = true;
  int32_t screenDpi = 0;
};

DeviceCapabilities collectDeviceCapabilities(int32_t swfVersion, const DeviceInfo& device,
                                             const std::string& preferredLanguages);
/// The capabilities as the server string, with "&LS=" and the preferred list.
std::string platformServerString(const DeviceCapabilities& caps, const std::string& preferredLanguages);
int32_t deviceScreenDpi(const DeviceInfo& device);
/// Two-letter code of the first preferred language (zh-TW, zh-CN for
/// Chinese scripts), "xu" for languages outside the known list.
std::string deviceLanguageCode(const std::string& preferredLanguages);

/// The URL content asks to open: without leading blanks, with "?" and the
/// variables unless it already ends with them.
std::string urlToOpen(const std::string& url, const std::string& variables);
/// The system's side of opening a URL in another application.
struct UrlOpener {
  std::function<bool(const std::string&)> canOpen;  ///< null: nothing can be opened
  std::function<void(const std::string&)> open;
};
/// An "http:" or "https:" URL (the scheme in any case).
bool isWebUrl(const std::string& url);
/// A "file:" URL (the scheme in any case).
bool isFileUrl(const std::string& url);
/// The URL to open for a "file:" URL naming an existing file or folder
/// inside `bundle`: both sides have their links resolved, so neither a
/// link nor an escaped ".." leads out of it. Rebuilt from the file's real
/// path, with the URL's query and fragment; empty when the URL names
/// nothing inside the bundle.
std::string bundleFileUrl(const std::string& url, const std::string& bundle);
/// The text of a URL the system accepts: content newer than API 14 tries
/// the text as it stands; older content, or text that is no URL, has every
/// byte outside a fragment's characters percent-encoded. Empty when no
/// URL results.
std::string systemUrlText(const std::string& text, int32_t apiVersion);
/// Opens `url` (with `variables`) elsewhere; false when the system has no
/// application for it.
bool openUrl(const std::string& url, const std::string& variables, int32_t apiVersion, const UrlOpener& opener);

/// What a host command ("KJCommand:..." in any case) changes on the stage.
struct HostCommandEffects {
  int32_t scaleMode = -1;  ///< "allowscale": 0 when the argument is true, else 3; -1 unchanged
  int32_t showMenu = -1;   ///< "showmenu": the argument's truth; -1 unchanged
};
/// True when the command is handled ("quit" and "exec" are not here).
bool handleHostCommand(const std::string& command, const std::string& argument, HostCommandEffects* effects);

/// Bits of a notification subscription: 4 alert, 2 sound, 1 badge; 7 for
/// none; -1 when a style is unknown (nothing is registered then).
int32_t notificationTypeBits(const std::vector<std::string>* styles);
/// "alert", "sound", "badge".
const std::vector<std::string>& supportedNotificationStyles();

}  // namespace qz::host

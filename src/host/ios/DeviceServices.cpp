/*
 * Turns a description of the device, and texts that content supplies, into capabilities, URLs the
 * system accepts and stage settings. A DeviceInfo is filled first, then collectDeviceCapabilities
 * derives the values that platformServerString joins into one string. A URL to open passes through
 * urlToOpen, then systemUrlText, and reaches the opener's callbacks only if text is left. "file:"
 * URLs take a separate path through bundleFileUrl, which consults the file system. No function
 * here keeps state between calls, so results depend on the arguments and, for uname and file
 * paths, on the machine.
 */
#include "host/ios/DeviceServices.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "host/ios/LanguageTags.h"

namespace qz::host {

namespace {

// Parsing stops at the first character that is no digit: "10.3.1" gives 10, and an empty version
// gives 0.
int32_t majorVersion(const std::string& version) { return std::atoi(version.c_str()); }

// Reads major and minor as one decimal, "12.4.1" as 12.4; an empty version is 0 and so fails every
// minimum tested below.
double versionNumber(const std::string& version) { return std::atof(version.c_str()); }

// Without a ';' find gives npos and the whole list is returned; "de;en" gives "de".
std::string firstLanguage(const std::string& list) { return list.substr(0, list.find(';')); }

}  // namespace

DeviceInfo DeviceInfo::current(int32_t keyWindowWidth, int32_t keyWindowHeight) {
  DeviceInfo d;
  utsname u{};
  // If uname fails, the name keeps its default and version and machine stay empty, which later
  // code must accept.
  if (uname(&u) == 0) {
    d.systemName = u.sysname;
    d.systemVersion = u.release;
    d.machine = u.machine;
  }
  d.keyWindowWidth = keyWindowWidth;
  d.keyWindowHeight = keyWindowHeight;
  return d;
}

// Starts from the idiom's standard density and lets later tests override it, so their order
// matters. A pad at scale 2 gives 264, but 326 when its machine is one of the small models.
int32_t deviceScreenDpi(const DeviceInfo& d) {
  const int32_t standard = d.padIdiom ? 132 : 163, high = d.padIdiom ? 264 : 326;
  int32_t dpi = standard;
  if (versionNumber(d.systemVersion) >= 4.0 && d.screenScale == 2.0 && d.contentScale == 2.0) {
    static const char* const kMiniPads[] = {"iPad4,4", "iPad4,5", "iPad4,6", "iPad4,7",
                                            "iPad4,8", "iPad4,9", "iPad5,1", "iPad5,2"};
    bool mini = std::any_of(std::begin(kMiniPads), std::end(kMiniPads), [&](const char* m) { return d.machine == m; });
    dpi = mini ? 326 : high;
  }
  // Tested before the scale 3 rule, which would otherwise answer 401 for these two machines too.
  if (d.machine == "iPhone10,3" || d.machine == "iPhone10,6") return 458;
  if (d.contentScale == 3.0 && versionNumber(d.systemVersion) >= 8.0) return 401;
  return dpi;
}

// The formatted code must match a list entry whole: "zh" without a script, or a listed language
// with a script attached, falls through to "xu".
std::string deviceLanguageCode(const std::string& preferredLanguages) {
  LanguageTag tag(firstLanguage(preferredLanguages).c_str());
  std::string code = tag.formatLanguageAndScript('-');
  if (code == "zh-Hant") return "zh-TW";
  if (code == "zh-Hans") return "zh-CN";
  static const char* const kCodes[] = {"en", "ja", "fr", "de", "ko", "es", "it", "pt", "ru",
                                       "sv", "pl", "hu", "cs", "tr", "fi", "da", "no", "nl"};
  for (const char* c : kCodes) {
    if (code == c) return code;
  }
  return "xu";
}

DeviceCapabilities collectDeviceCapabilities(int32_t swfVersion, const DeviceInfo& d,
                                             const std::string& preferredLanguages) {
  DeviceCapabilities c;
  // The SWF version is tested first, so content of version 8 or below gets the same name even on a
  // desktop.
  if (swfVersion <= 8) {
    c.manufacturer = "Ostrivanel iOS";
  } else if (majorVersion(d.systemVersion) >= 14 && d.appOnDesktop) {
    c.manufacturer = "Tavox macOS";
  } else {
    c.manufacturer = "Tavox iOS";
  }
  auto scaled = [&](int32_t v) {
    // Window points become pixels, 375 at scale 2 giving 750. The range is tested before the cast
    // because converting a double that uint32_t cannot hold is undefined; negative values and NaN
    // give 0.
    double p = double(v) * d.contentScale;
    return p > 0 && p < 4294967296.0 ? uint32_t(p) : 0u;
  };
  c.screenResolutionX = scaled(d.keyWindowWidth);
  c.screenResolutionY = scaled(d.keyWindowHeight);
  const std::string system = d.systemName == "iOS" ? "iPhone OS" : d.systemName;
  // Empty parts are skipped together with their space, so a device without a version gives "iPhone
  // OS iPhone10,3" with no double blank.
  for (const std::string* part : {&system, &d.systemVersion, &d.machine}) {
    if (part->empty()) continue;
    if (!c.os.empty()) c.os += ' ';
    c.os += *part;
  }
  c.cpuArchitecture = "ARM";
  c.cpuAddressSize = 64;
  c.language = deviceLanguageCode(preferredLanguages);
  c.supports32BitProcesses = majorVersion(d.systemVersion) <= 10;
  c.screenDpi = deviceScreenDpi(d);
  return c;
}

std::string platformServerString(const DeviceCapabilities& c, const std::string& preferredLanguages) {
  auto yesNo = [](bool v) { return v ? "true" : "false"; };
  std::string s = "&M=" + c.manufacturer + "&R=" + std::to_string(c.screenResolutionX) + "x" +
                  std::to_string(c.screenResolutionY) + "&COL=" + c.screenColor +
                  "&AR=" + std::to_string(c.pixelAspectRatio) + "&OS=" + c.os + "&ARCH=" + c.cpuArchitecture +
                  "&L=" + c.language + "&IME=" + yesNo(c.hasIme) + "&PR32=" + yesNo(c.supports32BitProcesses) +
                  "&PR64=" + yesNo(c.supports64BitProcesses) + "&CAS=" + std::to_string(c.cpuAddressSize);
  return s + "&LS=" + preferredLanguages;
}

std::string urlToOpen(const std::string& url, const std::string& variables) {
  size_t start = url.find_first_not_of("\t\n\r ");
  std::string u = start == std::string::npos ? std::string() : url.substr(start);
  if (!variables.empty()) {
    bool endsWith = u.size() >= variables.size() && u.compare(u.size() - variables.size(), variables.size(), variables) == 0;
    if (!endsWith) u += "?" + variables;
  }
  return u;
}

namespace {

bool isFragmentCharacter(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the terminating zero of its string, so a NUL byte has to be excluded
  // separately.
  return std::strchr("!$&'()*+,-./:;=?@_~", c) != nullptr && c != 0;
}

bool isHexDigit(unsigned char c) { return std::isxdigit(c) != 0; }

// What a strict URL parser takes: the characters of a URL reference, with
// "%" only before two hex digits and one "#" at most.
bool parsesAsUrl(const std::string& text) {
  if (text.empty()) return false;
  bool fragment = false;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '%') {
      // Both digits must lie within the text, so "%41" passes while a trailing "%4" fails.
      if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return false;
      i += 2;
    } else if (c == '#') {
      if (fragment) return false;
      fragment = true;
    } else if (!isFragmentCharacter(c) && c != '[' && c != ']') {
      return false;
    }
  }
  return true;
}

bool equalsIgnoringCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

bool parseBoolean(const std::string& text) {
  return equalsIgnoringCase(text, "true") || equalsIgnoringCase(text, "yes") || text == "1";
}

}  // namespace

bool isWebUrl(const std::string& url) {
  size_t colon = url.find(':');
  if (colon == std::string::npos) return false;
  std::string scheme = url.substr(0, colon);
  return equalsIgnoringCase(scheme, "http") || equalsIgnoringCase(scheme, "https");
}

bool isFileUrl(const std::string& url) {
  return url.size() >= 5 && equalsIgnoringCase(url.substr(0, 5), "file:");
}

std::string bundleFileUrl(const std::string& url, const std::string& bundle) {
  if (!isFileUrl(url) || bundle.empty()) return {};
  // The query and fragment are cut off before decoding, so an escaped "%3F" stays part of the file
  // name.
  const size_t end = url.find_first_of("?#");
  std::string path = url.substr(5, end == std::string::npos ? std::string::npos : end - 5);
  const std::string suffix = end == std::string::npos ? std::string() : url.substr(end);
  // "file://localhost/p", "file:///p" and "file:/p"; no other host names this machine.
  if (path.compare(0, 2, "//") == 0) {
    const size_t slash = path.find('/', 2);
    const std::string host = path.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
    if (!host.empty() && !equalsIgnoringCase(host, "localhost")) return {};
    path = slash == std::string::npos ? std::string() : path.substr(slash);
  }
  if (path.empty() || path[0] != '/') return {};
  std::string decoded;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size() && std::isxdigit(static_cast<unsigned char>(path[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(path[i + 2]))) {
      const char c = static_cast<char>(std::stoi(path.substr(i + 1, 2), nullptr, 16));
      // A NUL would end the path early in the system's calls, which would then look up a different
      // name from the one checked.
      if (c == '\0') return {};
      decoded.push_back(c);
      i += 2;
    } else {
      decoded.push_back(path[i]);
    }
  }
  std::error_code error;
  // canonical needs an existing path and resolves links and ".."; with the error_code form, a
  // missing file yields an empty result here instead of an exception.
  const std::filesystem::path root = std::filesystem::canonical(bundle, error);
  if (error) return {};
  const std::filesystem::path file = std::filesystem::canonical(decoded, error);
  if (error) return {};
  const std::string r = root.string(), f = file.string();
  // A shared prefix is not enough: with root "/a/Main", "/a/Main2/x" is refused because the
  // character after the prefix is no '/'. A root that itself ends in '/' needs no such separator.
  const bool inside = f == r || (f.size() > r.size() && f.compare(0, r.size(), r) == 0 &&
                                 (r.back() == '/' || f[r.size()] == '/'));
  if (!inside) return {};
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : f) {
    if (std::isalnum(c) || (c && std::strchr("/-._~", c))) {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out + suffix;
}

std::string systemUrlText(const std::string& text, int32_t apiVersion) {
  if (apiVersion > 14 && parsesAsUrl(text)) return text;
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (isFragmentCharacter(c)) {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  // The loop emits only permitted characters and complete escapes, so this test fails only for
  // empty text.
  return parsesAsUrl(out) ? out : std::string();
}

bool openUrl(const std::string& url, const std::string& variables, int32_t apiVersion, const UrlOpener& opener) {
  std::string text = systemUrlText(urlToOpen(url, variables), apiVersion);
  // A missing canOpen counts as a refusal, whereas a missing open below still reports success.
  if (text.empty() || !opener.canOpen || !opener.canOpen(text)) return false;
  if (opener.open) opener.open(text);
  return true;
}

bool handleHostCommand(const std::string& command, const std::string& argument, HostCommandEffects* effects) {
  static const char kPrefix[] = "KJCommand:";
  size_t start = command.find_first_not_of(" \t\n\r\f\v");
  if (start == std::string::npos) return false;
  std::string rest = command.substr(start);
  size_t n = sizeof(kPrefix) - 1;
  if (rest.size() < n || !equalsIgnoringCase(rest.substr(0, n), kPrefix)) return false;
  rest.erase(0, n);
  // These two are reported as not handled, unlike unknown names, which return true below.
  if (equalsIgnoringCase(rest, "quit") || equalsIgnoringCase(rest, "exec")) return false;
  if (equalsIgnoringCase(rest, "allowscale")) {
    // `effects` may be null: the command is still accepted, but its result is dropped.
    if (effects) effects->scaleMode = parseBoolean(argument) ? 0 : 3;
  } else if (equalsIgnoringCase(rest, "showmenu")) {
    if (effects) effects->showMenu = parseBoolean(argument) ? 1 : 0;
  }
  // "fullscreen", "trapAllKeys" and anything else: accepted, nothing to do.
  return true;
}

int32_t notificationTypeBits(const std::vector<std::string>* styles) {
  // No list and an empty list both mean all three styles, 4 + 2 + 1. Otherwise the named ones add
  // up, alert and badge giving 5.
  if (!styles || styles->empty()) return 7;
  int32_t bits = 0;
  for (const std::string& s : *styles) {
    if (s == "alert") {
      bits += 4;
    } else if (s == "sound") {
      bits += 2;
    } else if (s == "badge") {
      bits += 1;
    } else {
      // One unknown style voids the whole list, including styles already counted.
      return -1;
    }
  }
  return bits;
}

const std::vector<std::string>& supportedNotificationStyles() {
  static const std::vector<std::string> styles{"alert", "sound", "badge"};
  return styles;
}

}  // namespace qz::host

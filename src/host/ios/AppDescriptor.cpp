/*
 * Answers what the host asks at launch from two files of a bundle folder: key lookups with
 * defaults, and which launch image to show. load() or parse() fills info_, and the key readers
 * look names up there and convert the value or take a fallback. The image methods build file names
 * from the device record, probe for them with exists(), and pass on to the next candidate when a
 * choice comes back with an empty file. The device must be set before renderMode() and the image
 * methods are asked, since renderMode() keeps its first answer and defaultImage() records a
 * missing image in landscapeImageAbsent_.
 */
#include "host/ios/AppDescriptor.h"

#include "platform/foundation/UserDefaults.h"

#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <fstream>
#include <optional>
#include <sstream>

namespace qz::host {

namespace {

// One known namespace: the text that follows the common URI prefix, and the API number it stands
// for.
struct NamespaceEntry {
  const char* version;
  int32_t api;
};

// In table order; the first exact match wins.
const NamespaceEntry kNamespaces[] = {
    {"1.0", 1},   {"1.1", 1},   {"1.5", 3},   {"1.5.1", 4}, {"1.5.2", 6}, {"1.5.3", 6}, {"2.0", 8},   {"2.5", 9},
    {"2.6", 11},  {"2.7", 13},  {"3.0", 15},  {"3.1", 17},  {"3.2", 19},  {"3.3", 21},  {"3.4", 23},  {"3.5", 25},
    {"3.6", 27},  {"3.7", 29},  {"3.8", 31},  {"3.9", 33},  {"4.0", 35},  {"13.0", 37}, {"14.0", 39}, {"15.0", 41},
    {"16.0", 43}, {"17.0", 45}, {"18.0", 47}, {"19.0", 49}, {"20.0", 51}, {"21.0", 53}, {"22.0", 55}, {"23.0", 57},
    {"24.0", 59}, {"25.0", 61}, {"26.0", 63}, {"27.0", 65}, {"28.0", 67}, {"29.0", 69}, {"30.0", 71}, {"31.0", 73},
    {"32.0", 75}, {"33.1", 77}, {"50.0", 79}, {"50.1", 79}, {"50.2", 79}, {"51.0", 81}, {"51.1", 81},
};

// stat follows links, so a link to a regular file passes, while a folder or a missing path does
// not.
bool isFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Binary mode keeps the bytes unchanged, which a binary property list needs. When the file cannot
// be opened, out keeps its old value. An empty file counts as read, because the failed copy marks
// s and not in.
bool readText(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return !in.bad();
}

// Splits at runs of whitespace, so no word is ever empty and blank text gives an empty list.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream s(text);
  for (std::string w; s >> w;) out.push_back(w);
  return out;
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool isLandscape(int32_t o) { return o == 3 || o == 4; }

}  // namespace

// The rest of the URI is compared as text, not as a number: a "2.7" ending gives 13, but "2.70"
// matches no row and gives 1.
int32_t descriptorApiVersion(const std::string& uri) {
  if (!startsWith(uri, kDescriptorNamespacePrefix)) return 1;
  std::string version = uri.substr(std::char_traits<char>::length(kDescriptorNamespacePrefix));
  for (const NamespaceEntry& e : kNamespaces) {
    if (version == e.version) return e.api;
  }
  return 1;
}

// "iPhone7" matches the machine "iPhone7,2", while "iPhone7,3" does not. An empty machine matches
// nothing, because words() yields no empty word.
bool machineListMatches(const std::string& list, const std::string& machine) {
  for (const std::string& w : words(list)) {
    if (w.find(',') != std::string::npos ? w == machine : startsWith(machine, w.c_str())) return true;
  }
  return false;
}

bool AppDescriptor::load(const std::string& bundle, std::string* error) {
  bundle_ = bundle;
  applicationXml_.clear();
  // Dropped first, so that loading a bundle without "Info.plist" does not answer from the previous
  // bundle's keys.
  info_ = platform::PlistValue();
  // The result is not needed: without the file, the text stays empty as cleared above.
  readText(bundle + "/META-INF/ZUL/application.xml", applicationXml_);
  std::string keys;
  const std::string path = bundle + "/Info.plist";
  if (!isFile(path)) return true;  // no keys: every one takes its default
  // Unlike an absent file, one that exists but cannot be read is an error.
  if (!readText(path, keys)) {
    if (error) *error = "the application descriptor: " + path + " cannot be read";
    return false;
  }
  std::string why;
  if (!readKeys(keys, &why)) {
    if (error) *error = "the application descriptor: " + path + ": " + why;
    return false;
  }
  return true;
}

// Replaces keys only; bundle_ and applicationXml_ stay as they were.
bool AppDescriptor::parse(const std::string& text, std::string* error) { return readKeys(text, error); }

// The form is told from the content, not from the file name. Both forms end up in info_, so the
// key readers need not know which one was read.
bool AppDescriptor::readKeys(const std::string& bytes, std::string* error) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  if (platform::looksLikePropertyList(data, bytes.size())) {
    // A damaged list gives no keys at all, as the platform's bundle gives an
    // empty info dictionary for it.
    return platform::readPropertyList(data, bytes.size(), info_, error);
  }
  platform::UserDefaults keyFile;
  // A failure is only returned at the end, so the pairs the parser did keep still reach info_.
  bool ok = keyFile.parse(bytes, error);
  std::vector<std::pair<std::string, platform::PlistValue>> entries;
  for (const auto& [k, v] : keyFile.values()) entries.emplace_back(k, platform::PlistValue::string(v));
  info_ = platform::PlistValue::dictionary(std::move(entries));
  return ok;
}

// Null means the key is absent, which lets the readers below tell a missing key from one with an
// empty value.
const platform::PlistValue* AppDescriptor::key(const std::string& name) const { return info_.find(name); }

std::optional<std::string> AppDescriptor::text(const std::string& name) const {
  const platform::PlistValue* v = key(name);
  return v ? std::optional<std::string>(v->stringValue()) : std::nullopt;
}

// The fallback stands in for an absent key only; a key that is present answers with its own
// converted value, even an empty one.
std::string AppDescriptor::string(const char* name, const char* fallback) const {
  const platform::PlistValue* v = key(name);
  return v ? v->stringValue() : fallback;
}

bool AppDescriptor::flag(const char* name, bool fallback) const {
  const platform::PlistValue* v = key(name);
  return v ? v->boolValue() : fallback;
}

int32_t AppDescriptor::integer(const char* name, int32_t fallback) const {
  const platform::PlistValue* v = key(name);
  return v ? v->integerValue() : fallback;
}

// Without the key, a bundle at "/apps/Game.app" gives "Game.app/main.swf".
std::string AppDescriptor::initialWindowContent() const {
  if (std::optional<std::string> v = text("CTInitialWindowContent")) return *v;
  // The bundle folder's name, then the program's SWF: this bundle's program is "main".
  size_t slash = bundle_.find_last_of('/');
  std::string folder = slash == std::string::npos ? bundle_ : bundle_.substr(slash + 1);
  return folder + "/main.swf";
}

// The default ends in "2.7", which descriptorApiVersion() maps to 13.
std::string AppDescriptor::namespaceURI() const {
  if (std::optional<std::string> v = text("CTNamespaceURI")) return *v;
  return std::string(kDescriptorNamespacePrefix) + "2.7";
}

// Three answers: no value when the key is absent, true for exactly "true", and false for any other
// text.
std::optional<bool> AppDescriptor::depthAndStencil() const {
  std::optional<std::string> v = text("depthAndStencil");
  if (!v) return std::nullopt;
  return *v == "true";
}

// Worked out on the first call and kept, so keys or a device set later do not change the answer.
std::string AppDescriptor::renderMode() const {
  if (!renderModeChecked_) {
    renderModeChecked_ = true;
    renderMode_ = string("renderMode", "auto");
    std::optional<std::string> cpuDevices = text("CTForceRenderModeCPUDevices");
    // The device list can only turn another mode into "cpu", never the reverse.
    if (renderMode_ != "cpu" && cpuDevices && machineListMatches(*cpuDevices, device_.machine)) renderMode_ = "cpu";
  }
  return renderMode_;
}

// With the key absent or holding another word, both this and wantsPortrait() are false.
bool AppDescriptor::wantsLandscape() const { return string("CTAspectRatio", "") == "landscape"; }
bool AppDescriptor::wantsPortrait() const { return string("CTAspectRatio", "") == "portrait"; }
bool AppDescriptor::hasDefaultOrientation() const { return key("UIInterfaceOrientation") != nullptr; }

std::vector<std::string> AppDescriptor::backgroundModes() const { return stringList("UIBackgroundModes"); }

std::vector<std::string> AppDescriptor::appFonts() const { return stringList("UIAppFonts"); }

std::vector<std::string> AppDescriptor::extensions() const { return stringList("Extensions"); }

// A list key: an array's strings in order, or a key file's words.
std::vector<std::string> AppDescriptor::stringList(const char* name) const {
  const platform::PlistValue* v = key(name);
  if (!v) return {};
  // A plain string in a property list is split here too, so a name containing a space stays whole
  // only as an array item.
  if (v->kind() != platform::PlistValue::Kind::Array) return words(v->stringValue());
  std::vector<std::string> out;
  for (const platform::PlistValue& item : v->items()) {
    // Array items of other kinds are skipped, not converted.
    if (item.kind() == platform::PlistValue::Kind::String) out.push_back(item.text());
  }
  return out;
}

// ---- Launch image ----------------------------------------------------------------------------------

std::string AppDescriptor::deviceModelSuffix() const {
  const std::string& m = device_.model;
  if (m == "iPad") return "ipad";
  if (m == "iPhone") return "iphone";
  if (m == "iPod Touch") return "ipod";
  // Other models are lowered as they stand: "Linux" becomes "linux".
  std::string lower = m;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

bool AppDescriptor::exists(const std::string& file) const {
  // A test that was set answers alone; the name checks below guard only the folder lookup.
  if (exists_) return exists_(file);
  // Only names inside the bundle folder.
  if (bundle_.empty() || file.empty() || file.find('/') != std::string::npos || file == "..") return false;
  return isFile(bundle_ + "/" + file);
}

// An absent file gives an empty name and no rotation, which callers test before trying the next
// candidate.
LaunchImageChoice AppDescriptor::imageIfPresent(const std::string& file, int32_t rotation) const {
  return exists(file) ? LaunchImageChoice{file, rotation} : LaunchImageChoice{};
}

std::string AppDescriptor::launchImageFileBase() const {
  const std::string suffix = deviceModelSuffix();
  // A key for this device kind, such as "UILaunchImageFile~ipad", is final: no size ending is
  // added to it.
  if (std::optional<std::string> v = text("UILaunchImageFile~" + suffix)) return *v;
  std::string base = string("UILaunchImageFile", "Default");
  const int32_t h = device_.longSide;
  const bool phone = startsWith(suffix, "iphone");
  if ((phone || startsWith(suffix, "ipod")) && h == 568) return base + "-568h";
  if (phone && (h == 667 || h == 736 || h == 812 || h == 896)) {
    // A landscape status bar replaces even a base taken from UILaunchImageFile: 736 gives
    // "Default-Landscape-414w-736h". Once landscapeImageAbsent_ is set, the name is
    // "Default-414w-736h" again.
    if (device_.statusBarLandscape && !landscapeImageAbsent_) base = "Default-Landscape";
    switch (h) {
      case 667: return base + "-375w-667h";
      case 736: return base + "-414w-736h";
      case 812: return base + "-812h";
      default: return base + "-414w-896h";
    }
  }
  return base;
}

LaunchImageChoice AppDescriptor::defaultImage() const {
  const int32_t h = device_.longSide;
  // Dense screens of these sizes try the two fixed portrait names first, then the "@3x" name.
  if (device_.nativeScale > 2.1 && (h == 736 || h == 812 || h == 896)) {
    if (exists("Default-Portrait.png")) return {"Default-Portrait.png", 0};
    if (exists("Default-Portrait@2x.png")) return {"Default-Portrait@2x.png", 0};
    LaunchImageChoice image = imageIfPresent(launchImageFileBase() + "@3x.png");
    if (image.file.empty()) {
      landscapeImageAbsent_ = true;
      image = imageIfPresent(launchImageFileBase() + "@3x.png");
    }
    return image;
  }
  // At lower scales this size uses fixed names and ignores UILaunchImageFile.
  if (h == 896) {
    bool landscape = device_.statusBarLandscape && !landscapeImageAbsent_;
    return imageIfPresent(std::string(landscape ? "Default-Landscape" : "Default") + "-896h@2x.png");
  }
  return imageIfPresent(launchImageFileBase() + ".png");
}

LaunchImageChoice AppDescriptor::defaultImageForOrientationSuffix(const std::string& suffix,
                                                                  const std::string* fallback, bool doFallback,
                                                                  int32_t* didFallback) const {
  if (didFallback) *didFallback = 0;
  const std::string base = launchImageFileBase();
  LaunchImageChoice first = imageIfPresent(base + "-" + suffix + ".png");
  const bool landscape = suffix == "LandscapeLeft" || suffix == "LandscapeRight" || suffix == "Landscape";
  const int32_t h = device_.longSide;
  // These three sizes have fixed names and return at once, found or not, without a fallback. A
  // suffix outside the landscape three takes the portrait file.
  if (h == 1112) return imageIfPresent(landscape ? "Default-Landscape-1112h@2x.png" : "Default-Portrait-1112h@2x.png");
  if (h == 1194) return imageIfPresent(landscape ? "Default-Landscape-1194h@2x.png" : "Default-Portrait-1194h@2x.png");
  if (h == 1366) return imageIfPresent(landscape ? "IpadPro12inchLandscape.png" : "IpadPro12inchPortrait.png");
  if (!doFallback || !first.file.empty()) return first;
  if (!fallback) {
    // Set before the lookup, so it tells which source was tried, not that an image was found.
    if (didFallback) *didFallback = 2;
    return defaultImage();
  }
  if (didFallback) *didFallback = 1;
  return imageIfPresent(base + "-" + *fallback + ".png");
}

LaunchImageChoice AppDescriptor::launchImageForIpadPro12inch() const {
  const int32_t o = device_.deviceOrientation;
  if (o == 0 || o == 1) return imageIfPresent("IpadPro12inchPortrait.png");
  if (isLandscape(o)) return imageIfPresent("IpadPro12inchLandscape.png");
  // Upside down and face up or down have no image here, so launchImage() goes on to its next step.
  return {};
}

LaunchImageChoice AppDescriptor::launchImageForDescriptorOrientation() const {
  std::optional<std::string> o = text("UIInterfaceOrientation");
  if (!o) return {};
  std::string suffix = *o;
  // "UIInterfaceOrientationLandscapeLeft" becomes "LandscapeLeft"; a value without the prefix
  // passes unchanged.
  for (size_t at; (at = suffix.find("UIInterfaceOrientation")) != std::string::npos;) {
    suffix.erase(at, std::char_traits<char>::length("UIInterfaceOrientation"));
  }
  LaunchImageChoice image = defaultImageForOrientationSuffix(suffix, nullptr, false, nullptr);
  if (!image.file.empty()) image.rotation = wantsLandscape() ? 3 : 0;
  return image;
}

LaunchImageChoice AppDescriptor::imageForDeviceOrientation(int32_t o) const {
  if (startsWith(deviceModelSuffix(), "ipad")) {
    static const std::string kLandscape = "Landscape";
    // With a fallback name given, landscape never reaches defaultImage(); portrait, with none,
    // does.
    return isLandscape(o) ? defaultImageForOrientationSuffix("Landscape", &kLandscape, true, nullptr)
                          : defaultImageForOrientationSuffix("Portrait", nullptr, true, nullptr);
  }
  LaunchImageChoice image = defaultImage();
  if (image.file.empty()) return image;
  const int32_t h = device_.longSide;
  if (h == 667 || h == 736 || h == 812) {
    if (o == 2) {
      image.rotation = 1;
    } else if (isLandscape(o) && landscapeImageAbsent_) {
      image.rotation = 2;
    }
    return image;
  }
  // For the remaining sizes the turn follows the descriptor's aspect ratio, not the orientation
  // passed in.
  image.rotation = wantsLandscape() ? 2 : 0;
  return image;
}

// Only iPads go through the steps: the descriptor's or 1366-point image, then the device
// orientation's if the application auto-orients, then one by aspect ratio. The first file found
// wins.
LaunchImageChoice AppDescriptor::launchImage() const {
  if (!startsWith(deviceModelSuffix(), "ipad")) return defaultImage();
  LaunchImageChoice image = device_.longSide == 1366 ? launchImageForIpadPro12inch() : launchImageForDescriptorOrientation();
  if (!image.file.empty()) return image;
  if (autoOrients()) {
    image = imageForDeviceOrientation(device_.deviceOrientation);
    if (!image.file.empty()) return image;
  }
  image = defaultImageForOrientationSuffix(wantsLandscape() ? "Landscape" : "Portrait", nullptr, true, nullptr);
  // The +90 turn applies only when a landscape application starts on a device held upright.
  if (!image.file.empty()) image.rotation = wantsLandscape() && (device_.deviceOrientation == 1) ? 3 : 0;
  return image;
}

}  // namespace qz::host

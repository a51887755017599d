/*
 * Answers questions about the device and the player, one named value at a time or as one joined
 * server string. Each call asks the platform for its device record and fills a CapabilitiesRecord
 * anew, so nothing is cached here. capabilityValue picks a member by name from the two records;
 * capabilityMember reads it from the legacy runtime's System.capabilities object instead when
 * there is such a runtime, and so sees what scripts see. Both give a CapabilityValue whose kind
 * tells which field is filled.
 */
#include "player/PlayerCapabilities.h"

#include "memory/heap/PlayerGlobals.h"
#include "player/Player.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"
#include "player/platform/PlayerPlatformOperations.h"

namespace qz {

namespace {

// Used in three places: as "version", escaped in the server string's V field, and as $version on a
// movie's root. A change shows in all of them.
constexpr const char* kVersion = "RID 51,1,3,6";

// The fixed record, in the order of the server string.
struct CapabilitiesRecord {
  // The defaults are the answers themselves. fillRecord replaces just isDebugger, the two settings
  // avHardwareDisable and localFileReadDisable, and screenDPI.
  bool hasAudio = true, hasStreamingAudio = true, hasStreamingVideo = true, hasEmbeddedVideo = true;
  bool hasMP3 = true, hasAudioEncoder = true, hasVideoEncoder = true;
  bool hasAccessibility = false, hasPrinting = false, hasScreenPlayback = false, hasScreenBroadcast = false;
  bool isDebugger = false;
  const char* playerType = "Desktop";
  bool avHardwareDisable = false, localFileReadDisable = false;
  bool windowlessDisable = true, hasTLS = true, isEmbeddedInLumbrix = false;
  const char* maxLevelIDC = "5.1";
  int32_t screenDPI = 72;
};

CapabilitiesRecord fillRecord(Player& player, const PlatformCapabilities& device) {
  CapabilitiesRecord r;
  if (const PlayerGlobals* g = player.globals()) {
    r.isDebugger = g->isDebugger;
    // Asked without a security context: the settings as they stand.
    r.avHardwareDisable = g->config.avHardwareDisable;
    r.localFileReadDisable = g->config.localFileReadDisable;
  }
  // A device that reports 0 or less keeps the default of 72.
  if (device.screenDpi > 0) r.screenDPI = device.screenDpi;
  return r;
}

// This and the next two helpers set kind together with the one field it selects; callers have to
// go by kind, as the other fields keep their defaults.
CapabilityValue flag(bool v) {
  CapabilityValue c;
  c.kind = CapabilityValue::Kind::Boolean;
  c.flag = v;
  return c;
}

CapabilityValue number(double v) {
  CapabilityValue c;
  c.kind = CapabilityValue::Kind::Number;
  c.number = v;
  return c;
}

CapabilityValue text(std::string v) {
  CapabilityValue c;
  c.kind = CapabilityValue::Kind::Text;
  c.text = std::move(v);
  return c;
}

// Only spaces and, if asked, commas are replaced; '&' and '=' pass through, so a run of joined
// fields keeps its separators. With commas on, "RID 51,1,3,6" becomes "RID%2051%2C1%2C3%2C6".
std::string spacesEscaped(const std::string& s, bool commas) {
  std::string out;
  for (char c : s) {
    if (c == ' ') out += "%20";
    else if (commas && c == ',') out += "%2C";
    else out += c;
  }
  return out;
}

const char* tf(bool v) { return v ? "t" : "f"; }

}  // namespace

std::vector<std::string> splitLanguages(const std::string& joined) {
  std::vector<std::string> out;
  size_t start = 0;
  // Empty pieces are dropped: "en;;fr;" gives "en" and "fr". After the last piece start is size +
  // 1, which ends the loop, since end was set to the size when no ';' was left.
  while (start <= joined.size()) {
    size_t end = joined.find(';', start);
    if (end == std::string::npos) end = joined.size();
    if (end > start) out.push_back(joined.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Names are compared exactly, case included. An unknown name gives a default CapabilityValue, not
// an error.
CapabilityValue capabilityValue(Player& player, std::string_view name) {
  const PlatformCapabilities device = player.platform().deviceCapabilities(player.effectiveSwfVersion());
  const CapabilitiesRecord r = fillRecord(player, device);
  struct FlagMember {
    const char* name;
    bool value;
  };
  const FlagMember flags[] = {
      {"hasAudio", r.hasAudio},
      {"hasStreamingAudio", r.hasStreamingAudio},
      {"hasStreamingVideo", r.hasStreamingVideo},
      {"hasEmbeddedVideo", r.hasEmbeddedVideo},
      {"hasMP3", r.hasMP3},
      {"hasAudioEncoder", r.hasAudioEncoder},
      {"hasVideoEncoder", r.hasVideoEncoder},
      {"hasAccessibility", r.hasAccessibility},
      {"hasPrinting", r.hasPrinting},
      {"hasScreenPlayback", r.hasScreenPlayback},
      {"hasScreenBroadcast", r.hasScreenBroadcast},
      {"isDebugger", r.isDebugger},
      {"avHardwareDisable", r.avHardwareDisable},
      {"localFileReadDisable", r.localFileReadDisable},
      {"windowlessDisable", r.windowlessDisable},
      {"hasTLS", r.hasTLS},
      {"isEmbeddedInLumbrix", r.isEmbeddedInLumbrix},
      {"hasIME", device.hasIme},
      {"supports32BitProcesses", device.supports32BitProcesses},
      {"supports64BitProcesses", device.supports64BitProcesses},
  };
  for (const FlagMember& f : flags)
    if (name == f.name) return flag(f.value);
  // buildServerString asks the platform again and builds its own record; it does not share the two
  // above.
  if (name == "serverString") return text(buildServerString(player));
  if (name == "version") return text(kVersion);
  if (name == "playerType") return text(r.playerType);
  if (name == "maxLevelIDC") return text(r.maxLevelIDC);
  if (name == "manufacturer") return text(device.manufacturer);
  if (name == "screenColor") return text(device.screenColor);
  if (name == "os") return text(device.os);
  if (name == "cpuArchitecture") return text(device.cpuArchitecture);
  if (name == "language") return text(device.language);
  if (name == "screenDPI") return number(r.screenDPI);
  if (name == "screenResolutionX") return number(device.screenResolutionX);
  if (name == "screenResolutionY") return number(device.screenResolutionY);
  if (name == "pixelAspectRatio") return number(device.pixelAspectRatio);
  if (name == "cpuAddressSize") return number(device.cpuAddressSize);
  if (name == "languages") {
    CapabilityValue c;
    c.kind = CapabilityValue::Kind::List;
    c.list = splitLanguages(device.preferredLanguages);
    return c;
  }
  return {};
}

CapabilityValue capabilityMember(Player& player, SecurityContext* context, std::string_view name) {
  legacy::LegacyRuntime* rt = player.legacyRuntime();
  // Without a legacy runtime the records answer directly. With one there is no such fallback: a
  // missing System, capabilities or member gives a default CapabilityValue.
  if (!rt) return capabilityValue(player, name);
  legacy::LegacyRuntime::EntryScope entry(*rt);
  // Both scopes last until the return, since the lookups and the conversions by toText and
  // toNumber below need the runtime entered and the context set.
  legacy::LegacyRuntime::ContextScope scope(*rt, context);
  legacy::LegacyObject* global = rt->globalOf(context);
  legacy::LegacyValue v = legacy::kLegacyUndefined;
  legacy::LegacyObject* system =
      global && rt->getMemberByCString(global, "System", &v) ? legacy::legacyObjectOf(legacy::legacyHeld(v)) : nullptr;
  legacy::LegacyObject* caps =
      system && rt->getMemberByCString(system, "capabilities", &v) ? rt->objectOfValue(v) : nullptr;
  // A string_view need not end in a null byte, which c_str() below has to supply.
  const std::string member(name);
  if (!caps || !rt->getMemberByCString(caps, member.c_str(), &v)) return {};
  v = legacy::legacyHeld(v);
  switch (legacy::legacyWordKind(v)) {
    case legacy::kLegacyFalse:  // both booleans' kind
      return flag(v == legacy::kLegacyTrue);
    case legacy::LegacyTag::kString:
    case legacy::LegacyTag::kName:
      return text(rt->toText(v));
    case legacy::LegacyTag::kInteger:
    case legacy::LegacyTag::kBoxedDouble:
      return number(rt->toNumber(v));
    default:
      break;
  }
  // What is left is an object or has no value to give; only an array becomes a list.
  legacy::LegacyObject* list = rt->objectOfValue(v);
  if (!list || list->kind() != legacy::LegacyKind::kArray) return {};
  CapabilityValue c;
  c.kind = CapabilityValue::Kind::List;
  for (int32_t i = 0, n = list->getLength(); i < n; ++i) {
    legacy::LegacyValue element = legacy::kLegacyUndefined;
    // Elements that cannot be read or are not text are skipped, so the list may be shorter than
    // the array: ["en", 3, "fr"] gives two entries.
    if (!list->getElement(i, &element)) continue;
    element = legacy::legacyHeld(element);
    const uint32_t kind = legacy::legacyWordKind(element);
    if (kind == legacy::LegacyTag::kString || kind == legacy::LegacyTag::kName) c.list.push_back(rt->toText(element));
  }
  return c;
}

std::string buildServerString(Player& player) {
  const PlatformCapabilities d = player.platform().deviceCapabilities(player.effectiveSwfVersion());
  const CapabilitiesRecord r = fillRecord(player, d);
  auto yesNo = [](bool v) { return v ? "true" : "false"; };
  // Built apart from the rest because it is escaped as a whole further down. Its booleans are
  // spelled "true" and "false", whereas the other fields use "t" and "f".
  const std::string platformPart =
      "&M=" + d.manufacturer + "&R=" + std::to_string(d.screenResolutionX) + "x" +
      std::to_string(d.screenResolutionY) + "&COL=" + d.screenColor + "&AR=" + std::to_string(d.pixelAspectRatio) +
      "&OS=" + d.os + "&ARCH=" + d.cpuArchitecture + "&L=" + d.language + "&IME=" + yesNo(d.hasIme) +
      "&PR32=" + yesNo(d.supports32BitProcesses) + "&PR64=" + yesNo(d.supports64BitProcesses) +
      "&CAS=" + std::to_string(d.cpuAddressSize) + "&LS=" + d.preferredLanguages;
  std::string s;
  s += "A=";
  s += tf(r.hasAudio);
  s += "&SA=";
  s += tf(r.hasStreamingAudio);
  s += "&SV=";
  s += tf(r.hasStreamingVideo);
  s += "&EV=";
  s += tf(r.hasEmbeddedVideo);
  s += "&MP3=";
  s += tf(r.hasMP3);
  s += "&AE=";
  s += tf(r.hasAudioEncoder);
  s += "&VE=";
  s += tf(r.hasVideoEncoder);
  s += "&ACC=";
  s += tf(r.hasAccessibility);
  s += "&PR=";
  s += tf(r.hasPrinting);
  s += "&SP=";
  s += tf(r.hasScreenPlayback);
  s += "&SB=";
  s += tf(r.hasScreenBroadcast);
  s += "&DEB=";
  s += tf(r.isDebugger);
  // The version has its commas escaped too; the platform part has just its spaces replaced, so a
  // comma in a device string stays as it is.
  s += "&V=" + spacesEscaped(kVersion, true) + spacesEscaped(platformPart, false);
  s += "&PT=";
  s += r.playerType;
  s += "&AVD=";
  s += tf(r.avHardwareDisable);
  s += "&LFD=";
  s += tf(r.localFileReadDisable);
  s += "&WD=";
  s += tf(r.windowlessDisable);
  s += "&TLS=";
  s += tf(r.hasTLS);
  s += "&ML=";
  s += r.maxLevelIDC;
  s += "&DP=" + std::to_string(r.screenDPI);
  return s;
}

// Takes the first preferred language, so "en;fr" puts "en" after "U; "; with no languages that
// place stays empty. It asks capabilityValue and not capabilityMember, so changes made by legacy
// scripts have no effect on it.
std::string defaultUserAgent(Player& player) {
  const CapabilityValue languages = capabilityValue(player, "languages");
  const std::string first = languages.list.empty() ? std::string() : languages.list.front();
  return "Mozilla/5.0 (iOS; U; " + first + ") AppleWebKit/533.19.4 (KHTML, like Gecko) TavoxZUL/51.1";
}

void Player::applyVersionString(SwfContent* movie) {
  legacy::LegacyRuntime* rt = legacyRuntime();
  // root can be non-null only if rt is, so the one test below covers a missing runtime as well as
  // a movie without a legacy object.
  legacy::LegacyObject* root = rt ? rt->movieObject(movie) : nullptr;
  if (!root) return;
  // The member is the player's, of no content's context.
  legacy::LegacyRuntime::ContextScope none(*rt, nullptr);
  root->setStringMember("$version", kVersion);
}

}  // namespace qz

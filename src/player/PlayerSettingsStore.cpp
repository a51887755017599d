/*
 * Answers typed reads of named settings from an in-memory two-level map: domain key, then setting
 * name. A read or write with a domain goes to that domain's policy first and reaches the map only
 * when the policy declines. The typed getters work on the player-wide "*" entry: they fill in
 * missing defaults, fetch the value, then convert it from whatever kind it holds. The map is
 * created by the first stored write and dropped as a whole by releaseData, so its presence alone
 * is what hasData reports.
 */
#include "player/PlayerSettingsStore.h"

#include <cmath>
#include <cstdlib>

#include "memory/base/LegacyNumberText.h"
#include "memory/heap/PlayerGlobals.h"
#include "player/Player.h"

namespace qz {

SettingValue SettingValue::ofNumber(double v) {
  SettingValue s;
  s.kind = Kind::Number;
  s.number = v;
  return s;
}

SettingValue SettingValue::ofBoolean(bool v) {
  SettingValue s;
  s.kind = Kind::Boolean;
  s.boolean = v;
  return s;
}

SettingValue SettingValue::ofText(std::string v) {
  SettingValue s;
  s.kind = Kind::Text;
  s.text = std::move(v);
  return s;
}

SettingValue SettingValue::null() {
  SettingValue s;
  s.kind = Kind::Null;
  return s;
}

SettingValue SettingValue::emptyObject() {
  SettingValue s;
  s.kind = Kind::Object;
  return s;
}

// Only the field that the kind selects is compared. Null, undefined and object values carry no
// payload here, so two of the same kind are equal, and two NaN numbers also count as equal, unlike
// with plain ==.
bool SettingValue::operator==(const SettingValue& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case Kind::Number: return number == o.number || (std::isnan(number) && std::isnan(o.number));
    case Kind::Boolean: return boolean == o.boolean;
    case Kind::Text: return text == o.text;
    default: return true;
  }
}

PlayerSettingsStore::PlayerSettingsStore(Player* player) : player_(player) {}

PlayerSettingsStore::~PlayerSettingsStore() = default;

// Creates what is missing, both the root map and the domain's entry, so it belongs on the write
// path. get uses find instead, which keeps a mere read from making hasData true.
PlayerSettingsStore::Domain& PlayerSettingsStore::domainMembers(SettingsDomain* domain) {
  if (!root_) root_ = std::make_unique<std::map<std::string, Domain>>();
  return (*root_)[domain ? domain->domainText() : "*"];
}

SettingValue PlayerSettingsStore::get(SettingsDomain* domain, const std::string& name) {
  SettingValue answer;
  if (domain && domain->readSetting(name, &answer)) return answer;
  if (!root_) return answer;
  auto members = root_->find(domain ? domain->domainText() : "*");
  if (members == root_->end()) return answer;
  auto it = members->second.find(name);
  return it == members->second.end() ? answer : it->second;
}

// An existing value survives when overwrite is false; writeDefaults relies on this. The policy is
// asked before that test and is not told about overwrite.
void PlayerSettingsStore::set(SettingsDomain* domain, const std::string& name, const SettingValue& value,
                              bool overwrite) {
  if (domain && domain->writeSetting(name, value)) return;
  Domain& members = domainMembers(domain);
  auto it = members.find(name);
  if (it == members.end()) {
    members.emplace(name, value);
  } else if (overwrite) {
    it->second = value;
  }
}

void PlayerSettingsStore::writeDefaults() {
  struct Default {
    const char* name;
    SettingValue value;
  };
  const Default defaults[] = {
      {"gain", SettingValue::ofNumber(50)},
      {"echosuppression", SettingValue::ofBoolean(false)},
      {"defaultmicrophone", SettingValue::ofText("")},
      {"defaultcamera", SettingValue::ofText("")},
      {"defaultklimit", SettingValue::ofNumber(100)},
      {"defaultalways", SettingValue::ofBoolean(false)},
      {"crossdomainAllow", SettingValue::ofBoolean(false)},
      {"crossdomainAlways", SettingValue::ofBoolean(false)},
      {"secureCrossDomainCacheSize", SettingValue::ofNumber(-1)},
      {"allowThirdPartyLSOAccess", SettingValue::ofBoolean(true)},
      {"trustedPaths", SettingValue::emptyObject()},
      {"safefullscreen", SettingValue::ofBoolean(false)},
      {"disallowP2PUplink", SettingValue::ofBoolean(false)},
      {"disableOpenGLES2", SettingValue::ofBoolean(false)},
  };
  // Passing false for overwrite makes repeated calls harmless: a gain already set to 80 stays 80,
  // while a missing one becomes 50.
  for (const Default& d : defaults) set(nullptr, d.name, d.value, false);
  if (player_ && player_->globals() && player_->globals()->isDebugger) {
    set(nullptr, "debuggerLocalhost", SettingValue::ofBoolean(true), false);
    set(nullptr, "debuggerMachine", SettingValue::ofText(""), false);
    set(nullptr, "debuggerDontShow", SettingValue::ofBoolean(true), false);
  }
}

// Converts by kind in the script language's spelling: booleans give "true" or "false", and a name
// without a value gives an empty string.
std::string PlayerSettingsStore::getString(const std::string& name) {
  writeDefaults();
  SettingValue v = get(nullptr, name);
  switch (v.kind) {
    case SettingValue::Kind::Text: return v.text;
    case SettingValue::Kind::Boolean: return v.boolean ? "true" : "false";
    case SettingValue::Kind::Number: {
      char text[kLegacyNumberTextCapacity];
      formatLegacyNumber(v.number, text);
      return text;
    }
    case SettingValue::Kind::Null: return "null";
    case SettingValue::Kind::Object: return "[object Object]";
    default: return "";
  }
}

namespace {

// The legacy layer's integer of a number: NaN and infinities give 0, others
// wrap in 32 bits.
int32_t wrapToInt32(double d) {
  // Must come first: fmod of an infinity is NaN, and converting NaN to an integer is undefined.
  if (!std::isfinite(d)) return 0;
  // Reduces modulo 2^32, then shifts negatives up so that the unsigned cast is in range.
  // 4294967297.5 truncates to 4294967297 and gives 1; -1 becomes 4294967295 and comes back as -1.
  double t = std::fmod(std::trunc(d), 4294967296.0);
  if (t < 0) t += 4294967296.0;
  return static_cast<int32_t>(static_cast<uint32_t>(t));
}

}  // namespace

int32_t PlayerSettingsStore::getInt(const std::string& name) {
  writeDefaults();
  SettingValue v = get(nullptr, name);
  switch (v.kind) {
    case SettingValue::Kind::Number: return wrapToInt32(v.number);
    case SettingValue::Kind::Boolean: return v.boolean ? 1 : 0;
    case SettingValue::Kind::Text: {
      double d = 0;
      // Text that does not parse counts as 0, so the caller cannot tell it from a stored "0".
      return parseDecimalCString(v.text.c_str(), &d, TrailingText::Refused) ? wrapToInt32(d) : 0;
    }
    default: return 0;
  }
}

bool PlayerSettingsStore::getBool(const std::string& name) {
  writeDefaults();
  SettingValue v = get(nullptr, name);
  switch (v.kind) {
    case SettingValue::Kind::Boolean: return v.boolean;
    // NaN compares unequal to 0, so without the second test it would read as true.
    case SettingValue::Kind::Number: return v.number != 0 && !std::isnan(v.number);
    // Any non-empty text is true, including "false" and "0".
    case SettingValue::Kind::Text: return !v.text.empty();
    case SettingValue::Kind::Object: return true;
    default: return false;
  }
}

void PlayerSettingsStore::releaseData() { root_.reset(); }

}  // namespace qz

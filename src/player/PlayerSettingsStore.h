#pragma once
// The player's named settings, per domain: camera and microphone defaults,
// cross-domain and storage choices, the debugger's connection and the
// asset-cache size. Kept in memory only, for the life of the player (or
// until releaseData); the domain "*" holds the player-wide settings, whose
// defaults are written before every typed read. A domain's sandbox policy
// may answer a read or take a write itself (application content does).
// Player's thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace qz {

class Player;
class SecurityContext;

/// A setting's value: what the legacy script layer's values can hold here.
struct SettingValue {
  enum class Kind : uint8_t { Undefined, Null, Number, Boolean, Text, Object };
  Kind kind = Kind::Undefined;
  double number = 0;
  bool boolean = false;
  std::string text;

  static SettingValue ofNumber(double v);
  static SettingValue ofBoolean(bool v);
  static SettingValue ofText(std::string v);
  static SettingValue null();
  /// A new empty object.
  static SettingValue emptyObject();
  bool isUndefined() const { return kind == Kind::Undefined; }
  bool operator==(const SettingValue& other) const;
};

/// A domain as the store sees it: its key, and its policy's own answers.
class SettingsDomain {
 public:
  /// The domain's key in the store.
  virtual std::string domainText() const = 0;
  /// True when the policy answered the read itself (in `out`).
  virtual bool readSetting(const std::string& name, SettingValue* out) {
    (void)name, (void)out;
    return false;
  }
  /// True when the policy took the write (the store stays unchanged).
  virtual bool writeSetting(const std::string& name, const SettingValue& value) {
    (void)name, (void)value;
    return false;
  }

 protected:
  ~SettingsDomain() = default;
};

class PlayerSettingsStore {
 public:
  explicit PlayerSettingsStore(Player* player);
  ~PlayerSettingsStore();
  PlayerSettingsStore(const PlayerSettingsStore&) = delete;
  PlayerSettingsStore& operator=(const PlayerSettingsStore&) = delete;

  /// The member name the settings of a context's domain are filed under:
  /// its settings-domain key ("*", the defaults, without a context).
  static std::string domainKey(SecurityContext* context);

  /// The setting `name` of `domain` (null: the player-wide "*"); undefined
  /// when absent.
  SettingValue get(SettingsDomain* domain, const std::string& name);
  /// Writes it when `overwrite` or when it does not exist yet.
  void set(SettingsDomain* domain, const std::string& name, const SettingValue& value, bool overwrite);

  // ---- Player-wide settings; every read writes the defaults first ----
  std::string getString(const std::string& name);
  int32_t getInt(const std::string& name);
  bool getBool(const std::string& name);
  void setValue(const std::string& name, const SettingValue& value) { set(nullptr, name, value, true); }
  void setNumber(const std::string& name, double value) { setValue(name, SettingValue::ofNumber(value)); }
  void setInt(const std::string& name, int32_t value) { setValue(name, SettingValue::ofNumber(value)); }
  void setBool(const std::string& name, bool value) { setValue(name, SettingValue::ofBoolean(value)); }

  /// Drops every stored value (content reset); the next read writes the
  /// defaults again.
  void releaseData();
  bool hasData() const { return root_ != nullptr; }

  // Answers that are fixed on this platform.
  bool isDeviceMuted() const { return false; }
  int32_t storageLimit() const { return -2; }
  /// The user's own trust decisions for local content: the legacy
  /// local-trust value (3 trusts old local content) and the trust of one
  /// location (3 trusted). This platform keeps none: both answer 0.
  int32_t legacyLocalTrust() const { return 0; }
  int32_t localTrustOf(const std::string& url) const {
    (void)url;
    return 0;
  }
  /// The frame loop's per-tick call: nothing to do.
  void service() {}

 private:
  using Domain = std::map<std::string, SettingValue>;
  void writeDefaults();
  Domain& domainMembers(SettingsDomain* domain);

  Player* player_;
  std::unique_ptr<std::map<std::string, Domain>> root_;  ///< Made on first write.
};

}  // namespace qz

#pragma once
// The key under which the player's settings store files the settings of a
// security context's domain.

#include <cstdint>
#include <string>

#include "player/PlayerSettingsStore.h"

namespace qz {

class SecurityContext;

/// Flags of urlSettingsDomain.
inline constexpr uint32_t kSettingsDomainExact = 1;

/// Writes the settings domain of `url` into `out`: "local" for a local
/// file, nothing for an empty URL, "scheme://host" for http, https and ftp
/// (an address host in its canonical form; the scheme stays, so secure and
/// plain content of one host keep apart), the URL itself for other kinds.
/// The host is exact with kSettingsDomainExact, never for application
/// content, else as the context's exact-settings switch says, which is then
/// locked.
void urlSettingsDomain(const std::string& url, std::string* out, SecurityContext& context, uint32_t flags);

/// The settings-store key of the context's domain, from its own URL ("" for
/// content without one).
std::string settingsDomainKey(SecurityContext& context);

/// A context's domain as the settings store files it: under its key (taken
/// once, when made, which locks the exact-settings switch), with the policy
/// of application content answering reads and taking writes.
class ContextSettingsDomain final : public SettingsDomain {
 public:
  explicit ContextSettingsDomain(SecurityContext& context);
  std::string domainText() const override { return key_; }
  bool readSetting(const std::string& name, SettingValue* out) override;
  bool writeSetting(const std::string& name, const SettingValue& value) override;

 private:
  SecurityContext& context_;
  std::string key_;
};

}  // namespace qz

#pragma once
// Stack scopes that switch the player's current and calling security
// context while it runs code on behalf of some content, and the dialog
// that offers the settings page when local content is refused.

#include <cstdint>
#include <string>

#include "memory/base/FlagScope.h"

namespace qz {

class Player;
class SecurityContext;

/// Makes a context current (and chooses the calling context) for one
/// scope; leaving restores both.
class CurrentSecurityContextScope {
 public:
  /// `clearMarks`: leaving also clears the in-use mark of the contexts
  /// current at that moment.
  explicit CurrentSecurityContextScope(Player* player, bool clearMarks = false);
  CurrentSecurityContextScope(Player* player, SecurityContext* context, bool clearMarks = false);
  ~CurrentSecurityContextScope() { leave(); }
  CurrentSecurityContextScope(const CurrentSecurityContextScope&) = delete;
  CurrentSecurityContextScope& operator=(const CurrentSecurityContextScope&) = delete;

  /// Nothing for a null context, the current one, or a keep-current context
  /// while one is current. A sharing context of the current one's domain
  /// keeps the calling context (SWF 7 and later: changes nothing at all).
  void enter(SecurityContext* context);
  void leave();
  bool isActive() const noexcept { return active_; }

 private:
  Player* player_;
  SecurityContext* savedCurrent_ = nullptr;
  SecurityContext* savedCalling_ = nullptr;
  bool active_ = false;
  bool clearMarks_;
};

/// Runs with no current context; restores it at the end.
class NoSecurityContextScope {
 public:
  explicit NoSecurityContextScope(Player* player);
  ~NoSecurityContextScope();
  NoSecurityContextScope(const NoSecurityContextScope&) = delete;
  NoSecurityContextScope& operator=(const NoSecurityContextScope&) = delete;

 private:
  Player* player_;
  SecurityContext* saved_;
};

/// Runs as the player's root content (the legacy script layer adds its
/// action frame when it exists).
class LegacyActionScope {
 public:
  explicit LegacyActionScope(Player* player);
  LegacyActionScope(const LegacyActionScope&) = delete;
  LegacyActionScope& operator=(const LegacyActionScope&) = delete;

 private:
  CurrentSecurityContextScope scope_;
};

/// One refusal of local content; the dialog runs at most once for it.
struct LocalSecurityViolation {
  bool done = false;
};

/// The platform's answer when the user chose to open the settings.
inline constexpr int32_t kLocalSecurityOpenSettings = 2;

/// Offers the settings page for `violation` (once, and only while the
/// player's local-security-dialog switch is on). Content of SWF 7 and
/// older on both sides follows the LocalFileLegacyAction setting (2: deny
/// silently) and sees the dialog only in author mode. Only the root player
/// with a VM core asks its platform; when the user chose the settings, the
/// store keeps the path and the time and the settings page opens in a new
/// window. `flags` bit 0: `otherUrl` is a local file too.
void showLocalSecurityDialog(Player* player, LocalSecurityViolation* violation, const std::string& contentUrl,
                             const std::string& otherUrl, int32_t flags, int32_t contentVersion,
                             int32_t otherVersion);

/// The local path of a "file:" URL (percent escapes decoded, the host part
/// "localhost" or empty dropped); other texts are returned unchanged.
std::string fileUrlToPath(const std::string& url);

}  // namespace qz

/*
 * Switches a player's current and calling security contexts for the length of a scope, and runs
 * the dialog shown when local content breaks a security rule. The scopes share one pair of
 * pointers held by the player: entering saves what it replaces, leaving writes it back, so nested
 * scopes must end in reverse order. The dialog code turns URLs into readable text, asks the
 * platform, and on request records the path in the settings store before opening a settings page.
 */
#include "security/SecurityScopes.h"

#include <cctype>
#include <string_view>

#include "memory/heap/PlayerGlobals.h"
#include "player/Player.h"
#include "player/PlayerSettingsStore.h"
#include "player/platform/PlayerPlatformOperations.h"
#include "security/SecurityContext.h"

namespace qz {

namespace {

// The record whose kind governs a context: its exact record from SWF 7 on.
PlayerDomainRecord* effectiveRecord(SecurityContext* context) { return context->effectiveRecord(); }

// Returns -1 for a non-hex character, which lets the caller keep a malformed escape as plain text.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The legacy escape: letters, digits and "@*_+-./" stay, every other byte
// becomes "%XX".
std::string escapeText(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a negative char would be invalid for isalnum and would give a bad
  // index from the shift below. A space (0x20) becomes "%20".
  for (unsigned char c : text) {
    if (std::isalnum(c) || std::string_view("@*_+-./").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

constexpr const char* kDefaultSettingsHost = "settings.pryle.example";

}  // namespace

// ---- CurrentSecurityContextScope ------------------------------------------------------------

CurrentSecurityContextScope::CurrentSecurityContextScope(Player* player, bool clearMarks)
    : player_(player), clearMarks_(clearMarks) {}

CurrentSecurityContextScope::CurrentSecurityContextScope(Player* player, SecurityContext* context, bool clearMarks)
    : player_(player), clearMarks_(clearMarks) {
  enter(context);
}

// Does nothing when already active, so the first saved pair is never overwritten. An early return
// leaves the scope inactive, and leave() then restores nothing.
void CurrentSecurityContextScope::enter(SecurityContext* context) {
  if (active_ || !player_) return;
  SecurityContext* current = player_->currentSecurityContext();
  // 1.
  if (!context || context == current || (context->keepCurrent && current)) return;
  // 2. Content sharing its domain's calling context.
  SecurityContext* calling = context;
  if (context->sharing && current && !player_->securityOverride()) {
    if (effectiveRecord(current) == effectiveRecord(context)) {
      // With the same effective record, version 7 and later content needs no switch. Older content
      // still switches, but the previous current context stays on as the calling one.
      if (current->swfVersion() >= 7) return;
      calling = current;
    }
  }
  // 3.
  savedCurrent_ = current;
  savedCalling_ = player_->callingSecurityContext();
  player_->setSecurityContexts(context, calling);
  active_ = true;
}

void CurrentSecurityContextScope::leave() {
  if (!active_) return;
  // The marks must be cleared before the restore, while the player still points at the contexts
  // being left.
  if (clearMarks_) {
    if (SecurityContext* c = player_->currentSecurityContext()) c->inUse = false;
    if (SecurityContext* c = player_->callingSecurityContext()) c->inUse = false;
  }
  player_->setSecurityContexts(savedCurrent_, savedCalling_);
  active_ = false;
}

// ---- NoSecurityContextScope, LegacyActionScope ----------------------------------------------

NoSecurityContextScope::NoSecurityContextScope(Player* player)
    : player_(player), saved_(player->currentSecurityContext()) {
  // Only the current context is replaced; the calling one is passed through unchanged, here and in
  // the destructor. The player must not be null.
  player_->setSecurityContexts(nullptr, player_->callingSecurityContext());
}

NoSecurityContextScope::~NoSecurityContextScope() {
  player_->setSecurityContexts(saved_, player_->callingSecurityContext());
}

LegacyActionScope::LegacyActionScope(Player* player) : scope_(player, player->rootSecurityContext()) {}

// ---- The local-security dialog --------------------------------------------------------------

std::string fileUrlToPath(const std::string& url) {
  if (url.size() < 5) return url;
  for (size_t i = 0; i < 5; ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != "file:"[i]) return url;
  }
  std::string rest = url.substr(5);
  if (rest.compare(0, 2, "//") == 0) {
    rest.erase(0, 2);
    // The host part: empty or "localhost" names this machine.
    size_t slash = rest.find('/');
    std::string host = rest.substr(0, slash);
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // With no slash after the host, nothing is left and the path is empty. Any other host name
    // stays at the front of the path.
    if (host.empty() || host == "localhost") rest.erase(0, slash == std::string::npos ? rest.size() : slash);
  }
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    // An escape needs two hex digits after the sign; "%4" at the end or "%zz" is copied as it
    // stands.
    if (rest[i] == '%' && i + 2 < rest.size()) {
      int hi = hexValue(rest[i + 1]);
      int lo = hexValue(rest[i + 2]);
      if (hi >= 0 && lo >= 0) {
        path += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    path += rest[i];
  }
  return path;
}

void showLocalSecurityDialog(Player* player, LocalSecurityViolation* violation, const std::string& contentUrl,
                             const std::string& otherUrl, int32_t flags, int32_t contentVersion,
                             int32_t otherVersion) {
  // A violation marked done is not asked about again.
  if (!player || !violation || violation->done || !player->localSecurityDialogSwitch()) return;
  PlayerGlobals* globals = player->globals();
  const bool authorMode = globals && globals->isLocalSecurityAuthorMode();
  // 1. Old content on both sides follows its legacy setting.
  if (contentVersion <= 7 && otherVersion <= 7) {
    if (globals && globals->config.localFileLegacyAction == 2) {
      violation->done = true;
      return;
    }
    // Returns without marking the violation done, so a later call can still reach the dialog.
    if (!authorMode) return;
  }
  // 2. Only the root player with a VM core asks.
  if (!player->isRootPlayer() || !player->vmCore()) {
    violation->done = true;
    return;
  }
  const std::string path = fileUrlToPath(contentUrl);
  std::string other;
  // Bit 0 of the flags says the other side is a file URL too. An "<unknown>" URL leaves the text
  // empty.
  if (flags & 1) {
    other = fileUrlToPath(otherUrl);
  } else if (otherUrl != "<unknown>") {
    other = escapeText(otherUrl);
  }
  // 3.
  if (player->platform().localSecurityDialog(path, other, flags) == kLocalSecurityOpenSettings) {
    PlayerSettingsStore& store = player->settingsStore();
    store.setValue("localSecPath", SettingValue::ofText(path));
    store.setNumber("localSecPathTime", player->currentTime());
    std::string host = globals && !globals->config.settingsHost.empty() ? globals->config.settingsHost
                                                                        : kDefaultSettingsHost;
    // For language code "en" outside author mode the path ends in "settmgr_locsecy_en_user".
    HostNavigation page;
    page.url = "https://" + host + "/go/settmgr_locsecy_" + player->platform().languageCode() +
               (authorMode ? "_author" : "_user");
    page.target = "_blank";
    player->platform().navigateHost(page);
  }
  // 4.
  violation->done = true;
}

}  // namespace qz

#pragma once
// Whether content may contact a URL at all, for one kind of operation,
// before any request is built. Every loader, stream, socket, sound, page
// navigation and policy-file load asks; a code other than 1 becomes a
// SecurityError (or an event) at the caller. Player's thread only.

#include <cstdint>

namespace qz {

class Player;
class SecurityContext;
class UrlRecord;

/// Operation kinds.
enum NavigationKind : int32_t {
  kNavigateData = 1,     ///< data loads and connections, policy files
  kNavigateContent = 2,  ///< SWF and image loads
  kNavigateSound = 3,
  kNavigatePage = 5,  ///< navigateToURL
};

/// Result codes; 2-4 are a sandbox policy's own, passed through.
enum NavigationResult : int32_t {
  kNavigationNoDecision = 0,
  kNavigationOk = 1,
  kNavigationNetworkToLocal = 5,  ///< 2148
  kNavigationLocalToNetwork = 6,  ///< 2028
  kNavigationBadScheme = 7,       ///< 2147
  kNavigationNetworkingOff = 8,   ///< 2146
  kNavigationBadPort = 9,         ///< 2156
  kNavigationScriptUrl = 10,      ///< 2169
  kNavigationNeedsUserAction = 11,  ///< 2176
};

/// What the check needs of its player.
class NavigationHost {
 public:
  virtual ~NavigationHost() = default;
  /// allowNetworking: 0 "all", 1 "internal", 2 "none".
  virtual int32_t allowNetworkingMode() const { return 0; }
  /// Whether the content acts on a user's gesture (or is trusted to).
  virtual bool isUserActionTrusted(SecurityContext*) const { return false; }
  /// A debugger notice naming the URL, the content and a console message (0 none).
  virtual void sendNotice(const char* /*url*/, const char* /*content*/, int32_t /*message*/) {}
  /// Offers the user to trust local content that was refused.
  virtual void offerLocalTrust(SecurityContext*, const char* /*host*/) {}
  /// A mounted volume's name begins the text (paths with volume names).
  virtual bool beginsWithVolumeName(const char* /*url*/) const { return false; }
  /// `url` as content of `context` means it (the player's resolution;
  /// here, against the content's effective URL).
  virtual UrlRecord resolveUrl(const char* url, SecurityContext* context) const;
  /// The player the sandbox policies are told of (null: none).
  virtual Player* player() const { return nullptr; }
};

/// The decision; `host` may be null (no notices, networking on).
int32_t checkNavigation(NavigationHost* host, const char* url, SecurityContext* context, int32_t kind,
                        bool needsUserAction);
/// Ports the http kind (0) and ftp kind (1) may not use; other kinds may use any.
bool isPortAllowed(int32_t port, int32_t urlKind);
/// A window that names the content's own page: "", "_self", "_parent" and
/// "_top" (exact, case counts).
bool isSameWindowTarget(const char* window);
/// A URL whose path (up to its first '?' or '#') ends in ".url", the
/// letters in any case: an internet shortcut.
bool isInternetShortcut(const char* url);
/// Whether two URLs name different places once each is unescaped (the
/// URL-variable decoding of SWF 10: '+' a space, "%00" kept), loses one
/// trailing '/' and is normalised as a URL record is.
bool urlsDiffer(const char* a, const char* b);
/// Whether `url` begins with the name of a mounted volume: an entry of
/// `folder` (the platform's "/Volumes/") not starting with '.', compared
/// ignoring ASCII case. False when the folder cannot be read (this
/// machine has none).
bool beginsWithVolumeName(const char* url, const char* folder = "/Volumes/");

}  // namespace qz

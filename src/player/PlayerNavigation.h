#pragma once
// navigateToURL and sendToURL: the checks a page load or a send-only
// request passes before the player queues it, over what the networking
// layer's URLRequest answers (UrlRequestView), and the security errors
// that a refused check raises.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "memory/base/NumericHelpers.h"
#include "security/NavigationCheck.h"
#include "vm/core/VmFwd.h"

namespace qz {

class Player;
class PlayerToplevel;
class SecurityContext;
namespace legacy {
class LegacyTargetHandle;
struct LoadListenerRecord;
}

/// What the checks read of a request. Each answer may raise the request's
/// own errors (TypeError 2007 without a URL, 2145 for too long headers).
class UrlRequestView {
 public:
  /// The URL, with the data appended after "?" for GET requests.
  virtual std::string effectiveUrl() = 0;
  /// The URL resolved against the calling content.
  virtual std::string resolvedUrl() = 0;
  virtual bool hasDigest() = 0;
  /// The content-type line, then one line for each request header.
  virtual std::string headerText() = 0;
  /// The POST body (empty for GET requests).
  virtual std::vector<uint8_t> postData() = 0;
  /// A POST whose multipart body is no plain form post.
  virtual bool needsPolicyCheck() = 0;

 protected:
  ~UrlRequestView() = default;
};

/// Methods of a queued action.
inline constexpr int32_t kUrlActionGet = 1;
inline constexpr int32_t kUrlActionPost = 2;
/// The action's window text names a clip's target path when it names no
/// level; a newer such action for one window takes the older one's place
/// in the queue whatever the content's version.
inline constexpr int32_t kUrlActionWindowPath = 0x40;

/// A page load waiting for the frame loop to hand it to the platform.
struct QueuedUrlAction {
  std::string url;
  std::vector<uint8_t> postData;
  std::string window;
  int32_t method = kUrlActionGet;
  std::string headerText;
  SecurityContext* context = nullptr;  ///< The registry's; outlives the action.
  bool localTrust = false;
  bool localAccessTrusted = false;
  /// The level a load or unload targets (-1: none); the window text then
  /// names it ("_levelN").
  int32_t level = -1;
  /// The load's text is variables for the level or clip it names, not a movie.
  bool loadVariables = false;
  /// A load into an object of the older layer (a LoadVars object's
  /// variables, an XML document's text), held weakly; no window is named.
  std::shared_ptr<legacy::LegacyTargetHandle> loadObject;
  /// Whose listeners hear of a load into a level or a clip (a
  /// MovieClipLoader's), or null.
  std::shared_ptr<legacy::LoadListenerRecord> listener;
  /// For an "asfunction:" URL: the object whose function it names (held
  /// weakly), and whether the function may be called at all.
  std::shared_ptr<legacy::LegacyTargetHandle> functionTarget;
  bool allowFunction = false;
  /// While it waits for its policy check: the number the verdict finds it by.
  uint32_t policyTicket = 0;
};

/// A request sent without reading its answer.
struct SendToUrlRequest {
  std::string url;
  std::vector<uint8_t> postData;
  std::string headerText;
  int32_t headerMode = 0;  ///< 6 with custom headers, else 0.
  SecurityContext* context = nullptr;
  uint32_t policyTicket = 0;  ///< As a page load's.
};

/// The player's page loads and sends: queued ones, and those that wait for
/// the networking layer's policy check (custom headers, multipart bodies).
struct PlayerUrlRequests {
  std::deque<std::unique_ptr<QueuedUrlAction>> actions;
  std::deque<std::unique_ptr<QueuedUrlAction>> actionsAwaitingPolicy;
  std::deque<std::unique_ptr<SendToUrlRequest>> sends;
  std::deque<std::unique_ptr<SendToUrlRequest>> sendsAwaitingPolicy;
  uint32_t lastPolicyTicket = 0;
  /// The windows named for pages of local content (URL, name), newest first.
  std::vector<std::pair<std::string, std::string>> windowNames;
  RandomState windowRandom;
};

/// URL texts of this length and longer are never queued.
inline constexpr size_t kMaxQueuedUrlLength = 8192;

/// Answers of the navigation check that raise an error (0 and 1 pass).
enum NavigationVerdict : int32_t {
  kNavigationAllowed = 1,
  kNavigationRefused = 2,
  kNavigationNeedsPolicyFlag = 3,
  kNavigationNoPolicyGranted = 4,
  kNavigationLocalResource = 5,
  kNavigationLocalToInternet = 6,
  kNavigationForbiddenProtocol = 7,
  kNavigationPortRefused = 9,
  kNavigationBrowserScripting = 10,
  // 8 and 11: kNavigationNetworkingOff and kNavigationNeedsUserAction of
  // security/NavigationCheck.h.
};

/// The script functions' bodies; `request` null raises TypeError 2007.
void navigateToUrl(PlayerToplevel* toplevel, UrlRequestView* request, String* window);
void sendToUrl(PlayerToplevel* toplevel, UrlRequestView* request);

/// Queues a page load or load of the older script layer whose header text
/// (the content type's line, then custom header lines) or POST body may
/// need the target's permission: then it waits for the policy check, else
/// it is queued now. False when the queue refused it.
bool queueUrlActionAfterChecks(Player& player, std::unique_ptr<QueuedUrlAction> action);

/// The window a page of local content opens in: the name given before to
/// an equal URL (ASCII case ignored), else a new "_pryle" name with eight
/// hexadecimal digits, so such content cannot reach a window by its name.
std::string windowNameForUrl(Player& player, const std::string& url);

/// The error of a refused check (codes 0, 1 and unknown codes raise nothing).
void raiseSecurityViolation(PlayerToplevel* toplevel, int32_t code, const char* operation,
                            const std::string& contextUrl, const std::string& url);

/// A URL that runs script in a page ("javascript:", "vbscript:"), also
/// behind the "pcast:", "feed:", "jar:", "mhtml:" and "blob:" prefixes.
bool isScriptingUrl(const std::string& url);

/// A host command's URL ("KJCommand:" in any case, then the command).
bool isHostCommandUrl(const std::string& url);

/// The name of an allowNetworking mode: "all", "internal", "none".
const char* allowNetworkingName(int32_t mode);

}  // namespace qz

#pragma once
// The player's security contexts: one per piece of loaded content (its URL,
// SWF version and ActionScript version) and one domain record per origin
// and sandbox kind, which the contexts of that origin share. The records
// carry the kind's sandbox policy and the origin's script state (its
// toplevel). This is the part the player itself needs: the registry makes
// and finds them, the scopes of SecurityScopes.h make one current, and
// canAccess says whether code of one context may script another. Content
// before SWF 7 is compared by superdomain (the last two labels of its host),
// later content by exact origin.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "security/SandboxPolicy.h"
#include "security/UrlRecord.h"
#include "player/PlayerSettingsStore.h"

namespace qz::legacy {
class LegacyClassRegistry;
class LegacyObject;
class LegacyObjectRef;
}  // namespace qz::legacy

namespace qz {

class DomainEnvironment;
class NetworkRequest;
class Player;
class RequestHost;
class ScriptDomainRecord;
class ScriptObject;
class SecurityContextRegistry;
class SwfContent;
struct TimelineHandle;
class Toplevel;

/// "remote", "localWithFile", "localWithNetwork", "localTrusted",
/// "runtime", "application"; null outside 0-5.
const char* sandboxKindName(int32_t kind);

/// Whether an access check that refuses tells the registry's violation hook.
enum class ViolationReport { No, Yes };

/// Verdicts of SecurityContext::accessCode; callers raise 2193, 2122, 2123
/// or 2148 for the refusals.
enum AccessCode : int32_t {
  kAccessAllowed = 1,
  kAccessDenied = 2,
  kAccessPending = 3,
  kAccessDeniedNetwork = 4,
  kAccessDeniedLocalWithNetwork = 5,
};

/// Codes of the violation hook: refused between two domains, no target,
/// the target is settings-manager content.
inline constexpr int32_t kViolationDenied = 7;
inline constexpr int32_t kViolationNoTarget = 8;
inline constexpr int32_t kViolationSettingsManager = 9;

/// An origin admitted by an allow list: every one (`any`), or those whose
/// domain matches `url`. `insecure` also admits http requesters into https
/// content.
struct AllowEntry {
  bool any = false;
  std::string url;
  bool insecure = false;
};

/// One origin of one sandbox kind.
class PlayerDomainRecord final {
 public:
  /// Whether a new record gets the sandbox policy of its kind.
  enum class Policy { OfKind, None };
  /// `url` is the URL of the content the record was first made for.
  PlayerDomainRecord(SecurityContextRegistry* registry, SandboxKind kind, std::string url, bool exact,
                     Policy policy = Policy::OfKind);
  ~PlayerDomainRecord();
  PlayerDomainRecord(const PlayerDomainRecord&) = delete;
  PlayerDomainRecord& operator=(const PlayerDomainRecord&) = delete;

  SandboxKind kind() const noexcept { return kind_; }
  const char* sandboxTypeName() const { return sandboxKindName(static_cast<int32_t>(kind_)); }
  /// The URL the record was made for; content of other URLs shares the
  /// record when they match it (matchesUrl).
  const std::string& url() const noexcept { return url_; }
  const UrlRecord& urlRecord() const noexcept { return urlRecord_; }
  /// An exact-origin record, or a superdomain record (content before SWF 7).
  bool isExact() const noexcept { return exact_; }
  bool isApplicationSandbox() const noexcept { return kind_ == SandboxKind::Application; }
  /// The runtime sandbox's mark, read by the player's trust switches.
  bool isTrusted() const noexcept { return trusted_; }
  /// The record of the settings-manager pages: privileged content.
  bool isSettingsManagerContent() const noexcept { return settingsManager_; }
  void markSettingsManagerContent() { settingsManager_ = true; }
  /// Turns the record into the runtime's own domain (kind runtime, trusted,
  /// the runtime policy).
  void makeRuntimeSandbox();
  /// The kind's policy (null for remote records).
  SandboxPolicy* policy() const;
  /// The collected record that holds it (null without a collector).
  SecurityDomainRecord* domainRecord() const;
  /// The script-side SecurityDomain object of this domain (null until
  /// made); the record keeps it alive.
  ScriptObject* securityDomainObject() const;
  void setSecurityDomainObject(ScriptObject* object);
  /// currentDomain's one-shot permission to construct that object.
  void allowConstruction() { constructionAllowed_ = true; }
  bool takeConstructionPermission() {
    const bool allowed = constructionAllowed_;
    constructionAllowed_ = false;
    return allowed;
  }
  /// The toplevel and domain environment of the origin's script content.
  ScriptDomainRecord& script() { return *script_; }
  Toplevel* toplevel() const;
  void setToplevel(Toplevel* toplevel);
  void setDomainEnvironment(DomainEnvironment* environment);
  /// The legacy layer's "_global" object of this domain (null until made);
  /// the record keeps it alive until it lets go of it.
  legacy::LegacyObject* legacyGlobal() const;
  void setLegacyGlobal(legacy::LegacyObject* global);
  /// The classes this domain's legacy content registered for library
  /// symbols, made on first use (null when none were and `create` is clear).
  legacy::LegacyClassRegistry* legacyClassRegistry(bool create = true);
  /// Lets go of the global object and the registered classes.
  void releaseLegacyState();

  /// Whether a URL belongs to this record's domain: the policy's answer
  /// (the application's record: every "app:" URL), every local URL of the
  /// record's kind of URL for a record of local files; else a network URL
  /// of the same host (`exact`) or the same superdomain, whatever the
  /// scheme and port.
  bool matchesUrl(const std::string& url, bool exact) const;
  /// Whether code of this record may script `target`'s content, given the
  /// allow lists of the target. A refusal is reported as a violation when
  /// `report` is set.
  bool canAccessDomain(const PlayerDomainRecord* target,
                       std::initializer_list<const std::vector<AllowEntry>*> lists,
                       ViolationReport report = ViolationReport::No) const;
  /// The allow list of content before SWF 8, shared by the domain.
  void addAllowEntry(const std::string& url, bool insecure) { allow_.push_back({false, url, insecure}); }
  void addAllowAnyEntry(bool insecure) { allow_.push_back({true, std::string(), insecure}); }
  const std::vector<AllowEntry>& allowList() const { return allow_; }
  /// The exact-settings switch of content before SWF 8 in this domain
  /// (starts true on an exact record, false on a superdomain record).
  bool exactSettings = true;
  bool exactSettingsLocked = false;
  /// The content on whose behalf this record was made for a load into a
  /// requested security domain (null otherwise); such records are shared
  /// only between loads on behalf of the same content.
  SecurityContext* loaderDomainContext = nullptr;

  /// What the user decided about reads of this domain's content that only
  /// a matching superdomain admits: 0 never asked, 1 being asked, 2
  /// refused, 3 allowed.
  int32_t siteDecision() const noexcept { return siteDecision_; }
  /// Marks the domain as being asked (decision 1).
  void beginSiteDecision() { siteDecision_ = 1; }
  /// Stores the decision (2 or 3) and gives every waiting request its
  /// verdict by it, in arrival order (each verdict may run the requester's
  /// callback, which may add requests of its own: those are decided too).
  void setSiteDecision(int32_t decision);
  /// Parks a request until the domain's decision is stored; the record owns
  /// it from here on.
  void addWaitingRequest(NetworkRequest* request);
  bool hasWaitingRequests() const noexcept { return !waiting_.empty(); }
  /// Destroys the waiting requests without a verdict (the record's end, the
  /// player's).
  void releaseWaitingRequests();

 private:
  SecurityContextRegistry* registry_;
  SandboxKind kind_;
  std::string url_;
  UrlRecord urlRecord_;
  bool exact_;
  bool trusted_ = false;
  bool settingsManager_ = false;
  bool constructionAllowed_ = false;
  std::vector<AllowEntry> allow_;
  struct Rooted;
  std::unique_ptr<Rooted> rooted_;  ///< The collected record that holds the policy.
  std::unique_ptr<ScriptDomainRecord> script_;
  std::unique_ptr<legacy::LegacyObjectRef> legacyGlobal_;
  std::unique_ptr<legacy::LegacyClassRegistry> legacyClasses_;
  int32_t siteDecision_ = 0;
  std::vector<NetworkRequest*> waiting_;  ///< Owned until decided or released.
};

/// One piece of content: its URL, versions and domain records.
class SecurityContext {
 public:
  /// `super` is the superdomain record of content before SWF 7 (else null).
  SecurityContext(std::string url, int32_t swfVersion, bool actionScript3, PlayerDomainRecord* exact,
                  PlayerDomainRecord* super = nullptr);
  /// Lets go of the movie's handle.
  ~SecurityContext();
  SecurityContext(const SecurityContext&) = delete;
  SecurityContext& operator=(const SecurityContext&) = delete;
  /// A placeholder's upgrade when content of its URL registers.
  void setVersions(int32_t swfVersion, bool actionScript3);
  /// New records (a placeholder upgraded to another local kind).
  void setRecords(PlayerDomainRecord* exact, PlayerDomainRecord* super) {
    exact_ = exact;
    super_ = super;
  }

  const std::string& url() const noexcept { return url_; }
  /// The parsed form of `url()`.
  const UrlRecord& urlRecord() const noexcept { return urlRecord_; }
  /// The record this content is judged by (see effectiveUrl), and the
  /// record of the content at the root of a chain of dynamic contexts (an
  /// import context's own URL, not the loaded one it is judged by).
  const UrlRecord& effectiveUrlRecord() const;
  const UrlRecord& rootUrlRecord() const;
  /// The text of effectiveUrlRecord (its stored, normalised form).
  const char* effectiveUrlText() const;
  int32_t swfVersion() const noexcept { return swfVersion_; }
  bool isActionScript3() const noexcept { return actionScript3_; }
  PlayerDomainRecord* exactRecord() const noexcept { return exact_; }
  PlayerDomainRecord* superRecord() const noexcept { return super_; }
  /// 1 the superdomain record, 2 the exact record, any other selector the
  /// effective record.
  PlayerDomainRecord* domainRecord(int32_t selector) const noexcept {
    return selector == 1 ? super_ : selector == 2 ? exact_ : effectiveRecord();
  }
  /// SWF 7 and later compare exact origins.
  bool usesExactDomain() const noexcept { return swfVersion_ >= 7 || !super_; }
  /// The record whose kind is the content's sandbox type: the exact record
  /// from SWF 7 on, the superdomain record before.
  PlayerDomainRecord* effectiveRecord() const noexcept { return usesExactDomain() ? exact_ : super_; }
  int32_t sandboxType() const { return static_cast<int32_t>(effectiveRecord()->kind()); }
  const char* sandboxTypeName() const { return effectiveRecord()->sandboxTypeName(); }
  SandboxPolicy* sandboxPolicy() const { return effectiveRecord()->policy(); }
  bool isApplicationContent() const { return exact_->isApplicationSandbox(); }
  /// The legacy "_global" object and registered classes of the effective
  /// record (the domain this content is judged by); see PlayerDomainRecord.
  legacy::LegacyObject* legacyGlobalObject() const;
  legacy::LegacyClassRegistry* legacyClassRegistry() const;

  /// The URL this content is judged by: a dynamic context's parent's, an
  /// import context's loaded URL, else its own.
  const std::string& effectiveUrl() const;
  /// An import context is judged by the URL of the content it brought in.
  void setOverrideUrl(const std::string& url);
  const std::string& overrideUrl() const noexcept { return overrideUrl_; }

  /// The content's movie (null without one, or once the movie is gone),
  /// through its handle, which the context retains.
  SwfContent* movie() const;
  TimelineHandle* movieHandle() const noexcept { return movieHandle_; }
  void setMovieHandle(TimelineHandle* handle);
  /// The clip "_root" and a leading "/" name for this context's legacy
  /// content (null: the ordinary root rule). The handle is retained; the
  /// clip reads null once it is gone.
  SwfContent* rootClip() const;
  void setRootClip(TimelineHandle* clip);
  /// The Loader that brought the content in (null for content no Loader
  /// loaded, and once that Loader is collected: the context holds it
  /// weakly), with the flag the movie loader attaches beside it.
  ScriptObject* loaderObject() const;
  bool loaderFlag() const noexcept { return loaderFlag_; }
  void attachLoader(ScriptObject* loader, bool flag);
  /// The content on whose behalf this content was loaded into a requested
  /// security domain (null for other loads).
  SecurityContext* loaderDomainContext() const noexcept { return loaderDomainContext_; }
  void setLoaderDomainContext(SecurityContext* context) { loaderDomainContext_ = context; }
  /// Content of the settings-manager pages.
  bool isSettingsManagerContent() const { return exact_ && exact_->isSettingsManagerContent(); }

  /// Whether code of this context may script `other`'s (deny-by-default:
  /// the same domain, a sandbox that may script the other's, or an allow
  /// entry of the other that admits this one). With `report`, a refusal
  /// goes to the registry's violation hook.
  bool canAccess(const SecurityContext* other, ViolationReport report = ViolationReport::No) const;
  /// The verdict for scripting `other` (AccessCode): a fixed code of the
  /// target, the script rules, or for a target made on demand the
  /// synchronous network check of its URL through `host` (none: refused).
  int32_t accessCode(const SecurityContext* other, RequestHost* host = nullptr) const;
  /// Content before SWF 9 and ActionScript 3 on both sides skips the check.
  bool canAccessRelaxed(const SecurityContext* other) const;
  /// Whether this context may script the player's root content (its
  /// registry's root context); false before the root registered.
  bool canAccessRootContent() const;
  /// The same for the older script layer: never into ActionScript 3 root
  /// content from content that is not.
  bool canLegacyAccessRootContent() const;
  /// The allow list of SWF 8 and later content, its own.
  void addAllowEntry(const std::string& url, bool insecure) { allow_.push_back({false, url, insecure}); }
  void addAllowAnyEntry(bool insecure) { allow_.push_back({true, std::string(), insecure}); }
  const std::vector<AllowEntry>& allowList() const { return allow_; }
  /// One name content grants ("*" or a host or URL, made an http URL):
  /// SWF 8 and later content grants for itself, older content for its
  /// exact and super domain records.
  void grantDomain(const std::string& name, bool insecure);

  /// Security.exactSettings: whether settings and local data are filed
  /// under the exact domain. SWF 8 and later content keeps its own switch
  /// (starts true); SWF 7 content uses its exact record's, older content
  /// its superdomain record's. Once the switch has been used to name a
  /// domain it is locked: setExactSettings then changes nothing and
  /// answers false (the caller raises 2054).
  bool exactSettings() const;
  bool setExactSettings(bool value);
  bool isExactSettingsLocked() const;
  void lockExactSettings();

  // Marks the scopes read and write.
  bool keepCurrent = false;  ///< Never replaces a current context.
  bool sharing = false;      ///< Shares the calling context with content of its own domain.
  bool inUse = false;        ///< Cleared when a clearing scope leaves.
  bool hostLaunched = false; ///< Root content the host started from a file.

  // Set by the registry when it makes the context.
  bool madeOnDemand = false;  ///< Made by a lookup of a URL that had no context; others may script it.
  bool isClone = false;       ///< Backs a separate legacy global object; never found by URL.
  bool placeholder = false;   ///< The host page's, before content of its URL ran.
  bool isDynamic = false;     ///< Content made from bytes: judged by `delegate`'s URL.
  SecurityContext* delegate = nullptr;
  /// The context itself, or for a clone the context it was cloned from.
  SecurityContext* identity = this;
  bool usesOverrideUrl = false;  ///< Imported content: judged by `overrideUrl()`.
  /// 0, or a verdict that overrides every rule for content scripting this
  /// one (1 allows, anything else refuses).
  int32_t fixedAccessCode = 0;
  /// The registry that made the context (null for one made by hand).
  SecurityContextRegistry* registry = nullptr;

 private:
  std::string url_;
  UrlRecord urlRecord_;
  std::string overrideUrl_;
  UrlRecord overrideRecord_;
  int32_t swfVersion_;
  bool actionScript3_;
  TimelineHandle* movieHandle_ = nullptr;  ///< Retained.
  TimelineHandle* rootClip_ = nullptr;     ///< Retained.
  struct LoaderLink;
  std::unique_ptr<LoaderLink> loader_;     ///< A weak cell of the Loader, kept by a root.
  bool loaderFlag_ = false;
  SecurityContext* loaderDomainContext_ = nullptr;  ///< The registry's.
  PlayerDomainRecord* exact_;  ///< Owned by the registry.
  PlayerDomainRecord* super_;  ///< Owned by the registry; null from SWF 7 on.
  std::vector<AllowEntry> allow_;
  bool exactSettings_;
  bool exactSettingsLocked_ = false;
};

/// `url` resolved against the effective URL of `context`'s content (no
/// base without a context).
UrlRecord resolveAgainstContent(const char* url, const SecurityContext* context);

/// Whether the player's root content is remote content of the maker's own
/// domain (kMakerDomainSuffix): diagnostic members answer only for it.
bool isMakerDomainContent(const Player* player);

/// Both contexts (SecurityContext*, either may be null) may script each
/// other; two null contexts count as one.
bool mayAccessBothWays(const void* a, const void* b);

/// The sandbox kind content from `url` gets: "app:" the application,
/// "file:" URLs and plain paths local (with network when `useNetwork`, or
/// trusted when `trustedLocal`), every other URL remote.
SandboxKind sandboxKindOfUrl(const std::string& url, bool useNetwork, bool trustedLocal);
/// The origin of a URL: "app:", "file:", or the lower-case
/// "scheme://host[:port]" of a network URL ("" for a URL without a host).
std::string originOfUrl(const std::string& url);
/// The lower-case host of a network URL ("" for others); without `exact`
/// its superdomain: the last two labels of a name (an address or a
/// one-label name stays whole).
std::string domainOfUrl(const std::string& url, bool exact);

/// What a movie load adds to a context lookup: the movie, and whether the
/// content goes into a requested security domain (on whose behalf) or into
/// an isolated domain of its own.
struct ContextRequest {
  TimelineHandle* movie = nullptr;
  bool hasRequestedDomain = false;
  SecurityContext* loaderDomainContext = nullptr;
  /// A record of its own that no later lookup finds, without a policy.
  bool isolatedDomain = false;
};

/// The player's contexts and records. A reset (a full content reset) makes
/// later lookups start afresh; the contexts and records made before stay
/// valid, without their script state, until the registry goes with its
/// player, so a scope or movie still naming one never reads freed memory.
/// Player's thread.
class SecurityContextRegistry final : public SecurityRegistryServices {
 public:
  explicit SecurityContextRegistry(Player* player);
  ~SecurityContextRegistry();
  SecurityContextRegistry(const SecurityContextRegistry&) = delete;
  SecurityContextRegistry& operator=(const SecurityContextRegistry&) = delete;

  /// The context of content loaded from `url` with these versions: the one
  /// made before for the same URL, versions and local kind (the host page's
  /// placeholder of the URL is upgraded instead), else a new one in the
  /// record of its origin and kind. With `forceNew` a new context is made
  /// in any case (it still shares its origin's record). A URL of the application's folder
  /// gets the context of its "app:/" URL; every settings-manager URL the
  /// one privileged context.
  ///
  /// Null, and nothing made, when the first context of the URL text and
  /// version is of the other ActionScript version, or (file and
  /// app-storage URLs) of the other local kind than the one asked for.
  ///
  /// NOTE: contexts are one per SWF version: a lookup never answers, nor
  /// raises, a context of another version. Movies find their context by
  /// their domain record and their own version (contextOfScriptRecord,
  /// behind every check of a movie's code: display objects, bitmap draws,
  /// the toplevel's checks, the application classes); a context answered
  /// for a movie of another version, or raised past the version of a movie
  /// already using it, leaves that movie without a context: its code would
  /// fail every check with SecurityError 2000.
  SecurityContext* contextForUrl(const std::string& url, int32_t swfVersion, bool actionScript3,
                                 bool useNetwork = false, bool forceNew = false);
  SecurityContext* contextForUrl(const std::string& url, int32_t swfVersion, bool actionScript3, bool useNetwork,
                                 bool forceNew, const ContextRequest& request);
  /// The context of `url` as ordinary SWF 5 content (localWithFile when
  /// local), made when none fits.
  SecurityContext* defaultContextForUrl(const std::string& url);
  /// An existing context of `url` (any version), else a new one of SWF
  /// `swfVersion` (5 for 0), localWithFile when local, made on demand.
  SecurityContext* contextForLoadedUrl(const std::string& url, int32_t swfVersion);
  /// The embedding page's context: a placeholder until content of the URL
  /// registers.
  SecurityContext* hostPageContext(const std::string& url);
  /// The one context of the settings-manager pages (SWF 7, made on first use).
  SecurityContext* settingsManagerContext();
  /// Content made from bytes by `parent` (`movie`, null for none):
  /// "<parent URL>/[[DYNAMIC]]/<n>", in the parent's exact record, judged
  /// by the parent's URL.
  SecurityContext* dynamicContext(SecurityContext* parent, bool madeOnDemand, bool actionScript3,
                                  TimelineHandle* movie = nullptr);
  /// A copy of `context` for a separate legacy global object; its identity
  /// is the original.
  SecurityContext* cloneContext(SecurityContext* context);
  /// Content of `loaded` (`movie`, null for none) brought into `loader`'s
  /// security domain (a load with a securityDomain): "<scheme>://<loader
  /// host>/[[IMPORT]]/<loaded host and path>", in the loader's exact
  /// record, judged by `loaded`. Null when either URL has no scheme and host.
  SecurityContext* importContext(SecurityContext* loader, const std::string& loaded, bool madeOnDemand,
                                 TimelineHandle* movie = nullptr);
  /// The exact remote record of a host (or of a URL's host), made on first
  /// need; null for text that names no network host.
  PlayerDomainRecord* remoteRecordForHost(const std::string& hostOrUrl);
  /// The record whose SecurityDomain object `object` is (null: none).
  PlayerDomainRecord* recordOfSecurityDomainObject(const ScriptObject* object) const;
  /// A local file's content was refused access to `target`: the player
  /// offers to trust it (at most once a registry).
  void noteLocalAccessDenied(SecurityContext* requester, SecurityContext* target);
  /// Offers the user to trust the location of local content `content`
  /// (its URL) that was refused `target` (a host name, or a path when
  /// `targetLocal`): once a registry, through the player's local-security
  /// dialog, which only the root player shows and which this platform's
  /// hosts answer "no".
  void offerLocalTrust(const std::string& content, const std::string& target, bool targetLocal,
                       int32_t contentVersion, int32_t targetVersion);
  /// What a sandbox violation names, kept while `traceViolations` is on.
  void logSandboxViolation(const std::string& accessor, const std::string& accessed, bool local, int32_t swfVersion);
  struct LoggedViolation {
    std::string accessor, accessed;
    bool local;
    int32_t swfVersion;
  };
  const std::vector<LoggedViolation>& loggedViolations() const { return logged_; }
  /// Whether the local-trust offer was made (once a registry).
  bool localTrustOffered() const { return localNoticeState_ == kLocalNoticeShown; }
  /// The sandbox kind content of `url` gets (requested kind 2: local with
  /// network). Marks the local-security setting used.
  int32_t sandboxKindForUrl(const std::string& url, int32_t swfVersion, int32_t requestedKind);
  /// The folder URL of the application's own content ("file:///.../"), or
  /// empty; content below it is application content.
  const std::string& applicationRootUrl() const noexcept { return applicationRootUrl_; }
  void setApplicationRootUrl(std::string url) { applicationRootUrl_ = std::move(url); }
  /// A refused script access (code 7, 8 or 9 with the URLs involved);
  /// kept for an attached debugger while the security trace is on.
  void reportViolation(int32_t code, const std::string& first, const std::string* second);
  struct Violation {
    int32_t code;
    std::string first, second;
  };
  /// The reported violations, when `traceViolations` is on.
  const std::vector<Violation>& violations() const { return violations_; }
  bool traceViolations = false;
  /// The player's switch that trusts every local file's content.
  bool trustAllLocalContent = false;
  /// The context of content of this SWF version whose exact record holds
  /// `script` (a movie's domain record), or null when none was made.
  SecurityContext* contextOfScriptRecord(const ScriptDomainRecord* script, int32_t swfVersion) const;
  /// The record of content of `url` and `kind` (exact or superdomain):
  /// the first one of that kind and exactness that matches the URL (for
  /// exact records, of the same https-ness), else a new one. For a
  /// requested security domain only a record made on behalf of the same
  /// content is shared; an isolated domain always gets a new record no
  /// lookup finds.
  PlayerDomainRecord* findOrCreateRecord(const std::string& url, SandboxKind kind, bool exact = true,
                                         const ContextRequest& request = ContextRequest());
  /// A new context of `url` in the records of its origin and `kind`,
  /// without a search (the search's creation step).
  SecurityContext* createContext(std::string url, int32_t kind, int32_t swfVersion, bool actionScript3,
                                 bool placeholder = false, const ContextRequest& request = ContextRequest());
  /// The content on whose behalf `record` was made for a requested
  /// security domain: its own mark, else that of the first context of the
  /// older script layer (no clone) judged by the record that has one.
  SecurityContext* loaderDomainContextOf(const PlayerDomainRecord* record) const;
  /// Whether local content of `url` is trusted: it lies in a trusted
  /// location, or the player trusts all local content. (The per-user
  /// trust store of this platform trusts nothing.)
  bool isTrustedLocalUrl(const std::string& url) const;
  /// The root content's context (null before the root content registered).
  SecurityContext* rootContext() const noexcept { return root_; }
  void setRootContext(SecurityContext* context) { root_ = context; }
  /// Later lookups make new contexts and records; the root context is
  /// forgotten and the old records let go of their toplevels and
  /// SecurityDomain objects.
  void reset();
  /// Every record lets go of its toplevel and domain environment.
  void releaseVmDomains();
  /// Every record lets go of its SecurityDomain object.
  void releaseSecurityDomainObjects();
  /// Every record destroys its waiting requests without a verdict.
  void dropWaitingRequests();
  /// Every record but the settings manager's lets go of its legacy global.
  void clearLegacyGlobals();
  /// Appends the legacy global of every record that has one.
  void collectLegacyGlobals(std::vector<legacy::LegacyObject*>* out) const;
  /// Every context and record forgets the registry (the registry's end).
  void detachAll();
  size_t contextCount() const { return contexts_.size(); }
  size_t recordCount() const { return records_.size(); }

  Player* player() const noexcept { return player_; }
  // SecurityRegistryServices
  GC* collector() const override;
  PlayerVmCore* vmCore() const override;

 private:
  Player* player_;
  std::vector<std::unique_ptr<PlayerDomainRecord>> records_;
  std::vector<std::unique_ptr<SecurityContext>> contexts_;
  std::vector<std::unique_ptr<PlayerDomainRecord>> retiredRecords_;
  std::vector<std::unique_ptr<SecurityContext>> retiredContexts_;
  SecurityContext* root_ = nullptr;
  SecurityContext* settingsManager_ = nullptr;
  std::string applicationRootUrl_;
  int32_t dynamicCounter_ = 1;
  std::vector<Violation> violations_;
  std::vector<LoggedViolation> logged_;
  /// The local-trust offer: not made yet, being shown, shown (or not needed).
  enum : int32_t { kLocalNoticeNone = 0, kLocalNoticeShowing = 1, kLocalNoticeShown = 2 };
  int32_t localNoticeState_ = kLocalNoticeNone;

  std::vector<std::unique_ptr<PlayerDomainRecord>> isolatedRecords_;  ///< Never searched.

  /// "app:/" and the rest of a URL inside the application's folder, else empty.
  std::string applicationUrlOf(const std::string& url) const;
  /// Appends a context the registry made to its list.
  SecurityContext* linkContext(std::unique_ptr<SecurityContext> context);
};

}  // namespace qz

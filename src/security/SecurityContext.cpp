/*
 * Decides which sandbox a piece of content belongs to, whether it may script other content, and
 * which shared domain record stands behind it. URL helpers reduce a URL to a kind, a domain or an
 * origin. The registry uses these to find or make domain records and the contexts that borrow
 * them. An access question starts at a context, passes the fixed verdicts and the rules about
 * sandbox kinds, and ends at the domain records, where the sandbox policies speak before URL
 * comparison and allow lists. Registry and contexts share raw pointers, so records and contexts
 * are retired on a reset rather than destroyed, and they must be linked to the registry before
 * reports or loader links work.
 */
#include "security/SecurityContext.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

#include "memory/gc/AllocFlags.h"
#include "memory/gc/GC.h"
#include "memory/heap/PlayerGlobals.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/TimelineHandle.h"
#include "player/legacy/LegacyGlobals.h"
#include "memory/base/PryleString.h"
#include "security/IpAddress.h"
#include "security/NetworkRequest.h"
#include "security/SandboxKinds.h"
#include "security/SecurityScopes.h"
#include "security/SettingsManager.h"
#include "security/UrlRecord.h"

namespace qz {

namespace {

// Only the text is lowered, so the prefix must be passed in lower case: "APP:/x" matches "app:",
// but a prefix written "App:" would match nothing. A text shorter than the prefix answers false
// before any character past its end is read.
bool startsWithIgnoreCase(const std::string& text, const char* prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i) {
    if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// The cast to unsigned char matters: tolower has undefined behaviour for negative values, which a
// plain char holding a non-ASCII byte can have.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A URL with a scheme of letters, digits, "+", "-" or "." before its colon.
size_t schemeLength(const std::string& url) {
  size_t i = 0;
  while (i < url.size() && (std::isalnum(static_cast<unsigned char>(url[i])) || url[i] == '+' || url[i] == '-' ||
                            url[i] == '.'))
    ++i;
  return i > 1 && i < url.size() && url[i] == ':' && std::isalpha(static_cast<unsigned char>(url[0])) ? i : 0;
}

}  // namespace

// The names stand in the numeric order of SandboxKind, 0 to 5, so a change to that enum must be
// repeated here. Any other number answers null, which callers have to expect.
const char* sandboxKindName(int32_t kind) {
  static const char* const kNames[] = {"remote",       "localWithFile", "localWithNetwork",
                                       "localTrusted", "runtime",       "application"};
  return kind >= 0 && kind <= 5 ? kNames[kind] : nullptr;
}

// The order of the tests settles overlaps. "app:" wins whatever the flags say, and for local
// content trust wins over useNetwork. Text without a scheme, such as "movie.swf", is local too.
// The flags have no influence on a URL that ends up Remote.
SandboxKind sandboxKindOfUrl(const std::string& url, bool useNetwork, bool trustedLocal) {
  if (startsWithIgnoreCase(url, "app:")) return SandboxKind::Application;
  // A one-letter "scheme" is a drive letter: a local path.
  if (startsWithIgnoreCase(url, "file:") || schemeLength(url) == 0) {
    if (trustedLocal) return SandboxKind::LocalTrusted;
    return useNetwork ? SandboxKind::LocalWithNetwork : SandboxKind::LocalWithFile;
  }
  return SandboxKind::Remote;
}

namespace {

// The authority of "scheme://authority..." or of a network path
// "//authority...", without a user part; npos-free "" when there is none.
std::string authorityOf(const std::string& url) {
  size_t start;
  if (url.compare(0, 2, "//") == 0) {
    start = 2;
  } else {
    const size_t scheme = schemeLength(url);
    if (scheme == 0 || url.compare(scheme, 3, "://") != 0) return "";
    start = scheme + 3;
  }
  size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  return authority;
}

bool isIpHost(const std::string& host) {
  if (host.find(':') != std::string::npos) return true;  // IPv6, brackets removed
  for (char c : host) {
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') return false;
  }
  return !host.empty();
}

bool isNetworkUrl(const std::string& url) {
  return !startsWithIgnoreCase(url, "file:") && !startsWithIgnoreCase(url, "app:") && !authorityOf(url).empty();
}

}  // namespace

// With `exact` the answer is the whole host, otherwise its last two labels. Scheme, user part and
// port are dropped and letter case is levelled, so results can be compared as plain strings.
// Local, "app:" and authority-less URLs all answer "", so two empty results do not mean a common
// domain.
std::string domainOfUrl(const std::string& url, bool exact) {
  if (!isNetworkUrl(url)) return "";
  std::string host = lower(authorityOf(url));
  // An IPv6 host has colons of its own, so the port can't be cut off at the last colon as for
  // names. For "[::1]:8080" the bracket closes at index 4, and three characters from index 1 give
  // "::1".
  if (!host.empty() && host[0] == '[') {
    size_t close = host.find(']');
    host = host.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  } else if (size_t colon = host.rfind(':'); colon != std::string::npos) {
    host.erase(colon);
  }
  if (exact || isIpHost(host)) return host;
  size_t last = host.rfind('.');
  if (last == std::string::npos || last == 0) return host;
  size_t before = host.rfind('.', last - 1);
  return before == std::string::npos ? host : host.substr(before + 1);
}

std::string originOfUrl(const std::string& url) {
  if (startsWithIgnoreCase(url, "app:")) return "app:";
  const size_t scheme = schemeLength(url);
  if (scheme == 0 || startsWithIgnoreCase(url, "file:")) return "file:";
  // scheme "://" authority; the user part is not part of the origin.
  if (url.compare(scheme, 3, "://") != 0) return "";
  size_t start = scheme + 3;
  size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  if (authority.empty()) return "";
  return lower(url.substr(0, scheme)) + "://" + lower(authority);
}

// ---- PlayerDomainRecord ---------------------------------------------------------------------

// The collected record that holds the kind's policy and the domain's
// SecurityDomain object, kept alive by a root over both fields for as long
// as the player's record exists. The object is counted as well: a counted
// object of no count is freed at a reap whatever a root says, and content
// that lets go of it would leave the record a freed object to hand out.
struct PlayerDomainRecord::Rooted {
  // The root is given the address of `fields` while both pointers are still null, and the record
  // is stored afterwards. The collector then sees whatever the two fields hold at the time, so
  // later writes to them need no new registration.
  Rooted(GC* gc, SecurityDomainRecord* record) : root(gc, &fields, sizeof(fields)) { fields.record = record; }
  ~Rooted() {
    // A collector already gone has finalized the object with every other.
    if (fields.domainObject && root.gc()) releaseCountedRef(&fields.domainObject);
  }
  // The root remembers the address of this instance's `fields`; a copy would carry a root that
  // still covers the other instance.
  Rooted(const Rooted&) = delete;
  Rooted& operator=(const Rooted&) = delete;
  struct Fields {
    SecurityDomainRecord* record = nullptr;
    ScriptObject* domainObject = nullptr;
  } fields;
  // Declared after `fields`, so it is built after them and destroyed before them, and the root
  // does not cover memory that has already gone.
  CollectorRoot root;
};

// `urlRecord_` is parsed from the member `url_`, because the parameter has been moved from by
// then; `url_` therefore has to stay declared ahead of it. With Policy::None the inner record gets
// no registry, which is how an isolated domain ends up without a policy.
PlayerDomainRecord::PlayerDomainRecord(SecurityContextRegistry* registry, SandboxKind kind, std::string url,
                                       bool exact, Policy policy)
    : exactSettings(exact),
      registry_(registry),
      kind_(kind),
      url_(std::move(url)),
      urlRecord_(url_.c_str()),
      exact_(exact) {
  GC* gc = registry_->collector();
  if (gc) {
    // Allocated while this record's caller holds the collector entered;
    // without the registry's services the record gets no policy.
    auto* record = new (gc, ZeroFill | HoldsPointers)
        SecurityDomainRecord(policy == Policy::OfKind ? registry_ : nullptr, kind);
    rooted_ = std::make_unique<Rooted>(gc, record);
  }
  // Made even without a collector, since toplevel() and the two setters use `script_` without a
  // null test. `rooted_`, by contrast, stays null in that case, and its accessors check for it.
  script_ = std::make_unique<ScriptDomainRecord>(gc);
}

PlayerDomainRecord::~PlayerDomainRecord() { releaseWaitingRequests(); }

// The record owns a queued request until its verdict is delivered or releaseWaitingRequests
// deletes it. A request must therefore be queued once at most and not be deleted by its sender
// while it waits.
void PlayerDomainRecord::addWaitingRequest(NetworkRequest* request) {
  if (request) waiting_.push_back(request);
}

// The decision is stored before anyone is told, and each request leaves the list before its
// verdict is delivered, so code run by a delivery finds a consistent record. Requests go in the
// order they came, and one added during a delivery is served by the same loop. Only the value 3 is
// passed on as true.
void PlayerDomainRecord::setSiteDecision(int32_t decision) {
  siteDecision_ = decision;
  while (!waiting_.empty()) {
    NetworkRequest* request = waiting_.front();
    waiting_.erase(waiting_.begin());
    request->deliverVerdict(decision == 3);
  }
}

void PlayerDomainRecord::releaseWaitingRequests() {
  // Taken first: a request's destruction may not reach this list.
  std::vector<NetworkRequest*> waiting;
  waiting.swap(waiting_);
  for (NetworkRequest* request : waiting) delete request;
}

legacy::LegacyObject* PlayerDomainRecord::legacyGlobal() const { return legacyGlobal_ ? legacyGlobal_->get() : nullptr; }

void PlayerDomainRecord::setLegacyGlobal(legacy::LegacyObject* global) {
  // Also covers clearing a record that has no global: no holder is made just to store null. Once
  // made, the holder stays and is emptied by a null.
  if (global == legacyGlobal()) return;
  if (!legacyGlobal_) legacyGlobal_ = std::make_unique<legacy::LegacyObjectRef>();
  legacyGlobal_->reset(global);
}

// Without `create` this only looks, and answers null as long as nobody has asked for the registry
// to be made. After releaseLegacyState it can be made anew.
legacy::LegacyClassRegistry* PlayerDomainRecord::legacyClassRegistry(bool create) {
  if (!legacyClasses_ && create) legacyClasses_ = std::make_unique<legacy::LegacyClassRegistry>();
  return legacyClasses_.get();
}

void PlayerDomainRecord::releaseLegacyState() {
  legacyGlobal_.reset();
  legacyClasses_.reset();
}

Toplevel* PlayerDomainRecord::toplevel() const { return script_->toplevel(); }

// The script record takes both values in one call, so the current environment is handed back with
// the new toplevel. setDomainEnvironment does the same the other way round; passing null for the
// other half would wipe it.
void PlayerDomainRecord::setToplevel(Toplevel* toplevel) { script_->set(toplevel, script_->environment()); }

void PlayerDomainRecord::setDomainEnvironment(DomainEnvironment* environment) {
  script_->set(script_->toplevel(), environment);
}

// The kind is stored twice, here and in the collected domain record, and both have to change
// together: canAccess reads this one, while the policies are handed the collected record. Without
// a collector only this half changes and no policy exists.
void PlayerDomainRecord::makeRuntimeSandbox() {
  kind_ = SandboxKind::Runtime;
  trusted_ = true;
  if (rooted_) rooted_->fields.record->makeRuntimeDomain();
}

SandboxPolicy* PlayerDomainRecord::policy() const { return rooted_ ? rooted_->fields.record->policy() : nullptr; }

SecurityDomainRecord* PlayerDomainRecord::domainRecord() const { return rooted_ ? rooted_->fields.record : nullptr; }

ScriptObject* PlayerDomainRecord::securityDomainObject() const { return rooted_ ? rooted_->fields.domainObject : nullptr; }

// The new object is stored and counted before the old one is let go, so whatever the release sets
// off finds the field holding a live object. The release works on the local copy because the field
// has already moved on. Null clears the field; without a collector the call does nothing.
void PlayerDomainRecord::setSecurityDomainObject(ScriptObject* object) {
  if (!rooted_ || rooted_->fields.domainObject == object) return;
  ScriptObject* old = rooted_->fields.domainObject;
  rooted_->fields.domainObject = object;
  if (object) retainCountedRef(&rooted_->fields.domainObject);
  if (old) releaseCountedRef(&old);
}

// Tells whether a URL lies in this record's domain. findOrCreateRecord uses it to share records,
// canAccessDomain to compare requester with target and with allow entries, so a change here alters
// both sharing and access. The tests run from the most special record to the general domain
// comparison.
bool PlayerDomainRecord::matchesUrl(const std::string& url, bool exact) const {
  // 1. The settings-manager record matches its own prefix only, and no other record that.
  if (url == kSettingsManagerPrefix || settingsManager_) return settingsManager_ && url == kSettingsManagerPrefix;
  if (SandboxPolicy* p = policy()) {
    int32_t answer = p->urlMatch(domainRecord(), url.c_str(), exact ? 1 : 0);
    // Here 0 is a definite "no match" and not "no opinion" as for most policy questions. Only
    // other values, such as the application policy's 2 for a foreign record, go on to the
    // comparison below.
    if (answer == 0 || answer == 1) return answer == 1;
  }
  // Local files' records hold every local URL of their kind of URL.
  const UrlKind mine = urlRecord_.urlKind();
  // The path plays no part, so all file URLs of one sandbox kind share a record.
  // findOrCreateRecord compares the kinds itself, which keeps, for instance, localWithFile and
  // localTrusted files apart.
  if (mine == UrlKind::File || mine == UrlKind::AppStorage) return UrlRecord(url.c_str()).urlKind() == mine;
  return isSameDomainNetworkUrl(url.c_str(), urlRecord_, exact);
}

// Asks whether this record's content may script the target's; the reverse is a separate question.
// The rules run in order and the first that decides ends the check, so allow entries are reached
// only if neither policy had a say. `lists` are the target's permissions and may contain null
// pointers, which are skipped.
bool PlayerDomainRecord::canAccessDomain(const PlayerDomainRecord* target,
                                         std::initializer_list<const std::vector<AllowEntry>*> lists,
                                         ViolationReport report) const {
  // Gives every refusal one exit that reports, if asked to, and returns false. It must cope with a
  // null target, since the missing-target refusal goes through it as well.
  auto refuse = [&](int32_t code) {
    if (report == ViolationReport::Yes && registry_) {
      if (target) registry_->reportViolation(code, url_, &target->url_);
      else registry_->reportViolation(code, url_, nullptr);
    }
    return false;
  };
  // 1.
  if (target == this) return true;
  if (!target) return refuse(kViolationNoTarget);
  // 2. The settings-manager pages script everything and nothing scripts them.
  if (settingsManager_) return true;
  if (target->settingsManager_) return refuse(kViolationSettingsManager);
  // 3. The policies: the target's may refuse or allow, the requester's may allow.
  SandboxPolicy* targetPolicy = target->policy();
  SandboxPolicy* ownPolicy = policy();
  // The target's refusal comes first: an application requester (1) facing a runtime target (5) is
  // refused. With vT at 0 or 1, a requester's 1 allows; a target's 1 counts only if the requester
  // has no opinion. Two zeros, as between two remote records, which hold no policy, go on to the
  // URL rules.
  const int32_t vT = targetPolicy ? targetPolicy->targetAccess(domainRecord(), target->domainRecord()) : 0;
  const int32_t vR = ownPolicy ? ownPolicy->requesterAccess(domainRecord(), target->domainRecord()) : 0;
  if (vT >= 2) return refuse(kViolationDenied);
  if (vR == 1 || (vR == 0 && vT == 1)) return true;
  if (vR != 0) return refuse(kViolationDenied);
  // 4. An https requester reaches the same domain whatever the target's scheme.
  bool rHttps = false, tHttps = false;
  // Both flags stay false for superdomain records, so the scheme comparison in step 5 holds for
  // them and http and https count alike. Between exact records of one host, https reaches http
  // here, while http to https fails step 5 and depends on an insecure allow entry.
  if (exact_) {
    rHttps = startsWithIgnoreCase(url_, "https:");
    tHttps = startsWithIgnoreCase(target->url_, "https:");
    if (rHttps && matchesUrl(target->url_, true)) return true;
  }
  // 5.
  if (matchesUrl(target->url_, exact_) && rHttps == tHttps) return true;
  // 6. Allow entries; an https target admits an http requester only through an insecure one.
  for (const std::vector<AllowEntry>* list : lists) {
    if (!list) continue;
    for (const AllowEntry& e : *list) {
      // An entry must pass two tests. The first concerns the scheme: for an http requester and an
      // https target, only an entry marked insecure counts. The second concerns the name: an "any"
      // entry admits every sandbox kind, but an entry with a URL admits remote requesters only, so
      // local content needs the "any" form.
      if ((!tHttps || !exact_ || rHttps || e.insecure) &&
          (e.any || (kind_ == SandboxKind::Remote && matchesUrl(e.url, exact_))))
        return true;
    }
  }
  // 7.
  return refuse(kViolationDenied);
}

// ---- SecurityContext ------------------------------------------------------------------------

// The Loader's weak cell, kept alive (not its referent) by a root.
struct SecurityContext::LoaderLink {
  // Neither pointer is tested, so the collector and the loader both have to be non-null;
  // attachLoader checks that. `cell` comes before `root` so that it is filled when the root is
  // registered over it.
  LoaderLink(GC* gc, ScriptObject* loader) : cell(gc->weakRefFor(loader)), root(gc, &cell, sizeof cell) {}
  GCWeakRef* cell;
  CollectorRoot root;
};

// Both records are borrowed: the registry owns them and has to outlive their use here. `super` is
// null from SWF 7 on. The exact-settings switch starts off for version 7 and below and on from 8.
SecurityContext::SecurityContext(std::string url, int32_t swfVersion, bool actionScript3, PlayerDomainRecord* exact,
                                 PlayerDomainRecord* super)
    : url_(std::move(url)),
      urlRecord_(url_.c_str()),
      swfVersion_(swfVersion),
      actionScript3_(actionScript3),
      exact_(exact),
      super_(super),
      exactSettings_(swfVersion > 7) {}

SecurityContext::~SecurityContext() {
  TimelineHandle::release(movieHandle_);
  TimelineHandle::release(rootClip_);
}

SwfContent* SecurityContext::rootClip() const { return rootClip_ ? rootClip_->timeline : nullptr; }

// The new handle is retained before the old one is released, so nothing the release sets off can
// take the new one away. The context holds one reference per stored handle, given back in the
// destructor. setMovieHandle follows the same order.
void SecurityContext::setRootClip(TimelineHandle* clip) {
  if (clip == rootClip_) return;
  if (clip) clip->retain();
  TimelineHandle::release(rootClip_);
  rootClip_ = clip;
}


void SecurityContext::setMovieHandle(TimelineHandle* handle) {
  if (handle == movieHandle_) return;
  if (handle) handle->retain();
  TimelineHandle::release(movieHandle_);
  movieHandle_ = handle;
}

SwfContent* SecurityContext::movie() const { return movieHandle_ ? movieHandle_->timeline : nullptr; }

ScriptObject* SecurityContext::loaderObject() const { return loader_ ? loader_->cell->getAs<ScriptObject>() : nullptr; }

// The collector is reached through the registry, so a context that has not been through
// linkContext keeps only the flag and gets no loader. The old link goes in any case, and passing
// null detaches. The loader is not kept alive by this.
void SecurityContext::attachLoader(ScriptObject* loader, bool flag) {
  loaderFlag_ = flag;
  GC* gc = registry ? registry->collector() : nullptr;
  loader_.reset();
  if (loader && gc) loader_ = std::make_unique<LoaderLink>(gc, loader);
}

// Text and parsed form are replaced together because effectiveUrl reads one and effectiveUrlRecord
// the other. Neither is looked at until usesOverrideUrl is set.
void SecurityContext::setOverrideUrl(const std::string& url) {
  overrideUrl_ = url;
  overrideRecord_ = UrlRecord(url.c_str());
}

// Sets the exact-settings switch back to the default of the new version, overwriting a value
// stored in the context before. This is the step that turns a host page's placeholder, made as
// version 5, into the real content's context.
void SecurityContext::setVersions(int32_t swfVersion, bool actionScript3) {
  swfVersion_ = swfVersion;
  actionScript3_ = actionScript3;
  exactSettings_ = swfVersion > 7;
}

namespace {

// The record holding the switch of content before SWF 8.
PlayerDomainRecord* exactSettingsRecord(int32_t swfVersion, PlayerDomainRecord* exact, PlayerDomainRecord* super) {
  // Version 7 content shares the switch through its exact record, older content through its
  // superdomain record, or the exact one if there is no other. One content's change is thus seen
  // by all content on that record; from SWF 8 each context has a switch of its own.
  return swfVersion == 7 || !super ? exact : super;
}

}  // namespace

bool SecurityContext::exactSettings() const {
  if (swfVersion_ > 7) return exactSettings_;
  const PlayerDomainRecord* r = exactSettingsRecord(swfVersion_, exact_, super_);
  return r ? r->exactSettings : exactSettings_;
}

// Fails with false once the switch is locked. Value and lock are looked up by the same version
// rule, so they sit in the same place: a SWF 6 content that locks its switch locks it for everyone
// on its superdomain record.
bool SecurityContext::setExactSettings(bool value) {
  if (isExactSettingsLocked()) return false;
  PlayerDomainRecord* r = swfVersion_ > 7 ? nullptr : exactSettingsRecord(swfVersion_, exact_, super_);
  (r ? r->exactSettings : exactSettings_) = value;
  return true;
}

bool SecurityContext::isExactSettingsLocked() const {
  if (swfVersion_ > 7) return exactSettingsLocked_;
  const PlayerDomainRecord* r = exactSettingsRecord(swfVersion_, exact_, super_);
  return r ? r->exactSettingsLocked : exactSettingsLocked_;
}

void SecurityContext::lockExactSettings() {
  PlayerDomainRecord* r = swfVersion_ > 7 ? nullptr : exactSettingsRecord(swfVersion_, exact_, super_);
  (r ? r->exactSettingsLocked : exactSettingsLocked_) = true;
}

namespace {

// A chain of dynamic contexts ends at content with a URL of its own.
const SecurityContext* rootOfDynamicChain(const SecurityContext* c) {
  // The limit of 64 steps ends the walk even if delegates should form a ring; the context reached
  // by then is the answer.
  for (int depth = 0; c->isDynamic && c->delegate && depth < 64; ++depth) c = c->delegate;
  return c;
}

}  // namespace

// A dynamic context's own URL is made up by dynamicContext, so its parent's is the one that
// counts. At the end of the chain an imported content answers the URL it was loaded from instead
// of its "[[IMPORT]]" one.
const std::string& SecurityContext::effectiveUrl() const {
  const SecurityContext* c = rootOfDynamicChain(this);
  return c->usesOverrideUrl ? c->overrideUrl_ : c->url_;
}

const UrlRecord& SecurityContext::effectiveUrlRecord() const {
  const SecurityContext* c = rootOfDynamicChain(this);
  return c->usesOverrideUrl ? c->overrideRecord_ : c->urlRecord_;
}

// Leaves the override out on purpose of the name: for imported content this is the record of the
// URL under the loader's host, while effectiveUrlRecord gives the one it came from.
const UrlRecord& SecurityContext::rootUrlRecord() const { return rootOfDynamicChain(this)->urlRecord_; }

const char* SecurityContext::effectiveUrlText() const {
  const char* text = effectiveUrlRecord().url.text();
  return text ? text : "";
}

legacy::LegacyObject* SecurityContext::legacyGlobalObject() const {
  const PlayerDomainRecord* record = effectiveRecord();
  return record ? record->legacyGlobal() : nullptr;
}

legacy::LegacyClassRegistry* SecurityContext::legacyClassRegistry() const {
  PlayerDomainRecord* record = effectiveRecord();
  return record ? record->legacyClassRegistry() : nullptr;
}

// Asks whether this content may script the other's; the answer can differ the other way round. The
// kind rules stand ahead of the record check so that an allow entry can't open a local sandbox
// they close. Locally trusted content is settled before that check too. The target's own allow
// list is passed on in each case, its domain's only up to SWF 7, which matches where grantDomain
// stores the entries.
bool SecurityContext::canAccess(const SecurityContext* other, ViolationReport report) const {
  const bool reporting = report == ViolationReport::Yes && registry;
  auto refuse = [&](bool notify) {
    // Reads the other context's URL, so it may be called only after the null test below.
    if (reporting && notify) registry->reportViolation(kViolationDenied, url_, &other->url_);
    return false;
  };
  // 1.
  if (other == this) return true;
  if (!other) return false;
  // 2. A fixed verdict of the target overrides every rule.
  if (other->fixedAccessCode != 0) return other->fixedAccessCode == kAccessAllowed;
  // 3. Content before SWF 7 on both sides compares superdomains.
  const bool bySuperdomain = !isSettingsManagerContent() && !other->isSettingsManagerContent() &&
                             !usesExactDomain() && !other->usesExactDomain();
  // One side of SWF 7 or later is enough to make both compare by exact host, so the two records
  // are of the same sort. A missing record refuses without a report.
  const PlayerDomainRecord* rs = bySuperdomain ? super_ : exact_;
  const PlayerDomainRecord* ro = bySuperdomain ? other->super_ : other->exact_;
  if (!rs || !ro) return false;
  const SandboxKind ks = rs->kind(), ko = ro->kind();
  // 4. Content below the application's folder reaches the application sandbox.
  if (ko == SandboxKind::Application && registry && !registry->applicationRootUrl().empty() &&
      url_.compare(0, registry->applicationRootUrl().size(), registry->applicationRootUrl()) == 0)
    return true;
  // The local-trust offer for the local side of a refusal (both need the
  // registry, as the reports do).
  auto offer = [&](const SecurityContext* requester, const SecurityContext* target) {
    if (reporting) registry->noteLocalAccessDenied(const_cast<SecurityContext*>(requester),
                                                   const_cast<SecurityContext*>(target));
    return false;
  };
  // 5. One record; the host page's placeholder of local content reaches nothing.
  if (rs == ro) {
    // Sharing a record is normally enough. The exception needs both a placeholder and the
    // localWithFile kind, and it is refused although the records are identical. The result of
    // refuse is dropped here because offer returns the same false.
    if (ko != SandboxKind::LocalWithFile || !placeholder) return true;
    refuse(true);
    return offer(this, other);
  }
  // 6.
  if (rs->isSettingsManagerContent()) return true;
  if (ro->isSettingsManagerContent()) {
    if (reporting) registry->reportViolation(kViolationSettingsManager, url_, &other->url_);
    return false;
  }
  // 7. Content made on demand stands for a URL, not for code of its own.
  if (other->madeOnDemand) return true;
  // 8.
  if (ks == SandboxKind::LocalTrusted) return ko != SandboxKind::Application || hostLaunched || refuse(true);
  // 9. and 10. Local content with file access never reaches the network's, nor the two local kinds each other.
  if (ks == SandboxKind::LocalWithFile && ko == SandboxKind::Remote) {
    refuse(true);
    return offer(this, other);
  }
  // Refused in both directions and reported, but without the offer that the localWithFile to
  // remote case above makes.
  if ((ks == SandboxKind::LocalWithFile && ko == SandboxKind::LocalWithNetwork) ||
      (ks == SandboxKind::LocalWithNetwork && ko == SandboxKind::LocalWithFile))
    return refuse(true);
  // 11. The record check with the target's allow lists (its domain's too up to SWF 7);
  //     remote content never reaches local content with file access.
  const bool allowed = rs->canAccessDomain(ro, {&other->allow_, other->swfVersion() <= 7 ? &ro->allowList() : nullptr},
                                           report);
  // Even a positive record check does not let remote content into localWithFile content. If the
  // check failed, it has already made its own report. If it passed, the report and the offer name
  // the local side first, because the trust on offer is the local content's.
  if (ks == SandboxKind::Remote && ko == SandboxKind::LocalWithFile) {
    if (!allowed) return false;
    if (reporting) registry->reportViolation(kViolationDenied, other->url_, &url_);
    return offer(other, this);
  }
  return allowed;
}

// Gives a code where canAccess gives a yes or no, so callers can tell the kinds of refusal apart.
// Targets made on demand have to be sorted out before canAccess, which allows them all; here they
// are judged by whether this content may read their URL.
int32_t SecurityContext::accessCode(const SecurityContext* other, RequestHost* host) const {
  // 1.
  if (!other) return kAccessDenied;
  if (other->fixedAccessCode != 0) return other->fixedAccessCode;
  // 2.
  if (!other->madeOnDemand) return canAccess(other, ViolationReport::Yes) ? kAccessAllowed : kAccessDenied;
  // 3. A target made on demand is judged as a read of its URL.
  const PlayerDomainRecord* mine = effectiveRecord();
  const PlayerDomainRecord* theirs = other->effectiveRecord();
  // Settled before any request is tried, so localWithNetwork content gets its own refusal code for
  // a target that is not remote. If either record is missing, this test is passed over and the URL
  // check decides.
  if (mine && theirs && mine->kind() == SandboxKind::LocalWithNetwork && theirs->kind() != SandboxKind::Remote)
    return kAccessDeniedLocalWithNetwork;
  if (!host) return kAccessDeniedNetwork;
  return NetworkRequest::checkUrlAccessNow(host, const_cast<SecurityContext*>(this), other->effectiveUrl().c_str());
}

bool SecurityContext::canAccessRootContent() const {
  const SecurityContext* root = registry ? registry->rootContext() : nullptr;
  return root && canAccessRelaxed(root);
}

bool SecurityContext::canLegacyAccessRootContent() const {
  const SecurityContext* root = registry ? registry->rootContext() : nullptr;
  // An ActionScript 3 root is closed to older script whatever the sandboxes say. A missing root is
  // left to canAccessRootContent, which answers false.
  if (root && root->actionScript3_ && !actionScript3_) return false;
  return canAccessRootContent();
}

bool SecurityContext::canAccessRelaxed(const SecurityContext* other) const {
  // Two contexts that are both older than SWF 9 and not ActionScript 3 pass without any domain
  // check, hence without a report. Every other pair, a null `other` included, gets the full check.
  if (other && !actionScript3_ && !other->actionScript3_ && swfVersion_ <= 8 && other->swfVersion_ < 9) return true;
  return canAccess(other);
}

// A null URL is read as an empty one, and a null context means there is no base. The base is the
// effective record, so content made at run time resolves relative URLs against its parent's.
UrlRecord resolveAgainstContent(const char* url, const SecurityContext* context) {
  return UrlRecord(url ? url : "", context ? &context->effectiveUrlRecord() : nullptr, UrlRecord::Resolve::Yes);
}

bool isMakerDomainContent(const Player* player) {
  const SecurityContext* root = player ? player->rootSecurityContext() : nullptr;
  const PlayerDomainRecord* record = root ? root->effectiveRecord() : nullptr;
  if (!record || record->kind() != SandboxKind::Remote) return false;
  // The record's domain: the host of an exact record (any content of the
  // host shares it, whatever its scheme and port), the superdomain of one
  // before SWF 7.
  const std::string domain = domainOfUrl(record->url(), record->isExact());
  // The terminating zero is taken off, which works because the constant is an array; sizeof of a
  // pointer would give a wrong length. The domain has to be longer than the suffix, so a domain
  // equal to it does not count.
  constexpr size_t n = sizeof kMakerDomainSuffix - 1;
  return domain.size() > n && domain.compare(domain.size() - n, n, kMakerDomainSuffix) == 0;
}

// Both pointers must really point to a SecurityContext, as nothing checks the cast. Equal pointers
// count as the same content, so two nulls answer true, while a single null answers false.
bool mayAccessBothWays(const void* a, const void* b) {
  if (a == b) return true;
  auto* x = static_cast<const SecurityContext*>(a);
  auto* y = static_cast<const SecurityContext*>(b);
  return x && y && x->canAccess(y) && y->canAccess(x);
}

// ---- SecurityContextRegistry ----------------------------------------------------------------

SecurityContextRegistry::SecurityContextRegistry(Player* player) : player_(player) {}

SecurityContextRegistry::~SecurityContextRegistry() { detachAll(); }

GC* SecurityContextRegistry::collector() const { return player_ ? player_->collector() : nullptr; }

PlayerVmCore* SecurityContextRegistry::vmCore() const { return player_ ? player_->vmCore() : nullptr; }

// Script records are compared by address. Several contexts can share one exact record, as a
// dynamic context does with its parent; the one linked first wins, and that is the parent.
SecurityContext* SecurityContextRegistry::contextOfScriptRecord(const ScriptDomainRecord* script,
                                                                int32_t swfVersion) const {
  if (!script) return nullptr;
  for (const auto& context : contexts_) {
    if (context->swfVersion() == swfVersion && &context->exactRecord()->script() == script) return context.get();
  }
  return nullptr;
}

namespace {

// Whether a URL is https once the prefixes that wrap URLs are stripped
// ("https%3a" counts only behind "blob:").
bool isHttpsUrl(const std::string& url) {
  const char* text = url.c_str();
  bool blob = false;
  for (bool stripped = true; stripped;) {
    stripped = false;
    for (const char* prefix : {"pcast:", "feed:", "jar:", "mhtml:", "blob:"}) {
      const size_t n = std::strlen(prefix);
      if (strncasecmp(text, prefix, n) != 0) continue;
      blob = blob || prefix[0] == 'b';
      text += n;
      stripped = true;
    }
  }
  return strncasecmp(text, "https:", 6) == 0 || (blob && strncasecmp(text, "https%3a", 8) == 0);
}

}  // namespace

PlayerDomainRecord* SecurityContextRegistry::findOrCreateRecord(const std::string& url, SandboxKind kind, bool exact,
                                                               const ContextRequest& request) {
  // 1. An isolated domain shares nothing, and nothing finds it later.
  if (request.isolatedDomain) {
    isolatedRecords_.push_back(
        std::make_unique<PlayerDomainRecord>(this, kind, url, exact, PlayerDomainRecord::Policy::None));
    return isolatedRecords_.back().get();
  }
  // 2. A record of the kind and exactness whose domain the URL is in (exact
  //    records of the same https-ness); a requested domain on behalf of
  //    nobody always gets a record of its own.
  if (!request.hasRequestedDomain || request.loaderDomainContext) {
    // Exact records keep http and https content of one host apart: an https URL passes over a
    // record made for http and gets its own. Superdomain records make no such difference.
    const bool https = exact && isHttpsUrl(url);
    for (auto& record : records_) {
      if (record->kind() != kind || record->isExact() != exact || !record->matchesUrl(url, exact)) continue;
      if (exact && startsWithIgnoreCase(record->url(), "https:") != https) continue;
      if (!request.hasRequestedDomain || loaderDomainContextOf(record.get()) == request.loaderDomainContext)
        return record.get();
    }
  }
  // 3.
  records_.push_back(std::make_unique<PlayerDomainRecord>(this, kind, url, exact));
  // The list holds owning pointers, so the address handed out stays valid while the list grows.
  PlayerDomainRecord* record = records_.back().get();
  if (request.hasRequestedDomain) record->loaderDomainContext = request.loaderDomainContext;
  return record;
}

// A context noted on the record itself wins. Otherwise the first context on the record that is
// neither a clone nor ActionScript 3 and has such a context supplies it. Null stands for both "no
// record" and "none found".
SecurityContext* SecurityContextRegistry::loaderDomainContextOf(const PlayerDomainRecord* record) const {
  if (!record) return nullptr;
  if (record->loaderDomainContext) return record->loaderDomainContext;
  for (const auto& c : contexts_) {
    if (!c->isClone && !c->isActionScript3() && c->effectiveRecord() == record && c->loaderDomainContext())
      return c->loaderDomainContext();
  }
  return nullptr;
}

// Three sources are asked in turn, and any one is enough: the player-wide list, the user's stored
// decision, and the switch that trusts all local content. The user's decision counts only if the
// configuration allows it and the user's settings answer.
bool SecurityContextRegistry::isTrustedLocalUrl(const std::string& url) const {
  const PlayerGlobals* globals = player_ ? player_->globals() : nullptr;
  if (globals && globals->isTrustedLocalPath(url) == kSandboxLocalTrusted) return true;
  // The user's own decision, while the user's trust counts.
  if (globals && globals->config.allowUserLocalTrust && player_->userSettingsAnswer() &&
      player_->settingsStore().localTrustOf(url) == kSandboxLocalTrusted)
    return true;
  return trustAllLocalContent;
}

int32_t SecurityContextRegistry::sandboxKindForUrl(const std::string& url, int32_t swfVersion,
                                                   int32_t requestedKind) {
  const UrlRecord record(url.c_str());
  LocalSandboxSettings settings;
  if (PlayerGlobals* globals = player_ ? player_->globals() : nullptr) {
    settings.localSecurity = globals->useLocalSecurity();
    // Unset here, the user's settings may hold it.
    settings.legacyLocalTrust =
        globals->legacyLocalTrust != 0 ? globals->legacyLocalTrust : player_->settingsStore().legacyLocalTrust();
  }
  // Trust is looked up for file URLs only, so no trust entry can lift a network URL into the
  // trusted sandbox.
  settings.trustedLocation = record.urlKind() == UrlKind::File && isTrustedLocalUrl(url);
  // The qualifier reaches the free function, whose name this method hides.
  return qz::sandboxKindForUrl(record, swfVersion, requestedKind, settings);
}

// The registry takes ownership and sets the back pointer that reports, loader links and root
// access depend on. Every context made in this part of the code goes through here, and the
// returned pointer stays valid while the list grows.
SecurityContext* SecurityContextRegistry::linkContext(std::unique_ptr<SecurityContext> context) {
  context->registry = this;
  contexts_.push_back(std::move(context));
  return contexts_.back().get();
}

SecurityContext* SecurityContextRegistry::createContext(std::string url, int32_t kind, int32_t swfVersion,
                                                        bool actionScript3, bool placeholder,
                                                        const ContextRequest& request) {
  const auto sandbox = static_cast<SandboxKind>(kind);
  PlayerDomainRecord* record = findOrCreateRecord(url, sandbox, true, request);
  // Only content before SWF 7 gets a superdomain record. Both lookups have to stay ahead of the
  // construction below, which moves the URL away.
  PlayerDomainRecord* super = swfVersion < 7 ? findOrCreateRecord(url, sandbox, false, request) : nullptr;
  SecurityContext* context =
      linkContext(std::make_unique<SecurityContext>(std::move(url), swfVersion, actionScript3, record, super));
  context->placeholder = placeholder;
  context->setMovieHandle(request.movie);
  if (request.hasRequestedDomain) context->setLoaderDomainContext(request.loaderDomainContext);
  return context;
}

SecurityContext* SecurityContextRegistry::contextForUrl(const std::string& url, int32_t swfVersion,
                                                        bool actionScript3, bool useNetwork, bool forceNew) {
  return contextForUrl(url, swfVersion, actionScript3, useNetwork, forceNew, ContextRequest());
}

SecurityContext* SecurityContextRegistry::defaultContextForUrl(const std::string& url) {
  return contextForUrl(url, 5, false);
}

// Finds or makes the context for content being loaded. Null means a conflict and not "not found":
// a context of the same URL and version exists, but with the other ActionScript version or the
// other local kind. With forceNew the search, and with it these conflicts, is skipped. Content of
// another version is no conflict: asking for version 8 where only version 6 exists makes a second
// context.
SecurityContext* SecurityContextRegistry::contextForUrl(const std::string& url, int32_t swfVersion,
                                                        bool actionScript3, bool useNetwork, bool forceNew,
                                                        const ContextRequest& request) {
  if (isSettingsManagerUrl(url.c_str())) return settingsManagerContext();
  const int32_t requested = useNetwork ? kSandboxLocalWithNetwork : kSandboxLocalWithFile;
  const UrlKind urlKind = UrlRecord(url.c_str()).urlKind();
  const bool local = urlKind == UrlKind::File || urlKind == UrlKind::AppStorage;
  // 1. The search: the first context of the same URL text that is no clone.
  for (size_t i = 0; i < contexts_.size() && !forceNew; ++i) {
    SecurityContext* c = contexts_[i].get();
    // The URLs are compared as plain text, without levelling case or resolving anything. Clones
    // carry their original's URL, so without this test one could be handed out in its place.
    if (c->isClone || c->url() != url) continue;
    // 2. Real content of the host page's URL upgrades its placeholder.
    if (c->placeholder) {
      c->placeholder = false;
      c->setVersions(swfVersion, actionScript3);
      // The placeholder got its sandbox before the real content was known. Content that asks for
      // network use is therefore moved from localWithFile to localWithNetwork records, with a
      // superdomain record only below SWF 7.
      if (requested == kSandboxLocalWithNetwork && c->effectiveRecord()->kind() == SandboxKind::LocalWithFile) {
        PlayerDomainRecord* exact = findOrCreateRecord(url, SandboxKind::LocalWithNetwork);
        c->setRecords(exact,
                      swfVersion < 7 ? findOrCreateRecord(url, SandboxKind::LocalWithNetwork, false) : nullptr);
      }
      // Trust is judged again because the placeholder was rated as version 5, and the kind can
      // depend on the version. The superdomain record is dropped, as content of SWF 9 and up has
      // none.
      if (swfVersion >= 9 && c->effectiveRecord()->kind() == SandboxKind::LocalTrusted) {
        const int32_t kind = sandboxKindForUrl(url, swfVersion, requested);
        if (kind != kSandboxLocalTrusted)
          c->setRecords(findOrCreateRecord(url, static_cast<SandboxKind>(kind)), nullptr);
      }
      if (request.movie) c->setMovieHandle(request.movie);
      return c;
    }
    // 3. One context per version (the header's NOTE says why); within a
    //    version the other ActionScript version is a conflict.
    if (c->swfVersion() != swfVersion) continue;
    if (c->isActionScript3() != actionScript3) return nullptr;
    // 4. Local content of the other local kind than the one asked for.
    if (local) {
      const SandboxKind e = c->effectiveRecord()->kind();
      if ((requested == kSandboxLocalWithFile && e == SandboxKind::LocalWithNetwork) ||
          (requested == kSandboxLocalWithNetwork && e == SandboxKind::LocalWithFile))
        return nullptr;
    }
    // 5. Into a requested security domain: only content loaded on behalf of the same content.
    if (request.hasRequestedDomain && c->loaderDomainContext() != request.loaderDomainContext) continue;
    return c;
  }
  // Creation. The application's own files are application content under "app:/".
  if (const std::string app = applicationUrlOf(url); !app.empty())
    return contextForUrl(app, swfVersion, actionScript3, useNetwork, forceNew, request);
  return createContext(url, sandboxKindForUrl(url, swfVersion, requested), swfVersion, actionScript3, false, request);
}

// Used to judge loaded data, and so answers a context in every case. The search takes a context of
// any version. For a file in the application's folder both the plain and the "app:/" URL are
// tried, and a new context gets the "app:/" one. Version 0 is treated as 5.
SecurityContext* SecurityContextRegistry::contextForLoadedUrl(const std::string& url, int32_t swfVersion) {
  if (isSettingsManagerUrl(url.c_str())) return settingsManagerContext();
  // 1. Any context of the URL (of its "app:/" form for the application's files).
  const std::string app = applicationUrlOf(url);
  const std::string& own = app.empty() ? url : app;
  for (auto& c : contexts_) {
    if (!c->isClone && (c->url() == url || c->url() == own)) return c.get();
  }
  // 2. Made without a second search, whose conflicts would answer null:
  //    the callers judge reads by this context and read a missing one as
  //    "same content".
  const int32_t version = swfVersion == 0 ? 5 : swfVersion;
  SecurityContext* context = createContext(own, sandboxKindForUrl(own, version, kSandboxLocalWithFile), version, false);
  context->madeOnDemand = true;
  return context;
}

std::string SecurityContextRegistry::applicationUrlOf(const std::string& url) const {
  if (applicationRootUrl_.empty() || url.size() <= applicationRootUrl_.size() ||
      url.compare(0, applicationRootUrl_.size(), applicationRootUrl_) != 0)
    return std::string();
  return "app:/" + url.substr(applicationRootUrl_.size());
}

// Real content of the URL is preferred to a placeholder, which takes two passes because the
// placeholder may stand earlier in the list. If there is neither, a version 5 placeholder is made,
// which contextForUrl later turns into the real content's context.
SecurityContext* SecurityContextRegistry::hostPageContext(const std::string& url) {
  if (isSettingsManagerUrl(url.c_str())) return settingsManagerContext();
  for (auto& c : contexts_) {
    if (!c->isClone && c->url() == url && !c->placeholder) return c.get();
  }
  for (auto& c : contexts_) {
    if (!c->isClone && c->url() == url) return c.get();
  }
  return createContext(url, sandboxKindForUrl(url, 5, kSandboxLocalWithFile), 5, false, true);
}

SecurityContext* SecurityContextRegistry::settingsManagerContext() {
  if (settingsManager_) return settingsManager_;
  // No ordinary record matches this prefix, so the search finds nothing and a new record is made.
  // Marking it then limits it to the prefix, which keeps other remote content from ending up on
  // it.
  PlayerDomainRecord* record = findOrCreateRecord(kSettingsManagerPrefix, SandboxKind::Remote);
  record->markSettingsManagerContent();
  settingsManager_ = linkContext(std::make_unique<SecurityContext>(kSettingsManagerPrefix, 7, false, record, nullptr));
  return settingsManager_;
}

SecurityContext* SecurityContextRegistry::dynamicContext(SecurityContext* parent, bool madeOnDemand,
                                                         bool actionScript3, TimelineHandle* movie) {
  if (!parent) return nullptr;
  std::string url = parent->url() + "/[[DYNAMIC]]/" + std::to_string(dynamicCounter_++);
  SecurityContext* context = linkContext(
      std::make_unique<SecurityContext>(std::move(url), parent->swfVersion(), actionScript3, parent->exactRecord()));
  context->setMovieHandle(movie);
  context->isDynamic = true;
  context->delegate = parent;
  context->madeOnDemand = madeOnDemand;
  return context;
}

namespace {
// "scheme:" and its slashes (the group), then the host up to its '/'.
bool splitImportUrl(const std::string& url, size_t* groupEnd, size_t* matchEnd) {
  size_t i = 0;
  while (i < url.size() && std::isalnum(static_cast<unsigned char>(url[i]))) ++i;
  if (i == 0 || i >= url.size() || url[i] != ':') return false;
  ++i;
  while (i < url.size() && url[i] == '/') ++i;
  *groupEnd = i;
  const size_t slash = url.find('/', i);
  if (slash == std::string::npos || slash == i) return false;
  *matchEnd = slash + 1;
  return true;
}
}  // namespace

SecurityContext* SecurityContextRegistry::importContext(SecurityContext* loader, const std::string& loaded,
                                                        bool madeOnDemand, TimelineHandle* movie) {
  if (!loader) return nullptr;
  size_t loaderGroup = 0, loaderMatch = 0, loadedGroup = 0, loadedMatch = 0;
  if (!splitImportUrl(loader->url(), &loaderGroup, &loaderMatch) || loaderMatch < 5) return nullptr;
  if (!splitImportUrl(loaded, &loadedGroup, &loadedMatch) || loadedGroup < 5) return nullptr;
  const std::string url = loader->url().substr(0, loaderMatch) + "[[IMPORT]]/" + loaded.substr(loadedGroup);
  for (auto& c : contexts_) {
    if (!c->isClone && c->url() == url && c->isActionScript3()) return c.get();
  }
  SecurityContext* context =
      linkContext(std::make_unique<SecurityContext>(url, loader->swfVersion(), true, loader->exactRecord()));
  context->setMovieHandle(movie);
  context->usesOverrideUrl = true;
  context->setOverrideUrl(loaded);
  context->madeOnDemand = madeOnDemand;
  return context;
}

// Isolated records are not searched, so an object belonging to one answers null like an unknown
// one.
PlayerDomainRecord* SecurityContextRegistry::recordOfSecurityDomainObject(const ScriptObject* object) const {
  if (!object) return nullptr;
  for (const auto& record : records_) {
    if (record->securityDomainObject() == object) return record.get();
  }
  return nullptr;
}

// Accepts a bare host or a full URL and keeps just the host: a path or port in the argument has no
// influence on the record found. Null is the answer if the text gives no URL, the kind lies beyond
// Ftp, or there is no host.
PlayerDomainRecord* SecurityContextRegistry::remoteRecordForHost(const std::string& hostOrUrl) {
  PryleString text(hostOrUrl.c_str());
  hostToHttpUrl(&text);
  if (!text.text()) return nullptr;
  const UrlRecord record(text.text());
  if (record.kind > static_cast<int32_t>(UrlKind::Ftp) || !record.hostName.text()) return nullptr;
  return findOrCreateRecord("http://" + std::string(record.hostName.text()), SandboxKind::Remote);
}

void SecurityContextRegistry::noteLocalAccessDenied(SecurityContext* requester, SecurityContext* target) {
  if (!requester || !target) return;
  const UrlRecord& targetUrl = target->effectiveUrlRecord();
  // A remote target is named to the user by its host, a local one by its path. A target without a
  // record counts as local.
  const bool remote = target->effectiveRecord() && target->effectiveRecord()->kind() == SandboxKind::Remote;
  const PryleString& part = remote ? targetUrl.hostNameOrPart() : targetUrl.path;
  offerLocalTrust(requester->effectiveUrlText(), part.text() ? part.text() : "", !remote, requester->swfVersion(),
                  target->swfVersion());
}

void SecurityContextRegistry::offerLocalTrust(const std::string& content, const std::string& target,
                                              bool targetLocal, int32_t contentVersion, int32_t targetVersion) {
  if (localNoticeState_ != kLocalNoticeNone) return;
  // Set before the dialog opens: access checks that fail while it is up come back here and leave
  // at the test above, so no second dialog is stacked on the first. Without a player nothing can
  // be shown, and the offer counts as used up.
  localNoticeState_ = kLocalNoticeShowing;
  logSandboxViolation(content, target, targetLocal, contentVersion);
  if (!player_) {
    localNoticeState_ = kLocalNoticeShown;
    return;
  }
  // The offer is what the dialog's switch is for: on while it is asked.
  LocalSecurityViolation violation;
  {
    FlagScope dialog(player_->localSecurityDialogSwitch(), true);
    showLocalSecurityDialog(player_, &violation, content, target, targetLocal ? 1 : 0, contentVersion,
                            targetVersion);
  }
  // Old content that the settings keep from the dialog may be offered later
  // in author mode; every other outcome ends the registry's offers.
  localNoticeState_ = violation.done ? kLocalNoticeShown : kLocalNoticeNone;
}

void SecurityContextRegistry::logSandboxViolation(const std::string& accessor, const std::string& accessed, bool local,
                                                  int32_t swfVersion) {
  if (!traceViolations) return;
  logged_.push_back({accessor, accessed, local, swfVersion});
}

// The clone shares its original's records, so the same record rules apply to it, and `identity`
// leads back to the original. The mark set here keeps it out of every search by URL. The movie
// handle and the allow entries are not carried over.
SecurityContext* SecurityContextRegistry::cloneContext(SecurityContext* original) {
  if (!original) return nullptr;
  SecurityContext* context =
      linkContext(std::make_unique<SecurityContext>(original->url(), original->swfVersion(), original->isActionScript3(),
                                                    original->exactRecord(), original->superRecord()));
  context->isClone = true;
  context->placeholder = original->placeholder;
  context->identity = original;
  return context;
}

void SecurityContextRegistry::reportViolation(int32_t code, const std::string& first, const std::string* second) {
  if (!traceViolations) return;
  violations_.push_back({code, first, second ? *second : std::string()});
}

void SecurityContextRegistry::releaseVmDomains() {
  for (auto* list : {&records_, &isolatedRecords_}) {
    for (auto& record : *list) {
      record->setToplevel(nullptr);
      record->setDomainEnvironment(nullptr);
    }
  }
}

void SecurityContextRegistry::releaseSecurityDomainObjects() {
  for (auto* list : {&records_, &isolatedRecords_}) {
    for (auto& record : *list) record->setSecurityDomainObject(nullptr);
  }
}

void SecurityContextRegistry::dropWaitingRequests() {
  // Retired records are included, unlike in the other sweeps, because requests may still be queued
  // on a record after a reset has set it aside.
  for (auto* list : {&records_, &isolatedRecords_, &retiredRecords_}) {
    for (auto& record : *list) record->releaseWaitingRequests();
  }
}

void SecurityContextRegistry::clearLegacyGlobals() {
  for (auto* list : {&records_, &isolatedRecords_}) {
    for (auto& record : *list) {
      // The settings manager's global outlives this sweep; reset drops it later through
      // releaseLegacyState.
      if (!record->isSettingsManagerContent()) record->setLegacyGlobal(nullptr);
    }
  }
}

void SecurityContextRegistry::collectLegacyGlobals(std::vector<legacy::LegacyObject*>* out) const {
  for (const auto* list : {&records_, &isolatedRecords_}) {
    for (const auto& record : *list) {
      if (legacy::LegacyObject* global = record->legacyGlobal()) out->push_back(global);
    }
  }
}

// Everything is emptied before it is set aside, since the sweeps for globals, VM domains and
// domain objects do not visit retired records. Records and contexts are then moved, not destroyed,
// so raw pointers to them that are still held stay valid. The two cached contexts are cleared
// first so that no later call hands out one from before the reset.
void SecurityContextRegistry::reset() {
  root_ = nullptr;
  settingsManager_ = nullptr;
  // The content that asked is gone: its waiting reads end unheard.
  dropWaitingRequests();
  clearLegacyGlobals();
  releaseVmDomains();
  releaseSecurityDomainObjects();
  // The retired records' legacy state goes with their content.
  for (auto* list : {&records_, &isolatedRecords_}) {
    for (auto& record : *list) {
      record->releaseLegacyState();
      retiredRecords_.push_back(std::move(record));
    }
    list->clear();
  }
  for (auto& context : contexts_) retiredContexts_.push_back(std::move(context));
  contexts_.clear();
}

void SecurityContextRegistry::detachAll() {
  // The registry owns its members, so they go with it: nothing they do on
  // their way out may reach it.
  for (auto* list : {&contexts_, &retiredContexts_}) {
    // A context without a registry neither reports nor offers anything, finds no root content and
    // can't attach a loader, so its destruction can't lead back here.
    for (auto& context : *list) context->registry = nullptr;
  }
  settingsManager_ = nullptr;
  root_ = nullptr;
}

// From SWF 8 on a permission belongs to the content that gave it. Older content writes it to its
// domain records, so it holds for all content of that version range on them. Both records get the
// entry because canAccess picks one or the other depending on the requester's version; the
// superdomain record may be null. `insecure` lets http content reach https content.
void SecurityContext::grantDomain(const std::string& name, bool insecure) {
  const bool own = swfVersion() >= 8;
  if (name == "*") {
    if (own) {
      addAllowAnyEntry(insecure);
    } else {
      for (PlayerDomainRecord* r : {exactRecord(), superRecord()})
        if (r) r->addAllowAnyEntry(insecure);
    }
    return;
  }
  PryleString url(name.c_str());
  // Entries are compared through matchesUrl, which takes URLs, so a bare host has to be turned
  // into one first.
  hostToHttpUrl(&url);
  const std::string text = url.text() ? url.text() : "";
  if (own) {
    addAllowEntry(text, insecure);
  } else {
    for (PlayerDomainRecord* r : {exactRecord(), superRecord()})
      if (r) r->addAllowEntry(text, insecure);
  }
}

}  // namespace qz

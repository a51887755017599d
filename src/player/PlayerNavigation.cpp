// Page loads and send-only requests from script (see PlayerNavigation.h).
#include "player/PlayerNavigation.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <string_view>
#include <initializer_list>

#include "security/SandboxPolicy.h"
#include "player/MultipartCheck.h"
#include "memory/heap/PlayerGlobals.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerTelemetry.h"
#include "player/PlayerVmCore.h"
#include "player/PlayerHooks.h"
#include "player/platform/PlayerPlatformOperations.h"
#include "player/RequestHeaderBlock.h"
#include "player/UrlVariableText.h"
#include "player/legacy/LegacyClips.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"
#include "security/AppUrls.h"
#include "security/HostAccess.h"
#include "security/NetworkRequest.h"
#include "security/PlayerNetworkChecks.h"
#include "security/NavigationCheck.h"
#include "security/UrlRecord.h"
#include "security/SecurityContext.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"

namespace qz {

namespace {

constexpr int32_t kNullArgument = 2007;
constexpr int32_t kDigestUnsupported = 2042;
constexpr int32_t kOnlySimpleHeaders = 3769;
constexpr int32_t kNetworkingOff = 2146;
constexpr int32_t kAsfunctionRefused = 2157;
constexpr int32_t kScriptingUrlRefused = 2051;
constexpr int32_t kNavigationFailed = 2026;
constexpr int32_t kPageLoadLogCategory = 3;

// The request kinds of the navigation check.
constexpr int32_t kRequestSend = 1;
constexpr int32_t kRequestNavigate = 5;

// No page hosts the content on this device, so none may be scripted.
constexpr const char* kNoHostPage = "<unknown>";
constexpr const char* kNoScriptAccess = "never";

std::string lowerAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The text from its first character that is no white space.
std::string trimmedStart(const std::string& url) {
  size_t start = 0;
  while (start < url.size() && std::isspace(static_cast<unsigned char>(url[start]))) ++start;
  return url.substr(start);
}

bool startsWithIgnoringCase(const std::string& text, const char* prefix) {
  return lowerAscii(text.substr(0, std::char_traits<char>::length(prefix))) == prefix;
}

// The scheme in lower case, "" when the text has none.
std::string schemeOf(const std::string& url) {
  std::string t = trimmedStart(url);
  size_t colon = t.find(':');
  if (colon == std::string::npos || colon == 0) return "";
  for (size_t i = 0; i < colon; ++i) {
    char c = t[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return "";
  }
  return lowerAscii(t.substr(0, colon));
}

// The port a URL names, else its scheme's usual one (0 when none is known).
int32_t portOf(const std::string& url) {
  std::string t = trimmedStart(url);
  size_t start = t.find("://");
  if (start == std::string::npos) return 0;
  start += 3;
  size_t end = t.find_first_of("/?#", start);
  std::string authority = t.substr(start, end == std::string::npos ? std::string::npos : end - start);
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority = authority.substr(at + 1);
  size_t bracket = authority.rfind(']');
  size_t colon = authority.rfind(':');
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    int32_t port = 0;
    for (size_t i = colon + 1; i < authority.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(authority[i])) || port > 65535) return 0;
      port = port * 10 + (authority[i] - '0');
    }
    return port;
  }
  std::string scheme = schemeOf(t);
  return scheme == "http" ? 80 : scheme == "https" ? 443 : scheme == "ftp" ? 21 : 0;
}

const char* protocolNameOf(const std::string& url) {
  std::string t = trimmedStart(url);
  if (startsWithIgnoringCase(t, "https")) return "https";
  if (startsWithIgnoringCase(t, "http")) return "http";
  if (startsWithIgnoringCase(t, "ftp")) return "ftp";
  return "<unknown>";
}

String* textOf(PlayerToplevel* toplevel, const std::string& text) {
  return toplevel->core()->newStringFromCString(text.c_str());
}

// The header checks both functions share: only simple headers, and
// whether the request needs the networking layer's policy check.
struct HeaderChecks {
  std::string text;
  bool customHeaders = false;
  std::string customText;  ///< The header lines after the content type's.
};

HeaderChecks checkHeaders(PlayerToplevel* toplevel, UrlRequestView* request) {
  HeaderChecks checks;
  checks.text = request->headerText();
  if (!RequestHeaderBlock(checks.text.c_str(), RequestHeaderBlock::kContentType).isSimple())
    toplevel->throwPlayerError(BuiltinClass::SecurityError, kOnlySimpleHeaders);
  RequestHeaderBlock custom(checks.text.c_str(), RequestHeaderBlock::kAfterFirstLine);
  checks.customHeaders = custom.hasText() && !custom.text().empty();
  if (checks.customHeaders) checks.customText = custom.text();
  return checks;
}

// The content that calls, as loads take it (a host's scope first, then the
// innermost content code); SecurityError 2000 without either.
SecurityContext* callingContext(PlayerToplevel* toplevel) {
  SecurityContext* context = toplevel->callerSecurityContext();
  return context ? context : toplevel->currentSecurityContext();
}

void checkRequest(PlayerToplevel* toplevel, UrlRequestView* request) {
  if (!request) toplevel->throwPlayerError(BuiltinClass::TypeError, kNullArgument, {textOf(toplevel, "request")});
}

// The names of the header lines ("Name: value") of `text`.
std::vector<PryleString> headerNamesOf(const std::string& text) {
  std::vector<PryleString> names;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    if (const size_t colon = line.find(':'); colon != std::string::npos && colon > 0)
      names.emplace_back(line.substr(0, colon).c_str());
    at = end + 1;
  }
  return names;
}

// A page load or send whose body or headers need the target's permission:
// the networking layer's policy check answers, now or frames later, by the
// ticket the request waits under.
void startPolicyCheck(Player* player, SecurityContext* context, const std::string& url, bool policyCheck,
                      const std::string& customHeaders, uint32_t ticket) {
  const std::string& requester = context->url();
  auto* request = new NetworkRequest(
      &player->networkChecks(), context,
      [player, ticket](NetworkRequest*, bool allowed) { player->policyCheckAnswered(ticket, allowed); },
      requester.c_str(), url.c_str(), requester.c_str(), url.c_str(),
      NetworkRequest::packFlags(DomainMatch::Exact, policyCheck, !customHeaders.empty()));
  if (!customHeaders.empty()) request->headerNames = headerNamesOf(customHeaders);
  NetworkRequest::checkUrlAccess(request);
}

PlayerSendRunner* gSendRunner = nullptr;

}  // namespace

const char* allowNetworkingName(int32_t mode) { return mode == 1 ? "internal" : mode == 2 ? "none" : "all"; }

bool isScriptingUrl(const std::string& url) {
  std::string t = lowerAscii(trimmedStart(url));
  for (bool stripped = true; stripped;) {
    stripped = false;
    for (const char* prefix : {"pcast:", "feed:", "jar:", "mhtml:", "blob:"}) {
      if (t.rfind(prefix, 0) == 0) {
        t = trimmedStart(t.substr(std::char_traits<char>::length(prefix)));
        stripped = true;
      }
    }
  }
  return t.rfind("javascript:", 0) == 0 || t.rfind("vbscript:", 0) == 0;
}

void raiseSecurityViolation(PlayerToplevel* toplevel, int32_t code, const char* operation,
                            const std::string& contextUrl, const std::string& url) {
  auto text = [&](const std::string& s) { return textOf(toplevel, s); };
  const BuiltinClass error = BuiltinClass::SecurityError;
  switch (code) {
    case kNavigationRefused:
      toplevel->throwPlayerError(error, 2193, {text(operation), text(contextUrl), text(url)});
    case kNavigationNeedsPolicyFlag:
      toplevel->throwPlayerError(error, 2122, {text(operation), text(contextUrl), text(url)});
    case kNavigationNoPolicyGranted:
      toplevel->throwPlayerError(error, 2123, {text(operation), text(contextUrl), text(url)});
    case kNavigationLocalResource:
      toplevel->throwPlayerError(error, 2148, {text(contextUrl), text(url)});
    case kNavigationLocalToInternet:
      toplevel->throwPlayerError(error, 2028, {text(contextUrl), text(url)});
    case kNavigationForbiddenProtocol:
      toplevel->throwPlayerError(error, 2147, {text(url)});
    case kNavigationNetworkingOff:
      toplevel->throwPlayerError(
          error, kNetworkingOff,
          {text(contextUrl), text(operation), text(allowNetworkingName(toplevel->playerCore()->player()->allowNetworkingMode()))});
    case kNavigationPortRefused:
      toplevel->throwPlayerError(error, 2156,
                                 {text(std::to_string(portOf(url))), text(protocolNameOf(url)), text(contextUrl)});
    case kNavigationBrowserScripting:
      toplevel->throwPlayerError(error, 2169, {text(operation), text(url), text(contextUrl)});
    case kNavigationNeedsUserAction:
      toplevel->throwPlayerError(error, 2176);
    default:
      return;
  }
}

namespace {

// What the security layer's navigation check asks of the player.
class PlayerNavigationHost final : public NavigationHost {
 public:
  explicit PlayerNavigationHost(Player* player) : player_(player) {}
  int32_t allowNetworkingMode() const override { return player_->allowNetworkingMode(); }
  bool isUserActionTrusted(SecurityContext* context) const override { return player_->isLocalAccessTrusted(context); }
  void offerLocalTrust(SecurityContext* context, const char* host) override {
    player_->securityRegistry().offerLocalTrust(context->effectiveUrlText(), host ? host : "", false,
                                                context->swfVersion(), 0);
  }
  bool beginsWithVolumeName(const char* url) const override { return qz::beginsWithVolumeName(url); }
  UrlRecord resolveUrl(const char* url, SecurityContext* context) const override {
    return player_->resolveUrl(url, context);
  }
  Player* player() const override { return player_; }

 private:
  Player* player_;
};

}  // namespace

UrlRecord Player::resolveUrl(const char* url, const SecurityContext* context) const {
  const SecurityContext* root = rootSecurityContext();
  const UrlRecord* base = context && !resolveUrlAgainstRoot_ ? &context->effectiveUrlRecord()
                          : root                              ? &root->urlRecord()
                                                              : nullptr;
  // A folder named with its closing '/' stays one (the core keeps it).
  UrlRecord mapped;
  if (vmCore_ && url && base && base->url.text() && vmCore_->appPathToUrl(url, base->url.text(), &mapped))
    return mapped;
  return UrlRecord(url ? url : "", base, UrlRecord::Resolve::Yes);
}

int32_t Player::checkMultipartBody(const char* contentType, const uint8_t* body, size_t length) const {
  return multipartNeedsPolicyCheck(contentType, body, length);
}

int32_t Player::checkNavigation(const std::string& url, SecurityContext* context, int32_t requestKind,
                                bool needsUserAction) {
  // Code without a context of its own never passes.
  if (!context) return kNavigationRefused;
  PlayerNavigationHost host(this);
  return qz::checkNavigation(&host, url.c_str(), context, requestKind, needsUserAction);
}

bool Player::mayScriptHost(SecurityContext* context, bool scriptAccess) {
  HostEmbedding embedding;
  embedding.allowScriptAccess = allowScriptAccessMode_;
  embedding.allowNetworking = allowNetworkingMode_;
  return qz::mayScriptHost(*securityRegistry_, embedding, context, scriptAccess);
}

bool Player::mayNavigateTo(const char* url, const SecurityContext* context, int32_t index) const {
  if (!url) return false;
  // Without a base-URL override the URL is taken as it stands.
  const UrlRecord record(url);
  return qz::mayNavigateTo(record.url.text() ? record.url.text() : url, context, index);
}

int32_t Player::hostPageSecurityContext(SecurityContext** out, bool scriptAccess) {
  return qz::hostPageSecurityContext(*securityRegistry_, HostEmbedding(), scriptAccess, out);
}

PlayerUrlRequests& Player::urlRequests() {
  if (!urlRequests_) urlRequests_ = std::make_unique<PlayerUrlRequests>();
  return *urlRequests_;
}

bool Player::queueUrlAction(std::unique_ptr<QueuedUrlAction> action) {
  if (!action || action->url.size() >= kMaxQueuedUrlLength) return false;
  // The setting that switches local file reads off holds for page loads
  // too: none of content opens a file URL then.
  if (globals_ && action->context) {
    const bool trusted = action->context->sandboxType() == static_cast<int32_t>(SandboxKind::Application);
    if (globals_->isLocalFileReadDisabled(trusted ? PlayerGlobals::SwitchAsker::Trusted
                                                  : PlayerGlobals::SwitchAsker::Content)) {
      if (resolveUrl(action->url.c_str(), action->context).urlKind() == UrlKind::File) return false;
    }
  }
  // A newer page load for the same browser window takes the older one's
  // place: content of SWF 9 and later (or an action naming its window by a
  // target path), not loaded by a Loader, naming a window and not a
  // display target.
  auto& queue = urlRequests().actions;
  // A newer load or unload of a level takes the place of a queued one for
  // the same level, from SWF 8 on (and for the player's own methods).
  if (action->level >= 0 && (effectiveSwfVersion() >= 8 || action->method == 0x800 || action->method == 0x1000 ||
                             action->method == 0x4000)) {
    for (auto& queued : queue) {
      if (queued->level != action->level) continue;
      queued = std::move(action);
      return true;
    }
  }
  if (!action->window.empty() && (!action->context || !action->context->loaderObject()) &&
      !namesDisplayTarget(action->window, action->context) &&
      (effectiveSwfVersion() > 8 || action->method == kUrlActionWindowPath)) {
    for (auto& queued : queue) {
      if (queued->window != action->window) continue;
      queued = std::move(action);
      return true;
    }
  }
  queue.push_back(std::move(action));
  return true;
}

void Player::processQueuedUrlActions(bool cancelOnly) {
  if (!urlRequests_) return;
  const bool stopped = cancelOnly || contentAborted_ || closed_;
  // Sends go to the networking layer's URL streams; nothing reads their answers.
  if (!urlRequests_->sends.empty()) {
    std::deque<std::unique_ptr<SendToUrlRequest>> sends;
    sends.swap(urlRequests_->sends);
    for (auto& send : sends) {
      if (stopped) continue;
      if (!gSendRunner || !gSendRunner->sendRequest(*this, *send))
        logMessage(kPageLoadLogCategory, "A send to " + loggedUrl(send->url) + " was dropped: no URL stream takes it here");
    }
  }
  if (urlRequests_->actions.empty()) return;
  PlayerSpan span(*this, ".network.dourlrequests");
  // Taken off the queue first: what their handlers queue waits for the
  // next frame. Loads into levels and clips stay until a runner is there
  // for them. Host commands go unrun; page loads for windows go to the
  // host now, whatever their windows name.
  std::deque<std::unique_ptr<QueuedUrlAction>> taken, kept, pages;
  for (auto& action : urlRequests_->actions) {
    if (isHostCommandUrl(action->url)) continue;
    const bool display = action->level >= 0 || action->method == kUrlActionWindowPath || action->loadObject;
    const bool function = startsWithIgnoringCase(trimmedStart(action->url), "asfunction:");
    if (!display && !function) {
      if (!stopped) pages.push_back(std::move(action));
      continue;
    }
    const bool ours = function || urlActionRunner_ || cancelOnly;
    (ours ? taken : kept).push_back(std::move(action));
  }
  urlRequests_->actions.swap(kept);
  for (auto& page : pages) navigateInHost(*page);
  // In queue order; each one is gone before the next runs.
  for (auto& action : taken) {
    if (stopped) {
    } else if (startsWithIgnoringCase(trimmedStart(action->url), "asfunction:")) {
      runAsfunction(*action);
    } else if (urlActionRunner_) {
      urlActionRunner_->runUrlAction(*this, *action);
    }
    action.reset();
  }
}

void Player::decodeUrlVariables(legacy::LegacyObject* object, const std::string& text, bool useCodepage,
                                int32_t version, bool detectCodepage, bool decodeUtf8, bool stopAtHash) {
  legacy::LegacyRuntime* rt = legacyRuntime();
  if (!object || !rt || text.empty()) return;
  if (namesClickTag(text)) notifyClickTag(text);
  UrlVariableRules rules;
  rules.useCodepage = useCodepage;
  rules.version = version;
  rules.detectCodepage = detectCodepage;
  rules.decodeUtf8 = decodeUtf8;
  rules.stopAtHash = stopAtHash;
  for (const auto& [name, value] : decodeUrlVariableText(text, rules))
    object->setMemberByCString(name.c_str(), rt->string(value));
}

void Player::navigateInHost(const QueuedUrlAction& action) {
  // 1. Nothing without a context and a URL; printing is no page load.
  if (!action.context || action.url.empty()) return;
  const std::string start = trimmedStart(action.url);
  if (startsWithIgnoringCase(start, "print:") || startsWithIgnoringCase(start, "printasbitmap:")) return;
  auto drop = [&](const char* why) {
    logMessage(kPageLoadLogCategory, "A page load of " + loggedUrl(action.url) + " for the window \"" + action.window +
                                         "\" was dropped: " + why);
  };
  // 2. No page hosts the content on this device, so none runs its script
  //    (navigateToURL refuses such URLs as well).
  if (isScriptingUrl(action.url)) return drop("no page here runs its script");
  // 3. Without a base-URL override the URL is taken as it stands.
  const UrlRecord record(action.url.c_str());
  std::string url = record.url.text() ? record.url.text() : action.url;
  // An "app:/" page is a file of the application's folder, when the player
  // knows it; one that climbs out of the folder names none.
  if (appSchemeOf(url.c_str()) == AppScheme::App && !applicationFolders().bundle.empty()) {
    UrlRecord file;
    if (!resolveAppUrl(UrlRecord(url.c_str()), &file) || !file.url.text())
      return drop("it names no file of the application");
    const size_t rest = url.find_first_of("?#");
    url = std::string(file.url.text()) + (rest == std::string::npos ? std::string() : url.substr(rest));
  }
  if (!mayNavigateTo(url.c_str(), action.context, action.localTrust ? 1 : 0))
    return drop("its content may not go there");
  if (url.empty()) return;
  // 4. Only with networking on, or for application content.
  if (allowNetworkingMode() != 0 && !action.context->isApplicationContent())
    return drop("networking is off for its content");
  HostNavigation page;
  page.url = url;
  page.target = action.window;
  // Local content that may read files names no window of its own choice:
  // a window another page opened could otherwise be reached by its name.
  if (!page.target.empty() && page.target != "_blank" && !isSameWindowTarget(page.target.c_str()) &&
      action.context->sandboxType() == static_cast<int32_t>(SandboxKind::LocalWithFile)) {
    page.target = windowNameForUrl(*this, action.url);
  }
  page.postData.assign(action.postData.begin(), action.postData.end());
  platform().navigateHost(page);
}

void Player::policyCheckAnswered(uint32_t ticket, bool allowed) {
  if (!urlRequests_ || closed_) return;
  auto& actions = urlRequests_->actionsAwaitingPolicy;
  for (auto at = actions.begin(); at != actions.end(); ++at) {
    if ((*at)->policyTicket != ticket) continue;
    std::unique_ptr<QueuedUrlAction> action = std::move(*at);
    actions.erase(at);
    if (!allowed) return;
    action->policyTicket = 0;
    queueUrlAction(std::move(action));
    return;
  }
  auto& sends = urlRequests_->sendsAwaitingPolicy;
  for (auto at = sends.begin(); at != sends.end(); ++at) {
    if ((*at)->policyTicket != ticket) continue;
    std::unique_ptr<SendToUrlRequest> send = std::move(*at);
    sends.erase(at);
    if (allowed) {
      send->policyTicket = 0;
      urlRequests_->sends.push_back(std::move(send));
    }
    return;
  }
}

PlayerSendRunner* PlayerSendRunner::installed() { return gSendRunner; }
void PlayerSendRunner::install(PlayerSendRunner* runner) { gSendRunner = runner; }

void Player::runAsfunction(const QueuedUrlAction& action) {
  // "asfunction:name,argument": one string argument, everything after the
  // first comma; without a comma, none.
  legacy::LegacyRuntime* rt = closed_ ? nullptr : legacy_.get();
  if (!rt || !action.allowFunction || !action.functionTarget) return;
  const std::string rest = trimmedStart(action.url).substr(11);
  const size_t comma = rest.find(',');
  const std::string name = rest.substr(0, comma);
  legacy::LegacyRuntime::EntryScope entry(*rt);
  legacy::LegacyObject* target = action.functionTarget->resolve(true);
  if (!target || name.empty()) return;
  // As the target's content, whoever wrote the link.
  legacy::LegacyRuntime::ContextScope scope(*rt, target->securityContext());
  legacy::LegacyValue argument = comma == std::string::npos ? legacy::kLegacyUndefined : rt->string(rest.substr(comma + 1));
  rt->callMethod(rt->fromObject(target), name.c_str(), &argument, comma == std::string::npos ? 0 : 1);
}

bool isHostCommandUrl(const std::string& url) {
  // Any case, as the host reads them.
  constexpr std::string_view kPrefix = "kjcommand:";
  return url.size() >= kPrefix.size() && strncasecmp(url.c_str(), kPrefix.data(), kPrefix.size()) == 0;
}

bool Player::namesDisplayTarget(const std::string& name, SecurityContext* context) const {
  // Levels and target paths name clips of the older script layer's
  // content; everything else names a browser window.
  legacy::LegacyRuntime* rt = closed_ ? nullptr : legacy_.get();
  if (!rt || !rt->clipHost() || name.empty()) return false;
  legacy::LegacyRuntime::ContextScope scope(*rt, context);
  if (const int32_t level = rt->levelNumberOfName(name, true); level >= 0) return rt->clipHost()->levelClip(level);
  return rt->clipFromTargetPath(nullptr, name) != nullptr;
}

bool queueUrlActionAfterChecks(Player& player, std::unique_ptr<QueuedUrlAction> action) {
  if (!action) return false;
  RequestHeaderBlock custom(action->headerText.c_str(), RequestHeaderBlock::kAfterFirstLine);
  const std::string customText = custom.hasText() ? custom.text() : std::string();
  const std::string contentType = action->headerText.substr(0, action->headerText.find_first_of("\r\n"));
  const bool policyCheck = !action->postData.empty() && !contentType.empty() &&
                           player.checkMultipartBody(contentType.c_str(), action->postData.data(),
                                                     action->postData.size()) == 1;
  if (!action->context || (customText.empty() && !policyCheck)) return player.queueUrlAction(std::move(action));
  if (action->url.size() >= kMaxQueuedUrlLength) return false;
  PlayerUrlRequests& requests = player.urlRequests();
  const uint32_t ticket = action->policyTicket = ++requests.lastPolicyTicket;
  SecurityContext* context = action->context;
  UrlRecord resolved = player.resolveUrl(action->url.c_str(), context);
  const std::string url = resolved.url.text() ? resolved.url.text() : action->url;
  requests.actionsAwaitingPolicy.push_back(std::move(action));
  startPolicyCheck(&player, context, url, policyCheck, customText, ticket);
  return true;
}

std::string windowNameForUrl(Player& player, const std::string& url) {
  PlayerUrlRequests& requests = player.urlRequests();
  for (const auto& [known, name] : requests.windowNames) {
    if (strcasecmp(known.c_str(), url.c_str()) == 0) return name;
  }
  // 32 bits from two draws of 31; written low byte first.
  const uint32_t n = uint32_t(nextRandom(requests.windowRandom)) << 16 ^ uint32_t(nextRandom(requests.windowRandom));
  char name[16];
  std::snprintf(name, sizeof name, "_pryle%02X%02X%02X%02X", n & 0xFF, (n >> 8) & 0xFF, (n >> 16) & 0xFF, n >> 24);
  requests.windowNames.insert(requests.windowNames.begin(), {url, name});
  return name;
}

void navigateToUrl(PlayerToplevel* toplevel, UrlRequestView* request, String* window) {
  // 1. to 3. The request, the caller's context, the networking switch.
  checkRequest(toplevel, request);
  SecurityContext* context = callingContext(toplevel);
  Player* player = toplevel->playerCore()->player();
  if (int32_t mode = player->allowNetworkingMode(); mode != 0) {
    toplevel->throwPlayerError(BuiltinClass::SecurityError, kNetworkingOff,
                               {textOf(toplevel, context->url()), textOf(toplevel, "navigateToURL"),
                                textOf(toplevel, allowNetworkingName(mode))});
  }
  // 4. to 7. The URL, the digest, the headers and the body's policy mark.
  const std::string url = request->effectiveUrl();
  if (request->hasDigest()) toplevel->throwPlayerError(BuiltinClass::IOError, kDigestUnsupported);
  HeaderChecks headers = checkHeaders(toplevel, request);
  const bool policyCheck = request->needsPolicyCheck();
  // 8. The navigation check.
  const int32_t verdict = player->checkNavigation(url, context, kRequestNavigate, false);
  if (verdict != kNavigationAllowed) raiseSecurityViolation(toplevel, verdict, "navigateToURL", context->url(), url);
  // 9. to 12. The window and the protocols no page load may use.
  std::string target = "_blank";
  if (window) {
    Utf8StringCopy text(window);
    target.assign(text.c_str(), static_cast<size_t>(text.length()));
  }
  if (startsWithIgnoringCase(trimmedStart(url), "asfunction:"))
    toplevel->throwPlayerError(BuiltinClass::SecurityError, kAsfunctionRefused, {textOf(toplevel, url)});
  if (isScriptingUrl(url)) {
    toplevel->throwPlayerError(BuiltinClass::SecurityError, kScriptingUrlRefused,
                               {textOf(toplevel, context->url()), textOf(toplevel, kNoHostPage),
                                textOf(toplevel, kNoScriptAccess), textOf(toplevel, url)});
  }
  // 13. The action.
  auto action = std::make_unique<QueuedUrlAction>();
  action->url = url;
  action->postData = request->postData();
  action->window = target;
  action->method = action->postData.empty() ? kUrlActionGet : kUrlActionPost;
  action->headerText = headers.text;
  action->context = context;
  action->localAccessTrusted = context->sandboxType() == static_cast<int32_t>(SandboxKind::LocalTrusted);
  // 14. and 15. Custom headers and multipart bodies wait for the policy
  // check; the rest is queued now.
  if (policyCheck || headers.customHeaders) {
    PlayerUrlRequests& requests = player->urlRequests();
    const uint32_t ticket = action->policyTicket = ++requests.lastPolicyTicket;
    requests.actionsAwaitingPolicy.push_back(std::move(action));
    startPolicyCheck(player, context, url, policyCheck, headers.customText, ticket);
    return;
  }
  if (!player->queueUrlAction(std::move(action)))
    toplevel->throwPlayerError(BuiltinClass::IOError, kNavigationFailed, {textOf(toplevel, url)});
}

void sendToUrl(PlayerToplevel* toplevel, UrlRequestView* request) {
  checkRequest(toplevel, request);
  if (request->hasDigest()) toplevel->throwPlayerError(BuiltinClass::IOError, kDigestUnsupported);
  SecurityContext* context = callingContext(toplevel);
  Player* player = toplevel->playerCore()->player();
  const std::string url = request->resolvedUrl();
  HeaderChecks headers = checkHeaders(toplevel, request);
  const bool policyCheck = request->needsPolicyCheck();
  const int32_t verdict = player->checkNavigation(url, context, kRequestSend, false);
  if (verdict != kNavigationAllowed) raiseSecurityViolation(toplevel, verdict, "sendToURL", context->url(), url);
  auto send = std::make_unique<SendToUrlRequest>();
  send->url = url;
  send->postData = request->postData();
  send->headerText = headers.text;
  send->headerMode = headers.customHeaders ? 6 : 0;
  send->context = context;
  PlayerUrlRequests& requests = player->urlRequests();
  if (!policyCheck && !headers.customHeaders) return requests.sends.push_back(std::move(send));
  // 6. Custom headers and multipart bodies wait for the target's permission.
  const uint32_t ticket = send->policyTicket = ++requests.lastPolicyTicket;
  requests.sendsAwaitingPolicy.push_back(std::move(send));
  startPolicyCheck(player, context, url, policyCheck, headers.customText, ticket);
}

}  // namespace qz

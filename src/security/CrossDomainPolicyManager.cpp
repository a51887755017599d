/*
 * Keeps one record per cross-domain policy file and uses these records to allow, refuse or delay
 * network requests. checkRequest looks for records covering a request's target; if a file is still
 * missing it creates the record and parks the request on it. service(), run once per frame, starts
 * the fetches, and onHttpPolicyLoaded or onSocketPolicyDone brings the result back. The site's
 * meta-policy, shared by its records, then decides whether the file counts, after which the parked
 * requests go through checkRequest again from the start. Records are held by pointer, so inserting
 * a new one leaves Record addresses unchanged.
 */
#include "security/CrossDomainPolicyManager.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "memory/base/CStringUtil.h"
#include "security/IpAddress.h"
#include "security/PolicySocketFetch.h"
#include "security/SecurityContext.h"
#include "security/UrlRecord.h"
#include "security/tls/TlsPlatformSocket.h"

namespace qz {

namespace {

constexpr int32_t kInformation = 0;
constexpr int32_t kWarning = 2;
constexpr int32_t kError = 3;

// A PryleString can have a null text(); the empty string stands in, so strcmp, strrchr and
// std::string get a real pointer.
const char* text(const PryleString& s) { return s.text() ? s.text() : ""; }

// 31-bit unsigned difference of two readings of the millisecond clock.
int32_t elapsed(int32_t now, int32_t then) { return static_cast<int32_t>((static_cast<uint32_t>(now) - then) & 0x7fffffff); }

// Compares the whole string, so parameters must be gone already: onHttpPolicyLoaded cuts
// "text/x-cross-domain-policy; charset=utf-8" at the semicolon before this is asked.
bool isPolicyContentType(const std::string& type) {
  return equalsIgnoreCase(type.c_str(), "text/x-cross-domain-policy") ||
         equalsIgnoreCase(type.c_str(), "text/cross-domain-policy");
}

// An IP host and default port the same way for every comparison.
PryleString canonicalPolicyUrl(const char* url) {
  PryleString s(url ? url : "");
  canonicalizeUrlHost(&s);
  PryleString out;
  stripDefaultPort(s.text(), &out);
  return out;
}

// The address bytes of two socket addresses agree (ports ignored).
bool sameHostAddress(const SocketAddress& a, const SocketAddress& b) {
  // An unknown address equals nothing, not even another unknown one. Callers that want "unknown
  // matches" have to test valid() themselves, as findOrCreateSocketMaster does.
  if (!a.valid() || !b.valid() || a.family() != b.family()) return false;
  if (a.family() == AF_INET) {
    return reinterpret_cast<const sockaddr_in*>(a.address())->sin_addr.s_addr ==
           reinterpret_cast<const sockaddr_in*>(b.address())->sin_addr.s_addr;
  }
  if (a.family() == AF_INET6) {
    // Just the 16 address bytes count; port, flow information and scope id are left out of the
    // comparison.
    return std::memcmp(&reinterpret_cast<const sockaddr_in6*>(a.address())->sin6_addr,
                       &reinterpret_cast<const sockaddr_in6*>(b.address())->sin6_addr, sizeof(in6_addr)) == 0;
  }
  return false;
}

// Lets one host address serve both the policy port and the target port: a request's address for
// port 5000 becomes the address for port 843 with the same host bytes. An invalid address, or one
// of another family, comes back unchanged.
SocketAddress withPort(const SocketAddress& address, int32_t port) {
  SocketAddress copy = address;
  if (!copy.valid()) return copy;
  if (copy.family() == AF_INET) {
    sockaddr_in in = *reinterpret_cast<const sockaddr_in*>(address.address());
    in.sin_port = htons(static_cast<uint16_t>(port));
    copy.assign(reinterpret_cast<const sockaddr*>(&in), sizeof in);
  } else if (copy.family() == AF_INET6) {
    sockaddr_in6 in = *reinterpret_cast<const sockaddr_in6*>(address.address());
    in.sin6_port = htons(static_cast<uint16_t>(port));
    copy.assign(reinterpret_cast<const sockaddr*>(&in), sizeof in);
  }
  return copy;
}

// Socket URLs are tried first because parseSocketUrl already yields a canonical host. Other URLs
// go through UrlRecord, and the host is lowercased here.
std::string hostOfUrl(const char* url) {
  PryleString host;
  int32_t port = 0;
  if (parseSocketUrl(url, &host, &port)) return text(host);
  const UrlRecord record(url);
  std::string h = text(record.hostNameOrPart());
  for (char& c : h) c = static_cast<char>(asciiToLower(static_cast<uint8_t>(c)));
  return h;
}

}  // namespace

// The numbers are the ones passed to log(). The table has gaps, and a number without a case, such
// as 66 or 90, gives the default text.
const char* policyConsoleMessage(int32_t number) {
  switch (number) {
    case 55: return "IDS_CONSOLE_NO_POLICY_FILE";
    case 56: return "IDS_CONSOLE_BAD_POLICY_FILE";
    case 57: return "IDS_CONSOLE_PREFIX_OK";
    case 58: return "IDS_CONSOLE_PREFIX_WARNING";
    case 59: return "IDS_CONSOLE_PREFIX_ERROR";
    case 60: return "IDS_CONSOLE_GOOD_POLICY_FILE";
    case 61: return "IDS_CONSOLE_BAD_POLICY_FILE_TYPE";
    case 62: return "IDS_CONSOLE_NO_POLICY_FILE_TYPE";
    case 63: return "IDS_CONSOLE_POLICY_FILE_NO_HEADERS";
    case 64: return "IDS_CONSOLE_POLICY_FILE_REDIRECT";
    case 65: return "IDS_CONSOLE_POLICY_FILE_CROSS_DOMAIN";
    case 67: return "IDS_CONSOLE_META_POLICY_HDR_UNKNOWN";
    case 68: return "IDS_CONSOLE_META_POLICY_HDR_FTP";
    case 69: return "IDS_CONSOLE_META_POLICY_HDR_CONFLICT";
    case 70: return "IDS_CONSOLE_META_POLICY_HDR_PREV";
    case 71: return "IDS_CONSOLE_POLICY_FILE_NONE_THIS_RSP";
    case 72: return "IDS_CONSOLE_POLICY_FILE_SITE_NONMASTER";
    case 73: return "IDS_CONSOLE_META_POLICY_BAD_BY_TYPE";
    case 74: return "IDS_CONSOLE_META_POLICY_BAD_BY_FTP";
    case 75: return "IDS_CONSOLE_META_POLICY_BAD_THIS_RESPONSE";
    case 76: return "IDS_CONSOLE_META_POLICY_FILE_UNKNOWN";
    case 77: return "IDS_CONSOLE_META_POLICY_FILE_PREV";
    case 78: return "IDS_CONSOLE_META_POLICY_DEFAULT";
    case 80: return "IDS_CONSOLE_POLICY_FILE_SOCK_TIMEOUT";
    case 81: return "IDS_CONSOLE_META_POLICY_IMPLICIT";
    case 82: return "IDS_CONSOLE_META_POLICY_REJECT";
    case 83: return "IDS_CONSOLE_POLICY_FILE_TOO_BIG";
    case 84: return "IDS_CONSOLE_MASTER_SELF_INVALIDATED";
    case 85: return "IDS_CONSOLE_POLICY_FILE_BAD_PORT_SPEC";
    case 86: return "IDS_CONSOLE_POLICY_FILE_BAD_ALLOW";
    case 87: return "IDS_CONSOLE_REQUEST_ALLOWED_BY_POLICY";
    case 88: return "IDS_CONSOLE_REQUEST_DENIED_NO_POLICY";
    case 89: return "IDS_CONSOLE_SOCKET_UNAVAILABLE";
    case 91: return "IDS_CONSOLE_POLICY_BAD_SECURE_ATTR";
    case 92: return "IDS_CONSOLE_POLICY_SOCK_SECURE_ATTR";
    case 93: return "IDS_CONSOLE_POLICY_REASON_DATA";
    case 94: return "IDS_CONSOLE_POLICY_REASON_HEADERS";
    default: return "IDS_<?>";
  }
}

// A site: the host's meta-policies, its master file and its address.
struct CrossDomainPolicyManager::Site {
  // The key siteForHost compares, as returned by the host's siteOfHost; several host names may
  // share it.
  std::string host;
  PolicySite meta;
  Record* master = nullptr;  ///< The site's "/crossdomain.xml" record, when made.
  // The peer address of the last socket policy connection that had to discover it. checkRequest
  // lends it to requests that have no address of their own.
  SocketAddress address;
};

// The policy gets a pointer to the site's PolicySite, so a meta-policy learned from one file holds
// for the other files of that site. The Site must therefore outlive its records.
struct CrossDomainPolicyManager::Record {
  Record(CrossDomainPolicyManager* manager, Site* site) : policy(manager, &site->meta), site(site) {}
  CrossDomainPolicy policy;
  Site* site;
  // HTTP records go kNew, kLoading, then kValid, kRefused, kDuplicate or kFailed. Valid socket
  // records pass through kActivating first. kFailed is the one state that purgeFailed removes
  // after a delay.
  int32_t state = kNew;
  std::string contentType;
  // Set for socket records that were not loaded explicitly; without it service() lets the fetch
  // run with no time limit.
  bool timeoutArmed = false;
  bool timedOut = false;
  int32_t startTime = 0;
  int32_t failureTime = 0;
  std::vector<NetworkRequest*> waiting;  ///< Owned until re-decided.
  // Files already parsed that wait for this master file to settle the site's meta-policy. They
  // stay in kLoading meanwhile, and finishPolicy on this record releases them.
  std::vector<Record*> dependents;
  PolicyFetch* fetch = nullptr;  ///< The running socket fetch; the socket layer owns it.
};

CrossDomainPolicyManager::CrossDomainPolicyManager(PolicyFetchHost* host) : host_(host) {}

// Goes through destroy() for each record rather than clearing the vector, since running fetches
// must be abandoned and parked requests deleted.
CrossDomainPolicyManager::~CrossDomainPolicyManager() {
  while (!records_.empty()) destroy(records_.front().get());
}

// ---- logging ---------------------------------------------------------------------------------

void CrossDomainPolicyManager::log(int32_t level, int32_t number, std::initializer_list<const char*> args) {
  // Without a host there is nowhere to write, and nothing is added to logLines_ either.
  if (!host_) return;
  std::vector<std::string> texts;
  for (const char* a : args) texts.emplace_back(a ? a : "");
  std::string line = host_->logConsoleMessage(level, number, texts);
  if (!line.empty()) logLines_.push_back(std::move(line));
}

// Builds prefix plus message plus newline: level 2 with number 80 gives
// "IDS_CONSOLE_PREFIX_WARNINGIDS_CONSOLE_POLICY_FILE_SOCK_TIMEOUT" and a line end. The line goes
// to the log file, if there is a path, and to consoleLine in either case.
std::string PolicyFetchHost::logConsoleMessage(int32_t level, int32_t number, const std::vector<std::string>& args) {
  (void)args;  // The identifiers have no placeholders.
  // An unknown level, such as 1, yields an empty line, which CrossDomainPolicyManager::log then
  // does not store.
  if (level != kInformation && level != kWarning && level != kError) return {};
  const int32_t prefix = level == kInformation ? 57 : level == kWarning ? 58 : 59;
  std::string line = policyConsoleMessage(prefix);
  line += policyConsoleMessage(number);
  line += '\n';
  std::string path;
  bool append = false;
  if (policyLogPath(&path, &append)) {
    // The first line of a run truncates the file unless appending was asked for. Later lines
    // append, otherwise each would wipe the one before.
    const char* mode = logStarted_ || append ? "ab" : "wb";
    logStarted_ = true;
    if (FILE* f = std::fopen(path.c_str(), mode)) {
      std::fwrite(line.data(), 1, line.size(), f);
      std::fclose(f);
    }
  }
  consoleLine(level, line);
  return line;
}

// Does nothing when a record for the TLS URL exists, so a plain policy that is parsed again does
// not start a second fetch.
void CrossDomainPolicyManager::queueTlsPolicy(const CrossDomainPolicy& plain, const char* url) {
  for (const auto& r : records_) {
    if (equalsIgnoreCase(text(r->policy.policyUrl), url)) return;
  }
  for (const auto& r : records_) {
    // The policy is a member of its Record, so comparing addresses finds the record and with it
    // the site.
    if (&r->policy != &plain) continue;
    addSocketRecord(r->site, url, text(plain.socketHost), plain.port,
                    plain.address.valid() ? &plain.address : nullptr, plain.explicitLocation);
    // Leaving at once is required: addSocketRecord inserted into records_, which invalidates the
    // iterators of this loop.
    return;
  }
}

// ---- records ---------------------------------------------------------------------------------

CrossDomainPolicyManager::Site* CrossDomainPolicyManager::siteForHost(const char* host) {
  // An empty host has no site. Callers pass the null on, and the add functions turn it into "no
  // record".
  if (!host || !*host) return nullptr;
  std::string key = host;
  // The host may map several names to one key or reject the name; a rejected name gets no site,
  // and checkRequest refuses requests to it.
  if (host_ && !host_->siteOfHost(host, &key)) return nullptr;
  for (auto& s : sites_) {
    if (equalsIgnoreCase(s->host.c_str(), key.c_str())) return s.get();
  }
  sites_.push_back(std::make_unique<Site>());
  sites_.back()->host = key;
  return sites_.back().get();
}

CrossDomainPolicyManager::Site* CrossDomainPolicyManager::siteForUrl(const char* url) {
  const std::string host = hostOfUrl(url);
  return siteForHost(host.c_str());
}

CrossDomainPolicyManager::Record* CrossDomainPolicyManager::addHttpRecord(Site* site, const char* url,
                                                                          bool explicitLocation) {
  // Null means no usable site or a player that is shutting down, so callers must test the result.
  if (!site || (host_ && host_->isShuttingDown())) return nullptr;
  auto record = std::make_unique<Record>(this, site);
  record->policy.explicitLocation = explicitLocation;
  record->policy.setPolicyUrl(url);
  // The master flag is computed by setPolicyUrl, so this has to follow it.
  if (record->policy.master) site->master = record.get();
  // New records go to the front and are therefore found first by the scans. The record stays kNew,
  // and no fetch starts until service() sees it.
  records_.insert(records_.begin(), std::move(record));
  return records_.front().get();
}

CrossDomainPolicyManager::Record* CrossDomainPolicyManager::addSocketRecord(Site* site, const char* url,
                                                                            const char* host, int32_t port,
                                                                            const SocketAddress* address,
                                                                            bool explicitLocation) {
  if (!site || (host_ && host_->isShuttingDown())) return nullptr;
  auto record = std::make_unique<Record>(this, site);
  CrossDomainPolicy& p = record->policy;
  // Set before setPolicyUrl, because the scope of a socket policy is built differently from that
  // of a file in a directory.
  p.socket = true;
  p.explicitLocation = explicitLocation;
  p.socketHost = host;
  p.port = port;
  // The address usually comes from a request and carries the port of its target; the policy is
  // fetched from its own port at the same host address.
  if (address && address->valid()) p.address = withPort(*address, port);
  p.setPolicyUrl(url);
  // A socket policy has no redirect, so the final URL is known from the start.
  p.finalUrl = url;
  record->timeoutArmed = !explicitLocation;
  records_.insert(records_.begin(), std::move(record));
  return records_.front().get();
}

// Takes a record out of every place that points to it before freeing it: the site's master
// pointer, the running fetch and the dependents lists of other records. An unknown pointer is
// ignored.
void CrossDomainPolicyManager::destroy(Record* record) {
  auto it = std::find_if(records_.begin(), records_.end(), [&](const auto& r) { return r.get() == record; });
  if (it == records_.end()) return;
  if (record->site && record->site->master == record) record->site->master = nullptr;
  if (PolicyFetch* fetch = record->fetch) {
    // A fetch that has not reported still counts as active.
    if (!fetch->finished() && (record->state == kLoading || record->state == kDuplicate)) --activeSocketFetches_;
    // The socket layer owns the fetch, so it is told to let go rather than deleted here.
    fetch->abandon();
    record->fetch = nullptr;
  }
  // Parked requests go without a verdict.
  for (NetworkRequest* request : record->waiting) delete request;
  record->waiting.clear();
  // A master still holding this record in its dependents would otherwise call finishPolicy on
  // freed memory.
  for (auto& r : records_) {
    auto& d = r->dependents;
    d.erase(std::remove(d.begin(), d.end(), record), d.end());
  }
  records_.erase(it);
}

// kActivating counts as pending, so requests for a socket policy that has just arrived keep
// waiting until service() makes it valid.
bool CrossDomainPolicyManager::pending(const Record* record) const {
  return record->state == kNew || record->state == kLoading || record->state == kActivating;
}

// Asynchronous requests pass into the record's ownership. A synchronous one cannot wait, so it is
// marked undecided and stays with its caller.
void CrossDomainPolicyManager::park(Record* record, NetworkRequest* request) {
  if (request->isSynchronous()) {
    request->setUndecided();
    return;
  }
  record->waiting.push_back(request);
}

// A snapshot of copied values, newest record first; it does not follow later state changes.
std::vector<CrossDomainPolicyManager::RecordView> CrossDomainPolicyManager::records() const {
  std::vector<RecordView> views;
  for (const auto& r : records_) {
    views.push_back({r->state, r->policy.socket, r->policy.master, r->policy.explicitLocation,
                     text(r->policy.policyUrl), text(r->policy.finalUrl), text(r->policy.scope), r->waiting.size()});
  }
  return views;
}

// The result points into the given vector and lasts no longer than it does.
const CrossDomainPolicyManager::RecordView* CrossDomainPolicyManager::find(const std::vector<RecordView>& views,
                                                                           const char* url) const {
  for (const RecordView& v : views) {
    if (equalsIgnoreCase(v.policyUrl.c_str(), url) || equalsIgnoreCase(v.finalUrl.c_str(), url)) return &v;
  }
  return nullptr;
}

// ---- explicit loads and the frame step -------------------------------------------------------

void CrossDomainPolicyManager::registerSocketLocation(const char* host, int32_t port, bool tls) {
  // One location is kept per host, and the first wins: after port 843 is registered for a host, a
  // call with port 5000 for the same host changes nothing.
  for (const SocketLocation& l : socketLocations_) {
    if (equalsIgnoreCase(l.host.c_str(), host)) return;
  }
  std::string url = tls ? "tlssocket://" : "xmlsocket://";
  url += host;
  url += ':';
  url += std::to_string(port);
  socketLocations_.insert(socketLocations_.begin(), {url, host, port});
}

void CrossDomainPolicyManager::loadPolicyFile(const char* url, SecurityContext* context) {
  if (!url) return;
  // 1. A socket location is only remembered; it counts when a socket request is decided.
  PryleString socketHost;
  int32_t socketPort = 0;
  bool tls = false;
  if (parseSocketUrl(url, &socketHost, &socketPort, &tls)) {
    registerSocketLocation(text(socketHost), socketPort, tls);
    return;
  }
  // 2.
  const PryleString canonical = canonicalPolicyUrl(url);
  // A file already known under either its requested or its redirected URL is not loaded again,
  // whatever its state.
  for (const auto& r : records_) {
    if (equalsIgnoreCase(text(r->policy.policyUrl), text(canonical)) ||
        equalsIgnoreCase(text(r->policy.finalUrl), text(canonical)))
      return;
  }
  const char* c = text(canonical);
  if (!matchPrefix(c, "http://") && !matchPrefix(c, "https://") && !matchPrefix(c, "ftp://") &&
      !matchPrefix(c, "rtmp://"))
    return;
  // Anything but 1 from the navigation check drops the load silently. Otherwise the record is
  // created here and fetched by a later service() call.
  if (!host_ || host_->checkNavigation(c, context) != 1) return;
  addHttpRecord(siteForUrl(c), c, true);
}

void CrossDomainPolicyManager::service() {
  if (!host_ || host_->isShuttingDown()) return;
  // Records may be added while fetches start (a fetch host that answers at once).
  std::vector<Record*> order;
  // Iterates over a copy, since starting a fetch or retrying requests can insert into records_ and
  // invalidate its iterators. Records added during this pass are picked up by the next one.
  for (auto& r : records_) order.push_back(r.get());
  for (Record* r : order) {
    // Retrying requests runs purgeFailed, which can destroy a record listed in the copy, so the
    // pointer is looked up again before use.
    if (std::none_of(records_.begin(), records_.end(), [&](const auto& x) { return x.get() == r; })) continue;
    // 1. A socket fetch gets 3 s to answer.
    if (r->state == kLoading && r->timeoutArmed && r->fetch &&
        elapsed(host_->nowMs(), r->startTime) >= kSocketTimeoutMs) {
      // Set before the fetch is ended, because onSocketPolicyDone reads it to tell a timeout from
      // the other failures.
      r->timedOut = true;
      log(kWarning, 80, {text(r->policy.policyUrl)});
      r->fetch->onData(true, nullptr, 0);
      continue;
    }
    // 2.
    if (r->state == kActivating) {
      // The state changes before the retry; in the other order checkRequest would find the record
      // pending and park the same requests again.
      r->state = kValid;
      retryWaitingRequests(r);
      continue;
    }
    // 3.
    if (r->state == kNew) startFetch(r);
  }
}

void CrossDomainPolicyManager::startFetch(Record* r) {
  // Set before the host is called: a host that answers at once sets the final state inside the
  // call, and a later assignment would overwrite it.
  r->state = kLoading;
  if (!r->policy.socket) {
    host_->fetchHttpPolicy(text(r->policy.policyUrl));
    return;
  }
  if (activeSocketFetches_ >= kMaxActiveSocketFetches) {
    // Over the limit, the record goes back to kNew and its requests stay parked.
    r->state = kNew;  // tried again next frame
    return;
  }
  r->policy.failureReason = kNoFailure;
  r->timedOut = false;
  // Balanced by onSocketPolicyDone, or by destroy() when the fetch has not reported. A missed
  // decrement would use up a slot for good.
  ++activeSocketFetches_;
  if (r->timeoutArmed) r->startTime = host_->nowMs();
  const bool tls = matchPrefixIgnoreCase(text(r->policy.policyUrl), "tlssocket://") != nullptr;
  auto* fetch = new PolicySocketFetch(host_->socketOwner(), this, &r->policy);
  // A "tlssocket://" policy comes over TLS from a server checked as strictly
  // as a secure socket's (no self-signed exception: nobody is asked).
  if (tls) fetch->setSecureLayer(std::make_unique<TlsPlatformSocket>());
  // Stored before connecting, since onSocketConnected ignores a record without a fetch.
  r->fetch = fetch;
  // A connection that cannot even be started is reported through the fetch as a failed connect, so
  // it takes the same path as a later failure.
  if (!host_->connectPolicySocket(*fetch, text(r->policy.socketHost), r->policy.port,
                                  r->policy.address.valid() ? &r->policy.address : nullptr))
    fetch->onConnect(true);
}

void CrossDomainPolicyManager::purgeFailed() {
  if (!host_) return;
  const int32_t now = host_->nowMs();
  // Collected first, because destroy() erases from records_ while it would be looped over.
  std::vector<Record*> stale;
  for (auto& r : records_) {
    // Until the delay is over the failed record still makes its URL known to checkRequest, which
    // prevents a new fetch for every request. Refused records are not purged here.
    if (r->state == kFailed && elapsed(now, r->failureTime) >= kRetryAfterMs) stale.push_back(r.get());
  }
  for (Record* r : stale) destroy(r);
}

// The list is swapped out first, because checkRequest may park a request on this very record
// again; looping over the member would then go wrong.
void CrossDomainPolicyManager::retryWaitingRequests(Record* record) {
  std::vector<NetworkRequest*> waiting;
  waiting.swap(record->waiting);
  for (NetworkRequest* request : waiting) checkRequest(request);
}

// ---- HTTP completion -------------------------------------------------------------------------

void CrossDomainPolicyManager::onHttpPolicyLoaded(const char* requested, const char* finalUrl, bool ok,
                                                  const char* document, const PolicyResponseHeaders* headers) {
  if (!host_ || host_->isShuttingDown()) return;
  // 1.
  const PryleString req = canonicalPolicyUrl(requested);
  // Without a final URL there was no redirect, and the requested one stands for both.
  const PryleString fin = canonicalPolicyUrl(finalUrl && *finalUrl ? finalUrl : requested);
  Record* r = nullptr;
  for (auto& x : records_) {
    if (!x->policy.socket && equalsIgnoreCase(text(x->policy.policyUrl), text(req))) {
      r = x.get();
      break;
    }
  }
  if (!r) return;
  // 2.
  if (!ok) {
    // A missing file is reported just when requests depended on it: as an error if the content
    // asked for that location, otherwise as a warning.
    if (!r->waiting.empty()) log(r->policy.explicitLocation ? kError : kWarning, 55, {text(req)});
    r->state = kFailed;
    r->failureTime = host_->nowMs();
    finishPolicy(r);
    return;
  }
  // 3.
  const PryleString scopeBefore = r->policy.scope;
  r->policy.finalUrl = fin;
  // From here the scope and master flag follow the final URL. A request for /crossdomain.xml that
  // ends at /data/policy.xml is no longer the master and covers /data/ only, which is why the old
  // scope was saved above.
  r->policy.setPolicyUrl(text(fin));
  // The site's master pointer follows the recomputed flag, so a redirect can both gain and lose
  // the role.
  if (r->policy.master) r->site->master = r;
  else if (r->site->master == r) r->site->master = nullptr;
  const bool nonAscii = hasNonAsciiBeforeQuery(text(fin));
  const bool sameDirectory = equalsIgnoreCase(text(scopeBefore), text(r->policy.scope));
  const UrlRecord requestedRecord(text(req));
  const bool sameDomain = isSameDomainNetworkUrl(text(fin), requestedRecord, true);
  // Any other record that is not itself a duplicate and has either URL as its policy or final URL
  // makes this one redundant.
  bool unique = true;
  for (auto& x : records_) {
    if (x.get() == r || x->state == kDuplicate) continue;
    for (const char* u : {text(req), text(fin)}) {
      if (equalsIgnoreCase(text(x->policy.policyUrl), u) || equalsIgnoreCase(text(x->policy.finalUrl), u))
        unique = false;
    }
  }
  // 4. The response: its content type and meta-policy header.
  bool acceptable = true;
  bool noneThisResponse = false;
  const int32_t transport = r->policy.transportKind();
  if ((transport == CrossDomainPolicy::kHttp || transport == CrossDomainPolicy::kHttps) && headers) {
    const char* type = nullptr;
    const char* meta = nullptr;
    const char* plainMeta = nullptr;
    for (const auto& [name, value] : *headers) {
      // The first header of each name wins; later repeats are ignored.
      if (!type && equalsIgnoreCase(name.c_str(), "Content-Type")) type = value.c_str();
      if (!meta && equalsIgnoreCase(name.c_str(), "X-Permitted-Cross-Domain-Policies")) meta = value.c_str();
      if (!plainMeta && equalsIgnoreCase(name.c_str(), "Permitted-Cross-Domain-Policies")) plainMeta = value.c_str();
    }
    if (type) {
      // Keeps the part before the parameters: "text/xml; charset=utf-8" becomes "text/xml". Spaces
      // before the semicolon are removed next.
      r->contentType.assign(type, std::strcspn(type, ";"));
      while (!r->contentType.empty() && r->contentType.back() == ' ') r->contentType.pop_back();
    }
    const char* t = r->contentType.c_str();
    // A response without a Content-Type is not acceptable. FTP files skip this whole block and
    // stay acceptable.
    acceptable = type && (matchPrefixIgnoreCase(t, "text/") || equalsIgnoreCase(t, "application/xml") ||
                          equalsIgnoreCase(t, "application/xhtml+xml"));
    // The name with the X- prefix takes precedence when both are present. This runs before the
    // document is parsed, so a header value is already known to the parser.
    if (meta || plainMeta) r->policy.applyMetaPolicyHeader(meta ? meta : plainMeta, &noneThisResponse);
  } else if (transport == CrossDomainPolicy::kHttp || transport == CrossDomainPolicy::kHttps) {
    if (!noHeadersWarned_) log(kWarning, 63, {});
    noHeadersWarned_ = true;
    // With no headers to read, the site is assumed to permit all its policy files. The warning
    // appears once per manager, but the assumption is set for each such response.
    r->site->meta.http = {kMetaAll, kMetaSourceAssumed};
  }
  // 5. First match wins.
  if (sameDomain && !sameDirectory) log(kWarning, 64, {text(req), text(fin)});
  if (nonAscii) {
    log(kError, 103, {text(fin)});
    r->state = kRefused;
  } else if (!sameDomain) {
    log(kError, 65, {text(req), text(fin)});
    r->state = kRefused;
  } else if (!unique) {
    // No message and no parse: finishPolicy sends the parked requests back, and they are decided
    // by the other record.
    r->state = kDuplicate;
  } else if (noneThisResponse) {
    log(kError, 71, {text(fin)});
    r->state = kRefused;
  } else if (acceptable) {
    if (!r->policy.parse(document ? document : "")) {
      log(kError, 56, {text(fin)});
      r->state = kRefused;
    } else {
      r->state = kValid;
      // A file beside the master waits for the master's meta-policy.
      if (!r->policy.master && r->site->meta.http.source == kMetaSourceNotKnown) {
        Record* master = r->site->master;
        if (!master) {
          const PryleString root = policyUrlFor(text(fin), 0);
          // Creating the master record is enough; service() fetches it.
          master = addHttpRecord(r->site, text(root), false);
        }
        if (master && pending(master)) {
          // Back to kLoading, so requests keep parking here although the document is parsed.
          // finishPolicy is skipped now and runs when the master finishes. A master that has
          // already failed is not pending, and the file is judged at once.
          r->state = kLoading;
          master->dependents.push_back(r);
          return;
        }
      }
    }
  } else {
    if (r->contentType.empty()) log(kError, 62, {text(fin)});
    else log(kError, 61, {text(fin), r->contentType.c_str()});
    r->state = kRefused;
  }
  // 6.
  finishPolicy(r);
}

// Last step of an HTTP or FTP file: applies the meta-policy, then retries the parked requests,
// then finishes the files that waited for this one. It also runs for failed and refused records,
// whose requests need an answer too.
void CrossDomainPolicyManager::finishPolicy(Record* r) {
  if (r->state == kValid && !r->policy.socket) {
    // 1. The site's meta-policy decides which of its files count.
    MetaPolicy& meta = r->site->meta.http;
    bool keep = true;
    if (meta.source != kMetaSourceNotKnown) {
      switch (meta.value) {
        case kMetaAll:
          break;
        case kMetaByContentType:
          keep = isPolicyContentType(r->contentType);
          break;
        case kMetaByFtpFilename: {
          const char* slash = std::strrchr(text(r->policy.finalUrl), '/');
          // The last path part must match exactly, in lower case: "/a/crossdomain.xml" counts,
          // "/a/policy.xml" does not.
          keep = slash && std::strcmp(slash, "/crossdomain.xml") == 0;
          break;
        }
        case kMetaMasterOnly:
          keep = r->policy.master;
          break;
        // Covers "none" as well as a value that was not recognised, so an unknown meta-policy
        // refuses the file.
        default:
          keep = false;
      }
    } else if (isPolicyContentType(r->contentType)) {
      log(kWarning, 81, {r->site->host.c_str(), text(r->policy.finalUrl)});
      // No meta-policy was stated, but the file uses the special content type. That fixes
      // by-content-type for the whole site, and this file counts.
      meta = {kMetaByContentType, kMetaSourceContentType};
    } else {
      log(kWarning, 78, {r->site->host.c_str()});
      // Written to the shared site, so later files are judged by it too. For example, if the
      // master cannot be loaded, a waiting /data/policy.xml sent as text/xml arrives here and is
      // refused as a non-master.
      meta = {kMetaMasterOnly, kMetaSourceDefault};
      keep = r->policy.master;
    }
    // 2.
    if (keep) {
      log(kInformation, 60, {text(r->policy.finalUrl)});
    } else {
      r->state = kRefused;
      // A master that says "none" about its own site refuses itself. That is worth a message only
      // if it also lists entries, which then have no effect.
      if (r->policy.master && meta.value == kMetaNone && meta.source == kMetaSourceSiteControl) {
        if (!r->policy.accessList.empty() || !r->policy.headerList.empty()) log(kError, 84, {text(r->policy.finalUrl)});
      } else {
        log(kError, 82, {text(r->policy.finalUrl), metaPolicyName(meta.value)});
      }
    }
  } else if (r->state == kValid) {
    log(kInformation, 60, {text(r->policy.finalUrl)});
  }
  // 3.
  retryWaitingRequests(r);
  std::vector<Record*> dependents;
  // Swapped out before the loop, so finishing a dependent works on a list that no longer changes.
  dependents.swap(r->dependents);
  for (Record* d : dependents) {
    d->state = kValid;
    finishPolicy(d);
  }
}

// ---- socket fetches --------------------------------------------------------------------------

CrossDomainPolicyManager::Record* CrossDomainPolicyManager::recordOf(const CrossDomainPolicy* policy) const {
  // The callbacks carry just the policy pointer. Null means the record was destroyed in the
  // meantime, and callers must check for it.
  for (const auto& r : records_) {
    if (&r->policy == policy) return r.get();
  }
  return nullptr;
}

bool CrossDomainPolicyManager::isLoadingPolicy(const CrossDomainPolicy* policy) const {
  const Record* r = recordOf(policy);
  return r && r->state == kLoading;
}

void CrossDomainPolicyManager::forgetFetch(CrossDomainPolicy* policy, PolicyFetch* fetch) {
  Record* r = recordOf(policy);
  // The comparison keeps an old fetch from clearing the pointer to a newer one.
  if (r && r->fetch == fetch) r->fetch = nullptr;
}

void CrossDomainPolicyManager::onSocketConnected(CrossDomainPolicy* policy) {
  Record* r = recordOf(policy);
  // There is something to learn only if the record started without an address.
  if (!r || !r->fetch || r->state != kLoading || !r->site || r->policy.address.valid()) return;
  // The address the policy came from; requests parked on it learn it too.
  const SocketAddress peer = r->fetch->peerAddress();
  if (!peer.valid()) return;
  r->policy.address = peer;
  for (NetworkRequest* q : r->waiting) {
    // Same host address, but with the port of the request's own target instead of the policy port.
    q->address = withPort(peer, q->socketPort);
    q->addressKnown = true;
    q->addressSource = 3;
    if (q->connectMode == 0) q->connectMode = 2;
  }
  if (!sameHostAddress(r->site->address, peer)) {
    r->site->address = peer;
    // The socket meta-policy belonged to another address, so it is forgotten and must be learned
    // again from this one.
    r->site->meta.socket = MetaPolicy();
  }
  for (auto& x : records_) {
    if (x.get() != r && x->policy.socket && x->state != kDuplicate &&
        equalsIgnoreCase(text(x->policy.socketHost), text(r->policy.socketHost)) && x->policy.port == r->policy.port &&
        sameHostAddress(x->policy.address, peer)) {
      // Another record already stands for this host, port and address. The fetch is left running;
      // its end, in onSocketPolicyDone, sends the parked requests on to that record.
      r->state = kDuplicate;
      break;
    }
  }
}

void CrossDomainPolicyManager::onSocketPolicyDone(CrossDomainPolicy* policy, bool ok, const char* document) {
  if (!host_ || host_->isShuttingDown()) return;
  Record* r = recordOf(policy);
  // Duplicates are let through as well, because their fetch still occupies a slot that the next
  // line frees.
  if (!r || (r->state != kLoading && r->state != kDuplicate)) return;
  --activeSocketFetches_;
  // 1.
  if (r->state == kDuplicate) {
    retryWaitingRequests(r);
    return;
  }
  MetaPolicy& meta = r->site->meta.socket;
  const int32_t level = r->policy.explicitLocation ? kError : kWarning;
  if (ok) {
    // 2.
    const bool valid = r->policy.parse(document);
    // Filled in after parse(), so a value from the document itself comes first and "all" applies
    // just when there is none.
    if (meta.source == kMetaSourceNotKnown) meta = {kMetaAll, kMetaSourceDefault};
    // Tested before validity: a master that forbids all policy files is refused even if the
    // document parsed well.
    if (r->policy.master && meta.value == kMetaNone) {
      if (!r->policy.accessList.empty()) log(kError, 84, {text(r->policy.policyUrl)});
      r->state = kRefused;
    } else if (valid) {
      log(kInformation, 60, {text(r->policy.policyUrl)});
      r->state = kValid;
    } else {
      log(level, 56, {text(r->policy.policyUrl)});
      r->state = kRefused;
    }
  } else if (r->timedOut) {
    // 3.
    r->state = kFailed;
    // Starts the delay after which purgeFailed drops the record, so a server that was slow once
    // can be asked again.
    r->failureTime = host_->nowMs();
  } else if (r->policy.failureReason == kNotAPolicy) {
    // 4.
    log(level, 56, {text(r->policy.policyUrl)});
    // Refused rather than failed: the server did answer, so purgeFailed will not drop the record
    // for another try.
    r->state = kRefused;
  } else if (r->policy.failureReason == kTooBig) {
    log(kError, 83, {text(r->policy.policyUrl)});
    r->state = kRefused;
  } else {
    if (r->policy.explicitLocation) log(kError, 55, {text(r->policy.policyUrl)});
    r->state = kFailed;
    r->failureTime = host_->nowMs();
  }
  // 5.
  if (meta.source == kMetaSourceNotKnown) meta = {kMetaAll, kMetaSourceDefault};
  if (r->state == kValid) {
    // Requests are not retried here but by the next service() call, which turns the state into
    // kValid.
    r->state = kActivating;
    return;
  }
  retryWaitingRequests(r);
}

// ---- request decisions -----------------------------------------------------------------------

CrossDomainPolicyManager::Record* CrossDomainPolicyManager::findOrCreateSocketMaster(const char* host,
                                                                                     const NetworkRequest* request,
                                                                                     bool tls) {
  for (auto& r : records_) {
    // A record whose address is still unknown fits any request for the host. Once its address is
    // known, the request must have the same one, so a host with two addresses can have two
    // masters.
    if (r->policy.socket && r->policy.port == 843 && r->state != kDuplicate &&
        std::strcmp(text(r->policy.socketHost), host) == 0 &&
        (!r->policy.address.valid() || (request->addressKnown && sameHostAddress(r->policy.address, request->address))))
      return r.get();
  }
  // A registered location on port 843 marks the master as explicit, which removes its time limit
  // and raises its failure messages to errors.
  bool explicitLocation = false;
  for (const SocketLocation& l : socketLocations_) {
    if (l.port == 843 && std::strcmp(l.host.c_str(), host) == 0) explicitLocation = true;
  }
  std::string url = tls ? "tlssocket://" : "xmlsocket://";
  url += host;
  url += ":843";
  return addSocketRecord(siteForHost(host), url.c_str(), host, 843, request->addressKnown ? &request->address : nullptr,
                         explicitLocation);
}

// Creates records for remembered socket locations on this host. It runs once the master is
// decided, because the meta-policy it reads comes from there.
void CrossDomainPolicyManager::requestRegisteredSocketPolicies(const char* host, const NetworkRequest* request,
                                                               Record* master) {
  std::vector<SocketLocation> locations = socketLocations_;
  for (const SocketLocation& l : locations) {
    if (std::strcmp(l.host.c_str(), host) != 0) continue;
    bool exists = false;
    for (auto& r : records_) {
      exists = exists || (r->policy.socket && std::strcmp(text(r->policy.socketHost), host) == 0 &&
                          r->policy.port == l.port &&
                          (!request->addressKnown || sameHostAddress(r->policy.address, request->address)));
    }
    if (exists) continue;
    Record* r = addSocketRecord(master->site, l.url.c_str(), host, l.port,
                                request->addressKnown ? &request->address : nullptr, true);
    if (!r) continue;
    const MetaPolicy& meta = master->site->meta.socket;
    if (meta.value != kMetaAll) {
      // The record is kept though it will not be fetched: its presence stops the next request from
      // creating it and logging the refusal again.
      r->state = kRefused;
      log(kError, 82, {l.url.c_str(), meta.source == kMetaSourceNotKnown ? "" : metaPolicyName(meta.value)});
    }
  }
}

// Decides one request, or parks it and is called again later, repeating all steps with the records
// as they are then. Every path ends by delivering a verdict, parking, marking a synchronous
// request undecided, deleting the request, or handing it to checkLegacyDomainAccess. The request
// must not be touched after any of these except the undecided mark.
void CrossDomainPolicyManager::checkRequest(NetworkRequest* request) {
  if (!request) return;
  // Copies: the request is gone once a verdict was delivered.
  const std::string targetText = text(request->targetUrl);
  const std::string requesterText = text(request->requesterUrl);
  const char* target = targetText.c_str();
  const char* requesterUrl = requesterText.c_str();
  auto refuse = [&] { request->deliverVerdict(false); };
  // 1.-3.
  const bool first = request->firstCheck;
  request->firstCheck = false;
  if (hasNonAsciiBeforeQuery(target)) {
    log(kError, 104, {target});
    return refuse();
  }
  if (first && !request->quiet && request->readsData) log(kInformation, 93, {target, requesterUrl});
  if (request->sendsHeaders) {
    // A request that claims to send headers but names none cannot be compared with a header list,
    // so it is refused.
    if (request->headerNames.empty() || !request->headerNames.front().text() || !*request->headerNames.front().text())
      return refuse();
    if (first && !request->quiet) log(kInformation, 94, {target, requesterUrl});
  }
  // 4.
  purgeFailed();
  SecurityContext* requester = request->requester();
  const bool localWithNetwork = requester && requester->sandboxType() == 2;
  const PryleString domain = localWithNetwork ? PryleString("*") : domainOfUrlText(requesterUrl, true);
  const bool secure = matchPrefix(requesterUrl, "https:") != nullptr;
  // 5.-6. The site and the policy URL the target needs.
  PryleString socketHost;
  int32_t socketPort = 0;
  const bool socket = parseSocketUrl(target, &socketHost, &socketPort);
  Site* site = nullptr;
  PryleString needed;
  if (socket) {
    site = siteForHost(text(socketHost));
    if (!site) return refuse();
    // Borrows the address learned from an earlier policy connection, which lets the request match
    // records bound to that address.
    if (!request->addressKnown && request->addressSource == 0 && site->address.valid()) {
      request->address = withPort(site->address, socketPort);
      request->addressKnown = true;
      request->addressSource = 2;
      if (request->connectMode == 0) request->connectMode = 2;
    }
    if (first && request->addressSource == 1) {
      std::vector<Record*> stale;
      for (auto& r : records_) {
        if (r->policy.socket && r->state == kFailed && !r->policy.address.valid() &&
            std::strcmp(text(r->policy.socketHost), text(socketHost)) == 0)
          stale.push_back(r.get());
      }
      // Records that failed before the address was known would block the host until their delay
      // ran out; dropping them lets this request start a new fetch.
      for (Record* r : stale) destroy(r);
    }
    Record* master = findOrCreateSocketMaster(text(socketHost), request, request->tls);
    if (!master) return refuse();
    // The master comes first for sockets, because its meta-policy decides whether policies on
    // other ports count.
    if (pending(master)) return park(master, request);
    needed = policyUrlFor(target, 2);
    requestRegisteredSocketPolicies(text(socketHost), request, master);
  } else {
    site = siteForUrl(target);
    if (!site) return refuse();
    needed = policyUrlFor(target, 0);
  }
  // 7. The files that cover the target.
  bool known = false;
  bool coveringValid = false;
  // A kind of access that was not asked for starts as granted. A request that only sends headers
  // thus needs just the header list to agree.
  bool dataGranted = !request->readsData;
  bool headersGranted = !request->sendsHeaders;
  Record* candidate = nullptr;
  for (auto& r : records_) {
    // Applies when both addresses are known: a policy served by one address gives no rights at
    // another address of the same host.
    if (socket && r->policy.address.valid() && request->addressKnown &&
        !sameHostAddress(r->policy.address, request->address))
      continue;
    // Known whatever its state, so a failed or refused file is not requested a second time.
    if (equalsIgnoreCase(text(r->policy.policyUrl), text(needed)) ||
        equalsIgnoreCase(text(r->policy.finalUrl), text(needed)))
      known = true;
    if (!r->policy.coversUrl(target)) continue;
    if (pending(r.get())) {
      candidate = r.get();
      continue;
    }
    if (r->state != kValid) continue;
    if (socket && r->policy.socket) {
      // Each socket policy is judged by itself, including the port, and its answer replaces the
      // previous one.
      dataGranted = r->policy.grants(CrossDomainPolicy::List::Access, text(domain), !secure, nullptr, socketPort);
    } else {
      // For HTTP the grants add up over the files: one may allow reading the data and another
      // sending the headers.
      if (request->readsData && !dataGranted)
        dataGranted = r->policy.grants(CrossDomainPolicy::List::Access, text(domain), !secure, nullptr, 0);
      if (request->sendsHeaders && !headersGranted)
        headersGranted =
            r->policy.grants(CrossDomainPolicy::List::Headers, text(domain), !secure, &request->headerNames, 0);
    }
    if (dataGranted && headersGranted) {
      // A TLS connection cannot be granted by a policy that came over a plain socket, and such a
      // grant ends the search with a refusal.
      if (request->tls && !matchPrefixIgnoreCase(r->policy.url(), "tlssocket://")) {
        log(kError, 88, {target, requesterUrl});
        return refuse();
      }
      if (!request->quiet) log(kInformation, 87, {target, requesterUrl, r->policy.url()});
      return request->deliverVerdict(true);
    }
    coveringValid = true;
  }
  // 8. Nothing granted yet.
  if (request->isSynchronous()) {
    // A final no needs the required file to be known and nothing covering the target to be
    // pending. Otherwise the answer may still change, and the request is marked undecided.
    if (known && !candidate) {
      log(kError, 88, {target, requesterUrl});
      return refuse();
    }
    request->setUndecided();
    return;
  }
  if (candidate) return park(candidate, request);
  bool metaRefuses = false;
  if (!known) {
    // The two kinds differ: sockets go on only with "all", whereas HTTP stops only at "none",
    // since other values may still accept the master file that would be fetched.
    metaRefuses = socket ? site->meta.socket.value != kMetaAll : site->meta.http.value == kMetaNone;
    if (!metaRefuses) {
      // The new record is implicit and kNew, so the request parked on it waits at least until the
      // next service() call.
      Record* r = socket ? addSocketRecord(site, text(needed), text(socketHost), socketPort,
                                           request->addressKnown ? &request->address : nullptr, false)
                         : addHttpRecord(site, text(needed), false);
      if (!r) {
        delete request;  // the player is going away
        return;
      }
      return park(r, request);
    }
  }
  if (socket && (known || metaRefuses)) {
    // Without an address no policy could be tied to the server, so the message reports the socket
    // as unavailable instead of a policy denial.
    if (!request->addressKnown) {
      log(kError, 89, {target, requesterUrl});
      return refuse();
    }
    // A requester on the target's own host gets a separate message for ports from 1024 up: port
    // 5000 ends here, port 80 goes on to the checks below.
    if (socketPort >= 1024 && std::strcmp(text(domain), text(socketHost)) == 0) {
      log(kError, 79, {requester ? requester->effectiveUrl().c_str() : "", text(request->reportRequesterUrl)});
      return refuse();
    }
  }
  // A valid file covered the target and did not grant the request. That answer is final and keeps
  // the request from the superdomain fallback.
  if (coveringValid) {
    log(kError, 88, {target, requesterUrl});
    return refuse();
  }
  // The superdomain fallback delivers its own verdict.
  if (!NetworkRequest::checkLegacyDomainAccess(request)) log(kError, 88, {target, requesterUrl});
}

}  // namespace qz

#pragma once
// The player's cross-domain policy files: one record per file asked for
// (an HTTP, HTTPS or FTP file such as http://h/crossdomain.xml, or a socket
// policy such as xmlsocket://h:843), fetched through the loading layer,
// parsed, held to the site's meta-policy, and the requests parked on each
// until it is decided. The manager also decides the requests the sandbox
// and same-domain rules leave open: a valid file that covers the target
// and grants the requester allows it; else the right file is created and
// the request waits for it.
//
// Record states: 0 new, 1 loading (or waiting for the site's master file),
// 2 failed (purged 10 s later, then asked for again), 3 refused for good,
// 4 duplicate of another record, 5 valid socket policy to activate, 6
// valid. Console messages are numbered (policyfiles.txt holds them when the
// PolicyFileLog setting is on). Player's thread only.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "memory/base/PryleString.h"
#include "memory/base/SocketAddress.h"
#include "security/CrossDomainPolicy.h"
#include "security/NetworkRequest.h"
#include "security/PolicyFetch.h"

namespace qz {

class PlayerAsyncHost;
class SecurityContext;

/// One response header line of an HTTP policy file.
using PolicyResponseHeaders = std::vector<std::pair<std::string, std::string>>;

class CrossDomainPolicyManager;

/// The loading layer's part of fetching policy files, installed on the
/// player by the networking layer: an HTTP load whose end it reports to
/// CrossDomainPolicyManager::onHttpPolicyLoaded.
class PolicyTransport {
 public:
  virtual ~PolicyTransport() = default;
  virtual void fetchHttpPolicy(CrossDomainPolicyManager& manager, const char* url) = 0;
};

/// What the manager needs of its player and of the loading layer.
class PolicyFetchHost {
 public:
  virtual ~PolicyFetchHost() = default;
  /// Quit requested or content aborted: nothing is started or finished.
  virtual bool isShuttingDown() const = 0;
  /// The player's millisecond clock.
  virtual int32_t nowMs() const = 0;
  /// The navigation check of an explicit policy load (1 allows).
  virtual int32_t checkNavigation(const char* url, SecurityContext* context) = 0;
  /// Starts loading an HTTP, HTTPS or FTP policy file as the settings
  /// manager's content; the end of the load is reported through
  /// CrossDomainPolicyManager::onHttpPolicyLoaded (later, or within this
  /// call).
  virtual void fetchHttpPolicy(const char* url) = 0;
  /// The player whose per-tick poll services the policy sockets (null: no
  /// player's, and nothing polls them).
  virtual PlayerAsyncHost* socketOwner() { return nullptr; }
  /// Starts a fetch's connection: to `address` when given, else to `host`.
  /// False when it could not start. A test host may connect nothing and
  /// drive the fetch's callbacks itself.
  virtual bool connectPolicySocket(PolicyFetch& fetch, const char* host, int32_t port, const SocketAddress* address) {
    return fetch.connectTo(host, port, address);
  }
  /// A host entry must shut the player down instead of working.
  virtual bool shouldShutDownPlayer() const { return false; }
  /// Runs `work(data)` inside the host entry sequence.
  virtual void runInHostEntry(void (*work)(void*), void* data) { work(data); }
  /// A finished console line (prefix, message, "\n") of `level`.
  virtual void consoleLine(int32_t level, const std::string& line) {
    (void)level, (void)line;
  }
  /// The site of a policy file's host: false when the host is no network
  /// host (the registry has no remote record for it), else its key in
  /// `site` (the host of that record, so every spelling of one address
  /// names one site). Without a registry the host itself is the key.
  virtual bool siteOfHost(const char* host, std::string* site) {
    *site = host;
    return true;
  }
  /// The path of "policyfiles.txt" while the PolicyFileLog setting is on;
  /// false when no log is kept. `append` is the PolicyFileLogAppend setting.
  /// (Read by the base logConsoleMessage only.)
  virtual bool policyLogPath(std::string* path, bool* append) {
    (void)path, (void)append;
    return false;
  }
  /// Writes console message `number` of `level` (0 information, 2 warning,
  /// 3 error) with its arguments and answers the line written (empty: none).
  /// The player writes it in its platform's texts. The base, for a host of
  /// no player, names the message by its identifier (policyConsoleMessage),
  /// appends the line to policyLogPath's file (the first line of the host
  /// starts it afresh unless appending) and hands it to consoleLine.
  virtual std::string logConsoleMessage(int32_t level, int32_t number, const std::vector<std::string>& args);

 private:
  bool logStarted_ = false;  ///< The base logConsoleMessage wrote its file already.
};

class CrossDomainPolicyManager final : public RequestPolicyDecider, private PolicyOwner {
 public:
  enum State : int32_t {
    kNew = 0,
    kLoading = 1,
    kFailed = 2,
    kRefused = 3,
    kDuplicate = 4,
    kActivating = 5,
    kValid = 6,
  };
  /// Socket fetch failure reasons.
  enum SocketFailure : int32_t { kNoFailure = 0, kTooBig = 1, kNotAPolicy = 2 };

  static constexpr int32_t kSocketTimeoutMs = 3000;
  static constexpr int32_t kRetryAfterMs = 10000;
  static constexpr int32_t kMaxSocketAnswer = 20480;
  static constexpr int32_t kMaxActiveSocketFetches = 2;

  explicit CrossDomainPolicyManager(PolicyFetchHost* host);
  ~CrossDomainPolicyManager() override;
  CrossDomainPolicyManager(const CrossDomainPolicyManager&) = delete;
  CrossDomainPolicyManager& operator=(const CrossDomainPolicyManager&) = delete;

  /// Security.loadPolicyFile: a socket URL registers its location (one per
  /// host); an HTTP, HTTPS, FTP or RTMP URL the navigation check allows
  /// gets an explicit record, unless one exists for it.
  void loadPolicyFile(const char* url, SecurityContext* context);
  void registerSocketLocation(const char* host, int32_t port, bool tls);
  /// Once a frame: times socket fetches out, activates valid socket
  /// policies and starts new fetches (two sockets at a time).
  void service();
  /// The end of an HTTP policy load: `headers` null when the transport
  /// gave no header block.
  void onHttpPolicyLoaded(const char* requested, const char* finalUrl, bool ok, const char* text,
                          const PolicyResponseHeaders* headers);
  /// A policy socket connected: the policy learns the peer's address, and
  /// so do the requests waiting on it; a second fetch of the same address
  /// becomes a duplicate.
  void onSocketConnected(CrossDomainPolicy* policy);
  /// A socket fetch's end: the answer's text when `ok`.
  void onSocketPolicyDone(CrossDomainPolicy* policy, bool ok, const char* text);
  /// The fetch leaves its policy (the fetch is over or being released).
  void forgetFetch(CrossDomainPolicy* policy, PolicyFetch* fetch);
  /// Whether the policy's record is loading (state 1).
  bool isLoadingPolicy(const CrossDomainPolicy* policy) const;
  PolicyFetchHost* host() const { return host_; }
  /// Drops failed records whose failure lies 10 s or more back.
  void purgeFailed();

  // RequestPolicyDecider: decides now, parks the request on the record it
  // waits for, or answers a synchronous request with "undecided".
  void checkRequest(NetworkRequest* request) override;

  /// A record, as tests and the Security class see it.
  struct RecordView {
    int32_t state;
    bool socket;
    bool master;
    bool explicitLocation;
    std::string policyUrl;
    std::string finalUrl;
    std::string scope;
    size_t waiting;
  };
  /// The records, newest first.
  std::vector<RecordView> records() const;
  /// The record of this policy or final URL (ASCII case ignored), null.
  const RecordView* find(const std::vector<RecordView>& views, const char* url) const;
  int32_t activeSocketFetches() const { return activeSocketFetches_; }
  /// The console lines written so far (what policyfiles.txt receives).
  const std::vector<std::string>& logLines() const { return logLines_; }

 private:
  struct Site;
  struct Record;
  struct SocketLocation {
    std::string url;
    std::string host;
    int32_t port;
  };

  // PolicyOwner
  void log(int32_t level, int32_t number, std::initializer_list<const char*> args) override;
  void queueTlsPolicy(const CrossDomainPolicy& plain, const char* url) override;

  Site* siteForUrl(const char* url);
  Site* siteForHost(const char* host);
  Record* addHttpRecord(Site* site, const char* url, bool explicitLocation);
  Record* addSocketRecord(Site* site, const char* url, const char* host, int32_t port, const SocketAddress* address,
                          bool explicitLocation);
  void destroy(Record* record);
  void finishPolicy(Record* record);
  void retryWaitingRequests(Record* record);
  void startFetch(Record* record);
  Record* recordOf(const CrossDomainPolicy* policy) const;
  Record* findOrCreateSocketMaster(const char* host, const NetworkRequest* request, bool tls);
  void requestRegisteredSocketPolicies(const char* host, const NetworkRequest* request, Record* master);
  void park(Record* record, NetworkRequest* request);
  bool pending(const Record* record) const;

  PolicyFetchHost* host_;
  std::vector<std::unique_ptr<Record>> records_;  ///< Newest first.
  std::vector<std::unique_ptr<Site>> sites_;
  std::vector<SocketLocation> socketLocations_;  ///< Newest first.
  int32_t activeSocketFetches_ = 0;
  bool noHeadersWarned_ = false;
  std::vector<std::string> logLines_;
};

/// The text of a console message of the policy code: its identifier
/// ("IDS_<?>" for numbers without one).
const char* policyConsoleMessage(int32_t number);

}  // namespace qz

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

namespace qz {

class SecurityContext;

/// The connection of one socket policy fetch, opened by the fetch host.
class PolicySocketStream {
 public:
  virtual ~PolicySocketStream() = default;
  virtual void send(const uint8_t* bytes, size_t length) = 0;
  /// Ends the connection; no callback follows.
  virtual void close() = 0;
  /// The peer's address, once connected.
  virtual bool remoteAddress(SocketAddress* out) const = 0;
};

/// One response header line of an HTTP policy file.
using PolicyResponseHeaders = std::vector<std::pair<std::string, std::string>>;

class CrossDomainPolicyManager;

/// The loading layer's part of fetching policy files, installed on the
/// player by the networking layer: an HTTP load whose end it reports to
/// CrossDomainPolicyManager::onHttpPolicyLoaded, and policy sockets whose
/// events it reports to onSocketConnect, onSocketData and onSocketClose.
class PolicyTransport {
 public:
  virtual ~PolicyTransport() = default;
  virtual void fetchHttpPolicy(CrossDomainPolicyManager& manager, const char* url) = 0;
  /// Null when no socket can be made.
  virtual PolicySocketStream* openPolicySocket(CrossDomainPolicyManager& manager, int32_t fetch, const char* host,
                                               int32_t port, const SocketAddress* address, bool tls) = 0;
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
  /// Connects to a policy socket (to `address` when given, else to `host`)
  /// and returns its stream; the connection's events reach the manager
  /// through onSocketConnect, onSocketData and onSocketClose with `fetch`
  /// (an id the host passes back). Null when no socket can be made.
  virtual PolicySocketStream* openPolicySocket(int32_t fetch, const char* host, int32_t port,
                                               const SocketAddress* address, bool tls) = 0;
  /// A finished console line (prefix, message, "\n") of `level`.
  virtual void consoleLine(int32_t level, const std::string& line) {
    (void)level, (void)line;
  }
  /// The path of "policyfiles.txt" while the PolicyFileLog setting is on;
  /// false when no log is kept. `append` is the PolicyFileLogAppend setting.
  virtual bool policyLogPath(std::string* path, bool* append) {
    (void)path, (void)append;
    return false;
  }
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
  /// Socket fetch events, from the stream of openPolicySocket.
  void onSocketConnect(int32_t fetch, bool failed);
  void onSocketData(int32_t fetch, bool error, const uint8_t* bytes, size_t length);
  void onSocketClose(int32_t fetch);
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
  void socketDone(Record* record, bool ok, const char* text);
  void failSocketFetch(Record* record);
  Record* recordOfFetch(int32_t fetch) const;
  Record* findOrCreateSocketMaster(const char* host, const NetworkRequest* request, bool tls);
  void requestRegisteredSocketPolicies(const char* host, const NetworkRequest* request, Record* master);
  void park(Record* record, NetworkRequest* request);
  bool pending(const Record* record) const;
  void writeLog(const std::string& line);

  PolicyFetchHost* host_;
  std::vector<std::unique_ptr<Record>> records_;  ///< Newest first.
  std::vector<std::unique_ptr<Site>> sites_;
  std::vector<SocketLocation> socketLocations_;  ///< Newest first.
  int32_t activeSocketFetches_ = 0;
  int32_t nextFetchId_ = 1;
  bool noHeadersWarned_ = false;
  bool logStarted_ = false;
  std::vector<std::string> logLines_;
};

/// The text of a console message of the policy code: its identifier
/// ("IDS_<?>" for numbers without one).
const char* policyConsoleMessage(int32_t number);

}  // namespace qz

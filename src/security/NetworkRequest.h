#pragma once
// One attempt of content to read data from a URL (a URL stream or loader, a
// sound, a stream, a socket), alive exactly until its verdict. The access
// check decides at once from the sandbox and same-domain rules, or hands the
// request to the cross-domain policy decision, which may answer frames
// later; either way the verdict reaches the callback once and the request is
// destroyed after it. Player's thread only.

#include <cstdint>
#include <functional>
#include <vector>

#include "memory/base/PryleString.h"
#include "memory/base/SocketAddress.h"

namespace qz {

class NetworkRequest;
class SecurityContext;
class UrlRecord;

/// Decides the requests the sandbox and same-domain rules leave open (the
/// cross-domain policy manager). It delivers a verdict now or later, or,
/// for a synchronous request it cannot decide yet, stores 3 in its result.
class RequestPolicyDecider {
 public:
  virtual ~RequestPolicyDecider() = default;
  virtual void checkRequest(NetworkRequest* request) = 0;
};

/// What the check needs of its player.
class RequestHost {
 public:
  virtual ~RequestHost() = default;
  /// Either suppresses verdicts: the request is destroyed without one.
  virtual bool isShutDown() const = 0;
  virtual bool isContentAborted() const = 0;
  /// A refusal, for an attached debugger.
  virtual void sendDebuggerNotice(const char* reportTarget, const char* reportRequester) = 0;
  virtual RequestPolicyDecider* policyDecider() = 0;
  /// The "LegacyDomainMatching" setting: 3 allow, 2 refuse, 0 unset.
  virtual int32_t legacyDomainMatching() const { return 0; }
  /// The user's stored decision on superdomain matching for a requester's
  /// domain (3 allow, 2 refuse, 0 none), which the settings prompt answers
  /// with at once; the domain's record keeps what was decided.
  virtual int32_t siteDecision(SecurityContext* /*requester*/) const { return 0; }
  /// A relative target as the requester means it (the player's resolution;
  /// here, against the requester's effective URL).
  virtual UrlRecord resolveUrl(const char* url, SecurityContext* requester) const;
};

/// How a request compares the requester's domain with the target's.
enum class DomainMatch : int32_t {
  Superdomain = 0,
  Exact = 1,
  ExactWithLegacyFallback = 2,
};

/// How a request of `requester`'s content compares domains: by superdomain
/// for content before SWF 7, exactly from SWF 7 on (a sibling host is
/// another site there, read only through its policy file).
DomainMatch domainMatchFor(const SecurityContext* requester);

/// Synchronous check results.
enum RequestCheckCode : int32_t { kRequestAllowed = 1, kRequestUndecided = 3, kRequestRefused = 4 };

class NetworkRequest {
 public:
  using Verdict = std::function<void(NetworkRequest* request, bool allowed)>;

  /// Packed flags: the low 32 bits the domain-match mode, the next byte
  /// `readsData`, the next `sendsHeaders`. Both URLs lose an explicit
  /// default port.
  NetworkRequest(RequestHost* host, SecurityContext* requester, Verdict onVerdict, const char* requesterUrl,
                 const char* targetUrl, const char* reportRequesterUrl, const char* reportTargetUrl,
                 uint64_t packedFlags);
  ~NetworkRequest();
  NetworkRequest(const NetworkRequest&) = delete;
  NetworkRequest& operator=(const NetworkRequest&) = delete;

  static uint64_t packFlags(DomainMatch mode, bool readsData, bool sendsHeaders) {
    return static_cast<uint32_t>(mode) | (uint64_t{readsData} << 32) | (uint64_t{sendsHeaders} << 40);
  }

  /// Decides or hands over; the request (heap-made, owned by the check from
  /// here on) is gone once its verdict was delivered. Null is ignored.
  static void checkUrlAccess(NetworkRequest* request);
  /// Answers at once for `target` read by `requester`: 1 allowed, 4 refused,
  /// 3 when only a policy file not loaded yet could allow.
  static int32_t checkUrlAccessNow(RequestHost* host, SecurityContext* requester, const char* target);
  /// The superdomain fallback after no policy file granted: true when it
  /// allowed (or left the request waiting for its domain's decision), false
  /// after a refusal.
  static bool checkLegacyDomainAccess(NetworkRequest* request);

  /// Reports a refusal, calls the callback (neither once the player is shut
  /// down or its content aborted), then destroys the request.
  void deliverVerdict(bool allowed);
  /// Stores the undecided result of a synchronous request (a decider that
  /// would otherwise park it calls this).
  void setUndecided() {
    if (syncResult_) *syncResult_ = kRequestUndecided;
  }
  bool isSynchronous() const { return syncResult_ != nullptr; }

  RequestHost* host() const { return host_; }
  SecurityContext* requester() const { return requester_; }

  PryleString requesterUrl;
  PryleString targetUrl;  ///< Resolved and IP-canonical once checked.
  PryleString reportRequesterUrl;
  PryleString reportTargetUrl;
  DomainMatch domainMatchMode;
  bool readsData;
  bool sendsHeaders;
  bool addressKnown = false;  ///< `address` is the resolved remote address.
  SocketAddress address;
  /// Where `address` came from: 0 nowhere, 1 the requester is connecting,
  /// 2 the site's record, 3 learned from a policy socket.
  int32_t addressSource = 0;
  /// A socket request's connect mode: 0 a first connect, 1 a retry by name;
  /// the decision sets 2 when it hands over an address it remembered, which
  /// may be stale, so that a failed connect to it is retried once by name.
  int32_t connectMode = 0;
  int32_t socketPort = 0;  ///< The port of a socket request.
  bool tls = false;        ///< A secure socket connection.
  bool quiet = false;      ///< No information or allowance messages.
  bool firstCheck = true;  ///< Cleared by the first policy decision.
  /// The names of the custom headers the request sends (`sendsHeaders`).
  std::vector<PryleString> headerNames;

 private:
  RequestHost* host_;
  SecurityContext* requester_;
  Verdict onVerdict_;
  int32_t* syncResult_ = nullptr;  ///< The synchronous caller's result, else null.
};

/// The domains of both URLs (exact or superdomains) agree, ignoring case.
bool isSameDomainUrl(const char* a, const char* b, bool exact);
class UrlRecord;
/// isSameDomainUrl for a network-scheme or network-path text, else false.
bool isSameDomainNetworkUrl(const char* text, const UrlRecord& other, bool exact);

}  // namespace qz

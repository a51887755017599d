#include "security/NetworkRequest.h"

#include <cstring>

#include "memory/base/CStringUtil.h"
#include "security/SandboxPolicy.h"
#include "security/SecurityContext.h"
#include "security/CrossDomainPolicy.h"
#include "security/IpAddress.h"
#include "security/SandboxKinds.h"
#include "security/SettingsManager.h"
#include "security/UrlRecord.h"

namespace qz {

bool isSettingsManagerUrl(const char* url) {
  static_assert(sizeof kSettingsManagerPrefix > 1, "an empty prefix matches every URL");
  return url && std::strncmp(url, kSettingsManagerPrefix, sizeof kSettingsManagerPrefix - 1) == 0;
}

namespace {

PryleString withoutDefaultPort(const char* text) {
  PryleString out;
  stripDefaultPort(text ? text : "", &out);
  return out;
}

}  // namespace

NetworkRequest::NetworkRequest(RequestHost* host, SecurityContext* requester, Verdict onVerdict,
                               const char* requesterText, const char* targetText, const char* reportRequester,
                               const char* reportTarget, uint64_t packedFlags)
    : requesterUrl(withoutDefaultPort(requesterText)),
      targetUrl(withoutDefaultPort(targetText)),
      reportRequesterUrl(reportRequester ? reportRequester : ""),
      reportTargetUrl(reportTarget ? reportTarget : ""),
      domainMatchMode(static_cast<DomainMatch>(static_cast<uint32_t>(packedFlags))),
      readsData(((packedFlags >> 32) & 0xFF) != 0),
      sendsHeaders(((packedFlags >> 40) & 0xFF) != 0),
      host_(host),
      requester_(requester),
      onVerdict_(std::move(onVerdict)) {}

NetworkRequest::~NetworkRequest() { requester_ = nullptr; }

void NetworkRequest::deliverVerdict(bool allowed) {
  const bool quiet = host_ && (host_->isShutDown() || host_->isContentAborted());
  if (!quiet) {
    if (!allowed && host_) host_->sendDebuggerNotice(reportTargetUrl.text(), reportRequesterUrl.text());
    if (syncResult_) *syncResult_ = allowed ? kRequestAllowed : kRequestRefused;
    if (onVerdict_) onVerdict_(this, allowed);
  }
  delete this;
}

DomainMatch domainMatchFor(const SecurityContext* requester) {
  return requester && !requester->usesExactDomain() ? DomainMatch::Superdomain : DomainMatch::Exact;
}

UrlRecord RequestHost::resolveUrl(const char* url, SecurityContext* requester) const {
  return resolveAgainstContent(url, requester);
}

void NetworkRequest::checkUrlAccess(NetworkRequest* request) {
  if (!request) return;
  SecurityContext* requester = request->requester_;
  // 1. The settings manager's own pages.
  if (!requester || isSettingsManagerUrl(requester->url().c_str())) {
    request->deliverVerdict(requester != nullptr);
    return;
  }
  // 2. The sandbox policy of the requester's kind.
  if (SandboxPolicy* policy = requester->sandboxPolicy()) {
    if (const int32_t answer = policy->checkRequest(request)) {
      request->deliverVerdict(answer == 1);
      return;
    }
  }
  // 3. Local content that may read anything it can reach.
  const int32_t kind = requester->sandboxType();
  if (kind == kSandboxLocalTrusted || kind == kSandboxLocalWithFile) {
    request->deliverVerdict(true);
    return;
  }
  // 4. The target, resolved against the requester when relative.
  UrlRecord target;
  if (!hasUrlScheme(request->targetUrl.text())) {
    const char* relative = request->targetUrl.text() ? request->targetUrl.text() : "";
    RequestHost* host = request->host_;
    target = host ? host->resolveUrl(relative, requester) : resolveAgainstContent(relative, requester);
    request->targetUrl = target.url;
    canonicalizeUrlHost(&request->targetUrl);
    if (!hasUrlScheme(request->targetUrl.text())) {
      request->deliverVerdict(true);
      return;
    }
  } else {
    target.assign(request->targetUrl.text(), nullptr, UrlRecord::Resolve::No);
  }
  const char* targetText = request->targetUrl.text();
  // 5. Network, socket, or a local file of localWithNetwork content.
  const bool network = isNetworkSchemeUrl(targetText);
  PryleString socketHost;
  int32_t socketPort = 0;
  const bool socket = !network && parseSocketUrl(targetText, &socketHost, &socketPort);
  if (socket) request->socketPort = socketPort;
  const bool file = target.urlKind() == UrlKind::File;
  if (!network && !socket && !(kind == kSandboxLocalWithNetwork && file)) {
    request->deliverVerdict(false);
    return;
  }
  bool handOver;
  if (kind != kSandboxLocalWithNetwork) {
    // 6. Remote (and runtime or application without a policy) content.
    const bool exact = request->domainMatchMode != DomainMatch::Superdomain;
    if (socket) {
      handOver = true;
    } else if (exact && matchPrefixIgnoreCaseAfterSpace(targetText, "https:") &&
               !matchPrefixIgnoreCaseAfterSpace(request->requesterUrl.text(), "https:")) {
      handOver = true;
    } else {
      handOver = !isSameDomainUrl(request->requesterUrl.text(), targetText, exact);
    }
  } else {
    // 7. localWithNetwork content reads local files, nothing else on its own.
    handOver = socket || !file;
  }
  if (!handOver) {
    request->deliverVerdict(true);
    return;
  }
  RequestPolicyDecider* decider = request->host_ ? request->host_->policyDecider() : nullptr;
  if (!decider) {
    // No policy files can grant without the decision that reads them.
    request->deliverVerdict(false);
    return;
  }
  decider->checkRequest(request);
}

int32_t NetworkRequest::checkUrlAccessNow(RequestHost* host, SecurityContext* requester, const char* target) {
  if (!requester) return kRequestRefused;
  const std::string requesterUrl = requester->url();
  // A refusal names the content as it is judged (an import's loaded URL).
  const std::string reported = requester->effectiveUrl();
  auto* request = new NetworkRequest(host, requester, nullptr, requesterUrl.c_str(), target, reported.c_str(), target,
                                     packFlags(DomainMatch::Exact, true, false));
  // Refused unless a verdict says otherwise (a shut-down player gives none).
  int32_t result = kRequestRefused;
  request->syncResult_ = &result;
  checkUrlAccess(request);
  // Undecided: the request was neither answered nor parked; it is ours.
  if (result == kRequestUndecided) delete request;
  return result;
}

bool NetworkRequest::checkLegacyDomainAccess(NetworkRequest* request) {
  RequestHost* host = request->host_;
  // 1.
  if (host && (host->isShutDown() || host->isContentAborted())) {
    delete request;
    return false;
  }
  // 2. Only exact requests with the fallback whose superdomains agree.
  SecurityContext* requester = request->requester_;
  const bool applies = requester && requester->sandboxType() != kSandboxLocalWithNetwork &&
                       request->domainMatchMode == DomainMatch::ExactWithLegacyFallback && request->addressKnown &&
                       isSameDomainUrl(request->requesterUrl.text(), request->targetUrl.text(), false);
  if (!applies) {
    request->deliverVerdict(false);
    return false;
  }
  // 3. The player-wide setting.
  const int32_t setting = host ? host->legacyDomainMatching() : 0;
  if (setting == 2 || setting == 3) {
    request->deliverVerdict(setting == 3);
    return setting == 3;
  }
  // 4. The decision about the requester's domain. A domain never asked
  // parks the request and asks; no prompt exists on this platform, so the
  // asking ends at once with the user's stored decision, or a refusal
  // without one, rather than leaving the request waiting for ever.
  PlayerDomainRecord* record = requester->effectiveRecord();
  if (!record) {
    request->deliverVerdict(false);
    return false;
  }
  switch (record->siteDecision()) {
    case 0: {
      record->addWaitingRequest(request);
      record->beginSiteDecision();
      const int32_t decision = host && host->siteDecision(requester) == 3 ? 3 : 2;
      record->setSiteDecision(decision);
      return decision == 3;
    }
    case 1:
      record->addWaitingRequest(request);
      return true;
    case 3:
      request->deliverVerdict(true);
      return true;
    default:
      request->deliverVerdict(false);
      return false;
  }
}

bool isSameDomainUrl(const char* a, const char* b, bool exact) {
  if (!a || !b) return false;
  const PryleString da = domainOfUrlText(a, exact);
  const PryleString db = domainOfUrlText(b, exact);
  return da.text() && db.text() && equalsIgnoreCase(da.text(), db.text());
}

bool isSameDomainNetworkUrl(const char* text, const UrlRecord& other, bool exact) {
  if (!text) return false;
  if (isNetworkSchemeUrl(text) || UrlRecord(text).urlKind() == UrlKind::NetworkPath)
    return isSameDomainUrl(text, other.url.text(), exact);
  return false;
}

}  // namespace qz

// Cross-domain policy documents as a site serves them, over each transport,
// with the meta-policy response header and the header-name lists; and the
// manager's handling of an HTTP response and of a socket answer arriving
// in pieces through the socket policy fetch.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "FuzzInput.h"
#include "memory/base/PryleString.h"
#include "security/CrossDomainPolicy.h"
#include "security/CrossDomainPolicyManager.h"
#include "memory/base/PlayerAsync.h"
#include "security/NetworkRequest.h"
#include "security/PolicyFetch.h"
#include "security/SecurityContext.h"

namespace {

class QuietOwner final : public qz::PolicyOwner {
 public:
  void log(int32_t, int32_t, std::initializer_list<const char*> args) override {
    for (const char* a : args) (void)(a && *a);
  }
  void queueTlsPolicy(const qz::CrossDomainPolicy&, const char* url) override { (void)*url; }
};

class QuietHost final : public qz::PolicyFetchHost, public qz::RequestHost {
 public:
  bool isShuttingDown() const override { return false; }
  int32_t nowMs() const override { return 0; }
  int32_t checkNavigation(const char*, qz::SecurityContext*) override { return 1; }
  void fetchHttpPolicy(const char*) override {}
  // Nothing connects: the input drives the fetch.
  bool connectPolicySocket(qz::PolicyFetch& fetch, const char*, int32_t, const qz::SocketAddress*) override {
    lastFetch = &fetch;
    return true;
  }
  bool isShutDown() const override { return false; }
  bool isContentAborted() const override { return false; }
  void sendDebuggerNotice(const char*, const char*) override {}
  qz::RequestPolicyDecider* policyDecider() override { return manager; }
  qz::CrossDomainPolicyManager* manager = nullptr;
  qz::PolicyFetch* lastFetch = nullptr;
};

// The manager's side: the text as an HTTP response (its first line the
// content type) and as a socket answer cut into pieces by the mode byte.
void throughManager(uint8_t mode, const std::string& text) {
  using namespace qz;
  QuietHost host;
  CrossDomainPolicyManager manager(&host);
  host.manager = &manager;
  SecurityContextRegistry registry(nullptr);
  SecurityContext* requester = registry.contextForUrl("http://a.example/m.swf", 10, true);
  manager.loadPolicyFile("http://b.example/sub/crossdomain.xml", requester);
  NetworkRequest::checkUrlAccess(new NetworkRequest(&host, requester, nullptr, "http://a.example/m.swf",
                                                    "xmlsocket://c.example:5000", "http://a.example/m.swf",
                                                    "xmlsocket://c.example:5000",
                                                    NetworkRequest::packFlags(DomainMatch::Exact, true, false)));
  manager.service();
  const std::string type = text.substr(0, text.find('\n'));
  const PolicyResponseHeaders headers = {{"Content-Type", type}, {"X-Permitted-Cross-Domain-Policies", type}};
  manager.onHttpPolicyLoaded("http://b.example/sub/crossdomain.xml", "http://b.example/sub/crossdomain.xml", true,
                             text.c_str(), (mode & 16) ? &headers : nullptr);
  manager.service();
  // The socket answer in pieces into the fetch, as its socket's reads deliver them.
  if (PolicyFetch* fetch = host.lastFetch) {
    fetch->onConnect(false);
    const size_t piece = 1 + (mode >> 4) * 97;
    for (size_t at = 0; at < text.size() && fetch->attached() && !fetch->finished(); at += piece) {
      const size_t n = text.size() - at < piece ? text.size() - at : piece;
      fetch->onData(false, reinterpret_cast<const uint8_t*>(text.data()) + at, uint32_t(n));
      if (fetch->capacity() > 0 && fetch->bufferedLength() >= fetch->capacity()) __builtin_trap();
    }
    fetch->onClose();
  }
  manager.service();
  (void)manager.records();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qz;
  if (size < 1 || size > 65536) return -1;
  fuzz::FuzzInput in(data, size);
  // First byte: low two bits the transport (http, https, ftp, socket), bit 2 master, bit 3 unprivileged port.
  const uint8_t mode = in.byte();
  const std::string text(reinterpret_cast<const char*>(in.rest()), in.restSize());
  static const char* const kUrls[] = {"http://b.example/crossdomain.xml", "https://b.example/crossdomain.xml",
                                      "ftp://b.example/crossdomain.xml", "xmlsocket://b.example:843"};
  QuietOwner owner;
  PolicySite site;
  CrossDomainPolicy policy(&owner, &site);
  policy.policyUrl = kUrls[mode & 3];
  policy.socket = (mode & 3) == 3;
  policy.master = (mode & 4) != 0;
  policy.port = (mode & 8) ? 5000 : 843;
  policy.socketHost = "b.example";
  (void)policy.looksLikePolicy(text.c_str());
  (void)policy.parse(text.c_str());
  for (const PolicyAllowEntry& e : policy.accessList) (void)e.domain.length();
  bool none = false;
  policy.applyMetaPolicyHeader(text.c_str(), &none);
  std::vector<PryleString> patterns;
  (void)parseHeaderPatternList(text.c_str(), &patterns);
  throughManager(mode, text);
  // The fetches the manager let go.
  PlayerAsyncRegistry::instance().destroyDone();
  return 0;
}

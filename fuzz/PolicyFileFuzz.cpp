// Cross-domain policy documents as a site serves them, over each transport,
// with the meta-policy response header and the header-name lists.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "FuzzInput.h"
#include "memory/base/PryleString.h"
#include "security/CrossDomainPolicy.h"

namespace {

class QuietOwner final : public qz::PolicyOwner {
 public:
  void log(int32_t, int32_t, std::initializer_list<const char*> args) override {
    for (const char* a : args) (void)(a && *a);
  }
  void queueTlsPolicy(const qz::CrossDomainPolicy&, const char* url) override { (void)*url; }
};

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
  return 0;
}

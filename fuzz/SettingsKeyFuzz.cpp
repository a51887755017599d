// Content URLs: their origin, domains, record search and settings-store key
// under every exact-settings choice, for any text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "security/SecurityContext.h"
#include "security/SettingsDomainKey.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qz;
  if (size < 1 || size > 4096) return -1;
  // First byte: SWF version (low 4 bits + 3), ActionScript 3, exact settings, exact flag.
  const uint8_t mode = data[0];
  const std::string url(reinterpret_cast<const char*>(data + 1), size - 1);
  (void)originOfUrl(url);
  (void)domainOfUrl(url, true);
  (void)domainOfUrl(url, false);
  SecurityContextRegistry registry(nullptr);
  SecurityContext* context = registry.contextForUrl(url, (mode & 15) + 3, (mode & 16) != 0);
  // The record search matches the URL against the records made so far.
  (void)registry.findOrCreateRecord(url, SandboxKind::Remote, (mode & 128) != 0);
  (void)context->setExactSettings((mode & 32) != 0);
  std::string key = settingsDomainKey(*context);
  urlSettingsDomain(url, &key, *context, (mode & 64) ? kSettingsDomainExact : 0);
  return 0;
}

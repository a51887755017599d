/*
 * Turns a URL's kind, the SWF version, the requested kind and the local settings into one sandbox
 * kind, through a chain of tests where the first match wins.
 */
#include "security/SandboxKinds.h"

#include "security/UrlRecord.h"

namespace qz {

int32_t sandboxKindForUrl(const UrlRecord& url, int32_t swfVersion, int32_t requestedKind,
                          const LocalSandboxSettings& settings) {
  const UrlKind kind = url.urlKind();
  // 1.-3. Trusted local content, the application, remote content.
  if (kind == UrlKind::AppStorage) {
    if (settings.localSecurity == 0) return kSandboxLocalTrusted;
  } else if (kind == UrlKind::File) {
    if (settings.localSecurity == 0 || settings.trustedLocation) return kSandboxLocalTrusted;
  } else {
    return kind == UrlKind::App ? kSandboxApplication : kSandboxRemote;
  }
  // 4. Local content.
  if (requestedKind == kSandboxLocalWithNetwork) return kSandboxLocalWithNetwork;
  if (swfVersion > 7) return kSandboxLocalWithFile;
  // Version 6 content with legacyLocalTrust 3 becomes localTrusted here; version 8 has already
  // left as localWithFile.
  return settings.legacyLocalTrust == 3 ? kSandboxLocalTrusted : kSandboxLocalWithFile;
}

}  // namespace qz

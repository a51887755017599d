#include "security/tls/TlsCertificateSource.h"

#include <atomic>

namespace qz {

namespace {
std::atomic<TlsCertificateFinder> gFinder{nullptr};
}

void setTlsCertificateFinder(TlsCertificateFinder finder) { gFinder.store(finder, std::memory_order_release); }

const platform::TlsCertificate* findTlsCertificate(ScriptObject* socket) {
  const TlsCertificateFinder finder = gFinder.load(std::memory_order_acquire);
  return finder && socket ? finder(socket) : nullptr;
}

}  // namespace qz

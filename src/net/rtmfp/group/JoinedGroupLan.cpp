// What a joined group keeps for IP multicast on the local network: the keys
// of its datagrams and the addresses it adopted, each with its socket from
// the group manager.
#include <cstring>

#include "net/rtmfp/group/GroupManager.h"
#include "net/rtmfp/group/Groupspec.h"
#include "net/rtmfp/group/JoinedGroup.h"

namespace qz::net::rtmfp {

void JoinedGroup::setLanKeys(const uint8_t digest[32], const char* specifier, uint32_t properLength) {
  if (digest) std::memcpy(lanKeyDigest_, digest, sizeof lanKeyDigest_);
  lanKeyText_.setLength(0);
  if (specifier) lanKeyText_.append(specifier, properLength);
}

int32_t JoinedGroup::adoptMulticastAddresses(const ObjectList* entries) {
  if (!entries || isClosing()) return 0;
  int32_t adopted = 0;
  for (int32_t h = entries->next(0); h > 0; h = entries->next(h)) {
    auto* entry = static_cast<MulticastAddressEntry*>(entries->itemAt(h));
    if (!entry || !entry->hasAddress() || multicastAddresses_.contains(entry)) continue;
    if (!multicastAddresses_.insert(entry)) continue;
    entry->group = this;
    if (manager_) manager_->openMulticastSocket(entry);
    ++adopted;
  }
  return adopted;
}

}  // namespace qz::net::rtmfp

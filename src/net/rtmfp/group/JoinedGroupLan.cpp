// What a joined group keeps for IP multicast on the local network: the keys
// of its datagrams and the addresses it adopted, each with its socket from
// the group manager. It announces its peer ID there, in a burst of two that
// ask others to answer and then every 25 to 30 s, turns the announcements it
// hears into overlay members, answers requests soon, and hands stream
// fragments that arrive this way to their stream. Network thread only.
#include <cstring>
#include <vector>

#include "net/rtmfp/CryptoAdapter.h"
#include "net/rtmfp/EndpointDiscriminator.h"
#include "net/rtmfp/SessionManager.h"
#include "net/rtmfp/SocketFactory.h"
#include "net/rtmfp/base/BaseMemory.h"
#include "net/rtmfp/base/NetAddress.h"
#include "net/rtmfp/base/Timer.h"
#include "net/rtmfp/base/Vlu.h"
#include "net/rtmfp/group/GroupManager.h"
#include "net/rtmfp/group/Groupspec.h"
#include "net/rtmfp/group/JoinedGroup.h"
#include "net/rtmfp/group/MulticastPublisher.h"

namespace qz::net::rtmfp {
namespace {

// Serves both as the repeat interval given to the timer and as the gap between the two
// announcements of a burst.
constexpr int32_t kLanPeriodMs = 1000;

}  // namespace

// The digest and text are copied into members first, and the cipher keys are then set from those
// copies. A null digest leaves lanKeys_ as it was; until keys are set, sendAnnouncement returns
// without sending.
void JoinedGroup::setLanKeys(const uint8_t digest[32], const char* specifier, uint32_t properLength) {
  if (digest) std::memcpy(lanKeyDigest_, digest, sizeof lanKeyDigest_);
  lanKeyText_.setLength(0);
  if (specifier) lanKeyText_.append(specifier, properLength);
  if (digest) lanKeys_.set(lanKeyDigest_, reinterpret_cast<const char*>(lanKeyText_.data()), lanKeyText_.length());
}

// Entries without an address, and entries already in the set, are skipped and not counted, so
// passing the same list twice adopts nothing the second time and does not restart the burst.
int32_t JoinedGroup::adoptMulticastAddresses(const ObjectList* entries) {
  if (!entries || isClosing()) return 0;
  int32_t adopted = 0;
  for (int32_t h = entries->next(0); h > 0; h = entries->next(h)) {
    auto* entry = static_cast<MulticastAddressEntry*>(entries->itemAt(h));
    if (!entry || !entry->hasAddress() || multicastAddresses_.contains(entry)) continue;
    if (!multicastAddresses_.insert(entry)) continue;
    // Set before the manager is asked for the socket, so the entry already names its group by
    // then.
    entry->group = this;
    if (manager_) manager_->openMulticastSocket(entry);
    ++adopted;
  }
  // One start for the whole list, after every entry is in the set, so the first announcement
  // reaches all of them.
  if (adopted > 0) startLanAnnouncements();
  return adopted;
}

// Does nothing until startLanAnnouncements has created the timer, which a group without member
// updates never does.
void JoinedGroup::moveLanTimer(int32_t delay) {
  if (lanTimer_) lanTimer_->rescheduleIn(delay);
}

void JoinedGroup::onLanTimer(CallbackTimer*, uint32_t, RefObject* target) {
  static_cast<JoinedGroup*>(target)->sendAnnouncement();
}

void JoinedGroup::startLanAnnouncements() {
  if (!(flags_ & kMemberUpdates) || !overlay_ || isClosing()) return;
  lanBurst_ = 2;
  // The remainder is 0 to 59, so the delay is 20 to 79 ms.
  const int32_t delay = int32_t(20 + random32() % 60);
  if (lanTimer_) {
    moveLanTimer(delay);
  } else {
    lanTimer_ = overlay_->manager()->addTimer(delay, kLanPeriodMs, onLanTimer, this, false);
    retainRef(lanTimer_);
  }
}

// Each run schedules the next. Starting from a burst of 2, the first run sends a request and
// leaves 1, so the next follows after 1000 ms; the second leaves 0, and the one after it comes
// 25000 to 29999 ms later, without a request.
void JoinedGroup::sendAnnouncement() {
  if (isClosing() || !manager_ || !lanKeys_.isSet()) return;
  const ByteBuffer& peerId = manager_->ownPeerId();
  ByteBuffer options;
  if (!appendVluOption(kLanAnnounce, peerId.data(), peerId.length(), &options)) return;
  if (lanBurst_ > 0) {
    if (!appendVluOption(kLanRequest, nullptr, 0, &options)) return;
    lanBurst_ -= 1;
  }
  // Sealed once; the same bytes go to every address.
  if (lanKeys_.seal(options.data(), options.length(), &lanBuffer_)) {
    SocketFactory* factory = manager_->socketFactory();
    ObjectList entries(retainRef, releaseRef);
    multicastAddresses_.toList(&entries);
    for (int32_t h = entries.next(0); h > 0 && factory; h = entries.next(h)) {
      auto* entry = static_cast<MulticastAddressEntry*>(entries.itemAt(h));
      // Source-specific entries only receive.
      if (entry->hasSource()) continue;
      factory->sendTo(manager_->controller(), lanBuffer_.data(), lanBuffer_.length(), &entry->address());
    }
  }
  // The answer owed to a request has had its turn, so announcements heard from here on may move
  // the timer again.
  lanQuiet_ = 0;
  moveLanTimer(lanBurst_ > 0 ? kLanPeriodMs : int32_t(25000 + random32() % 5000));
}

// Members, hints and stream announcements are acted on as the options are walked. Requests and
// fragments are only collected and handled afterwards, because they depend on options that may
// stand anywhere in the datagram.
void JoinedGroup::receiveLanDatagram(const uint8_t* bytes, uint32_t length, const sockaddr* source) {
  if (isClosing() || !overlay_ || !manager_) return;
  if (!lanKeys_.open(bytes, length, &lanBuffer_)) return;
  // The walk below may add members and streams; the plaintext is kept apart
  // from lanBuffer_, which an announcement sent on the way would overwrite.
  std::vector<uint8_t> plain(lanBuffer_.data(), lanBuffer_.data() + lanBuffer_.length());
  std::vector<LanOption> options;
  (void)readLanOptions(plain.data(), uint32_t(plain.size()), &options);

  // Overlay calls below can lead to events that close the group; this reference keeps the object
  // alive until the matching release at the end.
  retain();
  CryptoAdapter* crypto = overlay_->manager()->cryptoAdapter();
  Uint256 own;
  const bool haveOwn = crypto && crypto->ownGroupAddress(&own);
  NetAddress from;
  const bool haveSource = source && from.setFromSockaddr(source);
  const uint8_t* streamKey = nullptr;
  uint32_t streamKeyLength = 0;
  std::vector<std::vector<uint8_t>> fragments;
  bool request = false;
  bool echo = false;
  const bool memberUpdates = flags_ & kMemberUpdates;
  for (const LanOption& option : options) {
    if (isClosing()) break;
    switch (option.type) {
      case kLanStreamKey:
        streamKey = option.value;
        streamKeyLength = option.length;
        break;
      case kLanFragment:
        // Held back until the walk ends, so a stream key that follows its fragments still applies
        // to them.
        fragments.emplace_back(option.value, option.value + option.length);
        break;
      case kLanAnnounce: {
        if (!memberUpdates || !crypto || !option.length) break;
        EndpointDiscriminator discriminator;
        if (!discriminator.setPeerId(option.value, option.length)) break;
        uint8_t* encoded = nullptr;
        uint32_t encodedLength = 0;
        Uint256 address;
        const bool addressed = crypto->encodeDiscriminator(&discriminator, &encoded, &encodedLength) && encoded &&
                               crypto->groupAddressOf(encoded, encodedLength, &address);
        baseFree(encoded);
        if (!addressed) break;
        if (haveOwn && Uint256::equals(address, own)) {
          // Our own announcement came back. The flag also keeps us from answering the request that
          // travelled with it.
          echo = true;
          break;
        }
        if (!haveSource) break;
        const NetAddress* candidates[] = {&from};
        // The first ten peers accepted join as plain members; with lanPeerCount_ at 10, later ones
        // are passed on only as hints.
        if (lanPeerCount_ < kLanNeighborLimit) {
          if (overlay_->addMember(&discriminator, candidates, 1, GroupOverlay::kMemberPlain)) lanPeerCount_ += 1;
        } else {
          overlay_->addMember(&discriminator, candidates, 1, GroupOverlay::kMemberHint);
        }
        // While an answer is pending, up to five announcements heard use up this count instead of
        // moving the timer, so they cannot postpone the answer. After that, each one heard outside
        // a burst puts our next announcement 15000 to 29999 ms away.
        if (lanQuiet_ > 0) {
          lanQuiet_ -= 1;
        } else if (lanBurst_ == 0 && lanTimer_) {
          moveLanTimer(int32_t(15000 + random32() % 15000));
        }
        break;
      }
      case kLanHint:
        // A hint carries a peer ID but no address of its own, so it takes the route through the
        // server's address, not the datagram's source.
        if (memberUpdates) addMember(option.value, option.length, GroupOverlay::kMemberHint);
        break;
      case kLanStreamAnnouncement:
        if ((flags_ & kMulticast) && streamCount_ < kLanStreamLimit) {
          overlay_->subscribeStream(option.value, option.length);
        }
        break;
      case kLanRequest:
        request = true;
        break;
      default:
        break;
    }
  }
  // During a burst no answer is scheduled, since the next announcement is at most a second away.
  // Otherwise it goes out in 125 to 499 ms, a random spread that keeps several peers from
  // answering at once.
  if (request && !echo && lanTimer_ && lanBurst_ == 0 && !isClosing()) {
    moveLanTimer(int32_t(125 + random32() % 375));
    lanQuiet_ = 5;
  }
  if (!fragments.empty() && streamKey && !isClosing()) {
    auto* subscriber = static_cast<MulticastSubscriber*>(overlay_->findStream(streamKey, streamKeyLength));
    if (subscriber) {
      // Keeps the stream alive across the loop, as delivering a fragment may cause it to be
      // closed.
      subscriber->retain();
      for (const std::vector<uint8_t>& fragment : fragments) {
        subscriber->onDataMessage(fragment.data(), uint32_t(fragment.size()));
        if (StreamTrafficCounter* counter = trafficCounter(subscriber)) {
          counter->count(uint32_t(fragment.size()), overlay_->nowMs());
        }
      }
      subscriber->release();
    }
  }
  release();
}

}  // namespace qz::net::rtmfp

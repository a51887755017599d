#pragma once
// Several session managers in one process over UDP sockets on 127.0.0.1,
// each with a group overlay, on one virtual clock that moves only when no
// datagram is in flight and no work waits: to the next timer due.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "net/rtmfp/CryptoAdapter.h"
#include "net/rtmfp/EndpointDiscriminator.h"
#include "net/rtmfp/FlowMetadata.h"
#include "net/rtmfp/PeerCertificate.h"
#include "net/rtmfp/SessionManager.h"
#include "net/rtmfp/base/BaseMemory.h"
#include "net/rtmfp/base/NetAddress.h"
#include "net/rtmfp/group/GroupNeighbor.h"
#include "net/rtmfp/group/GroupOverlay.h"
#include "net/rtmfp/group/OverlayManager.h"

#include "../ManagerHostTestSupport.h"

namespace qz::net::rtmfp::grouptest {

struct Traffic {
  uint64_t sent = 0;
  uint64_t received = 0;
};

/// What an overlay told its delegate.
class RecordingDelegate : public OverlayDelegate {
 public:
  void onNeighborConnected(GroupOverlay*, void*, const Uint256& ring, RefObject* identity) override {
    connected.push_back(ring);
    if (identity) ++identities;
  }
  void onNeighborDisconnected(GroupOverlay*, void*, const Uint256& ring, RefObject*) override {
    disconnected.push_back(ring);
  }
  void onCoverageChanged(GroupOverlay*, void*) override { ++coverageChanges; }
  void onClosed(GroupOverlay*, void*, int64_t, int64_t, int64_t, int64_t, int64_t) override { ++closes; }
  std::vector<Uint256> connected;
  std::vector<Uint256> disconnected;
  int identities = 0;
  int coverageChanges = 0;
  int closes = 0;
};

class GroupEndpoint : public RtmfpHost {
 public:
  GroupEndpoint(const char* name, uint32_t* clock, Traffic* traffic) : clock_(clock), traffic_(traffic) {
    fd = openLoopbackUdp(&address);
    adapter = new CryptoAdapter(KeyMode::Static, name, nullptr);
    codec = new FlowMetadataCodec(true);
    manager = new SessionManager(this, &sink, adapter, codec);
    interfaceId = manager->addInterface(kInterfaceIpv4);
  }
  ~GroupEndpoint() override {
    if (overlay) {
      overlay->close();
      overlay->release();
    }
    work_.drop();
    manager->release();
    work_.drop();
    codec->release();
    adapter->release();
    if (fd >= 0) close(fd);
  }

  uint32_t now() override { return *clock_; }
  void postSend(int32_t type, RefObject* item, int64_t) override { work_.post(type, item); }
  void wantWritable(uint32_t) override { work_.wantWritable(); }
  bool sendDatagram(const uint8_t* data, uint32_t length, const sockaddr* to, uint32_t toLength,
                    uint32_t) override {
    if (muted) return true;
    // A lost datagram: sent into the void.
    if (lossRate > 0 && std::uniform_real_distribution<double>(0, 1)(lossRandom) < lossRate) return true;
    if (sendto(fd, data, length, 0, to, toLength) != static_cast<ssize_t>(length)) return false;
    ++traffic_->sent;
    return true;
  }

  bool step() {
    bool progress = work_.run(manager, interfaceId);
    progress |= receiveWaiting(fd, manager, interfaceId, [this] {
      ++traffic_->received;
      return !muted;
    });
    return progress;
  }

  bool join(const char* groupId, const char* authorisation = nullptr) {
    overlay = manager->joinOverlay(groupId, authorisation, &delegate, this);
    return overlay != nullptr;
  }

  NetAddress netAddress() const {
    NetAddress out;
    out.setFromSockaddr(reinterpret_cast<const sockaddr*>(&address));
    return out;
  }

  std::vector<uint8_t> peerId() const {
    const ByteBuffer* id = adapter->ownDiscriminator().peerId();
    return std::vector<uint8_t>(id->data(), id->data() + id->length());
  }

  Uint256 ringAddress() const {
    Uint256 out;
    adapter->ownGroupAddress(&out);
    return out;
  }

  /// Tells this endpoint's overlay of another endpoint, reached at its socket.
  bool addMember(const GroupEndpoint& other, int32_t type = GroupOverlay::kMemberPlain) {
    EndpointDiscriminator discriminator;
    std::vector<uint8_t> id = other.peerId();
    if (!discriminator.setPeerId(id.data(), uint32_t(id.size()))) return false;
    NetAddress address = other.netAddress();
    const NetAddress* list[] = {&address};
    return overlay->addMember(&discriminator, list, 1, type);
  }

  int fd = -1;
  sockaddr_in address{};
  FlowEventSink sink;
  RecordingDelegate delegate;
  CryptoAdapter* adapter = nullptr;
  FlowMetadataCodec* codec = nullptr;
  SessionManager* manager = nullptr;
  GroupOverlay* overlay = nullptr;
  int32_t interfaceId = -1;
  /// Sends and hears nothing: a peer gone without a word.
  bool muted = false;
  /// Its overlay was closed: a peer that left the group.
  bool left = false;
  bool gone() const { return muted || left; }
  /// The share of its datagrams lost on the way, drawn from a seeded source.
  double lossRate = 0;
  std::mt19937 lossRandom{1};

 private:
  uint32_t* clock_;
  Traffic* traffic_;
  ManagerWorkQueue work_;
};

/// Steps every endpoint until `done` holds or the clock has moved
/// `maxAdvanceMs`. Datagrams in flight are waited for on the sockets with a
/// generous deadline, never on the clock.
inline bool pumpAll(std::vector<std::unique_ptr<GroupEndpoint>>& endpoints, uint32_t* clock, Traffic* traffic,
                    const std::function<bool()>& done, uint32_t maxAdvanceMs) {
  uint32_t advanced = 0;
  for (int round = 0; round < 2000000; ++round) {
    bool progress = false;
    for (auto& e : endpoints) progress |= e->step();
    if (done()) return true;
    if (progress) continue;
    if (traffic->sent > traffic->received) {
      std::vector<pollfd> fds;
      for (auto& e : endpoints) fds.push_back({e->fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), 20000) <= 0) return false;
      continue;
    }
    uint32_t wait = 5000;
    for (auto& e : endpoints) wait = std::min(wait, e->manager->pollTimeout(true));
    if (wait == 0) wait = 1;
    if (advanced + wait > maxAdvanceMs) return false;
    *clock += wait;
    advanced += wait;
  }
  return false;
}

}  // namespace qz::net::rtmfp::grouptest

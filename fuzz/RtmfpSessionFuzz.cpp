// Datagrams as a responding session manager receives them: to its startup
// session under the handshake key (IHello, IIKeying, RHello, Redirect and
// the rest in any state), or to a session opened by a real handshake with a
// second manager, under that session's keys (pings, close chunks, address
// checks, acknowledgements, user data), or unprotected to either. The
// manager then runs what the datagram caused until it is idle: no work item
// is left behind, the out-of-band queue drains, and no read passes a chunk.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>

#include "net/rtmfp/CryptoAdapter.h"
#include "net/rtmfp/FlowMetadata.h"
#include "net/rtmfp/RtmfpPacket.h"
#include "net/rtmfp/Session.h"
#include "net/rtmfp/SessionCrypto.h"
#include "net/rtmfp/SessionManager.h"
#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/BaseMemory.h"
#include "net/rtmfp/base/NetAddress.h"
#include "net/rtmfp/base/RandomSource.h"

using namespace qz::net::rtmfp;

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

/// Repeatable random bytes, so that a run that passes passes again.
class FuzzSeededSource : public RandomSource {
 public:
  explicit FuzzSeededSource(uint64_t seed) : RandomSource(nullptr), state_(seed) {}
  bool fill(uint8_t* buffer, size_t length) override {
    for (size_t i = 0; i < length; ++i) {
      state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
      buffer[i] = static_cast<uint8_t>(state_ >> 56);
    }
    return true;
  }

 private:
  uint64_t state_;
};

sockaddr_in loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

/// Two managers joined in memory: datagrams go to the other end's queue.
class FuzzPeer : public RtmfpHost {
 public:
  FuzzPeer(const char* name, uint16_t port, uint32_t* clock) : clock_(clock), address(loopback(port)) {
    auto* random = new FuzzSeededSource(0x243f6a8885a308d3ull + port);
    adapter = new CryptoAdapter(KeyMode::Static, name, random);
    random->release();
    codec = new FlowMetadataCodec(false);
    manager = new SessionManager(this, &sink, adapter, codec);
    interfaceId = manager->addInterface(kInterfaceIpv4);
  }
  ~FuzzPeer() override {
    dropWork();
    manager->release();
    codec->release();
    adapter->release();
  }
  uint32_t now() override { return *clock_; }
  void postSend(int32_t type, RefObject* item, int64_t) override {
    if (item) item->retain();
    work.push_back({type, item});
  }
  void wantWritable(uint32_t) override { writable = true; }
  bool sendDatagram(const uint8_t* data, uint32_t length, const sockaddr*, uint32_t, uint32_t) override {
    if (other && deliver) other->inbox.emplace_back(data, data + length);
    return true;
  }
  void dropWork() {
    for (auto& entry : work) {
      if (entry.second) entry.second->release();
    }
    work.clear();
  }
  bool step() {
    bool progress = false;
    while (!work.empty()) {
      auto entry = work.front();
      work.pop_front();
      manager->executeWork(entry.first, entry.second);
      if (entry.second) entry.second->release();
      progress = true;
    }
    if (writable) {
      writable = false;
      for (int i = 0; i < 256 && manager->onInterfaceWritable(interfaceId); ++i) {
      }
      progress = true;
    }
    while (!inbox.empty()) {
      std::vector<uint8_t> datagram = std::move(inbox.front());
      inbox.pop_front();
      sockaddr_in from = other ? other->address : loopback(9);
      manager->receiveDatagram(datagram.data(), static_cast<uint32_t>(datagram.size()),
                               reinterpret_cast<sockaddr*>(&from), interfaceId);
      progress = true;
    }
    return progress;
  }

  uint32_t* clock_;
  sockaddr_in address;
  FlowEventSink sink;
  CryptoAdapter* adapter = nullptr;
  FlowMetadataCodec* codec = nullptr;
  SessionManager* manager = nullptr;
  int32_t interfaceId = -1;
  FuzzPeer* other = nullptr;
  std::deque<std::pair<int32_t, RefObject*>> work;
  std::deque<std::vector<uint8_t>> inbox;
  bool writable = false;
  bool deliver = true;
};

/// An initiator and a responder with an open session between them.
struct FuzzPair {
  uint32_t clock = 1000;
  FuzzPeer initiator{"initiator.fuzz", 40001, &clock};
  FuzzPeer responder{"responder.fuzz", 40002, &clock};
  Session* near = nullptr;  ///< The initiator's session, retained.

  FuzzPair() {
    initiator.other = &responder;
    responder.other = &initiator;
    near = initiator.manager->createSession();
    uint8_t* id = nullptr;
    uint32_t idLength = 0;
    require(responder.adapter->peerIdOf(&responder.adapter->ownCertificate(), &id, &idLength));
    ByteBuffer discriminator(id, idLength);
    baseFree(id);
    require(near->openAsInitiator(&discriminator));
    NetAddress to;
    to.setFromSockaddr(reinterpret_cast<sockaddr*>(&responder.address));
    require(near->addCandidateAddress(to, 0));
    near->retain();
    for (int i = 0; i < 1000 && !open(); ++i) {
      if (!initiator.step() && !responder.step()) {
        initiator.manager->runTimers();
        responder.manager->runTimers();
      }
    }
    require(open());
  }
  ~FuzzPair() { near->release(); }
  Session* far() const { return responder.manager->sessionById(near->farSessionId()); }
  bool open() const { return near->state() == kSessionOpen && far() && far()->state() == kSessionOpen; }
};

FuzzPair* pair = nullptr;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kMaxPlainInput) return 0;
  if (!pair || !pair->open()) {
    delete pair;
    pair = new FuzzPair();
  }
  uint8_t road = data[0];
  const uint8_t* body = data + 1;
  uint32_t length = static_cast<uint32_t>(size - 1);
  bool toSession = road & 1;
  uint32_t sessionId = toSession ? pair->near->farSessionId() : 0;

  std::vector<uint8_t> datagram(4 + length + SessionCrypto::kOutputSlack + 16);
  uint32_t bodyLength = 0;
  if ((road & 2) || length == 0) {
    std::memcpy(datagram.data() + 4, body, length);
    bodyLength = length;
  } else {
    std::vector<uint8_t> plain(body, body + length);
    plain.resize(length + SessionCrypto::kPlainSlack);
    SessionCrypto* crypto = toSession ? pair->near->ownCrypto() : pair->initiator.adapter->defaultSessionCrypto();
    if (!crypto->encryptPacket(plain.data(), length, datagram.data() + 4, &bodyLength)) return 0;
  }
  datagram.resize(4 + bodyLength);
  scrambleSessionId(datagram.data(), static_cast<uint32_t>(datagram.size()), sessionId);
  pair->responder.inbox.push_back(std::move(datagram));

  // What the datagram caused runs to its end; the answers go nowhere.
  FuzzPeer& responder = pair->responder;
  responder.deliver = false;
  for (int i = 0; i < 64 && responder.step(); ++i) {
  }
  responder.deliver = true;
  require(responder.work.empty());
  require(responder.manager->startupSession()->isIdle());
  require(responder.manager->pendingWorkCount() == 0);
  return 0;
}

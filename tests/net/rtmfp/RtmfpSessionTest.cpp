// Two session managers in one process over real UDP sockets on 127.0.0.1:
// the handshake, the keys, a ping and the close; hostile handshake datagrams
// are dropped. The clock is virtual: it moves only when no datagram is in
// flight and no work is waiting, to the next timer due.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "net/rtmfp/CryptoAdapter.h"
#include "net/rtmfp/EndpointDiscriminator.h"
#include "net/rtmfp/FlowMetadata.h"
#include "net/rtmfp/PeerCertificate.h"
#include "net/rtmfp/RecvFlow.h"
#include "net/rtmfp/SendFlow.h"
#include "net/rtmfp/RtmfpChunks.h"
#include "net/rtmfp/RtmfpPacket.h"
#include "net/rtmfp/Session.h"
#include "net/rtmfp/SessionCrypto.h"
#include "net/rtmfp/SessionManager.h"
#include "net/rtmfp/base/BaseMemory.h"
#include "net/rtmfp/base/NetAddress.h"
#include "net/rtmfp/base/Vlu.h"

#include "ManagerHostTestSupport.h"

namespace qz::net::rtmfp {
namespace {

/// Datagrams between the two endpoints' sockets; those to the test's raw
/// socket are counted apart.
struct Traffic {
  uint64_t sent = 0;
  uint64_t received = 0;
  uint16_t rawPort = 0;
  uint64_t toRaw = 0;
};

class CountingSink : public FlowEventSink {
 public:
  void onForeignIHello(ByteSpan, ByteSpan, const NetAddress&, int32_t) override { ++foreignHellos; }
  void onUnmatchedHello(uint8_t, ByteSpan, const NetAddress&, int32_t) override { ++unmatchedHellos; }
  void onFlowOpened(RecvFlow* flow, void*) override {
    ++flowsOpened;
    flow->accept(1 << 20, this, kReceiveInOrder);
  }
  void onFlowMessage(RecvFlow*, void*, const uint8_t* data, uint32_t length, uint64_t, uint32_t) override {
    messages.emplace_back(data, data + length);
    if (afterMessage) afterMessage();
  }
  void onRecvFlowAddressChanged(RecvFlow* flow, void* context) override { recvMoved.push_back({flow, context}); }
  void onSendFlowAddressChanged(SendFlow* flow, void* context) override { sendMoved.push_back({flow, context}); }
  /// Runs after each message is kept.
  std::function<void()> afterMessage;
  int foreignHellos = 0;
  int unmatchedHellos = 0;
  int flowsOpened = 0;
  std::vector<std::vector<uint8_t>> messages;
  std::vector<std::pair<RecvFlow*, void*>> recvMoved;
  std::vector<std::pair<SendFlow*, void*>> sendMoved;
};

/// A buffer the test holds a reference to.
struct ReleaseBuffer {
  void operator()(ByteBuffer* buffer) const { buffer->release(); }
};
using HeldBuffer = std::unique_ptr<ByteBuffer, ReleaseBuffer>;

/// One endpoint: a socket, the host side of the manager and its manager.
class Endpoint : public RtmfpHost {
 public:
  Endpoint(const char* name, uint32_t* clock, Traffic* traffic) : clock_(clock), traffic_(traffic) {
    fd = openLoopbackUdp(&address);
    adapter = new CryptoAdapter(KeyMode::Static, name, nullptr);
    codec = new FlowMetadataCodec(false);
    manager = new SessionManager(this, &sink, adapter, codec);
    interfaceId = manager->addInterface(kInterfaceIpv4);
  }
  ~Endpoint() override {
    work_.drop();
    manager->release();
    codec->release();
    adapter->release();
    if (fd >= 0) close(fd);
  }

  uint32_t now() override { return *clock_; }
  void postSend(int32_t type, RefObject* item, int64_t) override { work_.post(type, item); }
  void wantWritable(uint32_t) override { work_.wantWritable(); }
  bool sendDatagram(const uint8_t* data, uint32_t length, const sockaddr* to, uint32_t toLength,
                    uint32_t kind) override {
    EXPECT_EQ(kind, kInterfaceIpv4);
    if (dropOutgoing && dropOutgoing(data, length)) return true;
    if (sendto(fd, data, length, 0, to, toLength) != static_cast<ssize_t>(length)) return false;
    if (reinterpret_cast<const sockaddr_in*>(to)->sin_port == traffic_->rawPort) {
      ++traffic_->toRaw;
    } else {
      ++traffic_->sent;
    }
    ++datagramsSent;
    return true;
  }
  void stop() override { stopped = true; }

  /// Runs what is ready: work items, the writable socket, due timers and
  /// received datagrams. Whether anything ran.
  bool step() {
    bool progress = work_.run(manager, interfaceId);
    progress |= receiveWaiting(fd, manager, interfaceId, [this] {
      ++traffic_->received;
      return true;
    });
    return progress;
  }

  NetAddress netAddress() const {
    NetAddress out;
    out.setFromSockaddr(reinterpret_cast<const sockaddr*>(&address));
    return out;
  }

  /// The discriminator that names this endpoint by its peer ID.
  HeldBuffer discriminator() {
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    EXPECT_TRUE(adapter->peerIdOf(&adapter->ownCertificate(), &bytes, &length));
    HeldBuffer out(new ByteBuffer(bytes, length));
    baseFree(bytes);
    return out;
  }
  std::vector<uint8_t> discriminatorBytes() {
    HeldBuffer held = discriminator();
    return std::vector<uint8_t>(held->data(), held->data() + held->length());
  }

  /// This endpoint's certificate as it sends it.
  std::vector<uint8_t> certificate() {
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    EXPECT_TRUE(adapter->localCertificate(&bytes, &length));
    std::vector<uint8_t> out(bytes, bytes + length);
    baseFree(bytes);
    return out;
  }

  int fd = -1;
  sockaddr_in address{};
  CountingSink sink;
  CryptoAdapter* adapter = nullptr;
  FlowMetadataCodec* codec = nullptr;
  SessionManager* manager = nullptr;
  int32_t interfaceId = -1;
  bool stopped = false;
  uint64_t datagramsSent = 0;
  /// Datagrams it answers true for are lost on the way.
  std::function<bool(const uint8_t*, uint32_t)> dropOutgoing;

 private:
  uint32_t* clock_;
  Traffic* traffic_;
  ManagerWorkQueue work_;
};

class SessionPair : public ::testing::Test {
 protected:
  void SetUp() override {
    a = std::make_unique<Endpoint>("alpha.test", &clock, &traffic);
    b = std::make_unique<Endpoint>("beta.test", &clock, &traffic);
    ASSERT_GE(a->fd, 0);
    ASSERT_GE(b->fd, 0);
    ASSERT_TRUE(a->adapter->isUsable());
    ASSERT_TRUE(b->adapter->isUsable());
    rawFd = openLoopbackUdp(&rawAddress);
    ASSERT_GE(rawFd, 0);
    traffic.rawPort = rawAddress.sin_port;
  }
  void TearDown() override {
    a.reset();
    b.reset();
    if (rawFd >= 0) close(rawFd);
  }

  /// Runs both endpoints until `done` holds; the clock moves at most
  /// `maxAdvanceMs` in all. Waits for a datagram in flight on the sockets
  /// with a generous deadline, never on the clock.
  bool pump(const std::function<bool()>& done, uint32_t maxAdvanceMs = 600000) {
    return pumpPair(*a, *b, &clock, [&] { return traffic.sent > traffic.received; }, done, maxAdvanceMs);
  }

  Session* openFromAToB() {
    Session* session = a->manager->createSession();
    EXPECT_NE(session, nullptr);
    HeldBuffer discriminator = b->discriminator();
    EXPECT_TRUE(session->openAsInitiator(discriminator.get()));
    EXPECT_TRUE(session->addCandidateAddress(b->netAddress(), 0));
    return session;
  }

  /// Opens a session from A to B and runs both until each end is open. The
  /// initiator, and the responder when asked for, come retained.
  bool openBothEnds(Session** initiator, Session** responder = nullptr) {
    Session* opened = openFromAToB();
    opened->retain();
    *initiator = opened;
    if (!pump([&] {
          Session* far = onlySession(*b);
          return opened->state() == kSessionOpen && far && far->state() == kSessionOpen;
        })) {
      return false;
    }
    if (responder) {
      *responder = onlySession(*b);
      (*responder)->retain();
    }
    return true;
  }

  /// The raw socket's address.
  NetAddress rawNetAddress() const {
    NetAddress out;
    out.setFromSockaddr(reinterpret_cast<const sockaddr*>(&rawAddress));
    return out;
  }

  /// A session from A whose one candidate is the raw socket, which stays
  /// silent unless the test answers.
  Session* openTowardsRaw() {
    Session* session = a->manager->createSession();
    EXPECT_TRUE(session->openAsInitiator(nullptr));
    EXPECT_TRUE(session->addCandidateAddress(rawNetAddress(), 0));
    return session;
  }

  /// A send flow from A, priority 2, announcing an in-order stream `streamId`,
  /// bound to `session`.
  SendFlow* boundFlow(Session* session, uint32_t bufferCapacity, uint64_t streamId) {
    auto* flow = new SendFlow(a->manager, &a->sink, ByteSpan{}, bufferCapacity, 2);
    FlowMetadata stream(kReceiveInOrder, streamId);
    uint8_t* signature = nullptr;
    uint32_t signatureLength = 0;
    EXPECT_TRUE(a->codec->encode(&stream, &signature, &signatureLength));
    EXPECT_TRUE(flow->addOption(kOptionFlowMetadata, signature, signatureLength));
    baseFree(signature);
    EXPECT_TRUE(flow->bindSession(session));
    return flow;
  }

  Session* onlySession(Endpoint& endpoint) {
    for (uint32_t id = 1; id < 64; ++id) {
      if (Session* s = endpoint.manager->sessionById(id)) return s;
    }
    return nullptr;
  }

  /// A startup datagram (session ID `farId`) under the default key holding
  /// one chunk, sent to B from the raw socket.
  void sendStartupChunk(uint8_t type, const std::vector<uint8_t>& payload, uint32_t farId = 0, bool startup = true,
                        Endpoint* to = nullptr) {
    PacketBuffer packet;
    packet.beginPacket(kStartupChunkArea, startup);
    sendOneChunk(&packet, type, payload, nullptr, farId, to);
  }

  /// Adds the chunk to the begun packet, protects it under `crypto` (the
  /// default key when null) and sends it from the raw socket.
  void sendOneChunk(PacketBuffer* packet, uint8_t type, const std::vector<uint8_t>& payload, SessionCrypto* crypto,
                    uint32_t farId, Endpoint* to = nullptr) {
    ASSERT_TRUE(packet->beginChunk(type));
    ASSERT_TRUE(payload.empty() || packet->appendToChunk(payload.data(), static_cast<uint32_t>(payload.size())));
    uint32_t plainLength = 0;
    uint8_t* plain = packet->closePacket(clock, &plainLength);
    uint32_t bodyLength = 0;
    ASSERT_TRUE(crypto ? crypto->encryptPacket(plain, plainLength, packet->protectedBody(), &bodyLength)
                       : a->adapter->encryptPacket(nullptr, plain, plainLength, packet->protectedBody(), &bodyLength));
    ASSERT_TRUE(packet->sealDatagram(bodyLength, farId));
    sendRaw(packet->datagram(), packet->datagramLength(), to);
  }

  void sendRaw(const uint8_t* bytes, size_t n, Endpoint* to = nullptr) {
    if (!to) to = b.get();
    ASSERT_EQ(sendto(rawFd, bytes, n, 0, reinterpret_cast<sockaddr*>(&to->address), sizeof to->address),
              static_cast<ssize_t>(n));
    ++traffic.sent;
  }

  /// Runs both endpoints until nothing is in flight between them and
  /// nothing is ready, without moving the clock.
  void settle() { pump([] { return false; }, 0); }

  /// Reads the next datagram B sent the raw socket (waiting for it with a
  /// generous deadline) under `crypto` (the default key when null): its
  /// first chunk.
  bool readRaw(uint8_t* type, std::vector<uint8_t>* payload, uint32_t* sessionId = nullptr,
               SessionCrypto* crypto = nullptr) {
    pollfd fd = {rawFd, POLLIN, 0};
    if (poll(&fd, 1, 20000) <= 0) return false;
    uint8_t buffer[9000];
    ssize_t n = recv(rawFd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 4) return false;
    uint32_t id = 0;
    if (!readDatagramSessionId(buffer, static_cast<uint32_t>(n), &id)) return false;
    if (sessionId) *sessionId = id;
    std::vector<uint8_t> plain(static_cast<size_t>(n));
    uint32_t plainLength = 0;
    const bool opened =
        crypto ? crypto->decryptPacket(buffer + 4, static_cast<uint32_t>(n) - 4, plain.data(), &plainLength)
               : a->adapter->decryptPacket(nullptr, buffer + 4, static_cast<uint32_t>(n) - 4, plain.data(),
                                           &plainLength);
    if (!opened) return false;
    PacketHeader header;
    if (!readPacketHeader(plain.data(), plainLength, &header)) return false;
    ChunkReader reader(plain.data() + header.length, plainLength - header.length);
    uint32_t chunkType = 0;
    uint32_t length = 0;
    const uint8_t* chunk = reader.next(&chunkType, &length);
    if (!chunk) return false;
    *type = static_cast<uint8_t>(chunkType);
    payload->assign(chunk, chunk + length);
    return true;
  }

  /// Datagrams that reached the raw socket.
  int drainRaw() {
    int count = 0;
    uint8_t buffer[9000];
    while (recv(rawFd, buffer, sizeof buffer, MSG_DONTWAIT) >= 0) ++count;
    return count;
  }

  /// Moves the clock until B's seconds counter reads `second`.
  void runToSecond(uint64_t second) {
    ASSERT_TRUE(pump([&] { return b->manager->secondsCounter() >= second; }, 1000 * (second + 2)));
    ASSERT_EQ(b->manager->secondsCounter(), second);
  }

  uint32_t clock = 100000;
  Traffic traffic;
  std::unique_ptr<Endpoint> a;
  std::unique_ptr<Endpoint> b;
  int rawFd = -1;
  sockaddr_in rawAddress{};
};

std::vector<uint8_t> field(const std::vector<uint8_t>& bytes) {
  uint8_t prefix[10];
  int n = encodeVlu(bytes.size(), prefix);
  std::vector<uint8_t> out(prefix, prefix + n);
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(SessionPair, HandshakeKeysPingAndClose) {
  Session* initiator = nullptr;
  Session* responder = nullptr;
  ASSERT_TRUE(openBothEnds(&initiator, &responder));

  // Each end knows the other by its peer ID and its address.
  EXPECT_TRUE(initiator->isInitiator());
  EXPECT_FALSE(responder->isInitiator());
  EXPECT_EQ(initiator->farSessionId(), responder->localSessionId());
  EXPECT_EQ(responder->farSessionId(), initiator->localSessionId());
  NetAddress aAddress = a->netAddress();
  NetAddress bAddress = b->netAddress();
  EXPECT_TRUE(initiator->peerAddress().equals(&bAddress));
  EXPECT_TRUE(responder->peerAddress().equals(&aAddress));
  HeldBuffer aId = a->discriminator();
  HeldBuffer bId = b->discriminator();
  EXPECT_TRUE(initiator->discriminator().equals(bId.get()));
  EXPECT_TRUE(responder->discriminator().equals(aId.get()));
  EXPECT_EQ(a->manager->sessionForPeerId(*bId), initiator);
  EXPECT_EQ(b->manager->sessionForPeerId(*aId), responder);

  // Equal keys: the nonce digests agree crosswise, and what one end protects
  // the other opens.
  SessionCrypto* ca = initiator->ownCrypto();
  SessionCrypto* cb = responder->ownCrypto();
  ASSERT_TRUE(ca && cb && ca->isKeyed() && cb->isKeyed());
  EXPECT_EQ(std::memcmp(ca->nearNonceDigest(), cb->farNonceDigest(), 32), 0);
  EXPECT_EQ(std::memcmp(ca->farNonceDigest(), cb->nearNonceDigest(), 32), 0);
  for (int direction = 0; direction < 2; ++direction) {
    SessionCrypto* from = direction ? cb : ca;
    SessionCrypto* to = direction ? ca : cb;
    std::vector<uint8_t> plain(100 + SessionCrypto::kPlainSlack);
    for (size_t i = 0; i < 100; ++i) plain[i] = static_cast<uint8_t>(i * 7 + direction);
    std::vector<uint8_t> cipher(100 + SessionCrypto::kOutputSlack);
    uint32_t cipherLength = 0;
    ASSERT_TRUE(from->encryptPacket(plain.data(), 100, cipher.data(), &cipherLength));
    std::vector<uint8_t> back(cipherLength);
    uint32_t backLength = 0;
    ASSERT_TRUE(to->decryptPacket(cipher.data(), cipherLength, back.data(), &backLength));
    ASSERT_GE(backLength, 100u);
    EXPECT_EQ(std::memcmp(back.data(), plain.data(), 100), 0);
    // Not under the default key.
    EXPECT_FALSE(a->manager->defaultCrypto()->decryptPacket(cipher.data(), cipherLength, back.data(), &backLength));
  }

  // A ping goes out under the session keys and its reply comes back.
  ASSERT_TRUE(initiator->sendKeepalive());
  EXPECT_TRUE(initiator->hasFlag(kSessionKeepaliveOutstanding));
  ASSERT_TRUE(pump([&] { return initiator->pingRepliesReceived() == 1; }, 0));
  EXPECT_EQ(responder->pingsAnswered(), 1u);
  // The reply echoed the ping's timestamp at once: a first sample of 0 ticks.
  EXPECT_EQ(initiator->smoothedRtt(), 1u);
  EXPECT_EQ(initiator->rttVariance(), 0u);
  EXPECT_EQ(initiator->rto(), 202u);
  EXPECT_EQ(initiator->effectiveRto(), 250u);
  EXPECT_FALSE(initiator->hasFlag(kSessionKeepaliveOutstanding));
  EXPECT_FALSE(initiator->hasFlag(kSessionAwaitingAck));

  // Orderly close: request, acknowledgement, the responder's linger.
  initiator->close(kCloseOrderly);
  EXPECT_EQ(initiator->state(), kSessionNearClose);
  ASSERT_TRUE(pump([&] { return initiator->state() == kSessionClosed; }, 0));
  EXPECT_EQ(responder->state(), kSessionFarCloseLinger);
  EXPECT_EQ(a->manager->sessionCount(), 0);
  ASSERT_TRUE(pump([&] { return responder->state() == kSessionClosed; }, 19000));
  EXPECT_EQ(b->manager->sessionCount(), 0);
  EXPECT_EQ(a->manager->sessionForPeerId(*bId), nullptr);
  EXPECT_EQ(b->manager->sessionForPeerId(*aId), nullptr);

  a->manager->close(kCloseAbort);
  b->manager->close(kCloseAbort);
  ASSERT_TRUE(pump([&] { return a->stopped && b->stopped; }, 0));
  EXPECT_EQ(a->manager->pendingWorkCount(), 0);
  EXPECT_EQ(b->manager->pendingWorkCount(), 0);
  initiator->release();
  responder->release();
}

TEST_F(SessionPair, IHellosRepeatWithGrowingGapsUntilAnswered) {
  // B's socket is closed to A: the IHellos go to the raw socket, which
  // stays silent.
  Session* session = openTowardsRaw();
  EXPECT_FALSE(session->addCandidateAddress(rawNetAddress(), 0));
  std::vector<uint32_t> times;
  uint32_t start = clock;
  uint64_t seen = 0;
  for (int i = 0; i < 2000 && times.size() < 5; ++i) {
    while (a->step()) {
    }
    uint8_t buffer[9000];
    while (recv(rawFd, buffer, sizeof buffer, MSG_DONTWAIT) >= 0) times.push_back(clock - start);
    if (a->datagramsSent > seen) {
      seen = a->datagramsSent;
      pollfd fd = {rawFd, POLLIN, 0};
      while (times.size() < seen && poll(&fd, 1, 20000) > 0) {
        while (recv(rawFd, buffer, sizeof buffer, MSG_DONTWAIT) >= 0) times.push_back(clock - start);
      }
      continue;
    }
    clock += std::max<uint32_t>(1, a->manager->pollTimeout(true));
  }
  EXPECT_EQ(times, (std::vector<uint32_t>{0, 1500, 4500, 9000, 15000}));
  // The open time-out ends the attempt.
  clock += 95000;
  a->step();
  EXPECT_EQ(session->state(), kSessionFailed);
  EXPECT_EQ(a->manager->sessionCount(), 0);
  traffic.sent = traffic.received;
}

// A send flow bound to the open session carries messages of one, five and
// eighteen fragments; the peer's flow delivers them whole and in order and
// acknowledges them until nothing is in flight.
TEST_F(SessionPair, FlowMessagesCrossTheSessionAndAreAcknowledged) {
  Session* initiator = nullptr;
  ASSERT_TRUE(openBothEnds(&initiator));
  SendFlow* flow = boundFlow(initiator, 1 << 20, 3);
  ASSERT_FALSE(HasFailure());
  std::vector<std::vector<uint8_t>> sent;
  for (size_t size : {size_t(5), size_t(5000), size_t(20000)}) {
    std::vector<uint8_t> message(size);
    for (size_t i = 0; i < size; ++i) message[i] = static_cast<uint8_t>(i * 13 + size);
    ASSERT_TRUE(flow->write(message.data(), static_cast<uint32_t>(size), nullptr));
    sent.push_back(message);
  }
  ASSERT_TRUE(pump([&] {
    return b->sink.messages.size() == sent.size() && initiator->fragmentsInFlight() == 0 &&
           flow->queuedFragments() == 0;
  }));
  EXPECT_EQ(b->sink.flowsOpened, 1);
  EXPECT_EQ(b->sink.messages, sent);
  EXPECT_EQ(initiator->bytesInFlight(), 0);
  EXPECT_GE(initiator->congestionWindow(), 3072u);
  flow->close();
  flow->release();
  initiator->release();
}

// A flow opened towards a peer ID and an address opens the session itself,
// waits for it, binds it once open and carries its message; a second flow
// to the same peer finds that session at once.
TEST_F(SessionPair, FlowOpenedTowardsAPeerIdOpensAndBindsItsSession) {
  // The discriminator is option 15 around the 32-byte peer ID.
  uint8_t peerId[32];
  HeldBuffer bId = b->discriminator();
  ASSERT_EQ(bId->length(), 34u);
  std::memcpy(peerId, bId->data() + 2, 32);
  NetAddress to = b->netAddress();
  const NetAddress* addresses[] = {&to};
  FlowMetadata stream(kReceiveInOrder, 11);
  SendFlow* flow = a->manager->openFlowToPeer(addresses, 1, 0, peerId, 32, &stream, 1 << 20, 3, nullptr);
  ASSERT_NE(flow, nullptr);
  EXPECT_EQ(a->manager->pendingFlowCount(), 1u);
  EXPECT_FALSE(flow->isWritable());
  ASSERT_TRUE(pump([&] { return flow->isWritable(); }));
  EXPECT_EQ(a->manager->pendingFlowCount(), 0u);
  std::vector<uint8_t> message = {'h', 'e', 'l', 'l', 'o'};
  ASSERT_TRUE(flow->write(message.data(), 5, nullptr));
  ASSERT_TRUE(pump([&] { return b->sink.messages.size() == 1; }));
  EXPECT_EQ(b->sink.messages[0], message);

  SendFlow* second = a->manager->openFlowToPeer(addresses, 1, 0, peerId, 32, &stream, 1 << 20, 3, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->isWritable());
  EXPECT_EQ(a->manager->sessionCount(), 1);
  second->close();
  second->release();
  flow->close();
  flow->release();
}

// A flow towards a peer ID whose only candidate is the address of an open
// session with another peer (a server that would introduce it) waits for a
// session of its own instead of binding that one.
TEST_F(SessionPair, AFlowToAnotherPeerIdDoesNotTakeTheSessionAtItsCandidateAddress) {
  Session* initiator = nullptr;
  ASSERT_TRUE(openBothEnds(&initiator));
  uint8_t nobody[32];
  for (int i = 0; i < 32; ++i) nobody[i] = static_cast<uint8_t>(0x40 + i);
  NetAddress to = b->netAddress();
  const NetAddress* addresses[] = {&to};
  FlowMetadata stream(kReceiveInOrder, 4);
  SendFlow* flow = a->manager->openFlowToPeer(addresses, 1, 0, nobody, 32, &stream, 1 << 20, 3, nullptr);
  ASSERT_NE(flow, nullptr);
  EXPECT_EQ(flow->session(), nullptr);
  EXPECT_EQ(a->manager->pendingFlowCount(), 1u);
  EXPECT_FALSE(flow->isWritable());
  flow->close();
  flow->release();
  initiator->release();
}

// A sink that closes the session while it hears a message: the flow that
// carried it is let go by the session, and its acknowledgement is not
// weighed on what is gone.
TEST_F(SessionPair, ASinkClosingTheSessionOnAMessageLeavesNothingDangling) {
  Session* initiator = nullptr;
  Session* responder = nullptr;
  ASSERT_TRUE(openBothEnds(&initiator, &responder));
  b->sink.afterMessage = [&] { responder->close(kCloseOrderly); };
  SendFlow* flow = boundFlow(initiator, 1 << 20, 3);
  ASSERT_FALSE(HasFailure());
  const uint8_t message[] = {'b', 'y', 'e'};
  ASSERT_TRUE(flow->write(message, sizeof message, nullptr));
  ASSERT_TRUE(pump([&] { return b->sink.messages.size() == 1 && responder->state() != kSessionOpen; }));
  b->sink.afterMessage = nullptr;
  EXPECT_EQ(responder->recvFlowById(1), nullptr);
  ASSERT_TRUE(pump([&] { return initiator->state() != kSessionOpen; }));
  flow->close();
  flow->release();
  responder->release();
  initiator->release();
}

// The same over a path that loses every n-th datagram each way: lost
// fragments come back through negative counts or the retransmission
// time-out, and every message still arrives once, whole and in order.
class LossyPath : public SessionPair, public ::testing::WithParamInterface<int> {};

TEST_P(LossyPath, EveryMessageArrivesOnceInOrder) {
  Session* initiator = nullptr;
  ASSERT_TRUE(openBothEnds(&initiator));
  int n = GetParam();
  uint64_t fromA = 0;
  uint64_t fromB = 0;
  a->dropOutgoing = [&](const uint8_t*, uint32_t) { return ++fromA % n == 0; };
  b->dropOutgoing = [&](const uint8_t*, uint32_t) { return ++fromB % (n + 1) == 0; };
  SendFlow* flow = boundFlow(initiator, 1 << 22, 7);
  ASSERT_FALSE(HasFailure());
  std::vector<std::vector<uint8_t>> sent;
  for (int m = 0; m < 40; ++m) {
    std::vector<uint8_t> message(static_cast<size_t>(100 + m * 397));
    for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i * 7 + m);
    ASSERT_TRUE(flow->write(message.data(), static_cast<uint32_t>(message.size()), nullptr));
    sent.push_back(message);
  }
  ASSERT_TRUE(pump([&] {
    return b->sink.messages.size() >= sent.size() && initiator->fragmentsInFlight() == 0 &&
           flow->queuedFragments() == 0;
  }));
  EXPECT_EQ(b->sink.messages, sent);
  EXPECT_GT(fromA, 40u);
  EXPECT_EQ(initiator->state(), kSessionOpen);
  a->dropOutgoing = nullptr;
  b->dropOutgoing = nullptr;
  flow->close();
  flow->release();
  initiator->release();
}

INSTANTIATE_TEST_SUITE_P(EveryNth, LossyPath, ::testing::Values(3, 5, 11));

// The window after a loss, after a time-out, and the time-out's back-off.
TEST_F(SessionPair, WindowAndRetransmissionBackOff) {
  Session* initiator = openFromAToB();
  initiator->retain();
  ASSERT_TRUE(pump([&] { return initiator->state() == kSessionOpen; }));
  struct Row {
    int32_t inFlight;
    uint64_t window;
  };
  for (Row row : {Row{100000, 87500}, Row{60000, 30000}, Row{4000, 3072}}) {
    initiator->updateCongestionWindow(row.inFlight, true);
    EXPECT_EQ(initiator->congestionWindow(), row.window) << row.inFlight;
    EXPECT_EQ(initiator->slowStartThreshold(), row.window) << row.inFlight;
  }
  ASSERT_EQ(initiator->effectiveRto(), 3000u);
  std::vector<uint32_t> backOff;
  for (int i = 0; i < 5; ++i) {
    initiator->onRetransmitTimeout();
    backOff.push_back(initiator->effectiveRto());
  }
  EXPECT_EQ(backOff, (std::vector<uint32_t>{4243, 6000, 8485, 10000, 10000}));
  // Nothing in flight: the window goes back to 3072, the threshold keeps
  // the larger of its value and three quarters of the window.
  EXPECT_EQ(initiator->congestionWindow(), 3072u);
  EXPECT_EQ(initiator->slowStartThreshold(), 3072u);
  initiator->release();
}

// A packet under the session's keys from a new address gets an address
// check (at most one per second of the counter); the signed reply from that
// address moves the session there.
TEST_F(SessionPair, AddressCheckMovesTheSessionToAProvenAddress) {
  Session* initiator = nullptr;
  Session* responder = nullptr;
  ASSERT_TRUE(openBothEnds(&initiator, &responder));
  runToSecond(b->manager->secondsCounter() + 1);
  // A's packets, as if A had moved to the raw socket's address.
  auto sendAsA = [&](uint8_t type, const std::vector<uint8_t>& payload) {
    PacketBuffer packet;
    packet.beginPacket(kSessionChunkArea, false);
    packet.setPacketFlags(kSessionPacketFlags | kModeInitiator);
    sendOneChunk(&packet, type, payload, initiator->ownCrypto(), initiator->farSessionId());
  };
  uint64_t pingsBefore = responder->pingsAnswered();
  sendAsA(kChunkPing, {1, 2, 3});
  sendAsA(kChunkPing, {4, 5, 6});
  settle();
  EXPECT_EQ(responder->pingsAnswered(), pingsBefore + 2);
  // One check for the second, sent to the new address under the session's
  // keys; the replies to the pings went to the old one.
  uint8_t type = 0;
  std::vector<uint8_t> message;
  ASSERT_TRUE(readRaw(&type, &message, nullptr, initiator->ownCrypto()));
  EXPECT_EQ(drainRaw(), 0);
  EXPECT_EQ(type, kChunkPing);
  uint64_t seconds = 0;
  const uint8_t* digest = nullptr;
  ASSERT_TRUE(parseAddressCheckMessage(message.data(), static_cast<uint32_t>(message.size()), &seconds, &digest));
  EXPECT_EQ(seconds, b->manager->secondsCounter());
  NetAddress rawNet = rawNetAddress();
  EXPECT_FALSE(responder->peerAddress().equals(&rawNet));
  // A forged digest is ignored; the true one moves the session.
  std::vector<uint8_t> forged = message;
  forged.back() ^= 1;
  sendAsA(kChunkPingReply, forged);
  settle();
  EXPECT_FALSE(responder->peerAddress().equals(&rawNet));
  sendAsA(kChunkPingReply, message);
  settle();
  EXPECT_TRUE(responder->peerAddress().equals(&rawNet));
  EXPECT_EQ(b->manager->sessionAtAddress(rawNet), responder);
  NetAddress aNet = a->netAddress();
  EXPECT_EQ(b->manager->sessionAtAddress(aNet), nullptr);
  responder->release();
  initiator->release();
}

// A flow's discriminator from its session's peer names that peer by the
// SHA-256 of the certificate it sent, on either end; a flow without a
// session gives nothing.
TEST_F(SessionPair, DiscriminatorFromAFlowNamesItsSessionPeer) {
  Session* initiator = nullptr;
  Session* responder = nullptr;
  ASSERT_TRUE(openBothEnds(&initiator, &responder));
  SendFlow* toB = boundFlow(initiator, 1 << 16, 3);
  const uint8_t hello[] = {9};
  ASSERT_TRUE(toB->write(hello, sizeof hello, nullptr));
  RecvFlow* atB = nullptr;
  ASSERT_TRUE(pump([&] {
    atB = responder->findRecvFlow(1);
    for (uint64_t id = 1; !atB && id < 8; ++id) atB = responder->findRecvFlow(id);
    return atB != nullptr;
  }));
  auto idOf = [](Endpoint& endpoint) {
    std::vector<uint8_t> option = endpoint.discriminatorBytes();
    return std::vector<uint8_t>(option.begin() + 2, option.end());
  };
  auto* named = new EndpointDiscriminator();
  ASSERT_TRUE(named->fromFlowPeer(toB));
  ASSERT_NE(named->peerId(), nullptr);
  EXPECT_EQ(std::vector<uint8_t>(named->peerId()->data(), named->peerId()->data() + named->peerId()->length()),
            idOf(*b));
  ASSERT_TRUE(named->fromFlowPeer(atB));
  EXPECT_EQ(std::vector<uint8_t>(named->peerId()->data(), named->peerId()->data() + named->peerId()->length()),
            idOf(*a));
  auto* unbound = new SendFlow(a->manager, &a->sink, ByteSpan{}, 1 << 16, 2);
  EXPECT_FALSE(named->fromFlowPeer(unbound));
  EXPECT_EQ(named->peerId(), nullptr);
  EXPECT_FALSE(named->fromFlowPeer(nullptr));
  unbound->release();
  named->release();
  toB->close();
  toB->release();
  responder->release();
  initiator->release();
}

// The session's move to a proven address is told to each of its open flows
// once, a send flow and a receive flow alike, with their contexts; a flow
// that has closed hears nothing.
TEST_F(SessionPair, AddressChangeIsToldToEveryOpenFlowOfTheSession) {
  Session* initiator = nullptr;
  Session* responder = nullptr;
  ASSERT_TRUE(openBothEnds(&initiator, &responder));
  // A flow from A that B receives, and two from B on the same session.
  SendFlow* toB = boundFlow(initiator, 1 << 16, 7);
  const uint8_t hello[] = {1, 2, 3};
  ASSERT_TRUE(toB->write(hello, sizeof hello, nullptr));
  ASSERT_TRUE(pump([&] { return b->sink.messages.size() == 1; }));
  int contexts[2] = {};
  auto* fromB = new SendFlow(b->manager, &b->sink, ByteSpan{}, 1 << 16, 2);
  fromB->setUserContext(&contexts[0]);
  ASSERT_TRUE(fromB->bindSession(responder));
  auto* closed = new SendFlow(b->manager, &b->sink, ByteSpan{}, 1 << 16, 2);
  closed->setUserContext(&contexts[1]);
  ASSERT_TRUE(closed->bindSession(responder));
  closed->close();
  settle();
  runToSecond(b->manager->secondsCounter() + 1);
  auto sendAsA = [&](uint8_t type, const std::vector<uint8_t>& payload) {
    PacketBuffer packet;
    packet.beginPacket(kSessionChunkArea, false);
    packet.setPacketFlags(kSessionPacketFlags | kModeInitiator);
    sendOneChunk(&packet, type, payload, initiator->ownCrypto(), initiator->farSessionId());
  };
  sendAsA(kChunkPing, {1, 2, 3});
  settle();
  uint8_t type = 0;
  std::vector<uint8_t> message;
  ASSERT_TRUE(readRaw(&type, &message, nullptr, initiator->ownCrypto()));
  EXPECT_TRUE(b->sink.recvMoved.empty());
  EXPECT_TRUE(b->sink.sendMoved.empty());
  sendAsA(kChunkPingReply, message);
  settle();
  NetAddress rawNet = rawNetAddress();
  ASSERT_TRUE(responder->peerAddress().equals(&rawNet));
  ASSERT_EQ(b->sink.recvMoved.size(), 1u);
  EXPECT_NE(b->sink.recvMoved[0].first, nullptr);
  ASSERT_EQ(b->sink.sendMoved.size(), 1u);
  EXPECT_EQ(b->sink.sendMoved[0].first, fromB);
  EXPECT_EQ(b->sink.sendMoved[0].second, &contexts[0]);
  // A's side did not move: it hears nothing.
  EXPECT_TRUE(a->sink.sendMoved.empty());
  EXPECT_TRUE(a->sink.recvMoved.empty());
  closed->release();
  fromB->close();
  fromB->release();
  toB->close();
  toB->release();
  responder->release();
  initiator->release();
}

// Datagrams under keys the keying initiator does not have yet are kept (the
// newest 12) and read again once the session is open.
TEST_F(SessionPair, UndecryptableDatagramsWhileKeyingAreKeptUpToTwelve) {
  Session* initiator = openFromAToB();
  initiator->retain();
  ASSERT_TRUE(pump([&] { return initiator->state() == kSessionKeying; }, 0));
  std::vector<uint8_t> junk(36);
  for (int i = 0; i < 13; ++i) {
    for (size_t j = 0; j < junk.size(); ++j) junk[j] = static_cast<uint8_t>(j * 31 + i * 7 + 1);
    scrambleSessionId(junk.data(), static_cast<uint32_t>(junk.size()), initiator->localSessionId());
    sendRaw(junk.data(), junk.size(), a.get());
  }
  // Only A reads until the junk is in; B holds the IIKeying meanwhile.
  pollfd fd = {a->fd, POLLIN, 0};
  for (int i = 0; i < 100 && initiator->keptUndecryptable() < 12; ++i) {
    if (poll(&fd, 1, 20000) <= 0) break;
    a->step();
  }
  for (int i = 0; i < 100 && traffic.received < traffic.sent; ++i) {
    if (poll(&fd, 1, 0) <= 0) break;
    a->step();
  }
  EXPECT_EQ(initiator->state(), kSessionKeying);
  EXPECT_EQ(initiator->keptUndecryptable(), 12u);
  ASSERT_TRUE(pump([&] { return initiator->state() == kSessionOpen; }));
  EXPECT_EQ(initiator->keptUndecryptable(), 0u);
  initiator->release();
}

// A session nobody uses stays open for the release delay, then closes in
// order: the close request is acknowledged and both ends leave their tables.
TEST_F(SessionPair, AnUnusedSessionClosesAfterTheReleaseDelay) {
  Session* initiator = nullptr;
  Session* responder = nullptr;
  ASSERT_TRUE(openBothEnds(&initiator, &responder));
  uint32_t opened = clock;
  ASSERT_TRUE(pump([&] { return initiator->state() != kSessionOpen || responder->state() != kSessionOpen; }));
  EXPECT_GE(clock - opened, 300000u);
  EXPECT_LE(clock - opened, 305000u);
  ASSERT_TRUE(pump([&] { return a->manager->sessionCount() == 0 && b->manager->sessionCount() == 0; }, 100000));
  EXPECT_EQ(initiator->state(), kSessionClosed);
  EXPECT_EQ(responder->state(), kSessionClosed);
  responder->release();
  initiator->release();
}

// A keepalive nobody answers is sent again with the back-off; once the peer
// has been silent for the peer-silence time-out the session closes in order.
TEST_F(SessionPair, ASilentPeerClosesTheSessionAfterThePeerSilenceTimeout) {
  Session* initiator = nullptr;
  ASSERT_TRUE(openBothEnds(&initiator));
  uint64_t pings = 0;
  b->dropOutgoing = [&](const uint8_t*, uint32_t) { return true; };
  a->dropOutgoing = [&](const uint8_t*, uint32_t) {
    ++pings;
    return true;
  };
  uint32_t start = clock;
  ASSERT_TRUE(initiator->sendKeepalive());
  ASSERT_TRUE(pump([&] { return initiator->state() != kSessionOpen; }, 200000));
  EXPECT_EQ(initiator->state(), kSessionNearClose);
  EXPECT_GE(clock - start, initiator->peerSilenceTimeout());
  EXPECT_LE(clock - start, initiator->peerSilenceTimeout() + 10000);
  // 3 s, then 4.2, 6, 8.5 and 10 s apart: more than ten pings went out.
  EXPECT_GT(pings, 10u);
  initiator->release();
}

// A Redirect answering our IHello adds its addresses as candidates (its
// sender when the list is empty), never more than 24 in all; one with a
// tag nobody sent reaches the sink only.
TEST_F(SessionPair, RedirectAddsCandidatesUpToTwentyFour) {
  Session* session = openTowardsRaw();
  while (a->step()) {
  }
  uint8_t buffer[9000];
  pollfd fd = {rawFd, POLLIN, 0};
  ASSERT_GT(poll(&fd, 1, 20000), 0);
  ASSERT_GT(recv(rawFd, buffer, sizeof buffer, MSG_DONTWAIT), 0);
  const ByteBuffer& tag = session->tag();
  std::vector<uint8_t> tagField = field(std::vector<uint8_t>(tag.data(), tag.data() + tag.length()));
  // The IHellos to the new candidates stay here.
  a->dropOutgoing = [](const uint8_t*, uint32_t) { return true; };

  // An empty list: the sender, already a candidate, stays one.
  sendStartupChunk(kChunkRedirect, tagField, 0, true, a.get());
  ASSERT_TRUE(pump([&] { return traffic.sent == traffic.received; }, 0));
  EXPECT_EQ(session->candidateCount(), 1u);
  // Thirty IPv4 entries (flags, address, port): cut at 24 candidates.
  std::vector<uint8_t> list = tagField;
  for (uint8_t i = 0; i < 30; ++i) {
    std::vector<uint8_t> entry = {0x01, 127, 0, 0, static_cast<uint8_t>(i + 2), 0x13, 0x88};
    list.insert(list.end(), entry.begin(), entry.end());
  }
  sendStartupChunk(kChunkRedirect, list, 0, true, a.get());
  ASSERT_TRUE(pump([&] { return traffic.sent == traffic.received; }, 0));
  EXPECT_EQ(session->candidateCount(), 24u);
  EXPECT_EQ(a->sink.unmatchedHellos, 0);
  std::vector<uint8_t> other = field(std::vector<uint8_t>(16, 0x77));
  sendStartupChunk(kChunkRedirect, other, 0, true, a.get());
  ASSERT_TRUE(pump([&] { return traffic.sent == traffic.received; }, 0));
  EXPECT_EQ(a->sink.unmatchedHellos, 1);
  EXPECT_EQ(session->state(), kSessionOpening);
  session->close(kCloseAbort);
  EXPECT_EQ(session->state(), kSessionFailed);
}

TEST_F(SessionPair, HostileHandshakeDatagramsAreDropped) {
  // Short datagrams, an unknown session ID, bytes that do not decrypt.
  const uint8_t junk[] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  for (size_t n : {size_t(0), size_t(1), size_t(3), size_t(4), size_t(11), size_t(20)}) sendRaw(junk, n);
  sendStartupChunk(kChunkPing, {}, 77, false);
  // Chunks that must come in a startup packet of mode 3, in a mode-1 one.
  std::vector<uint8_t> disc = b->discriminatorBytes();
  std::vector<uint8_t> tag(16, 0x5a);
  sendStartupChunk(kChunkIHello, concat({field(disc), tag}), 0, false);
  // Truncated IHello: the tag's field runs past the end.
  sendStartupChunk(kChunkIHello, concat({{static_cast<uint8_t>(disc.size() + 4)}, disc}));
  // An IHello meant for another endpoint reaches the sink only.
  std::vector<uint8_t> other = a->discriminatorBytes();
  sendStartupChunk(kChunkIHello, concat({field(other), tag}));
  // An RHello and a Redirect whose tag no session sent.
  sendStartupChunk(kChunkRHello, concat({field(tag), field(std::vector<uint8_t>(64, 1)), {0x02, 0x1d, 0x02}}));
  sendStartupChunk(kChunkRedirect, concat({field(tag)}));
  // RIKeying and Cookie Change where no session is keying.
  sendStartupChunk(kChunkRIKeying, {1, 0, 0, 0, 2, 0xaa, 0xbb, 0x58}, 0);
  sendStartupChunk(kChunkRIKeying, {1, 0, 0, 0, 2, 0xaa, 0xbb, 0x58}, 2);
  sendStartupChunk(kChunkRHelloCookieChange, concat({field(std::vector<uint8_t>(64, 1)), std::vector<uint8_t>(64, 2)}),
                   0);
  // IIKeying: a cookie that is not ours, ours with the period forged, and
  // truncated.
  std::vector<uint8_t> certificate = a->certificate();
  std::vector<uint8_t> component = {0x03, 0x1a, 0x00, 0x00};
  std::vector<uint8_t> badCookie(64, 0x33);
  std::vector<uint8_t> iikeying =
      concat({{5, 0, 0, 0}, field(badCookie), field(certificate), field(component), {0x58}});
  sendStartupChunk(kChunkIIKeying, iikeying);
  std::vector<uint8_t> truncated(iikeying.begin(), iikeying.begin() + 40);
  sendStartupChunk(kChunkIIKeying, truncated);
  std::vector<uint8_t> zeroId = iikeying;
  std::memset(zeroId.data(), 0, 4);
  sendStartupChunk(kChunkIIKeying, zeroId);
  settle();

  EXPECT_EQ(drainRaw(), 0);
  EXPECT_EQ(traffic.toRaw, 0u);
  EXPECT_EQ(b->datagramsSent, 0u);
  EXPECT_EQ(b->manager->sessionCount(), 0);
  EXPECT_EQ(b->manager->pendingWorkCount(), 0);
  EXPECT_TRUE(b->manager->startupSession()->isIdle());
  EXPECT_EQ(b->sink.foreignHellos, 1);
  EXPECT_EQ(b->sink.unmatchedHellos, 2);

  // The same endpoint answers a well-formed IHello with one RHello.
  sendStartupChunk(kChunkIHello, concat({field(disc), tag}));
  settle();
  uint8_t type = 0;
  std::vector<uint8_t> payload;
  ASSERT_TRUE(readRaw(&type, &payload));
  EXPECT_EQ(type, kChunkRHello);
  EXPECT_EQ(drainRaw(), 0);
}

// The responder keeps no state before the IIKeying: its cookie, made in one
// 75-second period, is good in that period and the next; after that the
// IIKeying is answered with a Cookie Change carrying the old cookie and a
// new one. The same IIKeying repeated after the session opened gets the same
// RIKeying and no second session.
struct CookieRow {
  uint64_t keyingSecond;
  bool accepted;
};

class CookieAge : public SessionPair, public ::testing::WithParamInterface<CookieRow> {};

TEST_P(CookieAge, IIKeyingWithTheCookieOfSecond149) {
  std::vector<uint8_t> disc = b->discriminatorBytes();
  std::vector<uint8_t> tag(16, 0x21);
  runToSecond(149);
  sendStartupChunk(kChunkIHello, concat({field(disc), tag}));
  settle();
  uint8_t type = 0;
  std::vector<uint8_t> rhello;
  ASSERT_TRUE(readRaw(&type, &rhello));
  ASSERT_EQ(type, kChunkRHello);
  RHelloChunk hello;
  ASSERT_TRUE(parseRHello(rhello.data(), static_cast<uint32_t>(rhello.size()), &hello));
  std::vector<uint8_t> cookie(hello.cookie.data, hello.cookie.data + hello.cookie.length);
  ASSERT_EQ(cookie.size(), 64u);

  // A real initiator component for B's certificate, from A's adapter.
  PeerCertificate* bCert = a->adapter->parseCertificate(hello.certificate.data, hello.certificate.length);
  ASSERT_NE(bCert, nullptr);
  uint8_t* component = nullptr;
  uint32_t componentLength = 0;
  SessionCrypto* crypto = a->adapter->beginInitiatorKeying(bCert, &component, &componentLength);
  ASSERT_NE(crypto, nullptr);
  std::vector<uint8_t> keyComponent(component, component + componentLength);
  baseFree(component);
  a->adapter->releaseSessionCrypto(crypto);
  a->adapter->releaseCertificate(bCert);
  std::vector<uint8_t> certificate = a->certificate();
  std::vector<uint8_t> iikeying = concat({{9, 0, 0, 0}, field(cookie), field(certificate), field(keyComponent), {0x58}});

  runToSecond(GetParam().keyingSecond);
  sendStartupChunk(kChunkIIKeying, iikeying);
  settle();
  std::vector<uint8_t> answer;
  uint32_t sessionId = 0;
  ASSERT_TRUE(readRaw(&type, &answer, &sessionId));
  EXPECT_EQ(sessionId, 9u);
  if (!GetParam().accepted) {
    EXPECT_EQ(type, kChunkRHelloCookieChange);
    CookieChangeChunk change;
    ASSERT_TRUE(parseCookieChange(answer.data(), static_cast<uint32_t>(answer.size()), &change));
    EXPECT_EQ(std::vector<uint8_t>(change.oldCookie.data, change.oldCookie.data + change.oldCookie.length), cookie);
    EXPECT_EQ(change.newCookie.length, 64u);
    EXPECT_NE(std::memcmp(change.newCookie.data, cookie.data(), 32), 0);
    EXPECT_EQ(std::memcmp(change.newCookie.data + 32, cookie.data() + 32, 32), 0);
    EXPECT_EQ(b->manager->sessionCount(), 0);
    return;
  }
  ASSERT_EQ(type, kChunkRIKeying);
  ASSERT_EQ(b->manager->sessionCount(), 1);
  Session* responder = onlySession(*b);
  EXPECT_EQ(responder->state(), kSessionOpen);
  EXPECT_EQ(responder->farSessionId(), 9u);

  sendStartupChunk(kChunkIIKeying, iikeying);
  settle();
  std::vector<uint8_t> again;
  ASSERT_TRUE(readRaw(&type, &again));
  EXPECT_EQ(type, kChunkRIKeying);
  EXPECT_EQ(again, answer);
  EXPECT_EQ(b->manager->sessionCount(), 1);
  EXPECT_EQ(onlySession(*b), responder);
}

INSTANTIATE_TEST_SUITE_P(Periods, CookieAge,
                         ::testing::Values(CookieRow{149, true}, CookieRow{224, true}, CookieRow{225, false}));

TEST_F(SessionPair, SimultaneousOpenLeavesOneSessionEachWay) {
  Session* fromA = openFromAToB();
  fromA->retain();
  Session* fromB = b->manager->createSession();
  HeldBuffer aId = a->discriminator();
  ASSERT_TRUE(fromB->openAsInitiator(aId.get()));
  ASSERT_TRUE(fromB->addCandidateAddress(a->netAddress(), 0));
  fromB->retain();
  auto openCount = [](Endpoint& e) {
    int open = 0;
    for (uint32_t id = 1; id < 64; ++id) {
      Session* s = e.manager->sessionById(id);
      if (s && s->state() == kSessionOpen) ++open;
    }
    return open;
  };
  ASSERT_TRUE(pump([&] {
    return openCount(*a) == 1 && openCount(*b) == 1 && a->manager->sessionCount() == 1 &&
           b->manager->sessionCount() == 1;
  }));
  Session* sa = onlySession(*a);
  Session* sb = onlySession(*b);
  EXPECT_EQ(sa->farSessionId(), sb->localSessionId());
  EXPECT_EQ(sb->farSessionId(), sa->localSessionId());
  // The endpoint whose certificate compares greater answered.
  bool aGreater = a->adapter->compareCertificates(&b->adapter->ownCertificate()) > 0;
  EXPECT_EQ(sa->isInitiator(), !aGreater);
  EXPECT_EQ(sb->isInitiator(), aGreater);
  EXPECT_EQ((aGreater ? fromA : fromB)->state(), kSessionFailed);
  fromA->release();
  fromB->release();
}

/// A queue item that answers flushes from a script.
class ScriptedItem : public SessionBase {
 public:
  ScriptedItem(SessionManager* manager, std::vector<int> results, std::vector<int>* log, int name)
      : SessionBase(manager), results_(std::move(results)), log_(log), name_(name) {}
  int flushPackets(int32_t, uint32_t, int32_t priority) override {
    log_->push_back(name_ * 10 + priority);
    if (results_.empty()) return 0;
    int r = results_.front();
    results_.erase(results_.begin());
    return r;
  }
  SessionCrypto* packetCrypto() override { return nullptr; }
  void onPacket(const NetAddress&, uint32_t, int32_t) override {}

 private:
  std::vector<int> results_;
  std::vector<int>* log_;
  int name_;
};

TEST(SessionManagerTest, InterfacesServeHigherPrioritiesFirstOneDatagramPerTurn) {
  uint32_t clock = 5;
  Traffic traffic;
  Endpoint e("delta.test", &clock, &traffic);
  std::vector<int> log;
  auto* high = new ScriptedItem(e.manager, {2, 1}, &log, 1);
  auto* low = new ScriptedItem(e.manager, {1}, &log, 2);
  int32_t id = e.interfaceId;
  EXPECT_TRUE(e.manager->requestSend(low, 2, id));
  EXPECT_TRUE(e.manager->requestSend(high, 7, id));
  EXPECT_TRUE(e.manager->requestSend(high, 7, id));
  EXPECT_FALSE(e.manager->requestSend(high, 8, id));
  EXPECT_FALSE(e.manager->requestSend(high, 7, id + 5));
  // A datagram from priority 7 ends the turn; priority 2 waits.
  EXPECT_TRUE(e.manager->onInterfaceWritable(id));
  EXPECT_EQ(log, (std::vector<int>{17}));
  // The item was queued once: its second turn empties priority 7 (result
  // 1 stops the pass with priority 2 still waiting), then priority 2 runs.
  EXPECT_TRUE(e.manager->onInterfaceWritable(id));
  EXPECT_FALSE(e.manager->onInterfaceWritable(id));
  EXPECT_EQ(log, (std::vector<int>{17, 17, 22}));
  EXPECT_FALSE(e.manager->onInterfaceWritable(id));
  EXPECT_EQ(log.size(), 3u);
  high->release();
  low->release();
}

TEST(SessionManagerTest, SettingsRestoreTheirDefaults) {
  uint32_t clock = 5;
  Traffic traffic;
  Endpoint e("gamma.test", &clock, &traffic);
  e.manager->setPeerSilenceTimeout(45000);
  e.manager->setKeepaliveInterval(20000);
  EXPECT_EQ(e.manager->sessionTimeouts()[0], 45000u);
  EXPECT_EQ(e.manager->sessionTimeouts()[3], 20000u);
  e.manager->setPeerSilenceTimeout(0);
  e.manager->setKeepaliveInterval(0);
  EXPECT_EQ(e.manager->sessionTimeouts()[0], 120000u);
  EXPECT_EQ(e.manager->sessionTimeouts()[3], 3600000u);
  EXPECT_LE(e.manager->pollTimeout(true), 5000u);
  // A closed manager makes no session and reports its end once.
  e.manager->close(kCloseAbort);
  EXPECT_EQ(e.manager->createSession(), nullptr);
  e.manager->close(kCloseAbort);
  e.step();
  EXPECT_TRUE(e.stopped);
}

}  // namespace
}  // namespace qz::net::rtmfp

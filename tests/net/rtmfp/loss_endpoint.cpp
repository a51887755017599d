// One endpoint of a session through loss_relay.py, as its own process. The
// relay owns the clock: the endpoint runs what is ready, reports itself idle
// on stdout ("idle <datagrams sent> <ms to next timer> <progress>") and then
// does only what stdin tells it: "clock T" moves its clock to T, "deliver N"
// reads the N datagrams the relay has just sent it, "quit" ends it. So one
// seed gives one run, however loaded the machine.
//
//   loss_endpoint receive [MODE]        prints "port P" and "peer HEX"; takes
//                                       the flow in receive mode MODE (0 in
//                                       order, the default; 1 each message as
//                                       soon as it is complete)
//   loss_endpoint send PORT HEX COUNT [LIMIT]
//                                       a flow of COUNT messages to the peer
//                                       behind 127.0.0.1:PORT, each given up
//                                       LIMIT ms after it was first sent when
//                                       LIMIT is given; the ones given up are
//                                       printed at the end

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "net/rtmfp/CryptoAdapter.h"
#include "net/rtmfp/FlowMetadata.h"
#include "net/rtmfp/RecvFlow.h"
#include "net/rtmfp/SendFlow.h"
#include "net/rtmfp/Session.h"
#include "net/rtmfp/SessionManager.h"
#include "net/rtmfp/base/BaseMemory.h"
#include "net/rtmfp/base/NetAddress.h"

#include "ManagerHostTestSupport.h"

using namespace qz::net::rtmfp;

namespace {

uint32_t gClock = 100000;

class LossSink : public FlowEventSink {
 public:
  void onFlowOpened(RecvFlow* flow, void*) override { flow->accept(1 << 22, this, mode); }
  void onFlowMessage(RecvFlow*, void*, const uint8_t* data, uint32_t length, uint64_t sequence,
                     uint32_t fragments) override {
    uint32_t index = 0xffffffffu;
    bool intact = length >= 4;
    if (intact) {
      index = static_cast<uint32_t>(data[0]) << 24 | static_cast<uint32_t>(data[1]) << 16 |
              static_cast<uint32_t>(data[2]) << 8 | data[3];
      for (uint32_t i = 4; i < length; ++i) intact = intact && data[i] == static_cast<uint8_t>(index * 31 + i);
    }
    std::printf("deliver %u %u %u %llu %u %d\n", gClock, index, length, static_cast<unsigned long long>(sequence),
                fragments, intact ? 1 : 0);
    ++delivered;
  }
  uint32_t delivered = 0;
  int32_t mode = kReceiveInOrder;
};

class LossEndpoint : public RtmfpHost {
 public:
  explicit LossEndpoint(const char* name) {
    sockaddr_in address{};
    fd = openLoopbackUdp(&address);
    if (fd < 0) {
      std::fprintf(stderr, "no socket\n");
      std::exit(2);
    }
    int size = 1 << 22;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    port = ntohs(address.sin_port);
    adapter = new CryptoAdapter(KeyMode::Static, name, nullptr);
    codec = new FlowMetadataCodec(false);
    manager = new SessionManager(this, &sink, adapter, codec);
    interfaceId = manager->addInterface(kInterfaceIpv4);
  }
  ~LossEndpoint() override {
    work_.drop();
    manager->release();
    codec->release();
    adapter->release();
    close(fd);
  }

  uint32_t now() override { return gClock; }
  void postSend(int32_t type, RefObject* item, int64_t) override { work_.post(type, item); }
  void wantWritable(uint32_t) override { work_.wantWritable(); }
  bool sendDatagram(const uint8_t* data, uint32_t length, const sockaddr* to, uint32_t toLength, uint32_t) override {
    // A full socket buffer would lose a datagram the relay counts on: wait.
    while (sendto(fd, data, length, 0, to, toLength) != static_cast<ssize_t>(length)) {
      pollfd out = {fd, POLLOUT, 0};
      if (poll(&out, 1, 20000) <= 0) return false;
    }
    ++sent;
    return true;
  }

  /// Runs work, the writable socket and due timers until nothing is ready.
  void settle() {
    while (work_.run(manager, interfaceId)) {
    }
  }

  bool deliver(int count) {
    uint8_t buffer[9000];
    for (int i = 0; i < count; ++i) {
      pollfd in = {fd, POLLIN, 0};
      if (poll(&in, 1, 20000) <= 0) return false;
      sockaddr_storage from{};
      socklen_t fromLength = sizeof from;
      ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (n < 0) return false;
      manager->receiveDatagram(buffer, static_cast<uint32_t>(n), reinterpret_cast<sockaddr*>(&from), interfaceId);
      sample('d');
    }
    return true;
  }

  /// The sender's window and round-trip estimate, printed when they change:
  /// after each datagram received ('d') and each turn of the clock ('t').
  void sample(char cause) {
    auto* session = watch ? static_cast<Session*>(watch->session()) : nullptr;
    if (!session) return;
    if (session->congestionWindow() == lastCwnd_ && session->slowStartThreshold() == lastThreshold_ &&
        session->smoothedRtt() == lastSrtt_ && session->effectiveRto() == lastRto_) {
      return;
    }
    lastCwnd_ = session->congestionWindow();
    lastThreshold_ = session->slowStartThreshold();
    lastSrtt_ = session->smoothedRtt();
    lastRto_ = session->effectiveRto();
    std::printf("sample %c %u %llu %llu %u %u %u %d\n", cause, gClock, static_cast<unsigned long long>(lastCwnd_),
                static_cast<unsigned long long>(lastThreshold_), lastSrtt_, session->rttVariance(), lastRto_,
                session->bytesInFlight());
  }

  int fd = -1;
  uint16_t port = 0;
  LossSink sink;
  CryptoAdapter* adapter = nullptr;
  FlowMetadataCodec* codec = nullptr;
  SessionManager* manager = nullptr;
  int32_t interfaceId = -1;
  uint64_t sent = 0;
  SendFlow* watch = nullptr;

 private:
  uint64_t lastCwnd_ = 0;
  uint64_t lastThreshold_ = 0;
  uint32_t lastSrtt_ = 0;
  uint32_t lastRto_ = 0;
  ManagerWorkQueue work_;
};

bool parseHex(const char* text, uint8_t* out, size_t length) {
  if (std::strlen(text) != length * 2) return false;
  for (size_t i = 0; i < length; ++i) {
    unsigned value = 0;
    if (std::sscanf(text + 2 * i, "%2x", &value) != 1) return false;
    out[i] = static_cast<uint8_t>(value);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  bool sender = (argc == 5 || argc == 6) && std::strcmp(argv[1], "send") == 0;
  bool receiver = (argc == 2 || argc == 3) && std::strcmp(argv[1], "receive") == 0;
  int32_t mode = argc == 3 && receiver ? std::atoi(argv[2]) : kReceiveInOrder;
  if ((!sender && !receiver) || (mode != kReceiveInOrder && mode != kReceiveAsComplete)) {
    std::fprintf(stderr, "usage: loss_endpoint receive [MODE] | send PORT PEERHEX COUNT [LIMIT]\n");
    return 2;
  }
  auto* endpoint = new LossEndpoint(sender ? "sender.test" : "receiver.test");
  endpoint->sink.mode = mode;
  SendFlow* flow = nullptr;
  // Each message's deadline, to tell at the end which were given up.
  std::vector<MessageDeadline*> deadlines;
  auto finish = [&](int status) {
    if (status) std::fprintf(stderr, "loss_endpoint: failed (%d)\n", status);
    for (size_t i = 0; i < deadlines.size(); ++i) {
      if (status == 0 && deadlines[i]->isAbandoned()) std::printf("abandoned %zu\n", i);
      deadlines[i]->release();
    }
    if (flow) {
      flow->close();
      flow->release();
    }
    delete endpoint;
    return status;
  };
  std::printf("port %u\n", endpoint->port);
  uint32_t count = 0;
  uint32_t written = 0;
  int32_t limits[2] = {-2, -2};
  bool limited = false;
  if (sender) {
    uint8_t peerId[32];
    if (!parseHex(argv[3], peerId, sizeof peerId)) return finish(2);
    count = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10));
    if (argc == 6) {
      limits[1] = std::atoi(argv[5]);
      limited = true;
    }
    sockaddr_in relayAddress{};
    relayAddress.sin_family = AF_INET;
    relayAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    relayAddress.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[2])));
    NetAddress relay;
    if (!relay.setFromSockaddr(reinterpret_cast<sockaddr*>(&relayAddress))) return finish(2);
    const NetAddress* addresses[] = {&relay};
    FlowMetadata stream(kReceiveInOrder, 5);
    flow = endpoint->manager->openFlowToPeer(addresses, 1, 0, peerId, 32, &stream, 1 << 22, 3, nullptr);
    if (!flow) return finish(3);
  } else {
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    // The peer-ID discriminator: option 15 around the 32-byte peer ID.
    bool ok = endpoint->adapter->peerIdOf(&endpoint->adapter->ownCertificate(), &bytes, &length) && length == 34;
    if (ok) {
      std::printf("peer ");
      for (uint32_t i = 2; i < length; ++i) std::printf("%02x", bytes[i]);
      std::printf("\n");
    }
    baseFree(bytes);
    if (!ok) return finish(3);
  }

  if (flow) endpoint->watch = flow;
  std::vector<uint8_t> message;
  char line[256];
  while (true) {
    endpoint->settle();
    // The sender writes its messages once its flow is bound, sizes 1 to 4
    // fragments, each filled from its index so the receiver checks it.
    while (flow && flow->isWritable() && written < count) {
      message.resize(200 + (written * 977) % 4000);
      for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(written * 31 + i);
      message[0] = static_cast<uint8_t>(written >> 24);
      message[1] = static_cast<uint8_t>(written >> 16);
      message[2] = static_cast<uint8_t>(written >> 8);
      message[3] = static_cast<uint8_t>(written);
      if (!flow->write(message.data(), static_cast<uint32_t>(message.size()), limited ? limits : nullptr)) {
        return finish(4);
      }
      // The message's fragments share one deadline; its last is the newest.
      auto* newest = static_cast<SendMessage*>(flow->queue().last());
      if (!newest || !newest->deadline()) return finish(4);
      newest->deadline()->retain();
      deadlines.push_back(newest->deadline());
      ++written;
      endpoint->settle();
    }
    endpoint->sample('t');
    uint32_t progress = endpoint->sink.delivered;
    if (flow) {
      auto* session = static_cast<Session*>(flow->session());
      progress = written == count && flow->queuedFragments() == 0 && session && session->fragmentsInFlight() == 0;
    }
    std::printf("idle %llu %u %u\n", static_cast<unsigned long long>(endpoint->sent),
                endpoint->manager->pollTimeout(true), progress);
    if (!std::fgets(line, sizeof line, stdin)) break;
    unsigned value = 0;
    if (std::sscanf(line, "clock %u", &value) == 1) {
      gClock = value;
    } else if (std::sscanf(line, "deliver %u", &value) == 1) {
      if (!endpoint->deliver(static_cast<int>(value))) return finish(5);
    } else {
      break;
    }
  }
  return finish(0);
}

// One flow's throughput between two processes on loopback against a plain
// UDP send and receive loop of the same datagram size. Ours: a session
// manager in each process, the sender writing 1000-byte messages on one
// reliable flow (one fragment each) as fast as it stays writable, the child
// counting and summing what arrives. The plain loop: datagrams of our mean
// datagram size carrying the same payload bytes, at most 64 unacknowledged
// (the receiver acknowledges every 16th; a silent second resends from the
// last acknowledged), so neither side loses to a full socket buffer. Each
// side's child reports its byte count and a sum of the bytes weighed by
// their place in the stream, checked against the sender's; each side runs
// once untimed (its warm-up, checked before anything is timed) and once
// timed, checked again before a time is printed; a difference ends the
// program.
//
//   bench_net_RtmfpFlowThroughputBench [MEGABYTES]
//
// This machine (15 cores shared, load about 17, optimised gcc build, both
// processes on two cores, 2027-01-03): 32 MiB in 1,028-byte datagrams at
// 48 to 82 MiB/s against the plain loop's 107 to 147 MiB/s, 1.8 to 2.2 times
// its time.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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
#include "net/rtmfp/SessionManager.h"
#include "net/rtmfp/base/BaseMemory.h"
#include "net/rtmfp/base/NetAddress.h"

#include "../../tests/net/rtmfp/ManagerHostTestSupport.h"

using namespace qz::net::rtmfp;

namespace {

constexpr uint32_t kMessageBytes = 1000;

uint32_t clockMs() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

double seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

uint8_t payloadByte(uint64_t offset) { return static_cast<uint8_t>(offset * 7 + (offset >> 10)); }
// A byte's share of the checked sum: weighed by its place in the stream, so that bytes out of order show.
uint64_t weighed(uint8_t byte, uint64_t offset) { return uint64_t(byte) * (offset + 1); }

struct Report {
  uint64_t bytes = 0;
  uint64_t sum = 0;
};

int boundUdpSocket(uint16_t* port) {
  sockaddr_in address{};
  int fd = openLoopbackUdp(&address);
  if (fd < 0) {
    std::fprintf(stderr, "no socket\n");
    std::exit(2);
  }
  int size = 1 << 22;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  *port = ntohs(address.sin_port);
  return fd;
}

sockaddr_in loopback(uint16_t port) {
  sockaddr_in out{};
  out.sin_family = AF_INET;
  out.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  out.sin_port = htons(port);
  return out;
}

class CountingSink : public FlowEventSink {
 public:
  void onFlowOpened(RecvFlow* flow, void*) override { flow->accept(1 << 22, this, kReceiveInOrder); }
  void onFlowMessage(RecvFlow*, void*, const uint8_t* data, uint32_t length, uint64_t, uint32_t) override {
    for (uint32_t i = 0; i < length; ++i) report.sum += weighed(data[i], report.bytes + i);
    report.bytes += length;
  }
  Report report;
};

/// A session manager on a real clock and one socket.
class Peer : public RtmfpHost {
 public:
  explicit Peer(const char* name) {
    fd = boundUdpSocket(&port);
    adapter = new CryptoAdapter(KeyMode::Static, name, nullptr);
    codec = new FlowMetadataCodec(false);
    manager = new SessionManager(this, &sink, adapter, codec);
    interfaceId = manager->addInterface(kInterfaceIpv4);
  }
  ~Peer() override {
    work_.drop();
    manager->release();
    codec->release();
    adapter->release();
    close(fd);
  }
  uint32_t now() override { return clockMs(); }
  void postSend(int32_t type, RefObject* item, int64_t) override { work_.post(type, item); }
  void wantWritable(uint32_t) override { work_.wantWritable(); }
  bool sendDatagram(const uint8_t* data, uint32_t length, const sockaddr* to, uint32_t toLength, uint32_t) override {
    while (sendto(fd, data, length, 0, to, toLength) != static_cast<ssize_t>(length)) {
      pollfd out = {fd, POLLOUT, 0};
      if (poll(&out, 1, 1000) <= 0) return false;
    }
    ++datagrams;
    datagramBytes += length;
    return true;
  }

  /// Runs what is ready, then waits for a datagram, the timer or `other`.
  /// Whether `other` became readable.
  bool turn(int other) {
    work_.run(manager, interfaceId);
    if (work_.pending()) return false;
    pollfd fds[2] = {{fd, POLLIN, 0}, {other, POLLIN, 0}};
    int wait = static_cast<int>(manager->pollTimeout(true));
    if (poll(fds, other >= 0 ? 2 : 1, wait) <= 0) return false;
    uint8_t buffer[9000];
    while (true) {
      sockaddr_storage from{};
      socklen_t fromLength = sizeof from;
      ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (n < 0) break;
      manager->receiveDatagram(buffer, static_cast<uint32_t>(n), reinterpret_cast<sockaddr*>(&from), interfaceId);
    }
    return other >= 0 && (fds[1].revents & (POLLIN | POLLHUP));
  }

  int fd = -1;
  uint16_t port = 0;
  CountingSink sink;
  CryptoAdapter* adapter = nullptr;
  FlowMetadataCodec* codec = nullptr;
  SessionManager* manager = nullptr;
  int32_t interfaceId = -1;
  uint64_t datagrams = 0;
  uint64_t datagramBytes = 0;

 private:
  ManagerWorkQueue work_;
};

bool readAll(int fd, void* data, size_t length) {
  auto* p = static_cast<uint8_t*>(data);
  while (length) {
    ssize_t n = read(fd, p, length);
    if (n <= 0) return false;
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

/// Ours: the child receives until `total` bytes have come, reports, and
/// serves acknowledgements until the parent closes its pipe.
void oursReceiver(int toParent, int fromParent, uint64_t total) {
  auto* peer = new Peer("receiver.bench");
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  if (!peer->adapter->peerIdOf(&peer->adapter->ownCertificate(), &bytes, &length) || length != 34) std::_Exit(3);
  if (write(toParent, &peer->port, sizeof peer->port) != sizeof peer->port) std::_Exit(3);
  if (write(toParent, bytes + 2, 32) != 32) std::_Exit(3);
  baseFree(bytes);
  bool reported = false;
  while (true) {
    if (peer->turn(fromParent)) break;
    if (!reported && peer->sink.report.bytes >= total) {
      if (write(toParent, &peer->sink.report, sizeof(Report)) != sizeof(Report)) std::_Exit(3);
      reported = true;
    }
  }
  delete peer;
  std::_Exit(0);
}

/// Seconds from the first message written to the child's report.
double oursSender(uint64_t total, Report* received, double* meanDatagram) {
  int up[2], down[2];
  if (pipe(up) != 0 || pipe(down) != 0) std::exit(2);
  pid_t child = fork();
  if (child == 0) {
    close(up[0]);
    close(down[1]);
    oursReceiver(up[1], down[0], total);
  }
  close(up[1]);
  close(down[0]);
  uint16_t port = 0;
  uint8_t peerId[32];
  if (!readAll(up[0], &port, sizeof port) || !readAll(up[0], peerId, sizeof peerId)) std::exit(2);
  auto* peer = new Peer("sender.bench");
  sockaddr_in to = loopback(port);
  NetAddress address;
  address.setFromSockaddr(reinterpret_cast<sockaddr*>(&to));
  const NetAddress* addresses[] = {&address};
  FlowMetadata stream(kReceiveInOrder, 9);
  SendFlow* flow = peer->manager->openFlowToPeer(addresses, 1, 0, peerId, 32, &stream, 1 << 22, 3, nullptr);
  if (!flow) std::exit(2);
  while (!flow->isWritable()) peer->turn(-1);
  std::vector<uint8_t> message(kMessageBytes);
  uint64_t offset = 0;
  uint64_t firstDatagrams = peer->datagrams;
  uint64_t firstBytes = peer->datagramBytes;
  double start = seconds();
  while (true) {
    while (offset < total && flow->isWritable()) {
      uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kMessageBytes, total - offset));
      for (uint32_t i = 0; i < n; ++i) message[i] = payloadByte(offset + i);
      if (!flow->write(message.data(), n, nullptr)) std::exit(2);
      offset += n;
    }
    if (peer->turn(up[0])) break;
  }
  double elapsed = seconds() - start;
  if (!readAll(up[0], received, sizeof(Report))) std::exit(2);
  *meanDatagram = static_cast<double>(peer->datagramBytes - firstBytes) /
                  static_cast<double>(peer->datagrams - firstDatagrams);
  close(down[1]);
  waitpid(child, nullptr, 0);
  close(up[0]);
  flow->close();
  flow->release();
  delete peer;
  return elapsed;
}

/// The plain loop: 4-byte sequence number and payload in each datagram.
double plainLoop(uint64_t total, uint32_t datagramSize, Report* received) {
  uint32_t payload = datagramSize - 4;
  uint64_t count = (total + payload - 1) / payload;
  int up[2];
  if (pipe(up) != 0) std::exit(2);
  uint16_t receiverPort = 0;
  int receiverFd = boundUdpSocket(&receiverPort);
  pid_t child = fork();
  if (child == 0) {
    close(up[0]);
    Report report;
    uint32_t expected = 0;
    uint8_t buffer[9000];
    while (report.bytes < total) {
      pollfd in = {receiverFd, POLLIN, 0};
      poll(&in, 1, 1000);
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      ssize_t n;
      while ((n = recvfrom(receiverFd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength)) >=
             4) {
        uint32_t sequence;
        std::memcpy(&sequence, buffer, 4);
        if (sequence == expected) {
          for (ssize_t i = 4; i < n; ++i) report.sum += weighed(buffer[i], report.bytes + uint64_t(i - 4));
          report.bytes += static_cast<uint64_t>(n - 4);
          ++expected;
          if (expected % 16 == 0 || report.bytes >= total) {
            sendto(receiverFd, &expected, 4, 0, reinterpret_cast<sockaddr*>(&from), fromLength);
          }
        } else {
          // Out of order after a loss: ask again from the next one expected.
          sendto(receiverFd, &expected, 4, 0, reinterpret_cast<sockaddr*>(&from), fromLength);
        }
      }
    }
    if (write(up[1], &report, sizeof report) != sizeof report) std::_Exit(3);
    std::_Exit(0);
  }
  close(up[1]);
  uint16_t senderPort = 0;
  int fd = boundUdpSocket(&senderPort);
  sockaddr_in to = loopback(receiverPort);
  std::vector<uint8_t> datagram(datagramSize);
  uint32_t next = 0;
  uint32_t acknowledged = 0;
  double start = seconds();
  while (acknowledged < count) {
    while (next < count && next - acknowledged < 64) {
      uint64_t offset = uint64_t(next) * payload;
      uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(payload, total - offset));
      std::memcpy(datagram.data(), &next, 4);
      for (uint32_t i = 0; i < n; ++i) datagram[4 + i] = payloadByte(offset + i);
      if (sendto(fd, datagram.data(), n + 4, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) break;
      ++next;
    }
    pollfd in = {fd, POLLIN, 0};
    if (poll(&in, 1, 1000) <= 0) {
      next = acknowledged;  // resend from the last acknowledged
      continue;
    }
    uint32_t ack = 0;
    while (recv(fd, &ack, 4, 0) == 4) {
      if (ack > acknowledged) acknowledged = ack;
      if (ack < next && ack == acknowledged && next - ack >= 64) next = ack;
    }
  }
  double elapsed = seconds() - start;
  if (!readAll(up[0], received, sizeof(Report))) std::exit(2);
  waitpid(child, nullptr, 0);
  close(up[0]);
  close(fd);
  close(receiverFd);
  return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 32;
  uint64_t total = megabytes << 20;
  Report expected;
  for (uint64_t i = 0; i < total; ++i) expected.sum += weighed(payloadByte(i), i);
  expected.bytes = total;

  Report ours, plain;
  double meanDatagram = 0;
  // Each side once untimed (its warm-up), checked before the timed runs, which are checked again.
  for (int timed = 0; timed < 2; ++timed) {
    ours = plain = Report{};
    double oursSeconds = oursSender(total, &ours, &meanDatagram);
    uint32_t size = static_cast<uint32_t>(meanDatagram + 0.5);
    double plainSeconds = plainLoop(total, size, &plain);
    if (ours.bytes != expected.bytes || ours.sum != expected.sum) {
      std::printf("ours received %llu bytes (sum %llu), %llu were sent (sum %llu)\n",
                  static_cast<unsigned long long>(ours.bytes), static_cast<unsigned long long>(ours.sum),
                  static_cast<unsigned long long>(expected.bytes), static_cast<unsigned long long>(expected.sum));
      return 1;
    }
    if (plain.bytes != expected.bytes || plain.sum != expected.sum) {
      std::printf("the plain loop received %llu bytes (sum %llu), %llu were sent\n",
                  static_cast<unsigned long long>(plain.bytes), static_cast<unsigned long long>(plain.sum),
                  static_cast<unsigned long long>(expected.bytes));
      return 1;
    }
    if (!timed) continue;
    double mb = static_cast<double>(total) / (1 << 20);
    std::printf("%llu MiB, datagrams of %u bytes\n", static_cast<unsigned long long>(megabytes), size);
    std::printf("ours  %.3f s  %.1f MiB/s\n", oursSeconds, mb / oursSeconds);
    std::printf("plain %.3f s  %.1f MiB/s\n", plainSeconds, mb / plainSeconds);
    std::printf("ours / plain %.2f\n", oursSeconds / plainSeconds);
  }
  return 0;
}

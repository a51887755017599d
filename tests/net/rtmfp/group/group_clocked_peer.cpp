// One member of a group in its own process, for group_clock_coordinator.py: a
// session manager on a UDP socket on 127.0.0.1 with one overlay, on a
// clock the coordinator owns. Commands on stdin, one line each:
//   add PORT PEERID   a member reached at 127.0.0.1:PORT
//   run CLOCK N       the clock is CLOCK; wait until N datagrams in all have
//                     arrived, run until nothing is left to do, then print
//                     "idle RECEIVED WAIT PORT:SENT ..." (WAIT: ms to the
//                     next timer; SENT: datagrams sent to that port so far)
//   ring              "ring RINGADDRESS ..." (the connected neighbours) and
//                     "members N"
// It prints "ready PORT PEERID RINGADDRESS" first and ends at end of input.
// Arguments: its host name, then optionally the share of its datagrams to
// lose and the seed of the losses.

#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "GroupTestSupport.h"

namespace {

using namespace qz::net::rtmfp;

std::string hexOf(const uint8_t* bytes, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

std::string hexOf(const Uint256& v) {
  uint8_t bytes[32];
  v.toBytes(bytes);
  return hexOf(bytes, sizeof bytes);
}

bool fromHex(const std::string& text, std::vector<uint8_t>* out) {
  if (text.size() % 2) return false;
  out->clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    if (std::sscanf(text.c_str() + i, "%2x", &value) != 1) return false;
    out->push_back(uint8_t(value));
  }
  return true;
}

/// Counts what it sends by destination port.
class Peer : public grouptest::GroupEndpoint {
 public:
  Peer(const char* name, uint32_t* clock, grouptest::Traffic* traffic) : GroupEndpoint(name, clock, traffic) {}
  bool sendDatagram(const uint8_t* data, uint32_t length, const sockaddr* to, uint32_t toLength,
                    uint32_t kind) override {
    // A lost datagram never leaves, and nobody waits for it.
    if (loss > 0 && std::uniform_real_distribution<double>(0, 1)(lossRandom) < loss) return true;
    bool sent = GroupEndpoint::sendDatagram(data, length, to, toLength, kind);
    if (sent && to->sa_family == AF_INET) ++sentTo[ntohs(reinterpret_cast<const sockaddr_in*>(to)->sin_port)];
    return sent;
  }
  std::map<uint16_t, uint64_t> sentTo;
  double loss = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const char* name = argc > 1 ? argv[1] : "peer.test";
  uint32_t clock = 1000;
  grouptest::Traffic traffic;
  Peer peer(name, &clock, &traffic);
  if (argc > 3) {
    peer.loss = std::atof(argv[2]);
    peer.lossRandom.seed(uint32_t(std::strtoul(argv[3], nullptr, 10)));
  }
  if (peer.fd < 0 || !peer.join("G:0101010c0d0e")) {
    std::printf("fail start\n");
    return 1;
  }
  std::vector<uint8_t> id = peer.peerId();
  std::printf("ready %u %s %s\n", unsigned(ntohs(peer.address.sin_port)), hexOf(id.data(), id.size()).c_str(),
              hexOf(peer.ringAddress()).c_str());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
    char command[16] = {};
    if (std::sscanf(line.c_str(), "%15s", command) != 1) continue;
    if (!std::strcmp(command, "add")) {
      unsigned port = 0;
      char hex[80] = {};
      std::vector<uint8_t> other;
      bool ok = std::sscanf(line.c_str(), "add %u %79s", &port, hex) == 2 && fromHex(hex, &other);
      if (ok) {
        EndpointDiscriminator discriminator;
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(uint16_t(port));
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        NetAddress address;
        address.setFromSockaddr(reinterpret_cast<const sockaddr*>(&where));
        const NetAddress* list[] = {&address};
        ok = discriminator.setPeerId(other.data(), uint32_t(other.size())) &&
             peer.overlay->addMember(&discriminator, list, 1, GroupOverlay::kMemberPlain);
      }
      std::printf(ok ? "ok\n" : "fail add\n");
    } else if (!std::strcmp(command, "run")) {
      unsigned long long at = 0, expected = 0;
      if (std::sscanf(line.c_str(), "run %llu %llu", &at, &expected) != 2) {
        std::printf("fail run\n");
      } else {
        clock = uint32_t(at);
        // The datagrams the others sent to it are on their way: wait for
        // them on the socket, with a generous deadline.
        while (traffic.received < expected) {
          peer.step();
          if (traffic.received >= expected) break;
          pollfd fds{peer.fd, POLLIN, 0};
          if (::poll(&fds, 1, 20000) <= 0) break;
        }
        while (peer.step()) {
        }
        std::printf("idle %llu %u", static_cast<unsigned long long>(traffic.received),
                    peer.manager->pollTimeout(true));
        for (auto& entry : peer.sentTo)
          std::printf(" %u:%llu", unsigned(entry.first), static_cast<unsigned long long>(entry.second));
        std::printf("\n");
      }
    } else if (!std::strcmp(command, "ring")) {
      std::printf("ring");
      const ObjectList& ring = peer.overlay->ring();
      for (int32_t h = ring.next(0); h > 0; h = ring.next(h))
        std::printf(" %s", hexOf(static_cast<GroupNeighbor*>(ring.itemAt(h))->ringAddress()).c_str());
      std::printf("\nmembers %d\n", peer.overlay->memberCount());
    } else {
      std::printf("fail command\n");
    }
    std::fflush(stdout);
  }
  return 0;
}

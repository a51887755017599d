// One member of a group overlay as its own process, for the tests that run
// several: a session manager on a UDP socket on 127.0.0.1 with the host's
// clock, joined to one group. It prints "ready PEERID PORT RING" first, then
// what its overlay tells it, one line each:
//   neighbors N            the number of connected neighbours changed
//   post HEX               a post arrived (its bytes)
//   object INDEX HEX       a wanted object arrived
//   routed HEX             a routed message arrived from a neighbour
// and does what its standard input says, one command a line:
//   member PEERID PORT     a member reached at 127.0.0.1:PORT
//   post HEX | have FIRST LAST | want FIRST LAST
//   route RING HEX         a message to the member nearest that ring address
// It ends at "quit" or when its standard input closes. Objects are answered
// with the bytes "object-INDEX".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "../ManagerHostTestSupport.h"
#include "net/rtmfp/CryptoAdapter.h"
#include "net/rtmfp/EndpointDiscriminator.h"
#include "net/rtmfp/FlowMetadata.h"
#include "net/rtmfp/SessionManager.h"
#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/NetAddress.h"
#include "net/rtmfp/group/GroupOverlay.h"

using namespace qz::net::rtmfp;

namespace {

// Writes two lowercase digits a byte, high half first, so 0x2f gives "2f"; zero bytes give an
// empty string.
std::string hexOf(const uint8_t* bytes, uint32_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint32_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// Always 64 digits, the length that the route command demands of its ring address.
std::string ringHex(const Uint256& v) {
  uint8_t bytes[32];
  v.toBytes(bytes);
  return hexOf(bytes, 32);
}

// The sum is made in 64 bits and then cut to 32, so the clock wraps about every 49.7 days and only
// differences between readings mean anything. 5 s and 250000000 ns give 5250.
uint32_t monotonicMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint32_t(uint64_t(t.tv_sec) * 1000 + uint64_t(t.tv_nsec) / 1000000);
}

class PeerDelegate : public OverlayDelegate {
 public:
  // Prints the bytes, then leaves the return value to the base class, so watching posts does not
  // change how they are handled.
  bool onPostReceived(GroupOverlay* overlay, void* context, const uint8_t* bytes, uint32_t length) override {
    std::printf("post %s\n", hexOf(bytes, length).c_str());
    return OverlayDelegate::onPostReceived(overlay, context, bytes, length);
  }
  // Answers inside the callback, under the request's own id; index 7 is answered with the eight
  // bytes "object-7".
  void onObjectRequested(GroupOverlay* overlay, void*, uint64_t index, int32_t requestId) override {
    std::string object = "object-" + std::to_string(index);
    overlay->writeRequestedObject(requestId, reinterpret_cast<const uint8_t*>(object.data()), uint32_t(object.size()));
  }
  bool onObjectReceived(GroupOverlay*, void*, uint64_t index, const uint8_t* bytes, uint32_t length) override {
    std::printf("object %llu %s\n", static_cast<unsigned long long>(index), hexOf(bytes, length).c_str());
    return true;
  }
  void onRoutedMessage(GroupOverlay*, void*, const Uint256&, bool local, const uint8_t* bytes,
                       uint32_t length) override {
    // Messages flagged local print nothing, so a "routed" line always stands for one that came
    // from elsewhere.
    if (!local) std::printf("routed %s\n", hexOf(bytes, length).c_str());
  }
};

// Holds the socket and the manager's parts, and is itself the host the manager calls back.
// Everything runs on one thread: callbacks queue work, and step() carries it out.
class Peer : public RtmfpHost {
 public:
  explicit Peer(const char* name) {
    // Must not block, because step() reads until recvfrom fails.
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is still zero at bind, so the system picks a free one; getsockname then writes it
    // into address, from which main prints it. This lets several peers run side by side without
    // agreeing on ports.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::exit(2);
    }
    adapter = new CryptoAdapter(KeyMode::Static, name, nullptr);
    codec = new FlowMetadataCodec(true);
    manager = new SessionManager(this, &sink, adapter, codec);
    interfaceId = manager->addInterface(kInterfaceIpv4);
  }
  // The order matters: the overlay goes while its manager still exists, and the manager before the
  // codec and adapter it was given. The second drop takes whatever was queued while the manager
  // was being released. The socket closes last, so that sendDatagram has a valid descriptor until
  // then.
  ~Peer() override {
    if (overlay) {
      overlay->close();
      overlay->release();
    }
    work.drop();
    manager->release();
    work.drop();
    codec->release();
    adapter->release();
    close(fd);
  }

  uint32_t now() override { return monotonicMs(); }
  void postSend(int32_t type, RefObject* item, int64_t) override { work.post(type, item); }
  void wantWritable(uint32_t) override { work.wantWritable(); }
  bool sendDatagram(const uint8_t* data, uint32_t length, const sockaddr* to, uint32_t toLength, uint32_t) override {
    // True only if the system took the whole datagram; a full socket buffer gives -1 and so false.
    return sendto(fd, data, length, 0, to, toLength) == ssize_t(length);
  }

  // Finishes queued work first, then empties the socket. Work is run again after each datagram, so
  // what one datagram causes is done before the next is read. Any receive error ends the loop,
  // normally the one for an empty socket.
  void step() {
    while (work.run(manager, interfaceId)) {
    }
    uint8_t buffer[9000];
    for (;;) {
      sockaddr_storage from{};
      socklen_t fromLength = sizeof from;
      ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (n < 0) break;
      manager->receiveDatagram(buffer, uint32_t(n), reinterpret_cast<sockaddr*>(&from), interfaceId);
      while (work.run(manager, interfaceId)) {
      }
    }
  }

  /// False to end.
  bool command(const std::string& line) {
    // Words missing from the line stay empty strings. A blank line therefore has no verb and ends
    // the process, as "quit" does.
    std::istringstream in(line);
    std::string verb, first, second;
    in >> verb >> first >> second;
    if (verb.empty() || verb == "quit") return false;
    if (verb == "member") {
      EndpointDiscriminator discriminator;
      NetAddress member;
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      to.sin_port = htons(uint16_t(std::atoi(second.c_str())));
      member.setFromSockaddr(reinterpret_cast<sockaddr*>(&to));
      const NetAddress* list[] = {&member};
      // A peer id that does not parse adds no member, and nothing is printed about it.
      if (discriminator.setPeerIdHex(first.c_str()))
        overlay->addMember(&discriminator, list, 1, GroupOverlay::kMemberPlain);
    } else if (verb == "post") {
      ByteBuffer bytes;
      if (bytes.appendHexText(first.c_str())) overlay->post(bytes.data(), bytes.length(), false);
    } else if (verb == "have" || verb == "want") {
      uint64_t low = std::strtoull(first.c_str(), nullptr, 10), high = std::strtoull(second.c_str(), nullptr, 10);
      if (verb == "have") overlay->setHaveObjects(low, high, true);
      else overlay->setWantObjects(low, high, true);
    } else if (verb == "route") {
      ByteBuffer target, bytes;
      // fromBytes gets a bare pointer with no length, so the 32 bytes must be checked before it is
      // called.
      if (target.appendHexText(first.c_str()) && target.length() == 32 && bytes.appendHexText(second.c_str())) {
        Uint256 address, low, high;
        address.fromBytes(target.data());
        low.setZero();
        high.setMax();
        overlay->sendToNearest(address, low, high, bytes.data(), bytes.length(), 0);
      }
    }
    return true;
  }

  int fd = -1;
  sockaddr_in address{};
  FlowEventSink sink;
  // The overlay is given this object's address in main. As a member it outlives the destructor
  // body, where the overlay is closed.
  PeerDelegate delegate;
  CryptoAdapter* adapter = nullptr;
  FlowMetadataCodec* codec = nullptr;
  SessionManager* manager = nullptr;
  GroupOverlay* overlay = nullptr;
  int32_t interfaceId = -1;
  ManagerWorkQueue work;
};

}  // namespace

int main(int argc, char** argv) {
  // Output to a pipe is otherwise held back in blocks, and a test waiting for "ready" would not
  // see it. This has to come before the first output.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Peer peer(argc > 1 ? argv[1] : "peer.test");
  peer.overlay = peer.manager->joinOverlay("G:0101010c0d0e", nullptr, &peer.delegate, nullptr);
  // Exit status 3 means the join failed, 2 that the socket could not be set up. The destructor
  // still runs here and copes with the null overlay.
  if (!peer.overlay) return 3;
  const ByteBuffer* id = peer.adapter->ownDiscriminator().peerId();
  Uint256 ring;
  peer.adapter->ownGroupAddress(&ring);
  std::printf("ready %s %u %s\n", hexOf(id->data(), id->length()).c_str(), unsigned(ntohs(peer.address.sin_port)),
              ringHex(ring).c_str());
  // Input read so far that does not yet end in a newline.
  std::string pending;
  uint32_t neighbors = 0;
  bool running = true;
  while (running) {
    // Also carries out what the commands of the previous round queued, before the loop sleeps
    // again.
    peer.step();
    // Compared once a round, so a count that changes and returns within one step prints nothing.
    // The start value is 0, so no line appears until there is a first neighbour.
    if (peer.overlay->neighborCount() != neighbors) {
      neighbors = peer.overlay->neighborCount();
      std::printf("neighbors %u\n", neighbors);
    }
    pollfd fds[2] = {{peer.fd, POLLIN, 0}, {0, POLLIN, 0}};
    int wait = int(peer.manager->pollTimeout(true));
    // Caps the sleep when the next timer is far off: 5000 becomes 100, while 30 stays 30.
    if (wait > 100) wait = 100;
    if (::poll(fds, 2, wait) < 0) continue;
    // A closed pipe may report only POLLHUP; the read then returns 0 and ends the loop.
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      char buffer[4096];
      ssize_t n = read(0, buffer, sizeof buffer);
      if (n <= 0) break;
      pending.append(buffer, size_t(n));
      size_t end;
      // One read can hold several commands or part of one: "post 0a\nhave 1" runs the post and
      // keeps "have 1" for the next read. Lines after "quit" are not run.
      while (running && (end = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        running = peer.command(line);
      }
    }
  }
  return 0;
}

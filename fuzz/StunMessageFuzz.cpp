// A datagram from a TURN relay's address: the STUN reader never reads past
// the message, a message that reads checks its integrity without reading
// past it and its attributes write out again as a message that reads; then
// the relay client takes the same bytes while allocating and while
// allocated, as the answer to its last request when the first byte asks.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "net/rtmfp/StunMessage.h"
#include "net/rtmfp/TurnClient.h"
#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/RandomSource.h"
#include "net/rtmfp/base/Timer.h"

using namespace qz::net::rtmfp;

namespace {

class FuzzTimers : public TimerList {
 public:
  uint32_t now() override { return now_; }
  uint32_t now_ = 0;
};

class FuzzRandom : public RandomSource {
 public:
  FuzzRandom() : RandomSource(nullptr) {}
  bool fill(uint8_t* buffer, size_t length) override {
    std::memset(buffer, 0x5a, length);
    return true;
  }
};

class FuzzListener : public TurnListener {
 public:
  void onAllocated(TurnClient*, void*) override {}
  void onAllocationFailed(TurnClient*, void*) override {}
  void onDatagram(TurnClient*, void*, const uint8_t* data, uint32_t length, const sockaddr* source,
                  uint32_t sourceLength, uint32_t) override {
    volatile uint8_t sum = 0;
    for (uint32_t i = 0; i < length; ++i) sum = uint8_t(sum + data[i]);
    if (!source || (sourceLength != sizeof(sockaddr_in) && sourceLength != sizeof(sockaddr_in6))) std::abort();
  }
  void sendToServer(TurnClient*, void*, const uint8_t* data, uint32_t length, const sockaddr*, uint32_t) override {
    StunMessage read;
    if (!readStunMessage(data, length, &read)) std::abort();  // What the client sends always reads.
    last.assign(data, data + length);
  }
  std::vector<uint8_t> last;
};

void checkReader(const uint8_t* data, size_t size) {
  StunMessage read;
  if (!readStunMessage(data, size, &read)) return;
  if (read.length > size || read.length < kStunHeaderLength) std::abort();
  const uint8_t key[16] = {1, 2, 3};
  (void)checkStunIntegrity(data, read, key, sizeof key);
  // The attributes taken write out as a message that reads back alike.
  ByteBuffer out;
  StunWriter writer(&out, read.type & 0x3FFF, read.transactionId);
  if (read.hasPeer) writer.addXorAddress(kStunAttrXorPeerAddress, reinterpret_cast<const sockaddr*>(&read.peer));
  if (read.data) writer.addAttribute(kStunAttrData, read.data, read.dataLength);
  if (read.realm) writer.addAttribute(kStunAttrRealm, read.realm, read.realmLength);
  if (!writer.finish()) return;
  StunMessage back;
  if (!readStunMessage(out.data(), out.length(), &back)) std::abort();
  if (back.hasPeer != read.hasPeer || back.dataLength != read.dataLength) std::abort();
  if (read.hasPeer && std::memcmp(&back.peer, &read.peer, sizeof back.peer) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  std::vector<uint8_t> message(data + 1, data + size);
  checkReader(message.data(), message.size());

  FuzzTimers timers;
  FuzzRandom random;
  FuzzListener listener;
  auto* client = new TurnClient(&timers, &random, &listener, nullptr);
  if (mode & 4) client->setCredentials("user", "password");
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(3478);
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  client->start(reinterpret_cast<const sockaddr*>(&server), (mode & 8) ? kFamilyIpv6 : kFamilyIpv4);
  timers.runDue();
  auto feed = [&] {
    std::vector<uint8_t> copy = message;
    if ((mode & 1) && copy.size() >= kStunHeaderLength && listener.last.size() >= kStunHeaderLength)
      std::memcpy(copy.data() + 8, listener.last.data() + 8, kStunTransactionIdLength);
    client->receive(copy.data(), uint32_t(copy.size()), reinterpret_cast<const sockaddr*>(&server), sizeof server, 0);
  };
  feed();
  if (mode & 2) {
    // Allocated by a plain success, then a send that asks for a permission.
    ByteBuffer ok;
    StunWriter writer(&ok, kStunAllocateSuccess, listener.last.data() + 8);
    writer.addXorAddress(kStunAttrXorRelayedAddress, reinterpret_cast<const sockaddr*>(&server));
    if (writer.finish() && !client->isAllocated())
      client->receive(ok.data(), ok.length(), reinterpret_cast<const sockaddr*>(&server), sizeof server, 0);
    const uint8_t payload[3] = {1, 2, 3};
    client->sendTo(payload, sizeof payload, reinterpret_cast<const sockaddr*>(&server));
    feed();
    timers.now_ = 600000;
    timers.runDue();
    feed();
  }
  client->close();
  feed();
  client->release();
  return 0;
}

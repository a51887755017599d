// A datagram as a peer-to-peer socket receives it: the session ID
// unscrambled, the body decrypted under the handshake key as the startup
// session does (a body that does not decrypt is then taken as the plaintext
// a keyed session's crypto would have handed on), the header read or
// refused, every chunk to the padding or a truncated chunk read by its
// type's reader and checked (fuzz/RtmfpChunkCheck.h), the packet's user-data
// chunks in order.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/RtmfpChunkCheck.h"
#include "net/rtmfp/SessionCrypto.h"

using namespace qz::fuzz::rtmfp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxDatagram) return 0;
  uint32_t length = uint32_t(size);
  uint32_t id = 0;
  if (!readDatagramSessionId(data, length, &id)) return 0;
  // The same datagram scrambled again names the same session.
  std::vector<uint8_t> copy(data, data + size);
  scrambleSessionId(copy.data(), length, id);
  require(std::memcmp(copy.data(), data, 4) == 0);

  static PacketBuffer buffer;
  static SessionCrypto* handshake = [] {
    auto* crypto = new SessionCrypto();
    crypto->setKey(reinterpret_cast<const uint8_t*>("Qorvint Kelsa 91"), 0);
    return crypto;
  }();
  uint32_t plainLength = 0;
  if (!handshake->decryptPacket(data + 4, length - 4, buffer.plainInput(), &plainLength)) {
    plainLength = length - 4;
    std::memcpy(buffer.plainInput(), data + 4, plainLength);
  }
  require(plainLength <= kMaxPlainInput);
  if (!buffer.readPacket(plainLength)) return 0;
  sessionAcceptsMode(buffer.packetFlags(), id & 1);
  UserDataReader userData;
  uint32_t type = 0;
  uint32_t chunkLength = 0;
  while (const uint8_t* payload = buffer.nextChunk(&type, &chunkLength)) {
    const uint8_t* plainEnd = buffer.plainInput() + plainLength;
    require(payload + chunkLength <= plainEnd);
    // A user-data chunk that fails ends the packet as a session reads it.
    if (!checkChunk(type, payload, chunkLength, userData) && (type == kChunkUserData || type == kChunkNextUserData))
      break;
  }
  return 0;
}

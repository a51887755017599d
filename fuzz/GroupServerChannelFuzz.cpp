// What a server sends a joined group on its group-control flow: a VLU type
// and the peer ID it introduces, always inside the message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "net/rtmfp/group/JoinedGroup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace r = qz::net::rtmfp;
  if (size > 65536) return -1;
  uint32_t length = uint32_t(size);
  r::ServerChannelMessage message;
  if (r::parseServerChannelMessage(data, length, &message)) {
    if (!message.peerId || message.peerId <= data || message.peerId + r::kServerChannelPeerIdLength > data + length) {
      std::abort();
    }
  }
  return 0;
}

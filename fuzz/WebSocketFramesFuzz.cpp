// WebSocket frames as a peer sends them, for any bytes in any pieces: the
// reader of either side hands out only whole, well-formed messages, none
// after a fault, and each message written again reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "net/socket/WebSocketProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qz::net::ws;
  if (size < 1 || size > (1 << 20)) return -1;
  // First byte: bit 0 the reading side, the rest the piece size (0: all at once).
  const Role role = (data[0] & 1) ? Role::Server : Role::Client;
  const size_t piece = data[0] >> 1;
  ++data, --size;
  FrameReader reader(role);
  size_t payloadBytes = 0;
  bool faulted = false;
  for (size_t at = 0; at < size || at == 0;) {
    const size_t n = piece ? std::min(piece, size - at) : size - at;
    reader.append(data + at, n);
    at += n;
    Message m;
    while (reader.next(m)) {
      if (faulted) std::abort();
      payloadBytes += m.payload.size();
      const bool control = m.opcode >= kOpClose;
      if (m.opcode != kOpText && m.opcode != kOpBinary && m.opcode != kOpClose && m.opcode != kOpPing &&
          m.opcode != kOpPong)
        std::abort();
      if (control && m.payload.size() > 125) std::abort();
      if (m.opcode == kOpText && !isValidUtf8(m.payload.data(), m.payload.size())) std::abort();
      if (m.opcode == kOpClose && m.payload.size() == 1) std::abort();
      // Written by the other side and read again: the same message.
      std::vector<uint8_t> frame;
      const uint8_t key[4] = {1, 2, 3, 4};
      appendFrame(frame, m.opcode, m.payload.data(), m.payload.size(), role == Role::Server ? key : nullptr);
      FrameReader again(role);
      again.append(frame.data(), frame.size());
      Message back;
      if (!again.next(back) || back.opcode != m.opcode || back.payload != m.payload || again.buffered() != 0)
        std::abort();
    }
    if (reader.failed()) {
      faulted = true;
      if (reader.fault().closeCode == 0 || reader.buffered() != 0) std::abort();
    }
    if (size == 0) break;
  }
  // Messages never hold more than the input gave.
  if (payloadBytes > size) std::abort();
  return 0;
}

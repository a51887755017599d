/*
 * Converts between flow-message bytes and their fields, with a 5-byte header (type, then
 * timestamp) ahead of the payload. The control functions sit one layer up: the reader takes a
 * message already parsed here, and the writer builds a 10-byte payload and passes it to the
 * message writer.
 */
#include "net/p2p/RtmfpFlowMessage.h"

#include <cstring>

namespace qz::net {

namespace {

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void putBe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}

}  // namespace

bool readRtmfpFlowMessage(const uint8_t* bytes, uint32_t length, RtmfpFlowMessage* out) {
  // Five bytes give an empty payload; with fewer, length - 5 would wrap to a huge size.
  if (!bytes || length <= 4 || !out) return false;
  out->type = bytes[0];
  out->timestamp = be32(bytes + 1);
  out->size = length - 5;
  out->payload = bytes + 5;
  return true;
}

RtmfpControl readRtmfpControl(const RtmfpFlowMessage& message) {
  RtmfpControl control;
  // Two leading bytes and two 32-bit numbers make ten, so the reads at offsets 2 and 6 stay inside
  // the payload.
  if (message.type != 4 || message.size < 10 || !message.payload || message.payload[0] != 0) return control;
  if (message.payload[1] == 0x29) {
    control.kind = RtmfpControlKind::kKeepalive;
  } else if (message.payload[1] == 0x22) {
    control.kind = RtmfpControlKind::kFlowSync;
  } else {
    return control;
  }
  control.first = be32(message.payload + 2);
  control.second = be32(message.payload + 6);
  return control;
}

std::vector<uint8_t> writeRtmfpFlowMessage(uint8_t type, uint32_t timestamp, const uint8_t* payload, uint32_t size) {
  // Widened before adding, so a size near the 32-bit limit cannot wrap.
  std::vector<uint8_t> bytes(size_t(size) + 5);
  bytes[0] = type;
  putBe32(bytes.data() + 1, timestamp);
  if (size && payload) std::memcpy(bytes.data() + 5, payload, size);
  return bytes;
}

std::vector<uint8_t> writeRtmfpControl(RtmfpControlKind kind, uint32_t first, uint32_t second) {
  uint8_t payload[10] = {0, uint8_t(kind == RtmfpControlKind::kKeepalive ? 0x29 : 0x22)};
  putBe32(payload + 2, first);
  putBe32(payload + 6, second);
  return writeRtmfpFlowMessage(4, 0, payload, sizeof payload);
}

}  // namespace qz::net

#pragma once
// One NetConnection or NetStream message as one RTMFP flow message: the
// message type, the 32-bit timestamp (big-endian) and the payload; the
// stream id travels in the flow's signature. And the two control messages a
// server sends as user control messages (type 4, first payload byte 0):
// 0x29 with the server's and the peers' keep-alive periods, 0x22 with a
// flow synchronisation point and its flow count.

#include <cstdint>
#include <vector>

namespace qz::net {

struct RtmfpFlowMessage {
  uint8_t type = 0;
  uint32_t timestamp = 0;
  const uint8_t* payload = nullptr;  ///< Into the bytes read.
  uint32_t size = 0;
};

enum class RtmfpControlKind : uint8_t { kNone, kKeepalive, kFlowSync };

/// A control message's two numbers: keep-alive (server ms, peer ms) or
/// flow sync (sync id, flow count).
struct RtmfpControl {
  RtmfpControlKind kind = RtmfpControlKind::kNone;
  uint32_t first = 0;
  uint32_t second = 0;
};

/// False for 4 bytes or less (no room for a type and a timestamp).
bool readRtmfpFlowMessage(const uint8_t* bytes, uint32_t length, RtmfpFlowMessage* out);
/// The control message `message` carries, kNone for any other message.
RtmfpControl readRtmfpControl(const RtmfpFlowMessage& message);
/// The flow message's bytes.
std::vector<uint8_t> writeRtmfpFlowMessage(uint8_t type, uint32_t timestamp, const uint8_t* payload, uint32_t size);
/// The control message of `kind` (not kNone) with its two numbers, timestamp 0.
std::vector<uint8_t> writeRtmfpControl(RtmfpControlKind kind, uint32_t first, uint32_t second);

}  // namespace qz::net

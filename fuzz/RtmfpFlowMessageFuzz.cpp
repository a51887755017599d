// A flow message from an RTMFP server or peer: the type, the timestamp and
// the payload, and the keep-alive and flow-sync control messages. What reads
// is written again and must read the same; no read may pass the input's end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "net/p2p/RtmfpFlowMessage.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qz::net;
  if (size > 65536) return -1;
  // A copy of its own length, so that a read past the end is the sanitizer's finding.
  std::vector<uint8_t> bytes(data, data + size);
  RtmfpFlowMessage message;
  const bool read = readRtmfpFlowMessage(bytes.data(), uint32_t(bytes.size()), &message);
  check(read == (size > 4));
  if (!read) return 0;
  check(message.payload == bytes.data() + 5 && message.size == size - 5);
  const RtmfpControl control = readRtmfpControl(message);
  if (control.kind != RtmfpControlKind::kNone) check(message.type == 4 && message.size >= 10);
  const std::vector<uint8_t> again =
      writeRtmfpFlowMessage(message.type, message.timestamp, message.payload, message.size);
  check(again == bytes);
  RtmfpFlowMessage back;
  check(readRtmfpFlowMessage(again.data(), uint32_t(again.size()), &back));
  check(back.type == message.type && back.timestamp == message.timestamp && back.size == message.size);
  const RtmfpControl controlBack = readRtmfpControl(back);
  check(controlBack.kind == control.kind && controlBack.first == control.first && controlBack.second == control.second);
  return 0;
}

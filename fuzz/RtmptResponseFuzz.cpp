// An RTMPT server's answer head, whole or cut anywhere: the parse ends with
// a result that says why, never reads past the bytes given, takes a head no
// longer than the bytes and, once a head is whole, answers the same for
// every longer prefix.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "net/rtmp/RtmptTunnel.h"

using namespace qz::net;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RtmptResponseHead head;
  size_t used = 0;
  const RtmptHeadResult whole = parseRtmptResponseHead(data, size, &head, &used);
  if (whole == RtmptHeadResult::kDone) {
    if (used == 0 || used > size || head.status < 0 || head.status > 999) std::abort();
    if (head.contentLength < -1 || head.maxPipelined == 0 || head.maxPipelined < -1) std::abort();
    // Any prefix that still holds the head gives the same answer.
    RtmptResponseHead again;
    size_t usedAgain = 0;
    if (parseRtmptResponseHead(data, used, &again, &usedAgain) != RtmptHeadResult::kDone || usedAgain != used ||
        again.status != head.status || again.contentLength != head.contentLength)
      std::abort();
  }
  (void)rtmptHeadResultText(whole);
  (void)rtmptPipelinedValue(reinterpret_cast<const char*>(data), size);
  return 0;
}

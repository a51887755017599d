// A join request as a peer sends it on a new group control flow: its first
// byte and options (group id, proof, target; an empty option only at the
// end), every field handed back inside the message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "net/rtmfp/group/GroupNeighbor.h"
#include "net/rtmfp/group/OverlayManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace r = qz::net::rtmfp;
  if (size > 65536) return -1;
  uint32_t length = uint32_t(size);
  const uint8_t* end = data + length;
  auto inside = [&](const r::ByteSpan& span) {
    return span.length == 0 || (span.data >= data && span.data + span.length <= end);
  };
  r::JoinRequest request;
  if (r::parseJoinRequest(data, length, &request)) {
    if (!request.hasGroupId || data[0] != r::kGroupMessageJoin) std::abort();
    if (!inside(request.groupId) || !inside(request.proof) || !inside(request.target)) std::abort();
    if (request.hasTarget != (request.target.data != nullptr)) std::abort();
  }
  return 0;
}

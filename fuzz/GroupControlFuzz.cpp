// The control messages of a group neighbour as a peer sends them: a join
// request (first input byte 0) or a member exchange after its first byte
// (any other first byte), with every address record of the exchange
// decoded as the neighbour takes them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "net/rtmfp/base/ObjectList.h"
#include "net/rtmfp/group/GroupNeighbor.h"
#include "net/rtmfp/group/OverlayManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace r = qz::net::rtmfp;
  if (size < 1 || size > 65536) return -1;
  const uint8_t* message = data + 1;
  uint32_t length = uint32_t(size - 1);
  const uint8_t* end = message + length;
  auto inside = [&](const r::ByteSpan& span) {
    return span.length == 0 || (span.data >= message && span.data + span.length <= end);
  };
  if (data[0] == 0) {
    r::JoinRequest request;
    if (r::parseJoinRequest(message, length, &request)) {
      if (!request.hasGroupId || message[0] != r::kGroupMessageJoin) std::abort();
      if (!inside(request.groupId) || !inside(request.proof) || !inside(request.target)) std::abort();
    }
    return 0;
  }
  r::MemberExchange exchange;
  if (!r::parseMemberExchange(message, length, &exchange)) return 0;
  if ((exchange.hasObserved && !inside(exchange.observed))) std::abort();
  r::ObjectList addresses(r::retainRef, r::releaseRef);
  for (const r::ByteSpan& value : exchange.addressOptions) {
    if (!inside(value)) std::abort();
    r::decodeAddressRecords(value, &addresses, r::kMemberAddressLimit, false);
  }
  if (addresses.count() > int32_t(r::kMemberAddressLimit)) std::abort();
  for (const r::MemberExchange::Entry& entry : exchange.entries) {
    if (!entry.key.length || !inside(entry.key)) std::abort();
    r::ObjectList listed(r::retainRef, r::releaseRef);
    for (const r::ByteSpan& value : entry.addressOptions) {
      if (!inside(value)) std::abort();
      uint32_t taken = r::decodeAddressRecords(value, &listed, 3, true);
      if (taken > 3) std::abort();
    }
  }
  return 0;
}

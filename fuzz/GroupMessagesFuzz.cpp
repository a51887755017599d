// The messages group neighbours send each other: range lists of the
// replication messages, the replication, posting and member-list readers,
// for any bytes. A range list that reads is written again and must read back
// to the same set; a member list's entries are walked.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/RangeSet.h"
#include "net/rtmfp/group/GroupMessages.h"

namespace {

namespace r = qz::net::rtmfp;

bool sameSet(const r::RangeSet& a, const r::RangeSet& b) {
  r::RangeSet left, right;
  left.unite(&a);
  left.subtract(&b);
  right.unite(&b);
  right.subtract(&a);
  return left.isEmpty() && right.isEmpty();
}

void checkRangeList(const uint8_t* data, size_t size) {
  r::RangeSet set;
  if (!r::readRangeList(data, data + size, &set)) {
    if (!set.isEmpty()) std::abort();  // a refused list adds nothing
    return;
  }
  r::ByteBuffer again;
  if (!r::appendRangeList(set, &again)) std::abort();
  r::RangeSet back;
  if (!r::readRangeList(again.data(), again.data() + again.length(), &back) || !sameSet(set, back)) std::abort();
}

}  // namespace

// First byte: 0 range list, 1 replication message, 2 member list (the byte
// 10 is put in front), 3 posting message; the rest are the message bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return -1;
  const uint8_t* body = data + 1;
  auto length = static_cast<uint32_t>(size - 1);
  switch (data[0] & 3) {
    case 0:
      checkRangeList(body, length);
      break;
    case 1: {
      r::ReplicationMessage message;
      r::RangeSet ranges;
      if (r::readReplicationMessage(body, length, &message, &ranges)) {
        if (message.data && (message.data < body || message.data + message.length > body + length)) std::abort();
        if (message.type == r::kReplicationHave || message.type == r::kReplicationHaveNot) checkRangeList(body + 1, length - 1);
      } else if (!ranges.isEmpty()) {
        std::abort();
      }
      break;
    }
    case 2: {
      r::ByteBuffer message;
      uint8_t first = r::kGroupMemberExchange;
      message.append(&first, 1);
      message.append(body, length);
      r::MemberExchangeHeader header;
      struct Bounds {
        const uint8_t* begin;
        const uint8_t* end;
        int entries;
      } bounds{message.data(), message.data() + message.length(), 0};
      bool ok = r::readMemberExchange(
          message.data(), message.length(), &header,
          [](const r::MemberEntry& entry, void* user) {
            auto* b = static_cast<Bounds*>(user);
            if (entry.key < b->begin || entry.key + entry.keyLength > b->end) std::abort();
            if (entry.addressCount < 0 || entry.addressCount > r::kMemberListAddressLimit) std::abort();
            for (int i = 0; i < entry.addressCount; ++i) {
              if (r::isLinkLocalAddress(entry.addresses[i])) std::abort();
            }
            ++b->entries;
          },
          &bounds);
      if (!ok && bounds.entries) std::abort();
      if (header.addressCount < 0 || header.addressCount > r::kMemberListAddressLimit) std::abort();
      break;
    }
    default: {
      const uint8_t* id = r::readPostId(body, length);
      if (id && id + r::kPostIdLength > body + length) std::abort();
      if (length && r::announcedPostCount(length) * r::kPostIdLength > length - 1) std::abort();
      break;
    }
  }
  return 0;
}

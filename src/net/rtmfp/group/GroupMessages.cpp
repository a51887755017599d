/*
 * Writes and reads the bytes of group messages: index ranges, object replication, posts, joins and
 * member exchange. The writers append to a ByteBuffer, and those that need several steps cut it
 * back to its starting length when one fails, so no partial message stays behind. The list and
 * message readers parse into local values first and hand them over only when the input reads.
 * Member exchange is walked twice for the same reason: its callback runs only after the whole list
 * has been checked.
 */
#include "net/rtmfp/group/GroupMessages.h"

#include <netinet/in.h>

#include <cstring>

#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/RangeSet.h"
#include "net/rtmfp/base/Vlu.h"

namespace qz::net::rtmfp {

namespace {

constexpr uint64_t kGroupMax64 = ~uint64_t{0};

// One option {VLU length, VLU type, value}: the bytes consumed, 0 for the
// terminating zero length, -1 when it does not read.
long readGroupOption(const uint8_t* data, const uint8_t* end, uint64_t* type, const uint8_t** value,
                uint32_t* valueLength) {
  uint32_t length = 0;
  size_t used = readVluLength(data, &length, end);
  if (!used) return -1;
  // Only a length of zero returns 0, and the callers then step over that single byte themselves.
  if (length == 0) return 0;
  const uint8_t* body = data + used;
  // The type is bounded by the option's own end, so it cannot run on into the next option.
  size_t typeUsed = readVlu(body, type, body + length);
  if (!typeUsed) return -1;
  *value = body + typeUsed;
  *valueLength = static_cast<uint32_t>(length - typeUsed);
  // With a length byte of 3, a one-byte type and two value bytes, used is 1, the value length is 2
  // and the result is 4.
  return static_cast<long>(used + length);
}

// Concatenated address records; at most the limit kept, link-local ones
// skipped when asked. False when a record does not read.
bool readGroupAddresses(const uint8_t* data, uint32_t length, bool skipLinkLocal, NetAddress* out, int* count) {
  const uint8_t* end = data + length;
  *count = 0;
  while (data < end) {
    NetAddress address;
    size_t used = address.decode(data, end);
    if (!used) return false;
    data += used;
    if (skipLinkLocal && isLinkLocalAddress(address)) continue;
    // Records past the limit are still decoded, so a bad one late in the list fails the whole
    // list.
    if (*count < kMemberListAddressLimit) out[(*count)++] = address;
  }
  return true;
}

bool appendGroupAddressOption(const NetAddress* const* addresses, int count, bool skipLinkLocal, ByteBuffer* out) {
  // Room for 19 bytes per record. The loop stops at the limit of kept records, which holds the
  // writes inside this array.
  uint8_t records[kMemberListAddressLimit * 19];
  uint32_t used = 0;
  int kept = 0;
  // The limit counts kept addresses, so null, empty and skipped ones do not use up places.
  for (int i = 0; i < count && kept < kMemberListAddressLimit; ++i) {
    if (!addresses[i] || addresses[i]->isEmpty()) continue;
    if (skipLinkLocal && isLinkLocalAddress(*addresses[i])) continue;
    used += static_cast<uint32_t>(addresses[i]->encode(records + used));
    ++kept;
  }
  // With nothing to write the option is left out altogether, and that counts as success.
  if (!kept) return true;
  return appendVluOption(kMemberAddresses, records, used, out);
}

}  // namespace

bool isLinkLocalAddress(const NetAddress& address) {
  if (address.family() != AF_INET6) return false;
  const uint8_t* bytes = address.addressBytes();
  // Matches fe80::/10, where the mask keeps the top two bits of the second byte: 0xbf gives 0x80
  // and matches, 0xc0 does not.
  return bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80;
}

bool appendRange(uint64_t first, uint64_t last, ByteBuffer* out) {
  if (!out || last < first) return false;
  uint32_t mark = out->length();
  // The range 5 to 9 is written as 5, 4; the range 7 to 7 as 7 alone, without an extent.
  if (!appendVlu(first, out) || (last > first && !appendVlu(last - first, out))) {
    out->setLength(mark);
    return false;
  }
  return true;
}

// Writes the first start, then extents and gaps in turn. The ranges 3 to 5 and 9 to 9 give 3, 2,
// 2, 0, where the gap is 9 - 5 - 2 = 2. An empty set writes nothing and succeeds.
bool appendRangeList(const RangeSet& set, ByteBuffer* out) {
  if (!out) return false;
  uint32_t mark = out->length();
  const ObjectList& ranges = set.ranges();
  int32_t h = ranges.next(0);
  if (h <= 0) return true;
  auto* range = static_cast<Range*>(ranges.itemAt(h));
  bool ok = appendVlu(range->low(), out);
  // A set of one index is the start alone.
  if (ok && (ranges.next(h) > 0 || range->high() > range->low())) {
    while (ok) {
      ok = appendVlu(range->high() - range->low(), out);
      h = ranges.next(h);
      if (h <= 0) break;
      auto* next = static_cast<Range*>(ranges.itemAt(h));
      // Ranges never touch, so the gap is at least one value.
      ok = ok && appendVlu(next->low() - range->high() - 2, out);
      range = next;
    }
  }
  if (!ok) out->setLength(mark);
  return ok;
}

bool readRangeList(const uint8_t* data, const uint8_t* end, RangeSet* out) {
  if (!out) return false;
  // No bytes at all is the form of an empty set, so it succeeds and leaves the output as it was.
  if (data == end) return true;
  if (!data || !end || data > end) return false;
  uint64_t current = 0;
  size_t used = readVlu(data, &current, end);
  if (!used) return false;
  data += used;
  // Collects the ranges apart from the output, so a list that breaks off midway adds nothing to
  // it.
  RangeSet read;
  if (data == end) {
    read.addValue(current);
  } else {
    while (data < end) {
      uint64_t extent = 0;
      used = readVlu(data, &extent, end);
      // Comparing with the remaining room avoids an overflow in the sum below: when current is 3
      // under the maximum, an extent of 3 is accepted and 4 fails.
      if (!used || extent > kGroupMax64 - current) return false;
      data += used;
      uint64_t high = current + extent;
      read.add(current, high);
      if (data == end) break;
      uint64_t gap = 0;
      used = readVlu(data, &gap, end);
      if (!used) return false;
      data += used;
      // The next start is high + gap + 2; a trailing gap names no range.
      if (data == end || high >= kGroupMax64 - 1 || gap > kGroupMax64 - high - 2) return false;
      // Reading 3, 2, 2, 0 gives 3 to 5, then 5 + 2 + 2 = 9 as the next start. The test on high
      // comes before the one on gap because the subtraction there would wrap for the two highest
      // values.
      current = high + gap + 2;
    }
  }
  out->unite(&read);
  return true;
}

// Both outputs change only on success. The caller's ranges are extended, not replaced, and message
// data points into the input, so it lives no longer than those bytes.
bool readReplicationMessage(const uint8_t* data, uint32_t length, ReplicationMessage* out, RangeSet* ranges) {
  if (!data || !length || !out) return false;
  const uint8_t* end = data + length;
  ReplicationMessage message;
  message.type = data[0];
  switch (message.type) {
    case kReplicationHave:
    case kReplicationHaveNot: {
      RangeSet read;
      // The list is read even when the caller passes no set for it, so a malformed one fails
      // either way.
      if (!readRangeList(data + 1, end, &read)) return false;
      if (ranges) ranges->unite(&read);
      break;
    }
    // These types carry nothing that is read here; bytes after the type are ignored.
    case kReplicationWant:
    case kReplicationNoWant:
    case kReplicationStopRequesting:
    case kReplicationMayRequest:
      break;
    case kReplicationObject:
    case kReplicationRefused:
    case kReplicationRequest: {
      size_t used = readVlu(data + 1, &message.index, end);
      if (!used) return false;
      message.data = data + 1 + used;
      // Everything after the index is the payload, and its length is 0 when nothing follows.
      message.length = static_cast<uint32_t>(end - message.data);
      break;
    }
    default:
      return false;
  }
  *out = message;
  return true;
}

bool appendReplicationIndexMessage(uint8_t type, uint64_t index, ByteBuffer* out) {
  if (!out) return false;
  uint8_t bytes[1 + kVluMaxBytes];
  bytes[0] = type;
  int used = encodeVlu(index, bytes + 1);
  // Type and index go out in one append, so there is no partial message to cut back.
  return out->append(bytes, static_cast<uint32_t>(1 + used));
}

bool appendPostIdMessage(uint8_t type, const uint8_t* id, ByteBuffer* out) {
  if (!out || !id) return false;
  uint8_t bytes[1 + kPostIdLength];
  bytes[0] = type;
  std::memcpy(bytes + 1, id, kPostIdLength);
  return out->append(bytes, sizeof bytes);
}

const uint8_t* readPostId(const uint8_t* data, uint32_t length) {
  // Only the length is checked; telling the type is left to the caller. The result points into the
  // input.
  if (!data || length < 1 + kPostIdLength) return nullptr;
  return data + 1;
}

// Counts whole IDs after the type byte: two IDs and part of a third give 2. The test for 0 keeps
// length - 1 from wrapping.
uint32_t announcedPostCount(uint32_t length) { return length ? (length - 1) / kPostIdLength : 0; }

bool appendJoinMessage(const uint8_t* groupId, uint32_t groupIdLength, const uint8_t* proof, uint32_t proofLength,
                       const uint8_t* key, uint32_t keyLength, ByteBuffer* out) {
  if (!out || !groupId) return false;
  uint32_t mark = out->length();
  uint8_t first = kGroupJoin;
  // A null proof or key leaves its option out. No zero length closes the options here, unlike in a
  // member exchange, where entries follow them.
  bool ok = out->append(&first, 1) && appendVluOption(kJoinGroupId, groupId, groupIdLength, out) &&
            (!proof || appendVluOption(kJoinProof, proof, proofLength, out)) &&
            (!key || appendVluOption(kJoinPeerKey, key, keyLength, out));
  if (!ok) out->setLength(mark);
  return ok;
}

bool appendMemberExchangeHeader(bool askReply, bool surplus, const NetAddress* observed,
                                const NetAddress* const* addresses, int count, ByteBuffer* out) {
  if (!out) return false;
  uint32_t mark = out->length();
  uint8_t first = kGroupMemberExchange;
  bool ok = out->append(&first, 1);
  // This option and the surplus one have no value; their presence alone is the signal.
  if (ok && askReply) ok = appendVluOption(kMemberAskReply, nullptr, 0, out);
  if (ok && surplus) ok = appendVluOption(kMemberSurplus, nullptr, 0, out);
  if (ok && observed && !observed->isEmpty()) {
    uint8_t record[19];
    size_t used = observed->encode(record);
    ok = appendVluOption(kMemberObserved, record, static_cast<uint32_t>(used), out);
  }
  // Link-local addresses are kept in the header, while appendMemberEntry leaves them out: such an
  // address has meaning only on its own link.
  if (ok) ok = appendGroupAddressOption(addresses, count, false, out);
  // The zero length ends the options. Without it the reader would take the first member entry for
  // another option.
  if (ok) ok = appendVlu(0, out);
  if (!ok) out->setLength(mark);
  return ok;
}

bool appendMemberEntry(const uint8_t* key, uint32_t keyLength, uint64_t age, const NetAddress* const* addresses,
                       int count, ByteBuffer* out) {
  if (!out || !key) return false;
  uint32_t mark = out->length();
  // The order key length, key, age, options, zero is the one walkMemberExchange expects.
  bool ok = appendVlu(keyLength, out) && out->append(key, keyLength) && appendVlu(age, out) &&
            appendGroupAddressOption(addresses, count, true, out) && appendVlu(0, out);
  if (!ok) out->setLength(mark);
  return ok;
}

namespace {

// Reads the whole list; calls back only when asked (the second pass).
bool walkMemberExchange(const uint8_t* data, uint32_t length, MemberExchangeHeader* header, MemberEntryFn entryFn,
                        void* user) {
  const uint8_t* end = data + length;
  const uint8_t* p = data + 1;
  for (;;) {
    uint64_t type = 0;
    const uint8_t* value = nullptr;
    uint32_t valueLength = 0;
    long used = readGroupOption(p, end, &type, &value, &valueLength);
    if (used < 0) return false;
    if (used == 0) {
      p += 1;
      break;
    }
    // Moving on before the type is examined lets options of an unknown type be skipped.
    p += used;
    if (type == kMemberAskReply) {
      header->askReply = true;
    } else if (type == kMemberSurplus) {
      header->surplus = true;
    } else if (type == kMemberObserved) {
      NetAddress observed;
      // The address has to fill the value exactly; leftover bytes fail the whole message.
      if (observed.decode(value, value + valueLength) != valueLength) return false;
      header->observed = observed;
      header->hasObserved = true;
    } else if (type == kMemberAddresses) {
      // A repeated address option replaces the earlier one, because the count starts again from 0.
      if (!readGroupAddresses(value, valueLength, false, header->addresses, &header->addressCount)) return false;
      header->hasAddresses = true;
    }
  }
  // Entries carry no count and run to the end of the message, so a header alone is valid.
  while (p < end) {
    MemberEntry entry;
    uint32_t keyLength = 0;
    size_t used = readVluLength(p, &keyLength, end);
    if (!used) return false;
    // The key is borrowed from the message bytes, not copied.
    entry.key = p + used;
    entry.keyLength = keyLength;
    p += used + keyLength;
    used = readVlu(p, &entry.age, end);
    if (!used) return false;
    p += used;
    for (;;) {
      uint64_t type = 0;
      const uint8_t* value = nullptr;
      uint32_t valueLength = 0;
      long optionUsed = readGroupOption(p, end, &type, &value, &valueLength);
      if (optionUsed < 0) return false;
      if (optionUsed == 0) {
        p += 1;
        break;
      }
      p += optionUsed;
      if (type == kMemberAddresses) {
        // Link-local addresses are dropped on reading too, whatever the sender put in.
        if (!readGroupAddresses(value, valueLength, true, entry.addresses, &entry.addressCount)) return false;
        entry.hasAddresses = true;
      }
    }
    // The entry is a local of this loop, so a callback has to copy whatever it wants to keep.
    if (entryFn) entryFn(entry, user);
  }
  return true;
}

}  // namespace

bool readMemberExchange(const uint8_t* data, uint32_t length, MemberExchangeHeader* header, MemberEntryFn entry,
                        void* user) {
  if (!data || !length || data[0] != kGroupMemberExchange || !header) return false;
  MemberExchangeHeader checked;
  // The first pass has no callback, so an error in the last entry is found before any entry is
  // reported.
  if (!walkMemberExchange(data, length, &checked, nullptr, nullptr)) return false;
  *header = checked;
  if (entry) {
    // The second pass needs a header to fill, but the caller already has the checked one, so this
    // copy is dropped. Its result is not tested because the same bytes have just been read
    // through.
    MemberExchangeHeader again;
    walkMemberExchange(data, length, &again, entry, user);
  }
  return true;
}

}  // namespace qz::net::rtmfp

#pragma once
// The bytes group neighbours exchange on their flows: control messages
// (join, member lists, ping, receive mode), object-replication messages with
// their range lists, and posting messages. Writers append whole messages;
// readers check every field against the message's end and refuse the whole
// message when one does not fit, so a hostile message changes nothing.
#include <cstdint>

#include "net/rtmfp/base/NetAddress.h"

namespace qz::net::rtmfp {

class ByteBuffer;
class RangeSet;

/// First bytes of control-flow messages.
constexpr uint8_t kGroupJoin = 0x01;
constexpr uint8_t kGroupJoinAnswer = 2;
constexpr uint8_t kGroupMemberExchange = 10;
constexpr uint8_t kGroupPing = 12;
constexpr uint8_t kGroupModeExact = 14;
constexpr uint8_t kGroupModeNearest = 15;

/// Options of the join message.
constexpr uint64_t kJoinGroupId = 0x00;
constexpr uint64_t kJoinProof = 0x01;
constexpr uint64_t kJoinPeerKey = 0x03;

/// Options of a member list's sender part and entries.
constexpr uint64_t kMemberAskReply = 0x00;
constexpr uint64_t kMemberAddresses = 0x0a;
constexpr uint64_t kMemberObserved = 0x0d;
constexpr uint64_t kMemberSurplus = 0x0f;

/// Object-replication messages.
constexpr uint8_t kReplicationHave = 16;
constexpr uint8_t kReplicationHaveNot = 17;
constexpr uint8_t kReplicationWant = 20;
constexpr uint8_t kReplicationNoWant = 21;
constexpr uint8_t kReplicationStopRequesting = 22;
constexpr uint8_t kReplicationMayRequest = 23;
constexpr uint8_t kReplicationObject = 24;
constexpr uint8_t kReplicationRefused = 25;
constexpr uint8_t kReplicationRequest = 26;

/// Posting-control messages.
constexpr uint8_t kPostAnnounce = 0x30;
constexpr uint8_t kPostGiveUp = 0x39;
constexpr uint8_t kPostRequest = 0x3a;
constexpr uint8_t kPostNotHeld = 0x3e;
constexpr uint32_t kPostIdLength = 8;

/// Addresses kept from one list.
constexpr int kMemberListAddressLimit = 8;

/// IPv6 link-local (fe80::/10): never passed on in member lists.
bool isLinkLocalAddress(const NetAddress& address);

// --- Range lists ---
/// The start and, when the range is longer than one, its length minus one.
bool appendRange(uint64_t first, uint64_t last, ByteBuffer* out);
/// The start, then (length - 1, gap - 1) pairs without the last gap;
/// nothing for an empty set.
bool appendRangeList(const RangeSet& set, ByteBuffer* out);
/// Adds the ranges of [data, end) to `out`; false (and `out` unchanged)
/// when a value does not read, a range passes 2^64 - 1 or a gap is not
/// followed by a range. No bytes is an empty list.
bool readRangeList(const uint8_t* data, const uint8_t* end, RangeSet* out);

// --- Replication messages ---
struct ReplicationMessage {
  uint8_t type = 0;
  uint64_t index = 0;             ///< Object, refused, request.
  const uint8_t* data = nullptr;  ///< Object: the bytes after the index.
  uint32_t length = 0;
};
/// Have and have-not messages add their ranges to `ranges` (may be null for
/// other types); false for an unknown type or a field that does not read.
bool readReplicationMessage(const uint8_t* data, uint32_t length, ReplicationMessage* out, RangeSet* ranges);
bool appendReplicationIndexMessage(uint8_t type, uint64_t index, ByteBuffer* out);

// --- Posting messages ---
/// 0x30 followed by the ids, or 0x3a / 0x3e / 0x39 with one id.
bool appendPostIdMessage(uint8_t type, const uint8_t* id, ByteBuffer* out);
/// The id of a 0x3a, 0x3e or 0x39 message, or null when it is short.
const uint8_t* readPostId(const uint8_t* data, uint32_t length);
/// The number of whole ids of a 0x30 message (a partial one is ignored).
uint32_t announcedPostCount(uint32_t length);

// --- Control messages ---
/// The join message: group id, the proof when given, the peer's key.
bool appendJoinMessage(const uint8_t* groupId, uint32_t groupIdLength, const uint8_t* proof, uint32_t proofLength,
                       const uint8_t* key, uint32_t keyLength, ByteBuffer* out);

/// The sender's part of a member list.
struct MemberExchangeHeader {
  bool askReply = false;
  bool surplus = false;
  bool hasObserved = false;
  NetAddress observed;
  bool hasAddresses = false;  ///< Option 0x0a was present.
  int addressCount = 0;
  NetAddress addresses[kMemberListAddressLimit];
};
/// One listed member.
struct MemberEntry {
  const uint8_t* key = nullptr;
  uint32_t keyLength = 0;
  uint64_t age = 0;  ///< Seconds since last heard.
  bool hasAddresses = false;
  int addressCount = 0;  ///< Link-local ones are left out.
  NetAddress addresses[kMemberListAddressLimit];
};
using MemberEntryFn = void (*)(const MemberEntry& entry, void* user);

/// Byte 10, the sender's options and the terminating zero.
bool appendMemberExchangeHeader(bool askReply, bool surplus, const NetAddress* observed,
                                const NetAddress* const* addresses, int count, ByteBuffer* out);
/// Key, age, its addresses (link-local ones left out, at most 8), zero.
bool appendMemberEntry(const uint8_t* key, uint32_t keyLength, uint64_t age, const NetAddress* const* addresses,
                       int count, ByteBuffer* out);
/// Reads a whole member list: false, with no callback made, when any part
/// does not read; otherwise the header and one callback per entry.
bool readMemberExchange(const uint8_t* data, uint32_t length, MemberExchangeHeader* header, MemberEntryFn entry,
                        void* user);

}  // namespace qz::net::rtmfp

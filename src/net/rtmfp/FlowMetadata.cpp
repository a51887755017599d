/*
 * Translates flow signatures to and from FlowMetadata records, and holds stream flows back until
 * an announced number has arrived. The codec's encode and decode mirror one another, so a change
 * of byte layout belongs in both. For synchronization, FlowSyncTable::sync wraps a flow in a
 * FlowSyncHolder and puts it in the FlowSyncEntry of its ID. The holder's constructor and
 * destructor switch the receive mode, so dropping the last reference to a holder is what lets its
 * flow deliver again.
 */
#include "net/rtmfp/FlowMetadata.h"

#include <cstring>

#include "net/rtmfp/base/BaseMemory.h"
#include "net/rtmfp/base/Vlu.h"

namespace qz::net::rtmfp {

namespace {

constexpr uint8_t kStreamFlagMode1 = 0x01;
constexpr uint8_t kStreamFlagHasId = 0x04;

}  // namespace

// Once a kind is set it stays. Stream is refused here because a stream record gets its receive
// mode and id together with its kind, from the constructor or from decode.
bool FlowMetadata::setKind(int32_t kind) {
  if (kind_ != kUnset || kind == kStream) return false;
  kind_ = kind;
  return true;
}

// Stores id_ even when the answer is false. Records from makeReplicationMetadata take that path,
// as hasId_ stays clear; replicationId is the query that answers true for them.
bool FlowMetadata::id(uint64_t* id) const {
  if (id) *id = id_;
  return hasId_;
}

bool FlowMetadataCodec::encode(const FlowMetadata* metadata, uint8_t** bytes, uint32_t* length) {
  if (!metadata || !bytes || !length) return false;
  // Sized for the longest form, a stream flow with an id: two letters, the flags byte and the VLU.
  uint8_t out[3 + kVluMaxBytes];
  uint32_t n = 0;
  switch (metadata->kind_) {
    case FlowMetadata::kStream:
      out[n++] = 'T';
      out[n++] = 'C';
      // Mode 1 with an id gives 0x01 | 0x04 = 0x05. No bit stands for the hold mode, so a record
      // in that mode is written like an in-order one.
      out[n++] = uint8_t((metadata->receiveMode_ == kReceiveAsComplete ? kStreamFlagMode1 : 0) |
                         (metadata->hasId_ ? kStreamFlagHasId : 0));
      if (metadata->hasId_) n += uint32_t(encodeVlu(metadata->id_, out + n));
      break;
    case FlowMetadata::kGroupControl:
      out[n++] = 'G';
      out[n++] = 'C';
      break;
    case FlowMetadata::kMulticastControl:
      out[n++] = 'F';
      out[n++] = 'C';
      break;
    case FlowMetadata::kMulticastData:
      out[n++] = 'F';
      out[n++] = 'D';
      break;
    case FlowMetadata::kGroupReplication:
      out[n++] = 'G';
      out[n++] = 'R';
      n += uint32_t(encodeVlu(metadata->id_, out + n));
      break;
    default:
      return false;
  }
  auto* block = static_cast<uint8_t*>(baseAlloc(n));
  if (!block) return false;
  std::memcpy(block, out, n);
  *bytes = block;
  *length = n;
  return true;
}

FlowMetadata* FlowMetadataCodec::decode(const uint8_t* bytes, uint32_t length) {
  if (!bytes || length < 2) return nullptr;
  const uint8_t* end = bytes + length;
  uint8_t a = bytes[0];
  uint8_t b = bytes[1];
  if (a == 'T' && b == 'C') {
    if (length < 3) return nullptr;
    uint8_t flags = bytes[2];
    uint64_t id = 0;
    // Read before the record is allocated, so a bad id returns with nothing to release.
    if ((flags & kStreamFlagHasId) && readVlu(bytes + 3, &id, end) == 0) return nullptr;
    auto* metadata = new FlowMetadata();
    metadata->kind_ = FlowMetadata::kStream;
    metadata->receiveMode_ = (flags & kStreamFlagMode1) ? kReceiveAsComplete : kReceiveInOrder;
    metadata->hasId_ = flags & kStreamFlagHasId;
    metadata->id_ = id;
    return metadata;
  }
  if (a == 'G' && b == 'R') {
    uint64_t id = 0;
    if (length < 3 || readVlu(bytes + 2, &id, end) == 0) return nullptr;
    return makeReplicationMetadata(id);
  }
  int32_t kind = FlowMetadata::kUnset;
  if (a == 'G' && b == 'C') kind = FlowMetadata::kGroupControl;
  if (a == 'F' && b == 'C') kind = FlowMetadata::kMulticastControl;
  if (a == 'F' && b == 'D') kind = FlowMetadata::kMulticastData;
  // Stream and replication signatures have returned above, so acceptsGroupKinds_ affects just the
  // three group kinds.
  if (kind == FlowMetadata::kUnset || !acceptsGroupKinds_) return nullptr;
  auto* metadata = new FlowMetadata();
  metadata->kind_ = kind;
  return metadata;
}

void FlowMetadataCodec::releaseMetadata(FlowMetadata* metadata) { releaseRef(metadata); }

bool FlowMetadataCodec::replicationId(const FlowMetadata* metadata, uint64_t* id) {
  if (!metadata || metadata->kind_ != FlowMetadata::kGroupReplication) return false;
  if (id) *id = metadata->id_;
  return true;
}

FlowMetadata* FlowMetadataCodec::makeReplicationMetadata(uint64_t id) {
  auto* metadata = new FlowMetadata();
  metadata->kind_ = FlowMetadata::kGroupReplication;
  metadata->id_ = id;
  return metadata;
}

FlowSyncHolder::FlowSyncHolder(SyncableFlow* flow) : flow_(flow), savedMode_(flow->receiveMode()) {
  flow_->flowObject()->retain();
  // A flow in as-complete mode keeps delivering, but its holder still counts towards the expected
  // number.
  if (savedMode_ == kReceiveInOrder) flow_->setReceiveMode(kReceiveHold);
}

FlowSyncHolder::~FlowSyncHolder() {
  // A mode set by other code during the hold is left alone. The restore precedes the release,
  // which may destroy the flow.
  if (flow_->receiveMode() == kReceiveHold) flow_->setReceiveMode(savedMode_);
  flow_->flowObject()->release();
}

FlowSyncEntry::FlowSyncEntry(int32_t expected)
    : expected_(expected), holders_(pointerLess, pointerEqual, retainRef, releaseRef) {}

// With expected 2, the first flow is held and the call returns true; the second brings the count
// to 2 and both are let go. An expected of 1 or less lets the flow go within the same call.
bool FlowSyncTable::sync(SyncableFlow* flow, uint64_t syncId, int32_t expected) {
  if (!flow) return false;
  // 1. The entry of the ID; the first call fixes how many flows it waits for.
  auto* entry = static_cast<FlowSyncEntry*>(entries_.get(syncId));
  if (!entry) {
    auto* made = new FlowSyncEntry(expected);
    bool stored = entries_.set(made, syncId);
    // The map's own reference keeps the entry alive from here, so `made` stays usable after a
    // successful set.
    made->release();
    if (!stored) return false;
    entry = made;
  }
  // 2. A holder records the flow's mode and holds its delivery back.
  auto* holder = new FlowSyncHolder(flow);
  // 3. Into the entry's set; a failure lets every held flow go.
  bool inserted = entry->holders().insert(holder);
  holder->release();
  if (!inserted) {
    entry->holders().clear();
    return false;
  }
  // 4. All there: release them together and forget the ID.
  if (entry->holders().count() >= entry->expected()) {
    // Removing the ID drops the map's reference, so this one keeps the entry alive while its
    // holders are cleared. As the ID is gone first, a sync call made while modes are being
    // restored starts a new entry.
    entry->retain();
    entries_.remove(syncId);
    entry->holders().clear();
    entry->release();
  }
  return true;
}

int32_t FlowSyncTable::heldCount(uint64_t syncId) const {
  auto* entry = static_cast<FlowSyncEntry*>(entries_.get(syncId));
  return entry ? entry->holders().count() : 0;
}

}  // namespace qz::net::rtmfp

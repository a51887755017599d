#pragma once
// Flow signatures: the few bytes every flow carries in its first fragments
// (the User Data metadata option) that tell the receiving end what the flow
// is for, and the codec between those bytes and `FlowMetadata` records:
//
//   stream flow            "TC", flags (bit 0: receive mode 1, bit 2: an id
//                          follows), then the VLU stream id when flagged
//   group control flow     "GC"
//   multicast control flow "FC"
//   multicast data flow    "FD"
//   group replication flow "GR", then the VLU replication id
//
// And `FlowSyncTable`, which holds back the incoming flows of a stream until
// every flow announced for one synchronization point has arrived, then lets
// them deliver together.

#include <cstdint>

#include "net/rtmfp/base/RefObject.h"
#include "net/rtmfp/base/SortedSet.h"

namespace qz::net::rtmfp {

/// Receive modes of a receiving flow: in order, each message as soon as it
/// is complete, nothing (held).
constexpr int32_t kReceiveInOrder = 0;
constexpr int32_t kReceiveAsComplete = 1;
constexpr int32_t kReceiveHold = 2;

class FlowMetadata : public RefObject {
 public:
  enum Kind : int32_t {
    kUnset = 0,
    kStream = 1,
    kGroupControl = 2,
    kMulticastControl = 3,
    kMulticastData = 4,
    kGroupReplication = -1,
  };

  /// An empty record (kind 0), completed later with setKind.
  FlowMetadata() = default;
  /// A stream flow record with its id.
  FlowMetadata(int32_t receiveMode, uint64_t id) : kind_(kStream), id_(id), receiveMode_(receiveMode), hasId_(true) {}

  /// Sets the kind while it is still 0 and the new one is not a stream
  /// flow; whether it did.
  bool setKind(int32_t kind);
  int32_t kind() const { return kind_; }
  /// Whether an id is present, and the id.
  bool id(uint64_t* id) const;
  int32_t receiveMode() const { return receiveMode_; }

 private:
  friend class FlowMetadataCodec;

  int32_t kind_ = kUnset;
  /// Stream id (stream flows) or replication id (replication flows).
  uint64_t id_ = 0;
  /// Stream flows: the receive mode the receiving flow is to use.
  int32_t receiveMode_ = 0;
  bool hasId_ = false;
};

class FlowMetadataCodec : public RefObject {
 public:
  /// Whether the group kinds ("GC", "FC", "FD") decode; the NetConnection
  /// layer makes its codec with true.
  explicit FlowMetadataCodec(bool acceptsGroupKinds) : acceptsGroupKinds_(acceptsGroupKinds) {}

  /// The signature bytes of a record, in a block from baseAlloc that the
  /// caller frees with baseFree: false for null, a kind outside the table
  /// or a failed allocation.
  virtual bool encode(const FlowMetadata* metadata, uint8_t** bytes, uint32_t* length);
  /// A new record (the caller holds its reference) from signature bytes, or
  /// null: null input, fewer than 2 bytes, no match, a group kind this codec
  /// does not accept, "TC" or "GR" without a third byte, a VLU that does not
  /// fit. Bytes after the recognised ones are ignored.
  virtual FlowMetadata* decode(const uint8_t* bytes, uint32_t length);
  virtual void releaseMetadata(FlowMetadata* metadata);
  /// Whether the record is a replication flow's, with its id (when `id` is
  /// not null); false for null.
  virtual bool replicationId(const FlowMetadata* metadata, uint64_t* id);
  /// A new replication flow record of that id (its hasId stays clear).
  virtual FlowMetadata* makeReplicationMetadata(uint64_t id);
  /// The same as releaseMetadata (the slot receiving flows release through).
  virtual void disposeMetadata(FlowMetadata* metadata) { releaseMetadata(metadata); }

  bool acceptsGroupKinds() const { return acceptsGroupKinds_; }

 private:
  bool acceptsGroupKinds_;
};

/// What the sync table needs of a receiving flow: its reference count and
/// its receive mode. The receiving flow implements it.
class SyncableFlow {
 public:
  virtual RefObject* flowObject() = 0;
  virtual int32_t receiveMode() const = 0;
  /// Whether the mode was taken (a flow not yet accepted refuses).
  virtual bool setReceiveMode(int32_t mode) = 0;

 protected:
  ~SyncableFlow() = default;
};

/// One flow held for a synchronization point, with the mode it had.
class FlowSyncHolder : public RefObject {
 public:
  /// Retains the flow and records its mode; a flow in mode 0 is switched to
  /// mode 2 (it holds back delivery).
  explicit FlowSyncHolder(SyncableFlow* flow);
  /// Puts the saved mode back when the flow is still in mode 2, then
  /// releases the flow.
  ~FlowSyncHolder() override;

  SyncableFlow* flow() const { return flow_; }
  int32_t savedMode() const { return savedMode_; }

 private:
  SyncableFlow* flow_;  ///< Retained through flowObject().
  int32_t savedMode_;
};

/// The flows held for one sync ID.
class FlowSyncEntry : public RefObject {
 public:
  explicit FlowSyncEntry(int32_t expected);

  int32_t expected() const { return expected_; }
  /// Holders ordered by identity; retained.
  UniqueSortedSet& holders() { return holders_; }

 private:
  int32_t expected_;
  UniqueSortedSet holders_;
};

class FlowSyncTable : public RefObject {
 public:
  FlowSyncTable() = default;
  /// Releases every held flow.
  ~FlowSyncTable() override = default;

  /// Holds `flow` for `syncId` until `expected` flows (fixed by the first
  /// call for that ID) have arrived, then releases them all and forgets the
  /// ID. False when an entry or holder cannot be made.
  bool sync(SyncableFlow* flow, uint64_t syncId, int32_t expected);
  /// Flows held for `syncId` (0 for an ID not held).
  int32_t heldCount(uint64_t syncId) const;

 private:
  IntMap entries_;  ///< FlowSyncEntry by sync ID.
};

}  // namespace qz::net::rtmfp

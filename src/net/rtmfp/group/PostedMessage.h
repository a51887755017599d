#pragma once
// The records an overlay keeps of posts and of object requests: a post by
// its 8-byte id, with its data once known, the neighbours that announced or
// sent it and the neighbour it is being fetched from; a neighbour's request
// for an object, answered once.
#include <cstdint>

#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/RefObject.h"
#include "net/rtmfp/base/SortedSet.h"

namespace qz::net::rtmfp {

class CallbackTimer;

class PostedMessage : public RefObject {
 public:
  static constexpr uint8_t kHasData = 0x01;
  static constexpr uint8_t kQueuedForFetch = 0x02;
  /// Posts can be fetched during their first two minutes.
  static constexpr uint32_t kFetchableMs = 120000;

  /// Copies the id; `created` is the host time.
  PostedMessage(const uint8_t* id, uint32_t length, uint32_t created);
  ~PostedMessage() override;
  PostedMessage(const PostedMessage&) = delete;
  PostedMessage& operator=(const PostedMessage&) = delete;

  const ByteBuffer& id() const { return id_; }
  /// Null until known.
  const ByteBuffer* data() const { return data_; }
  uint32_t created() const { return created_; }
  uint8_t flags() const { return flags_; }
  void setFlag(uint8_t flag, bool on) { flags_ = on ? uint8_t(flags_ | flag) : uint8_t(flags_ & ~flag); }
  bool hasData() const { return flags_ & kHasData; }
  bool isQueued() const { return flags_ & kQueuedForFetch; }

  /// No data, no fetch under way and younger than kFetchableMs.
  bool canFetch(uint32_t now) const;
  /// Stores a copy once and sets kHasData; later calls change nothing.
  bool setData(const uint8_t* bytes, uint32_t length);

  /// The neighbour it is being fetched from (retained), or null. Holders
  /// and the source are group neighbours, kept as their root class so that
  /// the record stands without the neighbour's header.
  RefObject* source() const { return source_; }
  void setSource(RefObject* neighbor);
  /// The fetch timer (retained); a timer replaced or cleared is cancelled.
  CallbackTimer* fetchTimer() const { return fetchTimer_; }
  void setFetchTimer(CallbackTimer* timer);

  /// The neighbours that announced or sent it (retained).
  bool addHolder(RefObject* neighbor);
  bool removeHolder(RefObject* neighbor);
  bool isHolder(const RefObject* neighbor) const;
  const UniqueSortedSet& holders() const { return holders_; }
  /// Drops the holders, the source and the timer: the cycles through the
  /// neighbours end when a post leaves its overlay.
  void clearLinks();

 private:
  ByteBuffer id_;
  ByteBuffer* data_ = nullptr;
  uint32_t created_;
  RefObject* source_ = nullptr;
  CallbackTimer* fetchTimer_ = nullptr;
  UniqueSortedSet holders_;
  uint8_t flags_ = 0;
};

/// A neighbour's request for an object, answered once.
class PendingFetch : public RefObject {
 public:
  PendingFetch(RefObject* neighbor, uint64_t index);
  ~PendingFetch() override;
  PendingFetch(const PendingFetch&) = delete;
  PendingFetch& operator=(const PendingFetch&) = delete;
  /// The group neighbour that asked.
  RefObject* neighbor() const { return neighbor_; }
  uint64_t index() const { return index_; }
  bool answered() const { return answered_; }
  void setAnswered() { answered_ = true; }

 private:
  RefObject* neighbor_;  ///< Retained.
  uint64_t index_;
  bool answered_ = false;
};

}  // namespace qz::net::rtmfp

#pragma once
// A locked queue of compressed samples between the engine's submitSample
// (the feeder thread) and one of its decode threads. The queue owns one
// reference of every sample in it. Nodes are recycled through a free stack
// and never freed while the queue lives, so steady playback allocates none.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "memory/heap/Locks.h"

namespace qz::media {

class MediaSample;

class SampleQueue {
 public:
  SampleQueue();
  /// Releases every queued sample.
  ~SampleQueue();
  SampleQueue(const SampleQueue&) = delete;
  SampleQueue& operator=(const SampleQueue&) = delete;

  /// Appends `sample`; the caller's reference passes to the queue. A null
  /// sample is ignored; false only when no node memory was to be had (the
  /// caller keeps its reference then).
  bool push(MediaSample* sample);
  /// The head sample (its reference passes to the caller), or null.
  MediaSample* popFront();
  /// The sample due at `t` for a decoder that may have fallen behind: the
  /// last keyframe at or before the frame due at `t`, never skipping over a
  /// configuration sample. Every sample before it is released and counted
  /// in `dropped`.
  MediaSample* popForTime(int32_t t, int32_t& dropped);
  /// Releases every sample; with `keepFormatChange` the newest format or
  /// codec change (kind 11 or 12) stays as the only one.
  void flush(bool keepFormatChange);
  /// Time of the tail sample minus time of the head sample; 0 when empty.
  int32_t duration();
  /// Sum of the queued samples' lengths; read without the lock.
  int32_t totalLength() const { return totalLength_.load(std::memory_order_relaxed); }
  bool empty();

 private:
  struct Node {
    MediaSample* sample = nullptr;
    Node* previous = nullptr;
    Node* next = nullptr;
  };

  Node* takeNode();
  /// Unlinks `node`, subtracts its length and recycles it; answers its sample.
  MediaSample* unlink(Node* node);

  TMutex lock_;
  Node* head_ = nullptr;  ///< Null together with tail_.
  Node* tail_ = nullptr;
  std::atomic<int32_t> totalLength_{0};
  std::vector<Node*> freeNodes_;  ///< Owned; room for every node made.
  size_t nodeCount_ = 0;          ///< Nodes made, queued or free.
};

}  // namespace qz::media

#include "media/video/decode/SampleQueue.h"

#include <new>

#include "media/video/decode/MediaSample.h"

namespace qz::media {

SampleQueue::SampleQueue() { freeNodes_.reserve(8); }

SampleQueue::~SampleQueue() {
  flush(false);
  for (Node* n : freeNodes_) delete n;
}

SampleQueue::Node* SampleQueue::takeNode() {
  if (!freeNodes_.empty()) {
    Node* n = freeNodes_.back();
    freeNodes_.pop_back();
    return n;
  }
  // Room on the free stack for every node made, so that giving one back
  // never allocates.
  try {
    freeNodes_.reserve(nodeCount_ + 1);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  Node* n = new (std::nothrow) Node;
  if (n) ++nodeCount_;
  return n;
}

MediaSample* SampleQueue::unlink(Node* node) {
  if (node->previous) {
    node->previous->next = node->next;
  } else {
    head_ = node->next;
  }
  if (node->next) {
    node->next->previous = node->previous;
  } else {
    tail_ = node->previous;
  }
  MediaSample* s = node->sample;
  totalLength_.fetch_sub(s->length, std::memory_order_relaxed);
  *node = Node{};
  freeNodes_.push_back(node);
  return s;
}

bool SampleQueue::push(MediaSample* sample) {
  if (!sample) return true;
  ScopedCriticalSection guard(lock_);
  Node* n = takeNode();
  if (!n) return false;
  n->sample = sample;
  n->previous = tail_;
  if (tail_) {
    tail_->next = n;
  } else {
    head_ = n;
  }
  tail_ = n;
  totalLength_.fetch_add(sample->length, std::memory_order_relaxed);
  return true;
}

MediaSample* SampleQueue::popFront() {
  ScopedCriticalSection guard(lock_);
  return head_ ? unlink(head_) : nullptr;
}

MediaSample* SampleQueue::popForTime(int32_t t, int32_t& dropped) {
  dropped = 0;
  ScopedCriticalSection guard(lock_);
  if (!head_) return nullptr;
  // 1. Forward to the first configuration sample or the first sample due
  //    at or after t (the tail when none is).
  Node* n = head_;
  while (n->next && n->sample->frameClass != MediaSample::kConfiguration && n->sample->presentationTime() < t) {
    n = n->next;
  }
  // 2. A sample later than t is not due yet: the one before it is.
  if (t < n->sample->presentationTime() && n->previous) n = n->previous;
  // 3. Back to the keyframe it depends on.
  if (n->sample->frameClass != MediaSample::kConfiguration) {
    while (n->previous && n->sample->frameClass != MediaSample::kKeyframe) n = n->previous;
  }
  // 4. Everything before it is too late to show.
  while (head_ != n) {
    unlink(head_)->release();
    ++dropped;
  }
  return unlink(n);
}

void SampleQueue::flush(bool keepFormatChange) {
  ScopedCriticalSection guard(lock_);
  Node* kept = nullptr;
  for (Node* n = tail_; n;) {
    Node* previous = n->previous;
    const int32_t kind = n->sample->kind;
    if (keepFormatChange && !kept &&
        (kind == MediaSample::kAudioFormatChange || kind == MediaSample::kVideoCodecChange)) {
      kept = n;
    } else {
      unlink(n)->release();
    }
    n = previous;
  }
}

int32_t SampleQueue::duration() {
  ScopedCriticalSection guard(lock_);
  return head_ ? int32_t(uint32_t(tail_->sample->time) - uint32_t(head_->sample->time)) : 0;
}

bool SampleQueue::empty() {
  ScopedCriticalSection guard(lock_);
  return head_ == nullptr;
}

}  // namespace qz::media

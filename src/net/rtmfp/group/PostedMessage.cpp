/*
 * Keeps reference-counted records of posts and of neighbours' object requests. A post starts with
 * an id and a creation time and takes its data once; canFetch weighs the data, source, timer and
 * age together to decide whether a fetch may start. Linked neighbours and the timer are retained
 * until replaced, removed or dropped, so clearLinks has to run before a post that sits in a
 * reference cycle can reach its destructor.
 */
#include "net/rtmfp/group/PostedMessage.h"

#include "net/rtmfp/base/Timer.h"

namespace qz::net::rtmfp {

PostedMessage::PostedMessage(const uint8_t* id, uint32_t length, uint32_t created)
    : id_(id, length), created_(created), holders_(pointerLess, pointerEqual, retainRef, releaseRef) {}

PostedMessage::~PostedMessage() {
  setFetchTimer(nullptr);
  releaseAndClear(source_);
  releaseAndClear(data_);
}

bool PostedMessage::canFetch(uint32_t now) const {
  // The unsigned difference survives a clock wrap: created 0xFFFFFF00 and now 0x100 give 512 ms.
  return !hasData() && !source_ && !fetchTimer_ && now - created_ < kFetchableMs;
}

bool PostedMessage::setData(const uint8_t* bytes, uint32_t length) {
  if (hasData()) return true;
  if (!bytes && length) return false;
  auto* data = new ByteBuffer();
  if (!data->setUp(bytes, length, 0) && length) {
    data->release();
    return false;
  }
  data_ = data;
  setFlag(kHasData, true);
  return true;
}

void PostedMessage::setSource(RefObject* neighbor) {
  RefObject* old = source_;
  // Retaining the new neighbour before releasing the old one keeps it alive when both are the same
  // object.
  source_ = retainRef(neighbor);
  releaseRef(old);
}

void PostedMessage::setFetchTimer(CallbackTimer* timer) {
  CallbackTimer* old = fetchTimer_;
  fetchTimer_ = retained(timer);
  if (old) {
    if (old != timer) old->cancel();
    old->release();
  }
}

void PostedMessage::clearLinks() {
  setFetchTimer(nullptr);
  releaseAndClear(source_);
  holders_.clear();
}

bool PostedMessage::addHolder(RefObject* neighbor) { return neighbor && holders_.insert(neighbor); }

bool PostedMessage::removeHolder(RefObject* neighbor) { return neighbor && holders_.removeKey(neighbor); }

bool PostedMessage::isHolder(const RefObject* neighbor) const {
  return neighbor && holders_.contains(neighbor);
}

PendingFetch::PendingFetch(RefObject* neighbor, uint64_t index) : neighbor_(retainRef(neighbor)), index_(index) {}

PendingFetch::~PendingFetch() { releaseAndClear(neighbor_); }

}  // namespace qz::net::rtmfp

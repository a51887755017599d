// The overlay's directory of multicast streams: streams by their 32-byte
// key, a publisher made from a descriptor, a subscriber from an announcement
// heard from a neighbour.
#include "net/rtmfp/CryptoAdapter.h"
#include "net/rtmfp/SessionManager.h"
#include "net/rtmfp/base/BaseMemory.h"
#include "net/rtmfp/group/GroupOverlay.h"
#include "net/rtmfp/group/MulticastPublisher.h"

namespace qz::net::rtmfp {

namespace {

constexpr uint32_t kStreamKeyLength = 32;
// Bounds the search for an unused random key; after this many collisions registerStream gives up
// with null.
constexpr int kStreamKeyTries = 16;

}  // namespace

// Unless a delegate overrides this, a stream heard from a neighbour is closed at once, and
// addStream then returns null for it.
void OverlayDelegate::onStreamFound(GroupOverlay*, void*, MulticastStream* stream) {
  if (stream) stream->close();
}

bool GroupOverlay::setDataInterface(DataBufferInterface* dataInterface) {
  if (!dataInterface) return false;
  dataInterface_ = dataInterface;
  return true;
}

MulticastStream* GroupOverlay::publishStream(void* descriptor) {
  // setDataInterface must have been called first, since it is the interface that turns the
  // descriptor into bytes.
  if (closed_ || !dataInterface_) return nullptr;
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  if (!dataInterface_->exportBytes(descriptor, &bytes, &length)) return nullptr;
  auto* stream = new MulticastPublisher(this);
  bool described = stream->setDescriptor(bytes, length);
  // The exported block belongs to this method and is freed whether or not the descriptor was
  // accepted.
  if (bytes) baseFree(bytes);
  ByteBuffer* key = described ? registerStream(stream) : nullptr;
  if (!key || !stream->setKey(key)) {
    stream->close();
    stream->release();
    return nullptr;
  }
  // The caller receives the reference made by new, besides the one the directory holds.
  return stream;
}

ByteBuffer* GroupOverlay::registerStream(MulticastStream* stream) {
  if (!stream || closed_) return nullptr;
  uint8_t bytes[kStreamKeyLength];
  for (int i = 0; i < kStreamKeyTries; ++i) {
    if (!manager_->cryptoAdapter()->randomBytes(bytes, kStreamKeyLength)) return nullptr;
    auto* key = new ByteBuffer(bytes, kStreamKeyLength);
    if (streams_.get(key)) {
      key->release();
      continue;
    }
    // The directory holds the key from here on.
    ByteBuffer* held = streams_.set(stream, key) ? key : nullptr;
    key->release();
    return held;
  }
  return nullptr;
}

MulticastStream* GroupOverlay::addStream(const uint8_t* announcement, uint32_t length) {
  if (closed_) return nullptr;
  auto* stream = new MulticastSubscriber(this);
  if (!stream->readAnnouncement(announcement, length)) {
    stream->close();
    stream->release();
    return nullptr;
  }
  // A further announcement of a known stream yields the stream already entered, and the new
  // subscriber is discarded.
  if (auto* known = static_cast<MulticastStream*>(streams_.get(&stream->key()))) {
    stream->close();
    stream->release();
    return known;
  }
  auto* key = new ByteBuffer(stream->key().data(), stream->key().length());
  bool entered = streams_.set(stream, key);
  key->release();
  stream->release();  // the directory holds it
  if (!entered) return nullptr;
  // The delegate may close the stream, which can take it out of the directory. This reference
  // keeps it valid for the checks that follow.
  stream->retain();
  if (delegate_) delegate_->onStreamFound(this, delegateContext_, stream);
  // Neighbours are brought in after the delegate has accepted, so a refused stream starts no
  // traffic.
  if (!stream->isClosed()) {
    stream->startNeighbors();
    stream->armAvailability();
  }
  MulticastStream* result = stream->isClosed() ? nullptr : stream;
  stream->release();
  return result;
}

void* GroupOverlay::subscribeStream(const uint8_t* announcement, uint32_t length) {
  MulticastStream* stream = addStream(announcement, length);
  return stream ? stream->handle() : nullptr;
}

void* GroupOverlay::findStream(const uint8_t* key, uint32_t length) const {
  if (!key || !length) return nullptr;
  ByteBuffer probe(key, length, ByteBuffer::kView);
  auto* stream = static_cast<MulticastStream*>(streams_.get(&probe));
  return stream ? stream->handle() : nullptr;
}

void GroupOverlay::removeStream(MulticastStream* stream, const ByteBuffer* key) {
  // The stream must match as well as the key: a duplicate discarded by addStream carries the key
  // of the registered one and must not remove it.
  if (stream && key && streams_.get(key) == stream) streams_.remove(key);
}

}  // namespace qz::net::rtmfp

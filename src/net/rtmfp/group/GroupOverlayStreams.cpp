// The overlay's directory of multicast streams. Until the multicast streams
// run, announcements make no stream and a found stream is dropped.
#include "net/rtmfp/group/GroupOverlay.h"

namespace qz::net::rtmfp {

void OverlayDelegate::onStreamFound(GroupOverlay*, void*, MulticastStream*) {}

bool GroupOverlay::setDataInterface(DataBufferInterface* dataInterface) {
  if (!dataInterface) return false;
  dataInterface_ = dataInterface;
  return true;
}

MulticastStream* GroupOverlay::publishStream(void*) { return nullptr; }

ByteBuffer* GroupOverlay::registerStream(MulticastStream*) { return nullptr; }

MulticastStream* GroupOverlay::addStream(const uint8_t*, uint32_t) { return nullptr; }

void* GroupOverlay::subscribeStream(const uint8_t*, uint32_t) { return nullptr; }

void* GroupOverlay::findStream(const uint8_t*, uint32_t) const { return nullptr; }

void GroupOverlay::removeStream(MulticastStream*, const ByteBuffer*) {}

}  // namespace qz::net::rtmfp

/*
 * Adapts a stream socket to the chunk stream's callbacks, turning failure into a count of 0 plus a
 * sticky closed flag that stops later reads and writes from touching the socket.
 */
#include "net/rtmp/RtmpSocketLink.h"

#include "platform/cfnetwork/CfStreamSocket.h"

namespace qz::net {

int32_t RtmpSocketLink::read(void* self, uint8_t* destination, int32_t maximum, bool* more) {
  auto* link = static_cast<RtmpSocketLink*>(self);
  if (more) *more = false;
  if (maximum <= 0 || !link->socket || link->closed.load(std::memory_order_acquire)) return 0;
  const int32_t n = link->socket->read(destination, maximum);
  // Zero bytes alone mean nothing has come yet; only with the peer closed do they end the link.
  if (n < 0 || (n == 0 && link->socket->peerClosed())) {
    link->closed.store(true, std::memory_order_release);
    return 0;
  }
  return n;
}

int32_t RtmpSocketLink::write(void* self, const uint8_t* bytes, int32_t count) {
  auto* link = static_cast<RtmpSocketLink*>(self);
  if (count <= 0 || !link->socket || link->closed.load(std::memory_order_acquire)) return 0;
  const int32_t n = link->socket->write(bytes, count);
  if (n < 0) {
    link->closed.store(true, std::memory_order_release);
    return 0;
  }
  return n;
}

}  // namespace qz::net

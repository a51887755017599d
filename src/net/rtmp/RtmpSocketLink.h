#pragma once
// The chunk stream's read and write functions over the transports' TCP
// stream socket (direct, through a CONNECT tunnel, or TLS). The chunk reader
// takes a negative count as a broken transport, so the end of the stream is
// answered as "nothing" and kept here for the connection to see.

#include <atomic>
#include <cstdint>

namespace qz::platform {
class CfStreamSocket;
}

namespace qz::net {

struct RtmpSocketLink {
  platform::CfStreamSocket* socket = nullptr;  ///< Not owned.
  std::atomic<bool> closed{false};             ///< The peer closed, or the socket failed.

  /// An RtmpReadFunction: a read waits up to 20 ms when nothing came.
  static int32_t read(void* link, uint8_t* destination, int32_t maximum, bool* more);
  /// An RtmpWriteFunction: never waits.
  static int32_t write(void* link, const uint8_t* bytes, int32_t count);
};

}  // namespace qz::net

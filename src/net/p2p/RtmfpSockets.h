#pragma once
// The controller's extra sockets: UDP sockets joined to IP multicast groups
// for the group manager, read by the controller's loop. Ids start at 4 (1 to
// 3 are the controller's own interfaces) and a failed open uses none up. The
// list is shared by the loop and the factory's callers under one lock.

#include <cstdint>
#include <mutex>
#include <vector>

#include "net/rtmfp/SocketFactory.h"

namespace qz::net {

class RtmfpController;

class RtmfpExtraSockets final : public rtmfp::SocketFactory {
 public:
  struct Entry {
    int fd;
    uint32_t id;
    int32_t tag;
  };

  explicit RtmfpExtraSockets(RtmfpController* controller) : controller_(controller) {}
  ~RtmfpExtraSockets() override { closeAll(); }
  RtmfpExtraSockets(const RtmfpExtraSockets&) = delete;
  RtmfpExtraSockets& operator=(const RtmfpExtraSockets&) = delete;

  uint32_t openSocket(void* context, const rtmfp::NetAddress* localAddress, const rtmfp::NetAddress* sourceAddress,
                      int32_t tag) override;
  void closeSocket(void* context, uint32_t id) override;
  bool sendTo(void* context, const uint8_t* bytes, uint32_t length, const rtmfp::NetAddress* address) override;

  /// The open sockets, in the order they were opened.
  std::vector<Entry> entries();
  /// The socket's entry, when it is still open.
  bool find(int fd, Entry* out);
  void closeAll();
  uint32_t nextId() const { return nextSocketId_; }

 private:
  RtmfpController* controller_;
  std::mutex socketLock_;
  std::vector<Entry> sockets_;
  uint32_t nextSocketId_ = 4;
};

}  // namespace qz::net

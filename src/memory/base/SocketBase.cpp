#include "memory/base/SocketBase.h"

#include <algorithm>

namespace qz {

namespace {
constexpr uint32_t kSendPieceBytes = 65536;
}

void SocketBase::setState(int32_t state, int32_t flag) {
  const int32_t previous = state_;
  if (state == previous) return;
  state_ = state;
  switch (state) {
    case kConnected:
      onConnectResult(0, flag);
      break;
    case kClosed:
      if (previous != kConnected) {
        onConnectResult(1, flag);
      } else if (!flag) {
        onClosed(flag);
      }
      close();
      cancel();
      break;
    default:
      break;
  }
}

void SocketBase::queueOutput(const void* data, uint32_t length) {
  if (!data || length == 0) return;
  const auto* bytes = static_cast<const uint8_t*>(data);
  queue_.insert(queue_.end(), bytes, bytes + length);
}

void SocketBase::flushSendQueue() {
  if (state_ != kConnected || sent_ == queue_.size()) return;
  while (sent_ < queue_.size()) {
    const uint32_t offered =
        static_cast<uint32_t>(std::min<size_t>(queue_.size() - sent_, kSendPieceBytes));
    const int taken = send(queue_.data() + sent_, offered);
    if (taken <= 0) break;
    sent_ += static_cast<size_t>(taken);
    totalSent_ += static_cast<uint64_t>(taken);
    if (static_cast<uint32_t>(taken) < offered) break;
  }
  if (sent_ == queue_.size()) {
    queue_.clear();
    sent_ = 0;
  } else if (sent_ >= queue_.size() / 2) {
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<ptrdiff_t>(sent_));
    sent_ = 0;
  }
  onSendProgress(queuedBytes(), totalSent_);
}

void SocketBase::onConnectResult(int32_t, int32_t) {}
void SocketBase::onClosed(int32_t) {}
void SocketBase::onReceive(int32_t, const uint8_t*, uint32_t) {}
void SocketBase::onSendProgress(uint32_t, uint64_t) {}

}  // namespace qz

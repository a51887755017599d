#pragma once
// The connection's byte stream carried over HTTP requests: an optional ident
// probe picks the server address, "/open/1" gives a session id, each flush of
// the send buffer becomes one "/send" POST, empty "/idle" POSTs poll at the
// interval the server asks for, and "/close" ends the session. Every
// response body is the server's RTMP bytes after a one-byte polling code.
// Each request runs over its own HTTP/1.1 exchange (one TCP stream closed
// after its response), so pipelined requests never wait on each other's
// sockets; responses are still read in the order they were sent.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/rtmp/RtmpConnection.h"

namespace qz::net {

/// What the head of an HTTP response says that the tunnel uses.
struct RtmptResponseHead {
  int32_t status = 0;
  int64_t contentLength = -1;  ///< -1: the body runs to the end of the stream.
  int32_t maxPipelined = -1;   ///< "X-RTMPT-Max-Pipelined-Requests"; -1 when absent or unusable.
};

enum class RtmptHeadResult : int32_t {
  kIncomplete = 0,  ///< more bytes are needed
  kDone,            ///< `*headBytes` bytes were the head
  kBadStatusLine,   ///< not "HTTP/1.x NNN ..."
  kBadHeader,       ///< a header line without a colon, or a bad Content-Length
  kChunked,         ///< a transfer coding the tunnel does not read
  kTooLong,         ///< no end of the head within kMaxHeadBytes
};

/// Text for logs and status details.
const char* rtmptHeadResultText(RtmptHeadResult result);

/// Parses an HTTP response head from the start of `bytes`.
RtmptHeadResult parseRtmptResponseHead(const uint8_t* bytes, size_t count, RtmptResponseHead* out,
                                       size_t* headBytes);

/// The "X-RTMPT-Max-Pipelined-Requests" rule: the decimal after the colon
/// (blanks skipped, up to CR or LF); values of 0 and below, or none, give -1.
int32_t rtmptPipelinedValue(const char* text, size_t count);

class RtmptTunnel final : public RtmpByteTransport {
 public:
  static constexpr size_t kMaxHeadBytes = 16384;
  static constexpr int32_t kStepMs = 20;
  static constexpr int32_t kReadTimeoutMs = 10000;

  /// `connection` may be null (a tunnel on its own: no idle polls are asked for).
  explicit RtmptTunnel(RtmpConnection* connection);
  explicit RtmptTunnel(RtmpConnection& connection) : RtmptTunnel(&connection) {}
  ~RtmptTunnel() override;

  void setContentType(const std::string& type) { contentType_ = type; }
  /// Probe (without HTTPS) and "/open/1": true when a session is held.
  bool open(const std::string& host, int32_t port, bool secure);

  int32_t receive(uint8_t* destination, int32_t maximum) override;
  int32_t send(const uint8_t* bytes, int32_t count) override;
  int32_t idle() override;
  void abort() override;
  /// Sends "/close" when a session exists, then forgets it.
  void close() override;

  const std::string& session() const { return session_; }
  const std::string& host() const { return host_; }
  int32_t pollingInterval() const { return interval_; }
  int32_t maxPipelined() const { return maxPipelined_; }
  /// Why the last receive or open failed (empty when none did).
  std::string lastError();

  class Exchange;

 private:
  int32_t request(const char* prefix, const uint8_t* body, int32_t count);
  bool openAt(const std::string& host, int32_t port, bool secure, std::string* session);
  std::string probe(const std::string& host, int32_t port);
  bool aborted() const { return aborted_.load(std::memory_order_acquire); }
  void fail(const std::string& why);
  size_t queued();

  RtmpConnection* connection_;
  std::string contentType_ = "application/x-xkd";
  std::string host_;
  int32_t port_ = 0;
  bool secure_ = false;
  std::recursive_mutex requestLock_;  // sequence, session, sending
  uint64_t sequence_ = 0;
  std::string session_;
  std::mutex queueLock_;
  std::deque<std::unique_ptr<Exchange>> responses_;
  std::unique_ptr<Exchange> reading_;
  bool firstByte_ = true;
  int32_t interval_ = 0;
  int64_t lastPollMs_ = 0;
  int32_t maxPipelined_ = 1;
  std::atomic<bool> aborted_{false};
  std::mutex errorLock_;
  std::string error_;
};

}  // namespace qz::net

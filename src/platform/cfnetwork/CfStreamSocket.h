#pragma once
// The TCP connection of the RTMP transports: a socket stream pair to one
// host and port over a BSD socket, optionally with TLS (OpenSSL) for RTMPS.
// It has no thread of its own: the RTMP connection's sending and receiving
// threads call it, and it polls. One lock serialises read, write and close.
//
// The open is asynchronous: connect starts it and answers at once; the
// first read waits (in 20 ms steps) until the stream is open or failed, and
// a write before then answers 0. A TLS peer's certificate is checked
// against the system's roots (and any extra trust file) and the host name.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "memory/base/SocketAddress.h"

struct ssl_st;
struct ssl_ctx_st;

namespace qz::platform {

class CfStreamSocket {
 public:
  /// What connectSecure answers once both opens were accepted.
  static constexpr int32_t kSecureStarted = 10;
  static constexpr int32_t kPollStepMs = 20;

  CfStreamSocket() = default;
  ~CfStreamSocket();
  CfStreamSocket(const CfStreamSocket&) = delete;
  CfStreamSocket& operator=(const CfStreamSocket&) = delete;

  /// Starts the open to `host` and `port` (`combinePackets` is not used).
  /// False when the host has no address or no socket can be made. A stream
  /// open from an earlier connect is closed first. Resolves the name: blocks.
  [[nodiscard]] bool connect(const char* host, int32_t port, bool combinePackets);
  /// connect, with TLS negotiated once the connection is up: 0 when connect
  /// failed, else kSecureStarted. A failed handshake shows on a later read.
  [[nodiscard]] int32_t connectSecure(const char* host, int32_t port);
  /// Waits while opening; then the bytes read, 0 when the peer closed or
  /// (after a 20 ms pause) when nothing has arrived, -1 when closed or failed.
  int32_t read(void* buffer, int32_t length);
  /// -1 without a stream, closed or failed; 0 while opening or while the
  /// stream cannot take bytes; else the count written. Never blocks.
  int32_t write(const void* bytes, int32_t length);
  /// Whether a read met the peer's end of the stream (a 0 that means closed,
  /// not "nothing yet"); false again after close.
  bool peerClosed();
  /// Closes the stream; always true, also a second time.
  bool close();
  /// No address is known for a stream pair: false.
  bool localAddress(SocketAddress& out) const;
  bool peerAddress(SocketAddress& out) const;
  /// TLS on a connection tunnelled through a proxy is not available: 0.
  int32_t startTlsOnTunnel() { return 0; }

  /// Set by the owner for RTMPS; the socket itself does not act on it.
  bool secureRequested = false;

  /// A PEM file of certificates trusted beside the system's roots (empty:
  /// none). Process-wide; set before connecting.
  static void setExtraTrustFile(const std::string& path);

 private:
  enum class Status { None, Opening, Open, Error };
  /// Under the lock: one step of the open (waiting at most `waitMs`).
  void advanceOpen(int waitMs);
  bool startNextAddress();
  bool startTls();
  void release();

  std::recursive_mutex lock_;
  Status status_ = Status::None;    ///< Guarded by lock_.
  int fd_ = -1;                     ///< Guarded by lock_.
  bool secure_ = false;
  bool handshaking_ = false;
  bool peerClosed_ = false;          ///< Guarded by lock_.
  std::string host_;
  std::vector<SocketAddress> candidates_;  ///< Addresses not tried yet.
  ssl_ctx_st* context_ = nullptr;
  ssl_st* ssl_ = nullptr;
};

}  // namespace qz::platform

#pragma once
// A security layer a PlatformSocket can carry over its TCP connection (TLS,
// built by the security subsystem). The socket calls it only on the
// player's thread, from its poll and its sends, so the layer needs no lock:
// the handshake goes one non-blocking step per poll, and reads and writes
// never wait for the network.

#include <cstdint>

namespace qz {

class SecureLayer {
 public:
  enum class Step { Pending, Done, Failed };
  /// Results of `read` besides a byte count (0: the peer closed).
  static constexpr int kReadFailed = -1;
  static constexpr int kReadNothing = -2;

  virtual ~SecureLayer() = default;

  /// A new TCP connection on `descriptor` to `host` is ready: forget any
  /// earlier session. Called before the first `continueHandshake`.
  virtual void begin(int descriptor, const char* host) = 0;
  /// One step of the handshake; Pending until it needs no more network.
  virtual Step continueHandshake() = 0;
  /// The connect attempt ended: `connected` after a finished handshake,
  /// else a failure (TCP, time-out, handshake or a close). Runs before the
  /// socket raises its connect result.
  virtual void connectOutcome(bool connected) = 0;
  /// Decrypted bytes into `buffer`: a count, 0 when the peer closed,
  /// kReadNothing when no whole record has arrived, kReadFailed on error.
  virtual int read(void* buffer, uint32_t size) = 0;
  /// Decrypted bytes already waiting, whatever the descriptor says.
  virtual bool hasBufferedInput() = 0;
  /// Bytes taken (0 when the connection cannot take more now), -1 on error.
  virtual int write(const void* data, uint32_t length) = 0;
  /// Sends the close notice if it can without waiting, ends the session.
  virtual void shutdown() = 0;
};

}  // namespace qz

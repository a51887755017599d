#pragma once
// The BSD socket inside a PlatformSocket. The connect thread opens and
// connects it while the player's thread may close it at any time (a
// connect time-out): the descriptor and the addresses are guarded by the
// handle's mutex, and the closing flag stops a connect that is trying one
// address after another.

#include <atomic>
#include <cstdint>
#include <vector>

#include "memory/base/SocketAddress.h"
#include "memory/heap/Locks.h"

namespace qz {

class PryleString;

/// Invariants: `descriptor_` is -1 or an open, connected descriptor owned
/// by the handle; a descriptor still connecting belongs to its connect call
/// (listed in `connecting_`) and is only shut down, never closed, by
/// `close`, so its number cannot be reused under the connecting thread.
class TcpSocketHandle {
 public:
  TcpSocketHandle() = default;
  ~TcpSocketHandle();
  TcpSocketHandle(const TcpSocketHandle&) = delete;
  TcpSocketHandle& operator=(const TcpSocketHandle&) = delete;

  /// Closes any open descriptor, resolves `host` and `port` (stream, TCP)
  /// and tries the addresses in order. On the first connect: TCP_NODELAY
  /// unless `keepNagle`, local and remote addresses recorded, true. Stops
  /// trying once the closing flag is set. Blocks: connect thread only.
  [[nodiscard]] bool resolveAndConnect(const char* host, int32_t port, bool keepNagle);
  /// Closes any open descriptor and connects to `address`; TCP_NODELAY
  /// unless `keepNagle`. Blocks: connect thread only.
  [[nodiscard]] bool connectTo(const SocketAddress& address, bool keepNagle);
  /// Takes over `fd`, a connected stream descriptor (an accepted one),
  /// closing any open descriptor first; records both addresses. False for -1.
  bool adoptDescriptor(int fd);
  /// Puts the connected descriptor into non-blocking mode.
  [[nodiscard]] bool setNonBlocking();
  /// Shuts down both directions and closes an open descriptor; wakes a
  /// connect in progress. True when nothing was open or the close worked.
  /// Any thread.
  bool close();

  /// The descriptor's pending socket error (0 when none); -1 when it cannot
  /// be queried (no descriptor included).
  [[nodiscard]] int pendingError();
  /// 0 when nothing is open; else a zero time-out readiness test: 1
  /// readable (data, end of stream or error waiting), 0 not, -1 on failure.
  [[nodiscard]] int isReadable();
  /// One receive: the byte count (0 when the peer closed), -1 on error.
  [[nodiscard]] int receive(void* buffer, uint32_t size);
  /// One send, never raising SIGPIPE: the byte count, -1 on error.
  [[nodiscard]] int send(const void* data, uint32_t length);

  /// The socket-name and peer-name queries: numeric address text and
  /// family; empty text and family 0 (false) without descriptor or when
  /// the query fails.
  bool localAddress(PryleString& text, int& family);
  bool remoteAddress(PryleString& text, int& family);
  /// Port in host order from the same queries; 0 when unavailable.
  int32_t localPort();
  int32_t remotePort();

  /// The peer address recorded by the last successful connect.
  SocketAddress recordedRemote();
  SocketAddress recordedLocal();

  /// Gives up the connect in progress (or the next one to start, if none
  /// is in progress): it fails, and resolveAndConnect tries no further
  /// addresses. Stays requested until `clearAbort`. Any thread.
  void abortConnect();
  /// Forgets an abort request; called before serving a new request.
  void clearAbort();

  void setClosing(bool closing) noexcept { closing_.store(closing, std::memory_order_release); }
  bool closing() const noexcept { return closing_.load(std::memory_order_acquire); }
  bool isOpen();
  bool isBlocking();
  /// The open descriptor or -1, for diagnostics: another thread may close
  /// it at any time.
  int descriptor();

 private:
  enum class Peer { Local, Remote };
  /// Opens a stream socket for `address` and connects it; on success the
  /// descriptor becomes the handle's. Releases the mutex while it blocks.
  bool connectOne(const SocketAddress& address, bool keepNagle);
  bool finishConnect(int fd);
  /// The closing flag or an abort request stops further attempts.
  bool stopTrying();
  bool queryAddress(Peer which, PryleString* text, int* family, int32_t* port);

  std::atomic<bool> closing_{false};  ///< Set by the owner before closing.
  int descriptor_ = -1;               ///< Guarded by mutex_.
  std::vector<int> connecting_;       ///< Descriptors inside connect(); guarded by mutex_.
  bool abortRequested_ = false;       ///< Guarded by mutex_.
  bool blocking_ = true;              ///< Guarded by mutex_.
  SocketAddress remote_;              ///< Guarded by mutex_.
  SocketAddress local_;               ///< Guarded by mutex_.
  TMutex mutex_;
};

}  // namespace qz

#pragma once
// The TCP connection engine shared by every socket of the player (script
// sockets, XML sockets, policy-file, telemetry and debugger connections).
// A connect request runs on a connect thread of its own, so resolution and
// the blocking connect never stall the player's thread; the player's
// thread polls the socket after each host tick to report the connect
// result, enforce the connect time-out, flush queued output and deliver
// received bytes.

#include <atomic>
#include <cstdint>
#include <memory>

#include "memory/base/PryleString.h"
#include "memory/base/SecureLayer.h"
#include "memory/base/SocketAddress.h"
#include "memory/base/SocketBase.h"
#include "memory/base/TcpSocketHandle.h"
#include "memory/heap/PlatformEvent.h"
#include "memory/heap/Thread.h"

namespace qz {

/// Whether the application's descriptor predates the 5.0 namespace, as
/// cached for the process (false until application services publish it).
/// Such applications get TCP_NODELAY on every connection by host name.
bool appDescriptorBefore50_2();
/// Published once by application services after computing the answer.
void publishAppDescriptorBefore50_2(bool before);

/// Abstract: only concrete socket classes are constructed. Invariants: the
/// connect thread touches only the handle, the request fields (under
/// `requestLock_`), the connect result, the start time and the socket's
/// work count; the socket is idle exactly while no connect thread may still
/// touch it, so the registry never destroys it under that thread. At most
/// one connect thread works at a time: a request made while one works is
/// taken up by that thread once its current attempt ends (the attempt is
/// woken by closing the handle), and only the newest request reports.
class PlatformSocket : public SocketBase {
 public:
  static constexpr uint32_t kConnectThreadId = 112;
  static constexpr int32_t kConnectTimeoutMs = 15000;
  /// Values of the connect result.
  static constexpr int32_t kResultNone = -1;
  static constexpr int32_t kResultFailed = 0;
  static constexpr int32_t kResultConnected = 3;
  /// Clock of the connect time-out: milliseconds wrapped below 2^31.
  using MillisClock = int32_t (*)();

  /// Connects by host name on the connect thread. Refused (false, nothing
  /// changed) unless the socket is idle. Player's thread.
  virtual bool connect(const char* host, int32_t port, bool keepNagle);
  /// Connects to a resolved address on the connect thread, in any state.
  /// Player's thread.
  virtual bool connectToAddress(const SocketAddress& address, const char* host, int32_t port,
                                bool keepNagle);
  /// One send on the descriptor, no retry: bytes taken, negative on failure.
  int send(const void* data, uint32_t length) override;
  /// Sets the closing flag (stopping a connect that tries further
  /// addresses) and closes the descriptor. The state word is left alone.
  void close() override;

  /// Numeric address text and family of the local end / the peer; false
  /// without a connection.
  virtual bool localAddress(PryleString& text, int& family);
  virtual bool remoteAddress(PryleString& text, int& family);
  /// Ports in host order; 0 without a connection.
  virtual int32_t localPort();
  virtual int32_t remotePort();

  /// Reports the connect result, times the connect out after 15000 ms,
  /// flushes queued output and reads at most one buffer (65536 bytes for
  /// content above SWF 8, else 1024). Player's thread only.
  void poll() override;

  /// The host, port and address of the current request (the address is
  /// the one connected to after a connect by name).
  PryleString host();
  int32_t port();
  SocketAddress address();
  bool addressGiven();
  TcpSocketHandle& handle() noexcept { return handle_; }
  TSafeThread& connectThread() noexcept { return connectThread_; }

  /// Carries the connection through `layer` (owned) from the next connect
  /// on: the handshake runs on the polls after the TCP connect, inside the
  /// connect time-out, and the state reaches kConnected only once it is
  /// done. Player's thread, before a connect request.
  void setSecureLayer(std::unique_ptr<SecureLayer> layer);
  SecureLayer* secureLayer() const noexcept { return secure_.get(); }
  /// A change to kConnected or kClosed out of a connect tells the secure
  /// layer first.
  void setState(int32_t state, int32_t flag) override;

  /// Replaces the time-out clock (monotonicMillis by default); set before
  /// a connect request.
  void setClock(MillisClock clock) noexcept { clock_.store(clock, std::memory_order_release); }

 protected:
  explicit PlatformSocket(PlayerAsyncHost* player);
  /// A socket over `acceptedDescriptor`, a connected descriptor it takes
  /// over: connected from the start, non-blocking at once, no connect thread.
  PlatformSocket(PlayerAsyncHost* player, int acceptedDescriptor);
  /// Closes the handle, wakes and stops the connect thread.
  ~PlatformSocket() override;

 private:
  static void connectThreadMain(void* socket);
  /// Serves requests until the newest one has its result.
  void serveRequests();
  /// One connect attempt: kResultConnected or kResultFailed.
  int32_t runConnect(bool givenAddress, const SocketAddress& address, const PryleString& host,
                     int32_t port, bool keepNagle, uint32_t generation);
  /// Hands the newest request to the working thread, or starts one.
  void requestConnect();
  bool connectInProgress();
  int32_t now() const { return clock_.load(std::memory_order_acquire)(); }

  TSafeThread connectThread_{kConnectThreadId};
  TcpSocketHandle handle_;
  PlatformEvent wake_;
  TMutex requestLock_;                          ///< Guards the request fields below.
  bool addressGiven_ = false;                   ///< Request carries a resolved address.
  PryleString host_;
  SocketAddress address_;
  int32_t port_ = -1;
  bool keepNagle_ = false;
  uint32_t requestGeneration_ = 0;              ///< Raised by each request.
  bool connectActive_ = false;                  ///< A connect thread serves requests.
  // Written by the connect thread, read by the player's thread.
  std::atomic<int32_t> connectResult_{kResultNone};
  std::atomic<int64_t> connectStart_{kStartNotRecorded};
  std::atomic<MillisClock> clock_;
  std::unique_ptr<SecureLayer> secure_;         ///< Player's thread only.
  bool securing_ = false;                       ///< Connected, handshake not finished.
  static constexpr int64_t kStartNotRecorded = -1;
};

}  // namespace qz

#pragma once
// The native part of a script Socket, the script-side stream of one
// connection and the player socket under it. Player's thread only.
//
// A connect makes a SocketConnection (the reader and writer the script's
// read and write methods use) together with its SocketConnectionTransport
// (the player socket that owns the descriptor). The security subsystem
// decides first whether and where the content may connect; only then does
// the transport connect, on its connect thread. Every later step arrives
// from the transport's per-tick poll on the player's thread: the connect
// result, the received bytes, the peer's close, the send progress.
//
// Ownership: the transport lives in the player's registry of asynchronous
// objects and owns its connection; the connection keeps its SocketObject
// alive (rooted and counted) until it is released, so a socket nobody
// references still hears its connection out.

#include <cstdint>
#include <string>
#include <vector>

#include "display/events/EventDispatcherObject.h"
#include "memory/base/PlatformSocket.h"
#include "memory/gc/KeptRef.h"
#include "vm/builtins/bytearray/DataIO.h"
#include "vm/object/ClassClosure.h"

namespace qz {
class NetworkRequest;
class Player;
class PlayerToplevel;
class SecurityContext;
}  // namespace qz

namespace qz::net {

class SocketConnection;
class SocketConnectionTransport;
class SocketObject;

/// Whether the player's settings keep sockets from `host` ("DisableSockets"
/// set and the host not among "EnableSocketsTo", ASCII case ignored).
bool socketsRefusedTo(Player* player, const std::string& host);

class SocketClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit SocketClass(DispatchTable* classTable);
  static ScriptObject* createInstance(ClassClosure* cls);
};

/// The player socket of one connection. Its notifications go to the
/// connection; a connection it no longer has hears nothing.
class SocketConnectionTransport : public PlatformSocket {
 public:
  explicit SocketConnectionTransport(Player* player);
  /// Over an accepted descriptor: connected from the start.
  SocketConnectionTransport(Player* player, int acceptedDescriptor);
  ~SocketConnectionTransport() override;

  SocketConnection* connection() const noexcept { return connection_; }

  void onConnectResult(int32_t failed, int32_t flag) override;
  void onClosed(int32_t flag) override;
  void onReceive(int32_t kind, const uint8_t* data, uint32_t length) override;
  void onSendProgress(uint32_t stillQueued, uint64_t totalSent) override;

 private:
  friend class SocketConnection;
  SocketConnection* connection_ = nullptr;  ///< Owned.
};

/// The script-side stream of one connection: received bytes for the reads,
/// writes queued on the transport.
class SocketConnection : public DataReader, public DataWriter {
 public:
  /// Values of the connect mode: the retry itself (by name, after a
  /// remembered address failed), one retry by name allowed after a failed
  /// connect to a resolved address, or a plain connect by name.
  static constexpr int32_t kModeRetried = 1;
  static constexpr int32_t kModeRetryByName = 2;
  static constexpr int32_t kModeByName = 3;

  /// Marks `request` with `connectMode` for the decision; the retry
  /// resolves the name itself, so it takes no remembered address.
  static void markConnectMode(NetworkRequest* request, int32_t connectMode);
  /// The mode a connect allowed by `request` runs in: the decision's when
  /// it handed over an address, else a plain connect by name.
  static int32_t modeOfVerdict(const NetworkRequest* request);

  /// A connection for `owner` and its transport, which owns it.
  static SocketConnection* create(SocketObject* owner, Player* player);
  /// The same over an accepted descriptor (no connect, no security request).
  static SocketConnection* createConnected(SocketObject* owner, Player* player, int descriptor);
  ~SocketConnection() override;

  Toplevel* toplevel() const override { return toplevel_; }
  uint32_t available() override;
  void read(void* buffer, uint32_t count) override;
  void write(const void* buffer, uint32_t count) override;

  /// Asks the security subsystem whether `requester` may connect to `host`
  /// and `port`; the verdict connects (or not) later. Nothing once the
  /// transport is cancelled.
  void connect(const std::string& host, int32_t port, int32_t mode, SecurityContext* requester);
  void onRequestResult(NetworkRequest* request, bool allowed);
  /// Lets go of the owner (copying the failure flag to it) and of the
  /// transport, which closes and is cancelled. Idempotent.
  void release();

  SocketConnectionTransport* transport() const noexcept { return transport_; }
  SocketObject* owner() const noexcept { return owner_.get(); }

  /// The scheme of the access check's target URL.
  const char* accessScheme = "xmlsocket://";
  bool gaveUp = false;   ///< The script's time-out fired: a late connect is dropped.
  bool failure = false;  ///< Refused by the security verdict, or connected after giving up.
  int32_t mode = kModeByName;

  // From the transport's poll (run listeners).
  virtual void onConnectResult(bool failed);
  virtual void onReceive(bool isError, const uint8_t* bytes, uint32_t count);
  virtual void onPeerClosed();
  virtual void onSendProgress(uint32_t stillQueued, uint64_t totalSent);

 protected:
  /// For subclasses with a transport of their own (which then owns them).
  SocketConnection(SocketObject* owner, Player* player, SocketConnectionTransport* transport);

 private:

  SocketConnectionTransport* transport_;  ///< Null once released; owns this connection.
  Player* player_;
  Toplevel* toplevel_;
  KeptRef<SocketObject> owner_;           ///< Null once released.
  std::vector<uint8_t> received_;         ///< [readPosition_, size) not read yet.
  size_t readPosition_ = 0;
  uint64_t reportedSent_ = 0;             ///< The send total last reported.
  std::string host_;
  int32_t port_ = 0;
};

class SocketObject : public events::EventDispatcherObject {
 public:
  SocketObject(DispatchTable* table, ScriptObject* delegate);
  ~SocketObject() override;

  // ---- the script's calls (may raise) ----
  /// The checks of a connect, then a new connection (the old one is
  /// released without a close event). Raises SecurityError 2146, 2003, 2010.
  void connectInternal(String* host, int32_t port);
  /// A new connection to `host` and `port` in `mode`, with no checks.
  void startConnection(const std::string& host, int32_t port, int32_t mode);
  /// The connection a connect makes; a socket class with another transport
  /// (a TLS one) makes its own.
  virtual SocketConnection* makeConnection(Player* player);
  /// Takes over an accepted descriptor: connected at once, no connect event.
  void adoptConnected(int descriptor);
  /// Closes silently (no close event); IOError 2002 when not open or while
  /// an object is read or written.
  void internalClose();
  void flush();
  bool connected() const;
  uint32_t bytesAvailable();
  uint32_t bytesPending();
  /// The reader and writer of the connection; IOError 2002 when not open.
  DataReader& reader();
  DataWriter& writer();
  bool didFailureOccur();
  bool wasCalledByAppContent(String* version);
  /// SecurityError 3205 unless the caller is application or runtime content.
  void requireApplicationSandbox();
  String* addressText(bool local);
  int32_t addressPort(bool local);
  String* securityErrorMessage(String* host, int32_t port);
  [[noreturn]] void throwNotOpen();
  void setEndian(uint32_t value);
  void setObjectEncoding(uint32_t value);
  SocketConnection* connection() const noexcept { return connection_; }
  const std::string& host() const noexcept { return host_; }

  /// Called with each new connection before it connects: a subclass may
  /// give its transport a secure layer.
  virtual void prepareConnection(SocketConnection*) {}

  // ---- what the connection reports (run listeners) ----
  void onConnect();
  void onData(uint32_t count);
  void onClose();
  void onOutputProgress(uint32_t pending, uint64_t total);
  void onIOError();
  void releaseConnection();

  /// What a SecureSocket keeps (net/socket/SecureSocketObject.h), here
  /// because the Socket's declared slots follow this native part and a
  /// subclass's own fields would lie over them.
  struct SecureState {
    bool resultSet = false;              ///< A connect attempt ended since the last start.
    uint32_t result = 2;                 ///< Its TLS result code.
    std::vector<uint8_t> trustedChain;   ///< Chain-building certificates, DER end to end.
    std::vector<uint8_t> otherChain;
  };
  SecureState secure;

  int32_t amfNesting = 0;             ///< Raised while writeObject or readObject runs.
  uint32_t endian = kBigEndian;
  uint32_t objectEncoding = kDefaultObjectEncoding;
  bool keepNagle = true;              ///< The inverse of tcpNoDelay.

 private:
  friend class SocketConnection;
  Player* player() const;
  PlayerToplevel* playerTop() const;
  void stopTimeoutTimer();

  SocketConnection* connection_ = nullptr;  ///< Owned by its transport; null when none.
  bool failure_ = false;                    ///< Copied from the connection at release.
  std::string host_;                        ///< UTF-8, as last given to connect.
  SecurityContext* context_ = nullptr;      ///< The caller's at connect; the player keeps contexts.
};

}  // namespace qz::net

#pragma once
// The native part of a script SecureSocket: a Socket whose every
// connection carries a TLS layer. The layer checks the server before the
// socket reports its connection; its result code is recorded here when the
// connect attempt ends (success or failure) and read by the script's
// serverCertificateStatus. The object adds no C++ fields to the Socket's:
// the base class's declared slots lie right after the native part, so its
// state is the SocketObject's `secure` part. A self-signed server certificate that passed the
// other checks is put to the script as a cancelable "certificateError"
// event: only a listener that prevents its default keeps the connection.
// Player's thread only.

#include <cstdint>

#include "net/socket/SocketObject.h"
#include "security/tls/TlsPlatformSocket.h"

namespace qz {
class ByteArrayObject;
}

namespace qz::net {

class SecureSocketClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit SecureSocketClass(DispatchTable* classTable);
  /// IllegalOperationError 2014 when secure sockets are not supported.
  static ScriptObject* createInstance(ClassClosure* cls);
  /// Secure sockets need the player's API version above 50.
  static bool supported(Toplevel* toplevel);
};

class SecureSocketObject final : public SocketObject {
 public:
  SecureSocketObject(DispatchTable* table, ScriptObject* delegate);

  void prepareConnection(SocketConnection* connection) override;
  /// The server certificate of the established connection, or null.
  const platform::TlsCertificate* currentServerCertificate();

  /// ArgumentError 2004 for null or bytes that are no certificate; 3735
  /// for a shareable array.
  void addChainBuildingCertificate(ByteArrayObject* bytes, bool trusted);

  /// Recorded when a connect attempt ends; cleared when one starts.
  void recordConnectionResult(int32_t code);
  bool connectionResultSet() const noexcept { return secure.resultSet; }
  uint32_t connectionResult() const noexcept { return secure.result; }
};

static_assert(sizeof(SecureSocketObject) == sizeof(SocketObject), "the Socket's slots follow its native part");

/// The TLS layer of one SecureSocket connection. Owned by its transport,
/// so the transport outlives it; it reaches the script object through the
/// transport's connection, and hears nothing once that is released.
class SecureSocketTransport final : public TlsPlatformSocket {
 public:
  explicit SecureSocketTransport(SocketConnectionTransport* socket) : socket_(socket) {}

  void connectOutcome(bool connected) override;
  /// The "certificateError" question (runs listeners): 0 without an owner
  /// or a listener, or while the player is closing or shutting down; 2 when
  /// a listener prevented the default, else 1.
  int32_t onCertificateError();

 protected:
  int32_t acceptInvalidChain(int32_t result) override;

 private:
  SecureSocketObject* owner() const;
  SocketConnectionTransport* socket_;
};

}  // namespace qz::net

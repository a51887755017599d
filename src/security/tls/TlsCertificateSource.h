#pragma once
// How a certificate view finds what it reads: the server certificate of
// the TLS connection of the socket object it holds. The secure socket class
// lives on a higher floor and installs the finder when its class is made;
// before that no view can hold a socket.

namespace qz::platform {
class TlsCertificate;
}

namespace qz {

class ScriptObject;

/// The server certificate of `socket`'s established TLS connection, or
/// null (also for an object that is no secure socket). Valid until the
/// script's next call into the socket.
using TlsCertificateFinder = const platform::TlsCertificate* (*)(ScriptObject* socket);

void setTlsCertificateFinder(TlsCertificateFinder finder);
/// Null without a finder or a socket.
const platform::TlsCertificate* findTlsCertificate(ScriptObject* socket);

}  // namespace qz

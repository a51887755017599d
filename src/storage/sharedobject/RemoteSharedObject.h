#pragma once
// What a remote shared object needs of the NetConnection it is mirrored
// over: its identity (the core, compared when the core delivers a message
// or goes), its URI, the object encoding of its script object, its clock,
// and a way to queue shared-object messages on its command queue. One is
// made by `connect` for the connection given and kept by the shared object
// until it detaches. Player thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vm/core/VmFwd.h"

namespace qz {

class Player;
class SharedObjectObject;
namespace legacy {
class LegacyObject;
}

class RemoteSharedObjectConnection {
 public:
  virtual ~RemoteSharedObjectConnection() = default;
  /// The connection core; the registry compares it, never reads it.
  virtual const void* identity() const = 0;
  /// The URI exactly as passed to the connection's connect.
  virtual std::string uri() const = 0;
  /// The object encoding messages are written in (3: AMF3, type 16).
  virtual uint32_t objectEncoding() const = 0;
  /// The ActionScript 3 NetConnection, null for a legacy one.
  virtual ScriptObject* scriptObject() const = 0;
  /// The connection's clock in ms: message timestamps and the send interval.
  virtual double clockMillis() const = 0;
  /// Queues one shared-object message (type 16 or 19) for the server.
  virtual void queueMessage(uint8_t type, const std::vector<uint8_t>& body, uint32_t timestamp) = 0;
  /// Keeps the shared object reachable while the connection serves it.
  virtual void pinSharedObject(SharedObjectObject* object) = 0;
  /// Raises a status on the connection itself (an AS1/AS2 shared object's
  /// error that its own "onStatus" did not hear).
  virtual void sendStatus(const char* code, const char* level) {
    (void)code;
    (void)level;
  }
};

/// Makes the connection of the legacy NetConnection object `netConnection`
/// (the first argument of connect); null when it is no NetConnection with a
/// live connection core.
using RemoteSharedObjectConnector = std::unique_ptr<RemoteSharedObjectConnection> (*)(legacy::LegacyObject* netConnection);
/// Installed by the connection layer (tests install their own); null: no
/// remote shared object connects.
void setRemoteSharedObjectConnector(RemoteSharedObjectConnector connector);
RemoteSharedObjectConnector remoteSharedObjectConnector();

/// Makes connect bind to the NetConnection cores and installs the cores'
/// shared-object hooks (message delivery, detaching); once, with the natives.
void installNetConnectionLink();

/// The connection URI as the registry keys it: from the first "rtmp" that
/// is followed by "://", "s://" or "t://" (else the whole text), taking an
/// inner such URL after a "?" instead, up to the chosen URL's first "?".
std::string trimConnectionUri(const std::string& uri);

/// Whether a shared object's `remoteUri` and a connection's URI name the
/// same server once both are completed against `contentUrl` (ASCII case
/// ignored).
bool sameRemoteServer(const std::string& remoteUri, const std::string& connectionUri, const std::string& contentUrl);

/// Whether a server message naming handler `name` is refused: it may not
/// call the shared object's own methods (ASCII case ignored).
bool isRefusedServerHandler(const std::string& name);

/// The milliseconds between change sends at `updatesPerSecond`: the
/// player's frame interval for a negative rate, never for 0.
double sharedObjectSendInterval(double updatesPerSecond, const Player* player);

}  // namespace qz

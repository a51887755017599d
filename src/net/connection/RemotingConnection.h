#pragma once
// A NetConnection to an HTTP gateway: the calls and headers of one frame
// travel as one envelope (RemotingEnvelope.h) posted with the AMF content
// type (the first call queues the request; the player's request step takes
// the envelope of every call made until then); the answer's bodies go to the calls' Responders ("/N/onResult",
// "/N/onStatus"), to methods of the connection's client (a target without
// "/", and every header), or become status events of the connection.
//
// The values inside: AMF0 for a connection of object encoding 0; one AMF3
// value behind the switch marker for each argument of one of encoding 3.
//
// Every gateway connection belongs to a connection core
// (net/rtmp/NetConnectionCore.h), whose responder records keep the pending
// Responders (their transaction ids are the "/N" of the answers). An
// ActionScript 3 connection's status goes to its script object as netStatus
// events and its answers to the Responders' functions; an AS1/AS2
// connection's status goes to the core's bound object ("onStatus", the
// System fallback for errors), its answers to the responder objects'
// "onResult" and "onStatus", and its values are AS1/AS2 values in AMF0.
// Player's thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/connection/RemotingEnvelope.h"
#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"

namespace qz {
class Player;
class SecurityContext;
}  // namespace qz

namespace qz::net {

class NetConnectionObject;
class NetConnectionCore;

/// Completes a connect command against the URL of the movie that made the
/// connection: a host-less form (scheme, optional ":port", "/path") takes
/// the movie's host ("localhost" for a file movie); a relative form (no
/// "/" after the scheme) is resolved against the movie's folder, except for
/// a file movie or a scheme of the RTMP family; text without a known scheme
/// counts as "http:". False when the command cannot name a server.
bool normalizeRtmpUrl(const std::string& command, const std::string& movieUrl, std::string* completed);

/// The bytes of `value` as a remoting value of `encoding`: AMF0 below 3,
/// else the switch marker and one AMF3 value. May run script (getters).
std::vector<uint8_t> encodeRemotingValue(Toplevel* toplevel, uint32_t encoding, ScriptValue value);
/// The arguments of a call as one strict array in the same encoding.
std::vector<uint8_t> encodeRemotingArguments(Toplevel* toplevel, uint32_t encoding, const ScriptValue* args,
                                             uint32_t count);

class RemotingConnection final : public std::enable_shared_from_this<RemotingConnection> {
 public:
  /// The gateway connection of an ActionScript 3 connection's core.
  RemotingConnection(NetConnectionObject* owner, NetConnectionCore* core, Player* player, std::string url,
                     SecurityContext* requester, uint16_t version);
  /// The gateway connection of an AS1/AS2 core (envelope version 0).
  RemotingConnection(NetConnectionCore* core, Player* player, std::string url, SecurityContext* requester);
  ~RemotingConnection();

  const std::string& url() const { return url_; }
  bool closed() const { return closed_; }
  /// The connection's object went: nothing more is delivered to it.
  void forgetOwner() {
    owner_ = nullptr;
    core_ = nullptr;
  }
  /// The core whose responder records wait for the answers; null once it went.
  NetConnectionCore* core() const { return core_; }
  /// The AS1/AS2 core, null for an ActionScript 3 connection or once it went.
  NetConnectionCore* legacyCore() const { return owner_ ? nullptr : core_; }

  /// Adds one call to the request the next request step sends.
  void addCall(const std::string& target, const std::string& response, std::vector<uint8_t> value);
  void setHeader(const std::string& name, bool mustUnderstand, std::vector<uint8_t> value) {
    batch_.setHeader(name, mustUnderstand, std::move(value));
  }
  void removeHeader(const std::string& name) { batch_.removeHeader(name); }
  /// Reports a "status" with empty texts and takes no more calls; what was
  /// called before still goes out, and answers still arrive. Runs script.
  void close();

  /// The envelope of the calls made so far (the request step's).
  std::vector<uint8_t> takeEnvelope();

  /// The answer of a request (on the player's thread, from its stream).
  /// Runs script.
  void answered(NetConnectionObject* owner, const std::vector<uint8_t>& bytes);
  /// A request that got no answer. Runs script.
  void requestFailed(NetConnectionObject* owner);
  /// The same for an AS1/AS2 core's connection. Run script.
  void answeredLegacy(const std::vector<uint8_t>& bytes);
  void requestFailedLegacy();

 private:
  void queueRequest();

  NetConnectionObject* owner_;  ///< Not owned: the object owns this; cleared when it goes.
  NetConnectionCore* core_ = nullptr;  ///< Not owned: the core owns this; cleared when it goes.
  Player* player_;
  std::string url_;
  SecurityContext* requester_;  ///< Lives as long as the player.
  RemotingBatch batch_;
  bool closed_ = false;
  bool requestQueued_ = false;  ///< A request waits for the request step.
};

}  // namespace qz::net

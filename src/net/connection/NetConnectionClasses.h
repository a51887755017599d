#pragma once
// The script face of a connection (pryle.net:NetConnection): its class with
// the class-wide default object encoding, and the instance with the state
// script reads back (connected, uri, proxy type, peer limit, client, object
// encoding, idle timeout).
//
// Every connect goes to the connection core (net/rtmp/NetConnectionCore.h)
// through the AS1/AS2 object the connection keeps, and the core's state
// ("isConnected") lives on that object. A null command makes a local core:
// connected at once, with "NetConnection.Connect.Success" raised before
// connect returns, and closed by close (its streams play local content and
// are served by the streams' own frame service). An HTTP command (or one
// without a scheme, completed against the movie's URL) makes a remoting
// core: no event, not "connected", and each call goes out with the tick's
// request (RemotingConnection.h), its Responder kept by the core. A command
// of the RTMP family makes a core that starts the connection's threads.
//
// Everything here runs on the player's thread.

#include <cstdint>
#include <memory>

#include "display/events/EventDispatcherObject.h"
#include "player/PlayerHooks.h"
#include "player/legacy/LegacyRuntime.h"
#include "vm/object/ClassClosure.h"

namespace qz::net {

class NetConnectionObject;
class RemotingConnection;
class ScriptNetConnectionCore;

class NetConnectionObject : public events::EventDispatcherObject {
 public:
  /// The operations of the connection's dispatcher, by their fixed index.
  enum Operation : uint32_t {
    kConnect = 0, kClose, kCall, kAddHeader, kGetConnectedProxyType, kGetUsingTLS, kGetProtocol, kGetNearID,
    kGetFarID, kGetNearNonce, kGetFarNonce
  };
  enum class Mode : uint8_t { None, Local, Rtmp, Remoting };

  static ScriptObject* create(ClassClosure* cls);
  NetConnectionObject(DispatchTable* table, ScriptObject* delegate);
  ~NetConnectionObject() override;
  bool trace(GC* gc, size_t cursor) override;

  uint32_t objectEncoding() const { return objectEncoding_; }
  void setObjectEncoding(uint32_t encoding) { objectEncoding_ = encoding; }
  /// The client script calls go to; null: the connection itself.
  ScriptObject* client() const { return client_.get(); }
  void setClient(ScriptObject* client) { client_.set(gc(), this, client); }
  double httpIdleTimeout() const { return httpIdleTimeout_; }
  void setHttpIdleTimeout(double seconds) { httpIdleTimeout_ = seconds; }
  /// Streams of peers not yet connected (an Array; the peer layer fills it).
  ScriptObject* unconnectedPeerStreams() const { return peerStreams_.get(); }
  void setUnconnectedPeerStreams(ScriptObject* list) { peerStreams_.set(gc(), this, list); }

  // The state the engine behind the connection keeps and script reads back.
  Mode mode() const { return mode_; }
  void setMode(Mode mode) { mode_ = mode; }
  /// "isConnected" of the AS1/AS2 object (false before the first connect).
  bool isConnected() const;

  /// The AS1/AS2 object of class "NetConnection" the core binds, made on
  /// first use (null without a legacy layer).
  legacy::LegacyObject* legacyObject();
  /// The core bound to this connection when it connects to a media server
  /// (the RTMP family, whose core carries streams), or null.
  ScriptNetConnectionCore* connectionCore() const;
  /// The core bound to this connection, whatever it connects to, or null.
  ScriptNetConnectionCore* boundCore() const { return core_; }
  /// The core's calls: it bound itself to this object, and it let go.
  void attachCore(ScriptNetConnectionCore* core) { core_ = core; }
  void coreGone(ScriptNetConnectionCore* core) {
    if (core_ == core) core_ = nullptr;
  }
  /// A netStatus event with {code, level[, description][, details]}. Runs listeners.
  void sendStatus(const char* code, const char* level, const char* description = nullptr,
                  const char* details = nullptr);
  /// A netStatus event with `info` as it stands. Runs listeners.
  void sendStatusInfo(ScriptObject* info);

  /// The gateway of the last remoting connect (its core made it), or null.
  /// A new one makes the old one forget this object: its answers are no
  /// longer delivered.
  const std::shared_ptr<RemotingConnection>& remoting() const { return remoting_; }
  void setRemoting(std::shared_ptr<RemotingConnection> remoting);
  /// The command text connect was given ("null" for a local connection);
  /// null before the first connect and after close.
  String* uri() const { return uri_.get(); }
  void setUri(String* uri) { uri_.set(gc(), this, uri); }
  /// Null until set: script then reads "none".
  String* proxyType() const { return proxyType_.get(); }
  void setProxyType(String* type) { proxyType_.set(gc(), this, type); }
  /// -1 until set: script then reads 8.
  int32_t maxPeerConnections() const { return maxPeerConnections_; }
  void setMaxPeerConnections(int32_t count) { maxPeerConnections_ = count; }
  /// Set while a status event of this connection is being raised.
  bool inStatus() const;
  /// Counts this object's connects: a stream made on a local connection
  /// keeps the count to know the connect it belongs to.
  uint32_t connectCount() const { return connectCount_; }
  void countConnect() { ++connectCount_; }

 private:
  uint32_t objectEncoding_ = 3;
  double httpIdleTimeout_ = 0;
  int32_t maxPeerConnections_ = -1;
  uint32_t connectCount_ = 0;
  Mode mode_ = Mode::None;
  bool inStatus_ = false;
  CountedBarrierPointer<ScriptObject> client_;
  CountedBarrierPointer<ScriptObject> peerStreams_;
  CountedBarrierPointer<String> proxyType_;
  CountedBarrierPointer<String> uri_;
  std::shared_ptr<RemotingConnection> remoting_;
  /// A root of the legacy heap while this object lives.
  legacy::LegacyObjectRef legacy_;
  ScriptNetConnectionCore* core_ = nullptr;

 public:
  /// The content that connected it goes (its movie unloads): the
  /// connection closes, and the first stream on it stops (the newest one
  /// made on it). Runs listeners.
  void closeForUnload();
  /// Stops the newest stream made on `connection`'s current local
  /// connect. A local connection's streams are served outside its core,
  /// so the stream floor installs this; none installed: nothing stops.
  using LocalStreamStopper = void (*)(NetConnectionObject* connection);
  static void setLocalStreamStopper(LocalStreamStopper stopper);
  /// Makes the stream that stands for a peer playing one of ours on an
  /// "rtmfp:" connection and takes the peer's pending flow for it; false
  /// stops the frame's intake. The stream floor installs it.
  using IncomingPeerTaker = bool (*)(NetConnectionObject* connection, void* pendingFlow, uint32_t streamId);
  static void setIncomingPeerTaker(IncomingPeerTaker taker);
  static IncomingPeerTaker incomingPeerTaker();
  /// Registers with the player for the unload of `context`'s content (once).
  void watchUnload(Player* player, SecurityContext* context);
  class UnloadWatch;

 private:
  /// Kept by a process-wide list, since the player may go before this object.
  UnloadWatch* unloadWatch_ = nullptr;
};

class NetConnectionClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit NetConnectionClass(DispatchTable* classTable);

  /// What a new connection's objectEncoding starts as.
  uint32_t defaultObjectEncoding() const { return defaultObjectEncoding_; }
  void setDefaultObjectEncoding(uint32_t encoding) { defaultObjectEncoding_ = encoding; }

 private:
  uint32_t defaultObjectEncoding_ = 3;
};

}  // namespace qz::net

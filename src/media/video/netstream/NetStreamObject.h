#pragma once
// The script face of a NetStream (pryle.net:NetStream): the native object
// that owns the stream's core and hears its status events, data callbacks
// and end-of-play notices, and the class object.
//
// The object owns its `NetStreamCore` (a plain C++ object); the core calls
// back through `NetStreamScriptOwner`. What the object keeps of script
// (client, connection) sits in traced, counted fields. The player's
// per-frame service of every live stream (`NetStreamService`) holds cores
// only, never script objects.
//
// Everything here runs on the player's thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/events/EventDispatcherObject.h"
#include "display/events/NativeClass.h"
#include "media/video/netstream/NetStreamCore.h"
#include "vm/object/ClassClosure.h"

namespace qz::net {
class NetConnectionObject;
}

namespace qz::media {

class NetStreamConnection;
class NetStreamHost;

class NetStreamObject : public events::EventDispatcherObject, public NetStreamScriptOwner {
 public:
  NetStreamObject(DispatchTable* table, ScriptObject* delegate);
  /// Stops the core (and its threads) before the fields go.
  ~NetStreamObject() override;
  bool trace(GC* gc, size_t cursor) override;

  /// What the stream knows of its NetConnection, read at construction.
  struct ConnectionState {
    bool nullConnection = false;  ///< Connected with null: progressive play.
    bool connected = false;
    std::string url;              ///< "null" for a null connection.
    uint32_t objectEncoding = 3;
    /// An open peer-to-peer connection, and the constructor's peer id
    /// (empty for none or the default).
    bool peerConnection = false;
    std::string peerId;
  };
  /// Builds the core over `connection` (construction). False when the
  /// object has one already. On a media server's connection the link the
  /// installed factory makes carries the stream, and the server is asked
  /// for the stream's id.
  bool bindCore(ScriptObject* connection, const ConnectionState& state);
  /// The context of the content that made the stream (set at construction;
  /// null for none): what a NetMonitor's content must be able to script.
  SecurityContext* creatorContext() const { return creatorContext_; }
  void setCreatorContext(SecurityContext* context) { creatorContext_ = context; }

  /// Makes the link of a stream to a connection that is not a null
  /// connection (the connection's core answers it); null when the
  /// connection has no core to carry streams.
  using ServerLinkFactory = std::unique_ptr<NetStreamConnection> (*)(ScriptObject* connection,
                                                                     NetStreamObject& stream);
  /// Process-wide; the connection's side installs it once. Returns the
  /// factory it replaces.
  static ServerLinkFactory setServerLinkFactory(ServerLinkFactory factory);
  /// Moves the stream, keeping its state, to `connection` when both its
  /// connection and that one are server connections that let streams
  /// move; false (nothing changed) otherwise.
  bool moveToConnection(ScriptObject* connection);
  /// Stops and destroys the core (the player shuts down, or the object
  /// goes); every native then reports an invalid stream.
  void releaseCore();
  /// Null before construction and after the core went.
  NetStreamCore* streamCore() const { return core_.get(); }
  ScriptObject* connection() const { return connection_.get(); }
  const ConnectionState& connectionState() const { return connectionState_; }
  /// The StageVideo the stream is attached to (StageVideo.attachNetStream), or null.
  ScriptObject* stageVideo() const { return stageVideo_.get(); }
  void setStageVideo(ScriptObject* stageVideo) { stageVideo_.set(gc(), this, stageVideo); }
  /// The VideoTexture the stream is attached to (VideoTexture.attachNetStream), or null.
  ScriptObject* videoTexture() const { return videoTexture_.get(); }
  void setVideoTexture(ScriptObject* texture) { videoTexture_.set(gc(), this, texture); }
  /// The object data callbacks go to; null: the stream itself.
  ScriptObject* client() const { return client_.get(); }
  void setClient(ScriptObject* client) { client_.set(gc(), this, client); }
  /// The subscribers of a publisher on direct connections (an Array, made
  /// on first use; null when it cannot be made).
  ScriptObject* peerList();
  /// What carries the stream on its connection (null before construction).
  NetStreamConnection* link() const { return link_.get(); }

  // ---- NetStreamScriptOwner -------------------------------------------------------------------
  bool dispatchNetStatus(const StatusEvent& event) override { return dispatchNetStatus(event, nullptr, 0); }
  /// The same, the info object with one more Number member (`numberName`,
  /// when given).
  bool dispatchNetStatus(const StatusEvent& event, const char* numberName, double numberValue);
  void dispatchRender() override;
  bool deliverResult(bool isResult, legacy::LegacyObject* responder, uint64_t value) override;
  void dropCachedData() override {}
  void postPlayComplete() override;
  void callClientWithNumbers(const char* name, const double* numbers, uint32_t count) override;
  void forgetCore() override {}
  bool dispatchData(const uint8_t* body, uint32_t length, uint32_t timestamp) override;

  /// The value of a saved data body (`lastMetaData`, `lastXmpData`) when it
  /// is a call of `handler` with one value; null otherwise.
  ScriptValue savedData(const std::vector<uint8_t>& body, const char* handler);

  /// Calls `name` on the client (or the stream) with `args`, inside a try
  /// frame: a thrown error is reported as uncaught. False when the client
  /// has no such function. `result`, when given, receives what the call
  /// returned, and `threw` whether it threw. Runs script.
  bool callClient(const char* name, const ScriptValue* args, uint32_t count, ScriptValue* result = nullptr,
                  bool* threw = nullptr);
  /// The responders of the stream's calls to its server, by transaction
  /// number, kept in a traced table until their answer comes.
  void keepResponder(uint32_t transaction, ScriptObject* responder);
  ScriptObject* responderFor(uint32_t transaction);
  void dropResponder(uint32_t transaction);
  /// Dispatches a "netStatus" event whose info is `info` as it stands (a
  /// server's status object); true when a listener heard it. Runs script.
  bool dispatchNetStatusInfo(ScriptValue info);

 private:
  static ServerLinkFactory& serverLinkFactory();
  /// The link that carries a stream on server connection `connection`, or null.
  std::unique_ptr<NetStreamConnection> serverLinkTo(ScriptObject* connection);
  /// The link of a stream on peer flows of an "rtmfp:" connection
  /// (PeerStreams.cpp); a group's stream keeps the server's link.
  std::unique_ptr<NetStreamConnection> peerLinkFor(ScriptObject* connection, const std::string& peerId);

  CountedBarrierPointer<ScriptObject> client_;
  CountedBarrierPointer<ScriptObject> connection_;
  CountedBarrierPointer<ScriptObject> responders_;  ///< A plain object: "id" -> responder.
  CountedBarrierPointer<ScriptObject> stageVideo_;
  CountedBarrierPointer<ScriptObject> videoTexture_;
  CountedBarrierPointer<ScriptObject> peerList_;
  /// The unload of the content that connected `connection` locally stops
  /// the newest stream of its current connect, as the head of a server
  /// connection's stream list stops.
  static void stopNewestLocalStream(net::NetConnectionObject* connection);

  ConnectionState connectionState_;
  /// The connect of a local connection the stream was made on (its
  /// NetConnection's count then); 0 for other streams.
  uint32_t localConnect_ = 0;
  std::unique_ptr<NetStreamConnection> link_;
  std::unique_ptr<NetStreamHost> host_;
  std::unique_ptr<NetStreamCore> core_;
  SecurityContext* creatorContext_ = nullptr;  ///< Not owned; the player's security registry keeps it.
};

class NetStreamClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit NetStreamClass(DispatchTable* classTable);
};

/// The per-frame work of a player's streams: each live core's service,
/// its source's service and the data messages due, in the order the
/// streams were made. Installed on the player's NetConnections tick slot
/// by the first stream.
class NetStreamService {
 public:
  static void add(Player* player, NetStreamCore* core);
  static void remove(Player* player, NetStreamCore* core);
  /// One frame of one stream. Runs script.
  static void serviceStream(NetStreamCore& core);
  /// For a run on a virtual clock, before the frame of a tick: every stream
  /// of `player` has had two feeder passes and its engine's decode threads
  /// have decoded what they can, as real time would have let them. False when a
  /// wait ran past its deadline (the run may not repeat then).
  static bool settleStreams(Player* player);
  /// The live cores of `player`'s streams, in the order they were made.
  static std::vector<NetStreamCore*> streamsOf(Player* player);
};

}  // namespace qz::media

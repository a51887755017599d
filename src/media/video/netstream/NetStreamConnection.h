#pragma once
// What a NetStream's core needs of its NetConnection's core: the URL, the
// connected state and server capabilities, the control channel, the send
// scheduler and the status path of errors no stream handler took. The
// connection's core implements it; tests give their own.
//
// Called on the player's thread unless said otherwise.

#include <cstdint>
#include <memory>

namespace qz {
class ScriptObject;
}

namespace qz::media {

class RtmpMessage;

class NetStreamCore;
class SendChannel;
struct StatusEvent;

class NetStreamConnection {
 public:
  /// Server capability bits of the connect result.
  static constexpr uint32_t kCanAttach = 0x20;
  static constexpr uint32_t kInBufferSeek = 0x40;
  static constexpr uint32_t kSwitchOffsets = 0x80;

  virtual ~NetStreamConnection() = default;

  /// The connection's URL text; null or "null" for a null connection.
  virtual const char* url() const = 0;
  /// False for a null connection, else the connected flag.
  virtual bool isConnected() const = 0;
  /// Connected with null: progressive play, no server.
  virtual bool isNullConnection() const = 0;
  virtual uint32_t serverCapabilities() const = 0;

  /// Queues a user control message (a copy of `bytes`) on the connection's
  /// control channel. Any thread.
  virtual void queueControlMessage(const uint8_t* bytes, uint32_t length) = 0;
  /// Signals the writer and kicks the transport after a control message.
  virtual void wakeConnection() = 0;

  /// The send scheduler: `channel` is sent with `weight` at `index`.
  virtual void scheduleChannel(SendChannel& channel, int32_t index, int32_t weight) = 0;
  virtual void unscheduleChannel(SendChannel& channel) = 0;

  /// Takes an error status that no handler of the stream answered; its
  /// answer is the stream's. May run script code.
  virtual bool onStreamStatus(NetStreamCore& stream, const StatusEvent& event) = 0;
  /// Unlinks `stream` from the connection's list of streams.
  virtual void unlinkStream(NetStreamCore& stream) = 0;

  // ---- A media server's connection (a null connection keeps the defaults) -------------------
  /// The connection's millisecond clock: the timestamp of stream commands.
  virtual uint32_t clockMillis() { return 0; }
  /// Keeps `responder` in the connection's responder list under the next
  /// transaction number and answers it; 0 when it cannot be kept.
  virtual uint32_t addResponder(ScriptObject* responder) {
    (void)responder;
    return 0;
  }
  /// The responder waiting under `transaction`, null when none.
  virtual ScriptObject* findResponder(uint32_t transaction) {
    (void)transaction;
    return nullptr;
  }
  virtual void removeResponder(uint32_t transaction) { (void)transaction; }
  /// Queues a message on the connection's own command channel (stream id
  /// 0), stamped with its clock.
  virtual void queueConnectionCommand(std::unique_ptr<RtmpMessage> message) { (void)message; }
  /// The stream's core exists: the connection may carry it from now on.
  virtual void attachStream(NetStreamCore& stream) { (void)stream; }
  /// The server named the stream (`bindServerStreamId`): what it sent
  /// before goes to the stream.
  virtual void streamIdBound(NetStreamCore& stream) { (void)stream; }
  /// The stream's per-frame turn: commands its server sent it are handled.
  /// Runs script.
  virtual void serviceStream(NetStreamCore& stream) { (void)stream; }
  /// A closing stream on peer flows sends what waits and lets its flows go.
  virtual void leavePeerFlows(NetStreamCore& stream) { (void)stream; }
};

}  // namespace qz::media

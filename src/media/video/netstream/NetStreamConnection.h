#pragma once
// What a NetStream's core needs of its NetConnection's core: the URL, the
// connected state and server capabilities, the control channel, the send
// scheduler and the status path of errors no stream handler took. The
// connection's core implements it; tests give their own.
//
// Called on the player's thread unless said otherwise.

#include <cstdint>

namespace qz::media {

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

  /// The object encoding of the connection (0 AMF0, 3 AMF3).
  virtual uint32_t objectEncoding() const { return 0; }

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
};

}  // namespace qz::media

#pragma once
// The link of one NetStream to its NetConnection's core on a media server:
// what the stream's core needs of its connection (NetStreamConnection:
// the URL, the connected state and capabilities, the control channel, the
// send channels as chunk streams of the connection's writer, the clock,
// the responders of the stream's calls), what the connection's core needs
// of the stream (net::NetConnectionStream: its server id, its per-frame
// command service, its stop), and where the connection's receive thread
// delivers the stream's messages (net::RtmpStreamSink).
//
// What the link needs of the stream's object is its owner part
// (StreamLinkOwner.h): the ActionScript 3 NetStream's, or an AS1/AS2
// stream's (LegacyNetStream.cpp).
//
// The link lives as long as the NetStream's script object. The connection
// core may go first: it calls `release`, and from then on the link answers
// as a connection that is not there.
//
// Threads: the player's thread, but the sink's operations, which the
// receive thread calls under the connection's stream lock, and the send
// channels' sources, which the connect-and-send thread calls.

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "media/video/netstream/NetStreamConnection.h"
#include "media/video/netstream/StreamLinkOwner.h"
#include "net/rtmp/NetConnectionCore.h"

namespace qz::media {

class NetStreamObject;

class ServerStreamLink : public NetStreamConnection, public net::NetConnectionStream, public net::RtmpStreamSink {
 public:
  /// `owner` owns the link; `connection` the core of its NetConnection.
  ServerStreamLink(net::NetConnectionCore* connection, NetStreamObject* owner);
  /// A link whose stream's object is another kind's (an AS1/AS2 stream).
  ServerStreamLink(net::NetConnectionCore* connection, std::unique_ptr<StreamLinkOwner> owner);
  /// Takes the stream off the connection and its channels off the writer.
  ~ServerStreamLink() override;
  ServerStreamLink(const ServerStreamLink&) = delete;
  ServerStreamLink& operator=(const ServerStreamLink&) = delete;

  /// The command messages the receive thread kept for the stream.
  size_t pendingCommands();
  /// The connection's core the link belongs to, null once it went.
  net::NetConnectionCore* netConnection() const { return connection_; }

  // ---- NetStreamConnection ----------------------------------------------------------------
  const char* url() const override;
  bool isConnected() const override;
  bool isNullConnection() const override;
  uint32_t serverCapabilities() const override;
  void queueControlMessage(const uint8_t* bytes, uint32_t length) override;
  void wakeConnection() override;
  void scheduleChannel(SendChannel& channel, int32_t index, int32_t weight) override;
  void unscheduleChannel(SendChannel& channel) override;
  bool onStreamStatus(NetStreamCore& stream, const StatusEvent& event) override;
  void unlinkStream(NetStreamCore& stream) override;
  uint32_t clockMillis() override;
  uint32_t addResponder(ScriptObject* responder) override;
  ScriptObject* findResponder(uint32_t transaction) override;
  void removeResponder(uint32_t transaction) override;
  void queueConnectionCommand(std::unique_ptr<RtmpMessage> message) override;
  /// Puts the stream on the connection's list, where the receive thread
  /// finds it by its id.
  void attachStream(NetStreamCore& stream) override;
  /// The messages the server sent the stream before it had its id.
  void streamIdBound(NetStreamCore& stream) override;
  /// Handles the commands kept for the stream. Runs script.
  void serviceStream(NetStreamCore& stream) override { (void)stream; processCommands(kCommandsPerFrame); }
  /// Command messages a stream handles per frame.
  static constexpr int32_t kCommandsPerFrame = 17;

  // ---- net::NetConnectionStream -----------------------------------------------------------
  uint32_t streamId() const override;
  net::RtmpStreamSink* sink() override { return this; }
  /// The stream's identity in the connection's queued events (from 1, per process).
  double serial() const override { return serial_; }
  ScriptObject* scriptObject() const override;
  legacy::LegacyObject* legacyObject() const override { return owner_ ? owner_->legacyObject() : nullptr; }
  /// Hands up to `limit` kept command messages to the stream. Runs script.
  void processCommands(int32_t limit) override;
  /// The connection failed or closed: the stream closes. Runs script.
  void stop() override;
  void release() override;
  /// A netStatus of the stream, queued on the connection. Runs script.
  void queuedStatus(const char* code, const char* level, const char* extraName, double extraValue) override;
  /// A handler of the stream's client, for a connection's call. Runs script.
  bool callScript(const char* name, const legacy::LegacyValue* args, int32_t count,
                  legacy::LegacyValue* result) override;
  /// Holds the stream's script object for the service pass.
  void pin(net::NetConnectionPins& pins) override;

  // ---- net::RtmpStreamSink (receive thread) ------------------------------------------------
  void accountMessage(uint32_t length, uint8_t type) override;
  bool bufferedDelivery() override;
  void deliverBuffered(std::unique_ptr<RtmpMessage> message) override;
  void deliverData(std::unique_ptr<RtmpMessage> message) override;
  void deliverAudio(std::unique_ptr<RtmpMessage> message) override;
  void deliverVideo(std::unique_ptr<RtmpMessage> message) override;
  /// Command messages wait for the player's thread; others are dropped.
  void deliverOther(std::unique_ptr<RtmpMessage> message) override;
  void streamBegin(bool fresh) override;
  void markEndOfData() override;
  void bufferEvent(int32_t type) override;
  void positionReport(uint32_t position, bool seek) override;
  void recorded() override;

 protected:
  net::NetConnectionCore* connectionCore() const { return connection_; }
  NetStreamCore* attachedCore() const { return stream_; }

 private:
  /// One send channel as a chunk stream of the writer.
  struct ChannelStream {
    std::mutex lock;
    ServerStreamLink* link = nullptr;
    SendChannel* channel = nullptr;  ///< Null once unscheduled.
    net::RtmpChunkStream* chunkStream = nullptr;
  };
  static std::unique_ptr<RtmpMessage> channelSource(void* context, net::RtmpChunkStream* stream, int32_t argument);
  /// Takes the channel off the writer; no message is taken from it after.
  void closeChannelStream(ChannelStream& c);

  net::NetConnectionCore* connection_;  ///< Not owned; null once released.
  double serial_;
  std::unique_ptr<StreamLinkOwner> owner_;  ///< Null without a stream object.
  NetStreamCore* stream_ = nullptr;     ///< The owner's core; null until attached.
  bool attached_ = false;
  std::unique_ptr<ChannelStream> channels_[4];
  std::mutex incomingLock_;
  std::list<std::unique_ptr<RtmpMessage>> incoming_;  ///< Command messages for the player's thread.
};

}  // namespace qz::media

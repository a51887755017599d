#pragma once
// The stream source of a NetStream on a real connection (a media server):
// it decides which play, play2, seek, pause and publish requests it carries
// out itself and which go to the server unchanged, rewrites play2 into
// play, runs the local side of pausing and seeking over the playback queue
// (including whether to pause the server or let it keep filling the
// buffer), and sends its own stream commands ("pause", "pauseRaw", "seek",
// "seekRaw", "closeStream", "deleteStream", "startTransmit",
// "stopTransmit").
//
// Commands are AMF0 values in a type 20 message, or a type 17 message (one
// 0 byte first) when the stream has a script owner whose connection's
// object encoding is 3 or more. They go on send channel 2 stamped with the
// connection's clock; a responder in the request gets a transaction number
// of the connection.
//
// Without a peer-to-peer layer there are no group streams and no peer
// subscribers; direct-connection publishing is the publish side's.
//
// The publish operation is written with the publishing side
// (RtmpStreamPublish.cpp); everything else in RtmpStreamSource.cpp.
// Player thread only.

#include <cstdint>
#include <vector>

#include "media/video/netstream/StreamSource.h"
#include "vm/core/ScriptValue.h"

namespace qz {
class Player;
}

namespace qz::media {

class NetStreamCore;
class NetStreamObject;

/// An AMF0 command body on its way to a send channel: the values are
/// appended in order, then `send` makes the message.
class StreamCommandWriter {
 public:
  /// The body's first values: name, transaction number, null.
  StreamCommandWriter(NetStreamCore& core, NetStreamObject* owner, const char* name, uint32_t transaction);
  void addNumber(double value);
  void addBoolean(bool value);
  void addNull();
  void addUndefined();
  void addString(const char* text);
  /// Values already in AMF0 (an AS1/AS2 stream's, which its own codec wrote).
  void addEncoded(const uint8_t* bytes, size_t length);
  /// An anonymous object of string members (`names[i]` = `values[i]`; a null
  /// value leaves that member out).
  void addTextObject(const char* const* names, const char* const* values, uint32_t count);
  /// Any script value (objects with everything they reach). May run script
  /// (getters). Without a script owner only plain values are written.
  void addValue(ScriptValue value);
  /// Type 17 or 20, the connection's clock, send channel 2. False when
  /// nothing was sent (no connection, or a stream on direct connections).
  bool send();
  const std::vector<uint8_t>& body() const { return body_; }
  /// 17 (AMF3 command) or 20.
  uint8_t messageType() const { return type_; }

 private:
  NetStreamCore& core_;
  NetStreamObject* owner_;
  uint8_t type_ = 20;
  std::vector<uint8_t> body_;
};

/// What play2's rewrite needs of the layer whose stream made the request:
/// the members of its options object (an ActionScript 3 NetStreamPlayOptions
/// or an AS1/AS2 object) and the way back into that layer's call for the
/// play it becomes. Player thread.
class Play2Caller {
 public:
  virtual ~Play2Caller() = default;
  /// Whether the request's first value is an options object.
  virtual bool hasOptions() = 0;
  /// Member `name` of the options as a request value: strings, numbers and
  /// booleans as they are, anything else undefined. May run script (getters).
  virtual ScriptValue option(const char* name) = 0;
  /// Stores a number member. May run script (setters).
  virtual void setOption(const char* name, double value) = 0;
  /// Runs the rewritten request as one of the layer's calls.
  virtual void redispatch(StreamRequest& request) = 0;
};

class RtmpStreamSource final : public StreamSource {
 public:
  /// `owner` is the script object that owns the core (null for a plain
  /// core); it outlives the source.
  RtmpStreamSource(NetStreamCore& core, NetStreamObject* owner);
  ~RtmpStreamSource() override = default;

  /// An ActionScript 3 stream's play2 (the script owner's options).
  bool play2(StreamRequest& request) override;
  /// play2 with its options read through `caller`.
  bool play2(StreamRequest& request, Play2Caller& caller);
  bool play(StreamRequest& request) override;
  bool seek(StreamRequest& request) override;
  bool pause(StreamRequest& request) override;
  /// In RtmpStreamPublish.cpp.
  bool publish(StreamRequest& request) override;
  /// Publishing (or with `publishing` clear, unpublishing) on direct
  /// connections: handled here, answered with the publish statuses.
  bool publishDirect(StreamRequest& request, bool publishing);
  /// "closeStream", and "deleteStream" when the core is going.
  void close(bool keepSource) override;
  /// Clears the flags; `pausedRaw` only with `forget`.
  void reset(bool forget, bool release) override;
  RtmpStreamSource* asRtmpSource() override { return this; }
  /// The pause-buffer check: a paused stream whose server keeps sending
  /// ("pauseRaw") is really paused once the buffer holds enough.
  void service() override;
  /// "startTransmit" (on) or "stopTransmit" (off), only when it changes.
  void restartEngine(bool on) override;
  void resumePresentation() override;

  // ---- Command senders ----------------------------------------------------------------------
  /// 0 for a request without a responder object; else the connection's
  /// next transaction number, under which the responder now waits.
  uint32_t transactionFor(const StreamRequest& request);
  /// "pause" true with the playback queue's last timestamp, when `force`,
  /// or when the server keeps sending into a buffered server stream.
  void sendServerPause(bool force);
  /// "pauseRaw" with `flag` and the stream time in ms.
  void sendPauseRaw(const StreamRequest& request, bool flag);
  /// "seekRaw" (`raw`) or "seek" with the request's values.
  void sendSeek(const StreamRequest& request, bool raw);

  NetStreamCore& core() const { return core_; }
  NetStreamObject* owner() const { return owner_; }

  // ---- Flags (cleared at creation) ---------------------------------------------------------
  /// A local or server pause flushed the playback queue: the next resume
  /// resynchronises the playback.
  bool queueHeld = false;
  /// Paused with "pauseRaw": the server keeps sending into the buffer.
  bool pausedRaw = false;
  /// An unpause continues from the buffered data.
  bool resumeInBuffer = false;
  /// "stopTransmit" was sent last.
  bool transmitStopped = false;

 private:
  /// Suspended while the application is in the background.
  bool suspended() const;

  NetStreamCore& core_;
  Player* player_;
  NetStreamObject* owner_;  ///< Not owned: it owns the core, which owns this.
};

}  // namespace qz::media

#pragma once
// One message of a stream, whatever brought it: an RTMP chunk stream, an FLV
// file, bytes a script appended, an MP4 sample. Its 11 header bytes are
// exactly an FLV tag header (type, 24-bit data size, timestamp in the FLV
// byte order, 24-bit stream id), so a reader copies them as they stand and
// every later stage reads the same fields. The message owns its payload,
// whose buffer always ends in 4 zero bytes past the capacity, so a parser
// that peeks one word too far reads zeros, not a neighbour's memory.
//
// NOTE: it lives on the network floor because the chunk stream makes and
// sends it; it keeps the media namespace, where every stage of the stream
// pipeline names (and forward-declares) it.

#include <atomic>
#include <cstdint>
#include <memory>

namespace qz::media {

/// Bytes the process holds in message payloads (telemetry's shared network figure).
extern std::atomic<uint64_t> messagePayloadBytes;

/// FLV tag types the stream stages look at; any other value is carried.
enum class TagType : uint8_t { kAudio = 8, kVideo = 9, kScriptAmf3 = 15, kScriptData = 18, kOther = 23 };

/// Message channels: audio, video, data and commands, other.
enum class MessageChannel : int32_t { kAudio = 0, kVideo = 1, kData = 2, kOther = 3 };

/// Whether an audio payload's first byte names a sound format that can play:
/// bit (format) of 0xDFF set and the byte below 0xC0.
bool isPlayableSoundFormat(uint8_t first);

class RtmpMessage {
 public:
  static constexpr int32_t kHeaderBytes = 11;
  /// Capacities from this one up are refused: the buffer with its zero tail
  /// would not fit 32 bits.
  static constexpr uint32_t kCapacityLimit = 0xFFFFFFFBu;
  /// Flag bits copied with the message.
  static constexpr uint8_t kCopiedFlags = 0x03;

  /// A message of this header whose payload holds room for its data size,
  /// or for `room` bytes when fewer (a reader that grows the payload as its
  /// bytes arrive); null when that much memory is not to be had.
  static std::unique_ptr<RtmpMessage> create(const uint8_t header[kHeaderBytes], uint32_t room = UINT32_MAX);
  /// A message of the given fields (data size = `size`), payload zeroed.
  static std::unique_ptr<RtmpMessage> create(uint8_t type, uint32_t size, uint32_t timestamp, uint32_t streamId = 0);

  RtmpMessage() = default;
  virtual ~RtmpMessage();
  RtmpMessage(const RtmpMessage&) = delete;
  RtmpMessage& operator=(const RtmpMessage&) = delete;

  /// A copy with its own payload (the copied flag bits only); null without memory.
  virtual std::unique_ptr<RtmpMessage> clone() const;

  // Queue links, owned by whichever queue holds the message.
  RtmpMessage* next = nullptr;
  RtmpMessage* previous = nullptr;
  /// -1: none.
  int32_t overrideTimestamp = -1;
  int32_t overrideCompositionTime = -1;
  uint8_t header[kHeaderBytes] = {};
  uint8_t flags = 0;

  uint8_t type() const { return header[0]; }
  uint32_t dataSize() const { return uint32_t(header[1]) << 16 | uint32_t(header[2]) << 8 | header[3]; }
  /// The full 32-bit timestamp: three bytes, then the extension byte on top.
  uint32_t timestamp() const {
    return uint32_t(header[7]) << 24 | uint32_t(header[4]) << 16 | uint32_t(header[5]) << 8 | header[6];
  }
  uint32_t streamId() const { return uint32_t(header[8]) << 16 | uint32_t(header[9]) << 8 | header[10]; }
  void setTimestamp(uint32_t t);
  /// The low 24 bits of `id`.
  void setStreamId(uint32_t id);
  void setType(uint8_t t) { header[0] = t; }
  /// The data size, growing the payload first when it has less room; false
  /// (nothing changed) without memory. New bytes are uninitialised.
  bool setLength(uint32_t length);
  /// Copies `n` bytes after the data, growing as needed; false (nothing
  /// changed) without memory or past 24 bits of data size.
  bool append(const void* bytes, uint32_t n);

  uint8_t* payload() { return payload_.get(); }
  const uint8_t* payload() const { return payload_.get(); }
  uint32_t capacity() const { return capacity_; }
  /// Room for at least `bytes` of payload, keeping what it holds; false
  /// (nothing changed) without memory or from kCapacityLimit up.
  bool reserve(uint32_t bytes);

  // Classification shared by the connection, the queues and the decoders.
  MessageChannel channel() const;
  /// Audio, video, data or other by type, the flagged audio and video types
  /// (40, 41) included: the value of `MessageChannel`.
  int32_t mediaKind() const;
  /// Audio (8, 40): the sound format, high nibble of the first byte; video
  /// (9, 41): the codec id, its low nibble; -1 for other types and empty
  /// payloads.
  int32_t codecId() const;
  bool isAvc() const;
  bool isAvcSequenceHeader() const;
  bool isAvcEndOfSequence() const;
  bool isVideoInfoFrame() const;
  bool isKeyframe() const;
  bool isAacSequenceHeader() const;
  /// Video codec id of a video message (0 when it has no payload).
  int32_t videoCodecId() const;
  /// The video frame type (high nibble of the first byte; 0 without payload).
  int32_t videoFrameType() const;
  /// AVC: the signed 24-bit composition time offset (0 for anything else).
  int32_t compositionTimeOffset() const;
  /// Timestamp plus the composition offset for AVC messages.
  int64_t presentationTime() const;
  /// An empty audio message counts as playable.
  bool isPlayableAudio() const;
  /// The payload holds `name`'s bytes somewhere; an empty payload holds nothing.
  bool containsName(const char* name) const;

 private:
  std::unique_ptr<uint8_t[]> payload_;
  uint32_t capacity_ = 0;
};

}  // namespace qz::media

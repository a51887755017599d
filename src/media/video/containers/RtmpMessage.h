#pragma once
// One unit of media inside a stream, whatever brought it: an FLV file, bytes
// a script appended, an MP4 sample or an RTMP chunk stream. Its 11 header
// bytes are exactly an FLV tag header (type, 24-bit data size, timestamp in
// the FLV byte order, 24-bit stream id), so a reader copies them as they
// stand and every later stage reads the same fields. The message owns its
// payload.

#include <cstdint>
#include <memory>

namespace qz::media {

/// FLV tag types the stream stages look at; any other value is carried.
enum class TagType : uint8_t { kAudio = 8, kVideo = 9, kScriptAmf3 = 15, kScriptData = 18, kOther = 23 };

/// Video codec ids of the first payload byte's low nibble.
enum class VideoCodecId : int32_t {
  kSorensonH263 = 2,
  kScreenVideo = 3,
  kVp6 = 4,
  kVp6Alpha = 5,
  kScreenVideo2 = 6,
  kAvc = 7,
};

/// The order in which a decoder is looked for a codec id.
inline constexpr int32_t kVideoDecoderSearchOrder[6] = {7, 4, 5, 2, 3, 6};

/// Message channels: audio, video, data and commands, other.
enum class MessageChannel : int32_t { kAudio = 0, kVideo = 1, kData = 2, kOther = 3 };

/// Whether an audio payload's first byte names a sound format that can play:
/// bit (format) of 0xDFF set and the byte below 0xC0.
bool isPlayableSoundFormat(uint8_t first);

class RtmpMessage {
 public:
  static constexpr int32_t kHeaderBytes = 11;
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

  uint8_t* payload() { return payload_.get(); }
  const uint8_t* payload() const { return payload_.get(); }
  uint32_t capacity() const { return capacity_; }
  /// Room for at least `bytes` of payload, keeping what it holds; false
  /// (nothing changed) without memory.
  bool reserve(uint32_t bytes);

  // Classification shared by the queues and the decoders.
  MessageChannel channel() const;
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
